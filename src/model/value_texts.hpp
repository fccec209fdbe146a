// SPDX-License-Identifier: MIT
// How values are spelled in messages, reports and files: shortest round-trip
// numbers with ".0" for whole numbers ("5.0", "1e+20", "0.0001", "1e-05",
// "nan", "inf"), quoted texts ('GaAs'), None for an unset value, True/False
// and [a, b] lists. Always "." as decimal point, whatever the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::value_texts {

/// repr() of a float: shortest round trip, exponent form below 1e-4 and from 1e16.
std::string float_repr(double v);
/// repr() of an int.
std::string int_repr(long long v);
/// repr() of a text: single quotes unless the text holds a single quote and no double quote.
std::string str_repr(std::string_view s);
/// "True" / "False".
std::string bool_repr(bool b);
/// float_repr of the value, or "None" when unset.
std::string opt_repr(const std::optional<double>& v);
/// "[1.0, 2.5]" from float_repr of each element.
std::string list_repr(const std::vector<double>& v);
/// "['a', 'b']" from str_repr of each element.
std::string list_repr(const std::vector<std::string>& v);

/// printf-style "%g"-like formatting with a given spec through fmt, e.g.
/// format_spec(1.5e17, ".3g") == "1.5e+17"; always "." as decimal point.
std::string format_spec(double v, std::string_view spec);

} // namespace quorvane::value_texts
