// SPDX-License-Identifier: MIT
#include "gui/common/report_text.hpp"

#include "gui/common/app_version.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>

#include <vector>

namespace quorvane {

namespace {

std::string num3(double v)
{
    return value_texts::format_spec(v, ".3g");
}

/// Characters (code points) of a UTF-8 text.
std::size_t char_count(std::string_view s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string pad_right(std::string s, std::size_t width)
{
    const std::size_t n = char_count(s);
    if (n < width)
        s.append(width - n, ' ');
    return s;
}

constexpr std::string_view WHITESPACE = " \t\n\r\v\f";

std::string_view strip(std::string_view s)
{
    const auto a = s.find_first_not_of(WHITESPACE);
    if (a == std::string_view::npos)
        return {};
    const auto b = s.find_last_not_of(WHITESPACE);
    return s.substr(a, b - a + 1);
}

constexpr const char* ARROW = " \u2192 ";
constexpr const char* PER_CM3 = " cm\u207B\u00B3";

} // namespace

std::string _fmt_graded(double surf, std::optional<double> end)
{
    if (!end || *end == surf)
        return num3(surf);
    return num3(surf) + ARROW + num3(*end);
}

std::string _material_text(
    const std::string& material, std::optional<double> x_surf, std::optional<double> x_end)
{
    if (!x_surf)
        return material;
    return material + " (x=" + _fmt_graded(*x_surf, x_end) + ")";
}

std::string _doping_text(
    double na_surf, std::optional<double> na_end, double nd_surf, std::optional<double> nd_end)
{
    if (nd_surf > na_surf)
        return "n-type " + _fmt_graded(nd_surf, nd_end) + PER_CM3;
    if (na_surf > nd_surf)
        return "p-type " + _fmt_graded(na_surf, na_end) + PER_CM3;
    return "undoped";
}

std::string format_layer_structure(const SimulationInput* sim)
{
    if (!sim)
        return {};
    std::vector<std::string> lines { "Layer structure (surface \u2192 rear)" };
    if (sim->layers.empty())
        lines.emplace_back("  (no layers)");
    int number = 0;
    for (const LayerInput& L : sim->layers) {
        ++number;
        lines.push_back(fmt::format("  {:>2}  {} {:>8.1f} nm   {}", number,
            pad_right(_material_text(L.material, L.alloy_fraction, L.alloy_fraction_end), 26), L.thickness_nm,
            _doping_text(L.Na_cm3, L.Na_cm3_end, L.Nd_cm3, L.Nd_cm3_end)));
    }
    if (sim->substrate) {
        const SubstrateInput& s = *sim->substrate;
        if (s.rear_open)
            lines.emplace_back(
                "  Rear reference: open (zero-field) rear; bands terminate at zero field, no reservoir");
        else
            lines.push_back("  Rear reference: " + _material_text(s.material, s.alloy_fraction, std::nullopt)
                + ", " + _doping_text(s.Na_cm3, std::nullopt, s.Nd_cm3, std::nullopt)
                + " (semi-infinite; not meshed)");
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

namespace detail {

std::string report_provenance_at(const std::tm& local)
{
    char when[32];
    if (std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local) == 0)
        throw std::runtime_error("time not formattable");
    return std::string(APP_NAME) + " " + std::string(VERSION) + " (" + build_label()
        + ")  \u00B7  materials revision " + materials_revision() + "  \u00B7  " + when;
}

} // namespace detail

std::string report_provenance()
{
    try {
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
            return "Quorvane";
        return detail::report_provenance_at(local);
    } catch (...) {
        return "Quorvane";
    }
}

std::string compose_report_text(
    std::string_view title, std::string_view provenance, std::string_view structure, std::string_view body)
{
    std::vector<std::string_view> parts;
    if (!title.empty())
        parts.push_back(title);
    parts.push_back(provenance);
    if (!structure.empty())
        parts.push_back(structure);
    if (const auto b = strip(body); !b.empty())
        parts.push_back(b);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += "\n\n";
        out += parts[i];
    }
    const auto end = out.find_last_not_of(WHITESPACE);
    out.erase(end == std::string::npos ? 0 : end + 1);
    out += '\n';
    return out;
}

} // namespace quorvane
