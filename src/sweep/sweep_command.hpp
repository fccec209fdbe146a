// SPDX-License-Identifier: MIT
// The typed sweep command: "--layer 0 --param temperature --start 77 --stop
// 400 --num 12" read into SweepSettings, every problem a SweepError.
#pragma once

#include "model/decimal_number.hpp"
#include "sweep/sweep_vocabulary.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// ---------------------------------------------------------------------------
// Command grammar
// ---------------------------------------------------------------------------

/// One parsed sweep command.
struct SweepSettings {
    int layer = 0; ///< swept layer, 0 = surface (0 when omitted for a global parameter)
    SweepParam param = SweepParam::THICKNESS; ///< the swept parameter
    double start = 0.0; ///< first value, in the parameter's unit
    double stop = 0.0; ///< last value
    int num = 11; ///< number of points
    bool log = false; ///< logarithmic spacing
    bool decompose = false; ///< decomposition view of the plot (photoresponse results only)
    double dx = 1.0; ///< mesh spacing of every solve, nm
    bool operator==(const SweepSettings&) const = default;
};

namespace detail {
/// Flag reader that never prints or exits: every problem is a SweepError.
class SweepCommandParser {
public:
    static constexpr std::array<std::string_view, 6> VALUE_FLAGS = { "--layer", "--param", "--start",
        "--stop", "--num", "--dx" };
    static constexpr std::array<std::string_view, 2> BOOL_FLAGS = { "--log", "--decompose" };

    SweepSettings parse(const std::vector<std::string>& tokens) const;
};

/// POSIX shell word splitting without expansion; throws SweepError
/// "could not parse command: ..." on an unclosed quote or trailing backslash.
std::vector<std::string> split_command(std::string_view text);

/// The strict decimal grammar of the model (model/decimal_number.hpp).
using quorvane::parse_decimal_number;
/// Strict decimal integer: optional sign, then digits. `overflow` as above
/// for values outside the int range.
std::optional<int> parse_decimal_int(std::string_view text, bool* overflow = nullptr);
} // namespace detail

/// Parses one typed sweep command, e.g.
/// "--layer 0 --param temperature --start 77 --stop 400 --num 12".
/// Throws SweepError with a message fit for the user.
SweepSettings parse_sweep_command(std::string_view text);

} // namespace quorvane
