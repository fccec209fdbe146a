// SPDX-License-Identifier: MIT
#include "gui/plot/plot_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::plot {
namespace {

// NaN compares unequal to everything, itself included, so numeric results are checked with
// std::isnan and never with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(FigureMargins, FractionsBecomePixelMarginsFromEachEdge)
{
    // Right and top are edge positions measured from the left and bottom, so their margins are the
    // remainder: (1 - 0.8) * 1000 = 200 and (1 - 0.9) * 600 = 60.
    const PixelMargins p = margins_px({ .left = 0.08, .right = 0.8, .top = 0.9, .bottom = 0.1 }, 1000, 600);
    EXPECT_EQ(p, (PixelMargins { .left = 80, .top = 60, .right = 200, .bottom = 60 }));
    // Out-of-range fractions clamp; nothing goes negative.
    const PixelMargins q = margins_px({ .left = -1, .right = 2, .top = 1.5, .bottom = NaN }, 100, 100);
    // Right = 2 and top = 1.5 clamp to 1, which leaves no remainder; the NaN bottom must also come
    // out as 0.
    EXPECT_EQ(q, (PixelMargins { .left = 0, .top = 0, .right = 0, .bottom = 0 }));
}

TEST(Symlog, TransformIsLinearInsideThresholdAndLogOutside)
{
    struct Case {
        double y, t;
    };
    // Inside the threshold t = y / 100; outside, t = sign(y) * (1 + log10(|y| / 100)), so -1e5
    // gives -(1 + 3) = -4.
    const Case cases[] = { { 0.0, 0.0 }, { 50.0, 0.5 }, { -100.0, -1.0 }, { 1000.0, 2.0 }, { -1e5, -4.0 },
        { 2500.0, 1.0 + std::log10(25.0) } };
    for (const auto& c : cases) {
        EXPECT_NEAR(symlog_transform(c.y, 100.0), c.t, 1e-12) << c.y;
        // The tolerance scales with |y| because the inverse is exponential; the floor of 1.0 keeps
        // it above zero for y = 0.
        EXPECT_NEAR(symlog_inverse(c.t, 100.0), c.y, 1e-9 * std::max(1.0, std::fabs(c.y))) << c.t;
    }
    EXPECT_TRUE(std::isnan(symlog_transform(NaN, 100.0)));
    EXPECT_EQ(symlog_transform(-Inf, 100.0), -Inf);
    // Continuous at the threshold from both sides.
    EXPECT_NEAR(symlog_transform(100.0 + 1e-9, 100.0), 1.0, 1e-9);
}

TEST(Symlog, MajorTicksSitAtZeroAndDecadesBeyondThreshold)
{
    // The limits go in as transformed coordinates (about -3.3 and 2.48), while the ticks come back
    // as data values.
    const auto t = symlog_major_ticks(symlog_transform(-2e4, 100), symlog_transform(3e3, 100), 100.0);
    EXPECT_EQ(t, (std::vector<double> { -1e4, -1e3, -1e2, 0.0, 1e2, 1e3 }));
    // Many decades are thinned to every n-th one, still holding zero.
    const auto wide = symlog_major_ticks(-30.0, 30.0, 100.0);
    // Whole steps from -30 to 30 would give 61 ticks without thinning.
    EXPECT_LE(wide.size(), 11u);
    EXPECT_NE(std::find(wide.begin(), wide.end(), 0.0), wide.end());
    // A range inside the linear band gets linear ticks.
    const auto lin = symlog_major_ticks(-0.5, 0.5, 100.0);
    // Transformed ±0.5 is ±50 in data units, half the threshold.
    EXPECT_GE(lin.size(), 3u);
    for (double v : lin)
        EXPECT_LE(std::fabs(v), 50.0 + 1e-9);
    // A narrow axis asks for very few ticks: still decades, never the
    // linear fallback spread over many decades.
    for (const int most : { 1, 2, 3 }) {
        const auto few = symlog_major_ticks(-30.0, 30.0, 100.0, most);
        EXPECT_LE(few.size(), std::max<std::size_t>(most, 3)) << most; // zero and the threshold decades stay
        EXPECT_FALSE(few.empty()) << most;
        // Zero is tested first because log10(0) is -infinity and the rounding difference would be
        // NaN.
        for (double v : few)
            EXPECT_TRUE(
                v == 0.0 || std::fabs(std::log10(std::fabs(v)) - std::round(std::log10(std::fabs(v)))) < 1e-9)
                << most << ": " << v;
    }
    EXPECT_LE(symlog_major_ticks(-0.5, 0.5, 100.0, 2).size(), 3u);
    const auto minor = symlog_minor_ticks(0.0, 2.0, 100.0);
    // The axis covers 0 to 1000: no minor ticks fall in the linear band, and the decades 100 and
    // 1000 are left to the major ticks.
    EXPECT_EQ(minor.front(), 200.0);
    EXPECT_EQ(minor.back(), 900.0);
}

TEST(LogAxis, MaskAndClamp)
{
    // Masking keeps the length, so each value stays at its index and bad entries become NaN gaps.
    const auto m = mask_nonpositive({ 1.0, 0.0, -2.0, NaN, 3e18 });
    EXPECT_EQ(m[0], 1.0);
    EXPECT_TRUE(std::isnan(m[1]) && std::isnan(m[2]) && std::isnan(m[3]));
    EXPECT_EQ(m[4], 3e18);
    EXPECT_EQ(clamp_log_range(1e-300, 1e19), (std::pair { LOG_AXIS_MIN, 1e19 }));
    // With both limits nonpositive, the upper one becomes ten times the lower, so the range still
    // spans a decade.
    EXPECT_EQ(clamp_log_range(-1.0, 0.0), (std::pair { LOG_AXIS_MIN, LOG_AXIS_MIN * 10 }));
    EXPECT_EQ(clamp_log_range(1e9, 1e19), (std::pair { 1e9, 1e19 }));
}

TEST(TickTexts, GeneralFormMatchesPrintfSixDigits)
{
    struct Case {
        double v;
        const char* text;
    };
    // Scientific form starts at exponent 6 or below -4; NaN prints without a sign, though negative
    // zero keeps its own.
    const Case cases[] = { { 0.0, "0" }, { 0.5, "0.5" }, { -0.85, "-0.85" }, { 0.123456789, "0.123457" },
        { 123456, "123456" }, { 1234567, "1.23457e+06" }, { 1e-05, "1e-05" }, { 0.0001, "0.0001" },
        { -0.0, "-0" }, { NaN, "nan" }, { -NaN, "nan" }, { Inf, "inf" }, { -Inf, "-inf" },
        { 1e18, "1e+18" } };
    for (const auto& c : cases)
        EXPECT_EQ(format_general(c.v), c.text) << c.v;
}

TEST(TickTexts, SciCompact)
{
    struct Case {
        double v;
        const char* text;
    };
    // The mantissa has at most one decimal: 9.96 rounds to 10.0 and carries into 1e1, and the
    // exact tie 2.25 goes to the even digit, 2.2. Negative zero loses its sign here.
    const Case cases[] = { { 0.0, "0" }, { -0.0, "0" }, { 1.5e3, "1.5e3" }, { 2e-5, "2e-5" },
        { -3e7, "-3e7" }, { 1.0, "1e0" }, { 0.5, "5e-1" }, { -250.0, "-2.5e2" }, { 9.96, "1e1" },
        { 2.25, "2.2e0" }, { 1e100, "1e100" } };
    for (const auto& c : cases)
        EXPECT_EQ(sci_compact(c.v), c.text) << c.v;
}

} // namespace
} // namespace quorvane::plot
