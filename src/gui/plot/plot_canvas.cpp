// SPDX-License-Identifier: MIT
#include "gui/plot/plot_canvas.hpp"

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
    try {
        std::size_t used = 0;
        const double g = std::stod(text, &used);
        if (used == text.size() && g >= 0.0 && g <= 1.0) {
            QColor c;
            c.setRgbF(static_cast<float>(g), static_cast<float>(g), static_cast<float>(g));
            return c;
        }
    } catch (const std::exception&) {
        // not a grey level: a name or #rrggbb
    }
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
    // Without these the default legend would sit in the axis rect; windows build their own.
    legend->setVisible(false);
    apply_margins();
}

void PlotCanvas::set_figure_margins(const FigureMargins& m)
{
    margins_ = m;
    apply_margins();
}

QRect PlotCanvas::plot_area_px() const
{
    const PixelMargins p = margins_px(margins_, width(), height());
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
    QCPGraph* g = addGraph(key_axis, value_axis);
    g->setPen(make_pen(s, value_axis));
    g->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()), true);
    return g;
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
    const PixelMargins p = margins_px(margins_, width(), height());
    axisRect()->setMargins(QMargins(p.left, p.top, p.right, p.bottom));
}

// ---- scales

void set_log_scale(QCPAxis* axis)
{
    auto ticker = QSharedPointer<QCPAxisTickerLog>::create();
    ticker->setLogBase(10.0);
    ticker->setSubTickCount(8); // 2..9 times each decade
    axis->setTicker(ticker);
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
    axis->setTicker(QSharedPointer<SymlogTicker>::create(linthresh, std::move(fmt)));
}

void set_formatted_linear_scale(QCPAxis* axis, TickFormatter fmt)
{
    axis->setScaleType(QCPAxis::stLinear);
    axis->setTicker(QSharedPointer<FormattedTicker>::create(std::move(fmt)));
}

void set_axis_shown(QCPAxis* axis, bool shown)
{
    axis->setVisible(shown);
}

} // namespace quorvane::plot
