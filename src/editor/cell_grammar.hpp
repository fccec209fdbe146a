// SPDX-License-Identifier: MIT
// The grammar of layer-table cells and form fields: strict decimal numbers,
// graded pairs "A/B" with an optional "lin" or "ln", material names matched
// regardless of letter case and white space through an alias map, and the
// model note of generic InGaAs rows.
#pragma once

#include "model/materials_db.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::editor {

/// A problem found in the user's input: the warning box's title and text,
/// and the 0-based table row at fault when the problem belongs to one row.
struct Problem {
    std::string title;
    std::string text;
    std::optional<int> row {};

    bool operator==(const Problem&) const = default;
};

/// `text` without surrounding white space (inner white space kept).
std::string trimmed(std::string_view text);
/// ASCII lower case.
std::string lowered(std::string_view text);

/// A decimal number: optional sign, digits with at most one decimal point
/// (at least one digit), optional exponent "e"/"E" with optional sign and
/// digits; surrounding white space is ignored. Everything else ("2,5",
/// "2.5 nm", "nan", "inf", "0x10", "1_000") and a value beyond the double
/// range ("1e400") gives nullopt. An underflow reads as 0.
std::optional<double> parse_number(std::string_view text);

/// A graded cell value: the surface-side value, the substrate-side value of a
/// pair and its grading mode ("lin" or "ln"). A single value has neither.
struct GradedValue {
    double surface = 0.0;
    std::optional<double> substrate {};
    std::optional<std::string> mode {};

    bool operator==(const GradedValue&) const = default;
};

/// Reads a cell that holds one number or a pair "A/B" (A on the substrate
/// side, B on the surface side) with an optional mode word "lin"/"ln" in any
/// case; a pair without a mode takes `default_mode`. Throws
/// InvalidValueError: "Empty value"; "Could not parse gradient expression
/// '<text>'"; "'<part>' is not a number"; "Gradient mode must be 'lin' or
/// 'ln' (got '<mode>')"; "Log gradient requires positive start and end values".
GradedValue _parse_gradient_text(std::string_view text, std::string_view default_mode = "lin");

/// Folded spelling -> canonical material name.
using AliasMap = std::map<std::string, std::string>;

/// `raw` without any white space, in lower case ("In GaAs " -> "ingaas").
std::string fold_material_name(std::string_view raw);

/// The alias map of a database: every listed name under its folded
/// spelling (a later name wins), then the fixed short spellings whose
/// material the database holds.
AliasMap build_alias_map(const MaterialDB& db);

/// The alias map of the materials file, built on first use and kept for the
/// rest of the run (later calls ignore `materials_path`). Errors of the
/// database load are passed on and nothing is kept.
const AliasMap& _material_alias_map(const std::filesystem::path& materials_path = MATERIALS_FILENAME);

/// The canonical name of a typed material name, or nullopt.
std::optional<std::string> normalise_material_name(
    const std::optional<std::string>& raw, const AliasMap& alias);

/// "a, b, c": the canonical names of the map, each once, in character order.
std::string known_material_names(const AliasMap& alias);

/// The note shown for generic "InGaAs" rows (nullopt for every other
/// material); `alloy_fraction` is the row's mole fraction, 0..1.
std::optional<std::string> _material_model_note(
    std::string_view material, std::optional<double> alloy_fraction);

namespace detail {
/// Forgets the cached alias map. Only tests call this; the program keeps
/// its first map for the whole run.
void clear_material_alias_cache();
} // namespace detail

} // namespace quorvane::editor
