// SPDX-License-Identifier: MIT
// Per-bias requests of a C-V sweep for the three contact models, and the
// flat-band Schottky barrier estimate.
#include "cv/cv_requests.hpp"

#include "model/constants.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace quorvane {

namespace {

// h² as a stored product, so the estimate does not depend on how the compiler squares h.
constexpr double H_SQUARED_J2S2 = 4.390480563272102e-67;

/// A layer whose material, trimmed and lower-cased, is "contact".
bool is_contact_layer(const LayerInput& layer)
{
    std::string_view m = layer.material;
    while (!m.empty() && std::isspace(static_cast<unsigned char>(m.front())))
        m.remove_prefix(1);
    while (!m.empty() && std::isspace(static_cast<unsigned char>(m.back())))
        m.remove_suffix(1);
    constexpr std::string_view word = "contact";
    return m.size() == word.size() && std::equal(m.begin(), m.end(), word.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

/// A fresh boundary condition of a per-bias request: the given fields, C-V mode
/// and high frequency on, every other field at its default.
BoundaryConditions cv_boundary(BoundaryType type, std::optional<double> barrier_eV, double V)
{
    BoundaryConditionsFields f;
    f.bc_type = type;
    f.barrier_height_eV = barrier_eV;
    f.contact_voltage_V = V;
    f.cv_mode = true;
    f.cv_high_frequency = true;
    return BoundaryConditions(f);
}

} // namespace

SimulationInput copy_sim(const SimulationInput& sim)
{
    SimulationInput out = sim;
    out.substrate.reset();
    out._phi_init_V.reset();
    return out;
}

double detail::_estimate_flatband_barrier_eV(const MaterialDB& mats, const SimulationInput& sim)
{
    const LayerInput* top = nullptr;
    const MaterialLike* mat = nullptr;
    for (const auto& layer : sim.layers) {
        if (is_contact_layer(layer))
            continue;
        const MaterialLike& m = mats.at(layer.material);
        // Mobilities are the binary record's own values; an alloy record carries none.
        const auto* bin = m.as_binary();
        const double mu_e = bin ? bin->fields().mu_e : 0.0;
        const double mu_h = bin ? bin->fields().mu_h : 0.0;
        if (mu_e <= 0.0 && mu_h <= 0.0)
            continue;
        top = &layer;
        mat = &m;
        break;
    }
    if (!top)
        return 0.0;

    double x = top->alloy_fraction.value_or(0.0);
    if (x > 1.0)
        x *= 0.01; // entered as a percentage
    const double me = mat->get("me", x);
    const double val = std::max(1.0, mat->get("val", x));
    const double net = top->Nd_cm3 - top->Na_cm3;
    if (!(net > 0.0))
        throw InvalidValueError("Auto-set Schottky flat-band barrier currently supports n-type top "
                                "semiconductors only (requires Nd > "
                                "Na). The Schottky C-V helper uses the electron barrier Phi_Bn; for p-type "
                                "Schottky structures, enter "
                                "an explicit barrier or use a pn/MIS contact model.");
    const double T = sim.options.temperature_K;
    const double Nc_m3 =
        2.0 * std::pow(2.0 * std::numbers::pi * me * phys::m0_kg * phys::kB_JpK * T / H_SQUARED_J2S2, 1.5);
    const double Nc_cm3 = Nc_m3 * val / units::PER_CM3_TO_PER_M3;
    const double VT = phys::kB_eVpK * T;
    const double n0 = std::max(net, 1.0);
    const double phi = VT * std::log(Nc_cm3 / n0);
    return std::max(phi, 0.0);
}

SimulationInput detail::_with_cv_boundary(
    const MaterialDB& mats, const SimulationInput& sim, double V, const CVSettings& settings)
{
    if (settings.contact_type == CVContactType::SCHOTTKY_OHMIC) {
        SimulationInput out = copy_sim(sim);
        std::erase_if(out.layers, is_contact_layer);
        const double barrier = settings.flatband_auto_barrier
            ? detail::_estimate_flatband_barrier_eV(mats, out)
            : settings.schottky_barrier_height_eV;
        out.boundary = cv_boundary(BoundaryType::SCHOTTKY, barrier, V);
        // The bias is applied through the Schottky contact voltage; terminal voltages
        // left on the copy would switch every point to the same fixed terminal bias.
        out.top_contact_V.reset();
        out.bottom_contact_V.reset();
        return out;
    }

    if (settings.contact_type == CVContactType::HF_MOS_MIS
        && (sim.layers.empty() || !mats.at(sim.layers.front().material).is_insulator()))
        throw InvalidValueError("HF MIS requires the top layer in the stack to be an insulator.");
    // Both ohmic models: the bias on the top terminal, the rear at 0 V.
    SimulationInput out = copy_sim(sim);
    out.top_contact_V = V;
    out.bottom_contact_V = 0.0;
    out.boundary = cv_boundary(BoundaryType::OHMIC, std::nullopt, V);
    return out;
}

std::vector<double> detail::_build_voltage_list(const CVSettings& s)
{
    const double start = s.v_start;
    const double stop = s.v_stop;
    const double step = s.v_step;
    if (step == 0.0)
        throw InvalidValueError("v_step must be non-zero.");
    if (!std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step))
        throw InvalidValueError(fmt::format("The C-V bias range needs finite numbers (v_start={}, v_stop={}, "
                                            "v_step={}).",
            value_texts::float_repr(start), value_texts::float_repr(stop), value_texts::float_repr(step)));
    if (std::fabs(stop - start) < 1e-15)
        return { start };
    const double d = stop > start ? std::fabs(step) : -std::fabs(step);
    const double count = std::ceil(((stop + d / 2.0) - start) / d);
    if (!(count <= static_cast<double>(CV_MAX_BIAS_POINTS))) {
        // A tiny step over a wide range gives a count of hundreds of digits:
        // whole numbers up to a trillion, a short power of ten beyond.
        const std::string held = !std::isfinite(count) ? std::string("more than 1e308")
            : count < 1e12                             ? fmt::format("{:.0f}", count)
                                                       : fmt::format("about {:.1e}", count);
        throw InvalidValueError(
            fmt::format("The C-V bias list from v_start={} V to v_stop={} V in steps of {} V "
                        "would hold {} points; at most {} are allowed. Use a larger v_step.",
                value_texts::float_repr(start), value_texts::float_repr(stop),
                value_texts::float_repr(std::fabs(step)), held, CV_MAX_BIAS_POINTS));
    }
    const auto n = static_cast<std::size_t>(std::max(1.0, count));
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = start + static_cast<double>(i) * d;
    out.back() = stop;
    return out;
}

} // namespace quorvane
