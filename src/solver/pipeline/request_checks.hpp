// SPDX-License-Identifier: MIT
// The values of a solve request that no structure can have, refused before
// anything is meshed: a negative thickness, a negative doping (either end
// of a grading), a negative mobility and a mole fraction outside 0..1.
//
//   check_request_values(sim);   // throws InvalidValueError naming layer and field
#pragma once

#include "model/simulation_input.hpp"

namespace quorvane {

/// Throws InvalidValueError for the first value of the request that no
/// structure can have, naming the layer (1-based, with its material) or the
/// substrate, the field and the value:
///   "Layer 2 (GaAs): the thickness (thickness_nm) must be 0 nm or more, got -50.0."
/// Checked, for every layer in order and then the substrate record:
/// thickness_nm (finite, >= 0); Na_cm3, Na_cm3_end, Nd_cm3, Nd_cm3_end
/// (finite, >= 0); mu_n_cm2Vs, mu_p_cm2Vs when given (finite, >= 0);
/// alloy_fraction and alloy_fraction_end when given (0..1; NaN is "no
/// composition" and passes). Zero is accepted everywhere.
void check_request_values(const SimulationInput& sim);

} // namespace quorvane
