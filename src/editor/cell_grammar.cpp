// SPDX-License-Identifier: MIT
#include "editor/cell_grammar.hpp"

#include "model/decimal_number.hpp"
#include "model/errors.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <set>
#include <utility>

namespace quorvane::editor {
namespace {

bool is_space(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

/// Short spellings that always resolve, applied after the database's own names.
constexpr std::pair<std::string_view, std::string_view> FIXED_ALIASES[] = {
    { "gaas", "GaAs" },
    { "sigaas", "SIGaAs" },
    { "algaas", "AlGaAs" },
    { "ingaas", "InGaAs" },
    { "inp", "InP" },
    { "siinp", "SIInP" },
    { "sio2", "SiO2" },
    { "gan", "GaN" },
    { "algan", "AlGaN" },
    { "ingan", "InGaN" },
    { "pgan", "PGaN" },
    { "si", "Si" },
};

std::optional<AliasMap>& alias_cache()
{
    static std::optional<AliasMap> cache;
    return cache;
}

} // namespace

std::string trimmed(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && is_space(text[b]))
        ++b;
    while (e > b && is_space(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<double> parse_number(std::string_view raw)
{
    return parse_decimal_number(trimmed(raw));
}

GradedValue _parse_gradient_text(std::string_view text, std::string_view default_mode)
{
    const std::string txt = trimmed(text);
    if (txt.empty())
        throw InvalidValueError("Empty value");
    // A cell "A", "A / B" and either followed by white space and "lin" or
    // "ln" in any case: A holds no white space and no slash, B no white
    // space. Read by hand (a regular expression recurses once per character
    // in the standard library and overflows the stack on a long pasted cell).
    const auto no_match = [&] {
        return InvalidValueError(fmt::format("Could not parse gradient expression '{}'", text));
    };
    const std::size_t n = txt.size();
    const auto skip_space = [&](std::size_t i) {
        while (i < n && is_space(txt[i]))
            ++i;
        return i;
    };
    std::size_t i = 0;
    while (i < n && !is_space(txt[i]) && txt[i] != '/')
        ++i;
    if (i == 0)
        throw no_match();
    const std::string a_text = txt.substr(0, i);
    std::optional<std::string> b_text;
    if (std::size_t j = skip_space(i); j < n && txt[j] == '/') {
        const std::size_t b0 = skip_space(j + 1);
        std::size_t b1 = b0;
        while (b1 < n && !is_space(txt[b1]))
            ++b1;
        if (b1 == b0)
            throw no_match();
        b_text = txt.substr(b0, b1 - b0);
        i = b1;
    }
    std::optional<std::string> mode_word;
    if (i < n) {
        const std::size_t w = skip_space(i);
        if (w == i)
            throw no_match();
        const std::string word = lowered(std::string_view(txt).substr(w));
        if (word != "lin" && word != "ln")
            throw no_match();
        mode_word = word;
    }

    const auto number = [](const std::string& part) {
        const auto v = parse_number(part);
        if (!v)
            throw InvalidValueError(fmt::format("'{}' is not a number", part));
        return *v;
    };
    const double a = number(a_text);
    if (!b_text)
        return GradedValue { .surface = a, .substrate = std::nullopt, .mode = std::nullopt };
    const double b = number(*b_text);
    const std::string mode = mode_word ? *mode_word : std::string(default_mode);
    if (mode != "lin" && mode != "ln")
        throw InvalidValueError(fmt::format("Gradient mode must be 'lin' or 'ln' (got '{}')", mode));
    if (mode == "ln" && (b <= 0.0 || a <= 0.0))
        throw InvalidValueError("Log gradient requires positive start and end values");
    return GradedValue { .surface = b, .substrate = a, .mode = mode };
}

std::string fold_material_name(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (char c : raw)
        if (!is_space(c))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

AliasMap build_alias_map(const MaterialDB& db)
{
    AliasMap alias;
    for (const std::string& name : db.names())
        alias[fold_material_name(name)] = name;
    for (const auto& [folded, canonical] : FIXED_ALIASES)
        if (db.contains(canonical))
            alias[std::string(folded)] = std::string(canonical);
    return alias;
}

const AliasMap& _material_alias_map(const std::filesystem::path& materials_path)
{
    auto& cache = alias_cache();
    if (!cache)
        cache = build_alias_map(load_materials_database(materials_path));
    return *cache;
}

void detail::clear_material_alias_cache()
{
    alias_cache().reset();
}

std::optional<std::string> normalise_material_name(
    const std::optional<std::string>& raw, const AliasMap& alias)
{
    if (!raw)
        return std::nullopt;
    const auto it = alias.find(fold_material_name(*raw));
    if (it == alias.end())
        return std::nullopt;
    return it->second;
}

std::string known_material_names(const AliasMap& alias)
{
    std::set<std::string> names;
    for (const auto& [folded, canonical] : alias)
        names.insert(canonical);
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out += ", ";
        out += name;
    }
    return out;
}

std::optional<std::string> _material_model_note(
    std::string_view material, std::optional<double> alloy_fraction)
{
    if (material != "InGaAs")
        return std::nullopt;
    const std::string middle =
        alloy_fraction ? fmt::format(" This row uses x={:.3f} as the In fraction.", *alloy_fraction) : "";
    return "Material note: generic 'InGaAs' is modelled as strained on GaAs." + middle
        + " For lattice-matched In0.53Ga0.47As on InP, use the fixed material 'InGaAs_InP' instead of "
          "generic "
          "InGaAs at x=53%.";
}

} // namespace quorvane::editor
