// SPDX-License-Identifier: MIT
// The typed sweep command: every accepted form and every message of the
// grammar, the shell-style splitting and the strict number reading.
#include "sweep/sweep_command.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;

namespace {

SweepSettings settings(int layer, std::string param, double start, double stop, int num = 11,
    bool log = false, bool decompose = false, double dx = 1.0)
{
    return SweepSettings { .layer = layer,
        .param = sweep_param_from_string(param),
        .start = start,
        .stop = stop,
        .num = num,
        .log = log,
        .decompose = decompose,
        .dx = dx };
}

struct Accepted {
    const char* command;
    SweepSettings expected;
};

struct Refused {
    const char* command;
    const char* message;
};

} // namespace

TEST(SweepGrammar, AcceptedForms)
{
    const std::vector<Accepted> cases = {
        // The window's example command.
        { "--layer 0 --param temperature --start 77 --stop 400 --num 12",
            settings(0, "temperature", 77, 400, 12) },
        // A global parameter may leave out --layer: it means layer 0.
        { "--param temperature --start 77 --stop 400", settings(0, "temperature", 77, 400) },
        { "--param temperature --layer 3 --start 77 --stop 400", settings(3, "temperature", 77, 400) },
        // Any order, every flag.
        { "--num 5 --stop 1e18 --log --dx 0.25 --decompose --start 1e16 --param doping --layer 2",
            settings(2, "doping", 1e16, 1e18, 5, true, true, 0.25) },
        { "--layer 1 --param thickness --start 2 --stop 30", settings(1, "thickness", 2, 30) },
        { "--layer 1 --param x --start 10 --stop 40 --num 4", settings(1, "x", 10, 40, 4) },
        // A repeated value flag keeps its last value; a switch given twice stays on.
        { "--layer 0 --param thickness --start 1 --stop 2 --num 5 --num 7 --log --log",
            settings(0, "thickness", 1, 2, 7, true) },
        // Number spellings: sign, point on either side, exponent of either case.
        { "--layer +1 --param thickness --start -.5 --stop 5. --dx 2E-1 --num +3",
            settings(1, "thickness", -0.5, 5.0, 3, false, false, 0.2) },
        { "--layer -1 --param thickness --start 1.5e+3 --stop -0 --num -4",
            settings(-1, "thickness", 1500, -0.0, -4) },
        // Underflow reads as zero, like any decimal reader.
        { "--layer 0 --param thickness --start 1e-400 --stop 4.9e-324",
            settings(0, "thickness", 0.0, 4.9e-324) },
        // Quotes and escapes: the token comes without its quotes.
        { "--layer 0 --param \"x\" --start '10' --stop 2\"0\"", settings(0, "x", 10, 20) },
        { "--layer 0 --param \\x --start 10 --stop 20", settings(0, "x", 10, 20) },
        // Blanks of every kind separate tokens.
        { "  --layer\t0\r\n--param   thickness --start 1 --stop 2  ", settings(0, "thickness", 1, 2) },
        // The grammar checks no ranges: the engine and make_values refuse later.
        { "--layer 0 --param thickness --start 5 --stop 5 --num 1 --dx 0",
            settings(0, "thickness", 5, 5, 1, false, false, 0.0) },
        { "--layer 0 --param temperature --start 0 --stop 300 --log --dx -1",
            settings(0, "temperature", 0, 300, 11, true, false, -1.0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SweepSettings got;
        ASSERT_NO_THROW(got = parse_sweep_command(c.command));
        EXPECT_EQ(got.layer, c.expected.layer);
        EXPECT_EQ(got.param, c.expected.param);
        EXPECT_EQ(got.start, c.expected.start);
        EXPECT_EQ(got.stop, c.expected.stop);
        EXPECT_EQ(got.num, c.expected.num);
        EXPECT_EQ(got.log, c.expected.log);
        EXPECT_EQ(got.decompose, c.expected.decompose);
        EXPECT_EQ(got.dx, c.expected.dx);
    }
}

TEST(SweepGrammar, RefusedFormsAndTheirMessages)
{
    const std::vector<Refused> cases = {
        // Splitting.
        { "--layer 0 --param \"x --start 1 --stop 2", "could not parse command: No closing quotation" },
        { "--layer 0 --param 'x", "could not parse command: No closing quotation" },
        { "--layer 0 --param x\\", "could not parse command: No escaped character" },
        { "--layer 0 --param \"x\\", "could not parse command: No escaped character" },
        // No tokens.
        { "", "empty command" },
        { " \t \r\n ", "empty command" },
        // The walk, left to right.
        { "--layer", "--layer needs a value" },
        { "--param temperature --start 1 --stop 2 --num", "--num needs a value" },
        { "--param temperature --start 1 --stop 2 --dx", "--dx needs a value" },
        { "--layer=2 --param thickness --start 1 --stop 2", "unrecognised token: --layer=2" },
        { "--param temperature --start 1 --stop 2 --Log", "unrecognised token: --Log" },
        { "5", "unrecognised token: 5" },
        { "--param temperature -n 3", "unrecognised token: -n" },
        { "--lay 0 --param thickness", "unrecognised token: --lay" },
        // The walk comes first: an unknown token beats a missing --param.
        { "--start 1 --stop 2 bogus", "unrecognised token: bogus" },
        // Required entries, in the order param, start, stop.
        { "--layer 0", "--param is required" },
        { "--layer --param", "--param is required" }, // --layer took "--param" as its value
        { "--param thickness --layer 0 --stop 2", "--start is required" },
        { "--param thickness --layer 0 --start 2", "--stop is required" },
        // Parameter choices, case-sensitive.
        { "--layer 0 --param al --start 1 --stop 2",
            "--param must be one of thickness, doping, x, temperature" },
        { "--param Temperature --start 1 --stop 2",
            "--param must be one of thickness, doping, x, temperature" },
        { "--layer 0 --param '' --start 1 --stop 2",
            "--param must be one of thickness, doping, x, temperature" },
        // --layer for a layer parameter.
        { "--param thickness --start 1 --stop 2", "--layer is required" },
        { "--param doping --start abc --stop 2", "--layer is required" }, // layer before numbers
        { "--layer 1.5 --param thickness --start 1 --stop 2", "--layer must be an integer" },
        { "--layer 0x1 --param thickness --start 1 --stop 2", "--layer must be an integer" },
        { "--layer '' --param thickness --start 1 --stop 2", "--layer must be an integer" },
        { "--layer ' 1' --param thickness --start 1 --stop 2", "--layer must be an integer" },
        // An integer the settings cannot hold.
        { "--layer 99999999999 --param thickness --start 1 --stop 2",
            "--layer value out of range: 99999999999" },
        { "--layer -2147483649 --param thickness --start 1 --stop 2",
            "--layer value out of range: -2147483649" },
        // Numbers, in the order start, stop, dx.
        { "--layer 0 --param thickness --start abc --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start '' --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start 1 --stop nan", "--stop must be a number" },
        { "--layer 0 --param thickness --start inf --stop nan", "--start must be a number" },
        { "--layer 0 --param thickness --start -Infinity --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start 0x10 --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start 1 --stop 2nm", "--stop must be a number" },
        { "--layer 0 --param thickness --start 1_000 --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start 1e --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start . --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start '1 ' --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start 1,5 --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start +-1 --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start 1 --stop 2 --dx nan", "--dx must be a number" },
        { "--layer 0 --param thickness --start 1 --stop 2 --dx inf", "--dx must be a number" },
        // Beyond the double range a decimal could only read as infinity.
        { "--layer 0 --param thickness --start 1e400 --stop 2", "--start must be a number" },
        { "--layer 0 --param thickness --start 1 --stop -1e309", "--stop must be a number" },
        { "--layer 0 --param thickness --start 1 --stop 2 --dx 1e999", "--dx must be a number" },
        // --num last.
        { "--layer 0 --param thickness --start 1 --stop 2 --num 5.0", "--num must be an integer" },
        { "--layer 0 --param thickness --start 1 --stop 2 --num five", "--num must be an integer" },
        { "--layer 0 --param thickness --start 1 --stop 2 --num 1e3", "--num must be an integer" },
        { "--layer 0 --param thickness --start x --stop 2 --num 5.0", "--start must be a number" },
        { "--layer 0 --param thickness --start 1 --stop 2 --num 3000000000",
            "--num value out of range: 3000000000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        try {
            parse_sweep_command(c.command);
            ADD_FAILURE() << "accepted";
        } catch (const SweepError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(SweepGrammar, ErrorsAreInvalidValueErrors)
{
    // The window's handler of invalid values must also catch a command error.
    EXPECT_THROW(parse_sweep_command("--bogus"), InvalidValueError);
    // And cancellation is no invalid value.
    static_assert(!std::is_base_of_v<InvalidValueError, SweepCancelled>);
    static_assert(std::is_base_of_v<Error, SweepCancelled>);
}

TEST(SweepGrammar, ShellStyleSplitting)
{
    using detail::split_command;
    using V = std::vector<std::string>;
    EXPECT_EQ(split_command("a b\tc"), (V { "a", "b", "c" }));
    EXPECT_EQ(split_command("a\"b c\"d"), (V { "ab cd" })); // touching runs join
    EXPECT_EQ(split_command("'' \"\""), (V { "", "" })); // empty quoted tokens stay
    EXPECT_EQ(split_command("'a\\b'"), (V { "a\\b" })); // backslash literal in '...'
    EXPECT_EQ(split_command("\"a\\\"b\\\\c\\nd\""), (V { "a\"b\\c\\nd" })); // only \" and \\ in "..."
    EXPECT_EQ(split_command("a\\ b"), (V { "a b" })); // escaped blank
    EXPECT_EQ(split_command("#x $HOME *"), (V { "#x", "$HOME", "*" })); // nothing else special
    EXPECT_EQ(split_command("  "), V {});
}

TEST(SweepGrammar, StrictNumbers)
{
    using detail::parse_decimal_number;
    EXPECT_EQ(parse_decimal_number("1e18"), 1e18);
    EXPECT_EQ(parse_decimal_number("-2.5E-3"), -2.5e-3);
    EXPECT_EQ(parse_decimal_number("+.5"), 0.5);
    EXPECT_EQ(parse_decimal_number("7."), 7.0);
    EXPECT_TRUE(std::signbit(*parse_decimal_number("-0")));
    EXPECT_TRUE(std::signbit(*parse_decimal_number("-1e-999"))); // underflow keeps the sign
    EXPECT_EQ(parse_decimal_number("0e999999999999"), 0.0);
    EXPECT_EQ(parse_decimal_number("1.7976931348623157e308"), std::numeric_limits<double>::max());
    for (const char* bad : { "", "+", "-", ".", "e5", "1e+", "nan", "NaN", "inf", "-inf", "infinity", "0x1p3",
             "1.2.3", "1e5.0", " 1", "1 ", "1f", "١" })
        EXPECT_FALSE(parse_decimal_number(bad)) << bad;
    bool overflow = false;
    EXPECT_FALSE(parse_decimal_number("1" + std::string(400, '0'), &overflow));
    EXPECT_TRUE(overflow);
    EXPECT_EQ(parse_decimal_number("0." + std::string(400, '0') + "1e300", &overflow), 1e-101);
    EXPECT_EQ(parse_decimal_number("0." + std::string(400, '0') + "1e-300", &overflow), 0.0);
    EXPECT_FALSE(overflow);
    EXPECT_FALSE(parse_decimal_number("0." + std::string(400, '0') + "1e800", &overflow));
    EXPECT_TRUE(overflow);

    using detail::parse_decimal_int;
    EXPECT_EQ(parse_decimal_int("2147483647"), 2147483647);
    EXPECT_EQ(parse_decimal_int("-2147483648"), -2147483647 - 1);
    EXPECT_FALSE(parse_decimal_int("2147483648", &overflow));
    EXPECT_TRUE(overflow);
    for (const char* bad : { "", "+", "1.0", "1e2", "0x1", " 1" })
        EXPECT_FALSE(parse_decimal_int(bad)) << bad;
}
