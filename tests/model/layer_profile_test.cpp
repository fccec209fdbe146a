// SPDX-License-Identifier: MIT
// Composition profiles of graded layers, in both layer namings.
#include "model/layer_profile.hpp"
#include "model/simulation_input.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

namespace {

using SolverLayer = LayerComposition;

TEST(LayerAccessors, RequestLayersConvertFieldByField)
{
    const LayerInput user {
        .material = "AlGaAs", .thickness_nm = 5, .alloy_fraction = 0.3, .alloy_grad_mode = "LN"
    };
    const LayerComposition c = composition_of(user);
    EXPECT_EQ(layer_material_name(c), "AlGaAs");
    EXPECT_EQ(layer_thickness_nm(c), 5.0);
    EXPECT_EQ(layer_alloy_surface_fraction(c), 0.3);
    EXPECT_FALSE(layer_alloy_substrate_fraction(c).has_value());
    EXPECT_EQ(layer_alloy_gradient_mode(c), "ln");
    LayerInput graded = user;
    graded.alloy_fraction_end = 0.1;
    EXPECT_EQ(layer_alloy_substrate_fraction(composition_of(graded)), 0.1);

    EXPECT_EQ(layer_alloy_gradient_mode(SolverLayer { .grad_mode = "" }), "lin");
    EXPECT_EQ(layer_alloy_gradient_mode(SolverLayer {}), "lin");
    EXPECT_EQ(layer_alloy_gradient_mode(SolverLayer { .grad_mode = " ln" }), " ln"); // not trimmed
}

TEST(AlloyFractionProfile, GradedLayerFrom10To20nm)
{
    const std::vector<double> depths { 5, 10, 15, 20, 25 };
    const SolverLayer lin { .material_name = "AlGaAs", .thickness_nm = 10, .x = 0.1, .x_end = 0.3 };
    const auto p = alloy_fraction_profile_for_layer(lin, depths, 10.0, 20.0);
    const double expected_lin[] = { 0.1, 0.1, 0.2, 0.3, 0.3 };
    for (std::size_t i = 0; i < depths.size(); ++i)
        EXPECT_NEAR(p[i], expected_lin[i], 1e-15) << depths[i];

    SolverLayer ln = lin;
    ln.grad_mode = "LN";
    const auto q = alloy_fraction_profile_for_layer(ln, depths, 10.0, 20.0);
    EXPECT_NEAR(q[1], 0.1, 1e-15);
    EXPECT_NEAR(q[2], std::sqrt(0.1 * 0.3), 1e-15); // geometric mean, ~0.1732
    EXPECT_NEAR(q[3], 0.3, 1e-15);
}

TEST(AlloyFractionProfile, ModesAndSpecialLayers)
{
    const std::vector<double> mid { 15.0 };
    const auto at_mid = [&](std::optional<double> s, std::optional<double> b,
                            std::optional<std::string> mode) {
        return alloy_fraction_profile_for_layer(
            SolverLayer { .thickness_nm = 10, .x = s, .x_end = b, .grad_mode = mode }, mid, 10.0, 20.0)[0];
    };
    const double geo = std::sqrt(0.1 * 0.3);
    EXPECT_NEAR(at_mid(0.1, 0.3, " ln"), 0.2, 1e-15); // blank: linear
    EXPECT_NEAR(at_mid(0.1, 0.3, "ln "), 0.2, 1e-15);
    EXPECT_NEAR(at_mid(0.1, 0.3, "log"), 0.2, 1e-15);
    EXPECT_NEAR(at_mid(0.1, 0.3, std::nullopt), 0.2, 1e-15);
    EXPECT_NEAR(at_mid(0.1, 0.3, "Ln"), geo, 1e-15);
    EXPECT_NEAR(at_mid(0.0, 0.3, "ln"), 0.15, 1e-15); // cannot be geometric: silently linear
    EXPECT_EQ(at_mid(0.3, std::nullopt, "ln"), 0.3); // uniform whatever the mode
    EXPECT_TRUE(std::isnan(at_mid(std::nullopt, 0.3, "ln")));
    EXPECT_NEAR(at_mid(-0.5, 1.5, "lin"), 0.5, 1e-15); // fractions are not clamped

    // Zero thickness: nodes at or above the boundary get the surface value, deeper ones the substrate value.
    const auto z = alloy_fraction_profile_for_layer(
        SolverLayer { .x = 0.1, .x_end = 0.3 }, std::vector<double> { 9.0, 10.0, 10.0 + 1e-9 }, 10.0, 10.0);
    EXPECT_EQ(z[0], 0.1);
    EXPECT_EQ(z[1], 0.1);
    EXPECT_EQ(z[2], 0.3);

    EXPECT_TRUE(
        alloy_fraction_profile_for_layer(SolverLayer { .x = 0.1 }, std::vector<double> {}, 0, 1).empty());
}

TEST(MaterialAlloyProfileOnGrid, InterfaceNodesBelongToTheDeeperLayer)
{
    const std::vector<SolverLayer> stack {
        { .material_name = "GaAs", .thickness_nm = 10 },
        { .material_name = "AlGaAs", .thickness_nm = 10, .x = 0.3, .x_end = 0.1 },
    };
    const std::vector<double> grid { 0.0, 5.0, 10.0 - 5e-13, 10.0, 10.0 + 5e-13, 15.0, 20.0, 25.0 };
    const auto [names, x] = material_alloy_profile_on_grid(stack, grid);
    const std::vector<std::string> expected_names { "GaAs", "GaAs", "AlGaAs", "AlGaAs", "AlGaAs", "AlGaAs",
        "AlGaAs", "AlGaAs" };
    EXPECT_EQ(names, expected_names);
    EXPECT_TRUE(std::isnan(x[0]) && std::isnan(x[1]));
    EXPECT_NEAR(x[2], 0.3, 1e-12);
    EXPECT_EQ(x[3], 0.3);
    EXPECT_NEAR(x[5], 0.2, 1e-15);
    EXPECT_EQ(x[6], 0.1);
    EXPECT_TRUE(std::isnan(x[7])); // below the stack: last layer's name, no composition
}

TEST(MaterialAlloyProfileOnGrid, EmptyStackAndZeroThicknessLayers)
{
    const auto empty = material_alloy_profile_on_grid(std::vector<LayerInput> {}, { 0.0, 1.0 });
    EXPECT_EQ(empty.mat_names, (std::vector<std::string> { "", "" }));
    EXPECT_TRUE(std::isnan(empty.xcomp[0]) && std::isnan(empty.xcomp[1]));

    const std::vector<LayerInput> inner { { .material = "A", .thickness_nm = 5 },
        { .material = "Z", .thickness_nm = 0 },
        { .material = "B", .thickness_nm = 5, .alloy_fraction = 0.2 } };
    const auto p = material_alloy_profile_on_grid(inner, { 0.0, 5.0, 10.0 });
    EXPECT_EQ(p.mat_names, (std::vector<std::string> { "A", "B", "B" })); // the zero layer owns nothing
    EXPECT_EQ(p.xcomp[1], 0.2);

    const std::vector<LayerInput> last { { .material = "A", .thickness_nm = 5 },
        { .material = "Z", .thickness_nm = 0 } };
    EXPECT_EQ(material_alloy_profile_on_grid(last, { 0.0, 5.0 }).mat_names,
        (std::vector<std::string> { "A", "Z" }));
}

} // namespace
