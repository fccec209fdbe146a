// SPDX-License-Identifier: MIT
// Per-bias requests of a C-V sweep: the normalised contact type and the copy
// of the request each bias point starts from.
#pragma once

#include "model/simulation_input.hpp"

#include <string>
#include <string_view>

namespace quorvane {

/// Contact type of the settings, trimmed and lower-cased; empty means "schottky_ohmic"
/// and "ohmic_ohmic" reads as "ideal_ohmic_ohmic".
std::string cv_normalized_contact_type(std::string_view contact_type);

/// A copy of the request for one bias point: layers, boundary, options, extensions
/// and terminal voltages; no substrate and no initial potential.
SimulationInput copy_sim(const SimulationInput& sim);

} // namespace quorvane
