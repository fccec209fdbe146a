// SPDX-License-Identifier: MIT
// The structure editor's work on large inputs: repeat expansion against the
// rows it writes and the nesting around them, and reading a structure file
// against its number of form keys (also keys that share one std::hash value).
// The ratio of the times at two sizes shows the order of growth (linear: the
// ratio of the sizes).
#include "editor/repeat_blocks.hpp"
#include "editor/structure_file.hpp"
#include "model/simulation_input.hpp"
#include "support/std_hash_collisions.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

using quorvane::LayerInput;
using quorvane::editor::LayerRow;

LayerRow marker(std::string text, int row)
{
    return LayerRow { .material = std::move(text), .layer = std::nullopt, .table_row = row };
}

/// `depth` blocks of count 1 around one block of `count` GaAs layers.
std::vector<LayerRow> nested_repeat_rows(std::size_t count, int depth)
{
    std::vector<LayerRow> rows;
    int r = 0;
    for (int k = 0; k < depth; ++k)
        rows.push_back(marker("1*{", r++));
    rows.push_back(marker(fmt::format("{}*{{", count), r++));
    rows.push_back(LayerRow { .material = "GaAs",
        .layer = LayerInput { .material = "GaAs", .thickness_nm = 1.0, .Nd_cm3 = 1e17 },
        .table_row = r++ });
    for (int k = 0; k <= depth; ++k)
        rows.push_back(marker("}", r++));
    return rows;
}

/// Arguments: rows written, nesting depth. The time grows with the rows and
/// not with the depth. A result above about 16 MB (some 35 000 rows) is
/// placed in freshly mapped memory, whose first touch costs more per row:
/// compare sizes on the same side of that step (50 000 and 100 000).
void BM_ExpandNestedRepeats(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<LayerRow> rows = nested_repeat_rows(count, static_cast<int>(state.range(1)));
    quorvane::editor::RepeatExpansionWork work;
    for (auto _ : state) {
        auto out = quorvane::editor::expand_repeat_rows(rows, &work);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["rows_copied"] =
        benchmark::Counter(static_cast<double>(work.rows_copied), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExpandNestedRepeats)
    ->Args({ 10000, 200 })
    ->Args({ 50000, 200 })
    ->Args({ 100000, 200 })
    ->Args({ 100000, 2 })
    ->Unit(benchmark::kMillisecond);

/// 40 blocks "1*{ 100000*{ GaAs } ... }" inside one another: refused when
/// the second full block closes, before any row is written.
void BM_RefuseNestedFullBlocks(benchmark::State& state)
{
    std::vector<LayerRow> rows;
    int r = 0;
    for (int k = 0; k < 40; ++k) {
        rows.push_back(marker("1*{", r++));
        rows.push_back(marker("100000*{", r++));
        rows.push_back(LayerRow { .material = "GaAs",
            .layer = LayerInput { .material = "GaAs", .thickness_nm = 1.0 },
            .table_row = r++ });
        rows.push_back(marker("}", r++));
    }
    for (int k = 0; k < 40; ++k)
        rows.push_back(marker("}", r++));
    for (auto _ : state) {
        try {
            quorvane::editor::expand_repeat_rows(rows);
        } catch (const quorvane::editor::RepeatBlockError& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(BM_RefuseNestedFullBlocks)->Unit(benchmark::kMicrosecond);

/// A structure file whose form holds `keys` members (written out directly:
/// the JSON library's ordered object scans its members on every insertion).
std::string structure_text_with_form_keys(std::size_t keys)
{
    std::string text = R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {"rows": )"
                       R"([["GaAs", "100", "", "", "1e17"], ["substrate"]]}, "form": {)";
    for (std::size_t k = 0; k < keys; ++k)
        text += fmt::format("{}\n  \"field_{}\": \"{}\"", k ? "," : "", k, k);
    return text + "}}}";
}

void BM_ReadStructureFormKeys(benchmark::State& state)
{
    const std::string text = structure_text_with_form_keys(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto doc = quorvane::structure_io::read_structure_text(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadStructureFormKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// A structure file whose form holds one member for each of `names`.
std::string structure_text_with_form_names(const std::vector<std::string>& names)
{
    std::string text = R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {"rows": )"
                       R"([["GaAs", "100", "", "", "1e17"], ["substrate"]]}, "form": {)";
    for (std::size_t k = 0; k < names.size(); ++k)
        text += fmt::format("{}\n  \"{}\": \"{}\"", k ? "," : "", names[k], k);
    return text + "}}}";
}

/// 40 000 and 100 000 form keys that all share one std::hash value against
/// as many random keys of the same length: both read in about the same time.
void BM_ReadStructureCollidingFormKeys(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool colliding = state.range(1) != 0;
    const auto names =
        colliding ? quorvane::fixtures::names_sharing_one_std_hash(n) : quorvane::fixtures::random_names(n);
    if (names.empty()) {
        state.SkipWithError("this standard library's string hash is not the one the names were built for");
        return;
    }
    const std::string text = structure_text_with_form_names(names);
    for (auto _ : state) {
        auto doc = quorvane::structure_io::read_structure_text(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(colliding ? "one std::hash" : "random");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadStructureCollidingFormKeys)
    ->ArgNames({ "keys", "colliding" })
    ->ArgsProduct({ { 40000, 100000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

} // namespace
