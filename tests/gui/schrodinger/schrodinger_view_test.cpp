// SPDX-License-Identifier: MIT
// Summary, states table, report body and channel-figure plan of the
// Schrödinger window, checked without widgets.
#include "gui/schrodinger/schrodinger_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;
using namespace quorvane::schrodinger_view;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

ChannelView channel(std::string name, std::vector<double> levels)
{
    ChannelView ch;
    ch.name = std::move(name);
    ch.E_levels_eV = levels;
    ch.abs_levels_eV = levels;
    return ch;
}

ChannelView with_sheet(
    ChannelView ch, std::optional<double> total, std::optional<std::vector<double>> by_level = {})
{
    ch.sheet_density_m2 = total;
    ch.sheet_density_by_level_m2 = by_level;
    return ch;
}

} // namespace

TEST(SchrodingerNumberForms, SpelledAsTheWindowShowsThem)
{
    EXPECT_EQ(general_form(300.0), "300");
    EXPECT_EQ(general_form(77.5), "77.5");
    EXPECT_EQ(general_form(49.9999999), "50");
    EXPECT_EQ(general_form(1e-5), "1e-05");
    EXPECT_EQ(general_form(1234567.0), "1.23457e+06");
    EXPECT_EQ(exp2_form(2.5e12), "2.50e+12");
    EXPECT_EQ(exp2_form(-3.3e10), "-3.30e+10");
    EXPECT_EQ(exp2_form(0.0), "0.00e+00");
    EXPECT_EQ(fixed4_form(-0.05), "-0.0500");
    EXPECT_EQ(fixed4_form(NaN), "nan");
    EXPECT_EQ(fixed4_form(-NaN), "nan");
    EXPECT_EQ(temperature_text(300.0), "300 K");
    EXPECT_EQ(temperature_text(77.5), "77.5 K");
    EXPECT_EQ(temperature_text(std::nullopt), "?");
}

TEST(SchrodingerSummary, FirstLinesAndOptionalLines)
{
    std::vector<double> x(501);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.1 * static_cast<double>(i);
    const std::vector<ChannelView> chs = { channel("Electron", { 0.05, 0.1 }), channel("Heavy hole", {}) };
    SummaryInput in { .x_nm_region = x,
        .temperature = temperature_text(300.0),
        .states = states_text(chs),
        .sheet_density = "n/a",
        .feedback = {},
        .warnings = {} };
    EXPECT_EQ(summary_text(in),
        "Region 0–50 nm · 501 points · T 300 K\nStates: Electron 2 · Heavy hole none\nSheet density: n/a");
    in.feedback = "converged, 4 iterations";
    in.warnings = "w";
    EXPECT_EQ(summary_text(in),
        "Region 0–50 nm · 501 points · T 300 K\nStates: Electron 2 · Heavy hole none\nSheet density: n/a\n"
        "Feedback: converged, 4 iterations\nWarnings: w");
}

TEST(SchrodingerSummary, SheetDensitySignificanceRule)
{
    // 0.001 × 1e4 cm⁻² is exactly 10 cm⁻² in double arithmetic, so the boundary case is exact.
    ASSERT_EQ(0.001 * 1e4, 10.0);
    struct Case {
        const char* what;
        std::vector<ChannelView> channels;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "light holes negligible",
            { with_sheet(channel("Electron", { 0.1 }), 2.5e16),
                with_sheet(channel("Heavy hole", { 0.1 }), -1e15),
                with_sheet(channel("Light hole", { 0.1 }), 1e12) },
            "Electron 2.50e+12 cm⁻²; Heavy hole 1.00e+11 cm⁻²  (Light hole negligible)" },
        { "exactly a thousandth is significant",
            { with_sheet(channel("Electron", { 0.1 }), 1e8),
                with_sheet(channel("Heavy hole", { 0.1 }), 1e5) },
            "Electron 1.00e+04 cm⁻²; Heavy hole 1.00e+01 cm⁻²" },
        { "just below a thousandth is negligible",
            { with_sheet(channel("Electron", { 0.1 }), 1e8),
                with_sheet(channel("Heavy hole", { 0.1 }), 99999.0) },
            "Electron 1.00e+04 cm⁻²  (Heavy hole negligible)" },
        { "all zero: none significant",
            { with_sheet(channel("Electron", { 0.1 }), 0.0),
                with_sheet(channel("Heavy hole", { 0.1 }), 0.0) },
            "n/a  (Electron, Heavy hole negligible)" },
        { "total wins over the per-level values",
            { with_sheet(channel("Electron", { 0.1, 0.2 }), 3e15, std::vector<double> { 1e15, 1e15 }) },
            "Electron 3.00e+11 cm⁻²" },
        { "per-level sum ignores NaN",
            { with_sheet(
                channel("Electron", { 0.1, 0.2 }), std::nullopt, std::vector<double> { 1e15, NaN }) },
            "Electron 1.00e+11 cm⁻²" },
        { "empty per-level list counts as 0",
            { with_sheet(channel("Electron", { 0.1 }), std::nullopt, std::vector<double> {}) },
            "n/a  (Electron negligible)" },
        { "levels but no sheet field", { channel("Electron", { 0.1 }) }, "n/a" },
        { "channel without levels is left out",
            { with_sheet(channel("Electron", { 0.1 }), 1e16), with_sheet(channel("Heavy hole", {}), 1e10) },
            "Electron 1.00e+12 cm⁻²" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sheet_density_text(c.channels, false), c.expected) << c.what;
    EXPECT_EQ(sheet_density_text(cases[0].channels, true), "not calculated in contact-bias mode");
}

TEST(SchrodingerSummary, FeedbackText)
{
    EXPECT_FALSE(feedback_text(std::nullopt));
    EXPECT_FALSE(feedback_text(QuantumFeedbackInfo { .enabled = false, .warning = "not applied" }));
    EXPECT_EQ(feedback_text(QuantumFeedbackInfo { .enabled = true, .converged = false }),
        "not converged, ? iterations");
    EXPECT_EQ(feedback_text(QuantumFeedbackInfo { .enabled = true, .converged = true, .iterations = 7 }),
        "converged, 7 iterations");
}

TEST(SchrodingerSummary, WarningsShortenNoBoundPieces)
{
    const std::string hh = "No bound heavy hole states found in the specified Schrödinger region.";
    const std::string lh = "No bound light hole states found in the specified Schrödinger region.";
    EXPECT_FALSE(warnings_text(""));
    EXPECT_FALSE(warnings_text("None"));
    EXPECT_EQ(warnings_text("Other thing"), "Other thing");
    // The shortened item comes first even when another warning came first.
    EXPECT_EQ(warnings_text("Other thing; " + hh + "; " + lh),
        "no bound heavy hole, light hole states in the region; Other thing");
    // "No bound  states ..." has no kind: taken unchanged.
    EXPECT_EQ(warnings_text("No bound  states found in the specified Schr"),
        "No bound  states found in the specified Schr");
}

TEST(SchrodingerTable, RowsHeadersAndCaption)
{
    ChannelView e = channel("Electron", { 0.05, 0.12, 0.2 });
    e.abs_levels_eV = { 0.15, 0.22 }; // shorter than the levels
    e.sheet_density_by_level_m2 = std::vector<double> { -2.5e16, 1e15 };
    e.level_sheet_texts = { "-2.50e+12", "1.00e+11" };
    const std::vector<ChannelView> chs = { e, channel("Heavy hole", {}), channel("Light hole", { 0.01 }) };

    const auto rows = table_rows(chs, false);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (TableRow { "Electron", "1", "0.0500", "0.1500", "-2.50e+12" }));
    EXPECT_EQ(rows[2], (TableRow { "Electron", "3", "0.2000", "nan", "n/a" }));
    EXPECT_EQ(rows[3], (TableRow { "Light hole", "1", "0.0100", "0.0100", "n/a" }));
    for (const auto& r : table_rows(chs, true))
        EXPECT_EQ(r[4], "omitted");

    EXPECT_EQ(table_caption(false), "States and sheet density");
    EXPECT_EQ(table_caption(true), "States (occupation omitted)");
    EXPECT_EQ(table_headers(false)[4], "Sheet density\n(cm⁻²)");
    EXPECT_EQ(table_headers(true)[4], "Occupation");
}

TEST(SchrodingerReport, BodyLayout)
{
    const auto h = table_headers(false);
    const std::vector<std::string> headers(h.begin(), h.end());
    const std::string header_line =
        "  Channel | Level | Confinement energy (eV) | Absolute energy (eV) | Sheet density (cm⁻²)";
    // A window that never received a result; a blank summary is left out with its empty line.
    EXPECT_EQ(report_body("  \n ", "States and sheet density", headers, {}, TABLE_NOTE),
        "States and sheet density\n" + header_line + "\n\n" + TABLE_NOTE);
    // Line breaks in cells are kept; an empty note adds nothing.
    EXPECT_EQ(report_body(" S \n", "cap", { "a\nb", "" }, { { "x\ny", "" } }, " "),
        "S\n\ncap\n  a b | \n  x\ny | ");
}

TEST(SchrodingerPlot, EnvelopeAmplitudeAndCap)
{
    struct Case {
        double span;
        std::vector<double> levels;
        double amp;
    };
    const std::vector<Case> cases = {
        { 1.0, { -0.2, -0.15, 0.3 }, 0.014 }, // spacing cap: 0.28 × 0.05
        { 0.0, { 0.1 }, 0.003 }, // single level: floor
        { 0.5, { 0.1, 0.1 + 1e-7 }, 0.02 }, // a 1e-7 eV spacing does not count
        { 0.05, { 0.1, 0.1 + 1e-7 }, 0.003 }, // ... and the floor wins
        { 0.1, { 0.0, 0.001 }, 0.003 }, // floor wins over the spacing cap
        { 0.5, { NaN, 0.0, 1.0 }, 0.02 }, // NaN levels take no part in the spacing
    };
    for (const auto& c : cases)
        EXPECT_NEAR(envelope_amplitude(c.span, c.levels), c.amp, 1e-15) << "span " << c.span;
    EXPECT_EQ(envelope_count(8, 8), 6);
    EXPECT_EQ(envelope_count(3, 5), 3);
    EXPECT_EQ(envelope_count(0, 5), 0);
    const std::vector<double> psi = { 0.0, -2.0, 1.0 };
    const auto p = normalised_probability(psi);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
    EXPECT_DOUBLE_EQ(p[2], 0.25);
    const std::vector<double> zero = { 0.0, 0.0 };
    EXPECT_EQ(normalised_probability(zero), (std::vector<double> { 0.0, 0.0 }));
}

TEST(SchrodingerPlot, VerticalLimits)
{
    struct Case {
        std::vector<double> y;
        double floor;
        double lo, hi;
    };
    const std::vector<Case> cases = {
        { { -1.2, 0.0, 0.3 }, PANEL_PAD_FLOOR_eV, -1.32, 0.42 },
        { { 0.5, 0.5 }, PANEL_PAD_FLOOR_eV, 0.485, 0.515 },
        { { 0.5, 0.5 }, SHARED_PAD_FLOOR_eV, 0.48, 0.52 },
        { { NaN, 0.5, 0.5 }, SHARED_PAD_FLOOR_eV, 0.48, 0.52 },
    };
    for (const auto& c : cases) {
        const auto lim = y_limits(c.y, c.floor);
        ASSERT_TRUE(lim);
        EXPECT_NEAR(lim->first, c.lo, 1e-12);
        EXPECT_NEAR(lim->second, c.hi, 1e-12);
    }
    EXPECT_FALSE(y_limits({}, PANEL_PAD_FLOOR_eV));
    EXPECT_FALSE(y_limits({ NaN }, PANEL_PAD_FLOOR_eV));
}

namespace {

/// A well 0..10 nm: conduction profile 0.3 → 0 → 0.3, valence below by 1.5 eV.
struct WellFixture {
    std::vector<double> x = { 0, 2.5, 5, 7.5, 10 };
    WaveFunctions psi_e { 2, 5 };
    WaveFunctions psi_h { 8, 5 };
    WaveFunctions psi_l { 1, 5 };

    WellFixture()
    {
        for (std::size_t j = 0; j < 5; ++j) {
            psi_e(0, j) = std::sin(M_PI * static_cast<double>(j) / 4.0);
            psi_e(1, j) = std::sin(2 * M_PI * static_cast<double>(j) / 4.0);
            for (std::size_t i = 0; i < 8; ++i)
                psi_h(i, j) = 1.0 + static_cast<double>(i + j);
            psi_l(0, j) = psi_e(0, j);
        }
    }

    std::vector<ChannelView> channels()
    {
        ChannelView e = channel("Electron", { 0.05, 0.12 });
        e.key = "electron";
        e.colour = "#1f77b4";
        e.band_label = "Ec";
        e.conduction = true;
        e.band_profile_eV = { 0.3, 0.1, 0.0, 0.1, 0.3 };
        e.abs_levels_eV = { 0.05, 0.12 };
        e.psi = &psi_e;
        ChannelView h = channel("Heavy hole", {});
        h.key = "heavy_hole";
        h.colour = "#8b1e3f";
        h.band_label = "Ev";
        h.band_profile_eV = { -1.8, -1.6, -1.5, -1.6, -1.8 };
        h.E_levels_eV = { 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08 };
        for (double E : h.E_levels_eV)
            h.abs_levels_eV.push_back(-1.5 - E);
        h.psi = &psi_h;
        ChannelView l = channel("Light hole", { 0.03 });
        l.key = "light_hole";
        l.colour = "#c97b00";
        l.band_label = "Ev";
        l.band_profile_eV = h.band_profile_eV;
        l.abs_levels_eV = { -1.53 };
        l.psi = &psi_l;
        return { e, h, l };
    }
};

int count_lines(const Panel& p, bool dashed)
{
    int n = 0;
    for (const auto& l : p.lines)
        n += l.dashed == dashed;
    return n;
}

} // namespace

TEST(SchrodingerPlot, SplitPanelsEachDrawTheirOwnBandEdge)
{
    WellFixture f;
    const auto plan = plan_figure(f.x, f.channels(), true, true);
    ASSERT_TRUE(plan.split);
    ASSERT_EQ(plan.panels.size(), 3u);
    EXPECT_DOUBLE_EQ(plan.margins.top, 0.94);
    EXPECT_DOUBLE_EQ(plan.hspace, 0.34);
    EXPECT_EQ(plan.panels[0].title, "Electron: 2 bound states");
    EXPECT_EQ(plan.panels[1].title, "Heavy hole: 8 bound states");
    EXPECT_EQ(plan.panels[2].title, "Light hole: 1 bound state");
    EXPECT_FALSE(plan.panels[0].depth_label);
    EXPECT_TRUE(plan.panels[2].depth_label);
    for (const auto& p : plan.panels) {
        EXPECT_TRUE(p.small_title);
        EXPECT_EQ(p.lines.front().width, 1.4) << p.title; // band edge first
    }
    EXPECT_EQ(plan.panels[2].lines.front().label, "Ev");
    // Eight levels, eight states: eight dashed lines, six envelopes.
    EXPECT_EQ(count_lines(plan.panels[1], true), 8);
    EXPECT_EQ(plan.panels[1].fills.size(), 6u);
    EXPECT_EQ(plan.panels[1].lines[1].label, "Heavy hole levels");
    EXPECT_EQ(plan.panels[1].lines[2].label, "");

    // Electron envelopes hang upwards and peak exactly amp above their level; hole ones downwards.
    const Panel& pe = plan.panels[0];
    const double amp_e = envelope_amplitude(0.3, { 0.05, 0.12 });
    const PlotLine& env0 = pe.lines[3];
    EXPECT_NEAR(*std::max_element(env0.y.begin(), env0.y.end()), 0.05 + amp_e, 1e-12);
    EXPECT_EQ(env0.alpha, 0.75);
    EXPECT_EQ(pe.fills[0].base, 0.05);
    const Panel& pl = plan.panels[2];
    const PlotLine& envl = pl.lines.back();
    EXPECT_NEAR(
        *std::min_element(envl.y.begin(), envl.y.end()), -1.53 - envelope_amplitude(0.3, { -1.53 }), 1e-12);

    // Panel limits follow that panel's values with the 0.015 floor.
    const auto lim = y_limits(pe.yvals, PANEL_PAD_FLOOR_eV);
    EXPECT_EQ(pe.ylim, lim);
    EXPECT_NEAR(pe.ylim->first, -0.024, 1e-12);
}

TEST(SchrodingerPlot, SharedAxisDrawsEachBandOnce)
{
    WellFixture f;
    const auto plan = plan_figure(f.x, f.channels(), false, true);
    ASSERT_FALSE(plan.split);
    ASSERT_EQ(plan.panels.size(), 1u);
    const Panel& p = plan.panels[0];
    EXPECT_EQ(p.title, SHARED_TITLE);
    EXPECT_FALSE(p.small_title);
    EXPECT_DOUBLE_EQ(plan.margins.top, 0.91);
    int ec = 0, ev = 0;
    for (const auto& l : p.lines) {
        if (l.label == "Ec") {
            ++ec;
            EXPECT_EQ(l.colour, "#1f77b4");
        }
        if (l.label == "Ev") {
            ++ev;
            EXPECT_EQ(l.colour, "#8b1e3f");
        }
    }
    EXPECT_EQ(ec, 1);
    EXPECT_EQ(ev, 1);
    // The light-hole channel adds its level and one envelope whose span comes from its level
    // alone: amp = 0.003 eV.
    const PlotLine& lh_env = p.lines.back();
    EXPECT_EQ(lh_env.colour, "#c97b00");
    EXPECT_NEAR(*std::min_element(lh_env.y.begin(), lh_env.y.end()), -1.533, 1e-12);
    EXPECT_EQ(p.fills.size(), 2u + 6u + 1u);
    EXPECT_EQ(p.ylim, y_limits(p.yvals, SHARED_PAD_FLOOR_eV));

    // One channel asked to split: the shared layout.
    auto one = f.channels();
    one.resize(1);
    const auto single = plan_figure(f.x, one, true, true);
    EXPECT_FALSE(single.split);
    EXPECT_EQ(single.panels[0].title, SHARED_TITLE);
}

TEST(SchrodingerPlot, WithoutEnvelopesOrLevels)
{
    WellFixture f;
    auto chs = f.channels();
    const auto off = plan_figure(f.x, chs, true, false);
    for (const auto& p : off.panels) {
        EXPECT_TRUE(p.fills.empty());
        EXPECT_EQ(count_lines(p, false), 1); // only the band edge
    }
    // Limits then follow band edge and levels alone.
    EXPECT_NEAR(off.panels[0].ylim->second, 0.3 + 0.08 * 0.3, 1e-12);

    // A channel without levels: band edge only, no envelopes even with ψ rows.
    ChannelView empty = chs[1];
    empty.E_levels_eV.clear();
    empty.abs_levels_eV.clear();
    const auto plan = plan_figure(f.x, { chs[0], empty }, true, true);
    EXPECT_EQ(plan.panels[1].title, "Heavy hole: 0 bound states");
    EXPECT_EQ(plan.panels[1].lines.size(), 1u);
    EXPECT_TRUE(plan.panels[1].fills.empty());
    EXPECT_NEAR(plan.panels[1].ylim->first, -1.8 - 0.08 * 0.3, 1e-12);
}
