// SPDX-License-Identifier: MIT
// The one solve entry `run_poisson`: gradient sanitising, the dark solve
// (surface model or terminal bias) with the 300 K warm start of cold solves,
// the Schrödinger-Poisson feedback loop, the band-gap-narrowing check, the
// Schrödinger stage, the electric field and the warning keys. The stages
// themselves are declared in run_poisson_internal.hpp.
//
//   SimulationInput sim = ...;
//   SolveResult out = run_poisson(sim, {.materials_path = "materials.json", .dx_nm = 0.5});
//   if (!out.converged) ...;   // non-convergence is data, never an exception
//
// Scripted solvers for tests go in `backend` (see SolverBackend).
#pragma once

#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "solver/pipeline/solver_backend.hpp"
#include "solver/pipeline/terminal_bias.hpp" // run_cache, the warm-start cache a caller may clear

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

// ============================================================== constants

/// Fixed values of the Schrödinger stage and the feedback loop.
inline constexpr int SCHRODINGER_MAX_REGION_POINTS = 3000;
inline constexpr int SCHRODINGER_N_EIGS = 30;

inline constexpr std::string_view PHOTO_REFUSED_MESSAGE = "Photoresponse mode is not included in this build.";
inline constexpr std::string_view QFB_NOT_APPLIED_PHOTO =
    "Quantum feedback is not applied in photoresponse mode.";
inline constexpr std::string_view QFB_NOT_APPLIED_CV = "Quantum feedback is not applied in C-V mode.";
inline constexpr std::string_view QFB_INVALID_WINDOW =
    "Quantum feedback requested but the Schrödinger region is not valid.";
inline constexpr std::string_view QFB_DARK_SOLVE_FAILED =
    "Quantum feedback not run: the Poisson solve without it did not converge.";
inline constexpr std::string_view CONTACT_BIAS_DENSITY_OMITTED =
    "Contact-bias mode: occupation and sheet density omitted; this is not a transport population model.";
inline constexpr std::string_view SCHRODINGER_DENSITY_OMITTED_DEFAULT =
    "Schrodinger occupation and sheet density were not calculated.";

// ============================================================== entry

/// Progress callback (done, total) -> continue. Accepted and never called in
/// this build (only the photoresponse edition reports progress).
using SolveProgressFn = std::function<bool(int done, int total)>;

struct RunPoissonOptions {
    std::string materials_path = "materials.json";
    double dx_nm = 1.0; ///< Poisson mesh spacing, nm
    SolveProgressFn progress_cb {};
    SolverBackend backend {}; ///< empty: the real solvers
};

/// The whole solve of one request. Downgrades ill-posed logarithmic gradings
/// of `sim.layers` in place (their lines go to `gradient_warnings`). Throws
/// InvalidValueError for a value no structure can have (a negative
/// thickness, doping or mobility, a mole fraction outside 0..1; see
/// check_request_values) before meshing, the errors of the layer conversion, the keyword set, the dark solves
/// and InvalidValueError "Photoresponse mode is not included in this build." for a photoresponse request
/// without terminal voltages (after its dark solve).
SolveResult run_poisson(SimulationInput& sim, const RunPoissonOptions& opt = {});
/// As above on a copy of the request: `sim` itself is left unchanged.
SolveResult run_poisson(const SimulationInput& sim, const RunPoissonOptions& opt = {});

} // namespace quorvane
