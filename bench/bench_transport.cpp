// SPDX-License-Identifier: MIT
// The layer transport report and the figures of merit of a superlattice of
// 2 000 and 20 000 layers on a 0.1 nm mesh (20 001 and 200 001 nodes): the
// report runs after every single solve and at every sweep point. The ratio of
// the two times shows the order of growth (linear: about 10).
#include "solver/pipeline/fom_extract.hpp"
#include "solver/pipeline/transport_report.hpp"
#include "support/fixtures.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

using namespace quorvane;

const std::string MATS = fixtures::shipped_materials_path();
constexpr double DX_NM = 0.1;

/// GaAs wells of 0.95 nm and Al0.3Ga0.7As barriers of 1.05 nm, alternating
/// from the surface: every interface but every tenth lies between nodes.
SimulationInput superlattice(std::size_t layers)
{
    SimulationInput sim { .layers = {}, .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    for (std::size_t i = 0; i < layers; ++i) {
        LayerInput L;
        if (i % 2 == 0) {
            L.material = "GaAs";
            L.thickness_nm = 0.95;
        } else {
            L.material = "AlGaAs";
            L.alloy_fraction = 0.3;
            L.thickness_nm = 1.05;
        }
        L.Nd_cm3 = 1e17;
        sim.layers.push_back(L);
    }
    return sim;
}

/// A result on the structure's mesh with densities that vary node by node.
SolveResult result_on_mesh(const SimulationInput& sim)
{
    double total_nm = 0.0;
    for (const auto& L : sim.layers)
        total_nm += L.thickness_nm;
    const auto nodes = static_cast<std::size_t>(std::llround(total_nm / DX_NM)) + 1;
    SolveResult out;
    out.x_nm.resize(nodes);
    out.n_m3.resize(nodes);
    out.p_m3.resize(nodes);
    out.Efield_Vpcm.resize(nodes);
    out.ND_ionized_m3.resize(nodes);
    out.NA_ionized_m3.resize(nodes, 0.0);
    for (std::size_t i = 0; i < nodes; ++i) {
        const double x = DX_NM * static_cast<double>(i);
        out.x_nm[i] = x;
        out.n_m3[i] = 1e23 * (1.0 + 0.5 * std::sin(0.37 * x));
        out.p_m3[i] = 1e15 * (1.0 + 0.5 * std::cos(0.23 * x));
        out.Efield_Vpcm[i] = 1e4 * std::sin(0.11 * x);
        out.ND_ionized_m3[i] = 0.9e23;
    }
    return out;
}

void BM_TransportReport(benchmark::State& state)
{
    const SimulationInput sim = superlattice(static_cast<std::size_t>(state.range(0)));
    const SolveResult out = result_on_mesh(sim);
    for (auto _ : state) {
        TransportReport rep = compute_transport(sim, out, { .materials_path = MATS });
        benchmark::DoNotOptimize(rep.rows.data());
    }
    state.counters["nodes"] = static_cast<double>(out.x_nm.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransportReport)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The figures of merit of a sweep point, swept layer in the middle.
void BM_FiguresOfMerit(benchmark::State& state)
{
    const SimulationInput sim = superlattice(static_cast<std::size_t>(state.range(0)));
    const SolveResult out = result_on_mesh(sim);
    const long long swept = state.range(0) / 2 + 1;
    for (auto _ : state) {
        FomValues f = extract_foms(sim, out, { .layer_index = swept, .materials_path = MATS });
        benchmark::DoNotOptimize(f);
    }
    state.counters["nodes"] = static_cast<double>(out.x_nm.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FiguresOfMerit)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
