// SPDX-License-Identifier: MIT
// Request preparation shared by the sweep engine.
#pragma once

#include "sweep/sweep_vocabulary.hpp"

namespace quorvane::detail {

/// Switches off every `spectral_qe_enabled` flag found in the request's
/// extension entries (a sweep scores a broadband figure of merit).
void _disable_spectral_qe(SimulationInput& sim);

} // namespace quorvane::detail
