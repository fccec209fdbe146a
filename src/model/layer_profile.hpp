// SPDX-License-Identifier: MIT
// Alloy composition of graded layers: the mole fraction at given depths
// inside one layer, and the material name and fraction of every node of a
// depth grid. Depths are in nm, 0 at the surface; a layer's plain value holds
// at its surface side, its `_end` value at its substrate side. NaN means "no
// composition" (a binary material, or an alloy whose fraction was not given).
//
// Both layer namings are accepted: the solver's (`material_name`, `x`,
// `x_end`, `x_grad_mode`, tried first) and the user-facing one (`material`,
// `alloy_fraction`, `alloy_fraction_end`, `alloy_grad_mode`). The accessors
// are templates that look for these members, so any record with them works
// (LayerInput, the solver's LayerSpec) without this library knowing it.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvane {

namespace detail {

template <class T>
struct is_optional : std::false_type { };
template <class T>
struct is_optional<std::optional<T>> : std::true_type { };

/// A member value as an optional real (plain numbers are always set).
template <class V>
std::optional<double> opt_real(const V& v)
{
    if constexpr (is_optional<V>::value) {
        if (!v.has_value())
            return std::nullopt;
        return static_cast<double>(*v);
    } else {
        return static_cast<double>(v);
    }
}

/// A member value as an optional text.
template <class V>
std::optional<std::string> opt_text(const V& v)
{
    if constexpr (is_optional<V>::value) {
        if (!v.has_value())
            return std::nullopt;
        return std::string(*v);
    } else {
        return std::string(v);
    }
}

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

/// The layer's material name: `material_name` when the record has that member,
/// else `material`, else the empty text.
template <class Layer>
std::string layer_material_name(const Layer& layer)
{
    if constexpr (requires { layer.material_name; })
        return std::string(layer.material_name);
    else if constexpr (requires { layer.material; })
        return std::string(layer.material);
    else
        return std::string();
}

/// The layer's thickness in nm.
template <class Layer>
double layer_thickness_nm(const Layer& layer)
{
    return static_cast<double>(layer.thickness_nm);
}

/// Surface-side fraction: `x` when present and set, else `alloy_fraction`.
template <class Layer>
std::optional<double> layer_alloy_surface_fraction(const Layer& layer)
{
    if constexpr (requires { layer.x; }) {
        if (auto v = detail::opt_real(layer.x))
            return v;
    }
    if constexpr (requires { layer.alloy_fraction; })
        return detail::opt_real(layer.alloy_fraction);
    return std::nullopt;
}

/// Substrate-side fraction: `x_end` when present and set, else `alloy_fraction_end`.
template <class Layer>
std::optional<double> layer_alloy_substrate_fraction(const Layer& layer)
{
    if constexpr (requires { layer.x_end; }) {
        if (auto v = detail::opt_real(layer.x_end))
            return v;
    }
    if constexpr (requires { layer.alloy_fraction_end; })
        return detail::opt_real(layer.alloy_fraction_end);
    return std::nullopt;
}

/// Grading mode, lower-cased (not trimmed); "lin" when unset or empty.
template <class Layer>
std::string layer_alloy_gradient_mode(const Layer& layer)
{
    std::optional<std::string> mode {};
    if constexpr (requires { layer.x_grad_mode; })
        mode = detail::opt_text(layer.x_grad_mode);
    if (!mode.has_value()) {
        if constexpr (requires { layer.alloy_grad_mode; })
            mode = detail::opt_text(layer.alloy_grad_mode);
    }
    return detail::normalise_grad_mode(mode);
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
template <class Layer>
std::vector<double> alloy_fraction_profile_for_layer(
    const Layer& layer, const std::vector<double>& x_nm, double x0_nm, double x1_nm)
{
    const auto s = layer_alloy_surface_fraction(layer);
    if (!s.has_value())
        return std::vector<double>(x_nm.size(), std::nan(""));
    return alloy_fraction_profile(
        s, layer_alloy_substrate_fraction(layer), layer_alloy_gradient_mode(layer), x_nm, x0_nm, x1_nm);
}

/// Material and composition per grid node.
struct MaterialAlloyProfile {
    std::vector<std::string> mat_names {}; ///< one material name per node
    std::vector<double> xcomp {};          ///< one fraction per node; NaN: no composition
};

/// Walks the stack (surface first) with accumulated boundaries; a layer owns
/// every node within 1e-12 nm of its span and deeper layers overwrite, so an
/// interface node belongs to the deeper layer. Nodes no layer covers take the
/// last layer's name and NaN; an empty stack gives empty names and NaN.
template <class Layers>
MaterialAlloyProfile material_alloy_profile_on_grid(const Layers& layers, const std::vector<double>& x_nm)
{
    constexpr double tol = 1e-12;
    const std::size_t n = x_nm.size();
    MaterialAlloyProfile out { std::vector<std::string>(n), std::vector<double>(n, std::nan("")) };
    if (std::begin(layers) == std::end(layers))
        return out;
    std::vector<std::uint8_t> covered(n, 0);
    std::vector<std::size_t> idx {};
    std::vector<double> sub {};
    std::string last_name {};
    double z0 = 0.0;
    for (const auto& layer : layers) {
        const double z1 = z0 + layer_thickness_nm(layer);
        idx.clear();
        sub.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (x_nm[i] >= z0 - tol && x_nm[i] <= z1 + tol) {
                idx.push_back(i);
                sub.push_back(x_nm[i]);
            }
        }
        last_name = layer_material_name(layer);
        if (!idx.empty()) {
            const auto prof = alloy_fraction_profile_for_layer(layer, sub, z0, z1);
            for (std::size_t k = 0; k < idx.size(); ++k) {
                out.mat_names[idx[k]] = last_name;
                out.xcomp[idx[k]] = prof[k];
                covered[idx[k]] = 1;
            }
        }
        z0 = z1;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!covered[i])
            out.mat_names[i] = last_name;
    return out;
}

} // namespace quorvane
