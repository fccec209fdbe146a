// SPDX-License-Identifier: MIT
// Per-bias requests of a C-V sweep: the normalised contact type and the copy
// of the request each bias point starts from.
#pragma once

#include "cv/cv_records.hpp"
#include "model/materials_db.hpp"
#include "model/simulation_input.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

/// A copy of the request for one bias point: layers, boundary, options, extensions
/// and terminal voltages; no substrate and no initial potential.
SimulationInput copy_sim(const SimulationInput& sim);

/// Largest number of bias points a sweep may plan.
inline constexpr std::size_t CV_MAX_BIAS_POINTS = 100000;

namespace detail {

/// Bias list from v_start towards v_stop in steps of |v_step|, ending exactly at v_stop.
std::vector<double> _build_voltage_list(const CVSettings& s);

/// Schottky barrier (eV, ≥ 0) for flat bands at zero bias in the top semiconductor
/// (non-degenerate estimate Φ = kT ln(Nc/n0)). n-type top semiconductors only.
double _estimate_flatband_barrier_eV(const MaterialDB& mats, const SimulationInput& sim);

/// The request for bias V under the settings' contact model; `mats` is the
/// run's materials database.
SimulationInput _with_cv_boundary(
    const MaterialDB& mats, const SimulationInput& sim, double V, const CVSettings& settings);

} // namespace detail

} // namespace quorvane
