// SPDX-License-Identifier: MIT
// Reading the materials database file into the name -> material map.
#include "model/errors.hpp"
#include "model/json_object_members.hpp"
#include "model/json_values.hpp"
#include "model/materials_db.hpp"
#include "model/materials_db_internal.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <queue>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

using jsonv::Json;

/// Which numbers a value of the file may hold. A value the solver cannot
/// mean (a NaN gap, a negative mobility) would only surface later, as a
/// meaningless result or an error that names neither material nor key.
enum class Allowed {
    finite, ///< any finite number
    non_negative, ///< a finite number >= 0
    positive, ///< a finite number > 0: divided by, or under a root or logarithm
    /// Any number, NaN and infinities included: a dopant binding energy, whose
    /// non-finite value takes that level out of partial ionisation.
    any,
    /// A number >= 0 or +inf: a Mott reference density, where +inf leaves the
    /// isolated-dopant statistics unblended.
    density_or_infinity,
    /// Any number, and a curve of any values: a parameter that is stored and
    /// returned but that no computation reads.
    unread,
};

struct KeyRule {
    std::string_view key;
    Allowed allowed;
};

/// The rule of each canonical parameter name that is not plain `finite`.
/// Permittivities and the electron and heavy-hole masses divide or enter
/// roots and logarithms; a light-hole mass of 0 leaves the heavy holes alone
/// in the valence density of states; gaps and mobilities cannot be negative.
/// A material's own doping of 0 or less is no default doping.
constexpr KeyRule KEY_RULES[] = {
    { "Eg_eV", Allowed::non_negative },
    { "eps_r", Allowed::positive },
    { "me", Allowed::positive },
    { "mh", Allowed::positive },
    { "mlh", Allowed::non_negative },
    { "mh_dos", Allowed::positive },
    { "Ed_eV", Allowed::any },
    { "Ea_eV", Allowed::any },
    { "Edd_eV", Allowed::unread },
    { "Eda_eV", Allowed::unread },
    { "Ndd_cm3", Allowed::unread },
    { "Nda_cm3", Allowed::unread },
    { "mu_e", Allowed::non_negative },
    { "mu_h", Allowed::non_negative },
    { "tau_e", Allowed::unread },
    { "tau_h", Allowed::unread },
    { "pol", Allowed::unread },
    { "abs_", Allowed::unread },
    { "Ed_ref_cm3", Allowed::density_or_infinity },
    { "Ea_ref_cm3", Allowed::density_or_infinity },
};

Allowed allowed_for(std::string_view canon)
{
    for (const auto& r : KEY_RULES)
        if (r.key == canon)
            return r.allowed;
    return Allowed::finite;
}

bool is_mass(std::string_view canon)
{
    return canon == "me" || canon == "mh" || canon == "mlh" || canon == "mh_dos";
}

/// The rule of binary parameter `canon`. An insulator's effective masses give
/// no carrier density (its nodes carry no carriers), so 0 is accepted for
/// them; a Schrödinger window that reaches into such an insulator is refused
/// by the channel solve, which names the zero mass.
Allowed binary_allowed(std::string_view canon, bool insulator)
{
    return insulator && is_mass(canon) ? Allowed::non_negative : allowed_for(canon);
}

/// The rule of the values of a curve for `canon`. The coefficients of a curve
/// that a computation reads are always finite, so its values must be too.
Allowed curve_allowed(std::string_view canon)
{
    switch (const Allowed a = allowed_for(canon)) {
    case Allowed::any:
        return Allowed::finite;
    case Allowed::density_or_infinity:
        return Allowed::non_negative;
    default:
        return a;
    }
}

/// Why `d` breaks `allowed` ("not a finite number", "negative", ...), or
/// nullptr when it does not.
const char* breach(double d, Allowed allowed)
{
    switch (allowed) {
    case Allowed::any:
    case Allowed::unread:
        return nullptr;
    case Allowed::density_or_infinity:
        if (std::isnan(d))
            return "not a number";
        return d < 0.0 ? "negative" : nullptr;
    case Allowed::finite:
    case Allowed::non_negative:
    case Allowed::positive:
        break;
    }
    if (!std::isfinite(d))
        return "not a finite number";
    if (allowed == Allowed::non_negative && d < 0.0)
        return "negative";
    if (allowed == Allowed::positive && !(d > 0.0))
        return "not a positive number";
    return nullptr;
}

/// A number: a JSON number or a numeric text (a text too large for a double
/// reads as an infinity), within `allowed`. `where` is called only to word
/// the error.
template <class Where>
double to_real(const Json& v, Where&& where, Allowed allowed = Allowed::finite)
{
    const std::optional<double> d = jsonv::number_or_numeric_text(v);
    if (!d)
        throw InvalidValueError(fmt::format("{} is not a number: {}", where(), jsonv::describe(v)));
    if (const char* why = breach(*d, allowed))
        // A finite value as the number it is ("0.0" for "0"); other values as written.
        throw InvalidValueError(fmt::format("{} is {}: {}", where(), why,
            std::isfinite(*d) || !v.is_string() ? value_texts::float_repr(*d) : jsonv::describe(v)));
    return *d;
}

/// Checks every value that `curve` gives for a fraction in [0, 1] against
/// `allowed`, by the rule its evaluation picks a segment with: the domain
/// splits at the segment bounds (widened by the evaluation's tolerance) into
/// pieces on each of which one segment's polynomial applies; a piece's values
/// lie between those at its ends and at the polynomial's vertex inside it.
/// The value at a piece's open end counts too, so a curve that only
/// approaches a forbidden value there is refused as well. The first value
/// out of range in order of x is reported.
///
/// One sweep over the sorted bounds: the segments that contain the current
/// point or piece are kept in a heap by their stored position, whose top is
/// the one the evaluation takes (the first in stored order), so a curve of n
/// segments costs O(n log n), not a scan of every segment at every bound.
void check_curve_values(const PiecewiseQuadratic& curve, Allowed allowed, const std::string& where)
{
    const auto& segs = curve.segments;
    const std::size_t n = segs.size();
    // A segment contains x when lo <= x <= hi, as the evaluation tests it.
    std::vector<double> lo(n), hi(n);
    for (std::size_t k = 0; k < n; ++k) {
        lo[k] = segs[k].xmin - PiecewiseQuadratic::TOLERANCE;
        hi[k] = segs[k].xmax + PiecewiseQuadratic::TOLERANCE;
    }
    std::vector<double> bounds { 0.0, 1.0, segs.front().xmin };
    bounds.insert(bounds.end(), lo.begin(), lo.end());
    bounds.insert(bounds.end(), hi.begin(), hi.end());
    std::erase_if(bounds, [](double b) {
        return !(b >= 0.0 && b <= 1.0);
    });
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    // Segments in the order they start and in the order they end.
    std::vector<std::size_t> by_start, by_end;
    for (std::size_t k = 0; k < n; ++k)
        if (lo[k] <= 1.0 && hi[k] >= 0.0 && lo[k] <= hi[k]) { // the others contain no x in [0, 1]
            by_start.push_back(k);
            by_end.push_back(k);
        }
    std::sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
        return lo[a] < lo[b];
    });
    std::sort(by_end.begin(), by_end.end(), [&](std::size_t a, std::size_t b) {
        return hi[a] < hi[b];
    });
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> active;
    std::vector<char> ended(n, 0);
    std::size_t next_start = 0, next_end = 0;
    // Ends every segment whose hi passes `done` (hi < x for a point x, hi <= a
    // for the piece after a), then gives the evaluation's segment.
    const auto segment_for = [&](auto done, double x) -> const QuadSegment& {
        while (next_end < by_end.size() && done(hi[by_end[next_end]]))
            ended[by_end[next_end++]] = 1;
        while (!active.empty() && ended[active.top()])
            active.pop();
        if (!active.empty())
            return segs[active.top()];
        // Outside every segment: the first piece extended downwards, the last otherwise.
        return x < segs.front().xmin ? segs.front() : segs.back();
    };

    const auto check = [&](double x, double y) {
        if (const char* why = breach(y, allowed))
            throw InvalidValueError(fmt::format("{} is {} at x = {}: {}", where, why,
                value_texts::float_repr(x), value_texts::float_repr(y)));
    };
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        const double a = bounds[k];
        while (next_start < by_start.size() && lo[by_start[next_start]] <= a)
            active.push(by_start[next_start++]);
        check(a,
            segment_for(
                [a](double h) {
                    return h < a;
                },
                a)(a));
        if (k + 1 == bounds.size())
            break;
        const double b = bounds[k + 1];
        if (std::nextafter(a, b) == b)
            continue; // no number lies between a and b
        // Inside (a, b) no bound lies: the segments that contain a point of it contain all of it.
        const QuadSegment& s = segment_for(
            [a](double h) {
                return h <= a;
            },
            0.5 * (a + b));
        check(a, s(a));
        if (s.a2 != 0.0) {
            const double v = -s.a1 / (2.0 * s.a2);
            if (v > a && v < b)
                check(v, s(v));
        }
        check(b, s(b));
    }
}

/// Member `name` of a JSON object, or nullptr when absent.
const Json* member(const Json& object, std::string_view name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

/// Element i of a segment's list, as a number within `allowed`.
double list_number(const Json& seg, const char* key, std::size_t i, const std::string& where, Allowed allowed)
{
    const Json* list = member(seg, key);
    if (list == nullptr)
        throw LookupError(fmt::format("{}: missing key '{}'", where, key));
    if (!list->is_array())
        throw InvalidValueError(
            fmt::format("{}: '{}' is not a list: {}", where, key, jsonv::describe(*list)));
    if (list->size() <= i)
        throw LookupError(
            fmt::format("{}: '{}' needs at least {} numbers", where, key, key[0] == 'x' ? 2 : 3));
    return to_real((*list)[i],
        [&] {
            return fmt::format("{}: '{}' element {}", where, key, i + 1);
        },
        allowed);
}

/// The curve of a list of segments, each number within `allowed`.
PiecewiseQuadratic curve_from_json(
    const Json& segments, const std::string& where, Allowed allowed = Allowed::finite)
{
    if (!segments.is_array())
        throw InvalidValueError(
            fmt::format("{}: segments are not a list: {}", where, jsonv::describe(segments)));
    PiecewiseQuadratic curve;
    curve.segments.reserve(segments.size());
    std::size_t k = 0;
    for (const auto& seg : segments) {
        ++k;
        const std::string w = where + " segment " + std::to_string(k);
        if (!seg.is_object())
            throw InvalidValueError(fmt::format("{}: not a JSON object: {}", w, jsonv::describe(seg)));
        QuadSegment s;
        s.xmin = list_number(seg, "x", 0, w, allowed);
        s.xmax = list_number(seg, "x", 1, w, allowed);
        s.a0 = list_number(seg, "coeffs", 0, w, allowed);
        s.a1 = list_number(seg, "coeffs", 1, w, allowed);
        s.a2 = list_number(seg, "coeffs", 2, w, allowed);
        curve.segments.push_back(s);
    }
    return curve;
}

/// Family and description of an entry: the name, and empty text, when absent.
std::string family_of(const Json& entry, const std::string& name)
{
    const Json* v = member(entry, "family");
    return v ? jsonv::text_form(*v) : name;
}

std::string description_of(const Json& entry)
{
    const Json* v = member(entry, "description");
    return v ? jsonv::text_form(*v) : std::string();
}

std::shared_ptr<const MaterialLike> binary_from_json(const Json& entry, const std::string& name)
{
    const Json* pit = member(entry, "params");
    if (pit == nullptr)
        throw LookupError(fmt::format("{}: missing key 'params'", name));
    if (!pit->is_object())
        throw InvalidValueError(fmt::format("{}: 'params' is not a JSON object", name));
    const Json& params = *pit;

    std::vector<std::string> missing;
    for (auto k : detail::BINARY_PARAMS)
        if (member(params, k) == nullptr)
            missing.emplace_back(k);
    if (!missing.empty())
        throw InvalidValueError(
            fmt::format("{}: missing binary parameters {}", name, value_texts::list_repr(missing)));

    const Json* insulator = member(entry, "is_insulator");
    const bool is_insulator = insulator != nullptr && jsonv::truth(*insulator);
    const auto where = [&](const char* k) {
        return [&name, k] {
            return fmt::format("{}: parameter '{}'", name, k);
        };
    };
    const auto req = [&](const char* k) {
        return to_real(*member(params, k), where(k), binary_allowed(k, is_insulator));
    };
    const auto opt = [&](const char* k) -> std::optional<double> {
        const Json* v = member(params, k);
        if (v == nullptr)
            return std::nullopt;
        return to_real(*v, where(k), binary_allowed(k, is_insulator));
    };
    BinaryMaterialFields f;
    f.name = name;
    f.comment = description_of(entry);
    f.family = family_of(entry, name);
    f.is_insulator = is_insulator;
    f.Eg_eV = req("Eg_eV");
    f.dec_eV = req("dec_eV");
    f.eps_r = req("eps_r");
    f.me = req("me");
    f.val = req("val");
    f.mh = req("mh");
    f.mlh = req("mlh");
    f.Ed_eV = req("Ed_eV");
    f.Ea_eV = req("Ea_eV");
    f.Edd_eV = req("Edd_eV");
    f.Eda_eV = req("Eda_eV");
    f.ND_cm3 = req("ND_cm3");
    f.NA_cm3 = req("NA_cm3");
    f.Ndd_cm3 = req("Ndd_cm3");
    f.Nda_cm3 = req("Nda_cm3");
    f.mu_e = req("mu_e");
    f.mu_h = req("mu_h");
    f.tau_e = req("tau_e");
    f.tau_h = req("tau_h");
    f.pol = req("pol");
    f.abs_ = req("abs_");
    f.Ed_ref_cm3 = opt("Ed_ref_cm3");
    f.Ea_ref_cm3 = opt("Ea_ref_cm3");
    f.ioniz_c = opt("ioniz_c");
    f.bgn_N0_cm3 = opt("bgn_N0_cm3");
    f.bgn_A_eV = opt("bgn_A_eV");
    f.bgn_dEg_max_eV = opt("bgn_dEg_max_eV");
    f.mh_dos = opt("mh_dos");
    return std::make_shared<BinaryMaterial>(std::move(f));
}

std::shared_ptr<const MaterialLike> ternary_from_json(const Json& entry, const std::string& name)
{
    TernaryMaterialFields f;
    f.name = name;
    f.family = family_of(entry, name);
    f.comment = description_of(entry);

    const Json empty = Json::object();
    const Json* dit = member(entry, "doping");
    const Json& doping = dit == nullptr ? empty : *dit;
    if (!doping.is_object())
        throw InvalidValueError(fmt::format("{}: 'doping' is not a JSON object", name));
    const auto dope = [&](const char* k) {
        const Json* v = member(doping, k);
        return v == nullptr ? 0.0
                            : to_real(
                                *v,
                                [&] {
                                    return fmt::format("{}: doping '{}'", name, k);
                                },
                                allowed_for(k));
    };
    f.ND_cm3 = dope("ND_cm3");
    f.NA_cm3 = dope("NA_cm3");
    f.Ndd_cm3 = dope("Ndd_cm3");
    f.Nda_cm3 = dope("Nda_cm3");

    const Json* cit = member(entry, "curves");
    if (cit == nullptr)
        throw LookupError(fmt::format("{}: missing key 'curves'", name));
    if (!cit->is_object())
        throw InvalidValueError(fmt::format("{}: 'curves' is not a JSON object", name));
    for (const auto& [key, segs] : cit->items()) {
        const std::string where = fmt::format("{}: curve '{}'", name, key);
        std::string canon = detail::_canon_key(key);
        const Allowed allowed = curve_allowed(canon);
        // The curve of a parameter no computation reads is only kept: any number goes.
        const bool unread = allowed == Allowed::unread;
        PiecewiseQuadratic curve = curve_from_json(segs, where, unread ? Allowed::any : Allowed::finite);
        // An empty curve would fail at its first evaluation, in a solve,
        // with an error that names neither material nor key.
        if (curve.segments.empty())
            throw InvalidValueError(fmt::format("{} has no segments", where));
        if (!unread)
            check_curve_values(curve, allowed, where);
        f.curves.insert_or_assign(std::move(canon), std::move(curve));
    }
    f.raw_curves = TernaryMaterial::raw_curves_for(f.curves);

    const auto opt = [&](const char* k) -> std::optional<double> {
        const Json* v = member(entry, k);
        if (v == nullptr)
            return std::nullopt;
        return to_real(*v, [&] {
            return fmt::format("{}: '{}'", name, k);
        });
    };
    f.bgn_N0_cm3 = opt("bgn_N0_cm3");
    f.bgn_A_eV = opt("bgn_A_eV");
    f.bgn_dEg_max_eV = opt("bgn_dEg_max_eV");
    return std::make_shared<TernaryMaterial>(std::move(f));
}

/// Builds an ordered JSON value from the parser's events, in time linear in
/// the text (the library's own builder is not):
/// - an object's earlier member of the same name is found without scanning
///   the members; a later duplicate replaces the earlier value in its place;
/// - an object's members are gathered in a list of their own and moved into
///   the object when it closes: the object's member list cannot grow by
///   moving its elements, it copies each value whole, and a large value
///   followed by many keys would be copied again at every growth;
/// - it stops at MATERIALS_MAX_DEPTH nested containers, before anything
///   deeper is built.
class DocumentBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    DocumentBuilder() { stack_.reserve(detail::MATERIALS_MAX_DEPTH); }

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }

    bool key(string_t& k)
    {
        Frame& f = stack_.back();
        f.slot = &f.members.slot(std::move(k));
        return true;
    }

    bool end_object()
    {
        Frame& f = stack_.back();
        *f.target = f.members.take();
        stack_.pop_back();
        return true;
    }

    bool end_array()
    {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        error_ = e.what();
        return false;
    }

    Json& root() { return root_; }
    bool too_deep() const { return too_deep_; }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        Json* target = nullptr; ///< where the container is: an array in place, an object when it closes
        bool is_object = false;
        detail::JsonObjectMembers members {}; ///< an open object's members in file order
        Json* slot = nullptr; ///< the member whose value comes next
    };

    Json* place(Json v)
    {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = stack_.back();
        if (!f.is_object) {
            auto& a = f.target->get_ref<Json::array_t&>();
            a.push_back(std::move(v));
            return &a.back();
        }
        *f.slot = std::move(v);
        return f.slot;
    }

    bool put(Json v)
    {
        place(std::move(v));
        return true;
    }

    bool open(bool object)
    {
        if (stack_.size() >= detail::MATERIALS_MAX_DEPTH) {
            too_deep_ = true;
            return false;
        }
        // An array is filled in place; an object's place holds null until it closes.
        Json* target = place(object ? Json() : Json::array());
        stack_.push_back(Frame { .target = target, .is_object = object });
        return true;
    }

    Json root_ {};
    std::vector<Frame> stack_ {}; ///< reserved: frames never move
    bool too_deep_ = false;
    std::string error_ {};
};

/// Line and column (counted in characters) of the byte at `pos`.
std::pair<std::size_t, std::size_t> line_column_at(std::string_view text, std::size_t pos)
{
    std::size_t line = 1, col = 0;
    for (std::size_t i = 0; i <= pos && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            ++col;
        if (c == '\n' && i < pos) {
            ++line;
            col = 0;
        }
    }
    return { line, col };
}

/// Byte position of the bracket that opens the first container nested deeper
/// than `limit`, in text that the parser has read as valid up to there (the
/// text's size when there is none).
std::size_t too_deep_at(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

std::string read_whole_file(const std::filesystem::path& p)
{
    std::error_code ec;
    if (!std::filesystem::exists(p, ec))
        throw MissingFileError(fmt::format("Materials file not found: {}", p.string()));
    // A folder opens for reading on some systems and then reads as nothing;
    // say what is wrong instead of reporting a JSON error.
    if (std::filesystem::is_directory(p, ec))
        throw Error(fmt::format("The materials file {} is a folder, not a file", p.string()));
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        const int err = errno;
        throw Error(fmt::format("Could not open the materials file {}: {}", p.string(),
            err ? std::strerror(err) : "the system gave no reason"));
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw Error(fmt::format("Could not read the materials file {}", p.string()));
    return std::move(ss).str();
}

} // namespace

Json detail::parse_materials_json(std::string_view text, const std::filesystem::path& file)
{
    // The JSON reader takes a NUL byte for the end of the text and would
    // ignore whatever follows it; JSON has no place for one.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const auto [line, col] = line_column_at(text, nul);
        throw InvalidValueError(
            fmt::format("{}: not valid JSON (a NUL byte at line {}, column {})", file.string(), line, col));
    }
    DocumentBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        if (builder.too_deep()) {
            const auto [line, col] = line_column_at(text, too_deep_at(text, MATERIALS_MAX_DEPTH));
            throw InvalidValueError(
                fmt::format("{}: lists and objects are nested more than {} levels deep (line {}, column {})",
                    file.string(), MATERIALS_MAX_DEPTH, line, col));
        }
        throw InvalidValueError(fmt::format("{}: not valid JSON ({})", file.string(), builder.error()));
    }
    return std::move(builder.root());
}

PiecewiseQuadratic detail::_piecewise_from_json(const nlohmann::ordered_json& segments)
{
    return curve_from_json(segments, "curve");
}

void detail::_apply_material_consistency_overrides(MaterialDB& mats)
{
    const auto algaas = mats.get("AlGaAs");
    if (!algaas || algaas->kind() != MaterialKind::Ternary)
        return;
    // The AlGaAs gap curve is anchored to GaAs at x = 0; binaries with a slightly
    // different file gap would show a spurious offset against a graded layer.
    const double eg0 = algaas->get("eg", 0.0);
    for (const char* name : { "GaAs", "SIGaAs" }) {
        const auto m = mats.get(name);
        if (!m || m->kind() != MaterialKind::Binary)
            continue;
        BinaryMaterialFields f = m->as_binary()->fields();
        f.Eg_eV = eg0;
        mats.set(name, std::make_shared<BinaryMaterial>(std::move(f)));
    }
}

MaterialDB load_materials_database(const std::filesystem::path& path)
{
    const std::filesystem::path file = detail::_resolve_resource_path(path);
    const std::string text = read_whole_file(file);
    const Json doc = detail::parse_materials_json(text, file);
    if (!doc.is_object())
        throw InvalidValueError(fmt::format("{}: the top level is not a JSON object", file.string()));
    const Json* fit = member(doc, "format");
    if (fit == nullptr || !fit->is_string() || fit->get_ref<const std::string&>() != MATERIALS_FORMAT)
        throw InvalidValueError(fmt::format("{}: not a tarvex-materials file", file.string()));

    MaterialDB mats;
    for (const auto& [legacy, current] : detail::NAME_ALIASES)
        mats.aliases.emplace(std::string(legacy), std::string(current));

    if (const Json* mit = member(doc, "materials")) {
        if (!mit->is_array())
            throw InvalidValueError(fmt::format("{}: 'materials' is not a list", file.string()));
        std::size_t index = 0;
        for (const auto& entry : *mit) {
            ++index;
            if (!entry.is_object())
                throw InvalidValueError(
                    fmt::format("{}: material entry {} is not a JSON object", file.string(), index));
            const Json* nit = member(entry, "name");
            if (nit == nullptr)
                throw LookupError(fmt::format("{}: material entry {} has no 'name'", file.string(), index));
            const std::string name = jsonv::text_form(*nit);
            const Json* tit = member(entry, "type");
            const std::string kind = tit == nullptr ? std::string() : jsonv::lower(jsonv::text_form(*tit));
            std::shared_ptr<const MaterialLike> rec;
            if (tit != nullptr && tit->is_string() && kind == "binary")
                rec = binary_from_json(entry, name);
            else if (tit != nullptr && tit->is_string() && kind == "ternary")
                rec = ternary_from_json(entry, name);
            else
                throw InvalidValueError(fmt::format("{}: unknown material type {}", name,
                    tit == nullptr ? std::string("None") : jsonv::repr_form(*tit)));
            mats.set(name, std::move(rec));
        }
    }
    detail::_apply_material_consistency_overrides(mats);
    return mats;
}

} // namespace quorvane
