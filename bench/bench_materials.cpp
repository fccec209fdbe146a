// SPDX-License-Identifier: MIT
// Loading the shipped materials database, and the per-node parameter queries
// the stack meshing makes on alloy layers.
#include "model/materials_db.hpp"
#include "support/fixtures.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string SHIPPED = quorvane::fixtures::shipped_materials_path();

void BM_LoadShippedDatabase(benchmark::State& state)
{
    for (auto _ : state) {
        auto mats = quorvane::load_materials_database(SHIPPED);
        benchmark::DoNotOptimize(mats);
    }
}
BENCHMARK(BM_LoadShippedDatabase)->Unit(benchmark::kMicrosecond);

void BM_TernaryQueriesPerNode(benchmark::State& state)
{
    const auto mats = quorvane::load_materials_database(SHIPPED);
    const auto& algaas = mats.at("AlGaAs");
    const char* keys[] = { "eg", "dec", "er", "me", "val", "mh", "mlh", "ed", "ea" };
    const auto nodes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < nodes; ++i) {
            const double x = static_cast<double>(i) / nodes;
            for (const char* k : keys)
                sum += algaas.get(k, x);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * nodes * 9);
}
BENCHMARK(BM_TernaryQueriesPerNode)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
