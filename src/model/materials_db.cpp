// SPDX-License-Identifier: MIT
// Material records, parameter-key canonicalisation and the database map.
// The JSON loader is in materials_loader.cpp, file locations and the
// per-user copy in materials_files.cpp.
#include "model/materials_db.hpp"

#include "model/errors.hpp"
#include "model/json_values.hpp"
#include "model/materials_db_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

namespace quorvane {

namespace {

using KeyMap = std::unordered_map<std::string_view, std::string_view>;

// Maps each canonical name to itself, so a hit yields a view into the constexpr tables, not into
// the caller's string. As a function-local static it is built on first use, which keeps it usable
// from other static initialisers.
const KeyMap& canonical_set()
{
    static const KeyMap m = [] {
        KeyMap out;
        for (auto k : detail::CANONICAL_KEYS)
            out.emplace(k, k);
        return out;
    }();
    return m;
}

// Keys here are lower case, so canon_slow looks them up with the folded spelling.
const KeyMap& short_keys()
{
    static const KeyMap m(std::begin(detail::PELSOR_TO_CANON), std::end(detail::PELSOR_TO_CANON));
    return m;
}

const KeyMap& extra_aliases()
{
    static const KeyMap m(std::begin(detail::EXTRA_ALIASES), std::end(detail::EXTRA_ALIASES));
    return m;
}

/// Required binary parameters as members, by canonical name.
const std::unordered_map<std::string_view, double BinaryMaterialFields::*>& binary_members()
{
    using F = BinaryMaterialFields;
    static const std::unordered_map<std::string_view, double F::*> m = {
        { "Eg_eV", &F::Eg_eV },
        { "dec_eV", &F::dec_eV },
        { "eps_r", &F::eps_r },
        { "me", &F::me },
        { "val", &F::val },
        { "mh", &F::mh },
        { "mlh", &F::mlh },
        { "Ed_eV", &F::Ed_eV },
        { "Ea_eV", &F::Ea_eV },
        { "Edd_eV", &F::Edd_eV },
        { "Eda_eV", &F::Eda_eV },
        { "ND_cm3", &F::ND_cm3 },
        { "NA_cm3", &F::NA_cm3 },
        { "Ndd_cm3", &F::Ndd_cm3 },
        { "Nda_cm3", &F::Nda_cm3 },
        { "mu_e", &F::mu_e },
        { "mu_h", &F::mu_h },
        { "tau_e", &F::tau_e },
        { "tau_h", &F::tau_h },
        { "pol", &F::pol },
        { "abs_", &F::abs_ },
    };
    return m;
}

/// The same members in BINARY_PARAMS order.
const std::array<double BinaryMaterialFields::*, std::size(detail::BINARY_PARAMS)>& binary_members_by_id()
{
    // at() throws if a BINARY_PARAMS name has no entry in binary_members(), so a parameter added
    // to one table must be added to the other.
    static const auto a = [] {
        std::array<double BinaryMaterialFields::*, std::size(detail::BINARY_PARAMS)> out {};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = binary_members().at(detail::BINARY_PARAMS[i]);
        return out;
    }();
    return a;
}

// Kept apart from the required members because these can be unset. BinaryMaterial::get uses
// membership here to tell an unset parameter from an unknown one.
const std::unordered_map<std::string_view, std::optional<double> BinaryMaterialFields::*>&
binary_optional_members()
{
    using F = BinaryMaterialFields;
    static const std::unordered_map<std::string_view, std::optional<double> F::*> m = {
        { "Ed_ref_cm3", &F::Ed_ref_cm3 },
        { "Ea_ref_cm3", &F::Ea_ref_cm3 },
        { "ioniz_c", &F::ioniz_c },
        { "bgn_N0_cm3", &F::bgn_N0_cm3 },
        { "bgn_A_eV", &F::bgn_A_eV },
        { "bgn_dEg_max_eV", &F::bgn_dEg_max_eV },
        { "mh_dos", &F::mh_dos },
    };
    return m;
}

/// _canon_key without allocation: a view into the key tables, or `key` itself.
std::string_view canon_slow(std::string_view key)
{
    // Blanks are ignored for matching only: " EG " becomes "EG", misses the canonical names, folds
    // to "eg" and gives "Eg_eV".
    const std::string_view k = jsonv::trim(key);
    if (auto it = canonical_set().find(k); it != canonical_set().end())
        return it->second;
    // Every known key is short; a longer one can only come back unchanged.
    char buf[16];
    if (k.size() > sizeof buf)
        return key;
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which non-ASCII bytes can produce.
    for (std::size_t i = 0; i < k.size(); ++i)
        buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(k[i])));
    const std::string_view kl(buf, k.size());
    if (auto it = short_keys().find(kl); it != short_keys().end())
        return it->second;
    // The exact spelling is tried before the folded one because some aliases contain capitals:
    // "EgEV" matches here, while its folded form "egev" is in no table.
    if (auto it = extra_aliases().find(k); it != extra_aliases().end())
        return it->second;
    // Folding reaches only lower-case aliases: "MU_E" becomes "mu_e" and resolves, but "EPS_R"
    // becomes "eps_r", which is neither a short key nor an alias, and comes back unchanged.
    if (auto it = extra_aliases().find(kl); it != extra_aliases().end())
        return it->second;
    // Returns the original key with its blanks and case, not the trimmed or folded form. The view
    // then depends on the caller's string.
    return key;
}

/// Index of a canonical name in BINARY_PARAMS, or -1.
int param_id(std::string_view canon)
{
    for (std::size_t i = 0; i < std::size(detail::BINARY_PARAMS); ++i)
        if (detail::BINARY_PARAMS[i] == canon)
            return static_cast<int>(i);
    return -1;
}

/// Ternary parameters that need no composition, in this order.
enum class TernaryFixed { ND, NA, Ndd, Nda, N0, A, Cap, None };

// The order must match the TernaryFixed enumerators, since ternary_fixed_id casts the array index
// to the enum: "bgn_N0_cm3" is at index 4, which is N0.
constexpr std::string_view TERNARY_FIXED_NAMES[] = { "ND_cm3", "NA_cm3", "Ndd_cm3", "Nda_cm3", "bgn_N0_cm3",
    "bgn_A_eV", "bgn_dEg_max_eV" };

TernaryFixed ternary_fixed_id(std::string_view canon)
{
    for (std::size_t i = 0; i < std::size(TERNARY_FIXED_NAMES); ++i)
        if (TERNARY_FIXED_NAMES[i] == canon)
            return static_cast<TernaryFixed>(i);
    return TernaryFixed::None;
}

// For an unknown key, canon points into the caller's text, so a KeyInfo must not outlive the
// string it was made from.
struct KeyInfo {
    std::string_view canon; ///< canonical name (or the key itself when unknown)
    int id; ///< index in BINARY_PARAMS, -1 for other names
    TernaryFixed fixed; ///< a ternary's composition-free field, or None
};

// Both indices can be set at once: "ND_cm3" gets id 11 and fixed ND. Binary look-ups use the id,
// while ternary look-ups test the fixed field first.
KeyInfo resolve_key(std::string_view key)
{
    const auto c = canon_slow(key);
    return { c, param_id(c), ternary_fixed_id(c) };
}

/// Every spelling the tables know, exactly as written, with its resolution:
/// one hash lookup for the keys callers use per node.
const std::unordered_map<std::string_view, KeyInfo>& known_spellings()
{
    // Spellings such as "me" occur in several tables. emplace keeps the first entry, which is
    // harmless because resolve_key depends on the spelling alone. The stored views refer to the
    // constexpr tables and stay valid.
    static const std::unordered_map<std::string_view, KeyInfo> m = [] {
        std::unordered_map<std::string_view, KeyInfo> out;
        const auto add = [&](std::string_view k) {
            out.emplace(k, resolve_key(k));
        };
        for (auto k : detail::CANONICAL_KEYS)
            add(k);
        for (auto k : detail::OPTIONAL_BINARY_PARAMS)
            add(k);
        for (const auto& [k, c] : detail::PELSOR_TO_CANON)
            add(k);
        for (const auto& [k, c] : detail::EXTRA_ALIASES)
            add(k);
        return out;
    }();
    return m;
}

// Spellings missing from the table, such as " EG " with blanks, take the slower path and are not
// cached.
KeyInfo key_info(std::string_view key)
{
    const auto& known = known_spellings();
    if (auto it = known.find(key); it != known.end())
        return it->second;
    return resolve_key(key);
}

std::string_view canon_view(std::string_view key)
{
    return key_info(key).canon;
}

} // namespace

std::string detail::_canon_key(std::string_view key)
{
    return std::string(canon_view(key));
}

// ---- PiecewiseQuadratic ----

namespace {

double clamp_fraction(double x)
{
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 1.0;
    return x; // NaN passes
}

} // namespace

const QuadSegment& PiecewiseQuadratic::segment_at(double x) const
{
    if (segments.empty())
        throw LookupError("A parameter curve without segments cannot be evaluated.");
    x = clamp_fraction(x);
    // Order decides where pieces meet: with [0, 0.45] followed by [0.45, 1], x = 0.45 uses the
    // first. The tolerance keeps rounding at a bound from dropping x into a gap.
    for (const auto& s : segments)
        if (s.xmin - TOLERANCE <= x && x <= s.xmax + TOLERANCE)
            return s;
    // Outside every segment (or NaN): extend the first piece downwards, the last otherwise.
    if (x < segments.front().xmin)
        return segments.front();
    // A gap between pieces also ends here: with [0, 0.4] and [0.6, 1], x = 0.5 is evaluated with
    // the second polynomial.
    return segments.back();
}

double PiecewiseQuadratic::operator()(double x) const
{
    // segment_at clamps only its own copy of x, so the argument is clamped again: x = 1.2 is
    // evaluated at 1.0.
    return segment_at(x)(clamp_fraction(x));
}

// ---- MaterialLike ----

const BinaryMaterial* MaterialLike::as_binary() const
{
    // The unchecked cast relies on kind() identifying the concrete class; a further class
    // reporting Binary would make it undefined.
    return kind() == MaterialKind::Binary ? static_cast<const BinaryMaterial*>(this) : nullptr;
}

const TernaryMaterial* MaterialLike::as_ternary() const
{
    return kind() == MaterialKind::Ternary ? static_cast<const TernaryMaterial*>(this) : nullptr;
}

// ---- BinaryMaterial ----

BinaryMaterial::BinaryMaterial(BinaryMaterialFields fields)
    : f_(std::move(fields))
{
}

double BinaryMaterial::get(std::string_view key, std::optional<double> x) const
{
    if (const auto v = find(key, x))
        return *v;
    // find has nothing: say why.
    const std::string_view ck = canon_view(key);
    // Required parameters always have a value, so only unset optional ones, text fields and
    // unknown names get this far.
    if (binary_optional_members().contains(ck))
        throw InvalidValueError(fmt::format("Parameter '{}' is not set for material '{}'.", ck, f_.name));
    if (ck == "name" || ck == "comment" || ck == "family")
        throw InvalidValueError(fmt::format("'{}' of material '{}' is text, not a number.", ck, f_.name));
    throw LookupError(fmt::format("Parameter '{}' not found for material '{}'.", ck, f_.name));
}

std::optional<double> BinaryMaterial::find(std::string_view key, std::optional<double> /*x*/) const
{
    const auto [ck, id, fixed] = key_info(key);
    (void)fixed;
    if (id >= 0)
        return f_.*(binary_members_by_id()[static_cast<std::size_t>(id)]);
    // An unset optional parameter comes back as an empty optional, the same result as for an
    // unknown key.
    if (auto it = binary_optional_members().find(ck); it != binary_optional_members().end())
        return f_.*(it->second);
    if (ck == "is_insulator")
        return f_.is_insulator ? 1.0 : 0.0;
    return std::nullopt;
}

// ---- TernaryMaterial ----

TernaryMaterial::TernaryMaterial(TernaryMaterialFields fields)
    : f_(std::move(fields))
{
    index_curves();
}

// The implicit copy would leave dense_ pointing into the other object's map, so the index is
// rebuilt on this object's own curves. Declaring this constructor also suppresses the implicit
// move, so moving a TernaryMaterial copies it.
TernaryMaterial::TernaryMaterial(const TernaryMaterial& other)
    : MaterialLike(other)
    , f_(other.f_)
{
    index_curves();
}

TernaryMaterial& TernaryMaterial::operator=(const TernaryMaterial& other)
{
    if (this != &other) {
        f_ = other.f_;
        index_curves();
    }
    return *this;
}

// Must run after every change to f_.curves. The pointers refer to map nodes, which stay put until
// they are erased or the map is replaced.
void TernaryMaterial::index_curves()
{
    // Clears entries left from an earlier assignment, so a parameter without a curve reads as
    // null.
    dense_.fill(nullptr);
    for (std::size_t i = 0; i < dense_.size(); ++i)
        if (auto it = f_.curves.find(detail::BINARY_PARAMS[i]); it != f_.curves.end())
            dense_[i] = &it->second;
}

// Goes by the short-key table, so curves without a short key there, such as "ND_cm3", are left
// out.
CurveMap TernaryMaterial::raw_curves_for(const CurveMap& curves)
{
    CurveMap raw;
    for (const auto& [short_key, canon] : detail::PELSOR_TO_CANON)
        if (auto it = curves.find(canon); it != curves.end())
            raw.emplace(std::string(short_key), it->second);
    return raw;
}

const PiecewiseQuadratic* TernaryMaterial::curve_for(
    int id, std::string_view canon, std::string_view key) const
{
    if (id >= 0) {
        if (const auto* c = dense_[static_cast<std::size_t>(id)])
            return c;
    } else if (auto it = f_.curves.find(canon); it != f_.curves.end()) {
        return &it->second;
    }
    // Uses the caller's spelling, not the canonical name, because raw_curves has its own keys.
    // This also finds a curve present only in that map.
    if (auto it = f_.raw_curves.find(jsonv::lower(jsonv::trim(key))); it != f_.raw_curves.end())
        return &it->second;
    return nullptr;
}

double TernaryMaterial::get(std::string_view key, std::optional<double> x) const
{
    if (const auto v = find(key, x))
        return *v;
    // find has nothing: say why.
    const auto [canon_key, id, fixed] = key_info(key);
    if (fixed != TernaryFixed::None) // only the optional band-gap narrowing fields can be unset
        throw InvalidValueError(
            fmt::format("Parameter '{}' is not set for ternary material '{}'.", canon_key, f_.name));
    // Tested before the curve look-up, so an unknown parameter asked without a composition gives
    // InvalidValueError, not LookupError.
    if (!x.has_value())
        throw InvalidValueError(
            fmt::format("Ternary material '{}' requires a composition x in [0,1] for '{}'.", f_.name, key));
    if (const auto* curve = curve_for(id, canon_key, key))
        return (*curve)(*x); // a curve without segments: raises its own error
    throw LookupError(fmt::format("Parameter '{}' not found for ternary material '{}'.", key, f_.name));
}

std::optional<double> TernaryMaterial::find(std::string_view key, std::optional<double> x) const
{
    const auto [canon_key, id, fixed] = key_info(key);
    // Handled before the composition test, so doping and narrowing values are available without x.
    // The narrowing ones may be empty.
    switch (fixed) {
    case TernaryFixed::ND:
        return f_.ND_cm3;
    case TernaryFixed::NA:
        return f_.NA_cm3;
    case TernaryFixed::Ndd:
        return f_.Ndd_cm3;
    case TernaryFixed::Nda:
        return f_.Nda_cm3;
    case TernaryFixed::N0:
        return f_.bgn_N0_cm3;
    case TernaryFixed::A:
        return f_.bgn_A_eV;
    case TernaryFixed::Cap:
        return f_.bgn_dEg_max_eV;
    case TernaryFixed::None:
        break;
    }
    if (!x.has_value())
        return std::nullopt;
    const auto* curve = curve_for(id, canon_key, key);
    // Evaluating an empty curve would throw, so it counts as absent here; get repeats the look-up
    // to raise that error.
    if (!curve || curve->segments.empty())
        return std::nullopt;
    return (*curve)(*x);
}

// ---- MaterialDB ----

namespace detail {

// The pointer goes into entries_, so adding or erasing a material can invalidate it.
const MaterialDB::Entry* MaterialDB::find_entry(std::string_view name) const
{
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::shared_ptr<const MaterialLike> MaterialDB::get(
    std::string_view name, std::shared_ptr<const MaterialLike> fallback) const
{
    if (const Entry* e = find_entry(name))
        return e->second;
    // A stored name wins over an alias of the same spelling. Aliases are followed for one step
    // only: the target must itself be a stored name.
    if (auto a = aliases.find(name); a != aliases.end())
        if (const Entry* e = find_entry(a->second))
            return e->second;
    return fallback;
}

// The reference is borrowed: it is valid while the database, or another shared_ptr, holds the
// record.
const MaterialLike& MaterialDB::at(std::string_view name) const
{
    if (auto m = get(name))
        return *m;
    throw LookupError(fmt::format("Material '{}' not found in the materials database.", name));
}

bool MaterialDB::contains(std::string_view name) const
{
    // A name stored with a null pointer counts as not contained.
    return get(name) != nullptr;
}

void MaterialDB::set(std::string name, std::shared_ptr<const MaterialLike> material)
{
    if (const auto it = index_.find(name); it != index_.end()) {
        entries_[it->second].second = std::move(material);
        return;
    }
    // The index entry comes first: it copies the name before the next line moves it, and size() is
    // still the position the new entry will take.
    index_.emplace(name, entries_.size());
    entries_.emplace_back(std::move(name), std::move(material));
}

bool MaterialDB::erase(std::string_view name)
{
    const auto it = index_.find(name);
    if (it == index_.end())
        return false;
    // The position is read before the index entry is erased, which invalidates the iterator.
    const std::size_t pos = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    // Later entries moved down by one, so their positions are rewritten: erasing A from A, B, C
    // takes B from 1 to 0 and C from 2 to 1. The cost grows with the number of entries behind the
    // erased one.
    for (std::size_t i = pos; i < entries_.size(); ++i)
        index_[entries_[i].first] = i;
    return true;
}

std::vector<std::string> MaterialDB::names() const
{
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(e.first);
    return out;
}

} // namespace detail

} // namespace quorvane
