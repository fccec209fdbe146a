// SPDX-License-Identifier: MIT
#include "gui/band_diagram/band_rules.hpp"

#include "gui/plot/plot_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::band {

std::optional<Limits> density_limits(const std::vector<const std::vector<double>*>& lines, bool log_scale)
{
    double ymin = std::numeric_limits<double>::infinity();
    double ymax = -std::numeric_limits<double>::infinity();
    for (const std::vector<double>* line : lines) {
        if (!line)
            continue;
        for (double v : *line) {
            if (!std::isfinite(v) || (log_scale && !(v > 0.0)))
                continue;
            ymin = std::min(ymin, v);
            ymax = std::max(ymax, v);
        }
    }
    if (!std::isfinite(ymin) || !std::isfinite(ymax))
        return std::nullopt;
    if (log_scale) {
        const double lo = std::max(ymin / 1.5, 1e-300);
        return Limits { lo, std::max(ymax * 1.5, lo * 10.0) };
    }
    const double pad = ymin == ymax ? std::max(std::fabs(ymin) * 0.1, 1.0) : 0.05 * (ymax - ymin);
    return Limits { ymin - pad, ymax + pad };
}

Limits snap_decades(double lo, double hi)
{
    lo = std::max(lo * 0.8, 1e-300);
    hi = hi * 1.2;
    return { std::pow(10.0, std::floor(std::log10(lo))), std::pow(10.0, std::ceil(std::log10(hi))) };
}

std::optional<Limits> symmetric_field_limits(const std::vector<double>& field_Vpcm)
{
    double emin = std::numeric_limits<double>::infinity();
    double emax = -std::numeric_limits<double>::infinity();
    for (double v : field_Vpcm)
        if (std::isfinite(v)) {
            emin = std::min(emin, v);
            emax = std::max(emax, v);
        }
    if (!(emin < 0.0 && emax > 0.0))
        return std::nullopt;
    const double a = std::max(std::fabs(emin), std::fabs(emax));
    return Limits { -1.05 * a, 1.05 * a };
}

std::string _sci_compact(double y)
{
    return plot::sci_compact(y);
}

std::optional<std::string> plot_data_text(const std::vector<CopyLine>& lines, std::size_t mesh_nodes)
{
    if (lines.empty())
        return std::nullopt;
    auto first_mesh = std::find_if(lines.begin(), lines.end(), [&](const CopyLine& l) {
        return l.x.size() == mesh_nodes && l.y.size() == mesh_nodes;
    });
    const CopyLine& xline = first_mesh != lines.end() ? *first_mesh : lines.front();
    const std::size_t n = xline.x.size();
    std::vector<const CopyLine*> copied;
    for (const CopyLine& l : lines)
        if (l.x.size() == n && l.y.size() == n)
            copied.push_back(&l);
    std::string s = "x";
    for (const CopyLine* l : copied)
        s += "\t" + l->label;
    s += "\n";
    for (std::size_t i = 0; i < n; ++i) {
        s += plot::format_general(xline.x[i]);
        for (const CopyLine* l : copied)
            s += "\t" + plot::format_general(l->y[i]);
        s += "\n";
    }
    return s;
}

} // namespace quorvane::band
