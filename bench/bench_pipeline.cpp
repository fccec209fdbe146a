// SPDX-License-Identifier: MIT
// run_poisson on a modulation-doped Al0.3Ga0.7As/GaAs heterostructure at a
// 0.5 nm mesh (2121 nodes): the dark solve alone, with the Schrödinger stage
// (56-120 nm window at 0.1 nm, three channels) and with quantum feedback.
// Then quantum feedback on the four shipped example structures outside C-V
// mode, read as the window reads them, at 2, 4, 10, 77 and 300 K.
#include "bench_counters.hpp"
#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"
#include "support/shipped_examples.hpp"

#include <benchmark/benchmark.h>

#include <variant>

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

constexpr const char* EXAMPLES[] = {
    "quantum_devices/gaas_algaas_qw.tjson",
    "quantum_devices/modulation_doped_algaas_gaas.tjson",
    "semiconductor_devices/gaas_schottky_diode.tjson",
    "semiconductor_devices/si_junction_diode.tjson",
};

/// A shipped example with states and feedback on at `T_K`. The two device
/// examples have no window of their own: they get the top 100 nm at 0.1 nm
/// (no bound state there, so their loop settles at once).
SimulationInput example_with_feedback(const char* file, double T_K)
{
    const auto doc = structure_io::load_structure(fixtures::shipped_structures_dir() / file);
    SimulationInput sim = std::get<SimulationInput>(fixtures::example_request(doc, MATS));
    auto& o = sim.options;
    o.enable_schrodinger = true;
    o.quantum_self_consistent = true;
    o.temperature_K = T_K;
    if (!(o.schrodinger_stop_nm > o.schrodinger_start_nm)) {
        o.schrodinger_start_nm = 0.0;
        o.schrodinger_stop_nm = 100.0;
        o.schrodinger_mesh_nm = 0.1;
    }
    return sim;
}

/// Arguments: the example's index in EXAMPLES and the temperature in K.
void BM_ExampleQuantumFeedback(benchmark::State& state)
{
    const char* file = EXAMPLES[state.range(0)];
    const SimulationInput sim = example_with_feedback(file, static_cast<double>(state.range(1)));
    int fb_iterations = 0;
    bool settled = false, converged = false;
    const bench::BenchCounts counts;
    for (auto _ : state) {
        SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        converged = r.converged;
        if (r.quantum_feedback) {
            fb_iterations = r.quantum_feedback->iterations.value_or(0);
            settled = r.quantum_feedback->converged.value_or(false);
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(file);
    state.counters["feedback_iterations"] = fb_iterations;
    state.counters["feedback_settled"] = settled ? 1 : 0;
    state.counters["converged"] = converged ? 1 : 0;
    counts.report(state);
}

} // namespace

BENCHMARK(BM_RunPoissonDark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPoissonSchrodinger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPoissonQuantumFeedback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExampleQuantumFeedback)
    ->ArgsProduct({ { 0, 1, 2, 3 }, { 2, 4, 10, 77, 300 } })
    ->ArgNames({ "example", "T" })
    ->Unit(benchmark::kMillisecond);
