// SPDX-License-Identifier: MIT
// The data span of an axis and the padded fit, on a real (offscreen) canvas:
// keys against a key axis and values against a value axis, hidden lines
// counted, NaN gaps left out, an axis without data untouched.
#include "gui/plot/data_range.hpp"
#include "gui/plot/plot_canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

namespace quorvane::plot {
namespace {

using Span = std::optional<std::pair<double, double>>;

Span span(const QCPAxis* axis)
{
    const auto r = data_range(axis);
    return r ? Span(std::pair(r->lower, r->upper)) : std::nullopt;
}

TEST(DataRange, UnitesKeysOrValuesOfEveryLineOnTheAxis)
{
    PlotCanvas canvas;
    EXPECT_EQ(span(canvas.xAxis), std::nullopt);
    const double nan = std::nan("");
    canvas.add_line(canvas.xAxis, canvas.yAxis, { 1, 2, 4 }, { -3, nan, 0 }, {});
    QCPGraph* hidden = canvas.add_line(canvas.xAxis, canvas.yAxis, { 0, 3 }, { 2, 5 }, {});
    hidden->setVisible(false);
    // A line whose keys run along the left axis: its values belong to the bottom one.
    canvas.add_line(canvas.yAxis2, canvas.xAxis2, { -10, 10 }, { 7, 8 }, {});
    EXPECT_EQ(span(canvas.xAxis), Span({ 0.0, 4.0 }));
    EXPECT_EQ(span(canvas.yAxis), Span({ -3.0, 5.0 }));
    EXPECT_EQ(span(canvas.yAxis2), Span({ -10.0, 10.0 }));
    EXPECT_EQ(span(canvas.xAxis2), Span({ 7.0, 8.0 }));
    // Only gaps: no data.
    PlotCanvas gaps;
    gaps.add_line(gaps.xAxis, gaps.yAxis, { 1, 2 }, { nan, nan }, {});
    EXPECT_EQ(span(gaps.yAxis), std::nullopt);
}

TEST(DataRange, PaddedFitWidensBySpanOrByTheFlatPad)
{
    PlotCanvas canvas;
    const struct {
        QCPRange range;
        double lower, upper;
    } cases[] = {
        { QCPRange(0, 10), -0.5, 10.5 }, { QCPRange(-4, -2), -4.1, -1.9 },
        { QCPRange(3, 3), 2.75, 3.25 }, // a single value: the flat pad
    };
    for (const auto& c : cases) {
        set_padded_range(canvas.xAxis, c.range, 0.05, 0.25);
        EXPECT_DOUBLE_EQ(canvas.xAxis->range().lower, c.lower) << c.range.lower;
        EXPECT_DOUBLE_EQ(canvas.xAxis->range().upper, c.upper) << c.range.lower;
    }
}

} // namespace
} // namespace quorvane::plot
