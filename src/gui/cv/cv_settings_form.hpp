// SPDX-License-Identifier: MIT
// The C-V settings form without widgets: the texts the fields start from, the
// contact-model items, and the validation that turns the entered texts into
// the settings map (the map form of CVSettings) or the first invalid entry.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::cv_settings_form {

struct ContactItem {
    const char* text; ///< shown in the list
    const char* key; ///< contact_type of the settings
};
/// The contact models in list order.
inline constexpr std::array<ContactItem, 3> CONTACT_ITEMS { {
    { "Schottky–Ohmic", "schottky_ohmic" },
    { "Ideal Ohmic–Ohmic", "ideal_ohmic_ohmic" },
    { "HF MOS / MIS", "hf_mos_mis" },
} };

/// Title of the box that reports an invalid entry.
inline constexpr const char* INVALID_TITLE = "Invalid C-V setting";

/// What the user entered (texts as typed, the contact key of the selected item).
struct FieldTexts {
    std::string v_start;
    std::string v_stop;
    std::string v_step;
    std::string contact_type; ///< key of the selected contact item
    bool flatband_auto = false;
    std::string schottky_Bn;
    std::string max_failures;
    std::string max_seconds;
};

/// The texts the fields start from: the defaults' values in their plain text form, the dialog's
/// fallbacks for absent keys. A step that does not read as a number shows the fallback 0.02.
/// `contact_type` is the stored text as it is (the dialog keeps the first item when it matches none).
FieldTexts initial_fields(const nlohmann::ordered_json& defaults);

/// A number read from a field: trimmed, "." decimal point, optional sign and exponent, inf and nan
/// spellings. Empty gives `dflt`, or "<field> not entered." without one; anything else that is not
/// a number gives "<field> must be a number (got '<text>').". Throws InvalidValueError.
double float_from_text(
    std::string_view text, std::string_view field, std::optional<double> dflt = std::nullopt);

/// The settings map: `work` with the ten entries of the form written over it. The first invalid
/// entry, in form order, throws InvalidValueError with the message the dialog shows.
nlohmann::ordered_json settings_from_fields(const nlohmann::ordered_json& work, const FieldTexts& f);

/// Whether the barrier field and the flat-band box are enabled for a contact key and box state.
struct EnabledState {
    bool barrier_field;
    bool flatband_box;
};
EnabledState enabled_state(std::string_view contact_key, bool flatband_auto);

} // namespace quorvane::cv_settings_form
