// SPDX-License-Identifier: MIT
// Solvers for a run that meshes its stack on every call (no meshed stacks
// kept), to compare with the run's own.
#pragma once

#include "solver/pipeline/solver_backend.hpp"

#include <string>
#include <vector>

namespace quorvane::fixtures {

inline SolverBackend meshing_every_time()
{
    return SolverBackend {
        .poisson =
            [](const std::string& path, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& o) {
                return solve_stack_surface_bending(path, layers, o);
            },
        .schrodinger =
            [](const SchrodingerPoissonInput& in, const SolveSchrodingerRegionOptions& o) {
                return solve_schrodinger_region(in, o);
            },
    };
}

} // namespace quorvane::fixtures
