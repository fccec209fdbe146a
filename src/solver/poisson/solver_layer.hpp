// SPDX-License-Identifier: MIT
// The solver's layer record.
#pragma once

#include "model/layer_profile.hpp"

#include <optional>
#include <string>

namespace quorvane {

/// One solver layer, surface layer first in a stack. The plain value of a
/// graded quantity is its surface-side value, the `_end` value the
/// substrate-side one. Treat as immutable once built (pass by const&).
struct LayerSpec {
    std::string material_name {}; ///< name in the materials database (legacy names resolve)
    double thickness_nm = 0.0; ///< required: physical thickness, nm
    std::optional<double> x {}; ///< surface-side alloy fraction, 0..1
    std::optional<double> x_end {}; ///< substrate-side alloy fraction
    std::optional<std::string> x_grad_mode {}; ///< "lin" (unset) or "ln"
    double ND_cm3 = 0.0; ///< donor density, surface side, cm^-3
    std::optional<double> ND_cm3_end {}; ///< donor density, substrate side
    std::optional<std::string> ND_grad_mode {}; ///< unset means "ln"
    double NA_cm3 = 0.0; ///< acceptor density, surface side, cm^-3
    std::optional<double> NA_cm3_end {};
    std::optional<std::string> NA_grad_mode {};
    std::optional<double>
        dopant_depth_eV {}; ///< binding energy of both dopant kinds, replaces the material's
    std::optional<double> contact_V {}; ///< carried only; contact voltages reach the solver as options
    std::optional<double> Ed_bind_eV {}; ///< carried only
    std::optional<double> Ea_bind_eV {}; ///< carried only
    std::optional<double> mu_n_cm2Vs {}; ///< electron mobility entered on the layer
    std::optional<double> mu_p_cm2Vs {}; ///< hole mobility entered on the layer
};

/// The layer's composition: material_name, x, x_end, x_grad_mode.
inline LayerComposition composition_of(const LayerSpec& layer)
{
    return { .material_name = layer.material_name,
        .thickness_nm = layer.thickness_nm,
        .x = layer.x,
        .x_end = layer.x_end,
        .grad_mode = layer.x_grad_mode };
}

} // namespace quorvane
