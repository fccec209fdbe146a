// SPDX-License-Identifier: MIT
// Draws one sweep result on the main axes of a plot canvas: the chosen
// figure of merit against the swept value, with axis labels, title, grid
// with minor lines, markers and line styles, and a draggable legend placed
// where it covers the fewest data points.
//
//   plot::clear_sweep_figure(canvas);
//   auto drawn = plot_result(canvas, result, {.logx = false, .fom = "nsheet_cm2"});
//   tight_layout(canvas);
//   canvas->request_redraw();
//
// plot_result keeps no state between calls and does not clear the canvas;
// what it returns holds the curves, the legend and its drag handler, and
// must live as long as the drawing (destroy it before clearing the canvas).
// What is drawn is decided by sweep_plot_rules.hpp.
#pragma once

#include "gui/sweep/sweep_plot_rules.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QSize>

#include <memory>
#include <vector>

class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPLegend;

namespace quorvane::plot {
class DraggableLegend;
class PlotCanvas;
} // namespace quorvane::plot

namespace quorvane::gui {

/// What one plot_result call drew.
class SweepPlot {
public:
    SweepPlot() = default;
    ~SweepPlot();
    SweepPlot(const SweepPlot&) = delete;
    SweepPlot& operator=(const SweepPlot&) = delete;

    sweep_plot::PlotSpec spec; ///< what was drawn
    std::vector<QCPGraph*> lines; ///< one per curve, in spec order
    QCPItemText* title = nullptr;
    QCPItemStraightLine* peak_line = nullptr; ///< decomposition view only
    QCPItemText* peak_text = nullptr; ///< decomposition view only
    QPointer<QCPLegend> legend;
    std::unique_ptr<plot::DraggableLegend> drag;
    /// Where the legend sat at the last redraw before the user dragged it.
    sweep_plot::LegendSpot legend_spot = sweep_plot::LegendSpot::upper_right;

    /// Moves the legend to the spot that covers the fewest points (done
    /// before every redraw until the user drags the legend).
    void place_legend();
    /// Before every redraw: the layout fitted again when the canvas changed
    /// size, then the legend placed.
    void before_redraw();

private:
    friend std::unique_ptr<SweepPlot> plot_result(
        plot::PlotCanvas*, const SweepResult&, const sweep_plot::PlotResultOptions&);
    QPointer<plot::PlotCanvas> canvas_;
    QMetaObject::Connection placement_;
    QSize laid_out_for_;
};

/// Draws `result` on the canvas's main axes (see sweep_plot_rules.hpp for
/// what). The QE views throw LookupError for a row without a QE figure;
/// nothing else of the result makes it fail.
std::unique_ptr<SweepPlot> plot_result(
    plot::PlotCanvas* canvas, const SweepResult& result, const sweep_plot::PlotResultOptions& opt = {});

/// An empty figure: curves, items and legends removed, both axes linear
/// with their default range and no labels.
void clear_sweep_figure(plot::PlotCanvas* canvas);

/// A figure with nothing on it, not even axes (the window before its first result).
void blank_sweep_figure(plot::PlotCanvas* canvas);

/// Fits the plotting area to the labels: the margins become what the tick
/// labels, the axis labels and `title` (may be null) need at the canvas's
/// current size, plus `pad_pt` points on every side.
void tight_layout(plot::PlotCanvas* canvas, const QCPItemText* title, double pad_pt = 6.0);

} // namespace quorvane::gui
