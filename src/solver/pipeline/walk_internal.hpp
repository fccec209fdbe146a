// SPDX-License-Identifier: MIT
// Step count shared by the continuation walks of the surface-model solve and
// the bias walk of the terminal-bias solve.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvane::detail {

// ceil(|delta| / step) clamped to [1, max_steps]; nullopt for a
// non-finite distance (a diverged result): the walk does not apply.
inline std::optional<int> walk_steps(double distance, double step, int max_steps)
{
    if (!std::isfinite(distance))
        return std::nullopt;
    const double n = std::ceil(std::abs(distance) / step);
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(max_steps)));
}

} // namespace quorvane::detail
