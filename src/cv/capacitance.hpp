// SPDX-License-Identifier: MIT
// Capacitance of a C-V sweep: the terminal charge differentiated into
// C = |dQ/dV| from monotone cubic Hermite slopes or finite differences, and
// the assembly of the sweep's result record.
#pragma once

#include "cv/cv_records.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quorvane::detail {

/// dy/dx: one-sided at the ends, central over the two neighbours inside; 0 where a spacing is 0.
std::vector<double> _differentiate(const std::vector<double>& y, const std::vector<double>& x);

/// Node slopes of the monotone (shape-preserving) piecewise-cubic Hermite
/// interpolant of y over strictly ascending x (Fritsch–Carlson harmonic mean
/// inside, three-point shape-preserving ends); at least 2 nodes.
std::vector<double> _pchip_node_slopes(const std::vector<double>& x, const std::vector<double>& y);

/// Sorts the points by bias and differentiates the terminal charge into C = |dQ/dV|.
CVResult _result_from_points(const std::vector<CVPoint>& points, const CVSettings& settings,
    std::shared_ptr<const SolveResult> out0, const CVKeptResults& outs_kept, bool aborted,
    const std::string& abort_reason, int total_points);

} // namespace quorvane::detail
