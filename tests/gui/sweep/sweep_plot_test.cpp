// SPDX-License-Identifier: MIT
// The sweep plot drawn on a real, offscreen canvas: a sheet resistance that
// changes by less than a decade reads as plain numbers, and the axis texts
// and the legend stay whole and apart at narrow sizes.
#include "gui/plot/draggable_legend.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/sweep/sweep_plot.hpp"
#include "support/axis_text_checks.hpp"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane {
namespace {

using gui::SweepPlot;

SweepResult thickness_sweep(std::vector<SweepRow> rows)
{
    SweepResult r;
    r.param = SweepParam::THICKNESS;
    r.layer_index = 2;
    r.layer_material = "AlGaAs";
    r.label = "thickness (nm)";
    r.rows = std::move(rows);
    return r;
}

/// A sheet resistance from 16.93 to 16.97 Ohm/sq over 2..42 nm.
SweepResult flat_sheet_resistance()
{
    std::vector<SweepRow> rows;
    for (int i = 0; i <= 10; ++i)
        rows.push_back({ { "value", 2.0 + 4.0 * i }, { "Rsheet_ohm_sq", 16.93 + 0.004 * i } });
    return thickness_sweep(std::move(rows));
}

/// Quantum efficiencies for the decomposition view: four long legend entries.
SweepResult efficiencies()
{
    std::vector<SweepRow> rows;
    for (int i = 0; i <= 8; ++i) {
        const double t = 5.0 * i;
        SweepRow r { { "value", t }, { "QE_ext", 0.2 + 0.03 * i - 0.003 * i * i },
            { "QE_internal", 0.6 - 0.01 * i }, { "absorbed_fraction", 0.3 + 0.05 * i } };
        r.set("absorbed_swept", 0.1 + 0.02 * i);
        rows.push_back(std::move(r));
    }
    return thickness_sweep(std::move(rows));
}

struct Canvas : ::testing::Test {
    plot::PlotCanvas canvas;
    std::unique_ptr<SweepPlot> drawn;
    void SetUp() override
    {
        canvas.resize(800, 450);
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }
    void draw(const SweepResult& r, const sweep_plot::PlotResultOptions& opt = {})
    {
        drawn.reset();
        gui::clear_sweep_figure(&canvas);
        drawn = gui::plot_result(&canvas, r, opt);
        canvas.draw_now();
    }
    void size_to(int w, int h)
    {
        canvas.resize(w, h);
        QApplication::processEvents();
        canvas.draw_now();
    }
};

// Near 16.95 Ohm/sq the logarithmic axis read "1.695×10¹".
TEST_F(Canvas, SheetResistanceWithinADecadeReadsAsPlainNumbers)
{
    draw(flat_sheet_resistance());
    ASSERT_TRUE(plot::is_log_scale(canvas.yAxis));
    for (const auto& [w, h] : { std::pair { 800, 450 }, { 420, 300 }, { 1200, 800 } }) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        size_to(w, h);
        const plot::AxisTexts y = plot::axis_texts(canvas.yAxis);
        ASSERT_GE(y.labels.size(), 2u);
        for (const QString& l : y.labels) {
            EXPECT_FALSE(l.contains('e')) << l.toStdString();
            const double v = l.toDouble();
            EXPECT_TRUE(v > 16.9 && v < 17.0) << l.toStdString();
        }
        EXPECT_EQ(test::axis_text_problems(canvas.yAxis, "resistance"), "");
        EXPECT_EQ(test::axis_text_problems(canvas.xAxis, "thickness"), "");
    }
}

// At narrow widths a legend began over the tick labels beside the plotting area.
TEST_F(Canvas, AxisTextsAndLegendKeepTheirPlaceAtNarrowSizes)
{
    for (const bool decompose : { false, true }) {
        draw(decompose ? efficiencies() : flat_sheet_resistance(), { .decompose = decompose });
        for (const auto& [w, h] : { std::pair { 800, 450 }, { 480, 360 }, { 360, 300 } }) {
            SCOPED_TRACE(
                ::testing::Message() << (decompose ? "decomposition " : "single ") << w << " x " << h);
            size_to(w, h);
            EXPECT_EQ(test::axis_text_problems(canvas.yAxis, "y"), "");
            EXPECT_EQ(test::axis_text_problems(canvas.xAxis, "x"), "");
            ASSERT_TRUE(drawn->legend);
            const QRect legend = drawn->legend->outerRect();
            const QRect area = canvas.axisRect()->rect();
            EXPECT_TRUE(area.contains(legend)) << test::rect_text(legend).toStdString() << " outside "
                                               << test::rect_text(area).toStdString();
            // The title stays above the plotting area, inside the canvas.
            EXPECT_GE(drawn->title->topLeft->pixelPosition().y(), 0.0);
            EXPECT_LE(drawn->title->bottomLeft->pixelPosition().y(), area.top() + 1.0);
        }
    }
}

/// Pictures for looking at the plot: set QUORVANE_SCREENSHOT_DIR.
TEST_F(Canvas, Screenshots)
{
    const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
    draw(flat_sheet_resistance());
    size_to(800, 450);
    EXPECT_TRUE(canvas.grab().save(QDir(dir).filePath("sweep_plot_rsheet_flat.png")));
    draw(efficiencies(), { .decompose = true });
    size_to(360, 300);
    EXPECT_TRUE(canvas.grab().save(QDir(dir).filePath("sweep_plot_decomposition_360.png")));
    size_to(800, 450);
    EXPECT_TRUE(canvas.grab().save(QDir(dir).filePath("sweep_plot_decomposition.png")));
}

} // namespace
} // namespace quorvane
