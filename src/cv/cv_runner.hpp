// SPDX-License-Identifier: MIT
// The C-V sweep engine. `CVRunner::run` builds the bias list, and for every
// bias a request copy for the chosen contact model, solves it with the solve
// function it was given, reduces the result to a terminal charge, judges the
// point by the solver residual, applies the sweep's guards (time limit, stop
// request, accumulation jump, consecutive failures) and differentiates the
// charge into a capacitance per area. No window code: progress and stop go
// through a callback.
//
//   CVRunner runner(cv_run_poisson_solve_fn(), "materials.json", 0.5);
//   CVResult res = runner.run(sim, settings, [](int done, int total, double V, std::string_view state) {
//       return true; // false stops the sweep before the next point
//   });
#pragma once

#include "cv/cv_records.hpp"
#include "cv/cv_requests.hpp"
#include "cv/terminal_charge.hpp"
#include "model/materials_db.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

/// The solve function: one steady-state solve of a request with the runner's
/// materials path and mesh spacing (nm). Raises on failure.
using CVSolveFn =
    std::function<SolveResult(const SimulationInput& sim, const std::string& materials_path, double dx_nm)>;

/// Progress callback: points done, planned total, bias of the current point (V)
/// and the state word "Solving" or "Done". Returns false to stop the sweep.
using CVProgressCallback = std::function<bool(int done, int total, double V, std::string_view state)>;

/// A solve function that calls `run_poisson` with the runner's materials path and mesh spacing.
CVSolveFn cv_run_poisson_solve_fn();

class CVRunner {
public:
    /// `solve_fn` is required; `materials_path` is passed to every solve and to the
    /// materials lookups; `dx_nm` is the mesh spacing handed to every solve (nm).
    explicit CVRunner(
        CVSolveFn solve_fn, std::string materials_path = std::string(MATERIALS_FILENAME), double dx_nm = 1.0);

    CVSolveFn solve_fn;
    std::string materials_path;
    double dx_nm;
    /// Monotonic clock in seconds for the sweep's time limit (replaceable, e.g. by tests).
    std::function<double()> clock;

    /// One sweep. `sim` is the template of every bias point and is never changed.
    /// Errors of the bias list, the request construction, the callback and the
    /// result assembly reach the caller; errors of one point become an error point.
    CVResult run(const SimulationInput& sim, const CVSettings& settings,
        const CVProgressCallback& progress_callback = {}) const;
};

} // namespace quorvane
