// SPDX-License-Identifier: MIT
// Reading number texts with "." as the decimal point whatever the process
// locale: the double reader every number text of the core goes through, and
// the strict decimal grammar that typed numbers are read with (the sweep
// command, the structure table's cells).
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace quorvane {

/// std::from_chars for a double in the general format (optional '-', digits
/// with an optional point, optional exponent, or the spellings "inf",
/// "infinity" and "nan"; no '+', no white space), with a value also for a
/// number beyond the double range: an overflow gives infinity and an
/// underflow zero, each with the text's sign, as the C library's reader does
/// in the C locale. `ec` is then std::errc::result_out_of_range; for a text
/// that is no number `value` is left unchanged.
std::from_chars_result read_double(const char* first, const char* last, double& value);

/// The number `text` spells in full as digits with an optional point (at
/// least one digit) and an optional exponent: no sign, no blanks, no "inf" or
/// "nan", nullopt otherwise. Beyond the double range it reads as infinity or
/// zero, as read_double does.
std::optional<double> read_unsigned_decimal(std::string_view text);

/// The number `text` spells, or nullopt when it is not such a number ("nan",
/// "inf", hexadecimal, blanks and trailing text are not). `overflow`, when
/// given, is set when the text is well formed but its magnitude exceeds the
/// double range; an underflow reads as 0.
std::optional<double> parse_decimal_number(std::string_view text, bool* overflow = nullptr);

} // namespace quorvane
