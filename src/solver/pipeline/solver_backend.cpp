// SPDX-License-Identifier: MIT
// The solver seam: real solvers or the stand-ins a backend holds.
#include "solver/pipeline/solver_backend.hpp"

namespace quorvane {

// ============================================================== backend

PoissonSolverResult SolverBackend::solve_poisson(const std::string& materials_path,
    const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options) const
{
    if (work_budget && !options.work_budget) {
        PoissonSolveOptions with_budget = options;
        with_budget.work_budget = work_budget;
        return solve_poisson(materials_path, layers, with_budget);
    }
    if (poisson)
        return poisson(materials_path, layers, options);
    if (run_materials && run_materials->path() == materials_path && !options.stack_cache) {
        PoissonSolveOptions with_stacks = options;
        with_stacks.stack_cache = run_materials->stack_cache();
        return solve_stack_surface_bending(*run_materials->get(), layers, with_stacks);
    }
    if (run_materials)
        return solve_stack_surface_bending(*load_materials(materials_path), layers, options);
    return solve_stack_surface_bending(materials_path, layers, options);
}

RunMaterials::RunMaterials(std::string path)
    : path_(std::move(path))
{
}

std::shared_ptr<const MaterialDB> RunMaterials::get() const
{
    if (!db_)
        db_ = std::make_shared<const MaterialDB>(load_materials_database(path_));
    return db_;
}

std::shared_ptr<StackCache> RunMaterials::stack_cache() const
{
    if (!stacks_)
        stacks_ = std::make_shared<StackCache>(get());
    return stacks_;
}

std::shared_ptr<const MaterialDB> SolverBackend::load_materials(const std::string& path) const
{
    if (run_materials && run_materials->path() == path)
        return run_materials->get();
    return std::make_shared<const MaterialDB>(load_materials_database(path));
}

RunContext RunContext::start(std::string materials_path, double dx_nm, const SolverBackend& solvers)
{
    RunContext ctx { .materials_path = std::move(materials_path), .dx_nm = dx_nm, .backend = solvers };
    if (!ctx.backend.run_materials || ctx.backend.run_materials->path() != ctx.materials_path) {
        if (auto shared = SweepMaterialsScope::current(ctx.materials_path))
            ctx.backend.run_materials = std::move(shared);
        else
            ctx.backend.run_materials = std::make_shared<const RunMaterials>(ctx.materials_path);
    }
    if (!ctx.backend.work_budget)
        ctx.backend.work_budget =
            std::make_shared<NewtonWorkBudget>(NewtonWorkBudget { RUN_NEWTON_WORK_NODE_EVALUATIONS });
    return ctx;
}

namespace {
thread_local const SweepMaterialsScope* innermost_scope = nullptr;
} // namespace

SweepMaterialsScope::SweepMaterialsScope(std::shared_ptr<const RunMaterials> materials)
    : materials_(std::move(materials))
    , outer_(innermost_scope)
{
    innermost_scope = this;
}

SweepMaterialsScope::~SweepMaterialsScope()
{
    innermost_scope = outer_;
}

std::shared_ptr<const RunMaterials> SweepMaterialsScope::current(const std::string& path)
{
    for (const SweepMaterialsScope* s = innermost_scope; s; s = s->outer_)
        if (s->materials_ && s->materials_->path() == path)
            return s->materials_;
    return nullptr;
}

std::shared_ptr<const SchrodingerRegionResult> SolverBackend::solve_schrodinger(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options) const
{
    if (schrodinger)
        return schrodinger(poisson_out, options);
    if (run_materials && !options.mats) {
        auto with_db = options;
        with_db.mats = load_materials(options.materials_path);
        if (run_materials->path() == options.materials_path && !with_db.stack_cache)
            with_db.stack_cache = run_materials->stack_cache();
        return solve_schrodinger_region(poisson_out, with_db);
    }
    return solve_schrodinger_region(poisson_out, options);
}

} // namespace quorvane
