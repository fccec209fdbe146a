// SPDX-License-Identifier: MIT
// The continuation walks of the surface-model solve.
#pragma once

#include "solver/pipeline/surface_model_solve.hpp"

namespace quorvane::detail {

/// Ramps contact_voltage_V from 0 to its target; nullopt when not applicable
/// (zero or non-finite target) or when a step fails.
std::optional<SolveResult> _bias_continuation(
    const SolveKwargs& kwargs, const PoissonSolverResult& failed, const SolverBackend& backend = {});

/// Ramps schottky_Bn_eV from the flat-band barrier of the failed result to its
/// target; nullopt when not applicable (no barrier, unreadable or non-finite
/// data, target within 1e-9 eV) or when a step fails.
std::optional<SolveResult> _barrier_continuation(
    const SolveKwargs& kwargs, const PoissonSolverResult& failed, const SolverBackend& backend = {});

} // namespace quorvane::detail
