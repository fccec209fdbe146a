// SPDX-License-Identifier: MIT
// Surface-model (Schottky) solves of n-GaAs stacks: 1 um at 0.5 nm spacing
// (2001 nodes) and 5 um at 0.5 nm (10001 nodes), dopants fully and partially
// ionised, and 1.5 um of graded n-GaAs at 0.1 and 0.05 nm; the materials
// database is loaded once outside the timed loop, except in the run that
// times the file-reading entry. The meshing of a long superlattice on its own.
// Undoped GaAs and Si wafers of 1 mm under a Schottky barrier, at the node
// limit (200000 nodes). The bulk Fermi level and the ohmic surface's neutral
// point of doped reservoirs, on their own.
#include "bench_counters.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

const MaterialDB& mats()
{
    static const MaterialDB db = load_materials_database(fixtures::shipped_materials_path());
    return db;
}

void run(benchmark::State& state, double thickness_nm, bool fully_ionized)
{
    const std::vector<LayerSpec> layers {
        { .material_name = "GaAs", .thickness_nm = 0.1 * thickness_nm, .ND_cm3 = 1e17 },
        { .material_name = "GaAs", .thickness_nm = 0.9 * thickness_nm, .ND_cm3 = 1e16 },
    };
    const PoissonSolveOptions opt { .schottky_Bn_eV = 0.8, .dx_nm = 0.5, .fully_ionized = fully_ionized };
    int iterations = 0;
    std::size_t nodes = 0;
    const bench::BenchCounts counts;
    for (auto _ : state) {
        const auto r = solve_stack_surface_bending(mats(), layers, opt);
        iterations = r.iterations;
        nodes = r.x_nm.size();
        benchmark::DoNotOptimize(r.phi_V.data());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["newton_iterations"] = iterations;
    counts.report(state);
}

} // namespace

// The entry as the solve pipeline calls it: the materials file is read and
// parsed on every solve.
static void BM_SchottkySolve_1um_2001nodes_with_file_load(benchmark::State& state)
{
    const std::vector<LayerSpec> layers {
        { .material_name = "GaAs", .thickness_nm = 100.0, .ND_cm3 = 1e17 },
        { .material_name = "GaAs", .thickness_nm = 900.0, .ND_cm3 = 1e16 },
    };
    const std::string path = fixtures::shipped_materials_path();
    const bench::BenchCounts counts;
    for (auto _ : state) {
        const auto r = solve_stack_surface_bending(path, layers, { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 });
        benchmark::DoNotOptimize(r.phi_V.data());
    }
    counts.report(state);
}

static void BM_SchottkySolve_1um_2001nodes(benchmark::State& s)
{
    run(s, 1000.0, true);
}
static void BM_SchottkySolve_1um_2001nodes_partial(benchmark::State& s)
{
    run(s, 1000.0, false);
}
static void BM_SchottkySolve_5um_10001nodes(benchmark::State& s)
{
    run(s, 5000.0, true);
}
static void BM_SchottkySolve_5um_10001nodes_partial(benchmark::State& s)
{
    run(s, 5000.0, false);
}

// Scaling with the node count: 1, 5 and 50 um of n-GaAs at 0.5 nm (2001,
// 10001 and 100001 nodes). The time per node should stay flat, and so
// should the Newton iterations.
static void BM_SchottkyScaling(benchmark::State& s)
{
    run(s, 0.5 * static_cast<double>(s.range(0) - 1), true);
    s.counters["ns_per_node"] = benchmark::Counter(1e-9 * static_cast<double>(s.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 1.5 um of n-GaAs graded logarithmically from 1e18 to 1e17 cm^-3 with
// partial ionisation: every node has its own doping, so the neutral potential
// of the start guess is searched at every node. At 0.1 and 0.05 nm (15001 and
// 30001 nodes) the time should double with the nodes.
static void BM_GradedDopingPartialIonisation(benchmark::State& state)
{
    const std::vector<LayerSpec> layers {
        { .material_name = "GaAs", .thickness_nm = 1500.0, .ND_cm3 = 1e18, .ND_cm3_end = 1e17 },
    };
    const double dx_nm = 1500.0 / static_cast<double>(state.range(0) - 1);
    const PoissonSolveOptions opt { .schottky_Bn_eV = 0.8, .dx_nm = dx_nm, .fully_ionized = false };
    int iterations = 0;
    std::size_t nodes = 0;
    const bench::BenchCounts counts;
    for (auto _ : state) {
        const auto r = solve_stack_surface_bending(mats(), layers, opt);
        iterations = r.iterations;
        nodes = r.x_nm.size();
        benchmark::DoNotOptimize(r.phi_V.data());
    }
    state.counters["newton_iterations"] = iterations;
    counts.report(state);
    // The neutral searches' work per node: its set-up and its charge evaluations.
    const auto work = static_cast<double>(solver_counters().snapshot().start_guess_node_evaluations);
    state.counters["start_guess_evals_per_node"] =
        work / static_cast<double>(state.iterations()) / static_cast<double>(nodes);
}

// The two neutral searches of a solve on doped GaAs and Si (n and p, 1e15 to
// 1e17 cm^-3, partial ionisation) at 4, 20, 77 and 300 K: the bulk Fermi level
// of the reservoir and the neutral potential of the ohmic surface node, on the
// solver states the solves left. Counts the searches per second.
static void BM_DopedNeutralSearches(benchmark::State& state)
{
    struct Point {
        Poisson1DSolver solver;
        detail::Poisson1DState::BulkPoint bulk;
    };
    std::vector<std::unique_ptr<Point>> points;
    const auto add = [&](const char* material, double ND, double NA, double T) {
        auto pt = std::make_unique<Point>();
        const LayerSpec l { .material_name = material, .thickness_nm = 50.0, .ND_cm3 = ND, .NA_cm3 = NA };
        const auto r = pt->solver.solve(
            mats(), { l }, { .T = T, .ohmic_contact = true, .fully_ionized = false, .substrate_layer = l });
        const auto& s = *r.substrate_reservoir;
        pt->bulk = { .ND_L = s.ND_m3,
            .NA_L = s.NA_m3,
            .Nc_L = s.Nc_m3,
            .Nv_L = s.Nv_m3,
            .EcL = s.dec_eV,
            .EvL = s.dec_eV - s.Eg_eV,
            .Ed_bind_L = s.Ed_bind_eV,
            .Ea_bind_L = s.Ea_bind_eV,
            .Ed_ref_m3 = s.Ed_ref_cm3 * 1e6,
            .Ea_ref_m3 = s.Ea_ref_cm3 * 1e6,
            .ioniz_c = s.ioniz_c };
        points.push_back(std::move(pt));
    };
    for (const double T : { 4.0, 20.0, 77.0, 300.0 }) {
        add("GaAs", 1e17, 0.0, T);
        add("GaAs", 1e15, 0.0, T);
        add("Si", 1e16, 0.0, T);
        add("Si", 0.0, 1e16, T);
    }
    for (auto _ : state) {
        for (auto& pt : points) {
            benchmark::DoNotOptimize(pt->solver.state()._solve_bulk_Ef(pt->bulk));
            benchmark::DoNotOptimize(pt->solver.state()._phi_neutral_at_index(0));
        }
    }
    state.counters["searches"] =
        benchmark::Counter(2.0 * static_cast<double>(points.size()) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
}

// Meshing a superlattice of N periods {GaAs 1 nm; Al0.3GaAs 1 nm} at 0.5 nm:
// 5000 and 50000 periods (10 000 and 100 000 layers, 20 001 and 200 000
// nodes). Each layer finds its own nodes, so ten times the layers should take
// about ten times as long.
static void BM_MeshSuperlattice(benchmark::State& state)
{
    std::vector<LayerSpec> layers;
    for (long k = 0; k < state.range(0); ++k) {
        layers.push_back(fixtures::spec::layer("GaAs", 1.0));
        layers.push_back(fixtures::spec::layer("AlGaAs", 1.0, 0.0, 0.0, 0.3));
    }
    std::size_t nodes = 0;
    for (auto _ : state) {
        const MeshedStack ms = build_meshed_stack(mats(), layers, { .dx_nm = 0.5 });
        nodes = ms.arrays.size();
        benchmark::DoNotOptimize(ms.solver.ni_m3.data());
    }
    state.counters["layers"] = static_cast<double>(layers.size());
    state.counters["nodes"] = static_cast<double>(nodes);
}

// A 1 mm undoped wafer (0: GaAs under 0.8 eV, 1: Si under 0.6 eV): its
// charge scale asks for a residual below the solve's tolerance.
static void BM_ThickUndopedWafer(benchmark::State& state)
{
    const bool si = state.range(0) == 1;
    const std::vector<LayerSpec> layers { fixtures::spec::layer(si ? "Si" : "GaAs", 1e6) };
    const PoissonSolveOptions opt { .schottky_Bn_eV = si ? 0.6 : 0.8, .dx_nm = 0.5 };
    int iterations = 0;
    bool converged = false;
    const bench::BenchCounts counts;
    for (auto _ : state) {
        const auto r = solve_stack_surface_bending(mats(), layers, opt);
        iterations = r.iterations;
        converged = r.converged;
        benchmark::DoNotOptimize(r.phi_V.data());
    }
    state.counters["newton_iterations"] = iterations;
    state.counters["converged"] = converged ? 1 : 0;
    counts.report(state);
}

BENCHMARK(BM_SchottkySolve_1um_2001nodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkySolve_1um_2001nodes_partial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkySolve_1um_2001nodes_with_file_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkySolve_5um_10001nodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkySolve_5um_10001nodes_partial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkyScaling)->Arg(2001)->Arg(10001)->Arg(100001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradedDopingPartialIonisation)->Arg(15001)->Arg(30001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DopedNeutralSearches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshSuperlattice)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThickUndopedWafer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
