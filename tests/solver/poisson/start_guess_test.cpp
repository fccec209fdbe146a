// SPDX-License-Identifier: MIT
// The depletion start potential: the same converged potential as the
// straight-line start, in fewer Newton iterations where the stack has one
// doping type; stacks of mixed type keep the straight line. Its neutral
// searches cost work in proportion to the nodes.
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/solver_counters.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

struct Case {
    const char* name;
    std::vector<LayerSpec> layers;
    PoissonSolveOptions opt;
    bool one_type; ///< the depletion start applies
};

} // namespace

TEST(DepletionStartGuess, SamePotentialAsTheLinearStartInFewerIterations)
{
    const MaterialDB mats = load_materials_database(MATS);
    const std::vector<Case> cases = {
        { "n-GaAs Schottky, two dopings",
            { { .material_name = "GaAs", .thickness_nm = 100.0, .ND_cm3 = 1e17 },
                { .material_name = "GaAs", .thickness_nm = 900.0, .ND_cm3 = 1e16 } },
            { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 }, true },
        { "n+ GaAs at 5 V reverse bias",
            { { .material_name = "GaAs", .thickness_nm = 1000.0, .ND_cm3 = 1e18 } },
            { .schottky_Bn_eV = 0.8, .contact_voltage_V = -5.0, .dx_nm = 0.5 }, true },
        { "n-GaAs in accumulation (low barrier, forward bias)",
            { { .material_name = "GaAs", .thickness_nm = 500.0, .ND_cm3 = 1e17 } },
            { .schottky_Bn_eV = 0.1, .contact_voltage_V = 0.2, .dx_nm = 0.5 }, true },
        { "p-GaAs pinned surface", { { .material_name = "GaAs", .thickness_nm = 800.0, .NA_cm3 = 5e16 } },
            { .Delta_pin_eV = 0.0, .dx_nm = 0.5 }, true },
        { "n-GaAs at 77 K, partial ionisation",
            { { .material_name = "GaAs", .thickness_nm = 1000.0, .ND_cm3 = 1e17 } },
            { .T = 77.0, .schottky_Bn_eV = 0.8, .dx_nm = 0.5, .fully_ionized = false }, true },
        { "graded n-GaAs, partial ionisation (a neutral search per node)",
            { { .material_name = "GaAs", .thickness_nm = 600.0, .ND_cm3 = 1e18, .ND_cm3_end = 1e17 } },
            { .schottky_Bn_eV = 0.8, .dx_nm = 0.5, .fully_ionized = false }, true },
        { "n on p (mixed: the straight line)",
            { { .material_name = "GaAs", .thickness_nm = 200.0, .ND_cm3 = 1e17 },
                { .material_name = "GaAs", .thickness_nm = 800.0, .NA_cm3 = 1e17 } },
            { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 }, false },
    };
    for (const auto& c : cases) {
        PoissonSolveOptions lin = c.opt;
        lin.start_guess = PoissonStartGuess::LinearRamp;
        const auto ramp = solve_stack_surface_bending(mats, c.layers, lin);
        const auto dep = solve_stack_surface_bending(mats, c.layers, c.opt);
        ASSERT_TRUE(ramp.converged) << c.name;
        ASSERT_TRUE(dep.converged) << c.name;
        ASSERT_EQ(dep.phi_V.size(), ramp.phi_V.size()) << c.name;
        double worst = 0.0;
        for (std::size_t i = 0; i < dep.phi_V.size(); ++i)
            worst = std::max(worst, std::abs(dep.phi_V[i] - ramp.phi_V[i]));
        EXPECT_LT(worst, 1e-8) << c.name;
        EXPECT_EQ(dep.neutral_bracket_failed, ramp.neutral_bracket_failed) << c.name;
        if (c.one_type)
            EXPECT_LE(dep.iterations, ramp.iterations) << c.name;
        else
            EXPECT_EQ(dep.iterations, ramp.iterations) << c.name;
    }
}

// The iteration count no longer grows with the depletion region's share of
// the mesh: 1, 5 and 50 um of n-GaAs at 0.5 nm.
TEST(DepletionStartGuess, IterationsDoNotGrowWithThickness)
{
    const MaterialDB mats = load_materials_database(MATS);
    std::vector<int> iterations;
    for (double t : { 1000.0, 5000.0, 50000.0 }) {
        const std::vector<LayerSpec> layers {
            { .material_name = "GaAs", .thickness_nm = t, .ND_cm3 = 1e16 }
        };
        const auto r = solve_stack_surface_bending(mats, layers, { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 });
        ASSERT_TRUE(r.converged) << t;
        iterations.push_back(r.iterations);
    }
    EXPECT_LE(iterations[2], iterations[0] + 1)
        << iterations[0] << " " << iterations[1] << " " << iterations[2];
    EXPECT_LE(iterations[1], iterations[0] + 1);
}

// A graded doping gives every node its own neutral potential: the searches'
// work (one node's charge per evaluation, one node's set-up per search) stays
// within the largest search of each node and grows with the node count, not
// with its square. 1500 nm at 1 nm and 0.25 nm: 1501 and 6001 nodes.
TEST(DepletionStartGuess, NeutralSearchWorkIsLinearInTheNodes)
{
    const MaterialDB mats = load_materials_database(MATS);
    const std::vector<LayerSpec> layers {
        { .material_name = "GaAs", .thickness_nm = 1500.0, .ND_cm3 = 1e18, .ND_cm3_end = 1e17 }
    };
    // No more than a wide search of every node would take: 2 + 16 bracket
    // evaluations and 80 bisection steps at most, and the set-up.
    constexpr double MOST_PER_NODE = 2 + 16 + 80 + 1;
    std::vector<double> per_node;
    for (double dx : { 1.0, 0.25 }) {
        solver_counters().reset();
        const auto r = solve_stack_surface_bending(
            mats, layers, { .schottky_Bn_eV = 0.8, .dx_nm = dx, .fully_ionized = false });
        const auto work = static_cast<double>(solver_counters().snapshot().start_guess_node_evaluations);
        ASSERT_TRUE(r.converged) << dx;
        const auto N = static_cast<double>(r.x_nm.size());
        EXPECT_GE(work, N) << "every node is searched, dx " << dx;
        EXPECT_LE(work, MOST_PER_NODE * N) << "dx " << dx;
        per_node.push_back(work / N);
    }
    EXPECT_LT(per_node[1], 1.25 * per_node[0]) << per_node[0] << " " << per_node[1];
}

// Each node's neutral search starts from its neighbour's root: the neutral
// profile under the start potential is the one the wide search around the
// rear potential finds node by node, at a few charge evaluations per node
// (the wide search took about 46). Gradings of doping and composition, a
// deep-frozen p grading at 77 K, and abrupt doping steps between neighbours
// (one whose first Newton step lands far beyond the root: the wide search).
TEST(DepletionStartGuess, NeighbourStartedSearchesFindTheWideSearchRootsCheaply)
{
    const MaterialDB mats = load_materials_database(MATS);
    struct GuessCase {
        const char* name;
        std::vector<LayerSpec> layers;
        PoissonSolveOptions opt;
    };
    const std::vector<GuessCase> cases = {
        { "n-GaAs graded 1e18 to 1e17, partial ionisation",
            { { .material_name = "GaAs", .thickness_nm = 1500.0, .ND_cm3 = 1e18, .ND_cm3_end = 1e17 } },
            { .schottky_Bn_eV = 0.8, .dx_nm = 0.25, .fully_ionized = false } },
        { "p-GaAs graded 1e18 to 1e15 at 77 K",
            { { .material_name = "GaAs", .thickness_nm = 600.0, .NA_cm3 = 1e18, .NA_cm3_end = 1e15 } },
            { .T = 77.0, .Delta_pin_eV = 0.0, .dx_nm = 0.5, .fully_ionized = false } },
        { "n-GaAs steps 1e18, 1e14, then graded 1e17 to 1e15",
            { { .material_name = "GaAs", .thickness_nm = 300.0, .ND_cm3 = 1e18 },
                { .material_name = "GaAs", .thickness_nm = 300.0, .ND_cm3 = 1e14 },
                { .material_name = "GaAs", .thickness_nm = 300.0, .ND_cm3 = 1e17, .ND_cm3_end = 1e15 } },
            { .schottky_Bn_eV = 0.8, .dx_nm = 0.5, .fully_ionized = false } },
        { "n-GaAs 1e13 on 1e18, fully ionised (a first step far beyond the next root)",
            { { .material_name = "GaAs", .thickness_nm = 300.0, .ND_cm3 = 1e13 },
                { .material_name = "GaAs", .thickness_nm = 300.0, .ND_cm3 = 1e18 } },
            { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 } },
        { "n-AlGaAs graded from 0 to 30 %",
            { { .material_name = "AlGaAs", .thickness_nm = 800.0, .x = 0.0, .x_end = 0.3, .ND_cm3 = 1e17 } },
            { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 } },
    };
    constexpr double MOST_WORK_PER_NODE = 8.0; // the node's set-up and its charge evaluations
    for (const auto& c : cases) {
        Poisson1DSolver solver;
        const auto r = solver.solve(mats, c.layers, c.opt);
        ASSERT_TRUE(r.converged) << c.name;
        auto& st = solver.state();
        const std::size_t N = r.phi_V.size();
        const double phiL = r.phi_V.back();
        std::vector<double> wide(N);
        for (std::size_t i = 0; i < N; ++i)
            wide[i] = st._phi_neutral_at_index(static_cast<long>(i), phiL);
        ASSERT_FALSE(st._neutral_bracket_failed) << c.name;
        const double shift = phiL - wide.back();
        for (double& w : wide)
            w += shift;

        // A surface potential on the neutral profile: no bending to add.
        std::vector<double> phi(N, 0.0);
        solver_counters().reset();
        ASSERT_TRUE(st._depletion_start_guess(phi, wide.front(), phiL, 12.9 * phys::eps0_Fpm)) << c.name;
        const auto work = static_cast<double>(solver_counters().snapshot().start_guess_node_evaluations);
        double worst = 0.0;
        for (std::size_t i = 0; i < N; ++i)
            worst = std::max(worst, std::abs(phi[i] - wide[i]));
        // Both searches stop within 1e6 cm^-3 of neutral: a few nV at 1e13 cm^-3,
        // far less than the micro-volts the root moves per node of a grading.
        EXPECT_LT(worst, 1e-8) << c.name;
        EXPECT_LE(work, MOST_WORK_PER_NODE * static_cast<double>(N))
            << c.name << ": " << work / N << " per node";
    }
}
