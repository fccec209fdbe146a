// SPDX-License-Identifier: MIT
// Anderson mixing of the quantum feedback correction: the mixer on a linear
// fixed-point problem, and the feedback loop of the modulation-doped
// heterostructure against a tightly converged reference.
#include "model/errors.hpp"
#include "solver/pipeline/charge_mixing.hpp"
#include "solver/pipeline/run_poisson_internal.hpp"
#include "solver/pipeline/solver_layers_internal.hpp"
#include "solver/poisson/solver_counters.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quorvane;

namespace {

// G(a) = M a + b with a non-symmetric M of spectral radius about 0.95: plain
// 0.35 mixing contracts by about 0.98 a step.
struct LinearMap {
    std::vector<std::vector<double>> M { { 0.9, 0.1, 0.0, 0.0 }, { -0.2, 0.85, 0.05, 0.0 },
        { 0.0, 0.1, -0.5, 0.2 }, { 0.05, 0.0, 0.3, 0.7 } };
    std::vector<double> b { 1.0, -2.0, 0.5, 3.0 };
    std::vector<double> operator()(const std::vector<double>& a) const
    {
        std::vector<double> g = b;
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = 0; j < 4; ++j)
                g[i] += M[i][j] * a[j];
        return g;
    }
};

double residual(const LinearMap& G, const std::vector<double>& a)
{
    const auto g = G(a);
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(g[i] - a[i]));
    return m;
}

} // namespace

TEST(AndersonMixer, FirstStepIsLinearAndTheIterationReachesTheFixedPoint)
{
    const LinearMap G;
    detail::AndersonMixer mixer(0.35, 5);
    std::vector<double> a(4, 0.0);
    const auto g0 = G(a);
    a = mixer.next(a, g0);
    EXPECT_EQ(mixer.last_depth(), 0u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(a[i], 0.35 * g0[i]);

    int steps = 1;
    while (residual(G, a) > 1e-11 && steps < 50) {
        a = mixer.next(a, G(a));
        ++steps;
    }
    // A linear 4-dimensional problem: Anderson with depth >= 4 is exact after
    // about five steps; linear mixing would need hundreds.
    EXPECT_LE(steps, 8);
    EXPECT_LT(residual(G, a), 1e-11);

    std::vector<double> lin(4, 0.0);
    for (int k = 0; k < steps; ++k) {
        const auto g = G(lin);
        for (std::size_t i = 0; i < 4; ++i)
            lin[i] += 0.35 * (g[i] - lin[i]);
    }
    EXPECT_GT(residual(G, lin), 1e-3);
}

TEST(AndersonMixer, DegenerateHistoryFallsBackToTheLinearStepAndLengthsAreChecked)
{
    detail::AndersonMixer mixer(0.35, 3);
    const std::vector<double> a { 1.0, 2.0 };
    // A map that has settled: residual zero twice, singular least squares.
    EXPECT_EQ(mixer.next(a, a), a);
    EXPECT_EQ(mixer.next(a, a), a);
    EXPECT_EQ(mixer.last_depth(), 0u);
    const auto out = mixer.next(a, { 2.0, 2.0 });
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) {
        return std::isfinite(v);
    }));
    EXPECT_THROW(mixer.next({ 1.0, 2.0, 3.0 }, { 1.0, 2.0, 3.0 }), InvalidValueError);
    EXPECT_THROW(mixer.next(a, { 1.0 }), InvalidValueError);
}

namespace {

struct FeedbackRun {
    SolveResult out;
    double ns_m2 = 0.0; ///< electron sheet density beyond the spacer, m^-2
};

FeedbackRun feedback(const QuantumFeedbackOptions& base, const SolverBackend& solvers = {})
{
    const SimulationInput sim = fixtures::heterostructure_with_quantum_window();
    const std::string mats = fixtures::shipped_materials_path();
    const RunContext ctx = RunContext::start(mats, 0.5, solvers);
    const std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    const SolveKwargs kw =
        build_solve_kwargs_non_contact(sim, { .materials_path = mats, .layers = layers, .dx_nm = 0.5 });
    const SolveResult dark = solve_non_contact(kw, ctx.backend);
    QuantumFeedbackOptions opt = base;
    opt.materials_path = mats;
    opt.backend = ctx.backend;
    FeedbackRun r { run_quantum_feedback_loop(dark, sim, layers, kw, opt) };
    const auto& x = r.out.x_nm;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        if (x[i] >= 60.0)
            r.ns_m2 += 0.5 * (r.out.n_m3[i] + r.out.n_m3[i + 1]) * (x[i + 1] - x[i]) * 1e-9;
    return r;
}

double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

} // namespace

// The accelerated loop settles in fewer iterations and ends closer to the
// fixed point than linear mixing; the fixed point itself is the linear
// iteration's, converged far below the loop's tolerance.
TEST(QuantumFeedbackAcceleration, CloserToTheFixedPointInFewerIterations)
{
    const FeedbackRun ref = feedback({ .accelerate = false, .tol_phi_V = 1e-9, .max_iter = 400 });
    ASSERT_TRUE(ref.out.quantum_feedback);
    ASSERT_EQ(ref.out.quantum_feedback->converged, true) << ref.out.quantum_feedback->warning.value_or("");
    const FeedbackRun linear = feedback({ .accelerate = false });
    const FeedbackRun fast = feedback({});
    const auto& ql = *linear.out.quantum_feedback;
    const auto& qa = *fast.out.quantum_feedback;
    ASSERT_EQ(ql.converged, true);
    ASSERT_EQ(qa.converged, true) << qa.warning.value_or("");
    EXPECT_FALSE(qa.warning);
    // The record keeps the linear weight and the tolerance.
    EXPECT_EQ(qa.mix, 0.35);
    EXPECT_EQ(qa.tol_phi_V, 1e-4);
    EXPECT_LT(*qa.iterations, *ql.iterations);

    const double err_lin = max_abs_diff(linear.out.phi_V, ref.out.phi_V);
    const double err_acc = max_abs_diff(fast.out.phi_V, ref.out.phi_V);
    EXPECT_LT(err_acc, err_lin) << "linear " << err_lin << " V, accelerated " << err_acc << " V";
    EXPECT_LT(std::abs(fast.ns_m2 - ref.ns_m2), std::abs(linear.ns_m2 - ref.ns_m2));
    // Today's linear loop stops about 2e-4 V (0.3 % in sheet density) short.
    EXPECT_LT(err_acc, 1e-5);
    EXPECT_NEAR(fast.ns_m2, ref.ns_m2, 1e-4 * ref.ns_m2);
    std::printf("feedback: linear %d iterations, %.3g V from the fixed point, sheet %.3g; accelerated %d, "
                "%.3g V, %.3g\n",
        *ql.iterations, err_lin, std::abs(linear.ns_m2 - ref.ns_m2) / ref.ns_m2, *qa.iterations, err_acc,
        std::abs(fast.ns_m2 - ref.ns_m2) / ref.ns_m2);
}

// Each feedback iteration after the first refines the previous iteration's
// eigenpairs instead of solving afresh; the loop's result is the one with a
// full eigen-solve in every iteration, to far below the loop's tolerance.
TEST(QuantumFeedbackWarmEigenSolves, SameResultAsFullSolvesInEveryIteration)
{
    SolverBackend cold_solvers;
    cold_solvers.schrodinger = [](const SchrodingerPoissonInput& in, const SolveSchrodingerRegionOptions& o) {
        SolveSchrodingerRegionOptions cold = o;
        cold.warm_cache = nullptr;
        return solve_schrodinger_region(in, cold);
    };
    solver_counters().reset();
    const FeedbackRun cold = feedback({}, cold_solvers);
    const SolverCounts cold_counts = solver_counters().snapshot();
    solver_counters().reset();
    const FeedbackRun warm = feedback({});
    const SolverCounts warm_counts = solver_counters().snapshot();

    EXPECT_EQ(cold_counts.full_eigen_solves, cold_counts.eigen_solves);
    EXPECT_EQ(warm_counts.eigen_solves, cold_counts.eigen_solves);
    // Three channels: the first iteration's solves are full, the later ones warm.
    EXPECT_GE(warm_counts.eigen_solves - warm_counts.full_eigen_solves, cold_counts.eigen_solves / 2);
    EXPECT_EQ(warm_counts.warm_eigen_fallbacks, 0u);

    ASSERT_TRUE(cold.out.quantum_feedback && warm.out.quantum_feedback);
    EXPECT_EQ(warm.out.quantum_feedback->iterations, cold.out.quantum_feedback->iterations);
    EXPECT_EQ(warm.out.quantum_feedback->converged, cold.out.quantum_feedback->converged);
    EXPECT_LT(max_abs_diff(warm.out.phi_V, cold.out.phi_V), 1e-9);
    EXPECT_NEAR(warm.ns_m2, cold.ns_m2, 1e-9 * cold.ns_m2);
}
