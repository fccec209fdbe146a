// SPDX-License-Identifier: MIT
// Warm eigen-solves of a channel from the previous solve's eigenpairs: the
// same levels and wave functions as the full solver on a perturbed well, and
// the full solver whenever a level appears or disappears, the well moves too
// far or the mesh differs.
#include "solver/poisson/solver_counters.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

/// A GaAs-like well between AlGaAs-like barriers with hard walls at the ends:
/// `M` nodes at 0.1 nm, the well 20 nm wide in the middle, `depth_eV` deep,
/// a heavier mass in the barriers and a tilt of `tilt_eV` across the region
/// (a symmetric well has odd levels whose sign is a tie).
struct Well {
    std::vector<double> x, pot, mass;

    Well(std::size_t M, double depth_eV, double tilt_eV = 0.02, double x0_nm = 0.0)
    {
        const double dx = 0.1;
        const double centre = x0_nm + 0.5 * dx * static_cast<double>(M - 1);
        for (std::size_t i = 0; i < M; ++i) {
            const double xi = x0_nm + dx * static_cast<double>(i);
            const bool inside = std::abs(xi - centre) < 10.0;
            x.push_back(xi);
            pot.push_back(
                (inside ? 0.0 : depth_eV) + tilt_eV * (xi - x0_nm) / (dx * static_cast<double>(M - 1)));
            mass.push_back(inside ? 0.067 : 0.092);
        }
    }

    /// Adds `size_eV` times a smooth bump centred a quarter into the well.
    void perturb(double size_eV)
    {
        const double c = x[x.size() / 2] - 5.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            pot[i] += size_eV * std::exp(-0.5 * std::pow((x[i] - c) / 4.0, 2));
    }

    SchrodingerChannelResult solve(ChannelEigenState* warm) const
    {
        return _solve_channel({ .key = "electron",
            .label = "Electron",
            .band_kind = "conduction",
            .band_label = "Ec",
            .reference_label = "relative to min(Ec)",
            .x_nm_region = x,
            .band_profile_eV_region = pot,
            .potential_eV_region = pot,
            .mass_m0_region = mass,
            .n_eigs = 30,
            .compute_density = true,
            .warm = warm });
    }
};

struct Work {
    std::uint64_t full = 0, warm = 0, fallbacks = 0;
};

/// Solver work of `f`: full solves, warm solves and refused warm starts.
template <class F>
Work work_of(F&& f)
{
    const SolverCounts a = solver_counters().snapshot();
    f();
    const SolverCounts b = solver_counters().snapshot();
    return { b.full_eigen_solves - a.full_eigen_solves,
        (b.eigen_solves - b.full_eigen_solves) - (a.eigen_solves - a.full_eigen_solves),
        b.warm_eigen_fallbacks - a.warm_eigen_fallbacks };
}

/// Levels to 1e-12 eV, wave functions with the same sign and normalisation
/// to 1e-9 of their peak, densities to 1e-9 relative.
void expect_same_channel(const SchrodingerChannelResult& got, const SchrodingerChannelResult& want)
{
    ASSERT_EQ(got.E_levels_abs_eV.size(), want.E_levels_abs_eV.size());
    for (std::size_t j = 0; j < want.E_levels_abs_eV.size(); ++j) {
        EXPECT_NEAR(got.E_levels_abs_eV[j], want.E_levels_abs_eV[j], 1e-12) << "level " << j;
        EXPECT_NEAR(got.E_levels_eV[j], want.E_levels_eV[j], 1e-12) << "level " << j;
    }
    ASSERT_EQ(got.psi.rows(), want.psi.rows());
    ASSERT_EQ(got.psi.cols(), want.psi.cols());
    for (std::size_t j = 0; j < want.psi.rows(); ++j) {
        const auto w = want.psi.row(j);
        const auto g = got.psi.row(j);
        double peak = 0.0, diff = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            peak = std::max(peak, std::abs(w[i]));
            diff = std::max(diff, std::abs(g[i] - w[i]));
        }
        EXPECT_LE(diff, 1e-9 * peak) << "wave function " << j;
    }
    ASSERT_TRUE(got.sheet_density_m2 && want.sheet_density_m2);
    EXPECT_NEAR(*got.sheet_density_m2, *want.sheet_density_m2, 1e-9 * *want.sheet_density_m2);
}

} // namespace

// Feedback-sized changes between solves: the refinement matches the full
// solver at every size, from rounding-level changes to 10 meV.
TEST(WarmEigenSolve, PerturbedWellMatchesTheFullSolver)
{
    const Well base(641, 0.3);
    ChannelEigenState first_state;
    Work first = work_of([&] {
        base.solve(&first_state);
    });
    // The first solve has nothing to refine: the full solver, no fallback.
    EXPECT_EQ(first.full, 1u);
    EXPECT_EQ(first.fallbacks, 0u);
    ASSERT_GE(first_state.values.size(), 4u) << "the well should hold several levels";

    for (const double size_eV : { 0.0, 1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2, -1e-2 }) {
        SCOPED_TRACE(size_eV);
        Well next = base;
        next.perturb(size_eV);
        ChannelEigenState state = first_state;
        std::optional<SchrodingerChannelResult> warm_result;
        const Work w = work_of([&] {
            warm_result.emplace(next.solve(&state));
        });
        EXPECT_EQ(w.warm, 1u);
        EXPECT_EQ(w.full, 0u);
        EXPECT_EQ(w.fallbacks, 0u);
        expect_same_channel(*warm_result, next.solve(nullptr));
        // The state now holds this solve's pairs: a second warm solve of the
        // same matrix is warm again and gives the same result.
        const Work again = work_of([&] {
            expect_same_channel(next.solve(&state), *warm_result);
        });
        EXPECT_EQ(again.warm, 1u);
    }
}

// Whatever the warm start cannot vouch for goes to the full solver, with
// the same result as without a warm start.
TEST(WarmEigenSolve, FallsBackWhenLevelsOrTheMeshChange)
{
    const Well base(641, 0.3);
    ChannelEigenState base_state;
    base.solve(&base_state);
    const std::size_t n_levels = base_state.values.size();

    struct Case {
        const char* what;
        Well next;
    };
    const Case cases[] = {
        { "deeper well: a level appears", Well(641, 0.6) },
        { "shallower well: a level disappears", Well(641, 0.12) },
        { "one node more", Well(642, 0.3) },
        { "same size, shifted mesh", Well(641, 0.3, 0.02, 1.0) },
        // Same number of levels, but each has moved past the midpoint to its
        // neighbour: the inertia counts no longer confirm the order.
        { "tilt up by 60 meV", Well(641, 0.3, 0.08) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelEigenState state = base_state;
        std::optional<SchrodingerChannelResult> result;
        const Work w = work_of([&] {
            result.emplace(c.next.solve(&state));
        });
        EXPECT_EQ(w.fallbacks, 1u);
        EXPECT_EQ(w.full, 1u);
        EXPECT_EQ(w.warm, 0u);
        const SchrodingerChannelResult cold = c.next.solve(nullptr);
        EXPECT_EQ(result->E_levels_abs_eV, cold.E_levels_abs_eV);
        EXPECT_EQ(result->psi.data(), cold.psi.data());
        // The state follows the new matrix.
        EXPECT_EQ(state.n, c.next.x.size() - 2);
        EXPECT_EQ(state.x_first_nm, c.next.x.front());
        EXPECT_EQ(state.values.size() * state.n, state.vectors.size());
    }
    // The level count really changed in the first two cases.
    ChannelEigenState deeper, shallower;
    cases[0].next.solve(&deeper);
    cases[1].next.solve(&shallower);
    EXPECT_GT(deeper.values.size(), n_levels);
    EXPECT_LT(shallower.values.size(), n_levels);
}

// In a symmetric well the odd levels peak equally with both signs: the full
// solver's sign is then a matter of rounding, so the refinement is refused
// rather than risk the opposite sign.
TEST(WarmEigenSolve, SignTieOfASymmetricWellGoesToTheFullSolver)
{
    const Well symmetric(641, 0.3, 0.0);
    ChannelEigenState state;
    symmetric.solve(&state);
    std::optional<SchrodingerChannelResult> result;
    const Work w = work_of([&] {
        result.emplace(symmetric.solve(&state));
    });
    EXPECT_EQ(w.fallbacks, 1u);
    EXPECT_EQ(w.warm, 0u);
    EXPECT_EQ(result->psi.data(), symmetric.solve(nullptr).psi.data());
}
