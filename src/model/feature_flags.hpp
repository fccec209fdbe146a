// SPDX-License-Identifier: MIT
// Two process-wide on/off switches taken from the environment: the edition
// switch of the photocathode extension and a display switch of the band
// diagram. Both are read together, once, on the first use of either, and are
// constant afterwards; the start-up entry sets TARVEX_ENABLE_PHOTOCATHODE=0
// before anything asks.
#pragma once

namespace quorvane {

/// TARVEX_ENABLE_PHOTOCATHODE (default on), evaluated once.
bool ENABLE_PHOTOCATHODE();
/// TARVEX_SHOW_DIAGNOSTIC_PLOT_LINES (default off), evaluated once.
bool SHOW_DIAGNOSTIC_PLOT_LINES();

} // namespace quorvane
