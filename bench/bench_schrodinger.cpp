// SPDX-License-Identifier: MIT
// Schrödinger region solve of a 100 nm window at 0.1 nm (about 1000 nodes),
// electrons, heavy holes and light holes, 30 eigenpairs each; and the channel
// eigen-solve alone, to separate it from the materials load and re-meshing.
#include "model/materials_db.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/schrodinger/region.hpp"
#include "solver/schrodinger/region_internal.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

std::string materials_path()
{
    const std::filesystem::path shipped = fixtures::shipped_materials_path();
    if (std::filesystem::exists(shipped))
        return shipped.string();
    return QUORVANE_RESOURCE_DIR "/../tests/solver/data/schrodinger_materials.json";
}

using fixtures::alloy::layer;

/// A 10 nm GaAs well in Al0.3Ga0.7As barriers, 200 nm in all, flat bands
/// tilted by a 20 kV/cm field.
struct Fixture {
    std::string mats = materials_path();
    std::vector<LayerSpec> layers = { layer("AlGaAs", 95.0, 0.3), layer("GaAs", 10.0),
        layer("AlGaAs", 95.0, 0.3) };
    SchrodingerPoissonInput in;

    Fixture()
    {
        const auto db = load_materials_database(mats);
        const auto sa = build_stack_arrays(db, layers, { .dx_nm = 0.1 });
        const std::size_t n = sa.size();
        std::vector<double> phi(n), Ec(n), Ev(n);
        for (std::size_t i = 0; i < n; ++i) {
            phi[i] = 2e-4 * sa.x_nm[i];
            Ec[i] = sa.dec_eV[i] - phi[i] - 0.2;
            Ev[i] = Ec[i] - sa.Eg_eV[i];
        }
        in = { .x_nm = sa.x_nm,
            .Ec_eV = Ec,
            .Ev_eV = Ev,
            .phi_V = phi,
            .Ef_eV = 0.0,
            .Ef_shift_eV = 0.2,
            .T_K = 300.0,
            .temperature_K = std::nullopt };
    }
};

void BM_RegionSolve100nm(benchmark::State& state)
{
    const Fixture f;
    for (auto _ : state) {
        auto r = solve_schrodinger_region(f.in,
            { .materials_path = f.mats,
                .layers = f.layers,
                .start_nm = 50.0,
                .stop_nm = 150.0,
                .max_region_points = 3000 });
        benchmark::DoNotOptimize(r);
    }
    const auto r = solve_schrodinger_region(f.in,
        { .materials_path = f.mats,
            .layers = f.layers,
            .start_nm = 50.0,
            .stop_nm = 150.0,
            .max_region_points = 3000 });
    state.counters["nodes"] = static_cast<double>(r->x_nm_region.size());
    state.counters["levels"] =
        static_cast<double>(r->E_levels_eV().size() + r->get_channel("heavy_hole")->E_levels_eV.size()
            + r->get_channel("light_hole")->E_levels_eV.size());
}
BENCHMARK(BM_RegionSolve100nm)->Unit(benchmark::kMillisecond);

void BM_ChannelSolve(benchmark::State& state)
{
    const auto M = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(M), pot(M), mass(M, 0.067);
    for (std::size_t i = 0; i < M; ++i) {
        x[i] = 0.1 * static_cast<double>(i);
        const double z = x[i] - 0.05 * static_cast<double>(M);
        pot[i] = std::abs(z) < 5.0 ? 0.0 : 0.26 + 2e-3 * std::abs(z);
    }
    for (auto _ : state) {
        auto c = _solve_channel({ .key = "electron",
            .label = "Electron",
            .band_kind = "conduction",
            .band_label = "Ec",
            .reference_label = "relative to min(Ec)",
            .x_nm_region = x,
            .band_profile_eV_region = pot,
            .potential_eV_region = pot,
            .mass_m0_region = mass,
            .n_eigs = 30,
            .T_K = 300.0,
            .Ef_eV = 0.0,
            .compute_density = true,
            .density_multiplier_region = std::nullopt,
            .global_warnings = {} });
        const void* held = &c;
        benchmark::DoNotOptimize(held);
    }
}
BENCHMARK(BM_ChannelSolve)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_MaterialsAndMeshing(benchmark::State& state)
{
    const Fixture f;
    for (auto _ : state) {
        auto p = _build_band_parameter_arrays(f.mats, f.layers, 0.1);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_MaterialsAndMeshing)->Unit(benchmark::kMillisecond);

} // namespace
