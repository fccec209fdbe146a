// SPDX-License-Identifier: MIT
// Window-free arithmetic of the plot kit: figure-fraction margins in pixels,
// the symmetric-logarithmic transform and its tick positions, log-axis
// masking and range clamping, and the tick-label texts. No Qt here, so every
// rule is testable with plain GoogleTest.
//
//   auto px = plot::margins_px({.left = 0.08, .right = 0.8, .top = 0.9, .bottom = 0.1}, 1000, 600);
//   double t = plot::symlog_transform(-2500.0, 100.0);   // -(1 + log10(25))
//   std::string s = plot::sci_compact(1500.0);          // "1.5e3"
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvane::plot {

/// Where the plotting area sits in its figure, as fractions of the figure's
/// width and height measured from its left and bottom edges (0..1). The area
/// runs from `left` to `right` horizontally and from `bottom` to `top`
/// vertically, so left < right and bottom < top.
struct FigureMargins {
    double left = 0.125;
    double right = 0.9;
    double top = 0.88;
    double bottom = 0.11;

    bool operator==(const FigureMargins&) const = default;
};

/// Margins in whole pixels between the figure's edges and the plotting area.
struct PixelMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const PixelMargins&) const = default;
};

/// Pixel margins of a figure of `width` x `height` pixels. Fractions outside
/// 0..1 are clamped; margins never go negative.
PixelMargins margins_px(const FigureMargins& m, int width, int height);

/// Symmetric-logarithmic transform with linear threshold `linthresh` (> 0):
/// y / L for |y| <= L, else sign(y) * (1 + log10(|y| / L)). NaN stays NaN,
/// the infinities stay infinite.
double symlog_transform(double y, double linthresh);
/// Inverse of `symlog_transform`.
double symlog_inverse(double t, double linthresh);
/// Element-wise transform.
std::vector<double> symlog_transform(const std::vector<double>& y, double linthresh);

/// Tick positions (raw values, ascending) of a symmetric-log axis whose
/// transformed range is [t_lo, t_hi]: 0 and +-10^k for 10^k >= linthresh,
/// thinned to every n-th decade when more than `max_ticks` would fall in the
/// range; a range that holds fewer than three of those gets evenly spaced
/// linear ticks inside the linear band instead (about five, fewer when
/// `max_ticks` is smaller).
std::vector<double> symlog_major_ticks(double t_lo, double t_hi, double linthresh, int max_ticks = 11);
/// Minor tick positions (raw values): m * 10^k, m = 2..9, in the logarithmic
/// part of the range.
std::vector<double> symlog_minor_ticks(double t_lo, double t_hi, double linthresh);

/// Values for a logarithmic axis: every value <= 0 becomes NaN (a gap in
/// the line); NaN stays NaN.
std::vector<double> mask_nonpositive(std::vector<double> v);

/// Smallest and largest limit a logarithmic axis of the plotting library accepts.
inline constexpr double LOG_AXIS_MIN = 1e-280;
inline constexpr double LOG_AXIS_MAX = 1e249;
/// Limits clamped to what a logarithmic axis accepts; a range that collapses
/// (hi <= lo after clamping) is widened to one decade above lo.
std::pair<double, double> clamp_log_range(double lo, double hi);

/// printf "%.Ng" (default six significant digits): trailing zeros dropped,
/// exponent form below 1e-4 or from 10^N; "nan" (never signed), "inf", "-inf",
/// "-0". Always "." as decimal point.
std::string format_general(double v, int significant = 6);

/// Compact scientific tick text: "0" for zero (either sign), otherwise the
/// ".1e" form with a mantissa ending in ".0" shortened and the exponent
/// written as a plain integer: 1500 -> "1.5e3", 2e-5 -> "2e-5", 1 -> "1e0".
/// A value that is not finite gives "nan", "inf" or "-inf".
std::string sci_compact(double v);

} // namespace quorvane::plot
