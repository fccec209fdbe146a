// SPDX-License-Identifier: MIT
// The values of a solve request that no structure can have, refused before
// anything is meshed: a negative thickness or one thinner than any mesh, a
// negative doping (either end of a grading) or mobility, a mole fraction
// outside 0..1 on an alloy, and a temperature, barrier, pinning energy, sheet
// density or voltage outside any physical range. A dopant depth may be any
// number: below zero the level lies above its band edge.
//
//   check_request_values(sim, {.uses_alloy_fraction = ...});   // throws RequestValueError
#pragma once

#include "model/simulation_input.hpp"

#include <functional>
#include <string>

namespace quorvane {

namespace detail {
/// The physical ranges of the request's values. Each is far wider than any
/// device needs: they refuse only values the model cannot mean.
inline constexpr double REQUEST_T_MIN_K = 1e-3; ///< 1 mK, below any cryostat
inline constexpr double REQUEST_T_MAX_K = 1e4; ///< above the melting point of every solid
/// Largest magnitude of a contact or terminal voltage, V.
inline constexpr double REQUEST_VOLTAGE_MAX_V = 1e4;
/// Schottky barrier height range, eV: from a strongly accumulating contact to
/// above the conduction band of any insulator.
inline constexpr double REQUEST_BARRIER_MIN_EV = -2.0;
inline constexpr double REQUEST_BARRIER_MAX_EV = 10.0;
/// Largest magnitude of the surface pinning energy (from the intrinsic level), eV.
inline constexpr double REQUEST_PINNING_MAX_EV = 10.0;
/// Largest magnitude of the surface sheet density, cm^-2 (ten monolayers of charge).
inline constexpr double REQUEST_SHEET_MAX_CM2 = 1e16;
/// Thinnest layer that is meshed, nm (a hundredth of a monolayer); 0 is no layer.
inline constexpr double REQUEST_LAYER_MIN_NM = 1e-3;
} // namespace detail

struct RequestCheckOptions {
    /// Whether the named material reads the alloy fraction (an alloy); unset:
    /// every material does. A binary material keeps whatever fraction its row
    /// holds, since nothing reads it.
    std::function<bool(const std::string& material)> uses_alloy_fraction {};
};

/// Throws RequestValueError for the first value of the request that no
/// structure can have, naming the layer (1-based, with its material) or the
/// substrate, the field and the value:
///   "Layer 2 (GaAs): the thickness (thickness_nm) must be 0 nm or more, got -50.0."
///   "The temperature (temperature_K) must be between 0.001 and 10000 K, got 1e+300."
/// Checked, for every layer in order and then the substrate record:
/// thickness_nm (finite, 0 or at least REQUEST_LAYER_MIN_NM); Na_cm3,
/// Na_cm3_end, Nd_cm3, Nd_cm3_end (finite, >= 0); mu_n_cm2Vs and mu_p_cm2Vs
/// when given (finite, >= 0); alloy_fraction and
/// alloy_fraction_end when given (finite; 0..1 where the material uses it; NaN
/// is "no composition" and passes). Then the options' temperature_K and the
/// values the request's contact model reads: top_contact_V and
/// bottom_contact_V in terminal-bias mode (both set), otherwise the surface
/// model's barrier_height_eV and contact_voltage_V (Schottky),
/// contact_voltage_V (ohmic), surface_field_Vpcm (pinned, photo) or
/// surface_ns_cm2 (surface charge), each within its range in `detail`. Zero is
/// accepted everywhere but in the temperature.
void check_request_values(const SimulationInput& sim, const RequestCheckOptions& opt = {});

} // namespace quorvane
