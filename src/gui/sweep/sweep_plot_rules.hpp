// SPDX-License-Identifier: MIT
// What the sweep plot shows, decided without any widget: the view, the
// curves with their markers, styles and colours, the axis labels, the title,
// the y scale and the peak mark; plus the arithmetic the drawing needs (data
// limits with margins, ticks of a logarithmic axis that spans less than a
// few decades, and the legend position that covers the fewest data points).
//
//   const sweep_plot::PlotSpec spec = sweep_plot::plot_spec(result, {.fom = "nsheet_cm2"});
//   // spec.x_label == "Layer 2 (AlGaAs) thickness (nm)", spec.y_log == true, ...
//
// sweep_plot.hpp draws a PlotSpec on a canvas.
#pragma once

#include "sweep/sweep_vocabulary.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::sweep_plot {

/// Colours of the sweep plot.
inline constexpr const char* BLUE = "#2f5fd0"; ///< the single figure; external QE; the peak mark
inline constexpr const char* AMBER = "#b8730f"; ///< internal QE (QE view); total absorbed
inline constexpr const char* INK = "#222222"; ///< internal QE (decomposition view)
inline constexpr const char* TEAL = "#009e73"; ///< absorbed in the swept layer

/// Named arguments of plot_result.
struct PlotResultOptions {
    std::string device {}; ///< prefixes the title with "<device>: " when not empty
    bool logx = false; ///< logarithmic x axis
    bool decompose = false; ///< decomposition view (only for results with quantum efficiency)
    std::optional<std::string> fom {}; ///< figure to show; default_fom(result) when not given
};

enum class View {
    single, ///< one figure of merit against the swept value
    qe, ///< external and internal quantum efficiency
    decomposition, ///< absorption and efficiencies with the external-QE peak marked
};

/// Marker shapes, named by their usual one-letter codes.
enum class Marker {
    circle, ///< "o"
    square, ///< "s"
    diamond, ///< "D"
    triangle_up, ///< "^"
};

/// One line with markers.
struct Curve {
    std::string label; ///< legend text
    std::vector<double> y; ///< one value per row, NaN where the row lacks the figure
    Marker marker = Marker::circle;
    std::string style = "-"; ///< "-", "--", ":", "-."
    std::string color = BLUE;
    std::optional<double> width_pt {}; ///< none: the canvas's default width
};

/// The external-QE peak of the decomposition view.
struct PeakMark {
    std::size_t index = 0; ///< row of the peak (the first of equal maxima)
    double x = 0.0; ///< its swept value
    double y = 0.0; ///< its external QE
    std::string text; ///< "peak " + x in %g form
};

struct PlotSpec {
    View view = View::single;
    std::vector<double> x; ///< the rows' swept values, in row order
    std::vector<Curve> curves; ///< in drawing (and legend) order
    std::optional<PeakMark> peak {};
    std::string x_label;
    std::string y_label;
    std::string title;
    bool y_log = false;
    bool x_log = false;
};

/// The x label: the result's label for a global parameter, otherwise
/// "Layer <i> (<material>) <label>".
std::string x_label(const SweepResult& result);

/// Everything the drawing shows. The QE and decomposition views read
/// "QE_ext", "QE_internal" and "absorbed_fraction" from every row and throw
/// LookupError naming the key and row when one lacks it.
PlotSpec plot_spec(const SweepResult& result, const PlotResultOptions& opt = {});

// ---------------------------------------------------------------------------
// Drawing arithmetic
// ---------------------------------------------------------------------------

/// Axis limits that show every finite value (only positive ones on a log
/// axis) with 5 % of the span added on both sides (of the log span on a log
/// axis). A single value or equal values get a span around them; no usable
/// value gives nullopt.
std::optional<std::pair<double, double>> data_limits(const std::vector<double>& values, bool log);

/// Ticks of a logarithmic axis.
struct LogTicks {
    std::vector<double> major;
    std::vector<double> minor;
    /// "1e<k>" at powers of ten; inside a decade plain decimals from 0.001
    /// to 99999 ("16.90", "16.95", "17.00"; "20", "30"), all with the same
    /// digits after the point, and "<mantissa>e<exponent>" beyond ("3e11",
    /// "2.5e11").
    std::vector<std::string> labels;
};

/// Ticks for the range [lo, hi] (0 < lo < hi) of a base-10 log axis: powers of
/// ten (every n-th decade when there are many) with minor ticks at 2..9 when
/// at least two powers of ten fall in the range; otherwise the 1..9 multiples
/// of the powers of ten that fall in it (thinned to 1, 2, 5 when many) when
/// there are at least three; otherwise evenly spaced round values (steps of
/// 1, 2, 2.5 or 5 times a power of ten). A narrow range thus never shows an
/// unlabelled axis.
LogTicks log_ticks(double lo, double hi);

/// A rectangle in pixels, origin top-left, y down.
struct Box {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

/// Where a legend can sit in the plotting area, in the order they are tried.
enum class LegendSpot {
    upper_right,
    upper_left,
    lower_left,
    lower_right,
    center_right,
    center_left,
    lower_center,
    upper_center,
    center,
};

/// The legend's box at `spot` inside `area`.
Box legend_box(LegendSpot spot, const Box& area, double w, double h);

/// The spot whose legend box of w x h pixels inside `area` covers the fewest
/// data points plus line segments of `lines` (pixel coordinates, NaN points
/// break a line); the first spot tried wins a tie.
LegendSpot best_legend_spot(
    const std::vector<std::vector<std::pair<double, double>>>& lines, const Box& area, double w, double h);

} // namespace quorvane::sweep_plot
