// SPDX-License-Identifier: MIT
// The 1/C² curve of the C-V plot window, without any widget: small and
// non-finite capacitances become gaps, and the tallest values are held at the
// 99th percentile so that a few near-zero capacitances do not flatten the rest.
#pragma once

#include <optional>
#include <vector>

namespace quorvane::cv_plot {

/// Capacitances at or below this magnitude (F/cm²) are never turned into 1/C².
inline constexpr double C_MIN_ABS_Fpcm2 = 1e-12;
/// ... nor those at or below this fraction of the largest magnitude.
inline constexpr double C_MIN_REL = 1e-4;
/// Percentile at which the curve is clipped.
inline constexpr double CLIP_PERCENTILE = 99.0;

struct InverseC2Curve {
    std::vector<double> y; ///< 1/C², cm⁴/F², NaN at left-out points; one entry per capacitance
    double C_max = 0.0; ///< largest |C| (NaN ignored, infinity counts), 0 when no |C| is finite
    double C_min = C_MIN_ABS_Fpcm2; ///< the floor: points need |C| strictly above it
    std::optional<double> y_clip; ///< the percentile the curve was clipped at; unset when no value is finite
};

/// Linear-interpolation percentile (0..100) of the values; they must not be empty.
double percentile(std::vector<double> values, double q);

/// 1/C² of each capacitance (F/cm²) with the floor and the clip applied.
InverseC2Curve inverse_c2_curve(const std::vector<double>& C_Fpcm2);

} // namespace quorvane::cv_plot
