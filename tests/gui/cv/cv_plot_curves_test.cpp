// SPDX-License-Identifier: MIT
// The 1/C² curve of the C-V plot: floor, gaps, infinite maxima and the
// 99th-percentile clip.
#include "gui/cv/cv_plot_curves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane::cv_plot;

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

int finite_count(const std::vector<double>& y)
{
    int n = 0;
    for (double v : y)
        n += std::isfinite(v);
    return n;
}
} // namespace

TEST(InverseC2Curve, FloorAndGaps)
{
    struct Case {
        const char* what;
        std::vector<double> C;
        double C_max, C_min;
        int finite;
    };
    const std::vector<Case> cases = {
        { "empty", {}, 0.0, 1e-12, 0 },
        { "no finite value", { NaN, Inf, -Inf }, 0.0, 1e-12, 0 },
        { "an infinite value makes the floor infinite", { 1e-7, Inf, 2e-7 }, Inf, Inf, 0 },
        { "relative floor: 1e-4 of the largest is left out", { 1e-7, 1e-11, -1e-11 - 1e-12, NaN }, 1e-7,
            1e-11, 2 },
        { "absolute floor: 1e-12 itself is left out", { 1e-12, 2e-12 }, 2e-12, 1e-12, 1 },
    };
    for (const auto& c : cases) {
        const auto curve = inverse_c2_curve(c.C);
        EXPECT_EQ(curve.y.size(), c.C.size()) << c.what;
        EXPECT_EQ(curve.C_max, c.C_max) << c.what;
        EXPECT_DOUBLE_EQ(curve.C_min, c.C_min) << c.what;
        EXPECT_EQ(finite_count(curve.y), c.finite) << c.what;
        EXPECT_EQ(curve.y_clip.has_value(), c.finite > 0) << c.what;
    }
    // The sign of C does not matter, a NaN stays a gap in place.
    const auto curve = inverse_c2_curve({ -2e-7, NaN, 2e-7 });
    EXPECT_DOUBLE_EQ(curve.y[0], 2.5e13);
    EXPECT_DOUBLE_EQ(curve.y[2], 2.5e13);
    EXPECT_TRUE(std::isnan(curve.y[1]));
}

TEST(InverseC2Curve, ClipAtThe99thPercentile)
{
    // A single value is its own percentile and stays as it is.
    const auto one = inverse_c2_curve({ 2e-7 });
    EXPECT_DOUBLE_EQ(one.y[0], 1.0 / (2e-7 * 2e-7));
    EXPECT_DOUBLE_EQ(*one.y_clip, one.y[0]);

    // 100 points 1..100 (as 1/C²) and a spike of 1e6: the spike is drawn at the percentile,
    // not removed, and the rest is untouched.
    std::vector<double> C;
    for (int i = 1; i <= 100; ++i)
        C.push_back(1.0 / std::sqrt(1e10 * i));
    C.push_back(1.0 / std::sqrt(1e10 * 1e6));
    const auto curve = inverse_c2_curve(C);
    // Sorted: 1..100, 1e6 (n = 101); position 0.99 × 100 = 99 → the 100th value, 100e10.
    EXPECT_NEAR(*curve.y_clip, 100e10, 1e-3);
    EXPECT_NEAR(curve.y.back(), *curve.y_clip, 0.0);
    EXPECT_NEAR(curve.y[9], 10e10, 1e-3);

    EXPECT_DOUBLE_EQ(percentile({ 0.0, 10.0 }, 99.0), 9.9);
    EXPECT_DOUBLE_EQ(percentile({ 3.0, 1.0, 2.0 }, 50.0), 2.0);
}
