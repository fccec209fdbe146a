// SPDX-License-Identifier: MIT
#include "solver/pipeline/request_checks.hpp"

#include "model/errors.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {
namespace {

/// What a message names: "Layer 2 (GaAs)" or "Substrate (GaAs)".
struct Where {
    std::string owner;

    [[noreturn]] void refuse(
        std::string_view what, std::string_view field, std::string_view range, double value) const
    {
        throw InvalidValueError(fmt::format("{}: the {} ({}) must be {}, got {}.", owner, what, field, range,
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

    /// A mole fraction, 0..1; NaN stands for "no composition".
    void mole_fraction(std::string_view field, std::optional<double> x) const
    {
        if (x && !std::isnan(*x) && !(*x >= 0.0 && *x <= 1.0))
            refuse("alloy fraction", field, "between 0 and 1 (0 to 100 %)", *x);
    }
};

constexpr std::string_view PER_CM3 = " cm^-3";

void check_layer(const Where& w, const LayerInput& L)
{
    w.at_least_zero("thickness", "thickness_nm", " nm", L.thickness_nm);
    w.mole_fraction("alloy_fraction", L.alloy_fraction);
    w.mole_fraction("alloy_fraction_end", L.alloy_fraction_end);
    w.at_least_zero("acceptor doping", "Na_cm3", PER_CM3, L.Na_cm3);
    w.at_least_zero("acceptor doping", "Na_cm3_end", PER_CM3, L.Na_cm3_end);
    w.at_least_zero("donor doping", "Nd_cm3", PER_CM3, L.Nd_cm3);
    w.at_least_zero("donor doping", "Nd_cm3_end", PER_CM3, L.Nd_cm3_end);
    w.at_least_zero("electron mobility", "mu_n_cm2Vs", " cm^2/Vs", L.mu_n_cm2Vs);
    w.at_least_zero("hole mobility", "mu_p_cm2Vs", " cm^2/Vs", L.mu_p_cm2Vs);
}

} // namespace

void check_request_values(const SimulationInput& sim)
{
    for (std::size_t i = 0; i < sim.layers.size(); ++i) {
        const LayerInput& L = sim.layers[i];
        check_layer(Where { fmt::format("Layer {} ({})", i + 1, L.material) }, L);
    }
    if (sim.substrate && !sim.substrate->rear_open) {
        const SubstrateInput& sub = *sim.substrate;
        const Where w { fmt::format("Substrate ({})", sub.material) };
        w.mole_fraction("alloy_fraction", sub.alloy_fraction);
        w.at_least_zero("acceptor doping", "Na_cm3", PER_CM3, sub.Na_cm3);
        w.at_least_zero("donor doping", "Nd_cm3", PER_CM3, sub.Nd_cm3);
    }
}

} // namespace quorvane
