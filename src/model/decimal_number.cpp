// SPDX-License-Identifier: MIT
#include "model/decimal_number.hpp"

#include <charconv>
#include <system_error>

namespace quorvane {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> parse_decimal_number(std::string_view text, bool* overflow)
{
    if (overflow)
        *overflow = false;
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t body = i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < n && is_digit(text[i])) {
        ++i;
        ++int_digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && is_digit(text[i])) {
            ++i;
            ++frac_digits;
        }
    }
    if (int_digits + frac_digits == 0)
        return std::nullopt;
    const std::size_t mant_end = i;
    long long exp10 = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exp_neg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            exp_neg = text[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < n && is_digit(text[i])) {
            if (exp10 < 1000000000LL)
                exp10 = exp10 * 10 + (text[i] - '0');
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0)
            return std::nullopt;
        if (exp_neg)
            exp10 = -exp10;
    }
    if (i != n)
        return std::nullopt;

    // from_chars takes no leading '+', and it parses the text as the C
    // locale does whatever the process locale says.
    const char* first = text.data() + body;
    const char* last = text.data() + n;
    double v = 0.0;
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Over- or underflow. Decide which from the decimal exponent of
        // the first significant digit of the mantissa.
        long long lead = 0;
        bool found = false;
        long long pos = static_cast<long long>(int_digits) - 1; // power of ten of each digit
        for (std::size_t k = body; k < mant_end; ++k) {
            if (text[k] == '.')
                continue;
            if (text[k] != '0') {
                lead = pos;
                found = true;
                break;
            }
            --pos;
        }
        if (found && lead + exp10 > 0) {
            if (overflow)
                *overflow = true;
            return std::nullopt;
        }
        v = 0.0; // underflow: the nearest double is zero
    } else if (res.ec != std::errc() || res.ptr != last) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

} // namespace quorvane
