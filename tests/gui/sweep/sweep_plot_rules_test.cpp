// SPDX-License-Identifier: MIT
// What the sweep plot shows (views, labels, titles, scales, the peak mark)
// and the arithmetic of drawing it (data limits, narrow log-axis ticks, the
// legend spot that covers the fewest points).
#include "gui/sweep/sweep_plot_rules.hpp"
#include "model/decimal_number.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;
using namespace quorvane::sweep_plot;

namespace {

SweepResult result_of(
    SweepParam param, int layer, std::string material, std::string label, std::vector<SweepRow> rows = {})
{
    SweepResult r;
    r.param = param;
    r.layer_index = layer;
    r.layer_material = std::move(material);
    r.label = std::move(label);
    r.rows = std::move(rows);
    return r;
}

const std::vector<SweepRow> TRANSPORT_ROWS = {
    { { "value", 10 }, { "Rsheet_ohm_sq", 500 }, { "nsheet_cm2", 5e11 }, { "peak_field_Vpcm", 1e5 } },
    { { "value", 20 }, { "Rsheet_ohm_sq", 800 }, { "nsheet_cm2", 3e11 }, { "peak_field_Vpcm", 2e5 } },
};

SweepRow qe_row(double v, double ext, double inner, double absorbed, std::optional<double> swept = {})
{
    SweepRow r { { "value", v }, { "QE_ext", ext }, { "QE_internal", inner },
        { "absorbed_fraction", absorbed } };
    if (swept)
        r.set("absorbed_swept", *swept);
    return r;
}

} // namespace

TEST(SweepPlotSpec, LabelsTitlesAndScalesOfTheSingleView)
{
    struct Case {
        SweepResult result;
        std::optional<std::string> fom;
        std::string device;
        std::string x_label, y_label, title, legend;
        bool y_log;
    };
    const std::vector<Case> cases = {
        { result_of(SweepParam::THICKNESS, 1, "AlGaAs", "thickness (nm)", TRANSPORT_ROWS), std::nullopt, "",
            "Layer 1 (AlGaAs) thickness (nm)", "Sheet resistance (Ω/sq)", "Sheet resistance vs thickness",
            "Sheet resistance", true },
        { result_of(SweepParam::TEMPERATURE, 0, "GaAs", "temperature (K)"), "ionised_fraction_swept", "",
            "temperature (K)", "Ionised fraction (swept layer)",
            "Ionised fraction (swept layer) vs temperature", "Ionised fraction (swept layer)", false },
        { result_of(SweepParam::DOPING, 2, "GaAs", "Na (cm^-3, surface-side)"), "peak_field_Vpcm", "",
            "Layer 2 (GaAs) Na (cm^-3, surface-side)", "Peak electric field (V/cm)",
            "Peak electric field vs doping", "Peak electric field", true },
        { result_of(SweepParam::THICKNESS, 1, "AlGaAs", "thickness (nm)", TRANSPORT_ROWS), std::nullopt,
            "sample A", "Layer 1 (AlGaAs) thickness (nm)", "Sheet resistance (Ω/sq)",
            "sample A: Sheet resistance vs thickness", "Sheet resistance", true },
        // A figure the table does not list: the key is its label, no unit, linear.
        { result_of(SweepParam::X, 0, "AlGaAs", "Al fraction (x, %)"), "my_figure", "",
            "Layer 0 (AlGaAs) Al fraction (x, %)", "my_figure", "my_figure vs x", "my_figure", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const PlotSpec s = plot_spec(c.result, { .device = c.device, .fom = c.fom });
        EXPECT_EQ(s.view, View::single);
        EXPECT_EQ(s.x_label, c.x_label);
        EXPECT_EQ(s.y_label, c.y_label);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.y_log, c.y_log);
        ASSERT_EQ(s.curves.size(), 1u);
        EXPECT_EQ(s.curves[0].label, c.legend);
        EXPECT_EQ(s.curves[0].marker, Marker::circle);
        EXPECT_EQ(s.curves[0].style, "-");
        EXPECT_EQ(s.curves[0].color, BLUE);
    }
}

TEST(SweepPlotSpec, MissingFiguresAreGapsAndNoRowsGiveTheDefaultView)
{
    // A figure no row holds: all NaN, still one legend entry.
    std::vector<SweepRow> rows = TRANSPORT_ROWS;
    rows.push_back({ { "value", 30 }, { "Rsheet_ohm_sq", 900 } });
    const PlotSpec s = plot_spec(
        result_of(SweepParam::THICKNESS, 0, "GaAs", "thickness (nm)", rows), { .fom = "nsheet_cm2" });
    ASSERT_EQ(s.curves.size(), 1u);
    EXPECT_EQ(s.x, (std::vector<double> { 10, 20, 30 }));
    EXPECT_EQ(s.curves[0].y[1], 3e11);
    EXPECT_TRUE(std::isnan(s.curves[0].y[2]));
    const PlotSpec none = plot_spec(
        result_of(SweepParam::THICKNESS, 0, "GaAs", "thickness (nm)", rows), { .fom = "psheet_cm2" });
    EXPECT_EQ(none.curves[0].label, "Sheet hole density");
    for (double v : none.curves[0].y)
        EXPECT_TRUE(std::isnan(v));

    const PlotSpec empty = plot_spec(result_of(SweepParam::THICKNESS, 3, "InGaAs", "thickness (nm)"));
    EXPECT_EQ(empty.view, View::single);
    EXPECT_TRUE(empty.x.empty());
    ASSERT_EQ(empty.curves.size(), 1u);
    EXPECT_TRUE(empty.curves[0].y.empty());
    EXPECT_EQ(empty.title, "Sheet resistance vs thickness");
    EXPECT_EQ(empty.x_label, "Layer 3 (InGaAs) thickness (nm)");
}

TEST(SweepPlotSpec, QuantumEfficiencyViewsOnlyForResultsThatHaveThem)
{
    const SweepResult plain = result_of(SweepParam::THICKNESS, 1, "GaAs", "thickness (nm)", TRANSPORT_ROWS);
    // decompose is ignored without QE; asking for QE_ext gives its single view, linear, all gaps.
    EXPECT_EQ(plot_spec(plain, { .decompose = true }).view, View::single);
    const PlotSpec asked = plot_spec(plain, { .decompose = true, .fom = "QE_ext" });
    EXPECT_EQ(asked.view, View::single);
    EXPECT_EQ(asked.curves[0].label, "External & internal QE");
    EXPECT_FALSE(asked.y_log);
    EXPECT_TRUE(std::isnan(asked.curves[0].y[0]));

    const SweepResult qe = result_of(SweepParam::THICKNESS, 1, "GaAs", "thickness (nm)",
        { qe_row(100, 0.1, 0.3, 0.5, 0.2), qe_row(200, 0.4, 0.5, 0.7), qe_row(300, 0.4, 0.45, 0.8, 0.3) });
    const PlotSpec v = plot_spec(qe); // the default figure of such a result is QE_ext
    EXPECT_EQ(v.view, View::qe);
    ASSERT_EQ(v.curves.size(), 2u);
    EXPECT_EQ(v.curves[1].label, "Internal QE (emitted / absorbed)");
    EXPECT_EQ(v.curves[1].marker, Marker::square);
    EXPECT_EQ(v.curves[1].style, "--");
    EXPECT_EQ(v.y_label, "Quantum efficiency");
    EXPECT_EQ(v.title, "QE vs thickness");

    const PlotSpec d = plot_spec(qe, { .device = "pc", .decompose = true });
    EXPECT_EQ(d.view, View::decomposition);
    ASSERT_EQ(d.curves.size(), 4u);
    EXPECT_EQ(d.curves[1].label, "Absorbed in swept layer (L1)");
    EXPECT_TRUE(std::isnan(d.curves[1].y[1]));
    EXPECT_EQ(d.curves[3].label, "External QE (emitted / incident)");
    EXPECT_EQ(d.curves[3].width_pt, 2.0);
    EXPECT_EQ(d.title, "pc: QE decomposition vs thickness");
    // Two equal maxima: the earlier point is marked.
    ASSERT_TRUE(d.peak);
    EXPECT_EQ(d.peak->index, 1u);
    EXPECT_EQ(d.peak->x, 200.0);
    EXPECT_EQ(d.peak->text, "peak 200");

    // A QE view reads its figures from every row.
    SweepResult broken = qe;
    broken.rows[2] = { { "value", 300 }, { "QE_ext", 0.2 }, { "absorbed_fraction", 0.1 } };
    EXPECT_THROW(plot_spec(broken), LookupError);
    EXPECT_THROW(plot_spec(broken, { .decompose = true }), LookupError);
}

TEST(SweepPlotDrawing, DataLimitsPadFivePercentOnTheAxisScale)
{
    const double nan = std::nan("");
    const auto lin = data_limits({ 2, nan, 42 }, false);
    ASSERT_TRUE(lin);
    EXPECT_DOUBLE_EQ(lin->first, 0.0);
    EXPECT_DOUBLE_EQ(lin->second, 44.0);
    // Log: 5 % of the decades, zero and negative values left out.
    const auto lg = data_limits({ 1e10, 0.0, -5.0, 1e12 }, true);
    ASSERT_TRUE(lg);
    EXPECT_NEAR(std::log10(lg->first), 9.9, 1e-12);
    EXPECT_NEAR(std::log10(lg->second), 12.1, 1e-12);
    // One value still gets a span; nothing usable gives none.
    const auto one = data_limits({ 5.0 }, false);
    ASSERT_TRUE(one);
    EXPECT_LT(one->first, 5.0);
    EXPECT_GT(one->second, 5.0);
    EXPECT_FALSE(data_limits({ nan, 0.0, -1.0 }, true));
    EXPECT_FALSE(data_limits({}, false));
}

TEST(SweepPlotDrawing, LogTicksKeepLabelsOnNarrowRanges)
{
    struct Case {
        double lo, hi;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        { 5e9, 2e12, { "1e10", "1e11", "1e12" } }, // whole decades
        { 2.5e11, 9.5e11, { "3e11", "4e11", "5e11", "6e11", "7e11", "8e11", "9e11" } }, // inside a decade
        { 4e10, 6e11, { "5e10", "1e11", "2e11", "5e11" } }, // many multiples: 1, 2, 5 only
        { 3.05e11, 3.95e11, { "3.2e11", "3.4e11", "3.6e11", "3.8e11" } }, // less than one multiple step
        { 1.85e11, 3.5e11, { "2e11", "2.5e11", "3e11", "3.5e11" } }, // two multiples are too few labels
        { 1e-3, 1e13, { "1e-3", "1e0", "1e3", "1e6", "1e9", "1e12" } }, // every 3rd decade
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        const LogTicks t = log_ticks(c.lo, c.hi);
        EXPECT_EQ(t.labels, c.labels);
        ASSERT_EQ(t.major.size(), t.labels.size());
        for (double v : t.major) {
            EXPECT_GE(v, c.lo * (1 - 1e-9));
            EXPECT_LE(v, c.hi * (1 + 1e-9));
        }
    }
    // Minor ticks at 2..9 of each decade of a wide range.
    const LogTicks wide = log_ticks(1e10, 1e11);
    EXPECT_EQ(wide.minor.size(), 8u);
    EXPECT_NEAR(wide.minor.front(), 2e10, 1);
    EXPECT_TRUE(log_ticks(0.0, 10.0).major.empty());
}

// A sheet resistance near 16.95 Ohm/sq read "1.695x10^1" on its log axis.
TEST(SweepPlotDrawing, LogTicksInsideADecadeReadAsPlainDecimals)
{
    struct Case {
        double lo, hi;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        { 16.88, 17.02, { "16.90", "16.95", "17.00" } }, // round values, one step's digits
        { 14.5, 18.5, { "15", "16", "17", "18" } },
        { 16.93, 17.4, { "17.0", "17.1", "17.2", "17.3", "17.4" } },
        { 0.975, 1.012, { "0.98", "0.99", "1.00", "1.01" } }, // across a power of ten
        { 150, 850, { "200", "300", "400", "500", "600", "700", "800" } }, // multiples
        { 5.5, 55, { "10", "20", "50" } }, // many multiples: 1, 2, 5
        { 2.5e-3, 9.5e-3, { "0.003", "0.004", "0.005", "0.006", "0.007", "0.008", "0.009" } },
        { 61000, 67000, { "62000", "64000", "66000" } },
        // Beyond 0.001 .. 99999 the power form is shorter.
        { 2.5e-4, 5.5e-4, { "3e-4", "4e-4", "5e-4" } },
        { 1.6e17, 1.75e17, { "1.6e17", "1.65e17", "1.7e17", "1.75e17" } },
        { 1.2e5, 4.5e5, { "2e5", "3e5", "4e5" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        const LogTicks t = log_ticks(c.lo, c.hi);
        EXPECT_EQ(t.labels, c.labels);
    }
}

// Every narrow range, wherever it sits in its decade: a few distinct labels
// that say their own tick's value, in plain decimals of one length class.
TEST(SweepPlotDrawing, NarrowLogRangesLabelEachTickWithItsValue)
{
    for (double centre = 0.0012; centre < 9e4; centre *= 1.37) {
        for (double rel : { 0.002, 0.01, 0.05, 0.3 }) {
            const double lo = centre * (1 - rel), hi = centre * (1 + rel);
            SCOPED_TRACE(::testing::Message() << lo << " .. " << hi);
            const LogTicks t = log_ticks(lo, hi);
            ASSERT_EQ(t.labels.size(), t.major.size());
            EXPECT_GE(t.labels.size(), 2u);
            EXPECT_LE(t.labels.size(), 9u);
            std::size_t digits = std::string::npos;
            for (std::size_t i = 0; i < t.labels.size(); ++i) {
                const std::string& s = t.labels[i];
                EXPECT_EQ(s.find('e'), std::string::npos) << s;
                EXPECT_NEAR(read_number_text(s).value_or(-1.0), t.major[i], 1e-9 * t.major[i]) << s;
                if (i > 0) {
                    EXPECT_NE(s, t.labels[i - 1]);
                }
                const std::size_t point = s.find('.');
                const std::size_t d = point == std::string::npos ? 0 : s.size() - point - 1;
                if (digits == std::string::npos)
                    digits = d;
                EXPECT_EQ(d, digits) << s;
            }
        }
    }
}

TEST(SweepPlotDrawing, LegendGoesWhereItCoversFewestPoints)
{
    const Box area { 0, 0, 400, 300 };
    const double w = 100, h = 40;
    // A line rising to the upper right: the upper-left corner is free.
    const std::vector<std::vector<std::pair<double, double>>> rising = { { { 10, 290 }, { 200, 150 },
        { 390, 10 } } };
    EXPECT_EQ(best_legend_spot(rising, area, w, h), LegendSpot::upper_left);
    // Falling from the upper left: upper right.
    const std::vector<std::vector<std::pair<double, double>>> falling = { { { 10, 10 }, { 200, 150 },
        { 390, 290 } } };
    EXPECT_EQ(best_legend_spot(falling, area, w, h), LegendSpot::upper_right);
    // No data: the first spot tried.
    EXPECT_EQ(best_legend_spot({}, area, w, h), LegendSpot::upper_right);
    // A segment crossing a box counts even with no point inside it; a NaN breaks the line.
    const std::vector<std::vector<std::pair<double, double>>> across = { { { 0, 20 }, { 400, 20 } } };
    EXPECT_EQ(best_legend_spot(across, area, w, h), LegendSpot::lower_left);
    const double nan = std::nan("");
    // Lines along the top, middle and bottom bands: only a break in the top one frees the upper centre.
    const std::vector<std::pair<double, double>> middle = { { 0, 150 }, { 400, 150 } };
    const std::vector<std::pair<double, double>> bottom = { { 0, 280 }, { 400, 280 } };
    EXPECT_EQ(best_legend_spot({ { { 0, 20 }, { 400, 20 } }, middle, bottom }, area, w, h),
        LegendSpot::lower_center);
    EXPECT_EQ(best_legend_spot({ { { 0, 20 }, { nan, nan }, { 400, 20 } }, middle, bottom }, area, w, h),
        LegendSpot::upper_center);
    const Box lr = legend_box(LegendSpot::lower_right, area, w, h);
    EXPECT_EQ(lr.left, 300);
    EXPECT_EQ(lr.top, 260);
}
