// SPDX-License-Identifier: MIT
// Loading the shipped materials database, large generated files (many
// materials; one object with many keys) at two sizes each, so the growth
// ratio shows the order of the load, and the per-node parameter queries the
// stack meshing makes on alloy layers.
#include "model/materials_db.hpp"
#include "support/fixtures.hpp"
#include "support/std_hash_collisions.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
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

const char* const BINARY_PARAMS_TEXT = R"("Eg_eV": 1.424, "dec_eV": 0.0, "eps_r": 12.9, "me": 0.067, "val": 1,
    "mh": 0.51, "mlh": 0.082, "Ed_eV": 0.0058, "Ea_eV": 0.026, "Edd_eV": 0, "Eda_eV": 0, "ND_cm3": 0,
    "NA_cm3": 0, "Ndd_cm3": 0, "Nda_cm3": 0, "mu_e": 8500, "mu_h": 400, "tau_e": 1e-9, "tau_h": 1e-9,
    "pol": 0, "abs_": 0)";

/// Generated files, written once per process and removed at its end.
class GeneratedFiles {
public:
    ~GeneratedFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    /// A file of `n` binary materials with distinct names (the last two
    /// repeat earlier names, which they replace in place).
    const std::string& many_materials(long n)
    {
        return file("materials_" + std::to_string(n), [n](std::ofstream& out) {
            out << R"({"format": "tarvex-materials", "materials": [)";
            for (long i = 0; i < n; ++i) {
                const long id = i >= n - 2 ? i - n / 2 : i;
                out << (i ? ",\n" : "\n") << R"({"name": "M)" << id << R"(", "type": "binary", "params": {)"
                    << BINARY_PARAMS_TEXT << "}}";
            }
            out << "]}";
        });
    }

    /// A file of one binary material whose "params" object carries `n`
    /// further keys that the loader ignores.
    const std::string& many_keys(long n)
    {
        return file("keys_" + std::to_string(n), [n](std::ofstream& out) {
            out << R"({"format": "tarvex-materials", "materials": [{"name": "X", "type": "binary", "params": {)";
            for (long i = 0; i < n; ++i)
                out << "\"extra_" << i << "\": " << i << ", ";
            out << BINARY_PARAMS_TEXT << "}}]}";
        });
    }

    /// Objects nested `depth` levels deep, each with 200 further keys after
    /// its nested value (a large value followed by many keys).
    const std::string& nested_with_late_keys(long depth)
    {
        return file("nested_" + std::to_string(depth), [depth](std::ofstream& out) {
            out << R"({"format": "tarvex-materials", "x": )";
            for (long d = 0; d < depth; ++d)
                out << R"({"a": )";
            out << 1;
            for (long d = 0; d < depth; ++d) {
                for (int k = 0; k < 200; ++k)
                    out << ", \"k" << k << "\": " << k;
                out << '}';
            }
            out << '}';
        });
    }

    /// A file of one binary material whose "params" object carries `n`
    /// further keys of 16 bytes: when `colliding`, names that all share one
    /// std::hash value (a crafted file), else random names. Empty when this
    /// standard library's string hash is not the one the names were built for.
    const std::string& hash_keys(long n, bool colliding)
    {
        const std::string key = (colliding ? "colliding_" : "random_") + std::to_string(n);
        if (auto it = paths_.find(key); it != paths_.end())
            return it->second;
        const auto names = colliding
            ? quorvane::fixtures::names_sharing_one_std_hash(static_cast<std::size_t>(n))
            : quorvane::fixtures::random_names(static_cast<std::size_t>(n));
        if (names.empty())
            return paths_.emplace(key, std::string()).first->second;
        return file(key, [&names](std::ofstream& out) {
            out << R"({"format": "tarvex-materials", "materials": [{"name": "X", "type": "binary", "params": {)";
            for (std::size_t i = 0; i < names.size(); ++i)
                out << '"' << names[i] << "\": " << i << ", ";
            out << BINARY_PARAMS_TEXT << "}}]}";
        });
    }

private:
    template <class Write>
    const std::string& file(const std::string& key, Write&& write)
    {
        auto it = paths_.find(key);
        if (it != paths_.end())
            return it->second;
        std::filesystem::create_directories(dir_);
        const std::string path = (dir_ / (key + ".json")).string();
        std::ofstream out(path);
        write(out);
        return paths_.emplace(key, path).first->second;
    }

    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("quorvane_bench_materials_" + std::to_string(::getpid()));
    std::map<std::string, std::string> paths_ {};
};

GeneratedFiles& generated()
{
    static GeneratedFiles g;
    return g;
}

// Tens of thousands of materials: each stored name is found without a scan.
void BM_LoadManyMaterials(benchmark::State& state)
{
    const std::string& path = generated().many_materials(state.range(0));
    for (auto _ : state) {
        auto mats = quorvane::load_materials_database(path);
        benchmark::DoNotOptimize(mats);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadManyMaterials)->Arg(5800)->Arg(58000)->Unit(benchmark::kMillisecond);

// One object with 10 000 and 100 000 keys: each member is placed without a scan.
void BM_LoadObjectWithManyKeys(benchmark::State& state)
{
    const std::string& path = generated().many_keys(state.range(0));
    for (auto _ : state) {
        auto mats = quorvane::load_materials_database(path);
        benchmark::DoNotOptimize(mats);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadObjectWithManyKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Nested objects 50 and 500 levels deep (10 000 and 100 000 keys): no member
// value is copied as its object grows.
void BM_LoadNestedObjectsWithLateKeys(benchmark::State& state)
{
    const std::string& path = generated().nested_with_late_keys(state.range(0));
    for (auto _ : state) {
        auto mats = quorvane::load_materials_database(path);
        benchmark::DoNotOptimize(mats);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 200);
}
BENCHMARK(BM_LoadNestedObjectsWithLateKeys)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// 40 000 and 100 000 keys that all share one std::hash value against as
// many random keys of the same length: the index hashes the names' bytes
// with a key of the process, so both read in about the same time.
void BM_LoadObjectWithCollidingKeys(benchmark::State& state)
{
    const bool colliding = state.range(1) != 0;
    const std::string& path = generated().hash_keys(state.range(0), colliding);
    if (path.empty()) {
        state.SkipWithError("this standard library's string hash is not the one the names were built for");
        return;
    }
    for (auto _ : state) {
        auto mats = quorvane::load_materials_database(path);
        benchmark::DoNotOptimize(mats);
    }
    state.SetLabel(colliding ? "one std::hash" : "random");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadObjectWithCollidingKeys)
    ->ArgNames({ "keys", "colliding" })
    ->ArgsProduct({ { 40000, 100000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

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

/// A file of one ternary alloy whose permittivity curve has `segments`
/// linear pieces of equal width over 0..1, written once per size and
/// removed at the end of the process.
const std::string& long_curve_file(long segments)
{
    struct Files {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("quorvane_bench_curves_" + std::to_string(::getpid()));
        std::map<long, std::string> paths {};
        ~Files()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static Files files;
    if (auto it = files.paths.find(segments); it != files.paths.end())
        return it->second;
    std::filesystem::create_directories(files.dir);
    const std::string path = (files.dir / ("curve_" + std::to_string(segments) + ".json")).string();
    std::ofstream out(path);
    out.precision(17);
    out << R"({"format": "tarvex-materials", "materials": [{"name": "Alloy", "type": "ternary", "curves": {"er": [)";
    for (long k = 0; k < segments; ++k) {
        const double x0 = static_cast<double>(k) / static_cast<double>(segments);
        const double x1 = static_cast<double>(k + 1) / static_cast<double>(segments);
        out << (k ? ",\n" : "\n") << R"({"x": [)" << x0 << ", " << x1 << R"(], "coeffs": [12.9, -2.84, 0]})";
    }
    out << "]}}]}";
    return files.paths.emplace(segments, path).first->second;
}

// A permittivity curve of 200 and of 20 000 segments: every value the curve
// can give in 0..1 is checked at load, in time that grows with the segment
// count (not its square).
void BM_LoadLongCurve(benchmark::State& state)
{
    const std::string& path = long_curve_file(state.range(0));
    for (auto _ : state) {
        auto mats = quorvane::load_materials_database(path);
        benchmark::DoNotOptimize(mats);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadLongCurve)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
