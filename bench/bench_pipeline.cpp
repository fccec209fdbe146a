// SPDX-License-Identifier: MIT
// run_poisson on a modulation-doped Al0.3Ga0.7As/GaAs heterostructure at a
// 0.5 nm mesh (2121 nodes): the dark solve alone, with the Schrödinger stage
// (56-120 nm window at 0.1 nm, three channels) and with quantum feedback.
#include "bench_counters.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"

#include <benchmark/benchmark.h>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

SimulationInput heterostructure(bool schrodinger, bool feedback)
{
    SimulationInput sim = fixtures::heterostructure_with_quantum_window(feedback);
    sim.options.enable_schrodinger = schrodinger;
    return sim;
}

void run(benchmark::State& state, bool schrodinger, bool feedback)
{
    const SimulationInput sim = heterostructure(schrodinger, feedback);
    int newton = 0, fb_iterations = 0;
    const bench::BenchCounts counts;
    for (auto _ : state) {
        SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        newton = r.iterations;
        if (r.quantum_feedback)
            fb_iterations = r.quantum_feedback->iterations.value_or(0);
        benchmark::DoNotOptimize(r);
    }
    state.counters["newton_iterations"] = newton;
    state.counters["feedback_iterations"] = fb_iterations;
    counts.report(state);
}

void BM_RunPoissonDark(benchmark::State& s)
{
    run(s, false, false);
}
void BM_RunPoissonSchrodinger(benchmark::State& s)
{
    run(s, true, false);
}
void BM_RunPoissonQuantumFeedback(benchmark::State& s)
{
    run(s, true, true);
}

} // namespace

BENCHMARK(BM_RunPoissonDark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPoissonSchrodinger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPoissonQuantumFeedback)->Unit(benchmark::kMillisecond);
