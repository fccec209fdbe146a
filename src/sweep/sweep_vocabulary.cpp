// SPDX-License-Identifier: MIT
// The vocabulary the whole sweep tool shares: parameters, figure-of-merit
// table, result rows, axis labels, graded-field notes and the value list.
#include "sweep/sweep_vocabulary.hpp"

#include "model/value_texts.hpp"
#include "sweep/sweep_vocabulary_internal.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

/// %g spelling of messages: six significant digits, exponent form outside 1e-4..1e6.
std::string g(double v)
{
    return value_texts::format_spec(v, "g");
}

std::optional<double> layer_value(const LayerInput& L, std::string_view attr)
{
    if (attr == "thickness_nm")
        return L.thickness_nm;
    if (attr == "Na_cm3")
        return L.Na_cm3;
    if (attr == "Nd_cm3")
        return L.Nd_cm3;
    if (attr == "alloy_fraction")
        return L.alloy_fraction;
    if (attr == "Na_cm3_end")
        return L.Na_cm3_end;
    if (attr == "Nd_cm3_end")
        return L.Nd_cm3_end;
    if (attr == "alloy_fraction_end")
        return L.alloy_fraction_end;
    return std::nullopt;
}

} // namespace

std::string_view to_string(SweepParam p)
{
    switch (p) {
    case SweepParam::THICKNESS:
        return "thickness";
    case SweepParam::DOPING:
        return "doping";
    case SweepParam::X:
        return "x";
    case SweepParam::TEMPERATURE:
        return "temperature";
    }
    return "thickness";
}

SweepParam sweep_param_from_string(std::string_view text)
{
    for (auto p : { SweepParam::THICKNESS, SweepParam::DOPING, SweepParam::X, SweepParam::TEMPERATURE })
        if (to_string(p) == text)
            return p;
    throw SweepError("unknown param " + value_texts::str_repr(text));
}

std::string_view to_string(SweepField f)
{
    switch (f) {
    case SweepField::THICKNESS_NM:
        return "thickness_nm";
    case SweepField::NA_CM3:
        return "Na_cm3";
    case SweepField::ND_CM3:
        return "Nd_cm3";
    case SweepField::ALLOY_FRACTION:
        return "alloy_fraction";
    case SweepField::TEMPERATURE_K:
        return "options.temperature_K";
    }
    return "thickness_nm";
}

namespace detail {
bool is_global_param(SweepParam param)
{
    return param == SweepParam::TEMPERATURE;
}
} // namespace detail

const std::array<FomSpec, 13> FOM_SPECS = { {
    { "Rsheet_ohm_sq", "Sheet resistance", "Ω/sq", "log" },
    { "nsheet_cm2", "Sheet electron density", "cm⁻²", "log" },
    { "psheet_cm2", "Sheet hole density", "cm⁻²", "log" },
    { "nsheet_swept_cm2", "Sheet electron density (swept layer)", "cm⁻²", "log" },
    { "psheet_swept_cm2", "Sheet hole density (swept layer)", "cm⁻²", "log" },
    { "peak_field_Vpcm", "Peak electric field", "V/cm", "log" },
    { "ionised_fraction_swept", "Ionised fraction (swept layer)", "", "linear" },
    { "QE_ext", "External & internal QE", "", "linear" },
    { "QE_internal", "Internal QE", "", "linear" },
    { "QE_int", "Transport efficiency", "", "linear" },
    { "absorbed_fraction", "Absorbed fraction", "", "linear" },
    { "absorbed_swept", "Absorbed fraction (swept layer)", "", "linear" },
    { "tau_swept_ns", "Minority-carrier lifetime (swept layer)", "ns", "log" },
} };

const FomSpec* find_fom_spec(std::string_view key)
{
    for (const auto& s : FOM_SPECS)
        if (s.key == key)
            return &s;
    return nullptr;
}

// ---------------------------------------------------------------------------
// SweepRow
// ---------------------------------------------------------------------------

SweepRow::SweepRow(std::initializer_list<Entry> entries)
{
    for (const auto& [k, v] : entries)
        set(k, v);
}

void SweepRow::set(std::string_view key, double v)
{
    for (auto& e : entries_)
        if (e.first == key) {
            e.second = v;
            return;
        }
    entries_.emplace_back(std::string(key), v);
}

bool SweepRow::has(std::string_view key) const
{
    return get(key).has_value();
}

std::optional<double> SweepRow::get(std::string_view key) const
{
    for (const auto& e : entries_)
        if (e.first == key)
            return e.second;
    return std::nullopt;
}

double SweepRow::get_or_nan(std::string_view key) const
{
    return get(key).value_or(std::numeric_limits<double>::quiet_NaN());
}

double SweepRow::value() const
{
    const auto v = get("value");
    if (!v)
        throw LookupError("sweep row has no 'value' entry");
    return *v;
}

// ---------------------------------------------------------------------------
// Vocabulary
// ---------------------------------------------------------------------------

std::string composition_label(std::string_view material)
{
    if (!material.empty() && material[0] >= 'A' && material[0] <= 'Z') {
        std::string sym(1, material[0]);
        if (material.size() > 1 && material[1] >= 'a' && material[1] <= 'z')
            sym += material[1];
        return sym + " fraction (x, %)";
    }
    return "mole fraction x (%)";
}

SweepAttr resolve_attr(const LayerInput& layer, SweepParam param)
{
    const auto attr = [](SweepField f, std::string label) {
        return SweepAttr { std::string(to_string(f)), std::move(label), f };
    };
    switch (param) {
    case SweepParam::TEMPERATURE:
        return attr(SweepField::TEMPERATURE_K, "temperature (K)");
    case SweepParam::THICKNESS:
        return attr(SweepField::THICKNESS_NM, "thickness (nm)");
    case SweepParam::X:
        if (!layer.alloy_fraction)
            throw SweepError("layer '" + layer.material
                + "' has no alloy fraction to sweep (it is a binary, not a ternary alloy).");
        return attr(SweepField::ALLOY_FRACTION, composition_label(layer.material));
    case SweepParam::DOPING: {
        // Only the surface-side values decide; a NaN counts as not doped.
        const bool acceptor = layer.Na_cm3 > 0.0;
        const bool donor = layer.Nd_cm3 > 0.0;
        if (acceptor && !donor)
            return attr(SweepField::NA_CM3, "Na (cm^-3, surface-side)");
        if (donor && !acceptor)
            return attr(SweepField::ND_CM3, "Nd (cm^-3, surface-side)");
        const std::string state = acceptor ? "compensated (both Na and Nd set)" : "undoped";
        throw SweepError("layer '" + layer.material + "' is " + state
            + "; a doping sweep follows the layer's own type, so set a single dopant (Na or Nd) on it in "
              "the structure table first.");
    }
    }
    throw SweepError("unknown param " + value_texts::str_repr(to_string(param)));
}

SweepAttr resolve_attr(const LayerInput& layer, std::string_view param)
{
    return resolve_attr(layer, sweep_param_from_string(param));
}

std::optional<std::string> graded_warning(const LayerInput& layer, std::string_view attr)
{
    const auto it =
        std::find_if(detail::END_ATTR.begin(), detail::END_ATTR.end(), [&](const detail::EndAttr& e) {
            return e.attr == attr;
        });
    if (it == detail::END_ATTR.end())
        return std::nullopt;
    const auto end = layer_value(layer, it->end_attr);
    if (!end)
        return std::nullopt;
    // An unset surface value of a graded fraction reads as NaN rather than failing.
    double surf = layer_value(layer, attr).value_or(std::numeric_limits<double>::quiet_NaN());
    double endv = *end;
    if (attr == "alloy_fraction") {
        surf *= 100.0;
        endv *= 100.0;
    }
    return "layer is graded on this field (surface " + g(surf) + ", substrate " + g(endv)
        + "); only the surface value is being swept, the substrate value is held fixed.";
}

std::vector<double> make_values(double start, double stop, int num, bool logx)
{
    if (num < 2)
        throw SweepError("number of points must be >= 2");
    if (num > MAX_SWEEP_POINTS)
        throw SweepError("number of points must be <= " + std::to_string(MAX_SWEEP_POINTS));
    const auto n = static_cast<std::size_t>(num);
    std::vector<double> out(n);
    if (logx) {
        if (start <= 0.0 || stop <= 0.0)
            throw SweepError("log spacing needs positive start and stop");
        const double a = std::log10(start), b = std::log10(stop);
        const double step = (b - a) / static_cast<double>(n - 1);
        for (std::size_t i = 1; i + 1 < n; ++i)
            out[i] = std::pow(10.0, a + step * static_cast<double>(i));
        // The ends are the values as entered: 10^log10(v) need not give v back.
        out[0] = start;
        out[n - 1] = stop;
        return out;
    }
    const double step = (stop - start) / static_cast<double>(n - 1);
    if (std::isfinite(step) || !std::isfinite(start) || !std::isfinite(stop)) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = start + step * static_cast<double>(i);
    } else {
        // Finite ends whose difference exceeds the double range: weigh the
        // two ends instead, which stays finite and still runs from start to stop.
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(n - 1);
            out[i] = start * (1.0 - t) + stop * t;
        }
    }
    out[n - 1] = stop;
    return out;
}

std::string default_fom(const SweepResult& result)
{
    if (!result.rows.empty() && result.rows.front().has("QE_ext"))
        return "QE_ext";
    return "Rsheet_ohm_sq";
}

void detail::_disable_spectral_qe(SimulationInput& sim)
{
    if (!sim.extensions.is_object())
        return;
    for (auto& [key, entry] : sim.extensions->items()) {
        (void)key;
        if (!entry.is_object())
            continue;
        const auto it = entry.find("spectral_qe_enabled");
        if (it == entry.end())
            continue;
        const bool on = it->is_boolean() ? it->get<bool>()
            : it->is_number()            ? it->get<double>() != 0.0
                                         : false;
        if (on)
            *it = false;
    }
}

} // namespace quorvane
