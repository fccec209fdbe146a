// SPDX-License-Identifier: MIT
// Parameter sweep timings: an 11-point spacer-thickness sweep of a
// modulation-doped AlGaAs/GaAs heterostructure through the real solve
// pipeline (one full solve and one request copy per point), plus the
// command parse and the text and CSV outputs of its result.
#include "support/fixtures.hpp"
#include "sweep/sweep_command.hpp"
#include "sweep/sweep_engine.hpp"
#include "sweep/sweep_tables.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvane;

const std::string MATERIALS = fixtures::shipped_materials_path();

/// GaAs cap, Si-doped Al0.3GaAs supply, undoped Al0.3GaAs spacer (layer 2),
/// GaAs channel and lightly p-type buffer: 550 nm, 1101 nodes at 0.5 nm.
SimulationInput heterostructure()
{
    return fixtures::capped_spacer_heterostructure();
}

SweepResult spacer_sweep(double dx_nm)
{
    SweepOptions o;
    o.materials_path = MATERIALS;
    o.dx_nm = dx_nm;
    return sweep_from_sim(heterostructure(), 2, "thickness", make_values(2, 42, 11, false), o);
}

void BM_SpacerSweep11Points(benchmark::State& state)
{
    const double dx_nm = static_cast<double>(state.range(0)) / 10.0;
    for (auto _ : state) {
        auto r = spacer_sweep(dx_nm);
        benchmark::DoNotOptimize(r.rows.data());
    }
    state.SetLabel("dx = " + std::to_string(dx_nm) + " nm");
}
BENCHMARK(BM_SpacerSweep11Points)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_ParseCommand(benchmark::State& state)
{
    for (auto _ : state) {
        auto s = parse_sweep_command("--layer 2 --param thickness --start 2 --stop 42 --num 11 --dx 0.5");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ParseCommand);

void BM_TableAndCsv(benchmark::State& state)
{
    const SweepResult r = spacer_sweep(1.0);
    for (auto _ : state) {
        auto t = format_table(r);
        auto c = csv_text(r);
        benchmark::DoNotOptimize(t.data());
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(BM_TableAndCsv);

} // namespace
