// SPDX-License-Identifier: MIT
// Converged results that speed work must leave alone: potentials and sheet
// densities of a Schottky diode and of the modulation-doped heterostructure
// (dark solve), and the terminal charges of a C-V sweep, against values
// recorded from the plain solver, within the solvers' tolerance.
#include "cv/cv_runner.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

double phi_at(const SolveResult& r, double x_nm)
{
    std::size_t best = 0;
    for (std::size_t i = 0; i < r.x_nm.size(); ++i)
        if (std::abs(r.x_nm[i] - x_nm) < std::abs(r.x_nm[best] - x_nm))
            best = i;
    return r.phi_V[best];
}

/// Electron sheet density (m^-2) beyond `from_nm`.
double sheet_m2(const SolveResult& r, double from_nm)
{
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < r.x_nm.size(); ++i)
        if (r.x_nm[i] >= from_nm)
            s += 0.5 * (r.n_m3[i] + r.n_m3[i + 1]) * (r.x_nm[i + 1] - r.x_nm[i]) * 1e-9;
    return s;
}

struct Pinned {
    double x_nm;
    double phi_V;
};

// The potential converges to a residual of 1e-6 C/m^3: far below 1e-9 V.
constexpr double PHI_TOL_V = 1e-9;

} // namespace

TEST(PinnedResults, SchottkyDiodePotential)
{
    SimulationInput sim = fixtures::schottky_request(0.8);
    sim.layers.push_back(fixtures::input::layer("GaAs", 1000.0, 1e16));
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(r.converged);
    const Pinned pinned[] = { { 0.0, -0.70509252726304406 }, { 50.0, -0.50438215077417603 },
        { 100.0, -0.33873985020342828 }, { 200.0, -0.11262323613936587 }, { 300.0, -0.019681802793608937 },
        { 600.0, -2.1259046074326423e-05 } };
    for (const auto& p : pinned)
        EXPECT_NEAR(phi_at(r, p.x_nm), p.phi_V, PHI_TOL_V) << p.x_nm << " nm";
}

TEST(PinnedResults, HeterostructurePotentialAndSheetDensity)
{
    const SimulationInput sim = fixtures::modulation_doped_heterostructure(0.3, 2e18, 10.0);
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(r.converged);
    const Pinned pinned[] = { { 0.0, 0.085744657854863959 }, { 25.0, 0.92396779879283941 },
        { 50.0, 0.8678514136352774 }, { 60.0, 0.73070791745274866 }, { 62.0, 0.70951772313330097 },
        { 70.0, 0.66032066589999661 }, { 100.0, 0.59352428568711235 }, { 400.0, 0.39060373877796406 } };
    for (const auto& p : pinned)
        EXPECT_NEAR(phi_at(r, p.x_nm), p.phi_V, PHI_TOL_V) << p.x_nm << " nm";
    const double ns_m2 = 8289562232761099.0;
    EXPECT_NEAR(sheet_m2(r, 60.0), ns_m2, 1e-8 * ns_m2);
}

TEST(PinnedResults, SchottkySweepTerminalCharges)
{
    CVRunner runner(cv_run_poisson_solve_fn(), MATS, 1.0);
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = -2.0;
    s.v_step = -0.5;
    const CVResult res = runner.run(fixtures::n_gaas_schottky(1000.0, 1e16), s);
    const double pinned[] = { -9.9021511708050628e-08, -8.930548618670657e-08, -7.8393405282820694e-08,
        -6.5692803456791982e-08, -4.9855342744684886e-08 };
    ASSERT_EQ(res.Qtop_Cpcm2.size(), std::size(pinned));
    for (std::size_t k = 0; k < res.Qtop_Cpcm2.size(); ++k) {
        EXPECT_EQ(res.flags[k], "") << res.V[k];
        EXPECT_NEAR(res.Qtop_Cpcm2[k], pinned[k], 1e-9 * std::abs(pinned[k])) << res.V[k] << " V";
    }
}
