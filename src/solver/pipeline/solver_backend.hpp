// SPDX-License-Identifier: MIT
// The seam between the pipeline and the solvers. Every stage of a run reaches
// the Poisson and Schrödinger solvers through a SolverBackend: left empty it
// calls the real solvers; tests put scripted stand-ins in it.
#pragma once

#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/schrodinger/region.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

/// One Poisson solve: `solve_stack_surface_bending(materials_path, layers, options)`.
using PoissonSolveFn = std::function<PoissonSolverResult(const std::string& materials_path,
    const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options)>;
/// One Schrödinger region solve: `solve_schrodinger_region(input, options)`.
using SchrodingerSolveFn = std::function<std::shared_ptr<const SchrodingerRegionResult>(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options)>;

/// The materials database of one run: the file at `path`, read when a stage
/// first needs it and shared by every later stage of the run, with the stacks
/// meshed on it. A new run reads the file anew. Used on one thread.
class RunMaterials {
public:
    explicit RunMaterials(std::string path);
    const std::string& path() const { return path_; }
    /// The database, read on the first call; the file's errors reach the caller.
    std::shared_ptr<const MaterialDB> get() const;
    /// The meshed stacks of the run's (or the sweep's) solves on `get()`'s
    /// database, made on the first call: every Poisson solve and Schrödinger
    /// stage that meshes the same layers again takes them from here.
    std::shared_ptr<StackCache> stack_cache() const;

private:
    std::string path_;
    mutable std::shared_ptr<const MaterialDB> db_;
    mutable std::shared_ptr<StackCache> stacks_;
};

/// One database for all the runs of a sweep (C-V, parameter sweep): while a
/// scope is open, every run started on this thread for the scope's path takes
/// the scope's database, and the stacks meshed on it, instead of reading the
/// file and meshing the same layers again. Scopes nest; the innermost one for
/// a path wins. A scope is seen only by the thread that opened it.
///
///   SweepMaterialsScope scope(std::make_shared<const RunMaterials>(path));
///   for (...) run_poisson(sim, {.materials_path = path});   // the file is read once
class SweepMaterialsScope {
public:
    explicit SweepMaterialsScope(std::shared_ptr<const RunMaterials> materials);
    ~SweepMaterialsScope();
    SweepMaterialsScope(const SweepMaterialsScope&) = delete;
    SweepMaterialsScope& operator=(const SweepMaterialsScope&) = delete;

    const std::shared_ptr<const RunMaterials>& materials() const { return materials_; }
    /// The innermost open scope's materials for `path` on this thread, or null.
    static std::shared_ptr<const RunMaterials> current(const std::string& path);

private:
    std::shared_ptr<const RunMaterials> materials_;
    const SweepMaterialsScope* outer_ = nullptr;
};

/// The solvers a pipeline run calls. An empty member calls the real solver.
/// Every stage of one run (direct solve, walks, warm start, feedback loop,
/// Schrödinger stage, terminal-bias attempts) goes through the same backend.
/// Newton work of one run, in node evaluations of the space charge: about
/// 3 s on the largest mesh (200000 nodes: 125 evaluations, i.e. 60 to 125
/// Newton iterations there; a 30 V reverse bias over 10 um needs 522 and now
/// ends not converged instead of running 14 s), and far more than converging
/// solves need on the meshes of everyday use (12500 evaluations at 2000 nodes).
inline constexpr long long RUN_NEWTON_WORK_NODE_EVALUATIONS = 25'000'000;

struct SolverBackend {
    PoissonSolveFn poisson {};
    SchrodingerSolveFn schrodinger {};
    /// Set by run_poisson for the duration of one run; null: every load reads the
    /// file. The real solvers called for the run's path take its meshed stacks.
    std::shared_ptr<const RunMaterials> run_materials {};
    /// Newton work the run's Poisson solves share (set by RunContext::start);
    /// null: each solve is bounded by its iteration limit only.
    std::shared_ptr<NewtonWorkBudget> work_budget {};

    /// The database at `path`: the run's own when `path` is the run's path.
    std::shared_ptr<const MaterialDB> load_materials(const std::string& path) const;

    PoissonSolverResult solve_poisson(const std::string& materials_path, const std::vector<LayerSpec>& layers,
        const PoissonSolveOptions& options) const;
    std::shared_ptr<const SchrodingerRegionResult> solve_schrodinger(
        const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options) const;
};

/// What the stages of one run share: the materials path with the run's
/// database (read once), the mesh spacing and the solvers.
struct RunContext {
    std::string materials_path = "materials.json";
    double dx_nm = 1.0;
    SolverBackend backend {}; ///< the caller's solvers with the run's materials

    /// The context of a new run: `solvers` with a fresh RunMaterials for
    /// `materials_path`, or the open sweep scope's for that path.
    static RunContext start(std::string materials_path, double dx_nm, const SolverBackend& solvers);
    /// The run's database.
    std::shared_ptr<const MaterialDB> materials() const { return backend.load_materials(materials_path); }
};

inline constexpr double CV_SOLVE_TOL = 1e-6; ///< solver tolerance of a C-V point

} // namespace quorvane
