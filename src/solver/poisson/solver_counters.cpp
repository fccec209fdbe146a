// SPDX-License-Identifier: MIT
#include "solver/poisson/solver_counters.hpp"

namespace quorvane {

void SolverCounters::reset()
{
    for (auto* c : { &poisson_solves, &newton_iterations, &charge_evaluations, &eigen_solves,
             &full_eigen_solves, &warm_eigen_fallbacks, &start_guess_node_evaluations })
        c->store(0, std::memory_order_relaxed);
}

SolverCounts SolverCounters::snapshot() const
{
    const auto r = [](const std::atomic<std::uint64_t>& c) {
        return c.load(std::memory_order_relaxed);
    };
    return SolverCounts { .poisson_solves = r(poisson_solves),
        .newton_iterations = r(newton_iterations),
        .charge_evaluations = r(charge_evaluations),
        .eigen_solves = r(eigen_solves),
        .full_eigen_solves = r(full_eigen_solves),
        .warm_eigen_fallbacks = r(warm_eigen_fallbacks),
        .start_guess_node_evaluations = r(start_guess_node_evaluations) };
}

SolverCounters& solver_counters()
{
    static SolverCounters counters;
    return counters;
}

} // namespace quorvane
