// SPDX-License-Identifier: MIT
#include "model/array_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

TEST(ArrayOps, LinspaceEndsExactlyAndInterpClamps)
{
    const auto x = arr::linspace(0.0, 0.3, 4);
    ASSERT_EQ(x.size(), 4u);
    EXPECT_EQ(x.back(), 0.3);
    EXPECT_NEAR(x[1], 0.1, 1e-15);
    const std::vector<double> xp { 0.0, 1.0, 2.0 }, fp { 0.0, 10.0, 30.0 };
    EXPECT_DOUBLE_EQ(arr::interp(1.5, xp, fp), 20.0);
    EXPECT_DOUBLE_EQ(arr::interp(-1.0, xp, fp), 0.0);
    EXPECT_DOUBLE_EQ(arr::interp(5.0, xp, fp), 30.0);
    EXPECT_THROW(arr::interp(0.0, xp, std::vector<double> { 1.0 }), std::invalid_argument);
}

TEST(ArrayOps, GradientAndTrapzAreExactForQuadratics)
{
    const auto x = arr::linspace(0.0, 1.0, 11);
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = x[i] * x[i];
    const auto g = arr::gradient(y, 0.1);
    EXPECT_NEAR(g[5], 1.0, 1e-12); // central difference exact for x^2
    EXPECT_NEAR(arr::trapz(y, x), 1.0 / 3.0, 2e-3);
    const auto gn = arr::gradient(y, x);
    EXPECT_NEAR(gn[3], 0.6, 1e-12);
    EXPECT_FALSE(arr::nanmax({ NAN, NAN }).has_value());
    EXPECT_EQ(*arr::nanmin({ NAN, 2.0, -1.0 }), -1.0);
}
