// SPDX-License-Identifier: MIT
// Stack meshing into per-node arrays, band-gap narrowing and its coverage check.
#include "model/errors.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/poisson/stack_internal.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace quorvane;

namespace {

const MaterialDB& test_mats()
{
    static const MaterialDB db =
        load_materials_database(std::string(QUORVANE_TEST_DATA_DIR) + "/poisson_materials.json");
    return db;
}

using fixtures::message_of;
using fixtures::spec::layer;

} // namespace

TEST(PoissonStack, NodeCountAndSpacing)
{
    struct Case {
        double thickness_nm, dx_nm;
        long long max_points;
        std::size_t nodes;
        double dx_m;
    };
    const Case cases[] = {
        { 10.0, 1.0, 200000, 11, 1e-9 }, { 10.5, 1.0, 200000, 11, 1.05e-9 }, // 10.5 rounds to the even 10
        { 11.5, 1.0, 200000, 13, 11.5e-9 / 12 }, { 1.0, 1.0, 200000, 3, 0.5e-9 }, // floor of three nodes
        { 100.0, 1.0, 3, 3, 50e-9 }, { 100.0, 1.0, 1, 3, 50e-9 }, // the floor wins over max_points
    };
    for (const auto& c : cases) {
        const auto s = build_stack_arrays(
            test_mats(), { layer("GaAs", c.thickness_nm) }, { .dx_nm = c.dx_nm, .max_points = c.max_points });
        ASSERT_EQ(s.size(), c.nodes) << c.thickness_nm;
        EXPECT_EQ(mesh_node_count(c.thickness_nm, c.dx_nm, c.max_points), c.nodes) << c.thickness_nm;
        EXPECT_NEAR(s.dx_m, c.dx_m, 1e-21) << c.thickness_nm;
        EXPECT_EQ(s.x_nm.front(), 0.0);
        EXPECT_EQ(s.x_nm.back(), c.thickness_nm);
        EXPECT_EQ(s.eps_r.size(), c.nodes);
        EXPECT_EQ(s.dEg_bgn_eV.size(), c.nodes);
    }
}

TEST(PoissonStack, RefusesBadMeshInput)
{
    for (double dx : { 0.0, -1.0, std::nan("") })
        EXPECT_EQ(message_of([&] {
            build_stack_arrays(test_mats(), { layer("GaAs", 10) }, { .dx_nm = dx });
        }),
            "dx_nm must be > 0");
    // The node count on its own: the default ceiling, and the same refusals.
    EXPECT_EQ(mesh_node_count(1e7, 0.01), 200000u);
    EXPECT_EQ(mesh_node_count(2.5, 1.0), 3u); // 2.5 rounds half to even: 2 + 1
    EXPECT_EQ(mesh_node_count(3.5, 1.0), 5u);
    EXPECT_EQ(mesh_node_count(-4.0, 1.0), 3u);
    EXPECT_EQ(message_of([] {
        mesh_node_count(10.0, 0.0);
    }),
        "dx_nm must be > 0");
    EXPECT_THROW(mesh_node_count(std::numeric_limits<double>::infinity(), 1.0), InvalidValueError);
    EXPECT_THROW(build_stack_arrays(test_mats(), {}, {}), InvalidValueError);
    EXPECT_THROW(build_stack_arrays(test_mats(), { layer("GaAs", std::nan("")) }, {}), InvalidValueError);
    EXPECT_THROW(build_stack_arrays(test_mats(), { layer("Unobtainium", 10) }, {}), LookupError);
}

TEST(PoissonStack, InterfaceNodeBelongsToTheDeeperLayer)
{
    const auto s = build_stack_arrays(test_mats(), { layer("GaAs", 5, 1e17), layer("Si", 5, 0, 2e16) }, {});
    ASSERT_EQ(s.size(), 11u);
    EXPECT_DOUBLE_EQ(s.eps_r[0], 12.9);
    EXPECT_DOUBLE_EQ(s.eps_r[4], 12.9);
    EXPECT_DOUBLE_EQ(s.eps_r[5], 11.7);
    EXPECT_DOUBLE_EQ(s.eps_r[10], 11.7);
    EXPECT_DOUBLE_EQ(s.ND_cm3[4], 1e17);
    EXPECT_DOUBLE_EQ(s.ND_cm3[5], 0.0);
    EXPECT_DOUBLE_EQ(s.NA_cm3[5], 2e16);
    EXPECT_DOUBLE_EQ(s.val[5], 6.0);
    // No mobilities on the layers: NaN everywhere, interface node included.
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_TRUE(std::isnan(s.mu_n_cm2Vs[i]));
        EXPECT_TRUE(std::isnan(s.mu_p_cm2Vs[i]));
    }
}

TEST(PoissonStack, DopingGrading)
{
    LayerSpec g = layer("GaAs", 2, 1e16);
    g.ND_cm3_end = 1e18;
    auto s = build_stack_arrays(test_mats(), { g }, {});
    EXPECT_NEAR(s.ND_cm3[0], 1e16, 1e4);
    EXPECT_NEAR(s.ND_cm3[1], 1e17, 1e5);
    EXPECT_NEAR(s.ND_cm3[2], 1e18, 1e6);
    for (const char* mode : { "lin", "LIN", "linear" }) {
        g.ND_grad_mode = mode;
        s = build_stack_arrays(test_mats(), { g }, {});
        EXPECT_NEAR(s.ND_cm3[1], 0.5 * (1e16 + 1e18), 1e6) << mode;
    }
    for (const char* mode : { "LN", "Ln", "" }) {
        g.ND_grad_mode = mode;
        s = build_stack_arrays(test_mats(), { g }, {});
        EXPECT_NEAR(s.ND_cm3[1], 1e17, 1e5) << mode;
    }

    LayerSpec bad = layer("GaAs", 2, 1e16);
    bad.ND_cm3_end = 0.0;
    EXPECT_EQ(message_of([&] {
        build_stack_arrays(test_mats(), { bad }, {});
    }),
        "Log ND gradient requires positive endpoints in layer 'GaAs'");
    bad.ND_grad_mode = "lin";
    EXPECT_NEAR(build_stack_arrays(test_mats(), { bad }, {}).ND_cm3[2], 0.0, 1e-9);
    LayerSpec bad_a = layer("Si", 2, 0, 0);
    bad_a.NA_cm3_end = 1e17;
    EXPECT_EQ(message_of([&] {
        build_stack_arrays(test_mats(), { layer("GaAs", 5), bad_a }, {});
    }),
        "Log NA gradient requires positive endpoints in layer 'Si'");
}

// What broke: a layer thinner than the spacing that owns no node read as
// "no composition", and an alloy layer then failed its parameter queries.
TEST(PoissonStack, GradedCompositionFollowsTheSolverFields)
{
    // The solver's layer reaches the composition profile through its own
    // fields: x at the surface side, x_end at the substrate side, x_grad_mode.
    LayerSpec L;
    L.material_name = "AlGaAs";
    L.thickness_nm = 10.0;
    L.x = 0.1;
    L.x_end = 0.4;
    L.x_grad_mode = "LN";
    const auto p = material_alloy_profile_on_grid(
        std::vector<LayerComposition> { composition_of(L) }, { 0.0, 5.0, 10.0 });
    EXPECT_EQ(p.mat_names, (std::vector<std::string>(3, "AlGaAs")));
    EXPECT_DOUBLE_EQ(p.xcomp[0], 0.1);
    EXPECT_NEAR(p.xcomp[1], std::sqrt(0.1 * 0.4), 1e-15);
    EXPECT_DOUBLE_EQ(p.xcomp[2], 0.4);
}

TEST(PoissonStack, ThinAlloyLayerWithoutNodesIsSkipped)
{
    LayerSpec thin = layer("AlGaAs", 0.2);
    thin.x = 0.3;
    const auto s = build_stack_arrays(test_mats(), { layer("GaAs", 5.4), thin, layer("GaAs", 5.4) }, {});
    for (double v : s.Eg_eV)
        EXPECT_TRUE(std::isfinite(v));
    // The grading test still runs on it.
    thin.ND_cm3_end = 1e17;
    EXPECT_THROW(build_stack_arrays(test_mats(), { layer("GaAs", 5.4), thin, layer("GaAs", 5.4) }, {}),
        InvalidValueError);
}

TEST(PoissonStack, AlloyLayerFollowsItsComposition)
{
    LayerSpec a = layer("AlGaAs", 10);
    a.x = 0.3;
    a.x_end = 0.1;
    const auto s = build_stack_arrays(test_mats(), { a }, {});
    // Surface side 0.3, substrate side 0.1; at 300 K the Varshni law leaves the gap.
    EXPECT_NEAR(s.dec_eV.front(), 0.773 * 0.3, 1e-12);
    EXPECT_NEAR(s.dec_eV.back(), 0.773 * 0.1, 1e-12);
    EXPECT_NEAR(s.Eg_eV.front(), 1.424 + 1.247 * 0.3, 1e-12);
    EXPECT_NEAR(s.eps_r[5], 12.9 - 2.84 * 0.2, 1e-12);
}

// What broke: a binary material given a composition (GaAs at 0 %) became an
// "alloy" layer, asked for Varshni coefficients with a composition, got none
// and kept its 300 K gap at every temperature.
TEST(PoissonStack, BinaryWithCompositionKeepsItsVarshniShift)
{
    LayerSpec g = layer("GaAs", 10);
    const auto ref = build_stack_arrays(test_mats(), { g }, { .T_K = 77.0 });
    g.x = 0.0;
    const auto s = build_stack_arrays(test_mats(), { g }, { .T_K = 77.0 });
    const double expected = 1.424 + 0.0005405 * (300.0 * 300.0 / 504.0 - 77.0 * 77.0 / 281.0);
    EXPECT_NEAR(ref.Eg_eV[3], expected, 1e-12);
    EXPECT_NEAR(s.Eg_eV[3], expected, 1e-12);
    EXPECT_NEAR(s.Eg_eV[3], 1.508, 2e-3);

    // Alloy compositions outside [0, 1] are clipped before the interpolation.
    LayerSpec a = layer("AlGaAs", 10);
    a.x = 1.3;
    const auto over = build_stack_arrays(test_mats(), { a }, { .T_K = 77.0 });
    a.x = 1.0;
    const auto one = build_stack_arrays(test_mats(), { a }, { .T_K = 77.0 });
    EXPECT_DOUBLE_EQ(over.Eg_eV[2], one.Eg_eV[2]);
}

TEST(PoissonStack, BindingEnergiesMottReferencesAndFlags)
{
    LayerSpec d = layer("GaAs", 4, 1e17);
    d.dopant_depth_eV = 0.03;
    d.mu_n_cm2Vs = 5000.0;
    const auto s = build_stack_arrays(test_mats(), { d, layer("GaAsOwnIon", 4, 1e18), layer("SiO2", 4) }, {});
    EXPECT_DOUBLE_EQ(s.Ed_bind_eV[1], 0.03);
    EXPECT_DOUBLE_EQ(s.Ea_bind_eV[1], 0.03);
    EXPECT_DOUBLE_EQ(s.Ed_ref_cm3[1], mott_density_cm3(0.067, 0.03));
    EXPECT_DOUBLE_EQ(s.Ea_ref_cm3[1], mott_density_cm3(0.51, 0.03));
    EXPECT_DOUBLE_EQ(s.ioniz_c[1], 1.0);
    EXPECT_EQ(s.use_schenk[1], 0);
    EXPECT_DOUBLE_EQ(s.mu_n_cm2Vs[1], 5000.0);
    EXPECT_TRUE(std::isnan(s.mu_p_cm2Vs[1]));
    // Own ionisation parameters of the material.
    EXPECT_DOUBLE_EQ(s.ioniz_c[5], 1.5);
    EXPECT_DOUBLE_EQ(s.Ed_ref_cm3[5], 5e17);
    EXPECT_DOUBLE_EQ(s.Ea_ref_cm3[5], 2e18);
    EXPECT_EQ(s.use_schenk[5], 1);
    EXPECT_DOUBLE_EQ(s.Ed_bind_eV[5], 0.006);
    EXPECT_EQ(s.is_insulator[5], 0);
    EXPECT_EQ(s.is_insulator[9], 1);
}

TEST(PoissonStack, BandGapNarrowing)
{
    // GaAs: N0 1e18, A 0.02, cap 0.1. Ten times the onset narrows by A.
    auto s = build_stack_arrays(test_mats(), { layer("GaAs", 2, 1e19) }, {});
    EXPECT_NEAR(s.dEg_bgn_eV[1], 0.02, 1e-12);
    EXPECT_NEAR(s.Eg_eV[1], 1.424 - 0.02, 1e-12);
    // The larger of the two densities counts, capped at dEg_max.
    s = build_stack_arrays(test_mats(), { layer("GaAs", 2, 1e17, 1e30) }, {});
    EXPECT_NEAR(s.dEg_bgn_eV[1], 0.1, 1e-12);
    s = build_stack_arrays(test_mats(), { layer("GaAs", 2, 1e18) }, {});
    EXPECT_EQ(s.dEg_bgn_eV[1], 0.0);
    // A gap below the 0.2 eV floor is raised to it, giving a negative narrowing.
    s = build_stack_arrays(test_mats(), { layer("NarrowGap", 2) }, {});
    EXPECT_NEAR(s.Eg_eV[1], 0.2, 1e-15);
    EXPECT_NEAR(s.dEg_bgn_eV[1], -0.05, 1e-12);
}

TEST(PoissonStack, NarrowingCoefficientsOfAlGaAsBlendWithGaAs)
{
    const auto& al = test_mats().at("AlGaAs");
    const auto p =
        detail::_bgn_params_for_nodes(al, &test_mats(), std::vector<double> { 0.0, 0.5, 1.0, 1.4, -0.2 });
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->per_node);
    const double N0[] = { 1e18, 2e18, 4e18, 4e18, 1e18 };
    const double A[] = { 0.02, 0.025, 0.03, 0.03, 0.02 };
    const double cap[] = { 0.1, 0.15, 0.2, 0.2, 0.1 };
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(p->N0[i], N0[i], N0[i] * 1e-12);
        EXPECT_NEAR(p->A[i], A[i], 1e-15);
        EXPECT_NEAR(p->dEg_max[i], cap[i], 1e-15);
    }
    const auto scalar = detail::_bgn_params_for_nodes(al, &test_mats(), std::nullopt);
    ASSERT_TRUE(scalar);
    EXPECT_FALSE(scalar->per_node);
    EXPECT_DOUBLE_EQ(scalar->N0[0], 4e18);
    const auto no_db = detail::_bgn_params_for_nodes(al, nullptr, std::vector<double> { 0.0 });
    ASSERT_TRUE(no_db);
    EXPECT_FALSE(no_db->per_node);
    EXPECT_FALSE(detail::_bgn_params_for_nodes(test_mats().at("GaAsNoBgn"), &test_mats(), std::nullopt));
}

TEST(PoissonStack, CoverageWarnings)
{
    const auto& m = test_mats();
    LayerSpec a = layer("GaAsNoBgn", 10, 6e18);
    LayerSpec b = layer("GaAsNoBgn", 10, 2e19);
    LayerSpec c = layer("Si", 10, 0, -7e18); // the magnitude counts
    LayerSpec exact = layer("SiO2", 10, 5e18); // at the threshold: not reported
    LayerSpec covered = layer("GaAs", 10, 1e20);
    LayerSpec unknown = layer("Unobtainium", 10, 1e20);
    const auto lines = bgn_coverage_warnings({ a, c, b, exact, covered, unknown }, m);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
        "Band-gap narrowing not modelled for GaAsNoBgn (doped to 2.0e+19 cm⁻³) — no BGN entry in the "
        "materials "
        "file; its gap is held nominal.");
    EXPECT_EQ(lines[1],
        "Band-gap narrowing not modelled for Si (doped to 7.0e+18 cm⁻³) — no BGN entry in the materials "
        "file; its "
        "gap is held nominal.");
    EXPECT_TRUE(bgn_coverage_warnings({}, m).empty());
    EXPECT_EQ(bgn_coverage_warnings({ a }, m, 1e19).size(), 0u);
}

// What broke: an onset density of zero gave log10(N/0) = inf and an infinite
// (then floored, or NaN) gap without any warning.
TEST(PoissonStack, NonPositiveNarrowingOnsetCountsAsNoEntry)
{
    const auto s = build_stack_arrays(test_mats(), { layer("GaAsBadBgn", 2, 1e19) }, {});
    EXPECT_DOUBLE_EQ(s.Eg_eV[1], 1.424);
    EXPECT_EQ(s.dEg_bgn_eV[1], 0.0);
    const auto lines = bgn_coverage_warnings({ layer("GaAsBadBgn", 2, 1e19) }, test_mats());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("GaAsBadBgn"), std::string::npos);
}
