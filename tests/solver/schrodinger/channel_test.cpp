// SPDX-License-Identifier: MIT
// The channel eigen-solver against closed forms: the discrete and continuum
// infinite well, the triangular well (Airy zeros), the five-node worked
// example, normalisation and orthogonality, and the 2D subband occupation.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace quorvane;
constexpr double HBAR = phys::hbar_Js;
constexpr double KB = phys::kB_JpK;
constexpr double M0 = phys::m0_kg;
constexpr double Q = phys::q_C;

namespace {

std::vector<double> grid(std::size_t M, double dx_nm, double x0 = 0.0)
{
    std::vector<double> x(M);
    for (std::size_t i = 0; i < M; ++i)
        x[i] = x0 + dx_nm * static_cast<double>(i);
    return x;
}

/// Holds the arrays of one channel problem so the spans in the options stay valid.
struct Problem {
    std::vector<double> x, band, pot, mass, mult;
    std::vector<std::string> warn;
    bool hole = false;
    bool use_mult = false;
    int n_eigs = 30;
    double T_K = 300.0;
    double Ef_eV = 0.0;
    bool compute_density = true;

    SchrodingerChannelResult solve() const
    {
        return _solve_channel({
            .key = hole ? "heavy_hole" : "electron",
            .label = hole ? "Heavy hole" : "Electron",
            .band_kind = hole ? "valence" : "conduction",
            .band_label = hole ? "Ev" : "Ec",
            .reference_label = hole ? "relative to max(Ev)" : "relative to min(Ec)",
            .x_nm_region = x,
            .band_profile_eV_region = band,
            .potential_eV_region = pot,
            .mass_m0_region = mass,
            .n_eigs = n_eigs,
            .T_K = T_K,
            .Ef_eV = Ef_eV,
            .compute_density = compute_density,
            .density_multiplier_region =
                use_mult ? std::optional<std::span<const double>>(mult) : std::nullopt,
            .global_warnings = warn,
        });
    }
};

/// Flat-bottomed well with hard walls: interior nodes at 0 eV, the two wall
/// nodes (which are not unknowns) high enough that every level counts as bound.
Problem infinite_well(std::size_t M, double dx_nm, double m_rel)
{
    Problem p;
    p.x = grid(M, dx_nm);
    p.pot.assign(M, 0.0);
    p.pot.front() = p.pot.back() = 100.0;
    p.band = p.pot;
    p.mass.assign(M, m_rel);
    return p;
}

double c_eV(double m_rel, double dx_nm)
{
    const double dx = dx_nm * 1e-9;
    return HBAR * HBAR / (2.0 * m_rel * M0 * dx * dx) / Q;
}

} // namespace

TEST(SchrodingerChannel, FiveNodeWorkedExample)
{
    Problem p;
    p.x = { 0, 1, 2, 3, 4 };
    p.pot = { 1, 0, 0, 0, 1 };
    p.band = p.pot;
    p.mass.assign(5, 0.067);
    const auto r = p.solve();

    const double c = c_eV(0.067, 1.0);
    const double E1 = (2.0 - std::sqrt(2.0)) * c;
    ASSERT_EQ(r.E_levels_eV.size(), 1u) << "only (2 - sqrt 2) c lies below the 1 eV walls";
    EXPECT_NEAR(r.E_levels_eV[0], E1, 1e-12);
    EXPECT_NEAR(r.E_levels_abs_eV[0], E1, 1e-12);
    EXPECT_EQ(r.reference_abs_eV, 0.0);
    EXPECT_EQ(r.barrier_eV, 1.0);
    ASSERT_EQ(r.psi.rows(), 1u);
    ASSERT_EQ(r.psi.cols(), 5u);
    const double s = std::copysign(1.0, r.psi(0, 2)) / std::sqrt(1e-9);
    const double expect_psi[] = { 0.0, 0.5, 1.0 / std::sqrt(2.0), 0.5, 0.0 };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(r.psi(0, i), s * expect_psi[i], 1e-9 * std::abs(s)) << "node " << i;

    const double VT = KB * 300.0 / Q;
    const double N2D =
        0.067 * M0 * KB * 300.0 / (std::numbers::pi * HBAR * HBAR) * std::log1p(std::exp(-E1 / VT));
    ASSERT_TRUE(r.sheet_density_m2.has_value());
    EXPECT_NEAR(*r.sheet_density_m2 / N2D, 1.0, 1e-12);
    ASSERT_EQ(r.sheet_density_by_level_m2->size(), 1u);
    EXPECT_NEAR((*r.sheet_density_by_level_m2)[0] / N2D, 1.0, 1e-12);
    const double expect_n[] = { 0.0, 0.25, 0.5, 0.25, 0.0 };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR((*r.density_m3_region)[i], expect_n[i] * N2D / 1e-9, 1e-9 * N2D / 1e-9) << "node " << i;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.band_label, "Ec");
}

TEST(SchrodingerChannel, HeavyHoleMirrorsElectronConventions)
{
    Problem p;
    p.hole = true;
    p.x = { 0, 1, 2, 3, 4 };
    p.band = { -1, 0, 0, 0, -1 };
    p.pot = { 1, 0, 0, 0, 1 };
    p.mass.assign(5, 0.067);
    const auto r = p.solve();
    const double E1 = (2.0 - std::sqrt(2.0)) * c_eV(0.067, 1.0);
    ASSERT_EQ(r.E_levels_eV.size(), 1u);
    EXPECT_NEAR(r.E_levels_abs_eV[0], -E1, 1e-12);
    EXPECT_NEAR(r.E_levels_eV[0], E1, 1e-12);
    EXPECT_EQ(r.reference_abs_eV, 0.0);
    const double VT = KB * 300.0 / Q;
    const double N2D =
        0.067 * M0 * KB * 300.0 / (std::numbers::pi * HBAR * HBAR) * std::log1p(std::exp(-E1 / VT));
    EXPECT_NEAR(*r.sheet_density_m2 / N2D, 1.0, 1e-12);
}

TEST(SchrodingerChannel, InfiniteWellMatchesDiscreteAndContinuumFormulas)
{
    // Width L = (M - 1) dx between the hard walls. The finite-difference levels
    // are exactly 4 c sin^2(k pi / 2(M-1)); the continuum ones hbar^2 pi^2 k^2 / 2 m L^2,
    // approached from below with relative error ~ (k pi / (M-1))^2 / 12.
    const double L_nm = 10.0, m = 0.067;
    double prev_err = 0.0;
    for (double dx : { 0.2, 0.1, 0.05 }) {
        const auto M = static_cast<std::size_t>(std::lround(L_nm / dx)) + 1;
        auto p = infinite_well(M, dx, m);
        p.n_eigs = 5;
        const auto r = p.solve();
        ASSERT_EQ(r.E_levels_eV.size(), 5u);
        const double c = c_eV(m, dx);
        const double L = L_nm * 1e-9;
        double err = 0.0;
        for (int k = 1; k <= 5; ++k) {
            const double s = std::sin(k * std::numbers::pi / (2.0 * static_cast<double>(M - 1)));
            EXPECT_NEAR(r.E_levels_eV[k - 1] / (4.0 * c * s * s), 1.0, 1e-10) << "dx " << dx << " k " << k;
            const double Ek =
                HBAR * HBAR * std::numbers::pi * std::numbers::pi * k * k / (2.0 * m * M0 * L * L) / Q;
            const double rel = (Ek - r.E_levels_eV[k - 1]) / Ek;
            const double theta = k * std::numbers::pi / static_cast<double>(M - 1);
            EXPECT_GT(rel, 0.0);
            EXPECT_LT(rel, theta * theta / 12.0 * 1.01) << "dx " << dx << " k " << k;
            err = std::max(err, rel);
        }
        if (prev_err > 0.0) {
            EXPECT_NEAR(err / prev_err, 0.25, 0.01) << "second-order convergence at dx " << dx;
        }
        prev_err = err;
    }
}

TEST(SchrodingerChannel, InfiniteWallNodesAreAccepted)
{
    for (int n_eigs : { 3, 30 }) {
        auto p = infinite_well(21, 0.5, 0.067);
        p.pot.front() = p.pot.back() = std::numeric_limits<double>::infinity();
        p.n_eigs = n_eigs;
        const auto r = p.solve();
        EXPECT_EQ(r.E_levels_eV.size(), static_cast<std::size_t>(std::min(n_eigs, 19)))
            << "n_eigs " << n_eigs;
    }
}

TEST(SchrodingerChannel, TriangularWellMatchesAiryZeros)
{
    // V = qFz for z > 0 with a hard wall at z = 0: E_n = (hbar^2/2m)^(1/3) (qF)^(2/3) |a_n|.
    const double airy[] = { 2.338107410459767, 4.087949444130970, 5.520559828095551, 6.786708090071759,
        7.944133587120853 };
    const double F_Vpm = 1e7; // 100 kV/cm
    const double m = 0.067;
    const double scale_eV = std::cbrt(HBAR * HBAR / (2.0 * m * M0)) * std::pow(Q * F_Vpm, 2.0 / 3.0) / Q;
    double prev_err = 0.0;
    for (double dx : { 0.1, 0.05 }) {
        const std::size_t M = static_cast<std::size_t>(std::lround(120.0 / dx)) + 1;
        Problem p;
        p.x = grid(M, dx);
        p.pot.resize(M);
        for (std::size_t i = 0; i < M; ++i)
            p.pot[i] = F_Vpm * p.x[i] * 1e-9;
        p.pot[0] = 100.0; // wall node: not an unknown, lifts the bound-state ceiling
        p.band = p.pot;
        p.mass.assign(M, m);
        p.n_eigs = 5;
        const auto r = p.solve();
        ASSERT_EQ(r.E_levels_eV.size(), 5u);
        double err = 0.0;
        for (int n = 0; n < 5; ++n) {
            const double En = scale_eV * airy[n];
            EXPECT_NEAR(r.E_levels_abs_eV[n] / En, 1.0, 2e-3) << "dx " << dx << " level " << n;
            err = std::max(err, std::abs(r.E_levels_abs_eV[n] / En - 1.0));
        }
        if (prev_err > 0.0) {
            EXPECT_LT(err, 0.4 * prev_err) << "error shrinks with the spacing";
        }
        prev_err = err;
    }
}

TEST(SchrodingerChannel, WaveFunctionsNormalisedOrthogonalAndZeroAtWalls)
{
    // Asymmetric well with a mass step, so nothing is fixed by symmetry.
    const std::size_t M = 401;
    Problem p;
    p.x = grid(M, 0.1, 5.0);
    p.pot.resize(M);
    p.mass.resize(M);
    for (std::size_t i = 0; i < M; ++i) {
        const double z = p.x[i];
        p.pot[i] = (z < 20.0) ? 0.3 : (z < 30.0 ? 0.0 : 0.2 + 0.002 * (z - 30.0));
        p.mass[i] = (z >= 20.0 && z < 30.0) ? 0.067 : 0.092;
    }
    p.band = p.pot;
    const auto r = p.solve();
    ASSERT_GE(r.psi.rows(), 2u);
    const double dx_m = 0.1e-9;
    for (std::size_t a = 0; a < r.psi.rows(); ++a) {
        EXPECT_EQ(r.psi(a, 0), 0.0);
        EXPECT_EQ(r.psi(a, M - 1), 0.0);
        for (std::size_t b = a; b < r.psi.rows(); ++b) {
            double s = 0.0;
            for (std::size_t i = 0; i < M; ++i)
                s += r.psi(a, i) * r.psi(b, i) * dx_m;
            EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-10) << "rows " << a << ", " << b;
        }
    }
    for (std::size_t j = 1; j < r.E_levels_eV.size(); ++j)
        EXPECT_LT(r.E_levels_eV[j - 1], r.E_levels_eV[j]);
    for (double e : r.E_levels_eV) {
        EXPECT_GT(e, 0.0);
        EXPECT_LT(e, r.barrier_eV - 1e-9);
    }
    EXPECT_NEAR(r.barrier_eV, 0.23, 1e-12) << "lower end value (the sloped side) minus the well bottom";
    // Residual of each eigenpair: H psi = E psi at every interior node.
    for (std::size_t a = 0; a < r.psi.rows(); ++a) {
        const double pref = HBAR * HBAR / (2.0 * dx_m * dx_m) / Q;
        double worst = 0.0, peak = 0.0;
        for (std::size_t i = 1; i + 1 < M; ++i) {
            peak = std::max(peak, std::abs(r.psi(a, i)));
            const double im = 0.5 * (1.0 / p.mass[i - 1] + 1.0 / p.mass[i]) / M0;
            const double ip = 0.5 * (1.0 / p.mass[i] + 1.0 / p.mass[i + 1]) / M0;
            const double Hpsi = p.pot[i] * r.psi(a, i)
                + pref * (im * (r.psi(a, i) - r.psi(a, i - 1)) + ip * (r.psi(a, i) - r.psi(a, i + 1)));
            worst = std::max(worst, std::abs(Hpsi - r.E_levels_abs_eV[a] * r.psi(a, i)));
        }
        EXPECT_LT(worst, 1e-11 * pref / (0.067 * M0) * peak) << "level " << a;
    }
    // Densities integrate to the sheet density.
    double s = 0.0;
    for (double v : *r.density_m3_region)
        s += v * dx_m;
    EXPECT_NEAR(s / *r.sheet_density_m2, 1.0, 1e-12);
}

TEST(SchrodingerChannel, SubbandOccupationMatchesTwoDimensionalClosedForm)
{
    // n_j = g (m* kT / pi hbar^2) ln(1 + exp((Ef - E_j) / kT)), uniform mass and
    // valley degeneracy g, across the non-degenerate and degenerate regimes.
    struct Case {
        double T_K, Ef_eV, g;
    };
    const Case cases[] = { { 300.0, 0.0, 1.0 }, { 300.0, 0.05, 2.0 }, { 77.0, 0.2, 6.0 }, { 4.2, 0.1, 1.0 },
        { 1000.0, -0.3, 4.0 } };
    const double m = 0.067;
    for (const auto& c : cases) {
        auto p = infinite_well(201, 0.1, m);
        p.use_mult = true;
        p.mult.assign(p.x.size(), c.g);
        p.T_K = c.T_K;
        p.Ef_eV = c.Ef_eV;
        p.n_eigs = 6;
        const auto r = p.solve();
        const double kT_J = KB * c.T_K;
        double total = 0.0;
        for (std::size_t j = 0; j < r.E_levels_abs_eV.size(); ++j) {
            const double x = (c.Ef_eV - r.E_levels_abs_eV[j]) * Q / kT_J;
            const double lnterm = x > 30 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
            const double n = c.g * m * M0 * kT_J / (std::numbers::pi * HBAR * HBAR) * lnterm;
            EXPECT_NEAR((*r.sheet_density_by_level_m2)[j], n, 1e-11 * n) << "T " << c.T_K << " level " << j;
            total += n;
        }
        EXPECT_NEAR(*r.sheet_density_m2 / total, 1.0, 1e-11) << "T " << c.T_K;
    }
}

TEST(SchrodingerChannel, Log1pExpBranches)
{
    EXPECT_DOUBLE_EQ(_log1pexp(0.0), 0.6931471805599453);
    EXPECT_EQ(_log1pexp(60.0), 60.0);
    EXPECT_DOUBLE_EQ(_log1pexp(-60.0), std::exp(-60.0));
    EXPECT_DOUBLE_EQ(_log1pexp(50.0), std::log1p(std::exp(50.0)));
    EXPECT_EQ(_log1pexp(800.0), 800.0) << "no overflow";
}

TEST(SchrodingerChannel, EigenpairCountIsClampedToTheInteriorNodes)
{
    struct Case {
        std::size_t M;
        int n_eigs;
        std::size_t expect;
    };
    // Walls high enough that every computed eigenpair is bound.
    for (const auto& c : { Case { 3, 30, 1 }, Case { 12, 0, 1 }, Case { 12, -4, 1 }, Case { 12, 200, 10 },
             Case { 12, 4, 4 } }) {
        auto p = infinite_well(c.M, 1.0, 0.067);
        p.pot.front() = p.pot.back() = 1e4;
        p.n_eigs = c.n_eigs;
        EXPECT_EQ(p.solve().E_levels_eV.size(), c.expect) << "M " << c.M << " n_eigs " << c.n_eigs;
    }
}

TEST(SchrodingerChannel, NoBoundStateAndTemperatureWarnings)
{
    // Flat potential: every hard-wall level lies above the edge value.
    Problem flat;
    flat.x = grid(50, 0.5);
    flat.pot.assign(50, 0.1);
    flat.band = flat.pot;
    flat.mass.assign(50, 0.067);
    flat.warn = { "region note" };
    flat.T_K = 0.0;
    const auto r = flat.solve();
    EXPECT_TRUE(r.E_levels_eV.empty());
    EXPECT_TRUE(r.E_levels_abs_eV.empty());
    EXPECT_EQ(r.psi.rows(), 0u);
    EXPECT_EQ(r.psi.cols(), 50u);
    EXPECT_EQ(r.barrier_eV, 0.0);
    const std::vector<std::string> expect = { "region note",
        "No bound electron states found in the specified Schrödinger region.",
        "Invalid temperature for electron sheet-density estimate." };
    EXPECT_EQ(r.warnings, expect);
    ASSERT_TRUE(r.density_m3_region.has_value());
    EXPECT_EQ(*r.density_m3_region, std::vector<double>(50, 0.0));
    EXPECT_TRUE(r.sheet_density_by_level_m2->empty());
    EXPECT_EQ(*r.sheet_density_m2, 0.0);

    // Bound levels but an unusable temperature: zeros and the warning, levels kept.
    for (double T : { 0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity() }) {
        auto p = infinite_well(41, 0.25, 0.067);
        p.hole = true;
        p.T_K = T;
        const auto h = p.solve();
        EXPECT_FALSE(h.E_levels_eV.empty());
        ASSERT_EQ(h.warnings.size(), 1u) << "T " << T;
        EXPECT_EQ(h.warnings[0], "Invalid temperature for heavy hole sheet-density estimate.");
        EXPECT_EQ(*h.sheet_density_m2, 0.0);
        EXPECT_EQ(*h.sheet_density_by_level_m2, std::vector<double>(h.E_levels_eV.size(), 0.0));
    }

    // Without occupation nothing is computed, not even the temperature check.
    auto off = infinite_well(41, 0.25, 0.067);
    off.T_K = 0.0;
    off.compute_density = false;
    const auto o = off.solve();
    EXPECT_FALSE(o.density_m3_region.has_value());
    EXPECT_FALSE(o.sheet_density_m2.has_value());
    EXPECT_FALSE(o.sheet_density_by_level_m2.has_value());
    EXPECT_TRUE(o.warnings.empty());
}

TEST(SchrodingerChannel, LevelAtTheBarrierIsNotBound)
{
    // One interior node: its single eigenvalue is V1 + 2c exactly. With walls at
    // that value the level is not strictly below the ceiling.
    // Only the pairs an inertia count allows below the ceiling are computed, so
    // a level a few 1e-9 eV under it must still be found.
    const double c = c_eV(0.067, 1.0);
    struct Case {
        double above_level_eV;
        std::size_t bound;
    };
    for (const auto& k : { Case { 0.0, 0 }, Case { 3e-9, 1 }, Case { 1e-6, 1 } }) {
        Problem p;
        p.x = { 0, 1, 2 };
        p.mass.assign(3, 0.067);
        p.pot = { 2.0 * c + k.above_level_eV, 0.0, 2.0 * c + k.above_level_eV };
        p.band = p.pot;
        EXPECT_EQ(p.solve().E_levels_eV.size(), k.bound)
            << "ceiling " << k.above_level_eV << " eV above the level";
    }
}

TEST(SchrodingerChannel, RefusesUnusableGrids)
{
    struct Case {
        const char* what;
        std::vector<double> x;
        const char* message;
    };
    const Case cases[] = {
        { "two nodes", { 0, 1 }, "Schrodinger region too small (need at least 3 points)." },
        { "no nodes", {}, "Schrodinger region too small (need at least 3 points)." },
        { "zero first step", { 0, 0, 1 }, "Invalid region grid spacing." },
        { "decreasing", { 2, 1, 0 }, "Invalid region grid spacing." },
        { "uneven", { 0, 1, 2.5 },
            "Non-uniform Schr region grid spacing detected; resampling not yet implemented." },
        { "NaN depth", { 0, 1, NAN, 3 },
            "Non-uniform Schr region grid spacing detected; resampling not yet implemented." },
        { "NaN first step", { 0, NAN, 2 },
            "Non-uniform Schr region grid spacing detected; resampling not yet implemented." },
    };
    for (const auto& c : cases) {
        Problem p;
        p.x = c.x;
        p.pot.assign(c.x.size(), 0.0);
        p.band = p.pot;
        p.mass.assign(c.x.size(), 0.067);
        try {
            p.solve();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    // A deviation of 1e-10 nm is within the tolerance.
    Problem ok;
    ok.x = { 0, 1, 2 + 1e-10, 3 };
    ok.pot = { 1, 0, 0, 1 };
    ok.band = ok.pot;
    ok.mass.assign(4, 0.067);
    EXPECT_NO_THROW(ok.solve());
}

TEST(SchrodingerChannel, RefusesNonFiniteMatrixAndMismatchedArrays)
{
    struct Case {
        const char* what;
        std::size_t node;
        double mass, pot;
    };
    for (const auto& c : { Case { "zero mass", 3, 0.0, 0.0 }, Case { "NaN mass", 2, NAN, 0.0 },
             Case { "NaN potential", 4, 0.067, NAN }, Case { "NaN at a wall node", 0, 0.067, NAN },
             Case { "NaN at the last wall node", 7, 0.067, NAN },
             Case { "infinite potential", 1, 0.067, std::numeric_limits<double>::infinity() } }) {
        auto p = infinite_well(8, 0.5, 0.067);
        p.mass[c.node] = c.mass;
        p.pot[c.node] = c.pot;
        p.band = p.pot;
        EXPECT_THROW(p.solve(), InvalidValueError) << c.what;
    }
    auto p = infinite_well(8, 0.5, 0.067);
    p.mass.pop_back();
    EXPECT_THROW(p.solve(), InvalidValueError) << "mass array shorter than the grid";
    auto q = infinite_well(8, 0.5, 0.067);
    q.use_mult = true;
    q.mult.assign(3, 1.0);
    EXPECT_THROW(q.solve(), InvalidValueError) << "multiplier array shorter than the grid";
}
