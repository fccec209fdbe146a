// SPDX-License-Identifier: MIT
// Reading of one environment switch.
#pragma once

#include "model/feature_flags.hpp"

namespace quorvane::detail {

/// Environment variable `name` as a switch: `default_value` when unset; off
/// exactly when the value, trimmed and lower-cased, is "0", "false", "no" or
/// "off"; on for anything else, the empty value included. Reads afresh.
bool _env_bool(const char* name, bool default_value);

} // namespace quorvane::detail
