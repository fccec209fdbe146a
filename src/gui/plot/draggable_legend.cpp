// SPDX-License-Identifier: MIT
#include "gui/plot/draggable_legend.hpp"

#include "gui/plot/plot_canvas.hpp"

#include <QMouseEvent>

namespace quorvane::plot {

namespace {
int inset_index(QCPLayoutInset* inset, QCPLayoutElement* el)
{
    for (int i = 0; i < inset->elementCount(); ++i)
        if (inset->elementAt(i) == el)
            return i;
    return -1;
}
} // namespace

QCPLegend* make_legend(PlotCanvas* canvas,
    const std::vector<std::pair<QCPAbstractPlottable*, QString>>& entries, const LegendStyle& style)
{
    auto* leg = new QCPLegend;
    canvas->axisRect()->insetLayout()->addElement(leg, Qt::AlignTop | Qt::AlignLeft);
    leg->setLayer(QStringLiteral("legend"));
    QFont f = canvas->font();
    f.setPointSizeF(style.font_pt);
    leg->setFont(f);
    const double font_px = canvas->points_to_px(style.font_pt);
    leg->setBorderPen(style.frame ? QPen(QColor(204, 204, 204)) : QPen(Qt::NoPen));
    // Lines stay visible through the box, as a legend over data should allow.
    leg->setBrush(QColor(255, 255, 255, 204));
    const int pad = static_cast<int>(std::lround(style.border_pad * font_px));
    leg->setMargins(QMargins(pad, pad, pad, pad));
    leg->setRowSpacing(static_cast<int>(std::lround(style.label_spacing * font_px)));
    leg->setIconSize(
        static_cast<int>(std::lround(2.0 * font_px)), static_cast<int>(std::lround(0.7 * font_px)));
    leg->setIconTextPadding(static_cast<int>(std::lround(0.8 * font_px)));
    for (const auto& [plottable, text] : entries) {
        if (!plottable)
            continue;
        if (plottable->name() != text)
            plottable->setName(text);
        auto* item = new QCPPlottableLegendItem(leg, plottable);
        item->setFont(f);
        leg->addItem(item);
    }
    leg->setVisible(true);
    return leg;
}

void remove_legend(PlotCanvas* canvas, QCPLegend* legend)
{
    if (!canvas || !legend)
        return;
    canvas->axisRect()->insetLayout()->remove(legend);
}

DraggableLegend::DraggableLegend(PlotCanvas* canvas, QCPLegend* legend)
    : canvas_(canvas)
    , legend_(legend)
{
    if (legend_ && canvas_) {
        QCPLayoutInset* inset = canvas_->axisRect()->insetLayout();
        const int i = inset_index(inset, legend_);
        if (i >= 0) {
            inset->setInsetPlacement(i, QCPLayoutInset::ipBorderAligned);
            inset->setInsetAlignment(i, Qt::AlignTop | Qt::AlignLeft);
        }
    }
    if (!canvas_)
        return;
    cid_press_ = QObject::connect(canvas_, &QCustomPlot::mousePress, [this](QMouseEvent* e) {
        on_press(e->position());
    });
    cid_release_ = QObject::connect(canvas_, &QCustomPlot::mouseRelease, [this](QMouseEvent*) {
        on_release();
    });
    cid_motion_ = QObject::connect(canvas_, &QCustomPlot::mouseMove, [this](QMouseEvent* e) {
        on_motion(e->position());
    });
    cid_layout_ = QObject::connect(canvas_, &QCustomPlot::beforeReplot, [this]() {
        apply_anchor();
    });
}

DraggableLegend::~DraggableLegend()
{
    QObject::disconnect(cid_press_);
    QObject::disconnect(cid_release_);
    QObject::disconnect(cid_motion_);
    QObject::disconnect(cid_layout_);
}

void DraggableLegend::on_press(const QPointF& pos)
{
    if (!legend_ || !legend_->visible())
        return;
    const QRect box = legend_->outerRect();
    if (!box.contains(pos.toPoint()))
        return;
    press_ = pos - QPointF(box.topLeft());
}

void DraggableLegend::on_motion(const QPointF& pos)
{
    if (!press_ || !canvas_ || !legend_)
        return;
    const QPointF corner = pos - *press_;
    const double w = std::max(1, canvas_->width());
    const double h = std::max(1, canvas_->height());
    anchor_ = QPointF(corner.x() / w, corner.y() / h);
    apply_anchor();
    canvas_->request_redraw();
}

void DraggableLegend::on_release()
{
    press_.reset();
}

void DraggableLegend::apply_anchor()
{
    if (!anchor_ || !canvas_ || !legend_)
        return;
    QCPLayoutInset* inset = canvas_->axisRect()->insetLayout();
    const int i = inset_index(inset, legend_);
    if (i < 0)
        return;
    // Free placement is relative to the inset layout, inside its margins.
    const QRect area = canvas_->plot_area_px().marginsRemoved(inset->margins());
    const double aw = std::max(1, area.width());
    const double ah = std::max(1, area.height());
    const double cx = anchor_->x() * canvas_->width();
    const double cy = anchor_->y() * canvas_->height();
    inset->setInsetPlacement(i, QCPLayoutInset::ipFree);
    inset->setInsetRect(i, QRectF((cx - area.left()) / aw, (cy - area.top()) / ah, 0.0, 0.0));
    // Within this replot the layout already ran for the old rect; place it now too.
    QRect outer = legend_->outerRect();
    outer.moveTopLeft(QPoint(static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy))));
    legend_->setOuterRect(outer);
}

} // namespace quorvane::plot
