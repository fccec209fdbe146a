// SPDX-License-Identifier: MIT
// Reservoir tests of the solver layers; tests include this header too.
#pragma once

#include "solver/pipeline/solver_layers.hpp"

namespace quorvane::detail {

/// True exactly when the substrate row is "substrate: open".
bool _rear_is_open(const SimulationInput& sim);

/// Whether a layer end (or the reservoir) is a hole ("p": NA > ND) or an
/// electron ("n": ND > NA) reservoir; any kind other than "p" tests as "n".
bool _has_doped_reservoir(const std::vector<LayerSpec>& layers,
    const std::optional<LayerSpec>& substrate_layer, std::string_view kind);

bool _has_p_type_reservoir(
    const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer);

bool _has_n_type_reservoir(
    const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer);

} // namespace quorvane::detail
