// SPDX-License-Identifier: MIT
// The locale-independent double reader: values beyond the double range, and
// number texts read the same under a decimal-comma locale.
#include "model/decimal_number.hpp"
#include "model/json_values.hpp"
#include "support/decimal_comma_locale.hpp"
#include "support/environment_locale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace quorvane {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(ReadDouble, ValuesBeyondTheRangeReadAsInfinityOrZeroWithTheirSign)
{
    // In the locale of the run: under a decimal-comma locale a reader that
    // followed it would stop at the point.
    ASSERT_NO_FATAL_FAILURE(fixtures::expect_environment_locale());
    struct Case {
        std::string text;
        double value;
        bool out_of_range;
    };
    const Case cases[] = {
        { "0.5", 0.5, false },
        { "-2.5E-3", -2.5e-3, false },
        { "1.7976931348623157e308", std::numeric_limits<double>::max(), false },
        { "5e-324", std::numeric_limits<double>::denorm_min(), false }, // subnormal, still in range
        { "1.5e999", INF, true },
        { "-1e999", -INF, true },
        { "1.7976931348623159e308", INF, true }, // rounds past the largest double
        { "1" + std::string(400, '0'), INF, true },
        { "1e-400", 0.0, true },
        { "-1e-400", -0.0, true },
        { "0." + std::string(400, '0') + "1e300", 1e-101, false },
        { "0." + std::string(400, '0') + "1e800", INF, true },
        { "1e99999999999999999999999", INF, true },
        { "1e-99999999999999999999999", 0.0, true },
        { std::string(400, '9') + "e-99999999999999999999999", 0.0, true },
        { "inf", INF, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        double v = 42.0;
        const auto res = read_double(c.text.data(), c.text.data() + c.text.size(), v);
        EXPECT_EQ(res.ptr, c.text.data() + c.text.size());
        EXPECT_EQ(res.ec == std::errc::result_out_of_range, c.out_of_range);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    }
    // What is no number leaves the value alone; trailing text is not read.
    double v = 42.0;
    const std::string junk = "x1";
    EXPECT_EQ(read_double(junk.data(), junk.data() + junk.size(), v).ec, std::errc::invalid_argument);
    EXPECT_EQ(v, 42.0);
    const std::string partial = "2e999x";
    EXPECT_EQ(read_double(partial.data(), partial.data() + partial.size(), v).ptr, partial.data() + 5);
    EXPECT_EQ(v, INF);
}

// The one reader of a signed number text, with each option on and off.
TEST(ReadNumberText, SignBlanksAndNonFiniteSpellingsAsAsked)
{
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double NONE = -12345.0; // stands for "no number" in the table
    struct Case {
        std::string text;
        double bare, blanks, blanks_and_non_finite;
    };
    const Case cases[] = {
        { "0.5", 0.5, 0.5, 0.5 }, { "+.5", 0.5, 0.5, 0.5 }, { "-7.", -7.0, -7.0, -7.0 },
        { "1e999", INF, INF, INF }, { "-1e-999", -0.0, -0.0, -0.0 }, { " \t2.5e3\r\n", NONE, 2500.0, 2500.0 },
        { "\v-1\f", NONE, -1.0, -1.0 }, { "inf", NONE, NONE, INF }, { " -Infinity ", NONE, NONE, -INF },
        { "NaN", NONE, NONE, NaN }, { "", NONE, NONE, NONE }, { "   ", NONE, NONE, NONE },
        { "+-1", NONE, NONE, NONE }, { "- 1", NONE, NONE, NONE }, { "0x10", NONE, NONE, NONE },
        { "1,5", NONE, NONE, NONE }, { "1.5 m", NONE, NONE, NONE }, { "infinit", NONE, NONE, NONE },
        { "nan(1)", NONE, NONE, NONE },
        { "\xc2\xa0"
          "1",
            NONE, NONE, NONE }, // a no-break space is no blank
    };
    const NumberTextOptions options[] = { {}, { .blanks_around = true },
        { .blanks_around = true, .non_finite = true } };
    for (const Case& c : cases) {
        const double want[] = { c.bare, c.blanks, c.blanks_and_non_finite };
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("'" + c.text + "' with options " + std::to_string(k));
            const std::optional<double> got = read_number_text(c.text, options[k]);
            if (want[k] == NONE) {
                EXPECT_FALSE(got.has_value());
            } else if (std::isnan(want[k])) {
                ASSERT_TRUE(got.has_value());
                EXPECT_TRUE(std::isnan(*got));
            } else {
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, want[k]);
                EXPECT_EQ(std::signbit(*got), std::signbit(want[k]));
            }
        }
    }
}

TEST(ReadDouble, NumberTextsReadTheSameUnderADecimalCommaLocale)
{
    fixtures::DecimalCommaLocale de;
    if (!de.active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The C library's reader follows the locale here, so "1.5e999" would stop at the point.
    EXPECT_EQ(std::strtod("1.5e999", nullptr), 1.0);

    EXPECT_EQ(jsonv::parse_float_text("1.5e999"), INF);
    EXPECT_EQ(jsonv::parse_float_text(" -1.5e999 "), -INF);
    EXPECT_EQ(jsonv::parse_float_text("0.5"), 0.5);
    EXPECT_EQ(jsonv::parse_float_text("0,5"), std::nullopt);
    EXPECT_EQ(jsonv::number_or_numeric_text(jsonv::Json("2.5e-400")), 0.0);
    EXPECT_EQ(parse_decimal_number("0.5"), 0.5);
    bool overflow = false;
    EXPECT_EQ(parse_decimal_number("1.5e999", &overflow), std::nullopt);
    EXPECT_TRUE(overflow);
}

} // namespace
} // namespace quorvane
