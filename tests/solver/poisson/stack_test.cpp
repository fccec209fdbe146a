// SPDX-License-Identifier: MIT
// Stack meshing into per-node arrays, band-gap narrowing and its coverage check.
#include "model/errors.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/poisson/stack_internal.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

namespace {

/// The nodes of [x0, x1] by looking at every node: the rule a layer's nodes
/// follow, (size, 0) for none.
std::pair<std::size_t, std::size_t> nodes_by_scan(const std::vector<double>& x_nm, double x0, double x1)
{
    const std::size_t N = x_nm.size();
    std::size_t first = N, last = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (x_nm[i] >= x0 - 1e-12 && x_nm[i] <= x1 + 1e-12) {
            first = std::min(first, i);
            last = i;
        }
    return { first, first == N ? 0 : last - first + 1 };
}

} // namespace

// Every pair of bounds from a list (node positions, bounds just inside and
// just outside the tolerance, midpoints, reversed pairs, beyond the ends) on
// rising, flat and falling meshes gives the nodes a scan of every node gives.
TEST(PoissonStack, LayerNodesFoundFromTheirBoundsMatchAScan)
{
    std::vector<std::vector<double>> meshes;
    for (const auto& [total, N] : std::vector<std::pair<double, std::size_t>> {
             { 10.0, 11 }, { 7.3, 9 }, { 0.0, 3 }, { -4.0, 3 }, { 1.0, 3 } }) {
        std::vector<double> x(N);
        for (std::size_t i = 0; i < N; ++i)
            x[i] = static_cast<double>(i) * (total / static_cast<double>(N - 1));
        x.back() = total;
        meshes.push_back(x);
    }
    for (const auto& x : meshes) {
        std::vector<double> bounds { -100.0, 100.0 };
        for (std::size_t i = 0; i < x.size(); ++i)
            for (double d : { 0.0, 5e-13, -5e-13, 5e-12, -5e-12 })
                bounds.push_back(x[i] + d);
        for (std::size_t i = 0; i + 1 < x.size(); ++i)
            bounds.push_back(0.5 * (x[i] + x[i + 1]));
        for (double x0 : bounds)
            for (double x1 : bounds)
                ASSERT_EQ(detail::_nodes_in(x, x0, x1), nodes_by_scan(x, x0, x1))
                    << "mesh of " << x.size() << " nodes to " << x.back() << " nm, [" << x0 << ", " << x1
                    << "]";
    }
}

// Whole stacks: each node takes the doping of the deepest layer whose bounds
// hold it, graded over that layer's own nodes, as a scan finds them; nodes no
// layer holds keep the empty values.
TEST(PoissonStack, StacksMeshOntoTheNodesAScanFinds)
{
    const auto graded = [](const char* material, double t, double ND, double ND_end) {
        LayerSpec l = layer(material, t, ND);
        l.ND_cm3_end = ND_end;
        l.ND_grad_mode = "lin";
        return l;
    };
    LayerSpec thin_alloy = layer("AlGaAs", 0.2, 3e15, 0.0, 0.3);
    std::vector<LayerSpec> superlattice;
    for (int k = 0; k < 400; ++k) {
        superlattice.push_back(graded("GaAs", 1.0, 1e15 + k, 2e15 + k));
        superlattice.push_back(layer("AlGaAs", 1.0, 5e15 + k, 0.0, 0.3));
    }
    struct Case {
        const char* name;
        std::vector<LayerSpec> layers;
        BuildStackArraysOptions opt;
    };
    const std::vector<Case> cases = {
        { "interfaces on nodes",
            { graded("GaAs", 5, 1e17, 2e17), layer("Si", 3, 4e16), graded("GaAs", 2, 3e16, 1e16) }, {} },
        { "interfaces between nodes, a layer without nodes",
            { graded("GaAs", 2.3, 1e17, 2e17), thin_alloy, layer("GaAs", 3.25, 5e16),
                graded("Si", 4.25, 1e16, 9e16) },
            {} },
        { "zero-thickness layers, one at each end",
            { layer("Si", 0, 7e17), graded("GaAs", 4, 1e17, 2e17), layer("Si", 0, 6e17),
                layer("GaAs", 6, 1e16), layer("Si", 0, 8e17) },
            {} },
        { "a thickness below zero", { layer("GaAs", 5, 1e17), layer("Si", -2, 2e17), layer("GaAs", 3, 3e17) },
            {} },
        { "superlattice on a capped node count (spacing 800/1499 nm)", superlattice,
            { .dx_nm = 0.5, .max_points = 1500 } },
    };
    for (const auto& c : cases) {
        const auto s = build_stack_arrays(test_mats(), c.layers, c.opt);
        const std::size_t N = s.size();
        std::vector<double> ND(N, 0.0);
        std::vector<std::string> owner(N);
        double x0 = 0.0;
        for (const auto& l : c.layers) {
            const double x1 = x0 + l.thickness_nm;
            const auto [first, count] = nodes_by_scan(s.x_nm, x0, x1);
            for (std::size_t k = 0; k < count; ++k) {
                const double f = count > 1 ? static_cast<double>(k) / static_cast<double>(count - 1) : 0.0;
                ND[first + k] = l.ND_cm3_end ? l.ND_cm3 + f * (*l.ND_cm3_end - l.ND_cm3) : l.ND_cm3;
                owner[first + k] = l.material_name;
            }
            x0 = x1;
        }
        for (std::size_t i = 0; i < N; ++i) {
            ASSERT_EQ(s.ND_cm3[i], ND[i]) << c.name << ", node " << i;
            if (owner[i].empty()) {
                EXPECT_TRUE(std::isnan(s.eps_r[i])) << c.name << ", node " << i;
            } else if (owner[i] != "AlGaAs") {
                EXPECT_EQ(s.eps_r[i], test_mats().at(owner[i]).get("eps_r")) << c.name << ", node " << i;
            }
        }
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
