// SPDX-License-Identifier: MIT
#include "gui/band_diagram/band_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::band {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

void expect_limits(const std::optional<Limits>& got, double lo, double hi, const std::string& what)
{
    ASSERT_TRUE(got) << what;
    EXPECT_NEAR(got->first, lo, 1e-12 * std::max(1.0, std::fabs(lo))) << what;
    EXPECT_NEAR(got->second, hi, 1e-12 * std::max(1.0, std::fabs(hi))) << what;
}

TEST(DensityLimits, LinearAndLogRulesIgnoringUnusableValues)
{
    struct Case {
        std::vector<double> values;
        bool log;
        double lo, hi;
    };
    const Case cases[] = {
        { { 0.0, 5e17 }, false, -2.5e16, 5.25e17 },
        { { 3.0, 3.0 }, false, 2.0, 4.0 },
        { { 1e17 }, false, 9e16, 1.1e17 },
        { { 0.0, 0.0 }, false, -1.0, 1.0 },
        { { 0.0, NaN, 5e17, Inf, -Inf }, false, -2.5e16, 5.25e17 },
        { { 1e10, 1e18 }, true, 1e10 / 1.5, 1.5e18 },
        { { 1e16 }, true, 1e16 / 1.5, 1e17 / 1.5 },
        { { -1.0, 0.0, 1e10, NaN, 1e18, Inf }, true, 1e10 / 1.5, 1.5e18 },
    };
    for (const auto& c : cases)
        expect_limits(density_limits({ &c.values }, c.log), c.lo, c.hi, ::testing::PrintToString(c.values));
    // Several lines pool their values; nothing usable keeps the limits.
    const std::vector<double> a { 1e12 }, b { 1e16 }, bad { 0.0, -5.0, NaN };
    expect_limits(density_limits({ &a, &b }, true), 1e12 / 1.5, 1.5e16, "pooled");
    EXPECT_FALSE(density_limits({ &bad }, true));
    EXPECT_FALSE(density_limits({}, false));
}

TEST(DensityLimits, DecadeSnappingAlwaysWidens)
{
    struct Case {
        double lo, hi, slo, shi;
    };
    const Case cases[] = { { 1e15, 1e17, 1e14, 1e18 }, { 1e10 / 1.5, 1.5e18, 1e9, 1e19 },
        { 1e16 / 1.5, 1e17 / 1.5, 1e15, 1e17 }, { 0.0, 1.0, 1e-300, 10.0 } };
    for (const auto& c : cases) {
        const auto [lo, hi] = snap_decades(c.lo, c.hi);
        EXPECT_NEAR(std::log10(lo), std::log10(c.slo), 1e-9) << c.lo;
        EXPECT_NEAR(std::log10(hi), std::log10(c.shi), 1e-9) << c.hi;
    }
    // The refresh's combined rule spans at least two decades for data 1e10..1e18: 1e9..1e19.
    const std::vector<double> d { 1e10, 1e18 };
    const auto l = density_limits({ &d }, true);
    const auto s = snap_decades(l->first, l->second);
    EXPECT_NEAR(std::log10(s.first), 9.0, 1e-9);
    EXPECT_NEAR(std::log10(s.second), 19.0, 1e-9);
}

TEST(FieldLimits, SymmetricOnlyWhenBothSignsArePresent)
{
    expect_limits(symmetric_field_limits({ -2000.0, 0.0, 500.0 }), -2100.0, 2100.0, "both signs");
    expect_limits(
        symmetric_field_limits({ NaN, -2000.0, Inf, 500.0 }), -2100.0, 2100.0, "non-finite ignored");
    EXPECT_FALSE(symmetric_field_limits({ 10.0, 500.0 }));
    EXPECT_FALSE(symmetric_field_limits({ 0.0, -3.0 }));
    EXPECT_FALSE(symmetric_field_limits({ NaN, NaN }));
    EXPECT_FALSE(symmetric_field_limits({}));
}

TEST(CopyTable, ThreeNodeMeshByteForByte)
{
    const std::vector<CopyLine> lines = { { "Conduction band", { 0.0, 0.5, 1.0 }, { 0.85, -0.0, 1e-5 } } };
    EXPECT_EQ(plot_data_text(lines, 3).value(), "x\tConduction band\n0\t0.85\n0.5\t-0\n1\t1e-05\n");
    EXPECT_FALSE(plot_data_text({}, 3));
}

TEST(CopyTable, MeshLinesKeepTheirRowsWhenATwoPointLineComesFirst)
{
    // Regression: a two-point Fermi line collected first used to give the
    // x column, dropping every mesh line and leaving two rows.
    const std::vector<CopyLine> lines = {
        { "Fermi energy", { 0.0, 2.0 }, { 0.0, 0.0 } },
        { "Electron density (cm⁻³)", { 0.0, 1.0, 2.0 }, { 1e18, NaN, 1234567.0 } },
        { "Electron levels", { 0.5, 1.5 }, { 0.1, 0.1 } },
    };
    EXPECT_EQ(
        plot_data_text(lines, 3).value(), "x\tElectron density (cm⁻³)\n0\t1e+18\n1\tnan\n2\t1.23457e+06\n");
}

TEST(CopyTable, OnlyTwoPointLinesGiveTwoRows)
{
    const std::vector<CopyLine> lines = { { "Electron levels", { 50.0, 150.0 }, { 0.1, 0.1 } },
        { "Heavy hole levels", { 50.0, 150.0 }, { -1.6, -1.6 } } };
    EXPECT_EQ(plot_data_text(lines, 401).value(),
        "x\tElectron levels\tHeavy hole levels\n50\t0.1\t-1.6\n150\t0.1\t-1.6\n");
}

} // namespace
} // namespace quorvane::band
