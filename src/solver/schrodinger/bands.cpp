// SPDX-License-Identifier: MIT
// Band parameters of the Schrödinger channels (effective masses and valley
// degeneracy per node, rebuilt from the solver layers, on the region mesh
// with the refusal of a mass no channel can be solved with) and the Γ-valley
// conduction-band offset of AlGaAs for the direct-gap option.
#include "model/errors.hpp"
#include "model/layer_profile.hpp"
#include "model/materials_db.hpp"
#include "model/value_texts.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/poisson/stack_value_checks.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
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
    v.mats =
        opt.mats ? opt.mats : std::make_shared<const MaterialDB>(load_materials_database(opt.materials_path));
    if (opt.mats && opt.stack_cache) {
        v.meshed = opt.stack_cache->find_or_build(*opt.mats, opt.layers, { .dx_nm = dx_nm, .T_K = T_K });
        const StackArrays& sa = v.meshed->arrays;
        v.me = sa.me;
        v.val = sa.val;
        v.mh = sa.mh;
        v.mlh = sa.mlh;
        return v;
    }
    v.built = _build_band_parameter_arrays(*v.mats, opt.layers, dx_nm);
    v.me = v.built.at("me");
    v.val = v.built.at("val");
    v.mh = v.built.at("mh");
    v.mlh = v.built.at("mlh");
    return v;
}

RegionBandParameters _region_band_parameters(const BandParameterViews& params,
    const SolveSchrodingerRegionOptions& opt, const std::vector<double>& x_nm, const detail::RegionMesh& mesh)
{
    // Band parameters meshed from other layers than the solve's would be
    // sampled at the wrong depths.
    for (const auto values : { params.me, params.mh, params.mlh, params.val })
        if (values.size() != x_nm.size())
            throw InvalidValueError("Schrodinger band parameters were meshed on "
                + std::to_string(values.size()) + " nodes but the Poisson mesh has "
                + std::to_string(x_nm.size()) + " (are the layers those of the solve?).");
    RegionBandParameters region { .me = _sample_on_region(params.me, x_nm, mesh),
        .val = _sample_on_region(params.val, x_nm, mesh),
        .mh = _sample_on_region(params.mh, x_nm, mesh),
        .mlh = _sample_on_region(params.mlh, x_nm, mesh) };
    _require_channel_masses(region, params, opt, x_nm, mesh);
    return region;
}

namespace {

bool usable_mass(double m)
{
    return std::isfinite(m) && m > 0.0;
}

/// The Poisson node whose mass gives region node k its value: the node itself
/// on the index road; else, of the two nodes around its depth, the one with
/// an unusable mass (the interpolation is unusable only where one is).
std::size_t mesh_node_of(std::size_t k, std::span<const double> mass, const std::vector<double>& x_nm,
    const detail::RegionMesh& mesh)
{
    if (mesh.idx_full)
        return (*mesh.idx_full)[k];
    const double x = mesh.x_nm_region[k];
    const std::size_t n = x_nm.size();
    if (!(x > x_nm.front()))
        return 0;
    if (!(x < x_nm.back()))
        return n - 1;
    const auto above = static_cast<std::size_t>(std::upper_bound(x_nm.begin(), x_nm.end(), x) - x_nm.begin());
    const std::size_t below = above - 1;
    return usable_mass(mass[below]) ? above : below;
}

} // namespace

void _require_channel_masses(const RegionBandParameters& region, const BandParameterViews& params,
    const SolveSchrodingerRegionOptions& opt, const std::vector<double>& x_nm, const detail::RegionMesh& mesh)
{
    struct Channel {
        bool requested;
        const char* name;
        const detail::MaterialParameter& parameter;
        std::span<const double> on_mesh;
        const std::vector<double>& on_region;
    };
    const Channel channels[] = {
        { opt.include_electrons, "electron", detail::material_parameter("me"), params.me, region.me },
        { opt.include_heavy_holes, "heavy hole", detail::material_parameter("mh"), params.mh, region.mh },
        { opt.include_light_holes, "light hole", detail::material_parameter("mlh"), params.mlh, region.mlh },
    };
    for (const Channel& c : channels) {
        if (!c.requested)
            continue;
        for (std::size_t k = 0; k < c.on_region.size(); ++k) {
            if (usable_mass(c.on_region[k]))
                continue;
            const std::size_t i = mesh_node_of(k, c.on_mesh, x_nm, mesh);
            throw RequestValueError(fmt::format(
                "{} gives the {} channel of the Schrödinger window a mass of {} at {} nm; a channel the "
                "window solves needs a mass that is a finite number above 0 at every node of the window.",
                detail::material_value_text(x_nm, opt.layers, *params.mats, c.parameter, i, c.on_mesh[i]),
                c.name, value_texts::float_repr(c.on_region[k]),
                value_texts::format_spec(mesh.x_nm_region[k], "g")));
        }
    }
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
