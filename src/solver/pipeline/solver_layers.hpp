// SPDX-License-Identifier: MIT
// From a solve request to the Poisson solver's layers: the solver layers, the
// rear reservoir, the reservoir kinds and the node depths of the mesh.
#pragma once

#include "model/simulation_input.hpp"
#include "solver/poisson/solver_layer.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace quorvane {

/// The node depths of the Poisson mesh of a stack of total thickness
/// `total_nm`: mesh_node_count(total_nm, dx_nm) values evenly from 0 to the
/// total, the solver's own mesh. Throws the node count's InvalidValueError.
std::vector<double> stack_node_depths(double total_nm, double dx_nm);

/// One LayerSpec per request layer, surface first (user naming -> solver naming).
std::vector<LayerSpec> layerspecs_from_sim(const SimulationInput& sim);
/// The rear reservoir as a 1.0 nm uniform LayerSpec; nullopt without a
/// substrate row or with an open rear.
std::optional<LayerSpec> substrate_layerspec_from_sim(const SimulationInput& sim);

} // namespace quorvane
