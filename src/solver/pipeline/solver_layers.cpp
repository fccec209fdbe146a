// SPDX-License-Identifier: MIT
// Solver layers, the rear reservoir and the mesh depths of a request.
#include "solver/pipeline/solver_layers.hpp"

#include "model/array_ops.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/solver_layers_internal.hpp"
#include "solver/poisson/stack.hpp"

#include <cmath>

namespace quorvane {

// ============================================================== mesh

std::vector<double> stack_node_depths(double total_nm, double dx_nm)
{
    return arr::linspace(0.0, total_nm, mesh_node_count(total_nm, dx_nm));
}

// ============================================================== solver layers

std::vector<LayerSpec> layerspecs_from_sim(const SimulationInput& sim)
{
    std::vector<LayerSpec> out;
    out.reserve(sim.layers.size());
    for (const auto& L : sim.layers) {
        LayerSpec s;
        s.material_name = L.material;
        s.thickness_nm = L.thickness_nm;
        s.x = L.alloy_fraction;
        s.x_end = L.alloy_fraction_end;
        s.x_grad_mode = L.alloy_grad_mode;
        s.ND_cm3 = L.Nd_cm3;
        s.ND_cm3_end = L.Nd_cm3_end;
        s.ND_grad_mode = L.Nd_grad_mode;
        s.NA_cm3 = L.Na_cm3;
        s.NA_cm3_end = L.Na_cm3_end;
        s.NA_grad_mode = L.Na_grad_mode;
        s.dopant_depth_eV = L.dopant_depth_eV;
        s.contact_V = std::nullopt; // terminal voltages travel on the request, never on a layer
        s.mu_n_cm2Vs = L.mu_n_cm2Vs;
        s.mu_p_cm2Vs = L.mu_p_cm2Vs;
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<LayerSpec> substrate_layerspec_from_sim(const SimulationInput& sim)
{
    if (!sim.substrate || sim.substrate->rear_open)
        return std::nullopt;
    const auto& sub = *sim.substrate;
    LayerSpec s;
    s.material_name = sub.material;
    s.thickness_nm = 1.0;
    s.x = sub.alloy_fraction;
    s.ND_cm3 = sub.Nd_cm3;
    s.NA_cm3 = sub.Na_cm3;
    s.dopant_depth_eV = sub.dopant_depth_eV;
    return s;
}

bool detail::_rear_is_open(const SimulationInput& sim)
{
    return sim.substrate && sim.substrate->rear_open;
}

namespace {

// An unset or zero density counts as 0 (a NaN stays NaN and matches nothing).
double dens(std::optional<double> v)
{
    return v.value_or(0.0);
}

bool pair_matches(double nd, double na, bool want_p)
{
    return want_p ? (na > nd) : (nd > na);
}

} // namespace

bool detail::_has_doped_reservoir(const std::vector<LayerSpec>& layers,
    const std::optional<LayerSpec>& substrate_layer, std::string_view kind)
{
    const bool want_p = (kind == "p");
    for (const auto& L : layers) {
        const double nd0 = L.ND_cm3, na0 = L.NA_cm3;
        const double nd1 = L.ND_cm3_end ? *L.ND_cm3_end : L.ND_cm3;
        const double na1 = L.NA_cm3_end ? *L.NA_cm3_end : L.NA_cm3;
        if (pair_matches(nd0, na0, want_p) || pair_matches(nd1, na1, want_p))
            return true;
    }
    if (substrate_layer && pair_matches(dens(substrate_layer->ND_cm3), dens(substrate_layer->NA_cm3), want_p))
        return true;
    return false;
}

bool detail::_has_p_type_reservoir(
    const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer)
{
    return detail::_has_doped_reservoir(layers, substrate_layer, "p");
}

bool detail::_has_n_type_reservoir(
    const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer)
{
    return detail::_has_doped_reservoir(layers, substrate_layer, "n");
}

} // namespace quorvane
