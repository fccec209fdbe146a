// SPDX-License-Identifier: MIT
// A 41-point Schottky C-V sweep of a 1 µm n-GaAs stack (1 nm mesh, 0 to −2 V).
// Counters show the Newton iterations of the first point and the mean of the
// later points, with warm starts from the previous potential and without.
#include "bench_counters.hpp"
#include "cv/cv_analysis.hpp"
#include "cv/cv_analysis_internal.hpp"
#include "cv/cv_runner.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "support/fixtures.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

SimulationInput schottky_stack()
{
    return fixtures::n_gaas_schottky(1000.0, 1e16);
}

CVSettings sweep_settings()
{
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = -2.0;
    s.v_step = -0.05;
    return s;
}

void run_sweep(benchmark::State& state, bool warm)
{
    const auto sim = schottky_stack();
    const auto settings = sweep_settings();
    std::vector<int> iters;
    const CVSolveFn base = cv_run_poisson_solve_fn();
    CVRunner runner(
        [&](const SimulationInput& req, const std::string& path, double dx) {
            SolveResult out;
            if (warm) {
                out = base(req, path, dx);
            } else {
                SimulationInput cold = req;
                cold._phi_init_V.reset();
                out = base(cold, path, dx);
            }
            iters.push_back(out.iterations);
            return out;
        },
        MATS, 1.0);
    const bench::BenchCounts counts;
    for (auto _ : state) {
        iters.clear();
        CVResult res = runner.run(sim, settings);
        benchmark::DoNotOptimize(res.C_Fpcm2.data());
        if (res.attempted_points != 41 || res.aborted)
            state.SkipWithError("sweep did not complete");
    }
    if (!iters.empty()) {
        double later = 0.0;
        for (std::size_t i = 1; i < iters.size(); ++i)
            later += iters[i];
        state.counters["iters_first"] = iters.front();
        state.counters["iters_mean_later"] =
            iters.size() > 1 ? later / static_cast<double>(iters.size() - 1) : 0.0;
    }
    state.counters["points"] = 41;
    counts.report(state);
}

void BM_SchottkySweep41_WarmStart(benchmark::State& state)
{
    run_sweep(state, true);
}
void BM_SchottkySweep41_ColdStart(benchmark::State& state)
{
    run_sweep(state, false);
}

/// The 1/C² text of a finely stepped sweep (2001 points, 1 mV steps): the window
/// search dominates.
void BM_OneOverC2Text2001(benchmark::State& state)
{
    CVResult cv;
    for (int i = 0; i <= 2000; ++i) {
        const double V = -2.0 + 0.001 * i;
        cv.V.push_back(V);
        cv.C_Fpcm2.push_back(1.0 / std::sqrt(-1.1e15 * V + 7.4e14 + 3e13 * V * V));
        cv.Qtop_Cpcm2.push_back(1e-8 * V);
    }
    CVSettings s;
    const CVResultsAnalysis an(cv, &s, nullptr, nullptr);
    for (auto _ : state) {
        auto t = an.state()._build_1overc2_text(cv.V, cv.C_Fpcm2, 12.9);
        benchmark::DoNotOptimize(t.data());
    }
}

} // namespace

BENCHMARK(BM_OneOverC2Text2001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkySweep41_WarmStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkySweep41_ColdStart)->Unit(benchmark::kMillisecond);
