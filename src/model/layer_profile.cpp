// SPDX-License-Identifier: MIT
#include "model/layer_profile.hpp"

#include "model/json_values.hpp"
#include "model/simulation_input.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorvane {

namespace detail {

std::string normalise_grad_mode(const std::optional<std::string>& mode)
{
    if (!mode.has_value() || mode->empty())
        return "lin";
    std::string out = *mode;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return out;
}

} // namespace detail

std::string doping_grad_mode(const std::optional<std::string>& mode)
{
    const std::string m = jsonv::lower(jsonv::trim(mode.value_or("")));
    return m.empty() ? std::string(DOPING_GRAD_MODE_DEFAULT) : m;
}

LayerComposition composition_of(const LayerInput& layer)
{
    return { .material_name = layer.material,
        .thickness_nm = layer.thickness_nm,
        .x = layer.alloy_fraction,
        .x_end = layer.alloy_fraction_end,
        .grad_mode = layer.alloy_grad_mode };
}

std::vector<double> alloy_fraction_profile(std::optional<double> surface_fraction,
    std::optional<double> substrate_fraction, std::string_view grad_mode, const std::vector<double>& x_nm,
    double x0_nm, double x1_nm)
{
    const std::size_t n = x_nm.size();
    if (!surface_fraction.has_value())
        return std::vector<double>(n, std::nan(""));
    const double s = *surface_fraction;
    if (!substrate_fraction.has_value())
        return std::vector<double>(n, s);
    const double b = *substrate_fraction;
    // Floor the span so a zero-thickness layer never divides by zero.
    const double t = std::max(x1_nm - x0_nm, 1e-30);
    const bool geometric = grad_mode == "ln" && s > 0.0 && b > 0.0;
    const double ls = geometric ? std::log(s) : 0.0;
    const double lb = geometric ? std::log(b) : 0.0;
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double f = std::clamp((x_nm[i] - x0_nm) / t, 0.0, 1.0);
        out[i] = geometric ? std::exp(ls + f * (lb - ls)) : s + f * (b - s);
    }
    return out;
}

std::vector<double> alloy_fraction_profile_for_layer(
    const LayerComposition& layer, const std::vector<double>& x_nm, double x0_nm, double x1_nm)
{
    if (!layer.x.has_value())
        return std::vector<double>(x_nm.size(), std::nan(""));
    return alloy_fraction_profile(layer.x, layer.x_end, layer_alloy_gradient_mode(layer), x_nm, x0_nm, x1_nm);
}

MaterialAlloyProfile material_alloy_profile_on_grid(
    const std::vector<LayerComposition>& layers, const std::vector<double>& x_nm)
{
    constexpr double tol = 1e-12;
    const std::size_t n = x_nm.size();
    MaterialAlloyProfile out { std::vector<std::string>(n), std::vector<double>(n, std::nan("")) };
    if (layers.empty())
        return out;
    std::vector<std::uint8_t> covered(n, 0);
    std::vector<std::size_t> idx {};
    std::vector<double> sub {};
    std::string last_name {};
    double z0 = 0.0;
    for (const auto& layer : layers) {
        const double z1 = z0 + layer.thickness_nm;
        idx.clear();
        sub.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (x_nm[i] >= z0 - tol && x_nm[i] <= z1 + tol) {
                idx.push_back(i);
                sub.push_back(x_nm[i]);
            }
        }
        last_name = layer.material_name;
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

MaterialAlloyProfile material_alloy_profile_on_grid(
    const std::vector<LayerInput>& layers, const std::vector<double>& x_nm)
{
    std::vector<LayerComposition> comps;
    comps.reserve(layers.size());
    for (const auto& layer : layers)
        comps.push_back(composition_of(layer));
    return material_alloy_profile_on_grid(comps, x_nm);
}

} // namespace quorvane
