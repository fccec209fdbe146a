// SPDX-License-Identifier: MIT
#include "solver/pipeline/request_checks.hpp"

#include "model/errors.hpp"
#include "model/value_texts.hpp"
#include "solver/pipeline/terminal_bias.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {
namespace {

/// What a message names: "Layer 2 (GaAs)" or "Substrate (GaAs)".
struct Where {
    std::string owner;
    /// Whether the material reads the alloy fraction; asked only of a fraction outside 0..1.
    std::function<bool()> alloy {};

    [[noreturn]] void refuse(
        std::string_view what, std::string_view field, std::string_view range, double value) const
    {
        throw RequestValueError(fmt::format("{}: the {} ({}) must be {}, got {}.", owner, what, field, range,
            value_texts::float_repr(value)));
    }

    /// A finite value of 0 or more; NaN and infinities are refused too.
    void at_least_zero(std::string_view what, std::string_view field, std::string_view unit, double v) const
    {
        if (!(std::isfinite(v) && v >= 0.0))
            refuse(what, field, fmt::format("0{} or more", unit), v);
    }
    void at_least_zero(
        std::string_view what, std::string_view field, std::string_view unit, std::optional<double> v) const
    {
        if (v)
            at_least_zero(what, field, unit, *v);
    }

    /// A mole fraction: 0..1 on an alloy, finite on any material; NaN
    /// stands for "no composition".
    void mole_fraction(std::string_view field, std::optional<double> x) const
    {
        if (!x || std::isnan(*x) || (*x >= 0.0 && *x <= 1.0))
            return;
        if (!std::isfinite(*x) || alloy())
            refuse("alloy fraction", field, "between 0 and 1 (0 to 100 %)", *x);
    }
};

constexpr std::string_view PER_CM3 = " cm^-3";

void check_layer(const Where& w, const LayerInput& L)
{
    w.at_least_zero("thickness", "thickness_nm", " nm", L.thickness_nm);
    // A layer thinner than any mesh would set the node spacing of a stack of it alone.
    if (L.thickness_nm > 0.0 && L.thickness_nm < detail::REQUEST_LAYER_MIN_NM)
        w.refuse("thickness", "thickness_nm",
            fmt::format("0 nm (no layer) or at least {:g} nm", detail::REQUEST_LAYER_MIN_NM), L.thickness_nm);
    w.mole_fraction("alloy_fraction", L.alloy_fraction);
    w.mole_fraction("alloy_fraction_end", L.alloy_fraction_end);
    w.at_least_zero("acceptor doping", "Na_cm3", PER_CM3, L.Na_cm3);
    w.at_least_zero("acceptor doping", "Na_cm3_end", PER_CM3, L.Na_cm3_end);
    w.at_least_zero("donor doping", "Nd_cm3", PER_CM3, L.Nd_cm3);
    w.at_least_zero("donor doping", "Nd_cm3_end", PER_CM3, L.Nd_cm3_end);
    w.at_least_zero("electron mobility", "mu_n_cm2Vs", " cm^2/Vs", L.mu_n_cm2Vs);
    w.at_least_zero("hole mobility", "mu_p_cm2Vs", " cm^2/Vs", L.mu_p_cm2Vs);
}

/// A value of the request itself (not of a layer) within [lo, hi]; NaN and
/// infinities are refused too.
void within(std::string_view what, std::string_view field, double lo, double hi, std::string_view unit,
    std::optional<double> v)
{
    if (!v || (*v >= lo && *v <= hi))
        return;
    throw RequestValueError(fmt::format("The {} ({}) must be between {:g} and {:g} {}, got {}.", what, field,
        lo, hi, unit, value_texts::float_repr(*v)));
}

void voltage(std::string_view what, std::string_view field, std::optional<double> v)
{
    within(what, field, -detail::REQUEST_VOLTAGE_MAX_V, detail::REQUEST_VOLTAGE_MAX_V, "V", v);
}

/// The values the request's contact model reads: the terminal voltages, or
/// those of its surface model.
void check_contacts(const SimulationInput& sim)
{
    if (has_terminal_bias(sim)) {
        voltage("top terminal voltage", "top_contact_V", sim.top_contact_V);
        voltage("rear terminal voltage", "bottom_contact_V", sim.bottom_contact_V);
        return;
    }
    const BoundaryConditions& bc = sim.boundary;
    switch (bc.bc_type) {
    case BoundaryType::SCHOTTKY:
        within("Schottky barrier", "barrier_height_eV", detail::REQUEST_BARRIER_MIN_EV,
            detail::REQUEST_BARRIER_MAX_EV, "eV", bc.barrier_height_eV);
        voltage("contact voltage", "contact_voltage_V", bc.contact_voltage_V);
        break;
    case BoundaryType::OHMIC:
        voltage("contact voltage", "contact_voltage_V", bc.contact_voltage_V);
        break;
    case BoundaryType::PINNED:
    case BoundaryType::PHOTO:
        within("surface pinning energy", "surface_field_Vpcm", -detail::REQUEST_PINNING_MAX_EV,
            detail::REQUEST_PINNING_MAX_EV, "eV", bc.surface_field_Vpcm);
        break;
    case BoundaryType::S_CHARGE:
        within("surface sheet density", "surface_ns_cm2", -detail::REQUEST_SHEET_MAX_CM2,
            detail::REQUEST_SHEET_MAX_CM2, "cm^-2", bc.surface_ns_cm2);
        break;
    }
}

} // namespace

void check_request_values(const SimulationInput& sim, const RequestCheckOptions& opt)
{
    const auto alloy = [&](const std::string& material) {
        return [&opt, material] {
            return !opt.uses_alloy_fraction || opt.uses_alloy_fraction(material);
        };
    };
    for (std::size_t i = 0; i < sim.layers.size(); ++i) {
        const LayerInput& L = sim.layers[i];
        check_layer(Where { fmt::format("Layer {} ({})", i + 1, L.material), alloy(L.material) }, L);
    }
    if (sim.substrate && !sim.substrate->rear_open) {
        const SubstrateInput& sub = *sim.substrate;
        const Where w { fmt::format("Substrate ({})", sub.material), alloy(sub.material) };
        w.mole_fraction("alloy_fraction", sub.alloy_fraction);
        w.at_least_zero("acceptor doping", "Na_cm3", PER_CM3, sub.Na_cm3);
        w.at_least_zero("donor doping", "Nd_cm3", PER_CM3, sub.Nd_cm3);
    }
    within("temperature", "temperature_K", detail::REQUEST_T_MIN_K, detail::REQUEST_T_MAX_K, "K",
        sim.options.temperature_K);
    check_contacts(sim);
}

} // namespace quorvane
