// SPDX-License-Identifier: MIT
#include "gui/plot/plot_canvas.hpp"

#include "model/decimal_number.hpp"
#include "model/errors.hpp"

#include <QResizeEvent>

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace quorvane::plot {

namespace {
// The usual ten-colour cycle of scientific plots.
constexpr std::array<const char*, 10> CYCLE = { "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf" };
} // namespace

QColor color_from_text(const std::string& text)
{
    if (text.empty())
        return QColor(Qt::black);
    // A grey level reads the same in every locale (std::stod would follow the
    // C library's, and read "0.5" as 0 where the decimal mark is a comma).
    if (const std::optional<double> g = read_number_text(text); g && *g >= 0.0 && *g <= 1.0) {
        const auto level = static_cast<float>(*g);
        QColor c;
        c.setRgbF(level, level, level);
        return c;
    }
    // Not a grey level: a name or #rrggbb.
    QColor c(QString::fromStdString(text));
    return c.isValid() ? c : QColor(Qt::black);
}

QColor cycle_color(std::size_t i)
{
    return QColor(CYCLE[i % CYCLE.size()]);
}

PlotCanvas::PlotCanvas(QWidget* parent)
    : QCustomPlot(parent)
{
    axisRect()->setAutoMargins(QCP::msNone);
    setAntialiasedElements(QCP::aePlottables);
    setPlottingHint(QCP::phFastPolylines, true);
    // Tick labels read the same in every locale: "0.5", no group separator,
    // and exponents the axes can typeset as 10^k ("1.5e+18"; a German locale
    // writes "1,5E+18"). The C locale omits group separators by default.
    setLocale(QLocale::c());
    // Without these the default legend would sit in the axis rect; windows build their own.
    legend->setVisible(false);
    apply_margins();
}

void PlotCanvas::set_figure_margins(const FigureMargins& m)
{
    margins_ = m;
    apply_margins();
}

void PlotCanvas::set_minimum_margins_px(const PixelMargins& m)
{
    min_px_ = m;
    apply_margins();
}

QRect PlotCanvas::plot_area_px() const
{
    PixelMargins p = margins_px(margins_, width(), height());
    p.left = std::max(p.left, min_px_.left);
    p.right = std::max(p.right, min_px_.right);
    p.top = std::max(p.top, min_px_.top);
    p.bottom = std::max(p.bottom, min_px_.bottom);
    return QRect(
        p.left, p.top, std::max(0, width() - p.left - p.right), std::max(0, height() - p.top - p.bottom));
}

double PlotCanvas::points_to_px(double pt) const
{
    return pt * logicalDpiY() / 72.0;
}

QCPAxis* PlotCanvas::add_right_axis(double offset_pt)
{
    QCPAxis* a = axisRect()->addAxis(QCPAxis::atRight);
    a->setVisible(true);
    set_axis_offset_pt(a, offset_pt);
    return a;
}

void PlotCanvas::set_axis_offset_pt(QCPAxis* axis, double offset_pt)
{
    if (axis)
        axis->setOffset(static_cast<int>(std::lround(points_to_px(offset_pt))));
}

QPen PlotCanvas::make_pen(const LineStyle& s, QCPAxis* value_axis)
{
    QColor c;
    if (s.color.empty())
        c = cycle_color(cycle_pos_[value_axis]++);
    else
        c = color_from_text(s.color);
    c.setAlphaF(static_cast<float>(std::clamp(s.alpha, 0.0, 1.0)));
    QPen pen(c);
    pen.setWidthF(points_to_px(s.width_pt));
    pen.setCapStyle(Qt::FlatCap);
    if (s.style == "--")
        pen.setDashPattern({ 3.7, 1.6 });
    else if (s.style == ":")
        pen.setDashPattern({ 1.0, 1.65 });
    else if (s.style == "-.")
        pen.setDashPattern({ 6.4, 1.6, 1.0, 1.6 });
    else
        pen.setCapStyle(Qt::SquareCap);
    return pen;
}

QCPGraph* PlotCanvas::add_line(QCPAxis* key_axis, QCPAxis* value_axis, const std::vector<double>& x,
    const std::vector<double>& y, const LineStyle& s, const std::string& what)
{
    if (x.size() != y.size())
        throw InvalidValueError(fmt::format("{} has {} values for {} positions", what, y.size(), x.size()));
    auto* g = new PatternGraph(key_axis, value_axis);
    g->setPen(make_pen(s, value_axis));
    g->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()), true);
    return g;
}

void PatternGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    const QPen pen = mPen;
    if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen
        || painter->modes().testFlag(QCPPainter::pmVectorized) || lines.size() < 2) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    const QVector<qreal> pattern = pen.dashPattern();
    const double w = std::max(pen.widthF(), 1.0);
    std::vector<double> lengths;
    for (qreal p : pattern)
        lengths.push_back(std::max(p * w, 0.5));
    if (lengths.size() < 2) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    QPen solid = pen;
    solid.setStyle(Qt::SolidLine);
    painter->setPen(solid);
    painter->setBrush(Qt::NoBrush);
    applyDefaultAntialiasingHint(painter);

    QVector<QPointF> dash;
    std::size_t k = 0; // index into the pattern: even entries draw, odd ones skip
    double left = lengths[0];
    auto flush = [&] {
        if (dash.size() >= 2)
            painter->drawPolyline(dash.constData(), static_cast<int>(dash.size()));
        dash.clear();
    };
    auto bad = [](const QPointF& p) {
        return !std::isfinite(p.x()) || !std::isfinite(p.y());
    };
    for (int i = 1; i < lines.size(); ++i) {
        QPointF a = lines[i - 1];
        const QPointF b = lines[i];
        if (bad(a) || bad(b)) {
            flush();
            k = 0;
            left = lengths[0];
            continue;
        }
        double seg = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (seg <= 0.0)
            continue;
        while (seg > 0.0) {
            const double step = std::min(seg, left);
            const QPointF c = a + (b - a) * (step / seg);
            if (k % 2 == 0) {
                if (dash.isEmpty())
                    dash.push_back(a);
                dash.push_back(c);
            }
            seg -= step;
            left -= step;
            a = c;
            if (left <= 1e-9) {
                if (k % 2 == 0)
                    flush();
                k = (k + 1) % lengths.size();
                left = lengths[k];
            }
        }
    }
    flush();
}

void PlotCanvas::request_redraw()
{
    replot(rpQueuedReplot);
}

void PlotCanvas::draw_now()
{
    replot(rpImmediateRefresh);
}

void PlotCanvas::resizeEvent(QResizeEvent* event)
{
    apply_margins();
    QCustomPlot::resizeEvent(event);
}

void PlotCanvas::apply_margins()
{
    const QRect a = plot_area_px();
    axisRect()->setMargins(QMargins(a.left(), a.top(), width() - a.right() - 1, height() - a.bottom() - 1));
}

// ---- scales

Log10Ticker::Log10Ticker()
{
    setLogBase(10.0);
    setSubTickCount(8); // 2..9 times each decade
}

QVector<double> Log10Ticker::createTickVector(double, const QCPRange& range)
{
    QVector<double> ticks;
    if (!(range.lower > 0.0) || !(range.upper > range.lower))
        return ticks;
    const int k_lo = static_cast<int>(std::floor(std::log10(range.lower) + 1e-9));
    const int k_hi = static_cast<int>(std::ceil(std::log10(range.upper) - 1e-9));
    const int decades = std::max(1, k_hi - k_lo);
    int every = 1;
    while (decades / every > 8)
        every = every < 5 ? every + 1 : every < 10 ? 10 : every * 2;
    const int first = static_cast<int>(std::floor(static_cast<double>(k_lo) / every)) * every;
    for (int k = first; k <= k_hi + every; k += every)
        ticks.push_back(std::pow(10.0, k));
    return ticks;
}

QVector<double> Log10Ticker::createSubTickVector(int, const QVector<double>& ticks)
{
    QVector<double> sub;
    for (int i = 0; i + 1 < ticks.size(); ++i) {
        const double a = ticks[i];
        const int gap = static_cast<int>(std::lround(std::log10(ticks[i + 1] / a)));
        if (gap <= 1) {
            for (int m = 2; m <= 9; ++m)
                sub.push_back(a * m);
        } else if (gap <= 10) {
            for (int k = 1; k < gap; ++k)
                sub.push_back(a * std::pow(10.0, k));
        }
    }
    return sub;
}

void set_log_scale(QCPAxis* axis)
{
    axis->setTicker(QSharedPointer<Log10Ticker>::create());
    axis->setScaleType(QCPAxis::stLogarithmic);
    axis->setNumberFormat("eb");
    axis->setNumberPrecision(0);
    const auto [lo, hi] = clamp_log_range(axis->range().lower, axis->range().upper);
    axis->setRange(lo, hi);
}

void set_linear_scale(QCPAxis* axis)
{
    axis->setScaleType(QCPAxis::stLinear);
    axis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    axis->setNumberFormat("gb");
    axis->setNumberPrecision(6);
}

bool is_log_scale(const QCPAxis* axis)
{
    return axis->scaleType() == QCPAxis::stLogarithmic;
}

void set_axis_limits(QCPAxis* axis, double lo, double hi)
{
    if (is_log_scale(axis)) {
        const auto [a, b] = clamp_log_range(lo, hi);
        axis->setRange(a, b);
    } else {
        axis->setRange(lo, hi);
    }
}

QString FormattedTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    return QString::fromStdString(fmt_(tick));
}

void SymlogTicker::generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
    QVector<double>* subTicks, QVector<QString>* tickLabels)
{
    ticks.clear();
    const std::vector<double> raw = symlog_major_ticks(range.lower, range.upper, linthresh_);
    for (double v : raw)
        ticks.push_back(symlog_transform(v, linthresh_));
    if (subTicks) {
        subTicks->clear();
        for (double v : symlog_minor_ticks(range.lower, range.upper, linthresh_))
            subTicks->push_back(symlog_transform(v, linthresh_));
    }
    if (tickLabels) {
        tickLabels->clear();
        for (double v : raw)
            tickLabels->push_back(QString::fromStdString(fmt_(v)));
    }
}

void set_symlog_scale(QCPAxis* axis, double linthresh, TickFormatter fmt)
{
    axis->setScaleType(QCPAxis::stLinear);
    axis->setNumberFormat("g"); // the formatter's text as it is, no 10^k typesetting
    axis->setTicker(QSharedPointer<SymlogTicker>::create(linthresh, std::move(fmt)));
}

void set_formatted_linear_scale(QCPAxis* axis, TickFormatter fmt)
{
    axis->setScaleType(QCPAxis::stLinear);
    axis->setNumberFormat("g");
    axis->setTicker(QSharedPointer<FormattedTicker>::create(std::move(fmt)));
}

void autoscale(QCPAxis* axis, double margin)
{
    bool any = false;
    for (QCPAbstractPlottable* p : axis->plottables()) {
        bool found = false;
        if (p->keyAxis() == axis)
            p->getKeyRange(found, is_log_scale(axis) ? QCP::sdPositive : QCP::sdBoth);
        else
            p->getValueRange(found, is_log_scale(axis) ? QCP::sdPositive : QCP::sdBoth);
        any = any || found;
    }
    if (!any)
        return;
    axis->rescale(false);
    const QCPRange r = axis->range();
    if (is_log_scale(axis)) {
        const double lo = std::log10(r.lower), hi = std::log10(r.upper);
        const double pad = std::max(hi - lo, 1e-9) * margin;
        set_axis_limits(axis, std::pow(10.0, lo - pad), std::pow(10.0, hi + pad));
    } else {
        const double span = r.upper - r.lower;
        const double pad = span > 0 ? span * margin : std::max(std::fabs(r.lower) * 0.05, 1e-9);
        axis->setRange(r.lower - pad, r.upper + pad);
    }
}

void set_axis_shown(QCPAxis* axis, bool shown)
{
    axis->setVisible(shown);
}

} // namespace quorvane::plot
