// SPDX-License-Identifier: MIT
// What the meshed stack makes of the material values: a negative dopant
// depth, densities of states far apart, and the refusal of the values the
// solve cannot compute with, naming the layer, the material and the
// parameter or curve.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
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

/// The test database with binary material `name` changed by `edit`.
MaterialDB with_binary(const std::string& name, const std::function<void(BinaryMaterialFields&)>& edit)
{
    MaterialDB db = test_mats();
    BinaryMaterialFields f = db.at(name).as_binary()->fields();
    edit(f);
    db.set(name, std::make_shared<BinaryMaterial>(std::move(f)));
    return db;
}

// A negative binding energy is a level above the band edge: the Mott
// reference takes it as 1e-4 eV and the applicability by its magnitude, so
// the ionised share is f + (1 - f) S w of the isolated level f.
TEST(StackValues, NegativeDopantDepthIsALevelAboveItsBandEdge)
{
    LayerSpec slab = layer("GaAs", 2000, 1e17);
    slab.dopant_depth_eV = -0.01;
    Poisson1DSolver s;
    const auto r = s.solve(test_mats(), { slab }, { .ohmic_contact = true, .fully_ionized = false });
    ASSERT_TRUE(r.converged);
    const auto& st = s.state();
    const std::size_t mid = r.x_nm.size() / 2;
    EXPECT_EQ(st.Ed_bind_eV[mid], -0.01);

    const double me = test_mats().at("GaAs").get("me");
    const double a_B_cm =
        phys::hbar_Js / std::sqrt(2.0 * phys::m0_kg * me * 1e-4 * phys::q_C) * 100.0; // floor of 1e-4 eV
    const double N_ref_cm3 = std::pow(0.25 / a_B_cm, 3);
    EXPECT_NEAR(st.Ed_ref_m3[mid] / (N_ref_cm3 * 1e6), 1.0, 1e-12);

    const double Ec = st.Ec_base[mid] - r.phi_V[mid];
    const double f = 1.0 / (1.0 + 2.0 * std::exp((*st.Ef - (Ec + 0.01)) / *st.VT));
    const double S = 1.0 / (1.0 + std::pow(0.01 / 0.1, 4));
    const double ratio = 1e17 / N_ref_cm3;
    const double w = ratio / (1.0 + ratio);
    EXPECT_NEAR(r.ND_ionized_m3[mid] / r.ND_m3[mid], f + (1.0 - f) * S * w, 1e-9);
}

// Densities of states whose ratio overflows (absurd masses, both finite)
// give the intrinsic level of their logarithms, not the mid-gap.
TEST(StackValues, IntrinsicLevelOfDensitiesOfStatesFarApart)
{
    const MaterialDB db = with_binary("GaAs", [](BinaryMaterialFields& f) {
        f.me = 1e-100;
        f.mh = 1e150;
    });
    const MeshedStack ms = build_meshed_stack(db, std::vector { layer("GaAs", 10) }, { .T_K = 300.0 });
    const double Nc = ms.solver.Nc_m3[0], Nv = ms.solver.Nv_m3[0];
    ASSERT_TRUE(std::isfinite(Nc) && Nc > 0.0 && std::isfinite(Nv));
    ASSERT_FALSE(std::isfinite(Nv / Nc));
    const double VT = phys::kB_JpK * 300.0 / phys::q_C;
    const double mid_gap = ms.arrays.dec_eV[0] - 0.5 * ms.arrays.Eg_eV[0];
    EXPECT_NEAR(ms.solver.Ei_base_eV[0], mid_gap + 0.5 * VT * (std::log(Nv) - std::log(Nc)), 1e-9);
}

TEST(StackValues, RefusedWhereTheStackIsBuiltNamingLayerMaterialAndParameter)
{
    struct Case {
        const char* label;
        MaterialDB db;
        std::vector<LayerSpec> layers;
        std::string message;
    };
    const auto binary = [](const char* name, const std::function<void(BinaryMaterialFields&)>& edit) {
        return with_binary(name, edit);
    };
    const Case cases[] = {
        // Of two nodes whose mean permittivity overflows, the larger one's layer is named ...
        { "huge permittivity in the second layer",
            binary("Si",
                [](auto& f) {
                    f.eps_r = 1e200;
                }),
            { layer("GaAs", 10), layer("Si", 10) },
            "Layer 2 (Si): the permittivity of Si in the materials file (parameter 'eps_r' = 1e+200) gives a "
            "permittivity of inf F/m between the nodes at 10.0 nm and 11.0 nm; it must be a finite number "
            "above "
            "0." },
        // ... and where it underflows, the smaller one's.
        { "tiny permittivity in the first layer",
            binary("GaAs",
                [](auto& f) {
                    f.eps_r = 1e-300;
                }),
            { layer("GaAs", 10), layer("Si", 10) },
            "Layer 1 (GaAs): the permittivity of GaAs in the materials file (parameter 'eps_r' = 1e-300) "
            "gives a "
            "permittivity of 0.0 F/m between the nodes at 0.0 nm and 1.0 nm; it must be a finite number "
            "above "
            "0." },
        // A mass that is not finite (a test database; the file refuses it).
        { "electron mass not a number",
            binary("Si",
                [](auto& f) {
                    f.me = std::nan("");
                }),
            { layer("GaAs", 10), layer("Si", 10) },
            "Layer 2 (Si): the electron mass of Si in the materials file (parameter 'me' = nan) is not a "
            "finite "
            "number." },
        // An insulator may have no carriers, but not infinitely many states.
        { "oxide electron mass of 1e300",
            binary("SiO2",
                [](auto& f) {
                    f.me = 1e300;
                }),
            { layer("SiO2", 5), layer("GaAs", 10) },
            "Layer 1 (SiO2): the electron mass of SiO2 in the materials file (parameter 'me' = 1e+300) gives "
            "a "
            "conduction-band density of states of inf m^-3 at 300.0 K; it must be a finite number." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(message_of([&] {
            build_meshed_stack(c.db, c.layers, {});
        }),
            c.message);
        EXPECT_THROW(build_meshed_stack(c.db, c.layers, {}), RequestValueError);
    }
}

// An alloy's curve value is named with the composition of the node, and a
// refused meshing is not kept by the run's cache.
TEST(StackValues, AlloyCurveNamedAtItsCompositionAndNotCached)
{
    MaterialDB db = test_mats();
    TernaryMaterialFields f = db.at("AlGaAs").as_ternary()->fields();
    f.curves["me"] = PiecewiseQuadratic { { QuadSegment { 0, 1, 1e-300, 0, 0 } } };
    db.set("AlGaAs", std::make_shared<TernaryMaterial>(std::move(f)));
    const std::vector<LayerSpec> layers { layer("GaAs", 10), fixtures::alloy::layer("AlGaAs", 10, 0.3, 0.1) };
    const std::string expected =
        "Layer 2 (AlGaAs): the electron mass of AlGaAs in the materials file (curve "
        "'me' = 1e-300 at x = 0.3) gives a conduction-band density of states of 0.0 m^-3 "
        "at 77.0 K; it must be a finite number above 0.";
    const auto shared = std::make_shared<const MaterialDB>(std::move(db));
    StackCache cache(shared);
    EXPECT_EQ(message_of([&] {
        cache.find_or_build(*shared, layers, { .T_K = 77.0 });
    }),
        expected);
    EXPECT_EQ(cache.size(), 0u);
    // The Poisson solve refuses it as the user's error.
    Poisson1DSolver s;
    EXPECT_THROW(s.solve(*shared, layers, { .T = 77.0 }), RequestValueError);
}

} // namespace
