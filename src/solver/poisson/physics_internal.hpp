// SPDX-License-Identifier: MIT
// Band-gap helpers behind the solver's physics.
#pragma once

#include "solver/poisson/physics.hpp"

namespace quorvane::detail {

/// Varshni pair (alpha eV/K, beta K) of a material, interpolated by composition
/// for AlGaAs (GaAs..AlAs) and InGaAs (GaAs..InAs); nullopt when there is none.
/// With a composition given only those two alloys answer; `x` is not clipped.
std::optional<std::pair<double, double>> _varshni_ab(
    const std::string& material_name, std::optional<double> x);

/// Gap at `T_K` from the gap at the reference temperature by the Varshni law
/// Eg(T) = Eg(0) - alpha T^2 / (T + beta).
double _eg_varshni_from_ref(double Eg_ref_eV, double T_K, const VarshniOptions& opt);

} // namespace quorvane::detail
