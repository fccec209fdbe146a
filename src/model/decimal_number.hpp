// SPDX-License-Identifier: MIT
// The strict decimal number grammar that typed numbers are read with (the
// sweep command, the structure table's cells): optional sign, digits with an
// optional point, optional exponent, "." as decimal point whatever the locale.
#pragma once

#include <optional>
#include <string_view>

namespace quorvane {

/// The number `text` spells, or nullopt when it is not such a number ("nan",
/// "inf", hexadecimal, blanks and trailing text are not). `overflow`, when
/// given, is set when the text is well formed but its magnitude exceeds the
/// double range; an underflow reads as 0.
std::optional<double> parse_decimal_number(std::string_view text, bool* overflow = nullptr);

} // namespace quorvane
