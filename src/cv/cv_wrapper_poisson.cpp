// SPDX-License-Identifier: MIT
// The production solve function of the C-V engine: one call of run_poisson.
#include "cv/cv_wrapper.hpp"

#include "solver/pipeline/run_poisson.hpp"

namespace quorvane {

CVSolveFn cv_run_poisson_solve_fn()
{
    return [](const SimulationInput& sim, const std::string& materials_path, double dx_nm) {
        RunPoissonOptions opt;
        opt.materials_path = materials_path;
        opt.dx_nm = dx_nm;
        return run_poisson(sim, opt);
    };
}

} // namespace quorvane
