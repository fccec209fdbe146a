// SPDX-License-Identifier: MIT
// The Schrödinger region solve: band profile and band parameters of a solved
// stack sampled onto the region mesh of a depth window, then the electron,
// heavy-hole and light-hole channels.
#include "solver/schrodinger/region.hpp"

#include "model/errors.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <cmath>
#include <limits>

namespace quorvane {

namespace {
template <class T>
const T& require(const std::optional<T>& v, const char* key)
{
    if (!v)
        throw LookupError(std::string("Poisson output is missing the key '") + key + "'.");
    return *v;
}
} // namespace

std::shared_ptr<const SchrodingerRegionResult> solve_schrodinger_region(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& opt)
{
    // 1. The solved profile, on the scale of the plain `_eV` keys.
    const auto& x_nm = require(poisson_out.x_nm, "x_nm");
    const auto& Ec = require(poisson_out.Ec_eV, "Ec_eV");
    const auto& Ev = require(poisson_out.Ev_eV, "Ev_eV");
    const auto& phi = require(poisson_out.phi_V, "phi_V");
    const double Ef_eV = require(poisson_out.Ef_eV, "Ef_eV");
    const double Ef_shift_eV = poisson_out.Ef_shift_eV.value_or(0.0);
    double T_K = poisson_out.T_K
        ? *poisson_out.T_K
        : poisson_out.temperature_K.value_or(std::numeric_limits<double>::quiet_NaN());

    // 2. Occupations need a temperature; the solver's own record carries none.
    std::vector<std::string> warnings;
    if (!std::isfinite(T_K)) {
        T_K = 300.0;
        warnings.push_back(
            "Poisson output did not include temperature; assuming 300 K for Schrödinger occupations.");
    }

    if (x_nm.size() < 3)
        throw InvalidValueError("Schrodinger region needs a Poisson mesh of at least 3 points (got "
            + std::to_string(x_nm.size()) + ").");

    // 3.-4. Masses and valley degeneracy, meshed again at the solve's mean spacing
    // so that the node count matches the profile's (or the run's own mesh of
    // the layers at that node count, at the solve's temperature).
    const double dx_nm = (x_nm.back() - x_nm.front()) / static_cast<double>(x_nm.size() - 1);
    const BandParameterViews params = _band_parameters_for(opt, dx_nm, T_K);

    // 5.-6. Region mesh and the profile on it; a mass no channel can be solved
    // with is refused there, naming its layer, before any channel is built.
    const auto mesh = _build_region_mesh(x_nm, opt.start_nm, opt.stop_nm, opt.dy_nm, opt.max_region_points);
    const RegionBandParameters bands = _region_band_parameters(params, opt, x_nm, mesh);
    const auto Ec_r = _sample_on_region(Ec, x_nm, mesh);
    const auto Ev_r = _sample_on_region(Ev, x_nm, mesh);
    const auto phi_r = _sample_on_region(phi, x_nm, mesh);

    const auto& xr = mesh.x_nm_region;
    const std::size_t M = xr.size();
    SchrodingerChannelMap channels;
    const auto solve = [&](ChannelKey key, const char* label, const char* band_kind, std::string band_label,
                           const char* reference_label, std::span<const double> band,
                           std::span<const double> pot, std::span<const double> mass,
                           std::optional<std::span<const double>> mult) {
        channels.emplace(key,
            _solve_channel({
                .key = std::string(to_string(key)),
                .label = label,
                .band_kind = band_kind,
                .band_label = std::move(band_label),
                .reference_label = reference_label,
                .x_nm_region = xr,
                .band_profile_eV_region = band,
                .potential_eV_region = pot,
                .mass_m0_region = mass,
                .n_eigs = opt.n_eigs,
                .T_K = T_K,
                .Ef_eV = Ef_eV,
                .compute_density = opt.compute_density,
                .density_multiplier_region = mult,
                .global_warnings = warnings,
                .warm = opt.warm_cache ? &opt.warm_cache->channels[key] : nullptr,
            }));
    };

    // 7.-9. Channels in the order electron, heavy hole, light hole.
    if (opt.include_electrons) {
        std::vector<double> band_r;
        std::vector<double> mult_r;
        std::string band_label;
        if (opt.use_direct_gap) {
            // Γ valley: its own offset formula in place of the database's
            // conduction-band offset, one valley.
            const auto dec_gamma_full = _build_direct_gamma_offset_full(opt.layers, x_nm);
            const auto dec_gamma_r = _sample_on_region(dec_gamma_full, x_nm, mesh);
            band_r.resize(M);
            for (std::size_t i = 0; i < M; ++i)
                band_r[i] = dec_gamma_r[i] - phi_r[i] - Ef_shift_eV;
            mult_r.assign(M, 1.0);
            band_label = "Ec (Γ)";
        } else {
            band_r = Ec_r;
            mult_r = bands.val;
            band_label = "Ec";
        }
        solve(ChannelKey::ELECTRON, "Electron", "conduction", band_label, "relative to min(Ec)", band_r,
            band_r, bands.me, std::span<const double>(mult_r));
    }
    std::vector<double> minus_Ev_r;
    if (opt.include_heavy_holes || opt.include_light_holes) {
        minus_Ev_r.resize(M);
        for (std::size_t i = 0; i < M; ++i)
            minus_Ev_r[i] = -Ev_r[i];
    }
    if (opt.include_heavy_holes)
        solve(ChannelKey::HEAVY_HOLE, "Heavy hole", "valence", "Ev", "relative to max(Ev)", Ev_r, minus_Ev_r,
            bands.mh, std::nullopt);
    if (opt.include_light_holes)
        solve(ChannelKey::LIGHT_HOLE, "Light hole", "valence", "Ev", "relative to max(Ev)", Ev_r, minus_Ev_r,
            bands.mlh, std::nullopt);

    // 10.
    return std::make_shared<const SchrodingerRegionResult>(
        xr, mesh.i0, mesh.i1, std::move(channels), std::move(warnings));
}

std::shared_ptr<const SchrodingerRegionResult> solve_schrodinger_region_electrons(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionElectronsOptions& opt)
{
    return solve_schrodinger_region(poisson_out,
        {
            .materials_path = opt.materials_path,
            .mats = opt.mats,
            .layers = opt.layers,
            .start_nm = opt.start_nm,
            .stop_nm = opt.stop_nm,
            .dy_nm = opt.dy_nm,
            .max_region_points = opt.max_region_points,
            .n_eigs = opt.n_eigs,
            .compute_density = opt.compute_density,
            .use_direct_gap = opt.use_direct_gap,
            .include_electrons = true,
            .include_heavy_holes = false,
            .include_light_holes = false,
        });
}

} // namespace quorvane
