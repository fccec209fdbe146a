// SPDX-License-Identifier: MIT
// Default mobilities of the transport report.
#pragma once

#include "solver/pipeline/transport_report.hpp"

namespace quorvane::detail {

/// (electron, hole) mobility of a material in cm^2/Vs: `mu_e`/`mu_h` without a
/// composition, `emo`/`hmo` at composition x.
std::pair<double, double> _default_mobilities_cm2Vs(
    const MaterialDB& mats, const std::string& material, std::optional<double> x);

} // namespace quorvane::detail
