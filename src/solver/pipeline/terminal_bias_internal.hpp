// SPDX-License-Identifier: MIT
// Terminal roles, cache keys and the contact thickness of the terminal-bias solve.
#pragma once

#include "solver/pipeline/terminal_bias.hpp"

namespace quorvane::detail {

/// (donor, acceptor) density in cm^-3 at a contacted face: "bottom" reads the
/// `_end` values where set; any other face the base values.
std::pair<double, double> _endpoint_doping_cm3(const LayerSpec& layer, ContactFace face);

/// "gate" for an insulator, else "n", "p" or "intrinsic" by the face's doping.
/// Throws the database's LookupError for an unknown material.
TerminalRole _terminal_role(const LayerSpec& layer, ContactFace face, const MaterialDB& mats);

/// Rounds to 12 decimals (cache-key normalisation); nullopt stays nullopt.
std::optional<double> _cache_float(std::optional<double> value);

std::optional<CacheLayerKey> _cache_layer_key(const std::optional<LayerSpec>& layer);

/// Contact thickness of n_screen Debye lengths, floored at (min_points - 1)
/// spacings and capped at tmax_nm, and a warning below 1e16 cm^-3 majority.
std::pair<double, std::optional<std::string>> _contact_thickness_nm_debye(
    const MaterialDB& mats, const ContactThicknessOptions& opt);

} // namespace quorvane::detail
