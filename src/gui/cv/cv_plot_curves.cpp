// SPDX-License-Identifier: MIT
#include "gui/cv/cv_plot_curves.hpp"

#include "model/errors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::cv_plot {

double percentile(std::vector<double> values, double q)
{
    if (values.empty())
        throw InvalidValueError("percentile of an empty array");
    std::sort(values.begin(), values.end());
    const double pos = q / 100.0 * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    const double frac = pos - static_cast<double>(lo);
    return values[lo] + (values[hi] - values[lo]) * frac;
}

InverseC2Curve inverse_c2_curve(const std::vector<double>& C)
{
    InverseC2Curve out;
    bool any_finite = false;
    double c_max = 0.0;
    for (double c : C) {
        const double a = std::abs(c);
        if (std::isfinite(a))
            any_finite = true;
        if (!std::isnan(a))
            c_max = std::max(c_max, a);
    }
    out.C_max = any_finite ? c_max : 0.0;
    out.C_min = std::max(C_MIN_ABS_Fpcm2, C_MIN_REL * out.C_max);

    out.y.assign(C.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> finite;
    for (std::size_t i = 0; i < C.size(); ++i) {
        if (std::isfinite(C[i]) && std::abs(C[i]) > out.C_min) {
            out.y[i] = 1.0 / (C[i] * C[i]);
            if (std::isfinite(out.y[i]))
                finite.push_back(out.y[i]);
        }
    }
    if (!finite.empty()) {
        const double y_max = percentile(std::move(finite), CLIP_PERCENTILE);
        out.y_clip = y_max;
        for (double& y : out.y)
            if (!std::isnan(y))
                y = std::clamp(y, 0.0, y_max);
    }
    return out;
}

} // namespace quorvane::cv_plot
