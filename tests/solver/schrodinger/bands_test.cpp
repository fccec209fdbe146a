// SPDX-License-Identifier: MIT
// Band parameters rebuilt from the layers and the Γ-valley offset of AlGaAs.
#include "model/errors.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/schrodinger/region_internal.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

const std::string MATS = QUORVANE_TEST_DATA_DIR "/schrodinger_materials.json";

using fixtures::alloy::layer;

std::vector<double> grid(double to_nm, double dx_nm)
{
    const auto n = static_cast<std::size_t>(std::lround(to_nm / dx_nm)) + 1;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<double>(i) * dx_nm;
    return x;
}

constexpr double DEC_CROSS = 0.79 * 0.45;
constexpr double RAW_CROSS = 1.155 * 0.45 + 0.37 * 0.45 * 0.45;

} // namespace

TEST(SchrodingerBands, GammaOffsetOfUniformLayers)
{
    struct Case {
        const char* material;
        std::optional<double> x;
        double expect;
    };
    const Case cases[] = {
        { "AlGaAs", 0.3, 0.79 * 0.3 },
        { "AlGaAs", 0.45, DEC_CROSS },
        { "AlGaAs", 0.6, DEC_CROSS + 1.155 * 0.6 + 0.37 * 0.36 - RAW_CROSS },
        { "AlGaAs", 1.0, DEC_CROSS + 1.155 + 0.37 - RAW_CROSS },
        { "AlGaAs", 0.0, 0.0 },
        { "AlGaAs", std::nullopt, 0.0 }, // no composition
        { "algaas", 0.3, 0.0 }, // letter case differs
        { "GaAs", 0.3, 0.0 },
        { "InGaAs", 0.3, 0.0 },
        { "AlAs", std::nullopt, 0.0 },
    };
    const auto x = grid(10.0, 1.0);
    for (const auto& c : cases) {
        const std::vector<LayerSpec> layers = { layer(c.material, 10.0, c.x) };
        const auto dec = _build_direct_gamma_offset_full(layers, x);
        ASSERT_EQ(dec.size(), x.size());
        for (double v : dec)
            EXPECT_NEAR(v, c.expect, 1e-15) << c.material << " x " << (c.x ? *c.x : NAN);
    }
}

TEST(SchrodingerBands, GammaOffsetAtInterfacesBeyondTheStackAndGraded)
{
    const auto x = grid(30.0, 0.5);
    // GaAs over AlGaAs: the interface node takes the deeper AlGaAs; nodes below
    // the stack take the last name with no composition, so 0 even for AlGaAs.
    const std::vector<LayerSpec> two = { layer("GaAs", 10.0), layer("AlGaAs", 10.0, 0.3) };
    const auto d = _build_direct_gamma_offset_full(two, x);
    EXPECT_EQ(d[19], 0.0);
    EXPECT_NEAR(d[20], 0.79 * 0.3, 1e-15) << "interface node at 10 nm";
    EXPECT_NEAR(d[40], 0.79 * 0.3, 1e-15) << "last node of the stack";
    EXPECT_EQ(d[41], 0.0) << "below the stack";
    const auto [names, frac] = _material_x_profile(two, x);
    EXPECT_EQ(names[41], "AlGaAs");
    EXPECT_TRUE(std::isnan(frac[41]));

    // AlGaAs over GaAs: the interface node is GaAs.
    const std::vector<LayerSpec> rev = { layer("AlGaAs", 10.0, 0.3), layer("GaAs", 10.0) };
    EXPECT_EQ(_build_direct_gamma_offset_full(rev, x)[20], 0.0);

    // An empty stack: no names, no offset.
    const std::vector<LayerSpec> none;
    const auto [n0, f0] = _material_x_profile(none, x);
    EXPECT_EQ(n0, std::vector<std::string>(x.size()));
    for (double v : _build_direct_gamma_offset_full(none, x))
        EXPECT_EQ(v, 0.0);

    // Graded 0.2 (surface) to 0.7 (substrate) over 20 nm: the formula follows
    // the local fraction and switches where it crosses 0.45 (at 10 nm).
    const std::vector<LayerSpec> graded = { layer("AlGaAs", 20.0, 0.2, 0.7) };
    const auto g = _build_direct_gamma_offset_full(graded, x);
    for (std::size_t i = 0; i <= 40; ++i) {
        const double xf = 0.2 + 0.5 * x[i] / 20.0;
        const double expect = xf <= 0.45 ? 0.79 * xf : DEC_CROSS + 1.155 * xf + 0.37 * xf * xf - RAW_CROSS;
        EXPECT_NEAR(g[i], expect, 1e-12) << "z " << x[i];
    }
    EXPECT_NEAR(g[20], DEC_CROSS, 1e-12) << "continuous at the crossover";
}

TEST(SchrodingerBands, BandParameterArraysMatchTheStackMesh)
{
    const std::vector<LayerSpec> layers = { layer("AlGaAs", 20.0, 0.3), layer("WellV3", 10.0) };
    const auto p = _build_band_parameter_arrays(MATS, layers, 0.5);
    ASSERT_EQ(p.size(), 4u);
    for (const char* k : { "me", "val", "mh", "mlh" }) {
        ASSERT_TRUE(p.count(k)) << k;
        EXPECT_EQ(p.at(k).size(), 61u) << k;
    }
    EXPECT_NEAR(p.at("me")[0], 0.067 + 0.083 * 0.3, 1e-12);
    EXPECT_NEAR(p.at("mh")[10], 0.51 + 0.25 * 0.3, 1e-12);
    EXPECT_NEAR(p.at("mlh")[39], 0.082 + 0.068 * 0.3, 1e-12);
    EXPECT_EQ(p.at("val")[39], 1.0);
    EXPECT_EQ(p.at("val")[40], 3.0) << "interface node belongs to the deeper layer";
    EXPECT_EQ(p.at("me")[60], 0.067);

    EXPECT_THROW(_build_band_parameter_arrays(MATS, layers, 0.0), InvalidValueError);
    const std::vector<LayerSpec> unknown = { layer("Unobtainium", 5.0) };
    EXPECT_THROW(_build_band_parameter_arrays(MATS, unknown, 0.5), LookupError);
    EXPECT_THROW(_build_band_parameter_arrays(QUORVANE_TEST_DATA_DIR "/no_such_materials.json", layers, 0.5),
        MissingFileError);
}
