// SPDX-License-Identifier: MIT
// Parameter sweep engine: holds a structure fixed, varies one knob (a layer's
// thickness, doping or alloy fraction, or the global temperature) over a list
// of values, solves a fresh copy of the request at every value and collects
// the figures of merit of each point. The command grammar is in
// sweep_command.hpp, the text table and CSV writer in sweep_tables.hpp.
//
// No window code, no state between calls.
#pragma once

#include "model/simulation_input.hpp"
#include "solver/pipeline/fom_extract.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "sweep/sweep_vocabulary.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

// ---------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------

/// Progress callback: (point index from 0, number of values, swept value).
/// Throw SweepCancelled to stop; any other exception stops the sweep too.
using SweepProgressCallback = std::function<void(int i, int total, double value)>;
/// Per-point solve, given the point's own copy of the request.
using SweepSolveFn =
    std::function<SolveResult(SimulationInput& sim, const std::string& materials_path, double dx_nm)>;
/// Per-point figure-of-merit extraction.
using SweepFomFn = std::function<FomValues(
    const SimulationInput& sim, const SolveResult& out, int layer_index, const std::string& materials_path)>;

/// Named arguments of sweep_from_sim.
struct SweepOptions {
    double dx_nm = 1.0; ///< mesh spacing handed to every solve, nm; finite, > 0
    std::string materials_path = "materials.json";
    SweepProgressCallback progress_cb = {}; ///< called before each point; empty = none
    SweepSolveFn solve_fn = {}; ///< empty = run_poisson (no progress callback)
    SweepFomFn fom_fn = {}; ///< empty = extract_foms
};

/// Runs the sweep: for each value, a deep copy of `base_sim` with the field
/// set, one solve and one figure-of-merit extraction. `base_sim` is only read.
/// Request problems raise SweepError before any solve or progress call: a
/// layer index out of range, a parameter the layer cannot take, a mesh
/// spacing that is not finite and > 0, a swept temperature <= 0 K, a
/// negative swept thickness or doping. Solver errors pass through with
/// their own kind; cancellation propagates as SweepCancelled.
/// No partial result is ever returned.
SweepResult sweep_from_sim(const SimulationInput& base_sim, int layer_index, SweepParam param,
    const std::vector<double>& values, const SweepOptions& opts = {});
/// As above for a parameter's text: the layer index is checked first, then
/// the text (SweepError "unknown param '<text>'").
SweepResult sweep_from_sim(const SimulationInput& base_sim, int layer_index, std::string_view param,
    const std::vector<double>& values, const SweepOptions& opts = {});

/// The same operation under the name the sweep window calls.
SweepResult sweep_qe_from_sim(const SimulationInput& base_sim, int layer_index, std::string_view param,
    const std::vector<double>& values, const SweepOptions& opts = {});

} // namespace quorvane
