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

/// One entry of a legend built by make_legend: a plottable's line sample and
/// name, whose text may be wrapped at blanks into lines of at most a given
/// width (a single word longer than that keeps its line).
class LegendEntry : public QCPPlottableLegendItem {
public:
    LegendEntry(QCPLegend* parent, QCPAbstractPlottable* plottable)
        : QCPPlottableLegendItem(parent, plottable)
    {
    }
    /// Widest text line in pixels; 0: one line whatever its width.
    void set_text_width(int px) { text_width_ = px; }
    int text_width() const { return text_width_; }
    /// The name as drawn, with its line breaks.
    QString shown_text() const;

protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    int text_width_ = 0;
};

/// A new legend in the canvas's main axis rect, upper-left corner, listing
/// exactly `entries` (each plottable under the given text), in this order.
QCPLegend* make_legend(PlotCanvas* canvas,
    const std::vector<std::pair<QCPAbstractPlottable*, QString>>& entries, const LegendStyle& style = {});

/// Smallest text size fit_legend gives a legend, points.
inline constexpr double LEGEND_MIN_FONT_PT = 6.0;

/// Sizes a legend built by make_legend to the canvas's plotting area (inside
/// the inset layout's margins): its text steps down from the size it was
/// built with, by half points to LEGEND_MIN_FONT_PT at the least, until its
/// box fits, and where the usual gap between the area's edges and the legend
/// leaves too little room at a size, the gap narrows to a few pixels first.
/// Where even the smallest text is too wide, the line samples shorten and
/// the names wrap onto further lines. On a wider area all of it comes back. A legend aligned to a border
/// whose box is still wider (taller) than the area starts at the area's left
/// (top) edge, never over the axes' tick labels. Canvases that fit their
/// texts do this before every redraw; a legend not built by make_legend is
/// left as it is.
void fit_legend(PlotCanvas* canvas, QCPLegend* legend);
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
