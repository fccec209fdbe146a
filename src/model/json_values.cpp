// SPDX-License-Identifier: MIT
#include "model/json_values.hpp"

#include "model/decimal_number.hpp"
#include "model/value_texts.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quorvane::jsonv {

std::string_view trim(std::string_view s)
{
    const auto is_space = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return out;
}

std::optional<double> parse_float_text(std::string_view s)
{
    // Overflow reads as infinity, underflow as zero.
    return read_number_text(s, { .blanks_around = true, .non_finite = true });
}

std::optional<long long> parse_int_text(std::string_view s)
{
    s = trim(s);
    if (s.empty())
        return std::nullopt;
    bool neg = false;
    if (s.front() == '+' || s.front() == '-') {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    unsigned long long u = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), u);
    if (res.ec != std::errc())
        return std::nullopt;
    constexpr auto max_pos = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (!neg && u > max_pos)
        return std::nullopt;
    if (neg && u > max_pos + 1ULL)
        return std::nullopt;
    if (neg)
        return u == max_pos + 1ULL ? std::numeric_limits<long long>::min() : -static_cast<long long>(u);
    return static_cast<long long>(u);
}

std::string text_form(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::string:
        return v.get<std::string>();
    case Json::value_t::boolean:
        return value_texts::bool_repr(v.get<bool>());
    case Json::value_t::null:
        return "None";
    case Json::value_t::number_integer:
        return std::to_string(v.get<long long>());
    case Json::value_t::number_unsigned:
        return std::to_string(v.get<unsigned long long>());
    case Json::value_t::number_float:
        return value_texts::float_repr(v.get<double>());
    default:
        return v.dump();
    }
}

std::string repr_form(const Json& v)
{
    if (v.is_string())
        return value_texts::str_repr(v.get<std::string>());
    return text_form(v);
}

bool truth(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return v.get<bool>();
    case Json::value_t::number_integer:
        return v.get<long long>() != 0;
    case Json::value_t::number_unsigned:
        return v.get<unsigned long long>() != 0;
    case Json::value_t::number_float:
        return v.get<double>() != 0.0; // NaN counts as true: it is not zero
    case Json::value_t::string:
        return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !v.empty();
    default:
        return true;
    }
}

std::optional<double> number_or_numeric_text(const Json& v)
{
    if (v.is_number())
        return v.get<double>();
    if (v.is_string())
        return parse_float_text(v.get_ref<const std::string&>());
    return std::nullopt;
}

std::string describe(const Json& v)
{
    if (v.is_null())
        return "null";
    if (v.is_string())
        return value_texts::str_repr(v.get<std::string>());
    return v.dump();
}

} // namespace quorvane::jsonv
