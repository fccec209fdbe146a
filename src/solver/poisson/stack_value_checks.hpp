// SPDX-License-Identifier: MIT
// What the material parameters of a meshed stack mean, how a message names
// the layer and the material value behind a node, and the refusal of the
// values a solve cannot compute with. Used by the meshing and by the stages
// that read the meshed parameters (the Schrödinger channels, the transport
// report); callers above the solvers use stack.hpp.
#pragma once

#include "solver/poisson/stack.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::detail {

/// A material parameter that the meshing or a later stage reads: its
/// canonical name, its curve's short key, what it is (without article, as a
/// message inserts it: "the light-hole mass of GaAs") and the per-node array
/// of `StackArrays` that holds the material's value, null for a parameter
/// whose array holds a derived value (the gap at the temperature) or that has
/// none.
struct MaterialParameter {
    std::string_view canon;
    std::string_view short_key;
    std::string_view meaning;
    std::vector<double> StackArrays::*values = nullptr;
};

/// The one table of what each parameter means.
inline constexpr MaterialParameter MATERIAL_PARAMETERS[] = {
    { "Eg_eV", "eg", "band gap" },
    { "dec_eV", "dec", "conduction-band offset" },
    { "eps_r", "er", "permittivity", &StackArrays::eps_r },
    { "me", "me", "electron mass", &StackArrays::me },
    { "val", "val", "valley degeneracy", &StackArrays::val },
    { "mh", "mh", "heavy-hole mass", &StackArrays::mh },
    { "mlh", "mlh", "light-hole mass", &StackArrays::mlh },
    { "Ed_eV", "ed", "donor binding energy" },
    { "Ea_eV", "ea", "acceptor binding energy" },
    { "mh_dos", "mh_dos", "valence density-of-states mass", &StackArrays::mh_dos },
    { "mu_e", "emo", "electron mobility" },
    { "mu_h", "hmo", "hole mobility" },
};

[[noreturn]] void _unknown_material_parameter(std::string_view key);

/// The entry of `key` (canonical name or short key) in MATERIAL_PARAMETERS.
/// Throws LookupError for a key the table does not hold.
constexpr const MaterialParameter& material_parameter(std::string_view key)
{
    for (const auto& p : MATERIAL_PARAMETERS)
        if (p.canon == key || p.short_key == key)
            return p;
    _unknown_material_parameter(key);
}

/// "Layer <index + 1> (<material>)": how a message names a layer of a request.
std::string layer_name(std::size_t index, std::string_view material);

/// What a message about a meshed value calls layer `index` of `stack`:
/// "Layer 2 (GaAs)"; for a stack of one layer (a one-layer structure, or a
/// rear reservoir meshed alone) its material.
std::string owner_name(std::span<const LayerSpec> stack, std::size_t index);

/// "<owner>: the materials file gives <material> no curve '<key>' (the
/// <meaning>), <needed_by>." for an alloy whose file lacks a curve that a
/// layer reads; `needed_by` says what reads it ("which every layer of this
/// alloy needs").
std::string missing_curve_message(std::string_view owner, std::string_view material,
    std::string_view short_key, std::string_view needed_by);

/// The layer whose parameters node i of `x_nm` holds (the deepest layer whose
/// node range contains it, as the meshing fills them) and its span in nm.
struct NodeOwner {
    std::size_t index = 0;
    double x0_nm = 0.0;
    double x1_nm = 0.0;
};
NodeOwner node_owner(const std::vector<double>& x_nm, std::span<const LayerSpec> layers, std::size_t i);

/// "<owner>: the <meaning> of <material> in the materials file (parameter
/// '<canon>' = <value>)", or "(curve '<key>' = <value> at x = <x>)" for a
/// ternary material at a node with a composition: the material value `value`
/// of parameter `p` that node i of the mesh `x_nm` of `layers` holds.
std::string material_value_text(const std::vector<double>& x_nm, std::span<const LayerSpec> layers,
    const MaterialDB& mats, const MaterialParameter& p, std::size_t i, double value);

/// Refuses the values of a meshed stack that its material parameters give
/// and that the solve cannot compute with (see `build_meshed_stack`), as
/// RequestValueError naming the layer, the material, the parameter or curve
/// with its value, and what it gives.
void check_solve_values(
    const MeshedStack& ms, std::span<const LayerSpec> layers, const MaterialDB& mats, double T_K);

} // namespace quorvane::detail
