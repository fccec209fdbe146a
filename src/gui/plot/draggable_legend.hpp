// SPDX-License-Identifier: MIT
// A legend the user drags with the mouse, and the legend builder that goes
// with it.
//
//   QCPLegend* leg = plot::make_legend(canvas, {{graph, "Conduction band"}, ...},
//                                      {.font_pt = 8, .border_pad = 0.4, .label_spacing = 0.3});
//   auto drag = std::make_unique<plot::DraggableLegend>(canvas, leg);
//
// The handler starts by placing the legend in the upper-left corner of the
// plotting area. A press inside the legend's frame (any button) grabs it; each
// motion puts its upper-left corner at the pointer minus the grab offset and
// pins that corner to a fixed fraction of the figure (so resizing the window
// keeps it there); any release drops it. Nothing keeps the legend inside the
// plot. The legend is held by QPointer: once the plot deletes it, presses and
// motions move nothing. Destroying the handler ends its connections.
//
// Pixel coordinates here are Qt's: origin at the canvas's top-left, y down.
#pragma once

#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <qcustomplot.h>

#include <optional>
#include <utility>
#include <vector>

namespace quorvane::plot {

class PlotCanvas;

/// Look of a legend built by `make_legend`.
struct LegendStyle {
    double font_pt = 8.0; ///< entry font size, points
    bool frame = true;
    double border_pad = 0.4; ///< space inside the frame, in font sizes
    double label_spacing = 0.3; ///< vertical space between entries, in font sizes
};

/// A new legend in the canvas's main axis rect, upper-left corner, listing
/// exactly `entries` (each plottable under the given text), in this order.
QCPLegend* make_legend(PlotCanvas* canvas,
    const std::vector<std::pair<QCPAbstractPlottable*, QString>>& entries, const LegendStyle& style = {});
/// Removes (and deletes) a legend made by `make_legend`; a null or already
/// deleted legend is ignored.
void remove_legend(PlotCanvas* canvas, QCPLegend* legend);

class DraggableLegend {
public:
    DraggableLegend(PlotCanvas* canvas, QCPLegend* legend);
    ~DraggableLegend();
    DraggableLegend(const DraggableLegend&) = delete;
    DraggableLegend& operator=(const DraggableLegend&) = delete;

    /// Event handlers; the canvas calls them, tests may too.
    void on_press(const QPointF& pos);
    void on_motion(const QPointF& pos);
    void on_release();

    /// Grab offset (press point minus the legend's top-left) while dragging.
    const std::optional<QPointF>& press_offset() const { return press_; }
    /// The figure fraction (from the top-left) the legend is pinned to after a drag.
    const std::optional<QPointF>& anchor() const { return anchor_; }
    QCPLegend* legend() const { return legend_.data(); }

private:
    void apply_anchor();

    QPointer<PlotCanvas> canvas_;
    QPointer<QCPLegend> legend_;
    std::optional<QPointF> press_;
    std::optional<QPointF> anchor_;
    QMetaObject::Connection cid_press_, cid_release_, cid_motion_, cid_layout_;
};

} // namespace quorvane::plot
