// SPDX-License-Identifier: MIT
#include "gui/plot/draggable_legend.hpp"

#include "gui/plot/plot_canvas.hpp"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QStringList>

#include <algorithm>
#include <cmath>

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

namespace {
// The style a legend was built with, kept on it for fit_legend.
constexpr const char* FONT_PT = "quorvane_legend_font_pt";
constexpr const char* BORDER_PAD = "quorvane_legend_border_pad";
constexpr const char* LABEL_SPACING = "quorvane_legend_label_spacing";
constexpr const char* INSET_GAP = "quorvane_inset_gap";
/// The gap between a tight plotting area's edges and its legend, pixels.
constexpr int NARROW_GAP_PX = 4;

/// Text, paddings, spacing and icons of the legend at `font_pt`, in the
/// proportions of the style; `compact` shortens the line samples and the
/// space after them.
void size_legend(PlotCanvas* canvas, QCPLegend* leg, double font_pt, double border_pad, double label_spacing,
    bool compact = false)
{
    QFont f = leg->font();
    f.setPointSizeF(font_pt);
    leg->setFont(f);
    const double font_px = canvas->points_to_px(font_pt);
    const int pad = static_cast<int>(std::lround(border_pad * font_px));
    leg->setMargins(QMargins(pad, pad, pad, pad));
    leg->setRowSpacing(static_cast<int>(std::lround(label_spacing * font_px)));
    leg->setIconSize(static_cast<int>(std::lround((compact ? 1.4 : 2.0) * font_px)),
        static_cast<int>(std::lround(0.7 * font_px)));
    leg->setIconTextPadding(static_cast<int>(std::lround((compact ? 0.5 : 0.8) * font_px)));
    for (int i = 0; i < leg->itemCount(); ++i)
        if (QCPAbstractLegendItem* item = leg->item(i)) {
            item->setFont(f);
            if (auto* entry = dynamic_cast<LegendEntry*>(item))
                entry->set_text_width(0);
        }
}

/// Wraps every entry's text to at most `px` wide.
void wrap_entries(QCPLegend* leg, int px)
{
    for (int i = 0; i < leg->itemCount(); ++i)
        if (auto* entry = dynamic_cast<LegendEntry*>(leg->item(i)))
            entry->set_text_width(std::max(1, px));
}

/// The widest entry text on one line, pixels.
int widest_text(QCPLegend* leg)
{
    int w = 0;
    for (int i = 0; i < leg->itemCount(); ++i)
        if (auto* entry = dynamic_cast<LegendEntry*>(leg->item(i)); entry && entry->plottable())
            w = std::max(w, QFontMetrics(entry->font()).horizontalAdvance(entry->plottable()->name()));
    return w;
}
} // namespace

namespace {
/// A plottable's own legend icon, which it draws only for its legend items.
struct PlottableIcon : QCPAbstractPlottable {
    static void draw(const QCPAbstractPlottable* p, QCPPainter* painter, const QRectF& rect)
    {
        (p->*(&PlottableIcon::drawLegendIcon))(painter, rect);
    }
};
} // namespace

QString LegendEntry::shown_text() const
{
    if (!mPlottable)
        return {};
    const QString name = mPlottable->name();
    if (text_width_ <= 0)
        return name;
    const QFontMetrics fm(getFont());
    if (fm.horizontalAdvance(name) <= text_width_)
        return name;
    QStringList lines;
    QString line;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && fm.horizontalAdvance(longer) > text_width_) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

void LegendEntry::draw(QCPPainter* painter)
{
    if (!mPlottable)
        return;
    const QString text = shown_text();
    painter->setFont(getFont());
    painter->setPen(QPen(getTextColor()));
    const QSize icon = mParentLegend->iconSize();
    const QRect text_rect =
        painter->fontMetrics().boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, text);
    const QRect icon_rect(mRect.topLeft(), icon);
    const int text_height = std::max(text_rect.height(), icon.height());
    painter->drawText(mRect.x() + icon.width() + mParentLegend->iconTextPadding(), mRect.y(),
        text_rect.width(), text_height, Qt::TextDontClip, text);
    painter->save();
    painter->setClipRect(icon_rect, Qt::IntersectClip);
    PlottableIcon::draw(mPlottable, painter, icon_rect);
    painter->restore();
    if (getIconBorderPen().style() != Qt::NoPen) {
        painter->setPen(getIconBorderPen());
        painter->setBrush(Qt::NoBrush);
        const int half = static_cast<int>(std::ceil(painter->pen().widthF() * 0.5)) + 1;
        painter->setClipRect(mOuterRect.adjusted(-half, -half, half, half));
        painter->drawRect(icon_rect);
    }
}

QSize LegendEntry::minimumOuterSizeHint() const
{
    if (!mPlottable)
        return {};
    const QFontMetrics fm(getFont());
    const QSize icon = mParentLegend->iconSize();
    const QRect text_rect = fm.boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, shown_text());
    return { icon.width() + mParentLegend->iconTextPadding() + text_rect.width() + mMargins.left()
            + mMargins.right(),
        std::max(text_rect.height(), icon.height()) + mMargins.top() + mMargins.bottom() };
}

QCPLegend* make_legend(PlotCanvas* canvas,
    const std::vector<std::pair<QCPAbstractPlottable*, QString>>& entries, const LegendStyle& style)
{
    auto* leg = new QCPLegend;
    canvas->axisRect()->insetLayout()->addElement(leg, Qt::AlignTop | Qt::AlignLeft);
    leg->setLayer(QStringLiteral("legend"));
    leg->setFont(canvas->font());
    leg->setBorderPen(style.frame ? QPen(QColor(204, 204, 204)) : QPen(Qt::NoPen));
    // Lines stay visible through the box, as a legend over data should allow.
    leg->setBrush(QColor(255, 255, 255, 204));
    for (const auto& [plottable, text] : entries) {
        if (!plottable)
            continue;
        if (plottable->name() != text)
            plottable->setName(text);
        leg->addItem(new LegendEntry(leg, plottable));
    }
    size_legend(canvas, leg, style.font_pt, style.border_pad, style.label_spacing);
    leg->setProperty(FONT_PT, style.font_pt);
    leg->setProperty(BORDER_PAD, style.border_pad);
    leg->setProperty(LABEL_SPACING, style.label_spacing);
    leg->setVisible(true);
    return leg;
}

void fit_legend(PlotCanvas* canvas, QCPLegend* legend)
{
    if (!canvas || !legend || !legend->property(FONT_PT).isValid())
        return;
    QCPLayoutInset* inset = canvas->axisRect()->insetLayout();
    const int i = inset_index(inset, legend);
    if (i < 0)
        return;
    const double design_pt = legend->property(FONT_PT).toDouble();
    const double border_pad = legend->property(BORDER_PAD).toDouble();
    const double label_spacing = legend->property(LABEL_SPACING).toDouble();
    // The gap between the plotting area's edges and its legends, as the
    // inset layout came, kept on it.
    if (!inset->property(INSET_GAP).isValid())
        inset->setProperty(INSET_GAP, QVariant::fromValue(inset->margins()));
    const QMargins wide_gap = inset->property(INSET_GAP).value<QMargins>();
    const auto narrow = [](int g) {
        return std::min(g, NARROW_GAP_PX);
    };
    const QMargins narrow_gap(
        narrow(wide_gap.left()), narrow(wide_gap.top()), narrow(wide_gap.right()), narrow(wide_gap.bottom()));
    const QRect plot_area = canvas->plot_area_px();
    const auto fits = [&](const QMargins& gap) {
        const QRect area = plot_area.marginsRemoved(gap);
        const QSize box = legend->minimumOuterSizeHint();
        return box.width() <= area.width() && box.height() <= area.height();
    };
    // The largest text that fits, first with the usual gap, then with a
    // narrow one; at the smallest text, shorter line samples too.
    const double floor_pt = std::min(design_pt, LEGEND_MIN_FONT_PT);
    QMargins gap = narrow_gap;
    bool placed = false;
    for (double pt = design_pt; pt >= floor_pt - 1e-9 && !placed; pt -= 0.5) {
        size_legend(canvas, legend, pt, border_pad, label_spacing);
        for (const QMargins& g : { wide_gap, narrow_gap })
            if (!placed && fits(g)) {
                gap = g;
                placed = true;
            }
    }
    if (!placed) {
        size_legend(canvas, legend, floor_pt, border_pad, label_spacing, true);
        // Names on further lines, as wide as the area leaves beside the samples.
        const QRect area = plot_area.marginsRemoved(gap);
        const int beside = legend->minimumOuterSizeHint().width() - widest_text(legend);
        if (legend->minimumOuterSizeHint().width() > area.width())
            wrap_entries(legend, area.width() - beside);
    }
    inset->setMargins(gap);
    if (inset->insetPlacement(i) != QCPLayoutInset::ipBorderAligned)
        return;
    const QRect area = plot_area.marginsRemoved(gap);
    const QSize box = legend->minimumOuterSizeHint();
    Qt::Alignment al = inset->insetAlignment(i);
    if (box.width() > area.width())
        al = (al & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    if (box.height() > area.height())
        al = (al & ~Qt::AlignVertical_Mask) | Qt::AlignTop;
    inset->setInsetAlignment(i, al);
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
