// SPDX-License-Identifier: MIT
// Work counters of the solvers for benchmarks and diagnostics: Newton
// iterations, charge evaluations, Poisson solves and eigen-solves since the
// last reset, process-wide. Relaxed atomics: one increment per iteration or
// solve (a count of nodes is added once), never per node.
//
//   solver_counters().reset();
//   run_poisson(sim, opt);
//   const SolverCounts c = solver_counters().snapshot();
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvane {

struct SolverCounts {
    std::uint64_t poisson_solves = 0;
    std::uint64_t newton_iterations = 0;
    std::uint64_t charge_evaluations = 0; ///< full-mesh space-charge evaluations
    std::uint64_t eigen_solves = 0; ///< channel eigen-problems, full and warm
    std::uint64_t full_eigen_solves = 0; ///< of which by the full tridiagonal eigen-solver
    /// Warm refinements from a previous solve's eigenpairs that were refused
    /// and redone by the full eigen-solver (also counted in full_eigen_solves).
    std::uint64_t warm_eigen_fallbacks = 0;
    /// Node charge work of the depletion start potential's neutral searches:
    /// each charge evaluation of one node counts one, and so does the set-up
    /// of each node's charge model.
    std::uint64_t start_guess_node_evaluations = 0;
};

class SolverCounters {
public:
    std::atomic<std::uint64_t> poisson_solves { 0 };
    std::atomic<std::uint64_t> newton_iterations { 0 };
    std::atomic<std::uint64_t> charge_evaluations { 0 };
    std::atomic<std::uint64_t> eigen_solves { 0 };
    std::atomic<std::uint64_t> full_eigen_solves { 0 };
    std::atomic<std::uint64_t> warm_eigen_fallbacks { 0 };
    std::atomic<std::uint64_t> start_guess_node_evaluations { 0 };

    static void add(std::atomic<std::uint64_t>& c, std::uint64_t n = 1)
    {
        c.fetch_add(n, std::memory_order_relaxed);
    }
    void reset();
    SolverCounts snapshot() const;
};

/// The process-wide counters.
SolverCounters& solver_counters();

} // namespace quorvane
