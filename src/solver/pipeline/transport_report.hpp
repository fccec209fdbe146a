// SPDX-License-Identifier: MIT
// Layer transport report of one solved structure: per meshed layer the
// electron and hole sheet densities, the mobilities used (entered or from the
// materials database) and the sheet conductance; for the structure the sheet
// resistance of all layers conducting in parallel.
#pragma once

#include "model/materials_db.hpp"
#include "model/simulation_input.hpp"
#include "solver/poisson/poisson_solver.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

/// One layer that holds at least one mesh node.
struct LayerTransportRow {
    double thickness_nm = 0.0; ///< entered thickness, nm
    std::string material {}; ///< material name as entered
    std::optional<double> x; ///< entered alloy_fraction (surface side), unset without one
    double ns_cm2 = 0.0; ///< electron sheet density, cm^-2
    double ps_cm2 = 0.0; ///< hole sheet density, cm^-2
    double mu_n_cm2Vs = 0.0; ///< electron mobility used, cm^2/Vs
    double mu_p_cm2Vs = 0.0; ///< hole mobility used, cm^2/Vs
    std::string mu_n_src {}; ///< "user" or "materials.json"
    std::string mu_p_src {}; ///< "user" or "materials.json"
    double gs_S_per_sq = 0.0; ///< sheet conductance, S per square
    /// Position of the layer in the request's `layers` (0 = surface). Layers
    /// without a mesh node have no row, so this can differ from the row's position.
    std::size_t layer_index = 0;
};

/// The structure's sheet resistance (ohm/sq, +inf when nothing conducts) and
/// the rows in layer order. `auto [Rs, rows] = compute_transport(...)`.
struct TransportReport {
    double Rsheet_ohm_sq = 0.0;
    std::vector<LayerTransportRow> rows {};

    /// The row of the request layer `layer_index`, or nullptr when it has none.
    const LayerTransportRow* row_for_layer(std::size_t layer_index) const;
};

struct ComputeTransportOptions {
    std::string materials_path {}; ///< required, normally "materials.json"
};

/// Reads `x_nm`, `n_m3` and `p_m3` of the result and the layers of the
/// request. Throws RequestValueError, naming the layer, the material and the
/// curve, for an alloy layer without an entered mobility whose materials
/// file gives no mobility curve (`emo`, `hmo`): the user's to mend. Every
/// other error is a fault of the caller or the program: the materials
/// database's errors, LookupError for a missing array or an unknown
/// material, InvalidValueError for arrays of unequal length or depths that
/// do not rise.
TransportReport compute_transport(
    const SimulationInput& sim, const PoissonSolverResult& out, const ComputeTransportOptions& opt);

} // namespace quorvane
