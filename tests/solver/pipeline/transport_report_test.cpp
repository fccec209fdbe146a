// SPDX-License-Identifier: MIT
// Layer transport report on synthetic solve results with closed-form sheet
// densities and conductances.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/transport_report.hpp"
#include "support/fixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();
constexpr double Q = phys::q_C;

LayerInput layer(std::string material, double t_nm, std::optional<double> x = {})
{
    LayerInput L;
    L.material = std::move(material);
    L.thickness_nm = t_nm;
    L.alloy_fraction = x;
    return L;
}

SimulationInput request(std::vector<LayerInput> layers)
{
    return SimulationInput { .layers = std::move(layers),
        .boundary = BoundaryConditions(BoundaryType::OHMIC) };
}

/// Nodes every `dx` nm from 0 to `total`, densities given per depth in cm^-3.
PoissonSolverResult result(
    double total, double dx, const std::function<double(double)>& n_cm3,
    const std::function<double(double)>& p_cm3 = [](double) {
        return 0.0;
    })
{
    PoissonSolverResult r;
    const auto N = static_cast<std::size_t>(std::llround(total / dx)) + 1;
    for (std::size_t i = 0; i < N; ++i) {
        const double x = dx * static_cast<double>(i);
        r.x_nm.push_back(x);
        r.n_m3.push_back(n_cm3(x) * 1e6);
        r.p_m3.push_back(p_cm3(x) * 1e6);
    }
    return r;
}

} // namespace

TEST(Transport, UniformLayerMatchesClosedForm)
{
    // n = 1e17 cm^-3 over 100 nm: ns = 1e12 cm^-2, Gs = q mu ns, Rs = 1 / Gs.
    const auto sim = request({ layer("GaAs", 100.0) });
    const auto rep = compute_transport(sim,
        result(
            100.0, 1.0,
            [](double) {
                return 1e17;
            },
            [](double) {
                return 1e15;
            }),
        { .materials_path = MATS });
    ASSERT_EQ(rep.rows.size(), 1u);
    const auto& r = rep.rows[0];
    EXPECT_NEAR(r.ns_cm2, 1e12, 1e12 * 1e-12);
    EXPECT_NEAR(r.ps_cm2, 1e10, 1e10 * 1e-12);
    EXPECT_EQ(r.mu_n_cm2Vs, 8500.0);
    EXPECT_EQ(r.mu_p_cm2Vs, 400.0);
    EXPECT_EQ(r.mu_n_src, "materials.json"); // whatever path the database came from
    EXPECT_EQ(r.mu_p_src, "materials.json");
    const double gs = Q * (8500.0 * 1e12 + 400.0 * 1e10);
    EXPECT_NEAR(r.gs_S_per_sq, gs, gs * 1e-12);
    EXPECT_NEAR(rep.Rsheet_ohm_sq, 1.0 / gs, 1e-9 / gs);
    EXPECT_EQ(r.material, "GaAs");
    EXPECT_EQ(r.thickness_nm, 100.0);
    EXPECT_FALSE(r.x);
    EXPECT_EQ(r.layer_index, 0u);
}

TEST(Transport, EmptyAndNonConductingStructures)
{
    auto rep = compute_transport(request({}),
        result(10.0, 1.0,
            [](double) {
                return 0.0;
            }),
        { .materials_path = MATS });
    EXPECT_TRUE(std::isinf(rep.Rsheet_ohm_sq));
    EXPECT_TRUE(rep.rows.empty());

    rep = compute_transport(request({ layer("GaAs", 5.0), layer("SiO2", 5.0) }),
        result(10.0, 1.0,
            [](double) {
                return 0.0;
            }),
        { .materials_path = MATS });
    ASSERT_EQ(rep.rows.size(), 2u); // insulators get rows like any layer
    EXPECT_EQ(rep.rows[1].gs_S_per_sq, 0.0);
    EXPECT_TRUE(std::isinf(rep.Rsheet_ohm_sq) && rep.Rsheet_ohm_sq > 0);

    rep = compute_transport(request({ layer("GaAs", 10.0) }),
        result(10.0, 1.0,
            [](double x) {
                return x > 5 ? std::numeric_limits<double>::quiet_NaN() : 1e17;
            }),
        { .materials_path = MATS });
    EXPECT_TRUE(std::isnan(rep.rows[0].ns_cm2));
    EXPECT_TRUE(std::isnan(rep.rows[0].gs_S_per_sq));
    EXPECT_TRUE(std::isnan(rep.Rsheet_ohm_sq));
}

TEST(Transport, NodesOnAndBetweenInterfaces)
{
    // Node at 5 nm on the interface: counted in both layers.
    const auto step = [](double x) {
        return x <= 5.0 ? 1e17 : 3e17;
    };
    auto rep = compute_transport(request({ layer("GaAs", 5.0), layer("GaAs", 5.0) }), result(10.0, 1.0, step),
        { .materials_path = MATS });
    ASSERT_EQ(rep.rows.size(), 2u);
    EXPECT_NEAR(rep.rows[0].ns_cm2, 1e17 * 5e-7, 1.0);
    EXPECT_NEAR(rep.rows[1].ns_cm2, 0.5 * (1e17 + 3e17) * 1e-7 + 3e17 * 4e-7, 1.0);

    // Interface at 4.5 nm between nodes: the cell across it is split there.
    rep = compute_transport(request({ layer("GaAs", 4.5), layer("GaAs", 5.5) }),
        result(10.0, 1.0,
            [](double) {
                return 1e17;
            }),
        { .materials_path = MATS });
    EXPECT_NEAR(rep.rows[0].ns_cm2, 1e17 * 4.5e-7, 1.0);
    EXPECT_NEAR(rep.rows[1].ns_cm2, 1e17 * 5.5e-7, 1.0);
}

// Regression: the mesh segment across an interface that falls between nodes
// was counted in neither layer, so the layers' sheets fell short of the
// integral over the structure by one segment per interface.
TEST(Transport, LayerSheetsAddUpWhereInterfacesFallBetweenNodes)
{
    // A density linear in depth, n = a + b x, which the trapezoid integrates
    // exactly: each layer's sheet is the closed form over its own depths,
    // a (x1 - x0) + b (x1^2 - x0^2) / 2, however the mesh cuts it.
    const double a = 1e17, b = 4e14; // cm^-3 and cm^-3 per nm
    const auto linear = [&](double x) {
        return a + b * x;
    };
    const auto exact = [&](double x0, double x1) {
        return (a * (x1 - x0) + 0.5 * b * (x1 * x1 - x0 * x0)) * 1e-7;
    };
    struct Case {
        const char* name;
        std::vector<double> thicknesses_nm;
        double dx_nm;
    };
    const std::vector<Case> cases = {
        { "two thirds", { 333.3, 666.7 }, 1.0 },
        { "delta sheet of one and a half steps", { 20.25, 1.5, 18.25 }, 1.0 },
        { "thinner than a step, with a node", { 7.9, 0.3, 11.8 }, 0.5 },
        { "nodes on some interfaces only", { 10.0, 2.75, 7.25 }, 0.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LayerInput> layers;
        double total = 0.0;
        for (const double t : c.thicknesses_nm) {
            layers.push_back(layer("GaAs", t));
            total += t;
        }
        const auto out = result(total, c.dx_nm, linear, [&](double x) {
            return 1e-3 * linear(x);
        });
        const auto rep = compute_transport(request(layers), out, { .materials_path = MATS });
        ASSERT_EQ(rep.rows.size(), layers.size());
        double x0 = 0.0, ns = 0.0, ps = 0.0;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const double x1 = x0 + c.thicknesses_nm[i];
            EXPECT_NEAR(rep.rows[i].ns_cm2, exact(x0, x1), 1e-12 * exact(0.0, total)) << "layer " << i;
            EXPECT_NEAR(rep.rows[i].ps_cm2, 1e-3 * exact(x0, x1), 1e-15 * exact(0.0, total)) << "layer " << i;
            ns += rep.rows[i].ns_cm2;
            ps += rep.rows[i].ps_cm2;
            x0 = x1;
        }
        EXPECT_NEAR(ns, exact(0.0, total), 1e-12 * exact(0.0, total));
        EXPECT_NEAR(ps, 1e-3 * exact(0.0, total), 1e-15 * exact(0.0, total));
    }

    // A step in the density between nodes: the layers still share out the
    // whole trapezoid integral of the mesh, segment by segment.
    const auto step = result(1000.0, 1.0, [](double x) {
        return x < 333.3 ? 1e18 : 2e16;
    });
    double whole = 0.0;
    for (std::size_t i = 1; i < step.x_nm.size(); ++i)
        whole += 0.5 * (step.n_m3[i] + step.n_m3[i - 1]) * 1e-6 * (step.x_nm[i] - step.x_nm[i - 1]) * 1e-7;
    const auto rep = compute_transport(
        request({ layer("GaAs", 333.3), layer("GaAs", 666.7) }), step, { .materials_path = MATS });
    ASSERT_EQ(rep.rows.size(), 2u);
    EXPECT_NEAR(rep.rows[0].ns_cm2 + rep.rows[1].ns_cm2, whole, 1e-12 * whole);
    // The segment 333..334 nm runs from 1e18 to 2e16; 0.3 nm of it is the first layer's.
    const double first = 1e18 * 333e-7 + 0.5 * (1e18 + (1e18 + (2e16 - 1e18) * 0.3)) * 0.3e-7;
    EXPECT_NEAR(rep.rows[0].ns_cm2, first, 1e-9 * first);
}

// Regression: rows carried no layer index, so a layer without a node shifted
// every row below it and readers took another layer's values.
TEST(Transport, LayerWithoutANodeHasNoRowAndRowsKeepTheirLayerIndex)
{
    // Nodes every 2 nm; the 0.5 nm layer from 2.2 to 2.7 nm holds none.
    const auto sim = request({ layer("GaAs", 2.2), layer("AlGaAs", 0.5, 0.3), layer("GaAs", 7.3) });
    const auto rep = compute_transport(sim,
        result(10.0, 2.0,
            [](double) {
                return 1e17;
            }),
        { .materials_path = MATS });
    ASSERT_EQ(rep.rows.size(), 2u);
    EXPECT_EQ(rep.rows[0].layer_index, 0u);
    EXPECT_EQ(rep.rows[1].layer_index, 2u);
    EXPECT_EQ(rep.row_for_layer(1), nullptr);
    EXPECT_EQ(rep.row_for_layer(2), &rep.rows[1]);

    // A layer whose range holds exactly one node gets a row: its share of
    // the segment it starts, 0.5 nm of 2 nm; a layer of no thickness on a
    // node gets a row with zero sheet densities.
    const auto one = compute_transport(
        request({ layer("GaAs", 2.0), layer("GaAs", 0.5), layer("GaAs", 7.5), layer("GaAs", 0.0) }),
        result(10.0, 2.0,
            [](double) {
                return 1e17;
            }),
        { .materials_path = MATS });
    ASSERT_EQ(one.rows.size(), 4u);
    EXPECT_NEAR(one.rows[1].ns_cm2, 1e17 * 0.5e-7, 1.0);
    EXPECT_NEAR(one.rows[2].ns_cm2, 1e17 * 7.5e-7, 1.0);
    EXPECT_EQ(one.rows[3].ns_cm2, 0.0);
    EXPECT_EQ(one.rows[3].gs_S_per_sq, 0.0);
}

TEST(Transport, MobilitySources)
{
    LayerInput user0 = layer("GaAs", 5.0);
    user0.mu_n_cm2Vs = 0.0; // an entered 0 is kept
    LayerInput user_n = layer("GaAs", 5.0);
    user_n.mu_n_cm2Vs = 3000.0;
    LayerInput graded = layer("AlGaAs", 5.0, 0.3);
    graded.alloy_fraction_end = 0.1;
    graded.alloy_grad_mode = "lin";
    const auto rep = compute_transport(request({ user0, user_n, graded }),
        result(15.0, 1.0,
            [](double) {
                return 1e17;
            }),
        { .materials_path = MATS });
    ASSERT_EQ(rep.rows.size(), 3u);
    EXPECT_EQ(rep.rows[0].mu_n_cm2Vs, 0.0);
    EXPECT_EQ(rep.rows[0].mu_n_src, "user");
    EXPECT_EQ(rep.rows[0].mu_p_src, "materials.json");
    EXPECT_EQ(rep.rows[1].mu_n_cm2Vs, 3000.0);
    EXPECT_EQ(rep.rows[1].mu_n_src, "user");
    EXPECT_EQ(rep.rows[1].mu_p_src, "materials.json");
    // Surface-side composition 0.3: 8000 - 22000 x + 10000 x^2 = 2300 cm^2/Vs.
    EXPECT_NEAR(rep.rows[2].mu_n_cm2Vs, 2300.0, 1e-9);
    EXPECT_NEAR(rep.rows[2].mu_p_cm2Vs, 370 - 970 * 0.3 + 740 * 0.09, 1e-9);
    EXPECT_EQ(rep.rows[2].x, 0.3);
}

// An alloy layer whose materials file gives no mobility curve is the user's
// to mend and is refused as such, naming the layer, the material and the
// curve; everything else that stops the report is a fault of the program or
// the caller and keeps its own kind.
TEST(Transport, Errors)
{
    const auto flat = result(10.0, 1.0, [](double) {
        return 1e17;
    });
    EXPECT_THROW(compute_transport(request({ layer("Unobtainium", 10.0) }), flat, { .materials_path = MATS }),
        LookupError);
    try {
        compute_transport(request({ layer("AlGaAs", 10.0) }), flat, { .materials_path = MATS });
        ADD_FAILURE();
    } catch (const RequestValueError&) {
        ADD_FAILURE() << "a layer without composition is not the materials file's fault";
    } catch (const InvalidValueError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("mu_e"));
    }
    auto bad = flat;
    bad.p_m3.pop_back();
    const auto fault = [](const auto& f) {
        try {
            f();
        } catch (const RequestValueError& e) {
            return std::string("the user's error: ") + e.what();
        } catch (const Error&) {
            return std::string("fault");
        }
        return std::string("no error");
    };
    EXPECT_EQ(fault([&] {
        compute_transport(request({ layer("GaAs", 10.0) }), bad, { .materials_path = MATS });
    }),
        "fault");
    EXPECT_THROW(compute_transport(request({ layer("GaAs", 10.0) }), bad, { .materials_path = MATS }),
        InvalidValueError);
    EXPECT_THROW(compute_transport(
                     request({ layer("GaAs", 10.0) }), PoissonSolverResult {}, { .materials_path = MATS }),
        LookupError);
    auto falling = flat;
    std::swap(falling.x_nm[3], falling.x_nm[4]);
    EXPECT_EQ(fault([&] {
        compute_transport(request({ layer("GaAs", 10.0) }), falling, { .materials_path = MATS });
    }),
        "fault");
    EXPECT_THROW(compute_transport(request({ layer("GaAs", 10.0) }), flat,
                     { .materials_path = "/nonexistent/materials.json" }),
        Error);
}

TEST(Transport, AnAlloyWithoutAMobilityCurveIsTheUsersToMend)
{
    namespace fs = std::filesystem;
    const auto flat = result(20.0, 1.0, [](double) {
        return 1e17;
    });
    const fs::path dir = fs::temp_directory_path() / ("quorvane_transport_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Remove {
        fs::path p;
        ~Remove() { fs::remove_all(p); }
    } remove { dir };
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(std::ifstream(MATS));
    for (auto& m : doc["materials"])
        if (m["name"] == "AlGaAs")
            m["curves"].erase("hmo");
    const std::string path = (dir / "materials.json").string();
    std::ofstream(path) << doc.dump(1);

    const auto rows = [](std::optional<double> mu_p) {
        LayerInput alloy = layer("AlGaAs", 10.0, 0.3);
        alloy.mu_p_cm2Vs = mu_p;
        return request({ layer("GaAs", 10.0), alloy });
    };
    try {
        compute_transport(rows(std::nullopt), flat, { .materials_path = path });
        ADD_FAILURE() << "no error";
    } catch (const RequestValueError& e) {
        EXPECT_STREQ(e.what(),
            "Layer 2 (AlGaAs): the materials file gives AlGaAs no curve 'hmo' (the hole mobility), which the "
            "transport report reads for a layer without an entered mobility.");
    }
    // An entered hole mobility needs no curve: the electrons' is read alone.
    const auto rep = compute_transport(rows(250.0), flat, { .materials_path = path });
    ASSERT_EQ(rep.rows.size(), 2u);
    EXPECT_EQ(rep.rows[1].mu_p_cm2Vs, 250.0);
    EXPECT_NEAR(rep.rows[1].mu_n_cm2Vs, 2300.0, 1e-9);
}
