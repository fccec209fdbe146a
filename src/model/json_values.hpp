// SPDX-License-Identifier: MIT
// Conversions of JSON values as the file formats and settings maps read them:
// the text form and truth of a value, and number parsing from texts ("-0.5",
// " 3 ", "1e18"). Internal to the model library.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::jsonv {

using Json = nlohmann::ordered_json;

/// Text with surrounding white space removed.
std::string_view trim(std::string_view s);
/// Lower-cased copy (ASCII).
std::string lower(std::string_view s);

/// A decimal or exponent number, "inf"/"nan" spellings, with optional sign and
/// surrounding blanks; nullopt when the text holds anything else.
std::optional<double> parse_float_text(std::string_view s);
/// A whole number with optional sign and surrounding blanks ("3", " -12 ");
/// nullopt for "3.0", "", or a value outside the range of long long.
std::optional<long long> parse_int_text(std::string_view s);

/// Text form of a value: a text unchanged, True/False, None, numbers in the
/// shortest round-trip spelling of value_texts::float_repr ("5.0", "1e+20"),
/// other values as compact JSON.
std::string text_form(const Json& v);
/// Quoted form for messages: 'text', numbers, True/False, None.
std::string repr_form(const Json& v);
/// Truth of a value: false for false, null, 0, "", [] and {}.
bool truth(const Json& v);
/// A number, or a text that reads as a number; nullopt for anything else.
std::optional<double> number_or_numeric_text(const Json& v);
/// A short description of a value for messages, e.g. "null", "'abc'", "[1, 2]".
std::string describe(const Json& v);

} // namespace quorvane::jsonv
