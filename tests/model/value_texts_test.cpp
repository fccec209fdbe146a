// SPDX-License-Identifier: MIT
#include "model/value_texts.hpp"
#include "support/environment_locale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane::value_texts;

TEST(ValueTexts, FloatReprIsTheShortestRoundTripWithAPoint)
{
    // The point whatever the locale of the run.
    ASSERT_NO_FATAL_FAILURE(quorvane::fixtures::expect_environment_locale());
    struct Case {
        double v;
        const char* want;
    };
    const Case cases[] = {
        { 5.0, "5.0" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 0.1, "0.1" },
        { 1e20, "1e+20" },
        { 1.5e17, "1.5e+17" },
        { 1e16, "1e+16" },
        { 1234567890123456.0, "1234567890123456.0" },
        { 0.0001, "0.0001" },
        { 0.00001, "1e-05" },
        { -2.5e-7, "-2.5e-07" },
        { 300.0, "300.0" },
        { 1.424, "1.424" },
        { 123.456, "123.456" },
        { std::nan(""), "nan" },
        { std::numeric_limits<double>::infinity(), "inf" },
        { -std::numeric_limits<double>::infinity(), "-inf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(float_repr(c.v), c.want) << c.want;
}

TEST(ValueTexts, TextAndListRepr)
{
    EXPECT_EQ(str_repr("GaAs"), "'GaAs'");
    EXPECT_EQ(str_repr("it's"), "\"it's\"");
    EXPECT_EQ(str_repr("a'b\"c"), "'a\\'b\"c'");
    EXPECT_EQ(list_repr(std::vector<double> { 1.0, 2.5 }), "[1.0, 2.5]");
    EXPECT_EQ(list_repr(std::vector<std::string> { "lin", "ln" }), "['lin', 'ln']");
    EXPECT_EQ(list_repr(std::vector<double> {}), "[]");
    EXPECT_EQ(opt_repr(std::nullopt), "None");
    EXPECT_EQ(bool_repr(true), "True");
    EXPECT_EQ(format_spec(1.5e17, ".3g"), "1.5e+17");
    EXPECT_EQ(format_spec(0.5, ".3f"), "0.500");
}
