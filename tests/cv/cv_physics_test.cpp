// SPDX-License-Identifier: MIT
// C-V sweeps on real solves, checked against the depletion approximation:
// a Schottky diode's 1/C² slope and intercept, a MOS capacitor in
// accumulation and the junction model of symmetric and one-sided pn diodes.
#include "cv/cv_analysis.hpp"
#include "cv/cv_analysis_internal.hpp"
#include "cv/cv_runner.hpp"
#include "model/constants.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "support/fixtures.hpp"
#include "support/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();
constexpr double q = phys::q_C;
constexpr double eps0_Fpcm = phys::eps0_Fpcm;
constexpr double kT_300 = phys::kB_JpK * 300.0 / q;

SimulationInput request(BoundaryType bc)
{
    return fixtures::cv_request(bc);
}

using fixtures::input::layer;

CVSettings sweep(const char* contact, double v0, double v1, double dv)
{
    CVSettings s;
    s.contact_type = cv_contact_type_from_string(contact);
    s.v_start = v0;
    s.v_stop = v1;
    s.v_step = dv;
    return s;
}

using test::number_after;

} // namespace

TEST(CVPhysics, SchottkyDiodeGivesBackDopingAndBuiltInPotential)
{
    // n-GaAs 1e16 cm⁻³, 1 µm, barrier 0.8 eV. Depletion approximation:
    // 1/C² = 2(Vbi − V − kT/q)/(q ε Nd), Vbi = ΦB − kT ln(Nc/Nd).
    const double Nd = 1e16;
    auto sim = request(BoundaryType::SCHOTTKY);
    sim.layers.push_back(layer("GaAs", 1000.0, Nd));
    CVRunner runner(cv_run_poisson_solve_fn(), MATS, 1.0);
    const auto cv = runner.run(sim, sweep("schottky_ohmic", 0.0, -2.0, -0.05));
    ASSERT_FALSE(cv.aborted) << cv.abort_reason;
    ASSERT_EQ(cv.attempted_points, 41);
    for (const auto& f : cv.flags)
        EXPECT_EQ(f, "");

    const CVSettings s = sweep("schottky_ohmic", 0.0, -2.0, -0.05);
    const CVResultsAnalysis an(cv, &s, cv.out0, &sim);
    const auto texts = an._populate_all();
    const double N_eff = number_after(texts.analysis, "Extracted doping concentration: ");
    const double V_bi = number_after(texts.analysis, "Built-in potential: ");
    EXPECT_NEAR(N_eff / Nd, 1.0, 0.02) << texts.analysis;

    // Closed form with the solver's own effective density of states at the rear.
    const double Nc_cm3 = cv.out0->Nc_m3.back() / 1e6;
    const double Vbi_expected = 0.8 - kT_300 * std::log(Nc_cm3 / Nd);
    EXPECT_NEAR(V_bi, Vbi_expected, 0.05) << texts.analysis;
    // Band bending of the 0 V solve: the same built-in potential, from the band edge.
    const double bending = cv.out0->Ec_eV.front() - cv.out0->Ec_eV.back();
    EXPECT_NEAR(V_bi, bending, 0.05) << texts.analysis;

    // Depletion width at 0 V against W = sqrt(2ε(Vbi − kT/q)/(qNd)).
    const double eps = 12.9 * eps0_Fpcm;
    const double W0_nm = std::sqrt(2 * eps * (Vbi_expected - kT_300) / (q * Nd)) * 1e7;
    const double W_text = number_after(texts.depletion, "Estimated depletion width (@ 0.00 V) ≈ ");
    EXPECT_NEAR(W_text / W0_nm, 1.0, 0.03) << texts.depletion;
}

TEST(CVPhysics, MosCapacitorApproachesTheOxideCapacitanceInAccumulation)
{
    // 10 nm SiO2 on n-Si 1e17 cm⁻³: C_ox = 3.9 ε0 / 10 nm = 345.3 nF/cm².
    auto sim = request(BoundaryType::OHMIC);
    sim.layers.push_back(layer("SiO2", 10.0, 0.0));
    sim.layers.push_back(layer("Si", 300.0, 1e17));
    CVRunner runner(cv_run_poisson_solve_fn(), MATS, 0.5);
    const auto s = sweep("hf_mos_mis", -2.0, 2.0, 0.1);
    const auto cv = runner.run(sim, s);
    ASSERT_FALSE(cv.aborted) << cv.abort_reason;
    const double C_ox = 3.9 * eps0_Fpcm / 10e-7;
    const double C_acc = cv.C_Fpcm2.back(); // +2 V: electrons accumulate under the gate
    EXPECT_LT(C_acc, C_ox);
    EXPECT_GT(C_acc / C_ox, 0.85) << C_acc;
    // Towards depletion the capacitance falls well below C_ox.
    EXPECT_LT(cv.C_Fpcm2.front() / C_ox, 0.6) << cv.C_Fpcm2.front();
    // The analysis recognises the oxide and refuses the 1/C² extraction.
    const CVResultsAnalysis an(cv, &s, cv.out0, &sim);
    const auto series = detail::_mos_surface_series(cv_profile_view(cv.out0.get()));
    ASSERT_TRUE(series.C_ox);
    EXPECT_NEAR(*series.C_ox / C_ox, 1.0, 0.06);
    EXPECT_NE(an._populate_all().analysis.find("Not applied to MOS / MIS structures."), std::string::npos);
}

TEST(CVPhysics, PnJunctionsAreClassedSymmetricOrOneSided)
{
    struct Case {
        const char* what;
        double Na_top, Nd_rear;
        const char* mode;
        double N_eff; ///< expected effective doping: N/1 symmetric (−4/(qεm)), N_low one-sided
    };
    const Case cases[] = {
        { "symmetric p/n 1e17", 1e17, 1e17, "symmetric", 1e17 },
        { "one-sided p+/n", 1e19, 1e16, "one_sided", 1e16 },
    };
    for (const auto& c : cases) {
        auto sim = request(BoundaryType::OHMIC);
        sim.layers.push_back(layer("GaAs", 500.0, 0.0, c.Na_top));
        sim.layers.push_back(layer("GaAs", 1500.0, c.Nd_rear));
        CVRunner runner(cv_run_poisson_solve_fn(), MATS, 1.0);
        const auto s = sweep("ideal_ohmic_ohmic", 0.0, -2.0, -0.05);
        const auto cv = runner.run(sim, s);
        ASSERT_FALSE(cv.aborted) << c.what << ": " << cv.abort_reason;
        const auto inf = detail::_infer_ideal_ohmic_analysis_mode(cv_profile_view(cv.out0.get()));
        EXPECT_EQ(inf.mode, c.mode) << c.what << "\n" << inf.message;
        const CVResultsAnalysis an(cv, &s, cv.out0, &sim);
        const auto texts = an._populate_all();
        const double N_eff = number_after(texts.analysis, "Extracted doping concentration: ");
        EXPECT_NEAR(N_eff / c.N_eff, 1.0, 0.1) << c.what << "\n" << texts.analysis;

        // Total depletion width at 0 V, C = ε/W for both junction models:
        // W = sqrt(2ε(Vbi − s·kT/q)(1/Na + 1/Nd)/q), s = 2 symmetric, 1 one-sided.
        const double Vbi = cv.out0->Ec_eV.front() - cv.out0->Ec_eV.back();
        const double sides = std::string(c.mode) == "symmetric" ? 2.0 : 1.0;
        const double eps = 12.9 * eps0_Fpcm;
        const double W_nm =
            std::sqrt(2 * eps * (Vbi - sides * kT_300) * (1 / c.Na_top + 1 / c.Nd_rear) / q) * 1e7;
        const double W_text = number_after(texts.depletion, "Estimated depletion width (@ 0.00 V) ≈ ");
        EXPECT_NEAR(W_text / W_nm, 1.0, 0.03) << c.what << "\n" << texts.depletion;
    }
}

// What broke: the runner failed a point at a fixed residual of 2e-6 while the
// residual a converged solve reaches grows as 1/dx^2, so on fine meshes every
// point of a converged sweep was flagged and the sweep aborted after three.
TEST(CVPhysics, ConvergedSweepsAreCleanOnFineAndCoarseMeshes)
{
    auto schottky = request(BoundaryType::SCHOTTKY);
    schottky.layers.push_back(layer("GaAs", 1000.0, 1e16));
    auto mos = request(BoundaryType::OHMIC);
    mos.layers.push_back(layer("SiO2", 10.0, 0.0));
    mos.layers.push_back(layer("Si", 300.0, 0.0, 1e17));
    struct Case {
        const char* what;
        const SimulationInput* sim;
        CVSettings settings;
    };
    const Case cases[] = { { "n-GaAs Schottky", &schottky, sweep("schottky_ohmic", 0.0, -1.0, -0.25) },
        { "SiO2 / p-Si MOS", &mos, sweep("hf_mos_mis", -1.5, 1.5, 0.5) } };
    for (const auto& c : cases) {
        for (const double dx_nm : { 0.05, 1.0 }) {
            CVRunner runner(cv_run_poisson_solve_fn(), MATS, dx_nm);
            const auto cv = runner.run(*c.sim, c.settings);
            EXPECT_FALSE(cv.aborted) << c.what << " at " << dx_nm << " nm: " << cv.abort_reason;
            EXPECT_EQ(cv.attempted_points, static_cast<int>(cv.V.size())) << c.what << " at " << dx_nm;
            for (std::size_t k = 0; k < cv.flags.size(); ++k)
                EXPECT_EQ(cv.flags[k], "") << c.what << " at " << dx_nm << " nm, V = " << cv.V[k];
        }
    }
    // The limits keep their values at the 0.5 nm mesh and above and grow as 1/dx^2 below.
    EXPECT_EQ(cv::cv_residual_limit(cv::CV_RESIDUAL_FAIL, 0.5), 2e-6);
    EXPECT_EQ(cv::cv_residual_limit(cv::CV_RESIDUAL_WARN, 4.0), 1e-6);
    EXPECT_DOUBLE_EQ(cv::cv_residual_limit(cv::CV_RESIDUAL_FAIL, 0.1), 5e-5);
    EXPECT_EQ(cv::cv_residual_limit(cv::CV_RESIDUAL_FAIL, std::nan("")), 2e-6);
}
