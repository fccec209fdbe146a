// SPDX-License-Identifier: MIT
// The surface-model solve: the keyword set of each surface model, the direct
// solve and its bias and barrier continuation walks.
#pragma once

#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "solver/pipeline/solver_backend.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr double BIAS_WALK_STEP_V = 0.25; ///< largest bias step of the bias continuation, V
inline constexpr int BIAS_WALK_MAX_STEPS = 80;
inline constexpr double BARRIER_WALK_STEP_EV = 0.25; ///< largest barrier step, eV
inline constexpr int BARRIER_WALK_MAX_STEPS = 80;

/// The complete argument set of one `solve_stack_surface_bending` call: the
/// materials path, the meshed layers and the options. Options a surface
/// model does not set keep the solver's defaults.
struct SolveKwargs {
    std::string materials_path = "materials.json";
    std::vector<LayerSpec> layers {};
    PoissonSolveOptions options {};
};

struct BuildSolveKwargsOptions {
    std::string materials_path = "materials.json";
    std::vector<LayerSpec> layers {};
    double dx_nm = 1.0;
};

/// The keyword set of the request's surface model (SCHOTTKY, OHMIC, PINNED,
/// S_CHARGE, PHOTO). Throws InvalidValueError "Unknown boundary condition"
/// for another type, and "The '<model>' surface model needs <field>, which is
/// not set." for a value the model needs that is unset (nothing is defaulted).
SolveKwargs build_solve_kwargs_non_contact(const SimulationInput& sim, const BuildSolveKwargsOptions& opt);

// ============================================================== surface-model solve

/// Direct solve; when it fails, the bias walk and then the barrier walk.
/// Returns the direct result, a rescued result (with its step count key) or
/// the failed direct result. Never changes `kwargs`.
SolveResult solve_non_contact(const SolveKwargs& kwargs, const SolverBackend& backend = {});

} // namespace quorvane
