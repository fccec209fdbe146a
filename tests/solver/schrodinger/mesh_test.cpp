// SPDX-License-Identifier: MIT
// Region mesh of a depth window: index window, decimation, resampling, the
// even-mesh fallback of an uneven decimation, sampling, and refusals.
#include "model/errors.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

std::vector<double> mesh_0_100_by_half()
{
    std::vector<double> x(201);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * static_cast<double>(i);
    return x;
}

/// Depths i * dx formed as i / (1/dx), so that they equal the decimal literals.
std::vector<double> uniform(std::size_t n, double dx)
{
    const double per_nm = std::round(1.0 / dx);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<double>(i) / per_nm;
    return x;
}

std::vector<std::size_t> iota(std::size_t from, std::size_t to)
{
    std::vector<std::size_t> v(to - from + 1);
    std::iota(v.begin(), v.end(), from);
    return v;
}

} // namespace

TEST(SchrodingerMesh, IndexWindowOfDepthWindow)
{
    const auto x = mesh_0_100_by_half();
    struct Case {
        double start, stop;
        std::size_t i0, i1;
        const char* what;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { 10.0, 20.0, 20, 40, "nodes exactly at both ends belong to the window" },
        { 10.2, 10.3, 21, 23, "no node inside: widened to three nodes towards the substrate" },
        { 99.9, 150.0, 198, 200, "start below the third-to-last node: the last three nodes" },
        { 120.0, 150.0, 198, 200, "window below the stack" },
        { -5.0, 300.0, 0, 200, "bounds outside the stack clamp" },
        { -inf, inf, 0, 200, "infinite bounds are the whole stack" },
        { 10.1, 10.9, 21, 23, "one node inside" },
        { 0.0, 0.6, 0, 2, "two nodes inside" },
    };
    for (const auto& c : cases) {
        const auto [i0, i1] = _pick_region_indices(x, c.start, c.stop);
        EXPECT_EQ(i0, c.i0) << c.what;
        EXPECT_EQ(i1, c.i1) << c.what;
    }
}

TEST(SchrodingerMesh, IndexRoadTakesPoissonNodes)
{
    const auto x = mesh_0_100_by_half();
    for (const auto dy :
        { std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0) }) {
        const auto m = _build_region_mesh(x, 10.0, 20.0, dy, 500);
        EXPECT_EQ(m.i0, 20u);
        EXPECT_EQ(m.i1, 40u);
        ASSERT_TRUE(m.idx_full.has_value());
        EXPECT_EQ(*m.idx_full, iota(20, 40));
        ASSERT_EQ(m.x_nm_region.size(), 21u);
        EXPECT_EQ(m.x_nm_region.front(), 10.0);
        EXPECT_EQ(m.x_nm_region.back(), 20.0);
    }
}

TEST(SchrodingerMesh, DecimationStrides)
{
    struct Case {
        std::size_t i0, i1;
        int limit;
        std::vector<std::size_t> expect_head; // first entries
        std::size_t count;
        std::size_t last;
    };
    const Case cases[] = {
        { 0, 3000, 3000, { 0, 2, 4 }, 1501, 3000 }, // m = 3001: stride 2 reaches i1
        { 0, 3001, 3000, { 0, 2, 4 }, 1502, 3001 }, // m = 3002: i1 appended after 3000
        { 5, 14, 3, { 5, 9, 13, 14 }, 4, 14 }, // m = 10: stride 4 and the appended end
        { 7, 9, 1, { 7, 9 }, 2, 9 }, // a limit of one keeps the two ends
        { 7, 9, 2, { 7, 9 }, 2, 9 },
        { 7, 10, 2, { 7, 9, 10 }, 3, 10 },
        { 7, 9, 3, { 7, 8, 9 }, 3, 9 },
    };
    for (const auto& c : cases) {
        const auto idx = _decimate_region(c.i0, c.i1, c.limit);
        ASSERT_EQ(idx.size(), c.count) << c.i0 << ".." << c.i1 << " limit " << c.limit;
        for (std::size_t k = 0; k < c.expect_head.size(); ++k)
            EXPECT_EQ(idx[k], c.expect_head[k]) << c.i0 << ".." << c.i1 << " entry " << k;
        EXPECT_EQ(idx.back(), c.last);
    }
}

TEST(SchrodingerMesh, UnevenDecimationBecomesAnEvenMeshBetweenTheSameEnds)
{
    // Regression: 3002 window nodes under a limit of 3000 decimate to stride 2
    // with a short last step, which the channel solver refuses as uneven. The
    // region is instead an even mesh of the allowed 3000 nodes between the same
    // two Poisson nodes, sampled by interpolation.
    const auto x = uniform(4000, 0.1);
    const auto m = _build_region_mesh(x, 10.0, 310.1, std::nullopt, 3000);
    EXPECT_EQ(m.i0, 100u);
    EXPECT_EQ(m.i1, 3101u);
    EXPECT_FALSE(m.idx_full.has_value());
    ASSERT_EQ(m.x_nm_region.size(), 3000u);
    EXPECT_EQ(m.x_nm_region.front(), x[100]);
    EXPECT_EQ(m.x_nm_region.back(), x[3101]);
    const double h = m.x_nm_region[1] - m.x_nm_region[0];
    for (std::size_t k = 1; k < m.x_nm_region.size(); ++k)
        EXPECT_NEAR(m.x_nm_region[k] - m.x_nm_region[k - 1], h, 1e-9);

    // An evenly strided subset stays on the index road.
    const auto even = _build_region_mesh(x, 10.0, 310.0, std::nullopt, 3000);
    ASSERT_TRUE(even.idx_full.has_value());
    EXPECT_EQ(even.x_nm_region.size(), 1501u);

    // Small limits: m = 10 under a limit of 3 would give steps 4, 4, 1; the
    // fallback has three even nodes. A limit of 2 also gives three nodes.
    const auto small = _build_region_mesh(uniform(20, 1.0), 5.0, 14.0, std::nullopt, 3);
    EXPECT_FALSE(small.idx_full.has_value());
    EXPECT_EQ(small.x_nm_region, (std::vector<double> { 5.0, 9.5, 14.0 }));
    const auto two = _build_region_mesh(uniform(20, 1.0), 5.0, 14.0, std::nullopt, 2);
    EXPECT_EQ(two.x_nm_region.size(), 3u);
    // A limit of one on a three-node window keeps the two ends (evenly spaced),
    // which the channel solver then refuses as too small.
    const auto one = _build_region_mesh(uniform(20, 1.0), 5.0, 7.0, std::nullopt, 1);
    ASSERT_TRUE(one.idx_full.has_value());
    EXPECT_EQ(*one.idx_full, (std::vector<std::size_t> { 5, 7 }));
}

TEST(SchrodingerMesh, ResamplingRoadCounts)
{
    struct Case {
        std::vector<double> x;
        double start, stop, dy;
        int limit;
        std::size_t count;
        const char* what;
    };
    const Case cases[] = {
        { uniform(1001, 0.1), 0.0, 50.0, 0.1, 3000, 501, "50 nm at 0.1 nm" },
        { uniform(1001, 0.05), 10.0, 11.25, 0.5, 3000, 4, "1.25 nm at 0.5 nm: 2.5 intervals round up to 3" },
        { uniform(5001, 0.1), 0.0, 400.0, 0.1, 3000, 3000, "400 nm at 0.1 nm capped by the limit" },
        { uniform(1001, 0.1), 10.0, 10.3, 0.5, 3000, 3, "0.3 nm at 0.5 nm raised to three nodes" },
        { uniform(1001, 0.1), 0.0, 50.0, 0.1, 1, 3, "a limit below three still gives three nodes" },
        { uniform(1001, 0.1), 0.0, 50.0, 1e-300, 700, 700, "a tiny spacing is capped without overflow" },
    };
    for (const auto& c : cases) {
        const auto m = _build_region_mesh(c.x, c.start, c.stop, c.dy, c.limit);
        EXPECT_FALSE(m.idx_full.has_value()) << c.what;
        ASSERT_EQ(m.x_nm_region.size(), c.count) << c.what;
        EXPECT_EQ(m.x_nm_region.front(), c.x[m.i0]) << c.what;
        EXPECT_EQ(m.x_nm_region.back(), c.x[m.i1]) << c.what;
    }
}

TEST(SchrodingerMesh, SamplingGathersOrInterpolates)
{
    const auto x = mesh_0_100_by_half();
    std::vector<double> v(x.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = std::sin(0.1 * static_cast<double>(i)) + 0.01 * static_cast<double>(i * i);

    const auto by_index = _build_region_mesh(x, 10.0, 20.0, std::nullopt, 500);
    const auto g = _sample_on_region(v, x, by_index);
    ASSERT_EQ(g.size(), 21u);
    for (std::size_t k = 0; k < g.size(); ++k)
        EXPECT_EQ(g[k], v[20 + k]);

    // dy 0.25 puts every other region node on a Poisson node: exact values
    // there, midpoint averages between.
    const auto re = _build_region_mesh(x, 10.0, 20.0, 0.25, 500);
    ASSERT_EQ(re.x_nm_region.size(), 41u);
    const auto s = _sample_on_region(v, x, re);
    for (std::size_t k = 0; k < s.size(); ++k) {
        const std::size_t i = 20 + k / 2;
        if (k % 2 == 0)
            EXPECT_EQ(s[k], v[i]) << k;
        else
            EXPECT_NEAR(s[k], 0.5 * (v[i] + v[i + 1]), 1e-12) << k;
    }
}

TEST(SchrodingerMesh, RefusesBadWindowsLimitsAndArrays)
{
    const auto x = mesh_0_100_by_half();
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<double> x;
        double start, stop;
        std::optional<double> dy;
        int limit;
        const char* message;
    };
    const Case cases[] = {
        { "stop equal to start", x, 20.0, 20.0, std::nullopt, 500, "Schrodinger stop must be > start." },
        { "stop above start", x, 20.0, 10.0, 0.5, 500, "Schrodinger stop must be > start." },
        { "NaN start", x, nan, 20.0, std::nullopt, 500,
            "Schrodinger start and stop must be numbers (got start nan nm, stop 20.0 nm)." },
        { "NaN stop", x, 10.0, nan, std::nullopt, 500,
            "Schrodinger start and stop must be numbers (got start 10.0 nm, stop nan nm)." },
        { "NaN spacing", x, 10.0, 20.0, nan, 500, "Schrodinger mesh spacing must be a number (got nan nm)." },
        { "limit zero", x, 10.0, 20.0, std::nullopt, 0,
            "Schrodinger max_region_points must be >= 1 (got 0)." },
        { "negative limit", x, 10.0, 20.0, 0.5, -3, "Schrodinger max_region_points must be >= 1 (got -3)." },
        { "two-node mesh", { 0.0, 1.0 }, 0.0, 1.0, std::nullopt, 500,
            "Schrodinger region needs a Poisson mesh of at least 3 points (got 2)." },
        { "mesh that does not increase", { 0.0, 0.0, 0.0, 0.0 }, -1.0, 1.0, 0.5, 500,
            "Schrodinger region has non-positive width." },
    };
    for (const auto& c : cases) {
        try {
            _build_region_mesh(c.x, c.start, c.stop, c.dy, c.limit);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    EXPECT_THROW(_decimate_region(0, 10, 0), InvalidValueError);

    const auto m = _build_region_mesh(x, 10.0, 20.0, std::nullopt, 500);
    EXPECT_THROW(_sample_on_region(std::vector<double>(10, 1.0), x, m), InvalidValueError)
        << "values of another mesh";
}
