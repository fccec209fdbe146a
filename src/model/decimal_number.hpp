// SPDX-License-Identifier: MIT
// Reading number texts with "." as the decimal point whatever the process
// locale: the double reader every number text goes through (read_double), the
// one reader of a signed number text (read_number_text, with blanks around it
// and the non-finite spellings as options), and the strict decimal grammar
// that typed numbers are read with (parse_decimal_number: the sweep command,
// the structure table's cells).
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

/// What read_number_text takes beyond a sign and an unsigned decimal number.
struct NumberTextOptions {
    bool blanks_around = false; ///< ASCII white space before and after the number is skipped
    bool non_finite = false; ///< "inf", "infinity" and "nan" in any case, after the sign
};

/// The number `text` spells: an optional '+' or '-', then digits with an
/// optional point (at least one digit) and an optional exponent, in full;
/// nullopt otherwise. Beyond the double range it reads as infinity or zero
/// with the text's sign, as read_double does; "nan" reads as a quiet NaN.
std::optional<double> read_number_text(std::string_view text, NumberTextOptions opt = {});

/// The number `text` spells, or nullopt when it is not such a number ("nan",
/// "inf", hexadecimal, blanks and trailing text are not). `overflow`, when
/// given, is set when the text is well formed but its magnitude exceeds the
/// double range; an underflow reads as 0.
std::optional<double> parse_decimal_number(std::string_view text, bool* overflow = nullptr);

} // namespace quorvane
