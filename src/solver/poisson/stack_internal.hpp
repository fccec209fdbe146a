// SPDX-License-Identifier: MIT
// Material lookups behind the meshing and the band-gap narrowing.
#pragma once

#include "solver/poisson/stack.hpp"

namespace quorvane::detail {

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
