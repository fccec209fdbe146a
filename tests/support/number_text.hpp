// SPDX-License-Identifier: MIT
// Numbers read back from the texts the program writes (reports, summaries),
// with "." as the decimal point whatever the locale of the run: the C
// library's readers follow the locale, and under a decimal-comma locale
// would read "9.996e+15" as 9. Header-only.
#pragma once

#include "model/decimal_number.hpp"

#include <cmath>
#include <string>
#include <system_error>

namespace quorvane::test {

/// The number that directly follows the first `label` in `text`; NaN when the
/// label is missing or no number follows it.
inline double number_after(const std::string& text, const std::string& label)
{
    const auto at = text.find(label);
    if (at == std::string::npos)
        return std::nan("");
    double v = std::nan("");
    const auto res = read_double(text.data() + at + label.size(), text.data() + text.size(), v);
    return res.ec == std::errc() ? v : std::nan("");
}

} // namespace quorvane::test
