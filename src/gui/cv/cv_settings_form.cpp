// SPDX-License-Identifier: MIT
#include "gui/cv/cv_settings_form.hpp"

#include "model/errors.hpp"
#include "model/json_values.hpp"
#include "model/value_texts.hpp"

#include <cmath>
#include <limits>

namespace quorvane::cv_settings_form {

namespace {
using Json = nlohmann::ordered_json;

std::string text_of(const Json& d, const char* key, std::string fallback)
{
    if (d.is_object() && d.contains(key))
        return jsonv::text_form(d.at(key));
    return fallback;
}

/// The value as a floating number the way the step field converts it: numbers, truth values
/// and numeric texts; nothing for anything else.
std::optional<double> as_float(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    return jsonv::number_or_numeric_text(v);
}
} // namespace

FieldTexts initial_fields(const Json& defaults)
{
    FieldTexts f;
    f.v_start = text_of(defaults, "v_start", "0.0");
    f.v_stop = text_of(defaults, "v_stop", "-2.0");
    // A stored step that cannot be read must not block the dialog: show the fallback instead.
    double step = 0.02;
    if (defaults.is_object() && defaults.contains("v_step"))
        if (auto v = as_float(defaults.at("v_step")))
            step = *v;
    f.v_step = value_texts::float_repr(std::abs(step));
    f.contact_type = text_of(defaults, "contact_type", "schottky_ohmic");
    f.flatband_auto = defaults.is_object() && defaults.contains("flatband_auto_barrier")
        && jsonv::truth(defaults.at("flatband_auto_barrier"));
    f.schottky_Bn = text_of(defaults, "schottky_barrier_height_eV", "0.8");
    f.max_failures = text_of(defaults, "max_consecutive_failures", "3");
    f.max_seconds = text_of(defaults, "max_sweep_seconds", "180.0");
    return f;
}

double float_from_text(std::string_view text, std::string_view field, std::optional<double> dflt)
{
    const std::string_view t = jsonv::trim(text);
    if (t.empty()) {
        if (dflt)
            return *dflt;
        throw InvalidValueError(std::string(field) + " not entered.");
    }
    if (auto v = jsonv::parse_float_text(t))
        return *v;
    throw InvalidValueError(std::string(field) + " must be a number (got '" + std::string(t) + "').");
}

Json settings_from_fields(const Json& work, const FieldTexts& f)
{
    Json d = work.is_object() ? work : Json::object();
    const double v_start = float_from_text(f.v_start, "V start");
    const double v_stop = float_from_text(f.v_stop, "V stop");
    const double v_step_mag = std::abs(float_from_text(f.v_step, "V step"));
    if (v_step_mag == 0.0)
        throw InvalidValueError("V step must be non-zero.");
    const double v_step = v_stop >= v_start ? v_step_mag : -v_step_mag;
    d["v_start"] = v_start;
    d["v_stop"] = v_stop;
    d["v_step"] = v_step;
    d["cv_high_frequency"] = true;
    d["contact_type"] = f.contact_type;
    d["schottky_side"] = "top";
    d["schottky_barrier_height_eV"] = float_from_text(f.schottky_Bn, "Schottky barrier Phi_Bn", 0.8);
    d["flatband_auto_barrier"] = f.flatband_auto;
    const double failures = float_from_text(f.max_failures, "Stop after failed points", 3.0);
    if (!std::isfinite(failures))
        throw InvalidValueError("Stop after failed points must be a finite number (got '"
            + std::string(jsonv::trim(f.max_failures)) + "').");
    // Counts beyond what an int holds mean "no practical limit"; keep them representable.
    const double truncated = std::trunc(failures);
    const int max_int = std::numeric_limits<int>::max();
    d["max_consecutive_failures"] =
        truncated <= 0.0 ? 0 : (truncated >= max_int ? max_int : static_cast<int>(truncated));
    const double seconds = float_from_text(f.max_seconds, "Max sweep time", 180.0);
    d["max_sweep_seconds"] = seconds > 0.0 ? seconds : 0.0;
    return d;
}

EnabledState enabled_state(std::string_view contact_key, bool flatband_auto)
{
    const bool uses_barrier = contact_key == "schottky_ohmic";
    return { .barrier_field = uses_barrier && !flatband_auto, .flatband_box = uses_barrier };
}

} // namespace quorvane::cv_settings_form
