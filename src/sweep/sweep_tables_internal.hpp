// SPDX-License-Identifier: MIT
// Number spelling of the layer listing.
#pragma once

#include "sweep/sweep_tables.hpp"

namespace quorvane::detail {

/// "surf" or "surf->end" in the printf-style format `spec`; empty when
/// `surf` is not given.
std::string _val_or_range(
    std::optional<double> surf, std::optional<double> end, std::string_view spec = ".3g");

} // namespace quorvane::detail
