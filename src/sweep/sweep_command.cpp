// SPDX-License-Identifier: MIT
// The typed sweep command: shell-style word splitting, a flag reader that
// turns every problem into a SweepError, and strict number parsing (no
// "nan", "inf", hexadecimal, blanks or trailing junk pass as numbers).
#include "sweep/sweep_command.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>

namespace quorvane {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view s)
{
    return std::find(set.begin(), set.end(), s) != set.end();
}

std::string join_choices()
{
    std::string out;
    for (std::size_t i = 0; i < PARAM_CHOICES.size(); ++i) {
        if (i)
            out += ", ";
        out += PARAM_CHOICES[i];
    }
    return out;
}

} // namespace

namespace detail {

std::vector<std::string> split_command(std::string_view text)
{
    // A small state machine after POSIX shell word rules: blanks separate,
    // a backslash escapes outside quotes, single quotes take everything
    // literally, double quotes honour \" and \\ only. Touching quoted and plain runs join into one token.
    std::vector<std::string> tokens;
    std::string token;
    bool in_token = false; // a token has begun (possibly empty, from "")
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (is_blank(c)) {
            if (in_token) {
                tokens.push_back(std::move(token));
                token.clear();
                in_token = false;
            }
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= n)
                throw SweepError("could not parse command: No escaped character");
            token += text[i + 1];
            in_token = true;
            i += 2;
        } else if (c == '\'') {
            const auto close = text.find('\'', i + 1);
            if (close == std::string_view::npos)
                throw SweepError("could not parse command: No closing quotation");
            token.append(text.substr(i + 1, close - i - 1));
            in_token = true;
            i = close + 1;
        } else if (c == '"') {
            in_token = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const char d = text[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\') {
                    if (i + 1 >= n)
                        throw SweepError("could not parse command: No escaped character");
                    const char e = text[i + 1];
                    if (e != '"' && e != '\\')
                        token += '\\';
                    token += e;
                    i += 2;
                    continue;
                }
                token += d;
                ++i;
            }
            if (!closed)
                throw SweepError("could not parse command: No closing quotation");
        } else {
            token += c;
            in_token = true;
            ++i;
        }
    }
    if (in_token)
        tokens.push_back(std::move(token));
    return tokens;
}

std::optional<int> parse_decimal_int(std::string_view text, bool* overflow)
{
    if (overflow)
        *overflow = false;
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    long long v = 0;
    bool big = false;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i]))
            return std::nullopt;
        if (!big) {
            v = v * 10 + (text[i] - '0');
            if (v > static_cast<long long>(INT_MAX) + 1)
                big = true;
        }
    }
    if (negative)
        v = -v;
    if (big || v > INT_MAX || v < INT_MIN) {
        if (overflow)
            *overflow = true;
        return std::nullopt;
    }
    return static_cast<int>(v);
}

SweepSettings SweepCommandParser::parse(const std::vector<std::string>& tokens) const
{
    // Walk: value flags take the next token whatever it is; a flag given
    // twice keeps its last value.
    std::map<std::string, std::string, std::less<>> given;
    bool log = false, decompose = false;
    for (std::size_t i = 0; i < tokens.size();) {
        const std::string& tok = tokens[i];
        if (contains(BOOL_FLAGS, tok)) {
            (tok == "--log" ? log : decompose) = true;
            i += 1;
        } else if (contains(VALUE_FLAGS, tok)) {
            if (i + 1 >= tokens.size())
                throw SweepError(tok + " needs a value");
            given[tok.substr(2)] = tokens[i + 1];
            i += 2;
        } else {
            throw SweepError("unrecognised token: " + tok);
        }
    }

    for (const char* name : { "param", "start", "stop" })
        if (!given.count(name))
            throw SweepError(std::string("--") + name + " is required");

    SweepSettings s;
    if (!contains(PARAM_CHOICES, given["param"]))
        throw SweepError("--param must be one of " + join_choices());
    s.param = sweep_param_from_string(given["param"]);

    const auto layer_it = given.find("layer");
    if (layer_it == given.end()) {
        if (!is_global_param(s.param))
            throw SweepError("--layer is required");
        s.layer = 0;
    } else {
        // An index too large for the settings' integer is refused here; it
        // could not name a layer of any structure anyway.
        bool ovf = false;
        const auto v = parse_decimal_int(layer_it->second, &ovf);
        if (ovf)
            throw SweepError("--layer value out of range: " + layer_it->second);
        if (!v)
            throw SweepError("--layer must be an integer");
        s.layer = *v;
    }

    const auto number = [&](const char* name, double fallback) {
        const auto it = given.find(name);
        if (it == given.end())
            return fallback;
        // A decimal beyond the double range could only be read as infinity,
        // which passes as no number here.
        const auto v = parse_decimal_number(it->second);
        if (!v)
            throw SweepError(std::string("--") + name + " must be a number");
        return *v;
    };
    s.start = number("start", 0.0);
    s.stop = number("stop", 0.0);
    s.dx = number("dx", 1.0);

    if (const auto it = given.find("num"); it != given.end()) {
        bool ovf = false;
        const auto v = parse_decimal_int(it->second, &ovf);
        if (ovf)
            throw SweepError("--num value out of range: " + it->second);
        if (!v)
            throw SweepError("--num must be an integer");
        s.num = *v;
    }
    s.log = log;
    s.decompose = decompose;
    return s;
}

} // namespace detail

SweepSettings parse_sweep_command(std::string_view text)
{
    const auto tokens = detail::split_command(text);
    if (tokens.empty())
        throw SweepError("empty command");
    return detail::SweepCommandParser {}.parse(tokens);
}

} // namespace quorvane
