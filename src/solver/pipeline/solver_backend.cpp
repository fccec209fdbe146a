// SPDX-License-Identifier: MIT
// The solver seam: real solvers or the stand-ins a backend holds.
#include "solver/pipeline/solver_backend.hpp"


namespace quorvane {

// ============================================================== backend

PoissonSolverResult SolverBackend::solve_poisson(
    const std::string& materials_path, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options) const
{
    if (poisson)
        return poisson(materials_path, layers, options);
    if (materials_cache)
        return solve_stack_surface_bending(*load_materials(materials_path), layers, options);
    return solve_stack_surface_bending(materials_path, layers, options);
}

std::shared_ptr<const MaterialDB> SolverBackend::load_materials(const std::string& path) const
{
    if (materials_cache)
        for (const auto& [p, db] : materials_cache->loaded)
            if (p == path)
                return db;
    auto db = std::make_shared<const MaterialDB>(load_materials_database(path));
    if (materials_cache)
        materials_cache->loaded.emplace_back(path, db);
    return db;
}

std::shared_ptr<const SchrodingerRegionResult> SolverBackend::solve_schrodinger(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options) const
{
    if (schrodinger)
        return schrodinger(poisson_out, options);
    if (materials_cache && !options.mats) {
        auto with_db = options;
        with_db.mats = load_materials(options.materials_path);
        return solve_schrodinger_region(poisson_out, with_db);
    }
    return solve_schrodinger_region(poisson_out, options);
}

} // namespace quorvane
