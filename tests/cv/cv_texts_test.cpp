// SPDX-License-Identifier: MIT
// The four texts of the C-V results compared with expected text for small
// sweeps: summary, 1/C² analysis, depletion width and raw data.
#include "cv/cv_analysis.hpp"
#include "cv/cv_analysis_internal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;
using A = CVResultsAnalysis;
using json = nlohmann::ordered_json;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

CVResult sweep_of(std::vector<double> V, std::vector<double> C, std::vector<double> Q = {})
{
    CVResult r;
    if (Q.empty())
        Q.assign(V.size(), 1e-8);
    r.V = std::move(V);
    r.C_Fpcm2 = std::move(C);
    r.Qtop_Cpcm2 = std::move(Q);
    r.attempted_points = r.total_points = static_cast<int>(r.V.size());
    return r;
}

/// Capacitances whose 1/C² is the line m·V + b at n biases from v0 to v1.
CVResult line_sweep(double m, double b, double v0, double v1, int n)
{
    std::vector<double> V, C;
    for (int i = 0; i < n; ++i) {
        const double v = v0 + (v1 - v0) * i / (n - 1);
        V.push_back(v);
        C.push_back(1.0 / std::sqrt(m * v + b));
    }
    return sweep_of(V, C);
}

CVSettings settings(const char* contact_type)
{
    CVSettings s;
    s.contact_type = cv_contact_type_from_string(contact_type);
    return s;
}

/// Surface profile of a semiconductor only (eps 12.9) with the given net doping blocks.
CVProfileView semi_profile(const std::vector<double>& net_cm3)
{
    CVProfileView v;
    const std::size_t n = net_cm3.size();
    v.eps_r = std::vector<double>(n, 12.9);
    v.x_nm = std::vector<double>(n);
    v.is_insulator = std::vector<std::uint8_t>(n, 0);
    v.ND_m3 = std::vector<double>(n, 0.0);
    v.NA_m3 = std::vector<double>(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        (*v.x_nm)[i] = static_cast<double>(i);
        (net_cm3[i] > 0 ? (*v.ND_m3)[i] : (*v.NA_m3)[i]) = std::fabs(net_cm3[i]) * 1e6;
    }
    return v;
}

std::vector<double> pn(double top, double rear)
{
    std::vector<double> net(10, top);
    net.insert(net.end(), 3, 0.0);
    net.insert(net.end(), 10, rear);
    return net;
}

/// 10 nm of εr 3.9 on εr 11.7 (C_ox = 345.31 nF/cm²).
CVProfileView mos_profile()
{
    CVProfileView v;
    v.x_nm = std::vector<double> {};
    v.eps_r = std::vector<double> {};
    v.is_insulator = std::vector<std::uint8_t> {};
    for (int i = 0; i <= 30; ++i) {
        v.x_nm->push_back(i);
        v.eps_r->push_back(i < 10 ? 3.9 : 11.7);
        v.is_insulator->push_back(i < 10);
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Summary

TEST(CVTexts, SummaryOfAFinishedAndAStoppedSweep)
{
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = -0.4;
    s.v_step = -0.2;
    auto cv = sweep_of({ -0.4, -0.2, 0.0 }, { 4.5e-8, 5e-8, 6e-8 }, { 1.234e-7, 1.1e-7, 1e-7 });
    const A a(cv, &s, nullptr, nullptr);
    const std::string body = "Bias start / stop / step (V): 0.000  -0.400  -0.200\n"
                             "Contact configuration: Schottky / Ohmic\n"
                             "Minority carriers: frozen for C-V\n"
                             "Relative permittivity: 12.900\n"
                             "\n"
                             "Capacitance (@ 0.00 V): 60.000 nF/cm²\n"
                             "Capacitance (@ -0.40 V): 45.000 nF/cm²\n"
                             "\n"
                             "Free charge density (@ 0.00 V): 1.000e-07 C/cm²\n"
                             "Free charge density (@ -0.40 V): 1.234e-07 C/cm²\n";
    EXPECT_EQ(a.state()._build_summary_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, 12.9),
        "C–V sweep summary\n\nNumber of points: 3\n" + body);

    cv.aborted = true;
    cv.total_points = 51;
    cv.abort_reason = "  Stopped by user. ";
    const A stopped(cv, &s, nullptr, nullptr);
    EXPECT_EQ(stopped.state()._build_summary_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, 12.9),
        "C–V sweep summary\n\nNumber of points: 3\nStatus: stopped early (3 of 51 requested points)\n"
        "Stop reason: Stopped by user.\n"
            + body);

    // No points; and a sweep whose end points are not finite quotes the nearest finite ends.
    const A empty(sweep_of({}, {}), &s, nullptr, nullptr);
    EXPECT_EQ(empty.state()._build_summary_text({}, {}, {}, std::nullopt),
        "C–V sweep summary\n\nNumber of points: 0\n");
    const std::vector<double> V { -0.4, -0.2, 0.0 }, C { NaN, 5e-8, NaN }, Q { 1.0, 2e-8, 1.0 };
    const A unset(sweep_of({}, {}), std::nullopt, std::nullopt, std::nullopt); // no settings given
    const std::string t = unset.state()._build_summary_text(V, C, Q, std::nullopt);
    EXPECT_EQ(t,
        "C–V sweep summary\n\nNumber of points: 3\n"
        "Bias start / stop / step (V): -0.400  0.000  0.200\n"
        "Contact configuration: unknown\n"
        "Minority carriers: frozen for C-V\n\n"
        "Capacitance (@ -0.20 V): 50.000 nF/cm²\nCapacitance (@ -0.20 V): 50.000 nF/cm²\n\n"
        "Free charge density (@ -0.20 V): 2.000e-08 C/cm²\nFree charge density (@ -0.20 V): 2.000e-08 "
        "C/cm²\n");
}

// ---------------------------------------------------------------------------------------------
// 1/C² analysis

namespace {
const std::string SCHOTTKY_HEAD =
    "1/C² analysis\n"
    "Assumes depletion mostly occurs in one uniformly doped semiconductor region\n"
    "E.g. metal–semiconductor or strongly asymmetric junctions.\n"
    "\n"
    "Notes:\n"
    "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.\n"
    "  - The effective doping concentration is extracted from the fitted slope.\n"
    "  - The built-in potential (equilibrium band bending) is the intercept plus kT/q.\n"
    "\n";
}

TEST(CVTexts, OneOverC2OneSidedExtraction)
{
    const auto cv = line_sweep(-1e15, 8e14, -2.0, 0.0, 21);
    const A a(cv, settings("schottky_ohmic"), semi_profile(std::vector<double>(20, 1e16)), 300.0);
    EXPECT_EQ(a.state()._build_1overc2_text(cv.V, cv.C_Fpcm2, 12.9),
        SCHOTTKY_HEAD
            + "Fit window: -2.000 V to 0.000 V\n"
              "Slope = -1.000e+15  (cm⁴/F²/V)\n"
              "Intercept = 8.000e+14  (cm⁴/F²)\n"
              "R² = 1.000000\n"
              "\n"
              "Extracted doping concentration: 1.093e+16 cm⁻³\n"
              "Built-in potential: 0.826 V  (intercept 0.800 V + 1·kT/q)\n");

    // A negative intercept has kT/q subtracted, and the line says so.
    const auto neg = line_sweep(-1e15, -7e14, -3.0, -1.0, 21);
    const A b(neg, settings(""), std::nullopt, 300.0);
    const std::string t = b.state()._build_1overc2_text(neg.V, neg.C_Fpcm2, 12.9);
    EXPECT_NE(t.find("Built-in potential: -0.726 V  (intercept -0.700 V − 1·kT/q)\n"), std::string::npos)
        << t;
}

TEST(CVTexts, OneOverC2SymmetricJunction)
{
    const auto cv = line_sweep(-1e15, 8e14, -2.0, 0.0, 21);
    const A a(cv, settings("  IDEAL_OHMIC_OHMIC "), semi_profile(pn(-1e17, 1e17)), 300.0);
    EXPECT_EQ(a.state()._build_1overc2_text(cv.V, cv.C_Fpcm2, 12.9),
        "1/C² analysis\n"
        "Junction model: top-side doping ≈ 1.000e+17 cm⁻³, rear-side doping ≈ 1.000e+17 cm⁻³\n"
        "(ratio 1, symmetric cutoff < 3:1). Using symmetric pn factor.\n"
        "\n"
        "Notes:\n"
        "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.\n"
        "  - The effective doping concentration is extracted from the fitted slope (symmetric pn junction).\n"
        "  - The built-in potential is the intercept plus 2·kT/q (both sides deplete).\n"
        "\n"
        "Fit window: -2.000 V to 0.000 V\n"
        "Slope = -1.000e+15  (cm⁴/F²/V)\n"
        "Intercept = 8.000e+14  (cm⁴/F²)\n"
        "R² = 1.000000\n"
        "\n"
        "Extracted doping concentration: 2.186e+16 cm⁻³\n"
        "Built-in potential: 0.852 V  (intercept 0.800 V + 2·kT/q)\n");
    // The earlier spelling "ohmic_ohmic" names the same model: the same analysis.
    const A legacy(cv, settings("ohmic_ohmic"), semi_profile(pn(-1e17, 1e17)), 300.0);
    EXPECT_EQ(legacy.state()._build_1overc2_text(cv.V, cv.C_Fpcm2, 12.9),
        a.state()._build_1overc2_text(cv.V, cv.C_Fpcm2, 12.9));
}

TEST(CVTexts, OneOverC2Refusals)
{
    const auto cv = line_sweep(-1e15, 8e14, -2.0, 0.0, 21);
    const A mos(cv, settings("ideal_ohmic_ohmic"), mos_profile(), 300.0);
    EXPECT_EQ(mos.state()._build_1overc2_text(cv.V, cv.C_Fpcm2, std::nullopt),
        "1/C² analysis\n"
        "Not applied to MOS / MIS structures.\n"
        "\n"
        "The 1/C² slope-to-doping and intercept-to-built-in extraction assumes a\n"
        "depleted semiconductor surface, which is not valid in this case.\n"
        "\n"
        "For this structure use instead:\n"
        "  - the oxide capacitance C_ox, from the accumulation end (Summary tab);\n"
        "  - the semiconductor depletion width (Depletion / Field tab).\n");

    const A a(cv, settings("schottky_ohmic"), std::nullopt, std::nullopt);
    EXPECT_EQ(a.state()._build_1overc2_text(cv.V, cv.C_Fpcm2, std::nullopt),
        SCHOTTKY_HEAD
            + "Relative permittivity not available → cannot extract doping or built-in potential.\n");
    // Four usable points: zero, negative and NaN capacitances do not count.
    const std::vector<double> V { -0.4, -0.3, -0.2, -0.1, 0.0, 0.1, 0.2 },
        C { 1e-8, 2e-8, 3e-8, 4e-8, 0.0, -1e-8, NaN };
    EXPECT_EQ(a.state()._build_1overc2_text(V, C, 12.9),
        SCHOTTKY_HEAD + "Not enough valid C>0 points for 1/C² fit.\n");
    // 1/C² rising with bias: the fit is shown, the extraction skipped.
    const auto rising = line_sweep(1e15, 3e15, -2.0, 0.0, 21);
    EXPECT_EQ(a.state()._build_1overc2_text(rising.V, rising.C_Fpcm2, 12.9),
        SCHOTTKY_HEAD
            + "Fit window: -2.000 V to 0.000 V\n"
              "Slope = 1.000e+15  (cm⁴/F²/V)\n"
              "Intercept = 3.000e+15  (cm⁴/F²)\n"
              "R² = 1.000000\n"
              "\n"
              "Extraction skipped: fitted 1/C² slope is positive.\n"
              "The depletion extraction used here expects a negative slope as the applied bias (surface "
              "relative "
              "to rear) increases.\n"
              "This avoids reporting a negative doping concentration for a wrong-polarity or "
              "reversed-orientation "
              "fit.\n");
    // Scattered data: no window is straight enough.
    std::vector<double> Vs, Cs;
    for (int i = 0; i < 20; ++i) {
        Vs.push_back(-0.1 * i);
        Cs.push_back(i % 2 ? 1e-8 : 3e-8);
    }
    EXPECT_EQ(a.state()._build_1overc2_text(Vs, Cs, 12.9),
        SCHOTTKY_HEAD + "Auto-fit failed to find a sufficiently linear window.\n");
}

// ---------------------------------------------------------------------------------------------
// Depletion and raw data

TEST(CVTexts, DepletionWidthIsEpsOverCForEveryJunction)
{
    // εr 12.9 and C = 1e-8 F/cm²: W = ε/C = 1142 nm, one-sided and symmetric alike.
    const auto cv = sweep_of({ -1.0, 0.0 }, { -1e-9, 1e-8 }, { 2e-8, 1e-8 });
    const std::string tail = "Swept terminal free charge density range: 1.000e-08 to 2.000e-08 C/cm²\n";
    const A one(cv, settings("schottky_ohmic"), std::nullopt, std::nullopt);
    EXPECT_EQ(one.state()._build_depletion_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, 12.9),
        "Depletion width estimate (from capacitance)\n\n"
        "Estimated depletion width (@ 0.00 V) ≈ 1142 nm\n"
        "Estimated depletion width (@ -1.00 V) — (accumulation, no depletion)\n\n"
        "Note: Depletion width is estimated from the capacitance assuming a simple one-sided depletion "
        "model.\n\n"
            + tail);
    const A sym(cv, settings("ideal_ohmic_ohmic"), semi_profile(pn(-1e17, 1e17)), std::nullopt);
    EXPECT_EQ(sym.state()._build_depletion_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, 12.9),
        "Depletion width estimate (from capacitance)\n\n"
        "Estimated depletion width (@ 0.00 V) ≈ 1142 nm\n"
        "Estimated depletion width (@ -1.00 V) — (accumulation, no depletion)\n\n"
        "Note: Depletion width is estimated from the capacitance assuming a symmetric pn junction (both "
        "sides "
        "deplete).\n\n"
            + tail);
    EXPECT_EQ(one.state()._build_depletion_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, std::nullopt),
        "Depletion width estimate (from capacitance)\n\n"
        "Relative permittivity not available → cannot estimate depletion width.\n"
            + tail);
    // A point with a NaN charge is not usable.
    EXPECT_EQ(one.state()._build_depletion_text(cv.V, cv.C_Fpcm2, { 1e-8, NaN }, 12.9),
        "Depletion width estimate (from capacitance)\n\nNot enough valid points.\n");
}

TEST(CVTexts, DepletionWidthBehindAnOxide)
{
    // C_ox = 345.31 nF/cm², εs 11.7: C = 100 nF/cm² de-embeds to 140.8 nF/cm², W ≈ 74 nm;
    // 400 nF/cm² is above C_ox (accumulation). No surface permittivity needed.
    const auto cv = sweep_of({ -1.0, 1.0 }, { 1e-7, 4e-7 }, { -1e-7, 3e-7 });
    const A mos(cv, settings("hf_mos_mis"), mos_profile(), std::nullopt);
    EXPECT_EQ(mos.state()._build_depletion_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, std::nullopt),
        "Depletion width estimate (from capacitance)\n\n"
        "Estimated depletion width (@ 1.00 V) — (accumulation, no depletion)\n"
        "Estimated depletion width (@ -1.00 V) ≈ 74 nm\n\n"
        "Note: MOS/MIS — the semiconductor depletion width, de-embedded from the oxide capacitance in series "
        "(C_ox "
        "from the surface insulator). Accumulation points (C ≥ C_ox) show no depletion.\n\n"
        "Swept terminal free charge density range: -1.000e-07 to 3.000e-07 C/cm²\n");
}

TEST(CVTexts, RawDataTable)
{
    EXPECT_EQ(detail::_build_raw_text({ -0.5, 0.0 }, { 1e-7, NaN }, { 2.5e-8, 0.0 }),
        "V (V)\tCapacitance (F/cm^2)\tFree charge (C/cm^2)\t1/C^2 (cm^4/F^2)\n"
        "-0.5\t1e-07\t2.5e-08\t1e+14\n"
        "0\tnan\t0\tnan\n");
    EXPECT_EQ(detail::_build_raw_text({}, {}, {}),
        "V (V)\tCapacitance (F/cm^2)\tFree charge (C/cm^2)\t1/C^2 (cm^4/F^2)\n");
    EXPECT_EQ(detail::_build_raw_text({ 0.123456789012345 }, { 0.0 }, { -1e-12 }),
        "V (V)\tCapacitance (F/cm^2)\tFree charge (C/cm^2)\t1/C^2 "
        "(cm^4/F^2)\n0.123456789012\t0\t-1e-12\tnan\n");
}

TEST(CVTexts, PopulateAllWithoutFirstResult)
{
    const auto cv = line_sweep(-1e15, 8e14, -2.0, 0.0, 21);
    CVSettings s;
    const A a(cv, &s, nullptr, nullptr);
    const auto t = a._populate_all();
    EXPECT_EQ(t.summary.find("Relative permittivity"), std::string::npos);
    EXPECT_NE(t.analysis.find("Relative permittivity not available"), std::string::npos);
    EXPECT_NE(t.depletion.find("Relative permittivity not available"), std::string::npos);
    EXPECT_EQ(t.raw.substr(0, 5), "V (V)");
}
