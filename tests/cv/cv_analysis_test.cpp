// SPDX-License-Identifier: MIT
// Analysis helpers of the C-V results: number format, labels, masks and
// runs, the 1/C² window search, permittivity, oxide series, kT/q and the
// junction model of ohmic–ohmic sweeps.
#include "cv/cv_analysis.hpp"
#include "cv/cv_analysis_internal.hpp"
#include "model/constants.hpp"
#include "model/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;
using A = CVResultsAnalysis;
using json = nlohmann::ordered_json;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

/// A profile of `n` nodes on a 1 nm mesh with the given net doping (cm⁻³) per node.
CVProfileView profile(const std::vector<double>& net_cm3)
{
    CVProfileView v;
    const std::size_t n = net_cm3.size();
    v.ND_m3 = std::vector<double>(n, 0.0);
    v.NA_m3 = std::vector<double>(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        (net_cm3[i] > 0 ? (*v.ND_m3)[i] : (*v.NA_m3)[i]) = std::fabs(net_cm3[i]) * 1e6;
    return v;
}

std::vector<double> blocks(std::initializer_list<std::pair<int, double>> parts)
{
    std::vector<double> out;
    for (const auto& [count, value] : parts)
        out.insert(out.end(), static_cast<std::size_t>(count), value);
    return out;
}

} // namespace

TEST(CVAnalysisFormat, NumberFormatSwitchesToExponentOutsideTheFixedRange)
{
    struct Case {
        double x;
        int ndp;
        const char* want;
    };
    const Case cases[] = {
        { 0.0, 3, "0.000" },
        { -0.0, 3, "-0.000" },
        { 0.001, 3, "0.001" },
        { 0.000999, 3, "9.990e-04" },
        { 9999.9994, 3, "9999.999" },
        { 9999.9996, 3, "10000.000" },
        { 10000.0, 3, "1.000e+04" },
        { -12345.6, 3, "-1.235e+04" },
        { 1.5e-300, 3, "1.500e-300" },
        { NaN, 3, "nan" },
        { -NaN, 3, "nan" },
        { -Inf, 3, "-inf" },
        { 1e-5, 6, "1.000e-05" },
        { 1234.5678, 2, "1234.57" },
        { 1142.19, 0, "1142" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::_fmt(c.x, c.ndp), c.want) << c.want;
    EXPECT_EQ(detail::_fmt(json(" 7 ")), "7.000");
    EXPECT_EQ(detail::_fmt(json("-0.5")), "-0.500");
    EXPECT_EQ(detail::_fmt(json("abc")), "abc");
    EXPECT_EQ(detail::_fmt(json(true)), "1.000");
    EXPECT_EQ(detail::_fmt(json(-2)), "-2.000");
    EXPECT_EQ(detail::_fmt(json()), "None");
}

TEST(CVAnalysisFormat, ContactLabels)
{
    EXPECT_EQ(detail::_contact_type_label(CVContactType::HF_MOS_MIS), "MOS / MIS (high-frequency)");
    EXPECT_EQ(detail::_contact_type_label(CVContactType::SCHOTTKY_OHMIC), "Schottky / Ohmic");
    EXPECT_EQ(detail::_contact_type_label(CVContactType::IDEAL_OHMIC_OHMIC), "Ohmic / Ohmic (ideal)");
    EXPECT_EQ(detail::_contact_type_label(std::nullopt), "unknown");
    // A stored legacy spelling reaches the label as the model it names.
    EXPECT_EQ(detail::_contact_type_label(
                  CVSettings::from_dict({ { "contact_type", "ohmic_ohmic" } }).contact_type),
        "Ohmic / Ohmic (ideal)");
}

TEST(CVAnalysisArrays, FiniteMaskAndRuns)
{
    const std::vector<double> V { 0, -0.02, -0.04 }, C { 1e-7, NaN, Inf };
    EXPECT_EQ(detail::_finite_mask({ V, C }), (std::vector<std::uint8_t> { 1, 0, 0 }));
    EXPECT_EQ(detail::_finite_mask({ C }), (std::vector<std::uint8_t> { 1, 0, 0 }));
    const std::vector<double> one { 1.0 };
    EXPECT_THROW(detail::_finite_mask({ V, one }), InvalidValueError);
    using R = std::vector<std::pair<int, int>>;
    EXPECT_EQ(detail::_true_runs({ 0, 1, 1, 0, 1 }), (R { { 1, 2 }, { 4, 4 } }));
    EXPECT_EQ(detail::_true_runs({ 0, 0 }), R {});
    EXPECT_EQ(detail::_true_runs({}), R {});
    EXPECT_EQ(detail::_true_runs({ 1, 1, 1 }), (R { { 0, 2 } }));
}

TEST(CVAnalysisFit, WindowSearchPrefersTheWidestStraightWindow)
{
    const auto line = [](int n, double m, double b) {
        std::pair<std::vector<double>, std::vector<double>> d;
        for (int i = 0; i < n; ++i) {
            const double V = -2.0 + 2.0 * i / (n - 1);
            d.first.push_back(V);
            d.second.push_back(m * V + b);
        }
        return d;
    };
    const Fit1OverC2WindowOptions opt {
        .min_pts = 8, .min_span = 0.0, .expected_sign = -1, .r2_min = 0.9995
    };
    {
        const auto [V, y] = line(9, -1e15, 8e14);
        const auto w = detail::_fit_1overc2_window(V, y, opt);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->i0, 0);
        EXPECT_EQ(w->i1, 8);
        EXPECT_EQ(w->npts, 9);
        EXPECT_NEAR(w->r2, 1.0, 1e-12);
        EXPECT_NEAR(w->m_fit, -1e15, 1e3);
        EXPECT_NEAR(w->b_fit, 8e14, 1e3);
        EXPECT_DOUBLE_EQ(w->vspan, 2.0);
        // Eight points are one too few for min_pts 8.
        const std::vector<double> V8(V.begin(), V.begin() + 8), y8(y.begin(), y.begin() + 8);
        EXPECT_FALSE(detail::_fit_1overc2_window(V8, y8, opt));
    }
    {
        // A rising line fails the sign test but passes without it; a flat one never passes.
        const auto [V, y] = line(12, 1e15, 0.0);
        EXPECT_FALSE(detail::_fit_1overc2_window(V, y, opt));
        auto any = opt;
        any.expected_sign = 0;
        EXPECT_TRUE(detail::_fit_1overc2_window(V, y, any));
        const auto [Vf, yf] = line(12, 0.0, 5e14);
        EXPECT_FALSE(detail::_fit_1overc2_window(Vf, yf, any));
    }
    {
        // Straight over the lower half, bent above: the widest window that still reaches
        // R² ≥ 0.9995 wins over the perfect lower half.
        std::vector<double> V, y;
        for (int i = 0; i <= 40; ++i) {
            const double v = -2.0 + 0.05 * i;
            V.push_back(v);
            y.push_back(-1e15 * v + (v > -1.0 ? 4e14 * (v + 1.0) * (v + 1.0) : 0.0));
        }
        const auto w = detail::_fit_1overc2_window(V, y, opt);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->i0, 0);
        EXPECT_GT(w->i1, 20);
        EXPECT_LT(w->i1, 40);
        EXPECT_GE(w->r2, 0.9995);
        // Limits are inclusive: the window's own span and R² pass as thresholds.
        auto exact = opt;
        exact.min_span = w->vspan;
        exact.r2_min = w->r2;
        const auto again = detail::_fit_1overc2_window(V, y, exact);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->i1, w->i1);
    }
}

TEST(CVAnalysisFit, SearchMatchesAnExhaustiveReference)
{
    // Every window fitted on its own, ranked by (span, count, R²): the search must agree
    // on noisy, bent data where many windows are close to the threshold.
    const auto reference = [](const std::vector<double>& V, const std::vector<double>& y,
                               const Fit1OverC2WindowOptions& o) {
        std::optional<OneOverC2Window> best;
        const int N = static_cast<int>(V.size());
        for (int i0 = 0; i0 + o.min_pts < N; ++i0)
            for (int i1 = i0 + o.min_pts; i1 < N; ++i1) {
                const double span = V[i1] - V[i0];
                if (span < o.min_span)
                    continue;
                double xm = 0, ym = 0, sxx = 0, sxy = 0, res = 0, tot = 0;
                const int n = i1 - i0 + 1;
                for (int k = i0; k <= i1; ++k)
                    xm += V[k] / n, ym += y[k] / n;
                for (int k = i0; k <= i1; ++k)
                    sxx += (V[k] - xm) * (V[k] - xm), sxy += (V[k] - xm) * (y[k] - ym);
                const double m = sxy / sxx, b = ym - m * xm;
                if (o.expected_sign != 0 && ((m > 0) - (m < 0)) != o.expected_sign)
                    continue;
                for (int k = i0; k <= i1; ++k)
                    res += std::pow(y[k] - m * V[k] - b, 2), tot += std::pow(y[k] - ym, 2);
                const double r2 = 1 - res / tot;
                if (tot <= 0 || r2 < o.r2_min)
                    continue;
                if (!best || span > best->vspan || (span == best->vspan && n > best->npts)
                    || (span == best->vspan && n == best->npts && r2 > best->r2))
                    best = OneOverC2Window { span, n, r2, i0, i1, m, b };
            }
        return best;
    };
    unsigned seed = 12345;
    const auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xffff) / 65535.0 - 0.5;
    };
    for (const double bend : { 0.0, 2e13, 1e14, 5e14 })
        for (const double r2_min : { 0.999, 0.9995, 0.99999 }) {
            std::vector<double> V, y;
            for (int i = 0; i < 60; ++i) {
                const double v = -3.0 + 0.05 * i;
                V.push_back(v);
                y.push_back(-1e15 * v + 1e15 + bend * v * v * v + 2e12 * noise());
            }
            for (const int sign : { -1, 0 }) {
                const Fit1OverC2WindowOptions o {
                    .min_pts = 8, .min_span = 0.3, .expected_sign = sign, .r2_min = r2_min
                };
                const auto got = detail::_fit_1overc2_window(V, y, o);
                const auto want = reference(V, y, o);
                ASSERT_EQ(got.has_value(), want.has_value()) << bend << " " << r2_min;
                if (got) {
                    EXPECT_EQ(got->i0, want->i0) << bend << " " << r2_min;
                    EXPECT_EQ(got->i1, want->i1) << bend << " " << r2_min;
                    EXPECT_NEAR(got->m_fit, want->m_fit, 1e-9 * std::fabs(want->m_fit));
                }
            }
        }

    // A straight stretch whose spread is tiny next to its own level and to the rest of the
    // data (1/C² nearly flat at 1e14 beside a steep, bent part up to 1e16) is found like any other.
    std::vector<double> V, y;
    for (int i = 0; i <= 400; ++i) {
        const double v = -2.0 + 0.005 * i;
        V.push_back(v);
        y.push_back(v < -1.0 ? 1e14 + 1e16 * (v + 1.0) * (v + 1.0) : 1e14 - 1e5 * (v + 1.0));
    }
    const Fit1OverC2WindowOptions o { .min_pts = 48, .min_span = 0.3, .expected_sign = -1, .r2_min = 0.9995 };
    const auto got = detail::_fit_1overc2_window(V, y, o);
    const auto want = reference(V, y, o);
    ASSERT_TRUE(want);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->i0, want->i0);
    EXPECT_EQ(got->i1, want->i1);
    EXPECT_EQ(want->i0, 200);
    EXPECT_EQ(want->i1, 400);
    EXPECT_NEAR(got->m_fit, -1e5, 1.0);
}

TEST(CVAnalysisSeries, SurfacePermittivityOxideCapacitanceAndThermalVoltage)
{
    EXPECT_FALSE(detail::_infer_epsr_top(std::nullopt));
    CVProfileView v;
    EXPECT_FALSE(detail::_infer_epsr_top(v));
    v.eps_r = std::vector<double> {};
    EXPECT_FALSE(detail::_infer_epsr_top(v));
    v.eps_r = std::vector<double> { 3.9, 3.9, 11.7 };
    EXPECT_EQ(*detail::_infer_epsr_top(v), 3.9);

    // 10 nm of εr 3.9 on εr 11.7, first semiconductor node at 10 nm: C_ox = 345.31 nF/cm².
    CVProfileView mos;
    mos.x_nm = std::vector<double> {};
    mos.eps_r = std::vector<double> {};
    mos.is_insulator = std::vector<std::uint8_t> {};
    for (int i = 0; i <= 30; ++i) {
        mos.x_nm->push_back(i);
        mos.eps_r->push_back(i < 10 ? 3.9 : 11.7);
        mos.is_insulator->push_back(i < 10);
    }
    auto s = detail::_mos_surface_series(mos);
    ASSERT_TRUE(s.C_ox && s.eps_s);
    EXPECT_EQ(*s.eps_s, 11.7);
    EXPECT_NEAR(*s.C_ox, 3.4531e-7, 1e-11);
    // A deeper insulator enters the median of εox, not the thickness: 10 × 3.9 and 15 × 7.5.
    auto deep = mos;
    for (std::size_t i = 15; i < 30; ++i) {
        (*deep.is_insulator)[i] = 1;
        (*deep.eps_r)[i] = 7.5;
    }
    EXPECT_NEAR(*detail::_mos_surface_series(deep).C_ox, 7.5 * phys::eps0_Fpcm / 10e-7, 1e-11);

    auto semi = mos;
    (*semi.is_insulator)[0] = 0;
    EXPECT_FALSE(detail::_mos_surface_series(semi).C_ox);
    auto all_ins = mos;
    std::fill(all_ins.is_insulator->begin(), all_ins.is_insulator->end(), 1);
    EXPECT_FALSE(detail::_mos_surface_series(all_ins).C_ox);
    auto short_flags = mos;
    short_flags.is_insulator->pop_back();
    EXPECT_FALSE(detail::_mos_surface_series(short_flags).C_ox);

    const A none(CVResult {}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_NEAR(none.state()._kt_over_q_V(), 0.025852, 5e-7);
    const A cold(CVResult {}, std::nullopt, std::nullopt, 77.0);
    EXPECT_NEAR(cold.state()._kt_over_q_V(), 0.0066353, 5e-8);
}

TEST(CVAnalysisJunction, DopedRegionWalk)
{
    const std::vector<double> net = blocks({ { 3, -1e17 }, { 2, 1e13 }, { 2, 1e17 }, { 2, 1e15 } });
    auto r = detail::_nearest_doped_region(net, 4, +1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sign, 1);
    EXPECT_EQ(r->magnitude, 1e17); // the 100× drop ends the region
    r = detail::_nearest_doped_region(net, 4, -1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sign, -1);
    EXPECT_FALSE(detail::_nearest_doped_region(net, -1, 1));
    EXPECT_FALSE(detail::_nearest_doped_region(net, static_cast<long>(net.size()), -1));
    EXPECT_TRUE(detail::_nearest_doped_region(net, 3, 0)); // direction 0 walks to the rear
    // A tenfold step is taken into the median.
    const auto soft = detail::_nearest_doped_region(blocks({ { 2, 1e17 }, { 3, 1e16 } }), 0, 1);
    EXPECT_EQ(soft->magnitude, 1e16);
    const std::vector<std::uint8_t> ins { 1, 1, 0, 0, 0 };
    EXPECT_EQ(detail::_nearest_doped_region(blocks({ { 5, 1e17 } }), 1, -1, { .insulator_mask = &ins }),
        std::nullopt);
}

TEST(CVAnalysisJunction, ModeInference)
{
    struct Case {
        const char* what;
        std::vector<double> net;
        const char* mode;
        const char* message; ///< exact message, or nullptr to skip
    };
    const std::vector<Case> cases = {
        { "symmetric p-gap-n", blocks({ { 10, -1e17 }, { 3, 1e13 }, { 10, 1e17 } }), "symmetric",
            "Junction model: top-side doping ≈ 1.000e+17 cm⁻³, rear-side doping ≈ 1.000e+17 cm⁻³\n"
            "(ratio 1, symmetric cutoff < 3:1). Using symmetric pn factor." },
        { "p+n touching", blocks({ { 10, -1e19 }, { 10, 1e16 } }), "one_sided",
            "Junction model: top-side doping ≈ 1.000e+19 cm⁻³, rear-side doping ≈ 1.000e+16 cm⁻³\n"
            "(ratio 1e+03, symmetric cutoff < 3:1). Using one-sided depletion factor." },
        { "ratio 2.96", blocks({ { 10, -2.96e17 }, { 10, 1e17 } }), "symmetric", nullptr },
        { "ratio exactly 3", blocks({ { 10, -3e17 }, { 10, 1e17 } }), "one_sided", nullptr },
        { "uniform n", blocks({ { 20, 1e17 } }), "one_sided",
            "Junction model: no clear symmetric pn junction found; using one-sided depletion factor." },
        { "n-i-n", blocks({ { 5, 1e17 }, { 5, 0.0 }, { 5, 1e17 } }), "one_sided", nullptr },
        { "p-i-n", blocks({ { 5, -1e17 }, { 5, 0.0 }, { 5, 1.2e17 } }), "symmetric", nullptr },
        { "two junctions: wider gap wins",
            blocks({ { 5, -1e19 }, { 1, 0.0 }, { 5, 1e17 }, { 4, 0.0 }, { 5, -1e17 } }), "symmetric",
            nullptr },
        { "two nodes", { -1e17, 1e17 }, "symmetric",
            "Junction model: symmetric pn assumed (doping profile incomplete)." },
    };
    for (const auto& c : cases) {
        const auto r = detail::_infer_ideal_ohmic_analysis_mode(profile(c.net));
        EXPECT_EQ(r.mode, c.mode) << c.what << "\n" << r.message;
        if (c.message) {
            EXPECT_EQ(r.message, c.message) << c.what;
        }
    }
    EXPECT_EQ(detail::_infer_ideal_ohmic_analysis_mode(std::nullopt).message,
        "Junction model: symmetric pn assumed (profile unavailable).");
    CVProfileView no_na;
    no_na.ND_m3 = std::vector<double>(5, 1e23);
    EXPECT_EQ(detail::_infer_ideal_ohmic_analysis_mode(no_na).message,
        "Junction model: symmetric pn assumed (doping profile unavailable).");
    auto ins = profile(blocks({ { 10, -1e17 }, { 10, 1e17 } }));
    ins.is_insulator = std::vector<std::uint8_t>(20, 0);
    (*ins.is_insulator)[0] = 1;
    EXPECT_EQ(detail::_infer_ideal_ohmic_analysis_mode(ins).message,
        "Junction model: insulating barrier detected; using one-sided depletion factor.");
    ins.is_insulator->pop_back(); // wrong length: ignored
    EXPECT_EQ(detail::_infer_ideal_ohmic_analysis_mode(ins).mode, "symmetric");
}
