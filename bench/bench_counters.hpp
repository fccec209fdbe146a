// SPDX-License-Identifier: MIT
// Solver work beside the time: the solver counters over the timed loop,
// reported per benchmark iteration (one run, solve or sweep).
//
//   BenchCounts counts;                // resets the counters
//   for (auto _ : state) { ... }
//   counts.report(state);              // poisson_solves, newton_steps, charge_evals, eigen_solves, ...
#pragma once

#include "solver/poisson/solver_counters.hpp"

#include <benchmark/benchmark.h>

namespace quorvane::bench {

class BenchCounts {
public:
    BenchCounts() { solver_counters().reset(); }

    void report(benchmark::State& state) const
    {
        const SolverCounts c = solver_counters().snapshot();
        const auto per_run = [](std::uint64_t v) {
            return benchmark::Counter(static_cast<double>(v), benchmark::Counter::kAvgIterations);
        };
        state.counters["poisson_solves"] = per_run(c.poisson_solves);
        state.counters["newton_steps"] = per_run(c.newton_iterations);
        state.counters["charge_evals"] = per_run(c.charge_evaluations);
        if (c.start_guess_node_evaluations > 0)
            state.counters["start_guess_node_evals"] = per_run(c.start_guess_node_evaluations);
        if (c.eigen_solves > 0) {
            state.counters["eigen_solves"] = per_run(c.eigen_solves);
            state.counters["full_eigen_solves"] = per_run(c.full_eigen_solves);
            state.counters["warm_eigen_solves"] = per_run(c.eigen_solves - c.full_eigen_solves);
            state.counters["warm_fallbacks"] = per_run(c.warm_eigen_fallbacks);
        }
    }
};

} // namespace quorvane::bench
