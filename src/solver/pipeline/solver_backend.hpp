// SPDX-License-Identifier: MIT
// The seam between the pipeline and the solvers. Every stage of a run reaches
// the Poisson and Schrödinger solvers through a SolverBackend: left empty it
// calls the real solvers; tests put scripted stand-ins in it.
#pragma once

#include "solver/poisson/poisson_solver.hpp"
#include "solver/schrodinger/region.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

/// One Poisson solve: `solve_stack_surface_bending(materials_path, layers, options)`.
using PoissonSolveFn = std::function<PoissonSolverResult(
    const std::string& materials_path, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options)>;
/// One Schrödinger region solve: `solve_schrodinger_region(input, options)`.
using SchrodingerSolveFn = std::function<std::shared_ptr<const SchrodingerRegionResult>(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options)>;

/// Materials databases loaded during one run, by path. The file is read once
/// per run instead of once per solver call; a new run reads it anew.
struct MaterialsCache {
    std::vector<std::pair<std::string, std::shared_ptr<const MaterialDB>>> loaded {};
};

/// The solvers a pipeline run calls. An empty member calls the real solver.
/// Every stage of one run (direct solve, walks, warm start, feedback loop,
/// Schrödinger stage, terminal-bias attempts) goes through the same backend.
struct SolverBackend {
    PoissonSolveFn poisson {};
    SchrodingerSolveFn schrodinger {};
    /// Set by run_poisson for the duration of one run; null: every load reads the file.
    std::shared_ptr<MaterialsCache> materials_cache {};

    /// The database at `path`, from the run's cache when there is one.
    std::shared_ptr<const MaterialDB> load_materials(const std::string& path) const;

    PoissonSolverResult solve_poisson(
        const std::string& materials_path, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options) const;
    std::shared_ptr<const SchrodingerRegionResult> solve_schrodinger(
        const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options) const;
};

inline constexpr double CV_SOLVE_TOL = 1e-6; ///< solver tolerance of a C-V point

} // namespace quorvane
