// SPDX-License-Identifier: MIT
// Reading the materials database file into the name -> material map.
#include "model/errors.hpp"
#include "model/json_values.hpp"
#include "model/materials_db.hpp"
#include "model/materials_db_internal.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quorvane {

namespace {

using jsonv::Json;

/// A required number: a JSON number or a numeric text. `where` is called only
/// to word the error.
template <class Where>
double to_real(const Json& v, Where&& where)
{
    if (v.is_number_float())
        return v.get<double>();
    if (auto d = jsonv::number_or_numeric_text(v))
        return *d;
    throw InvalidValueError(fmt::format("{} is not a number: {}", where(), jsonv::describe(v)));
}

/// Element i of a segment's list, as a number.
double list_number(const Json& seg, const char* key, std::size_t i, const std::string& where)
{
    const auto it = seg.find(key);
    if (it == seg.end())
        throw LookupError(fmt::format("{}: missing key '{}'", where, key));
    if (!it->is_array())
        throw InvalidValueError(fmt::format("{}: '{}' is not a list: {}", where, key, jsonv::describe(*it)));
    if (it->size() <= i)
        throw LookupError(
            fmt::format("{}: '{}' needs at least {} numbers", where, key, key[0] == 'x' ? 2 : 3));
    return to_real((*it)[i], [&] {
        return fmt::format("{}: '{}' element {}", where, key, i + 1);
    });
}

PiecewiseQuadratic curve_from_json(const Json& segments, const std::string& where)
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
        s.xmin = list_number(seg, "x", 0, w);
        s.xmax = list_number(seg, "x", 1, w);
        s.a0 = list_number(seg, "coeffs", 0, w);
        s.a1 = list_number(seg, "coeffs", 1, w);
        s.a2 = list_number(seg, "coeffs", 2, w);
        curve.segments.push_back(s);
    }
    return curve;
}

std::shared_ptr<const MaterialLike> binary_from_json(const Json& entry, const std::string& name)
{
    const auto pit = entry.find("params");
    if (pit == entry.end())
        throw LookupError(fmt::format("{}: missing key 'params'", name));
    const Json& params = *pit;
    if (!params.is_object())
        throw InvalidValueError(fmt::format("{}: 'params' is not a JSON object", name));

    std::vector<std::string> missing;
    for (auto k : detail::BINARY_PARAMS)
        if (!params.contains(k))
            missing.emplace_back(k);
    if (!missing.empty())
        throw InvalidValueError(
            fmt::format("{}: missing binary parameters {}", name, value_texts::list_repr(missing)));

    const auto where = [&](const char* k) {
        return [&name, k] {
            return fmt::format("{}: parameter '{}'", name, k);
        };
    };
    const auto req = [&](const char* k) {
        return to_real(params.at(k), where(k));
    };
    const auto opt = [&](const char* k) -> std::optional<double> {
        const auto it = params.find(k);
        if (it == params.end())
            return std::nullopt;
        return to_real(*it, where(k));
    };
    BinaryMaterialFields f;
    f.name = name;
    f.comment = entry.contains("description") ? jsonv::text_form(entry.at("description")) : std::string();
    f.family = entry.contains("family") ? jsonv::text_form(entry.at("family")) : name;
    f.is_insulator = entry.contains("is_insulator") && jsonv::truth(entry.at("is_insulator"));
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
    f.family = entry.contains("family") ? jsonv::text_form(entry.at("family")) : name;
    f.comment = entry.contains("description") ? jsonv::text_form(entry.at("description")) : std::string();

    const Json empty = Json::object();
    const auto dit = entry.find("doping");
    const Json& doping = dit == entry.end() ? empty : *dit;
    if (!doping.is_object())
        throw InvalidValueError(fmt::format("{}: 'doping' is not a JSON object", name));
    const auto dope = [&](const char* k) {
        const auto it = doping.find(k);
        return it == doping.end() ? 0.0 : to_real(*it, [&] {
            return fmt::format("{}: doping '{}'", name, k);
        });
    };
    f.ND_cm3 = dope("ND_cm3");
    f.NA_cm3 = dope("NA_cm3");
    f.Ndd_cm3 = dope("Ndd_cm3");
    f.Nda_cm3 = dope("Nda_cm3");

    const auto cit = entry.find("curves");
    if (cit == entry.end())
        throw LookupError(fmt::format("{}: missing key 'curves'", name));
    if (!cit->is_object())
        throw InvalidValueError(fmt::format("{}: 'curves' is not a JSON object", name));
    for (const auto& [key, segs] : cit->items())
        f.curves.insert_or_assign(
            detail::_canon_key(key), curve_from_json(segs, fmt::format("{}: curve '{}'", name, key)));
    f.raw_curves = TernaryMaterial::raw_curves_for(f.curves);

    const auto opt = [&](const char* k) -> std::optional<double> {
        const auto it = entry.find(k);
        if (it == entry.end())
            return std::nullopt;
        return to_real(*it, [&] {
            return fmt::format("{}: '{}'", name, k);
        });
    };
    f.bgn_N0_cm3 = opt("bgn_N0_cm3");
    f.bgn_A_eV = opt("bgn_A_eV");
    f.bgn_dEg_max_eV = opt("bgn_dEg_max_eV");
    return std::make_shared<TernaryMaterial>(std::move(f));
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
    Json doc;
    try {
        doc = Json::parse(text.data(), text.data() + text.size());
    } catch (const nlohmann::json::exception& e) {
        throw InvalidValueError(fmt::format("{}: not valid JSON ({})", file.string(), e.what()));
    }
    if (!doc.is_object())
        throw InvalidValueError(fmt::format("{}: the top level is not a JSON object", file.string()));
    const auto fit = doc.find("format");
    if (fit == doc.end() || !fit->is_string() || fit->get_ref<const std::string&>() != MATERIALS_FORMAT)
        throw InvalidValueError(fmt::format("{}: not a tarvex-materials file", file.string()));

    MaterialDB mats;
    for (const auto& [legacy, current] : detail::NAME_ALIASES)
        mats.aliases.emplace(std::string(legacy), std::string(current));

    const auto mit = doc.find("materials");
    if (mit != doc.end()) {
        if (!mit->is_array())
            throw InvalidValueError(fmt::format("{}: 'materials' is not a list", file.string()));
        std::size_t index = 0;
        for (const auto& entry : *mit) {
            ++index;
            if (!entry.is_object())
                throw InvalidValueError(
                    fmt::format("{}: material entry {} is not a JSON object", file.string(), index));
            const auto nit = entry.find("name");
            if (nit == entry.end())
                throw LookupError(fmt::format("{}: material entry {} has no 'name'", file.string(), index));
            const std::string name = jsonv::text_form(*nit);
            const auto tit = entry.find("type");
            const std::string kind =
                tit == entry.end() ? std::string() : jsonv::lower(jsonv::text_form(*tit));
            std::shared_ptr<const MaterialLike> rec;
            if (tit != entry.end() && tit->is_string() && kind == "binary")
                rec = binary_from_json(entry, name);
            else if (tit != entry.end() && tit->is_string() && kind == "ternary")
                rec = ternary_from_json(entry, name);
            else
                throw InvalidValueError(fmt::format("{}: unknown material type {}", name,
                    tit == entry.end() ? std::string("None") : jsonv::repr_form(*tit)));
            mats.set(name, std::move(rec));
        }
    }
    detail::_apply_material_consistency_overrides(mats);
    return mats;
}

} // namespace quorvane
