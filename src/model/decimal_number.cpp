// SPDX-License-Identifier: MIT
#include "model/decimal_number.hpp"

#include <cmath>
#include <limits>
#include <system_error>

namespace quorvane {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/// Whether the decimal number in [first, last) (as from_chars read it: an
/// optional '-', a mantissa, an optional exponent) is larger than one in
/// magnitude, judged by the power of ten of its first significant digit.
/// Only asked for texts beyond the double range, where that power is near
/// +308 or -324, so the answer tells an overflow from an underflow.
bool magnitude_above_one(const char* first, const char* last)
{
    const char* p = first;
    if (p != last && *p == '-')
        ++p;
    long long int_digits = 0;
    const char* mantissa = p;
    while (p != last && is_digit(*p)) {
        ++p;
        ++int_digits;
    }
    const char* mantissa_end = p;
    if (p != last && *p == '.') {
        ++p;
        while (p != last && is_digit(*p))
            ++p;
        mantissa_end = p;
    }
    long long exp10 = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        for (; p != last && is_digit(*p); ++p)
            if (exp10 < 1000000000000LL)
                exp10 = exp10 * 10 + (*p - '0');
        if (negative)
            exp10 = -exp10;
    }
    long long power = int_digits - 1; // power of ten of each mantissa digit in turn
    for (const char* q = mantissa; q != mantissa_end; ++q) {
        if (*q == '.')
            continue;
        if (*q != '0')
            return power + exp10 > 0;
        --power;
    }
    return false; // all zeros: from_chars reads that as zero, never out of range
}

} // namespace

std::from_chars_result read_double(const char* first, const char* last, double& value)
{
    // from_chars parses as the C locale does whatever the process locale
    // says; it only leaves the value unset for a number beyond the range.
    const std::from_chars_result res = std::from_chars(first, last, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        const bool negative = first != last && *first == '-';
        const double magnitude =
            magnitude_above_one(first, res.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
        value = negative ? -magnitude : magnitude;
    }
    return res;
}

std::optional<double> read_unsigned_decimal(std::string_view text)
{
    // read_double also takes a sign and the spellings "inf" and "nan": a
    // digit or a point must come first.
    if (text.empty() || !(is_digit(text.front()) || text.front() == '.'))
        return std::nullopt;
    const char* last = text.data() + text.size();
    double v = 0.0;
    const auto res = read_double(text.data(), last, v);
    if (res.ptr != last || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
        return std::nullopt;
    return v;
}

std::optional<double> read_number_text(std::string_view text, NumberTextOptions opt)
{
    if (opt.blanks_around) {
        // The C locale's white space, whatever the process locale says.
        constexpr std::string_view BLANKS = " \t\n\v\f\r";
        const std::size_t first = text.find_first_not_of(BLANKS);
        if (first == std::string_view::npos)
            return std::nullopt;
        text = text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (opt.non_finite) {
        const auto spells = [text](std::string_view word) {
            if (text.size() != word.size())
                return false;
            for (std::size_t i = 0; i < word.size(); ++i)
                if ((text[i] | 0x20) != word[i]) // ASCII lower case; the words hold letters only
                    return false;
            return true;
        };
        if (spells("inf") || spells("infinity"))
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        if (spells("nan"))
            return std::numeric_limits<double>::quiet_NaN();
    }
    const std::optional<double> v = read_unsigned_decimal(text);
    if (!v)
        return std::nullopt;
    return negative ? -*v : *v;
}

std::optional<double> parse_decimal_number(std::string_view text, bool* overflow)
{
    if (overflow)
        *overflow = false;
    const std::optional<double> v = read_number_text(text);
    if (v && std::isinf(*v)) {
        if (overflow)
            *overflow = true;
        return std::nullopt;
    }
    return v;
}

} // namespace quorvane
