// SPDX-License-Identifier: MIT
#include "gui/plot/plot_canvas.hpp"

#include "gui/plot/draggable_legend.hpp"
#include "model/decimal_number.hpp"
#include "model/errors.hpp"

#include <QResizeEvent>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace quorvane::plot {

namespace {
// The usual ten-colour cycle of scientific plots.
constexpr std::array<const char*, 10> CYCLE = { "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf" };
} // namespace

// A text that reads as a number from 0 to 1 is taken as grey before any name is tried, so "0.5"
// gives mid grey. A number outside that range, such as "2", falls through to the name lookup and
// ends as black, since no colour has that name.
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
    // The index wraps round, so entry 12 is entry 2 (#2ca02c) again and a caller may count up
    // without a bound.
    return QColor(CYCLE[i % CYCLE.size()]);
}

PlotCanvas::PlotCanvas(QWidget* parent)
    : QCustomPlot(parent)
{
    // The layout must not compute margins of its own: apply_margins() sets them by hand, and
    // automatic margins would overwrite the placement at the next layout.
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
    // Every replot passes through here before it draws, so new ranges, tickers or labels are
    // fitted without the caller asking. The fitting lays out but never replots, so it cannot start
    // this signal again.
    connect(this, &QCustomPlot::beforeReplot, this, [this] {
        if (fit_texts_)
            fit_texts_now();
    });
}

// Only the axis rect's margins change here; the picture follows at the next replot.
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

// Each side takes the largest of its three claims. With 64 px from the fractions, a minimum of 50
// px and texts that need 72 px, the left margin is 72. The text claim counts only while fitting is
// on. Margins that together exceed the widget give a width or height of 0, never a negative one.
QRect PlotCanvas::plot_area_px() const
{
    PixelMargins p = margins_px(margins_, width(), height());
    const PixelMargins t = fit_texts_ ? text_margins_px() : PixelMargins {};
    p.left = std::max({ p.left, min_px_.left, t.left });
    p.right = std::max({ p.right, min_px_.right, t.right });
    p.top = std::max({ p.top, min_px_.top, t.top });
    p.bottom = std::max({ p.bottom, min_px_.bottom, t.bottom });
    return QRect(
        p.left, p.top, std::max(0, width() - p.left - p.right), std::max(0, height() - p.top - p.bottom));
}

double PlotCanvas::points_to_px(double pt) const
{
    // 1.5 pt at 96 dots per inch is 1.5 * 96 / 72 = 2 px.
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

// Not a pure conversion: a style without a colour takes the next cycle entry of its value axis and
// advances that axis's counter, so every such call uses up a colour. An explicit colour leaves the
// counter alone, and an axis seen for the first time starts at entry 0.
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
    // Dash lengths are multiples of the pen width, and a square cap would add half a width at both
    // ends of each dash: a dot of 1.0 with a gap of 1.65 would grow to 2.0 with a gap of 0.65.
    // Only solid lines therefore get the square cap.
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
    // Checked before the graph exists, so a throw leaves the plot and the colour cycle as they
    // were.
    if (x.size() != y.size())
        throw InvalidValueError(fmt::format("{} has {} values for {} positions", what, y.size(), x.size()));
    // The graph registers itself with the plot of its key axis, which then owns it; callers must
    // not delete the returned pointer.
    auto* g = new PatternGraph(key_axis, value_axis);
    g->setPen(make_pen(s, value_axis));
    // The final true tells QCustomPlot that the keys are already sorted, so it skips sorting. x
    // must be ascending, because its searches for the visible data rely on that order.
    g->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()), true);
    return g;
}

// Walks along the polyline, spending each segment's length on the current dash or gap and carrying
// the remainder over corners. With a 2 px pen, "--" gives dashes of 7.4 px and gaps of 3.2 px: a
// 10 px segment draws 7.4, skips 2.6, and leaves 0.6 of the gap to the next segment.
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
    // The lower bound of half a pixel keeps every entry positive, so the walk below advances at
    // each step and ends.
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
    // Draws the dash collected so far as one polyline, so a dash that bends round several data
    // points stays joined. Fewer than two points draw nothing.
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
        // A point that is not finite is a break in the data. The open dash ends before it, and the
        // pattern starts afresh with a full dash after it.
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
            // Both a and seg shrink towards b as the walk proceeds, so step / seg is the share of
            // what remains, not of the whole segment.
            const QPointF c = a + (b - a) * (step / seg);
            if (k % 2 == 0) {
                if (dash.isEmpty())
                    dash.push_back(a);
                dash.push_back(c);
            }
            seg -= step;
            left -= step;
            a = c;
            // The tolerance treats a rest left over from rounding as used up, instead of drawing a
            // dash of no visible length.
            if (left <= 1e-9) {
                if (k % 2 == 0)
                    flush();
                k = (k + 1) % lengths.size();
                left = lengths[k];
            }
        }
    }
    // The line may end in the middle of a dash, which has not been drawn yet.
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
    // The widget already has its new size here. The margins must be set before the base class
    // handles the event, as that updates the viewport and asks for a replot.
    apply_margins();
    QCustomPlot::resizeEvent(event);
}

void PlotCanvas::apply_margins()
{
    const QRect a = plot_area_px();
    // QRect::right() and bottom() name the last pixel inside, hence the extra 1. In an 800 px wide
    // canvas with margins of 64 and 160, the area's right() is 639 and 800 - 639 - 1 gives back
    // 160.
    axisRect()->setMargins(QMargins(a.left(), a.top(), width() - a.right() - 1, height() - a.bottom() - 1));
}

void PlotCanvas::set_fit_texts(bool on)
{
    fit_texts_ = on;
    apply_margins();
}

namespace {

/// QCustomPlot's own measure of a tick label (that of its axis painter), set
/// up the way the axis sets up its painter before drawing.
class LabelGeometry : public QCPAxisPainterPrivate {
public:
    // Copies only what affects the size and place of a label. The 'b' in the number format matters
    // because an exponent typeset as a raised power takes a different width from the plain "e+05"
    // text.
    explicit LabelGeometry(const QCPAxis* axis)
        : QCPAxisPainterPrivate(axis->parentPlot())
    {
        type = axis->axisType();
        tickLabelFont = axis->tickLabelFont();
        tickLabelRotation = axis->tickLabelRotation();
        tickLabelSide = axis->tickLabelSide();
        const QString format = axis->numberFormat();
        substituteExponent = format.contains(QLatin1Char('b'));
        numberMultiplyCross = format.contains(QLatin1Char('c'));
        abbreviateDecimalPowers = axis->scaleType() == QCPAxis::stLogarithmic;
    }

    /// The label's rectangle relative to its anchor point beside the tick.
    QRectF at_anchor(const QString& text) const
    {
        const TickLabelData d = getTickLabelData(tickLabelFont, text);
        return { getTickLabelDrawOffset(d) + QPointF(d.rotatedTotalBounds.topLeft()),
            QSizeF(d.rotatedTotalBounds.size()) };
    }
};

struct TickTexts {
    QVector<double> ticks;
    QVector<QString> labels;
};

/// The ticks and labels the axis draws for its current range and ticker
/// (none when it draws no tick labels).
TickTexts tick_texts(const QCPAxis* axis)
{
    TickTexts t;
    // Written as a negated comparison so that a range whose size is NaN also gives no ticks.
    if (!axis->visible() || !axis->ticks() || !axis->tickLabels() || !axis->ticker()
        || !(axis->range().size() > 0.0))
        return t;
    const QString format = axis->numberFormat();
    // The ticker is asked afresh instead of reading the axis's stored ticks. A tick count changed
    // a moment ago thus shows in the result without a replot, which thin_ticks() depends on.
    axis->ticker()->generate(axis->range(), axis->parentPlot()->locale(),
        format.isEmpty() ? QLatin1Char('g') : format.at(0), axis->numberPrecision(), t.ticks, nullptr,
        &t.labels);
    return t;
}

/// Space between the spine and the tick labels.
int tick_label_distance(const QCPAxis* axis)
{
    // Inside labels get a negative distance, which moves the anchor from the spine into the
    // plotting area when axis_texts() applies it.
    if (axis->tickLabelSide() == QCPAxis::lsInside)
        return -(std::max(axis->tickLengthIn(), axis->subTickLengthIn()) + axis->tickLabelPadding());
    return std::max(0, std::max(axis->tickLengthOut(), axis->subTickLengthOut())) + axis->tickLabelPadding();
}

QRect title_bounds(const QCPAxis* axis)
{
    if (axis->label().isEmpty())
        return {};
    // Measured as level text. On left and right axes the title is turned, so callers use this
    // height as its extent across the page.
    return QFontMetrics(axis->labelFont()).boundingRect(0, 0, 0, 0, Qt::TextDontClip, axis->label());
}

/// A safety allowance for text drawn at another resolution (exports).
constexpr int TEXT_SLACK_PX = 3;

/// How far the axis reaches out from its plotting area's edge (its offset,
/// ticks, tick labels and title), as QCustomPlot measures an axis.
int axis_reach(const QCPAxis* axis)
{
    if (!axis->visible())
        return 0;
    const TickTexts t = tick_texts(axis);
    int reach = axis->offset();
    if (axis->ticks())
        reach += std::max(0, std::max(axis->tickLengthOut(), axis->subTickLengthOut()));
    if (!t.labels.isEmpty() && axis->tickLabelSide() == QCPAxis::lsOutside) {
        const LabelGeometry g(axis);
        int across = 0;
        for (const QString& text : t.labels) {
            const QSizeF sz = g.at_anchor(text).size();
            across = std::max(across,
                static_cast<int>(
                    std::ceil(axis->orientation() == Qt::Horizontal ? sz.height() : sz.width())));
        }
        reach += axis->tickLabelPadding() + across;
    }
    const QRect title = title_bounds(axis);
    if (!title.isEmpty())
        reach += axis->labelPadding() + title.height();
    return reach + TEXT_SLACK_PX;
}

} // namespace

PixelMargins text_margins_px(const QCPAxisRect* rect)
{
    PixelMargins m;
    if (!rect)
        return m;
    for (const QCPAxis* a : rect->axes()) {
        // Axes on one side are combined by their maximum, not their sum: an outer axis already
        // counts the inner ones' space through its offset.
        const int reach = axis_reach(a);
        switch (a->axisType()) {
        case QCPAxis::atLeft:
            m.left = std::max(m.left, reach);
            break;
        case QCPAxis::atRight:
            m.right = std::max(m.right, reach);
            break;
        case QCPAxis::atTop:
            m.top = std::max(m.top, reach);
            break;
        case QCPAxis::atBottom:
            m.bottom = std::max(m.bottom, reach);
            break;
        }
    }
    return m;
}

PixelMargins PlotCanvas::text_margins_px() const
{
    // The qualifier is needed, since the member function hides the free function of the same name.
    return plot::text_margins_px(axisRect());
}

void PlotCanvas::fit_texts_now()
{
    if (fitting_)
        return;
    fitting_ = true;
    const QList<QCPAxis*> axes = axisRect()->axes();
    // Every fit starts from the tick counts the tickers came with, so that
    // a wider canvas gets its ticks back.
    for (QCPAxis* a : axes) {
        const QSharedPointer<QCPAxisTicker> t = a->ticker();
        if (!t)
            continue;
        auto& [ticker, count] = preferred_ticks_[a];
        // A ticker seen for the first time has its present count recorded as the preferred one; a
        // known ticker gets that count back. Changing the count of a ticker already recorded is
        // therefore undone at the next fit, while a new ticker brings its own. The weak pointer
        // keeps no replaced ticker alive and cannot mistake a new one at the same address for it.
        if (ticker.toStrongRef() != t)
            preferred_ticks_[a] = { t.toWeakRef(), t->tickCount() };
        else
            t->setTickCount(count);
    }
    // Margins and ticks depend on each other: labels set the margins, margins set the axis length,
    // and the length decides how many labels fit. The loop repeats until no axis changes, at most
    // four times.
    for (int pass = 0; pass < 4; ++pass) {
        apply_margins();
        // axis_texts() reads the axis rect's current place, so the new margins must be laid out
        // before the labels are tested.
        updateLayout();
        bool changed = false;
        for (QCPAxis* a : axes)
            changed = thin_ticks(a) || changed;
        if (!changed)
            break;
    }
    // The plotting area is settled: legends are sized to it.
    QCPLayoutInset* inset = axisRect()->insetLayout();
    for (int i = 0; i < inset->elementCount(); ++i)
        if (auto* leg = qobject_cast<QCPLegend*>(inset->elementAt(i)))
            fit_legend(this, leg);
    fitting_ = false;
}

// Lowers the count by one and measures again until the labels pass or the count is 1. It never
// raises the count; fit_texts_now() restores it beforehand.
bool PlotCanvas::thin_ticks(QCPAxis* axis)
{
    const QSharedPointer<QCPAxisTicker> t = axis->ticker();
    if (!t || !axis->visible() || !axis->ticks() || !axis->tickLabels())
        return false;
    const Qt::Orientation along = axis->orientation();
    // Room for about one digit between neighbours across the page; a line's
    // leading is enough between stacked labels.
    const int gap = along == Qt::Horizontal ? 6 : 2;
    const int start = t->tickCount();
    int n = start;
    while (n > 1 && !tick_labels_readable(axis_texts(axis), along, gap))
        t->setTickCount(--n);
    return n != start;
}

AxisTexts axis_texts(QCPAxis* axis)
{
    AxisTexts out;
    if (!axis || !axis->axisRect() || !axis->visible())
        return out;
    const QRect rect = axis->axisRect()->rect();
    const QRect viewport = axis->parentPlot()->viewport();
    const TickTexts t = tick_texts(axis);
    const LabelGeometry g(axis);
    // The offset belongs in the distance because a shifted spine carries its labels with it.
    const int distance = tick_label_distance(axis) + axis->offset();
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    int across = 0;
    for (int i = 0; i < std::min(t.ticks.size(), t.labels.size()); ++i) {
        if (t.labels[i].isEmpty())
            continue;
        const double pos = axis->coordToPixel(t.ticks[i]);
        QPointF anchor;
        switch (axis->axisType()) {
        case QCPAxis::atLeft:
            anchor = QPointF(rect.left() - distance, pos);
            break;
        case QCPAxis::atRight:
            anchor = QPointF(rect.right() + distance, pos);
            break;
        case QCPAxis::atTop:
            anchor = QPointF(pos, rect.top() - distance);
            break;
        case QCPAxis::atBottom:
            anchor = QPointF(pos, rect.bottom() + distance);
            break;
        }
        const QRectF r = g.at_anchor(t.labels[i]).translated(anchor);
        // QCustomPlot leaves out a label that would cross the widget's edge
        // along its axis.
        const bool clipped = horizontal ? r.right() > viewport.right() || r.left() < viewport.left()
                                        : r.bottom() > viewport.bottom() || r.top() < viewport.top();
        if (clipped && axis->tickLabelSide() == QCPAxis::lsOutside)
            continue;
        out.labels.push_back(t.labels[i]);
        out.label_rects.push_back(r.toAlignedRect());
        // Only labels that are really shown count here, so the title sits beside the widest of
        // those and not beside one left out at the edge.
        across = std::max(across, static_cast<int>(std::lround(horizontal ? r.height() : r.width())));
    }
    const QRect title = title_bounds(axis);
    if (!title.isEmpty()) {
        int margin = std::max(0, std::max(axis->tickLengthOut(), axis->subTickLengthOut()));
        if (!t.labels.isEmpty() && axis->tickLabelSide() == QCPAxis::lsOutside)
            margin += axis->tickLabelPadding() + across;
        margin += axis->labelPadding() + axis->offset();
        const int w = title.width(), h = title.height();
        switch (axis->axisType()) {
        case QCPAxis::atLeft:
            // A turned title swaps its sides. A title of 80 by 14 px beside an area 400 px high
            // starting at y = 20 gets a rectangle 14 wide and 80 high, its top at 20 + (400 - 80)
            // / 2 = 180.
            out.title_rect = QRect(rect.left() - margin - h, rect.top() + (rect.height() - w) / 2, h, w);
            break;
        case QCPAxis::atRight:
            out.title_rect = QRect(rect.right() + margin, rect.top() + (rect.height() - w) / 2, h, w);
            break;
        case QCPAxis::atTop:
            out.title_rect = QRect(rect.left() + (rect.width() - w) / 2, rect.top() - margin - h, w, h);
            break;
        case QCPAxis::atBottom:
            out.title_rect = QRect(rect.left() + (rect.width() - w) / 2, rect.bottom() + margin, w, h);
            break;
        }
    }
    return out;
}

bool tick_labels_readable(const AxisTexts& t, Qt::Orientation along, int gap_px)
{
    // Two ticks can round to the same text; such labels count as unreadable however far apart they
    // are.
    std::set<QString> seen;
    for (const QString& l : t.labels)
        if (!seen.insert(l).second)
            return false;
    std::vector<std::pair<int, int>> spans;
    for (const QRect& r : t.label_rects)
        spans.emplace_back(
            along == Qt::Horizontal ? std::pair { r.left(), r.right() } : std::pair { r.top(), r.bottom() });
    // Sorting makes the neighbour test independent of tick order: on an upright axis the pixel
    // positions fall as the values rise.
    std::sort(spans.begin(), spans.end());
    // Both ends are inclusive pixels, hence the extra 1. A label ending at 19 and one starting at
    // 26 have 6 px between them, which passes a gap of 6; a start at 25 fails.
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first - spans[i - 1].second - 1 < gap_px)
            return false;
    return true;
}

// ---- scales

Log10Ticker::Log10Ticker()
{
    setLogBase(10.0);
    setSubTickCount(8); // 2..9 times each decade
    setTickCount(8); // at most about eight labelled decades
}

QVector<double> Log10Ticker::createTickVector(double, const QCPRange& range)
{
    QVector<double> ticks;
    if (!(range.lower > 0.0) || !(range.upper > range.lower))
        return ticks;
    // The small nudge absorbs rounding in log10, so that a limit lying on a power of ten is not
    // pushed to the neighbouring decade.
    const int k_lo = static_cast<int>(std::floor(std::log10(range.lower) + 1e-9));
    const int k_hi = static_cast<int>(std::ceil(std::log10(range.upper) - 1e-9));
    const int decades = std::max(1, k_hi - k_lo);
    const int most = std::max(1, tickCount());
    int every = 1;
    // The step runs 1, 2, 3, 4, 5, 10, 20, 40 and so on. For 1e-3 to 1e17 there are 20 decades:
    // with at most 8 wanted, steps 1 and 2 give 20 and 10, and step 3 gives 6 by whole-number
    // division, so every third decade is ticked.
    while (decades / every > most)
        every = every < 5 ? every + 1 : every < 10 ? 10 : every * 2;
    // Ticks stay on multiples of the step, so they do not jump while the range is panned. floor
    // rounds towards minus infinity: k_lo = -4 with step 3 starts at -6, where plain integer
    // division would start at -3 and miss the lower end.
    const int first = static_cast<int>(std::floor(static_cast<double>(k_lo) / every)) * every;
    // Running one step past k_hi gives a tick at or beyond the upper limit even when k_hi is no
    // multiple of the step, so minor ticks can fill the last interval.
    for (int k = first; k <= k_hi + every; k += every)
        ticks.push_back(std::pow(10.0, k));
    return ticks;
}

// The spacing is read from the major ticks themselves. One decade gives 2 to 9 times the lower
// tick; three decades give the two skipped powers between; more than ten give none, as they would
// crowd.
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
    // Exponent format with precision 0 leaves only the power, and 'b' typesets it: 1e+05 appears
    // as 10^5.
    axis->setNumberFormat("eb");
    axis->setNumberPrecision(0);
    const auto [lo, hi] = clamp_log_range(axis->range().lower, axis->range().upper);
    axis->setRange(lo, hi);
}

void set_linear_scale(QCPAxis* axis)
{
    // Undoes each setting of set_log_scale() except the range, which stays as it is.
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

// Replaces the whole of the base class's generation. The range comes in transformed units, while
// the tick helpers return untransformed values: these are transformed for the positions and
// formatted as they are for the labels, so ticks and labels match index by index. The two optional
// lists may be null.
void SymlogTicker::generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
    QVector<double>* subTicks, QVector<QString>* tickLabels)
{
    ticks.clear();
    const std::vector<double> raw = symlog_major_ticks(range.lower, range.upper, linthresh_, tickCount());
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
        // An axis can be the key axis of one plottable and the value axis of another. On a log
        // axis only positive data counts, as nothing else can be shown there.
        if (p->keyAxis() == axis)
            p->getKeyRange(found, is_log_scale(axis) ? QCP::sdPositive : QCP::sdBoth);
        else
            p->getValueRange(found, is_log_scale(axis) ? QCP::sdPositive : QCP::sdBoth);
        any = any || found;
    }
    // Without this return, the padding below would widen the unchanged range again at each call.
    if (!any)
        return;
    axis->rescale(false);
    const QCPRange r = axis->range();
    if (is_log_scale(axis)) {
        const double lo = std::log10(r.lower), hi = std::log10(r.upper);
        // Padding is added in decades: data from 1 to 1000 span 3, so a margin of 0.05 adds 0.15
        // at each end and gives about 0.71 to 1413. On a linear axis, 0 to 10 becomes -0.5 to
        // 10.5.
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
