// SPDX-License-Identifier: MIT
#include "model/feature_flags.hpp"

#include "model/feature_flags_internal.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace quorvane {

bool detail::_env_bool(const char* name, bool default_value)
{
    const char* raw = std::getenv(name);
    if (raw == nullptr)
        return default_value;
    std::string v(raw);
    const auto is_space = [](unsigned char c) {
        return std::isspace(c) != 0;
    };
    v.erase(v.begin(), std::find_if_not(v.begin(), v.end(), is_space));
    v.erase(std::find_if_not(v.rbegin(), v.rend(), is_space).base(), v.end());
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return !(v == "0" || v == "false" || v == "no" || v == "off");
}

namespace {

struct Switches {
    bool enable_photocathode;
    bool show_diagnostic_plot_lines;
};

/// Both switches are taken from the environment together, on the first use of
/// either, so every reader sees one consistent snapshot of the start-up state.
const Switches& switches()
{
    static const Switches s { detail::_env_bool("TARVEX_ENABLE_PHOTOCATHODE", true),
        detail::_env_bool("TARVEX_SHOW_DIAGNOSTIC_PLOT_LINES", false) };
    return s;
}

} // namespace

bool ENABLE_PHOTOCATHODE()
{
    return switches().enable_photocathode;
}

bool SHOW_DIAGNOSTIC_PLOT_LINES()
{
    return switches().show_diagnostic_plot_lines;
}

} // namespace quorvane
