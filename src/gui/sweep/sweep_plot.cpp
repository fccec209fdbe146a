// SPDX-License-Identifier: MIT
#include "gui/sweep/sweep_plot.hpp"

#include "gui/common/qt_strings.hpp"
#include "gui/plot/draggable_legend.hpp"
#include "gui/plot/plot_canvas.hpp"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace quorvane::gui {

namespace {

using namespace sweep_plot;

/// Labels every power of ten, or the 1..9 multiples (or round values) when
/// the range spans too little for that, so a narrow log axis keeps labels.
class SweepLogTicker : public QCPAxisTickerLog {
public:
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
        QVector<double>* subTicks, QVector<QString>* tickLabels) override
    {
        const LogTicks t = log_ticks(range.lower, range.upper);
        ticks = QVector<double>(t.major.begin(), t.major.end());
        if (subTicks)
            *subTicks = QVector<double>(t.minor.begin(), t.minor.end());
        if (tickLabels) {
            tickLabels->clear();
            for (const std::string& s : t.labels)
                tickLabels->push_back(QString::fromStdString(s));
        }
    }
};

void use_log_axis(QCPAxis* axis)
{
    plot::set_log_scale(axis);
    axis->setTicker(QSharedPointer<SweepLogTicker>::create());
    axis->setNumberFormat("ebc"); // 3e11 is shown as 3×10¹¹, 1e11 as 10¹¹
}

QCPScatterStyle::ScatterShape shape(Marker m)
{
    switch (m) {
    case Marker::circle:
        return QCPScatterStyle::ssDisc;
    case Marker::square:
        return QCPScatterStyle::ssSquare;
    case Marker::diamond:
        return QCPScatterStyle::ssDiamond;
    case Marker::triangle_up:
        return QCPScatterStyle::ssTriangle;
    }
    return QCPScatterStyle::ssDisc;
}

QFont sized(const QFont& base, double pt)
{
    QFont f = base;
    f.setPointSizeF(pt);
    return f;
}

void style_grid(plot::PlotCanvas* canvas, QCPAxis* axis)
{
    QColor c(0xb0, 0xb0, 0xb0);
    c.setAlphaF(0.3f);
    QPen major(c);
    major.setWidthF(canvas->points_to_px(0.8));
    QPen minor(c);
    minor.setWidthF(canvas->points_to_px(0.6));
    axis->grid()->setVisible(true);
    axis->grid()->setPen(major);
    axis->grid()->setSubGridPen(minor);
    axis->grid()->setSubGridVisible(true);
    axis->grid()->setZeroLinePen(Qt::NoPen);
}

/// Axis fraction 0..1 of a value, on the axis's own scale.
double fraction(const QCPAxis* axis, double v)
{
    const QCPRange r = axis->range();
    if (plot::is_log_scale(axis)) {
        if (!(v > 0.0) || !(r.lower > 0.0))
            return std::nan("");
        return std::log10(v / r.lower) / std::log10(r.upper / r.lower);
    }
    return (v - r.lower) / (r.upper - r.lower);
}

int inset_index(QCPLayoutInset* inset, QCPLayoutElement* el)
{
    for (int i = 0; i < inset->elementCount(); ++i)
        if (inset->elementAt(i) == el)
            return i;
    return -1;
}

Qt::Alignment alignment(LegendSpot s)
{
    switch (s) {
    case LegendSpot::upper_right:
        return Qt::AlignTop | Qt::AlignRight;
    case LegendSpot::upper_left:
        return Qt::AlignTop | Qt::AlignLeft;
    case LegendSpot::lower_left:
        return Qt::AlignBottom | Qt::AlignLeft;
    case LegendSpot::lower_right:
        return Qt::AlignBottom | Qt::AlignRight;
    case LegendSpot::center_right:
        return Qt::AlignVCenter | Qt::AlignRight;
    case LegendSpot::center_left:
        return Qt::AlignVCenter | Qt::AlignLeft;
    case LegendSpot::lower_center:
        return Qt::AlignBottom | Qt::AlignHCenter;
    case LegendSpot::upper_center:
        return Qt::AlignTop | Qt::AlignHCenter;
    case LegendSpot::center:
        return Qt::AlignCenter;
    }
    return Qt::AlignTop | Qt::AlignRight;
}

/// `text` broken at the blank nearest its middle when it is wider than
/// `length` pixels in `font`, else as it is.
QString wrapped_to(const QString& text, const QFont& font, int length)
{
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(text) <= length)
        return text;
    int best = -1;
    for (int i = text.indexOf(' '); i >= 0; i = text.indexOf(' ', i + 1))
        if (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2))
            best = i;
    if (best < 0)
        return text;
    return text.left(best) + '\n' + text.mid(best + 1);
}

} // namespace

SweepPlot::~SweepPlot()
{
    QObject::disconnect(placement_);
}

void SweepPlot::place_legend()
{
    if (!canvas_ || !legend || (drag && drag->anchor()))
        return;
    QCPLayoutInset* inset = canvas_->axisRect()->insetLayout();
    const int i = inset_index(inset, legend);
    if (i < 0)
        return;
    const QRect area_px = canvas_->plot_area_px();
    const QRect inner = area_px.marginsRemoved(inset->margins());
    const Box area { double(inner.left()), double(inner.top()), double(inner.width()),
        double(inner.height()) };
    std::vector<std::vector<std::pair<double, double>>> pts;
    for (QCPGraph* g : lines) {
        std::vector<std::pair<double, double>> line;
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
            const double fx = fraction(g->keyAxis(), it->key);
            const double fy = fraction(g->valueAxis(), it->value);
            line.emplace_back(
                area_px.left() + fx * area_px.width(), area_px.bottom() - fy * area_px.height());
        }
        pts.push_back(std::move(line));
    }
    inset->setInsetPlacement(i, QCPLayoutInset::ipBorderAligned);
    plot::fit_legend(canvas_, legend); // sized to the plotting area first
    const QSize size = legend->minimumOuterSizeHint();
    legend_spot = best_legend_spot(pts, area, size.width(), size.height());
    inset->setInsetAlignment(i, alignment(legend_spot));
    // A legend wider or taller than the area keeps to its top-left edges.
    plot::fit_legend(canvas_, legend);
}

void SweepPlot::before_redraw()
{
    if (!canvas_)
        return;
    if (canvas_->size() != laid_out_for_) {
        laid_out_for_ = canvas_->size();
        QCPAxis* y = canvas_->yAxis;
        const QString one_line = to_qstring(spec.y_label);
        y->setLabel(one_line);
        tight_layout(canvas_, title);
        // The axis texts' own margins again, for the new fractions.
        canvas_->fit_texts_now();
        // A value title longer than its axis goes on two lines (a long
        // figure-of-merit name on a low canvas ran past both ends).
        const QString wrapped = wrapped_to(one_line, y->labelFont(), canvas_->plot_area_px().height());
        if (wrapped != one_line) {
            y->setLabel(wrapped);
            tight_layout(canvas_, title);
            canvas_->fit_texts_now();
        }
    }
    place_legend();
}

std::unique_ptr<SweepPlot> plot_result(
    plot::PlotCanvas* canvas, const SweepResult& result, const PlotResultOptions& opt)
{
    auto drawn = std::make_unique<SweepPlot>();
    drawn->canvas_ = canvas;
    drawn->spec = plot_spec(result, opt);
    const PlotSpec& spec = drawn->spec;
    QCPAxis* ax = canvas->xAxis;
    QCPAxis* ay = canvas->yAxis;

    // Points with a key the x axis cannot show are left out (a log axis needs x > 0).
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < spec.x.size(); ++i)
        if (std::isfinite(spec.x[i]) && (!spec.x_log || spec.x[i] > 0.0))
            shown.push_back(i);
    std::vector<double> xs;
    for (std::size_t i : shown)
        xs.push_back(spec.x[i]);

    std::vector<std::pair<QCPAbstractPlottable*, QString>> entries;
    std::vector<double> all_y;
    for (const Curve& c : spec.curves) {
        std::vector<double> ys;
        for (std::size_t i : shown)
            ys.push_back(c.y[i]);
        if (spec.y_log)
            ys = plot::mask_nonpositive(std::move(ys));
        plot::LineStyle ls { .color = c.color, .style = c.style };
        if (c.width_pt)
            ls.width_pt = *c.width_pt;
        QCPGraph* g = canvas->add_line(ax, ay, xs, ys, ls, c.label);
        const QColor col = plot::color_from_text(c.color);
        QPen edge(col);
        edge.setWidthF(canvas->points_to_px(1.0));
        g->setScatterStyle(QCPScatterStyle(shape(c.marker), edge, QBrush(col), canvas->points_to_px(6.0)));
        g->setName(to_qstring(c.label));
        entries.emplace_back(g, g->name());
        drawn->lines.push_back(g);
        all_y.insert(all_y.end(), ys.begin(), ys.end());
    }

    if (spec.peak) {
        const QColor col = plot::color_from_text(BLUE);
        auto* line = new QCPItemStraightLine(canvas);
        line->point1->setTypeX(QCPItemPosition::ptPlotCoords);
        line->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
        line->point2->setTypeX(QCPItemPosition::ptPlotCoords);
        line->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
        line->point1->setCoords(spec.peak->x, 0.0);
        line->point2->setCoords(spec.peak->x, 1.0);
        QColor faint = col;
        faint.setAlphaF(0.25f);
        QPen pen(faint);
        pen.setWidthF(canvas->points_to_px(1.5));
        line->setPen(pen);
        drawn->peak_line = line;
        auto* text = new QCPItemText(canvas);
        text->position->setCoords(spec.peak->x, spec.peak->y);
        text->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        const int dx = static_cast<int>(std::lround(canvas->points_to_px(4.0)));
        const int dy = static_cast<int>(std::lround(canvas->points_to_px(6.0)));
        text->setPadding(QMargins(dx, 0, 0, dy));
        text->setColor(col);
        text->setFont(sized(canvas->font(), 9.0));
        text->setText(to_qstring(spec.peak->text));
        drawn->peak_text = text;
    }

    if (spec.x_log)
        use_log_axis(ax);
    if (spec.y_log)
        use_log_axis(ay);
    if (const auto lim = data_limits(xs, spec.x_log))
        plot::set_axis_limits(ax, lim->first, lim->second);
    if (const auto lim = data_limits(all_y, spec.y_log))
        plot::set_axis_limits(ay, lim->first, lim->second);

    ax->setVisible(true);
    ay->setVisible(true);
    // A closed frame: the top and right spines without ticks or labels.
    for (QCPAxis* a : { canvas->xAxis2, canvas->yAxis2 }) {
        a->setVisible(true);
        a->setTicks(false);
        a->setTickLabels(false);
    }
    for (QCPAxis* a : { ax, ay }) {
        a->setTickLabelFont(sized(canvas->font(), 9.0));
        a->setLabelFont(sized(canvas->font(), 10.0));
        style_grid(canvas, a);
    }
    ax->setLabel(to_qstring(spec.x_label));
    ay->setLabel(to_qstring(spec.y_label));
    // The plotting area never gets less room than the axis texts need, at
    // any size and for any ranges the navigation gives.
    canvas->set_fit_texts(true);

    auto* title = new QCPItemText(canvas);
    title->setClipToAxisRect(false);
    title->position->setType(QCPItemPosition::ptAxisRectRatio);
    title->position->setAxisRect(canvas->axisRect());
    title->position->setCoords(0.5, 0.0);
    title->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    title->setPadding(QMargins(0, 0, 0, static_cast<int>(std::lround(canvas->points_to_px(6.0)))));
    title->setFont(sized(canvas->font(), 11.0));
    title->setText(to_qstring(spec.title));
    drawn->title = title;

    QCPLegend* leg = plot::make_legend(canvas, entries, { .font_pt = 8.0 });
    leg->setBrush(QColor(255, 255, 255, static_cast<int>(std::lround(0.85 * 255))));
    drawn->legend = leg;
    drawn->drag = std::make_unique<plot::DraggableLegend>(canvas, leg);
    SweepPlot* self = drawn.get();
    drawn->placement_ = QObject::connect(canvas, &QCustomPlot::beforeReplot, [self]() {
        self->before_redraw();
    });
    drawn->place_legend();
    return drawn;
}

void clear_sweep_figure(plot::PlotCanvas* canvas)
{
    QCPLayoutInset* inset = canvas->axisRect()->insetLayout();
    for (int i = inset->elementCount() - 1; i >= 0; --i)
        if (auto* leg = qobject_cast<QCPLegend*>(inset->elementAt(i)))
            plot::remove_legend(canvas, leg);
    canvas->clearPlottables();
    canvas->clearItems();
    canvas->reset_color_cycles();
    for (QCPAxis* a : { canvas->xAxis, canvas->yAxis }) {
        plot::set_linear_scale(a);
        a->setRange(0.0, 1.0);
        a->setLabel({});
    }
}

void blank_sweep_figure(plot::PlotCanvas* canvas)
{
    clear_sweep_figure(canvas);
    for (QCPAxis* a : { canvas->xAxis, canvas->yAxis, canvas->xAxis2, canvas->yAxis2 }) {
        a->setVisible(false);
        a->grid()->setVisible(false);
        a->grid()->setSubGridVisible(false);
    }
}

void tight_layout(plot::PlotCanvas* canvas, const QCPItemText* title, double pad_pt)
{
    const int W = canvas->width(), H = canvas->height();
    if (W < 50 || H < 50)
        return;
    QCPAxisRect* rect = canvas->axisRect();
    // Let the library measure what the axes need, then keep it as fixed margins.
    const QMargins before = rect->margins();
    const QMargins min_before = rect->minimumMargins();
    rect->setMinimumMargins(QMargins());
    rect->setAutoMargins(QCP::msAll);
    rect->update(QCPLayoutElement::upPreparation);
    rect->update(QCPLayoutElement::upMargins);
    const QMargins need = rect->margins();
    rect->setAutoMargins(QCP::msNone);
    rect->setMinimumMargins(min_before);
    rect->setMargins(before);

    const double pad = canvas->points_to_px(pad_pt);
    double top = need.top() + pad;
    if (title && !title->text().isEmpty())
        top += QFontMetrics(title->font()).height() + title->padding().bottom();
    // The last x tick label reaches half its width past the plotting area.
    const double right =
        need.right() + pad + QFontMetrics(canvas->xAxis->tickLabelFont()).horizontalAdvance("0000") / 2.0;
    const double left = need.left() + pad;
    const double bottom = need.bottom() + pad;
    canvas->set_figure_margins(
        { .left = left / W, .right = 1.0 - right / W, .top = 1.0 - top / H, .bottom = bottom / H });
}

} // namespace quorvane::gui
