// SPDX-License-Identifier: MIT
// The plot kit's canvas: a QCustomPlot whose plotting area is placed by
// figure fractions (manual margins, recomputed on every resize, so an offset
// third axis never restacks), with helpers for the pieces every plot window
// needs:
//
//   auto* canvas = new plot::PlotCanvas(this);
//   canvas->set_figure_margins({.left = 0.08, .right = 0.8, .top = 0.9, .bottom = 0.1});
//   QCPAxis* axF = canvas->add_right_axis(65.0);          // outer right axis, 65 pt outward
//   QCPGraph* g = canvas->add_line(canvas->xAxis, canvas->yAxis, x, y,
//                                  {.color = "blue", .style = "--"});   // lengths checked
//   plot::set_log_scale(canvas->yAxis2);                  // base-10 ticks, minor 2..9
//   canvas->request_redraw();                             // one queued replot per action
//
// Line styles and colours are given the usual plotting way: style "-" (or
// empty) solid, "--" dashed, ":" dotted, "-." dash-dot; a colour is a name
// ("blue"), "#rrggbb", or a grey level written as a number from "0" (black)
// to "1" (white); widths are in points (1.5 pt by default).
// Mismatched key/value lengths raise InvalidValueError (QCustomPlot would
// silently truncate).
#pragma once

#include "gui/plot/plot_math.hpp"

#include <QColor>
#include <QPen>
#include <qcustomplot.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::plot {

/// Look of one line.
struct LineStyle {
    std::string color {}; ///< empty: the next colour of the axis's automatic cycle
    std::string style = "-"; ///< "-", "--", ":", "-."
    double width_pt = 1.5; ///< line width, points
    double alpha = 1.0; ///< opacity 0..1
};

/// A colour from its text form (name, "#rrggbb", or a grey level "0".."1").
/// Unknown texts give black.
QColor color_from_text(const std::string& text);

/// The automatic colour cycle (ten colours), entry `i` modulo ten.
QColor cycle_color(std::size_t i);

/// A graph whose dashed and dotted lines are cut into dashes here and drawn
/// solid: Qt's own dasher takes about a hundred times longer on the dense
/// polylines of a 200 000-point series. Vector output (PDF) keeps Qt's dashes.
class PatternGraph : public QCPGraph {
    Q_OBJECT
public:
    PatternGraph(QCPAxis* key_axis, QCPAxis* value_axis)
        : QCPGraph(key_axis, value_axis)
    {
    }

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

class PlotCanvas : public QCustomPlot {
    Q_OBJECT
public:
    explicit PlotCanvas(QWidget* parent = nullptr);

    /// Places the plotting area by figure fractions; takes effect at once.
    void set_figure_margins(const FigureMargins& m);
    FigureMargins figure_margins() const { return margins_; }
    /// Smallest margins in pixels, so that axis labels stay on a small
    /// canvas; the fractions rule whenever they give more.
    void set_minimum_margins_px(const PixelMargins& m);
    /// The plotting area in widget pixels for the current size.
    QRect plot_area_px() const;

    /// Points (1/72 inch) in pixels at the canvas's logical resolution.
    double points_to_px(double pt) const;

    /// A further right axis of the main axis rect, its spine `offset_pt`
    /// points outward from the plotting area's right edge.
    QCPAxis* add_right_axis(double offset_pt);
    /// Moves an axis's spine outward by `offset_pt` points.
    void set_axis_offset_pt(QCPAxis* axis, double offset_pt);

    /// A pen for the style (widths converted from points).
    QPen make_pen(const LineStyle& s, QCPAxis* value_axis);

    /// A line through (x[i], y[i]); throws InvalidValueError naming `what`
    /// when the lengths differ.
    QCPGraph* add_line(QCPAxis* key_axis, QCPAxis* value_axis, const std::vector<double>& x,
        const std::vector<double>& y, const LineStyle& s = {}, const std::string& what = "y");

    /// A deferred redraw: requests made before the event loop runs again
    /// give one redraw.
    void request_redraw();
    /// An immediate, full redraw.
    void draw_now();

    /// Forgets the automatic colour cycle positions (after clearing the plot).
    void reset_color_cycles() { cycle_pos_.clear(); }

    /// Keeps the texts of the main axis rect's axes whole and readable at
    /// every size: before each redraw the margins grow to hold the tick
    /// labels and titles of the axes on each side (the figure fractions and
    /// the pixel minimum still rule where they give more), and an axis whose
    /// tick labels would overlap or repeat a value gets fewer ticks. A legend
    /// of the main axis rect built by make_legend gets smaller text where it
    /// would not fit the plotting area (see fit_legend). Off by default; for
    /// canvases with one axis rect and manual margins (a canvas of several
    /// axis rects places them itself from text_margins_px(rect)).
    void set_fit_texts(bool on);
    bool fit_texts() const { return fit_texts_; }
    /// The margins the axis texts need, in pixels, for the current ranges
    /// and tick counts.
    PixelMargins text_margins_px() const;
    /// Runs the fitting of set_fit_texts() now (a redraw runs it too) and
    /// lays the canvas out for its current size.
    void fit_texts_now();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_margins();
    /// Fewer ticks on `axis` until its labels are readable; true when it changed.
    bool thin_ticks(QCPAxis* axis);
    FigureMargins margins_ {};
    PixelMargins min_px_ {};
    std::map<QCPAxis*, std::size_t> cycle_pos_;
    bool fit_texts_ = false;
    bool fitting_ = false;
    /// The tick count each axis's ticker came with, restored before each fit.
    std::map<QCPAxis*, std::pair<QWeakPointer<QCPAxisTicker>, int>> preferred_ticks_;
};

// ---- where axis texts are drawn

/// The margins the texts of the axes of `rect` need, in pixels: how far the
/// axes on each side reach out from the plotting area (offset, ticks, tick
/// labels and title) for their current ranges and tick counts.
PixelMargins text_margins_px(const QCPAxisRect* rect);

/// The texts of one axis as QCustomPlot draws them for the axis's current
/// range and ticker and its axis rect's current place (after a redraw or
/// fit_texts_now): the tick labels shown, in tick order, each with its
/// rectangle in widget pixels (labels QCustomPlot leaves out because they
/// would cross the widget's edge along the axis are not listed), and the
/// rectangle of the axis title (empty without title). An axis that is
/// hidden or draws no ticks has no tick labels.
struct AxisTexts {
    std::vector<QString> labels;
    std::vector<QRect> label_rects;
    QRect title_rect;
};
AxisTexts axis_texts(QCPAxis* axis);

/// True when the labels are all different and no two rectangles overlap or
/// come closer than `gap_px` along the axis.
bool tick_labels_readable(const AxisTexts& t, Qt::Orientation along, int gap_px);

// ---- axis scales and ticks

/// Base-10 logarithmic scale: ticks at powers of ten labelled 10^k, minor
/// ticks at 2..9 times each decade; the current range is clamped to what
/// the axis accepts.
void set_log_scale(QCPAxis* axis);
/// Linear scale with the automatic ticker.
void set_linear_scale(QCPAxis* axis);
/// True when the axis has the logarithmic scale.
bool is_log_scale(const QCPAxis* axis);
/// Sets limits; on a log axis they are clamped first (QCustomPlot ignores
/// ranges it cannot show).
void set_axis_limits(QCPAxis* axis, double lo, double hi);

/// Base-10 ticks: powers of ten (every n-th decade when more than the tick
/// count, eight unless changed, would be labelled),
/// minor ticks at 2..9 times each decade when the majors are one decade
/// apart, else at the skipped decades.
class Log10Ticker : public QCPAxisTickerLog {
public:
    Log10Ticker();

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QVector<double> createSubTickVector(int subTickCount, const QVector<double>& ticks) override;
};

/// Tick texts from a function of the tick value.
using TickFormatter = std::function<std::string(double)>;

/// Automatic linear ticks whose labels come from `fmt`.
class FormattedTicker : public QCPAxisTicker {
public:
    explicit FormattedTicker(TickFormatter fmt)
        : fmt_(std::move(fmt))
    {
    }

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    TickFormatter fmt_;
};

/// Ticks of an axis whose data were plotted through `symlog_transform`: major
/// ticks at T(0) and T(+-10^k), minor ticks at T(m 10^k), labels showing the
/// untransformed value through `fmt`.
class SymlogTicker : public QCPAxisTicker {
public:
    SymlogTicker(double linthresh, TickFormatter fmt)
        : linthresh_(linthresh)
        , fmt_(std::move(fmt))
    {
        setTickCount(11); // at most eleven labelled ticks
    }
    double linthresh() const { return linthresh_; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
        QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels) override;

private:
    double linthresh_;
    TickFormatter fmt_;
};

/// Linear scale on data already transformed with `symlog_transform(., linthresh)`.
void set_symlog_scale(QCPAxis* axis, double linthresh, TickFormatter fmt);
/// Linear scale with labels from `fmt`.
void set_formatted_linear_scale(QCPAxis* axis, TickFormatter fmt);

/// Fits the axis to the data of every plottable on it, hidden ones
/// included, widened by `margin` of the span at each end (in decades on a
/// log axis). An axis without data keeps its range.
void autoscale(QCPAxis* axis, double margin = 0.05);

/// Shows or hides an axis with its spine, ticks, tick labels and label.
void set_axis_shown(QCPAxis* axis, bool shown);

} // namespace quorvane::plot
