// SPDX-License-Identifier: MIT
// Band parameters of the Schrödinger channels (effective masses and valley
// degeneracy per node, rebuilt from the solver layers) and the Γ-valley
// conduction-band offset of AlGaAs for the direct-gap option.
#include "model/layer_profile.hpp"
#include "model/materials_db.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <cmath>

namespace quorvane {

namespace {
// Γ-valley offset of Al(x)Ga(1-x)As against GaAs: 0.79 eV per unit fraction
// in the direct-gap range, then the quadratic 1.155 x + 0.37 x^2 of the
// Γ gap, shifted to join continuously at the Γ-X crossover x = 0.45.
constexpr double X_CROSS = 0.45;
constexpr double dec_direct(double x)
{
    return 0.79 * x;
}
constexpr double dec_gamma_raw(double x)
{
    return 1.155 * x + 0.37 * x * x;
}
constexpr double DEC_CROSS = dec_direct(X_CROSS);
constexpr double RAW_CROSS = dec_gamma_raw(X_CROSS);
} // namespace

std::map<std::string, std::vector<double>> _build_band_parameter_arrays(
    const std::string& materials_path, std::span<const LayerSpec> layers, double dx_nm)
{
    return _build_band_parameter_arrays(load_materials_database(materials_path), layers, dx_nm);
}

std::map<std::string, std::vector<double>> _build_band_parameter_arrays(
    const MaterialDB& mats, std::span<const LayerSpec> layers, double dx_nm)
{
    const std::vector<LayerSpec> stack(layers.begin(), layers.end());
    StackArrays sa = build_stack_arrays(mats, stack, { .dx_nm = dx_nm });
    std::map<std::string, std::vector<double>> out;
    out.emplace("me", std::move(sa.me));
    out.emplace("val", std::move(sa.val));
    out.emplace("mh", std::move(sa.mh));
    out.emplace("mlh", std::move(sa.mlh));
    return out;
}

BandParameterViews _band_parameters_for(const SolveSchrodingerRegionOptions& opt, double dx_nm, double T_K)
{
    BandParameterViews v;
    if (opt.mats && opt.stack_cache) {
        v.meshed = opt.stack_cache->find_or_build(*opt.mats, opt.layers, { .dx_nm = dx_nm, .T_K = T_K });
        const StackArrays& sa = v.meshed->arrays;
        v.me = sa.me;
        v.val = sa.val;
        v.mh = sa.mh;
        v.mlh = sa.mlh;
        return v;
    }
    v.built = opt.mats ? _build_band_parameter_arrays(*opt.mats, opt.layers, dx_nm)
                       : _build_band_parameter_arrays(opt.materials_path, opt.layers, dx_nm);
    v.me = v.built.at("me");
    v.val = v.built.at("val");
    v.mh = v.built.at("mh");
    v.mlh = v.built.at("mlh");
    return v;
}

std::pair<std::vector<std::string>, std::vector<double>> _material_x_profile(
    std::span<const LayerSpec> layers, std::span<const double> x_nm)
{
    const std::vector<double> grid(x_nm.begin(), x_nm.end());
    std::vector<LayerComposition> comps;
    comps.reserve(layers.size());
    for (const auto& layer : layers)
        comps.push_back(composition_of(layer));
    auto prof = material_alloy_profile_on_grid(comps, grid);
    return { std::move(prof.mat_names), std::move(prof.xcomp) };
}

std::vector<double> _build_direct_gamma_offset_full(
    std::span<const LayerSpec> layers, std::span<const double> x_nm)
{
    const auto [names, xcomp] = _material_x_profile(layers, x_nm);
    std::vector<double> dec(x_nm.size(), 0.0);
    for (std::size_t i = 0; i < dec.size(); ++i) {
        // Exact name only: neither letter case nor legacy aliases are resolved here.
        if (names[i] != "AlGaAs" || !std::isfinite(xcomp[i]))
            continue;
        const double x = xcomp[i];
        dec[i] = x <= X_CROSS ? dec_direct(x) : DEC_CROSS + (dec_gamma_raw(x) - RAW_CROSS);
    }
    return dec;
}

} // namespace quorvane
