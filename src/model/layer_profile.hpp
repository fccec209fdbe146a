// SPDX-License-Identifier: MIT
// Alloy composition of graded layers: the mole fraction at given depths
// inside one layer, and the material name and fraction of every node of a
// depth grid. Depths are in nm, 0 at the surface; a layer's plain value holds
// at its surface side, its `_end` value at its substrate side. NaN means "no
// composition" (a binary material, or an alloy whose fraction was not given).
//
// The profiles read a LayerComposition: the request's LayerInput converts with
// composition_of here, the solver's LayerSpec with its own composition_of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct LayerInput;

/// The fields of one layer that its composition profile reads.
struct LayerComposition {
    std::string material_name {};
    double thickness_nm = 0.0;
    std::optional<double> x {}; ///< surface-side fraction
    std::optional<double> x_end {}; ///< substrate-side fraction
    std::optional<std::string> grad_mode {}; ///< "lin" (unset) or "ln", any case
};

/// A request layer's composition: material, alloy_fraction, alloy_fraction_end, alloy_grad_mode.
LayerComposition composition_of(const LayerInput& layer);

namespace detail {

/// Lower-cased mode text, "lin" when unset or empty (no trimming).
std::string normalise_grad_mode(const std::optional<std::string>& mode);

} // namespace detail

/// Grading mode of a doping profile when the layer gives none (an unset or
/// empty mode): logarithmic. The mesher and the gradient clean-up both read
/// a doping mode through doping_grad_mode, so they agree on it.
inline constexpr std::string_view DOPING_GRAD_MODE_DEFAULT = "ln";

/// The doping grading mode a layer asks for: `mode` trimmed and lower-cased,
/// DOPING_GRAD_MODE_DEFAULT when unset or empty.
std::string doping_grad_mode(const std::optional<std::string>& mode);

/// The layer's material name.
inline std::string layer_material_name(const LayerComposition& layer)
{
    return layer.material_name;
}
/// The layer's thickness in nm.
inline double layer_thickness_nm(const LayerComposition& layer)
{
    return layer.thickness_nm;
}
/// Surface-side fraction.
inline std::optional<double> layer_alloy_surface_fraction(const LayerComposition& layer)
{
    return layer.x;
}
/// Substrate-side fraction.
inline std::optional<double> layer_alloy_substrate_fraction(const LayerComposition& layer)
{
    return layer.x_end;
}
/// Grading mode, lower-cased (not trimmed); "lin" when unset or empty.
inline std::string layer_alloy_gradient_mode(const LayerComposition& layer)
{
    return detail::normalise_grad_mode(layer.grad_mode);
}

/// Fraction profile of one layer from its read values (the work behind
/// alloy_fraction_profile_for_layer): NaN everywhere without a surface
/// fraction; uniform without a substrate fraction; otherwise graded between
/// x0_nm (surface side) and x1_nm (substrate side), positions clamped to the
/// layer, "ln" geometric when both ends are > 0 and linear in every other case.
std::vector<double> alloy_fraction_profile(std::optional<double> surface_fraction,
    std::optional<double> substrate_fraction, std::string_view grad_mode, const std::vector<double>& x_nm,
    double x0_nm, double x1_nm);

/// Fraction at each depth of x_nm (any order) inside `layer`, which spans
/// x0_nm (upper boundary) to x1_nm (lower boundary); NaN where the layer has
/// no composition. Fractions are not clamped.
std::vector<double> alloy_fraction_profile_for_layer(
    const LayerComposition& layer, const std::vector<double>& x_nm, double x0_nm, double x1_nm);

/// Material and composition per grid node.
struct MaterialAlloyProfile {
    std::vector<std::string> mat_names {}; ///< one material name per node
    std::vector<double> xcomp {}; ///< one fraction per node; NaN: no composition
};

/// Walks the stack (surface first) with accumulated boundaries; a layer owns
/// every node within 1e-12 nm of its span and deeper layers overwrite, so an
/// interface node belongs to the deeper layer. Nodes no layer covers take the
/// last layer's name and NaN; an empty stack gives empty names and NaN.
MaterialAlloyProfile material_alloy_profile_on_grid(
    const std::vector<LayerComposition>& layers, const std::vector<double>& x_nm);
/// As above for request layers.
MaterialAlloyProfile material_alloy_profile_on_grid(
    const std::vector<LayerInput>& layers, const std::vector<double>& x_nm);

} // namespace quorvane
