// SPDX-License-Identifier: MIT
// Node ranges and material lookups behind the meshing and the band-gap narrowing.
#pragma once

#include "solver/poisson/stack.hpp"

#include <utility>

namespace quorvane::detail {

/// A node this close (nm) to a layer's edge belongs to the layer: a node on
/// an interface belongs to both layers' node ranges.
inline constexpr double NODE_TOL_NM = 1e-12;

/// First node and node count of the nodes of `x_nm` (in order, rising or
/// falling) that lie in [x0, x1] within NODE_TOL_NM; (size, 0) when there are
/// none, also for x1 < x0. Costs two binary searches.
std::pair<std::size_t, std::size_t> _nodes_in(const std::vector<double>& x_nm, double x0, double x1);

/// Optional material parameter: `mat.get(key)` without composition, nullopt on
/// any failure (unset field, unknown key, ternary without composition, no material).
std::optional<double> _material_opt(const MaterialLike* mat, const std::string& key);

/// The material's narrowing coefficients, blended per node with GaAs's for
/// AlGaAs when node compositions are given; nullopt when the material has no
/// complete entry. An onset density that is not a finite positive number
/// counts as no entry (its logarithm would give an infinite or NaN gap).
std::optional<BgnParams> _bgn_params_for_nodes(
    const MaterialLike& mat, const MaterialDB* mats, const std::optional<std::vector<double>>& x_nodes);

} // namespace quorvane::detail
