// SPDX-License-Identifier: MIT
#include "model/simulation_input.hpp"

#include "model/errors.hpp"
#include "model/json_values.hpp"
#include "model/layer_profile.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace quorvane {

using jsonv::Json;

// ---- BoundaryType ----

std::string_view to_string(BoundaryType t)
{
    switch (t) {
    case BoundaryType::SCHOTTKY:
        return "schottky";
    case BoundaryType::OHMIC:
        return "ohmic";
    case BoundaryType::PINNED:
        return "pinned";
    case BoundaryType::S_CHARGE:
        return "surface charge";
    case BoundaryType::PHOTO:
        return "photo";
    }
    return "schottky";
}

BoundaryType boundary_type_from_string(std::string_view text)
{
    for (auto t : { BoundaryType::SCHOTTKY, BoundaryType::OHMIC, BoundaryType::PINNED, BoundaryType::S_CHARGE,
             BoundaryType::PHOTO })
        if (to_string(t) == text)
            return t;
    throw InvalidValueError(fmt::format("{} is not a valid BoundaryType", value_texts::str_repr(text)));
}

// ---- C-V settings vocabulary ----

namespace {

std::string trimmed_lower(std::string_view text)
{
    std::size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    std::string out(text.substr(a, b - a));
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string_view to_string(CVContactType t)
{
    switch (t) {
    case CVContactType::SCHOTTKY_OHMIC:
        return "schottky_ohmic";
    case CVContactType::IDEAL_OHMIC_OHMIC:
        return "ideal_ohmic_ohmic";
    case CVContactType::HF_MOS_MIS:
        return "hf_mos_mis";
    }
    return "schottky_ohmic";
}

CVContactType cv_contact_type_from_string(std::string_view text)
{
    const std::string ct = trimmed_lower(text);
    if (ct.empty())
        return CVContactType::SCHOTTKY_OHMIC;
    if (ct == "ohmic_ohmic")
        return CVContactType::IDEAL_OHMIC_OHMIC; // earlier spelling of the same model
    for (auto t :
        { CVContactType::SCHOTTKY_OHMIC, CVContactType::IDEAL_OHMIC_OHMIC, CVContactType::HF_MOS_MIS })
        if (to_string(t) == ct)
            return t;
    throw InvalidValueError("Unsupported CV contact type '" + ct + "'.");
}

std::string_view to_string(CapMethod m)
{
    return m == CapMethod::PCHIP ? "pchip" : "finite_diff";
}

CapMethod cap_method_from_string(std::string_view text)
{
    return text == "pchip" ? CapMethod::PCHIP : CapMethod::FINITE_DIFF;
}

std::string_view to_string(SchottkySide s)
{
    return s == SchottkySide::TOP ? "top" : "bottom";
}

SchottkySide schottky_side_from_string(std::string_view text)
{
    for (auto s : { SchottkySide::TOP, SchottkySide::BOTTOM })
        if (to_string(s) == text)
            return s;
    throw InvalidValueError(fmt::format("{} is not 'top' or 'bottom'", value_texts::str_repr(text)));
}

std::string_view to_string(ReferenceMode)
{
    return "midpoint";
}

ReferenceMode reference_mode_from_string(std::string_view text)
{
    if (text == to_string(ReferenceMode::MIDPOINT))
        return ReferenceMode::MIDPOINT;
    throw InvalidValueError(fmt::format("{} is not 'midpoint'", value_texts::str_repr(text)));
}

// ---- BoundaryConditions ----

BoundaryConditions::BoundaryConditions(BoundaryConditionsFields fields)
    : BoundaryConditionsFields(std::move(fields))
{
    // The pinning energy travels under two names; keep them in step once.
    if (!surface_value.has_value() && surface_field_Vpcm.has_value())
        surface_value = surface_field_Vpcm;
    else if (surface_value.has_value() && !surface_field_Vpcm.has_value())
        surface_field_Vpcm = surface_value;
}

BoundaryConditions::BoundaryConditions(BoundaryType type)
    : BoundaryConditions(BoundaryConditionsFields { .bc_type = type })
{
}

// ---- SimulationInput ----

namespace {

/// Map equality that ignores the order in which keys were inserted (lists
/// still compare element by element), as two extension maps with the same
/// entries are the same data.
bool same_map_content(const Json& a, const Json& b)
{
    if (a == b)
        return true;
    return nlohmann::json(a) == nlohmann::json(b);
}

} // namespace

bool SimulationInput::operator==(const SimulationInput& o) const
{
    return layers == o.layers && boundary == o.boundary && options == o.options
        && top_contact_V == o.top_contact_V && bottom_contact_V == o.bottom_contact_V
        && substrate == o.substrate && same_map_content(*extensions, *o.extensions);
}

// ---- CVSettings ----

namespace {

[[noreturn]] void bad_value(const char* key, const Json& v, const char* what)
{
    throw InvalidValueError(fmt::format("C-V setting '{}': {} {}", key, jsonv::describe(v), what));
}

double read_number(const char* key, const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        if (auto d = jsonv::parse_float_text(v.get_ref<const std::string&>()))
            return *d;
        bad_value(key, v, "is not a number");
    }
    bad_value(key, v, "is not a number");
}

int read_integer(const char* key, const Json& v)
{
    long long out = 0;
    if (v.is_boolean()) {
        out = v.get<bool>() ? 1 : 0;
    } else if (v.is_number_integer()) {
        out = v.get<long long>();
    } else if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
            bad_value(key, v, "is out of range");
        out = static_cast<long long>(u);
    } else if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            bad_value(key, v, "is not a whole number in range");
        out = static_cast<long long>(d);
    } else if (v.is_string()) {
        const auto i = jsonv::parse_int_text(v.get_ref<const std::string&>());
        if (!i)
            bad_value(key, v, "is not a whole number");
        out = *i;
    } else {
        bad_value(key, v, "is not a whole number");
    }
    if (out < std::numeric_limits<int>::min() || out > std::numeric_limits<int>::max())
        bad_value(key, v, "is out of range");
    return static_cast<int>(out);
}

/// The reference depth is kept as stored and read by nothing, so it never
/// fails a conversion: a number (or a text holding one) is kept, anything
/// else the record cannot hold leaves it unset.
std::optional<double> read_stored_number(const Json& v)
{
    return jsonv::number_or_numeric_text(v);
}

} // namespace

Json CVSettings::to_dict() const
{
    Json d = Json::object();
    d["v_start"] = v_start;
    d["v_stop"] = v_stop;
    d["v_step"] = v_step;
    d["cv_only"] = cv_only;
    d["x_ref_mode"] = to_string(x_ref_mode);
    d["x_ref_nm"] = x_ref_nm.has_value() ? Json(*x_ref_nm) : Json(nullptr);
    d["store_profiles_every"] = store_profiles_every;
    d["accumulation_guard"] = accumulation_guard;
    d["ns_jump_factor"] = ns_jump_factor;
    d["contact_type"] = to_string(contact_type);
    d["contact_thickness_nm"] = contact_thickness_nm;
    d["contact_doping_cm3"] = contact_doping_cm3;
    d["schottky_barrier_height_eV"] = schottky_barrier_height_eV;
    d["flatband_auto_barrier"] = flatband_auto_barrier;
    d["schottky_side"] = to_string(schottky_side);
    d["cap_method"] = to_string(cap_method);
    d["cv_high_frequency"] = true; // high-frequency C-V throughout the system
    d["max_consecutive_failures"] = max_consecutive_failures;
    d["max_sweep_seconds"] = max_sweep_seconds;
    return d;
}

CVSettings CVSettings::from_dict(const Json& d)
{
    if (!d.is_object())
        throw InvalidValueError(fmt::format("C-V settings must be a map, not {}", jsonv::describe(d)));
    const CVSettings def;
    CVSettings s;
    const auto find = [&](const char* key) -> const Json* {
        const auto it = d.find(key);
        return it == d.end() ? nullptr : &*it;
    };
    const auto number = [&](const char* key, double fallback) {
        const Json* v = find(key);
        return v ? read_number(key, *v) : fallback;
    };
    const auto integer = [&](const char* key, int fallback) {
        const Json* v = find(key);
        return v ? read_integer(key, *v) : fallback;
    };
    const auto flag = [&](const char* key, bool fallback) {
        const Json* v = find(key);
        return v ? jsonv::truth(*v) : fallback;
    };
    // A vocabulary field: the stored text through its from_string, the default
    // when absent; a text outside the vocabulary names the key.
    const auto word = [&](const char* key, auto fallback, auto from_string) {
        const Json* v = find(key);
        if (!v)
            return fallback;
        try {
            return from_string(jsonv::text_form(*v));
        } catch (const InvalidValueError& e) {
            throw InvalidValueError(fmt::format("C-V setting '{}': {}", key, e.what()));
        }
    };

    s.v_start = number("v_start", def.v_start);
    s.v_stop = number("v_stop", def.v_stop);
    s.v_step = number("v_step", def.v_step);
    s.cv_only = flag("cv_only", def.cv_only);
    s.x_ref_mode = word("x_ref_mode", def.x_ref_mode, reference_mode_from_string);
    if (const Json* v = find("x_ref_nm"))
        s.x_ref_nm = read_stored_number(*v);
    s.store_profiles_every = integer("store_profiles_every", def.store_profiles_every);
    s.accumulation_guard = flag("accumulation_guard", def.accumulation_guard);
    s.ns_jump_factor = number("ns_jump_factor", def.ns_jump_factor);
    if (const Json* v = find("contact_type")) // its own message names the setting
        s.contact_type = cv_contact_type_from_string(jsonv::text_form(*v));
    s.contact_thickness_nm = number("contact_thickness_nm", def.contact_thickness_nm);
    s.contact_doping_cm3 = number("contact_doping_cm3", def.contact_doping_cm3);
    s.schottky_barrier_height_eV = number("schottky_barrier_height_eV", def.schottky_barrier_height_eV);
    s.flatband_auto_barrier = flag("flatband_auto_barrier", def.flatband_auto_barrier);
    s.schottky_side = word("schottky_side", def.schottky_side, schottky_side_from_string);
    s.cap_method = word("cap_method", def.cap_method, cap_method_from_string);
    s.cv_high_frequency = true;
    s.max_consecutive_failures = integer("max_consecutive_failures", def.max_consecutive_failures);
    s.max_sweep_seconds = number("max_sweep_seconds", def.max_sweep_seconds);
    return s;
}

// ---- Gradient-mode sanitising ----

namespace {

/// One graded quantity of LayerInput: base, end and mode, by accessor.
struct GradientField {
    const char* label;
    std::optional<double> (*a_attr)(const LayerInput&);
    std::optional<double> (*b_attr)(const LayerInput&);
    std::optional<std::string> LayerInput::*mode_attr;
    bool doping; ///< a doping profile: an unset mode means DOPING_GRAD_MODE_DEFAULT
};

// The graded quantities in warning order.
const std::array<GradientField, 4> GRADIENT_FIELDS = { {
    { "composition",
        [](const LayerInput& l) {
            return l.alloy_fraction;
        },
        [](const LayerInput& l) {
            return l.alloy_fraction_end;
        },
        &LayerInput::alloy_grad_mode, false },
    { "acceptor doping",
        [](const LayerInput& l) {
            return std::optional<double>(l.Na_cm3);
        },
        [](const LayerInput& l) {
            return l.Na_cm3_end;
        },
        &LayerInput::Na_grad_mode, true },
    { "donor doping",
        [](const LayerInput& l) {
            return std::optional<double>(l.Nd_cm3);
        },
        [](const LayerInput& l) {
            return l.Nd_cm3_end;
        },
        &LayerInput::Nd_grad_mode, true },
    { "lifetime multiplier",
        [](const LayerInput& l) {
            return l.tau_mult;
        },
        [](const LayerInput& l) {
            return l.tau_mult_end;
        },
        &LayerInput::tau_grad_mode, false },
} };

} // namespace

std::vector<std::string> sanitize_gradient_modes(std::vector<LayerInput>& layers)
{
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        LayerInput& layer = layers[i];
        for (const auto& g : GRADIENT_FIELDS) {
            auto& mode = layer.*(g.mode_attr);
            // Doping without a mode grades logarithmically (as the mesher reads it).
            const std::string m =
                g.doping ? doping_grad_mode(mode) : jsonv::lower(jsonv::trim(mode.value_or("")));
            if (m != "ln")
                continue;
            const auto b = g.b_attr(layer);
            if (!b.has_value())
                continue; // a log mode without an end value stays as it is
            const auto a = g.a_attr(layer);
            const bool a_ok = a.has_value() && *a > 0.0; // NaN fails the comparison
            const bool b_ok = *b > 0.0;
            if (a_ok && b_ok)
                continue;
            mode = "lin";
            warnings.push_back(fmt::format("Layer {} ({}): the {} log gradient has a non-positive endpoint "
                                           "(log grading needs both endpoints > 0); using a linear gradient.",
                i + 1, layer.material, g.label));
        }
    }
    return warnings;
}

std::vector<std::string> sanitize_gradient_modes(std::vector<LayerInput>* layers)
{
    if (layers == nullptr)
        return {};
    return sanitize_gradient_modes(*layers);
}

} // namespace quorvane
