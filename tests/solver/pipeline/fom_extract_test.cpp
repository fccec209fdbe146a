// SPDX-License-Identifier: MIT
// Figures of merit of synthetic results: group order, group failures, the
// swept-layer figures and the photoresponse block.
#include "model/errors.hpp"
#include "solver/pipeline/fom_extract.hpp"
#include "support/fixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace quorvane;
using ::testing::ElementsAre;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

using fixtures::input::layer;

SimulationInput request(std::vector<LayerInput> layers)
{
    return SimulationInput { .layers = std::move(layers),
        .boundary = BoundaryConditions(BoundaryType::OHMIC) };
}

/// Nodes every dx nm; electrons n(x) in cm^-3; field E(x) in V/cm.
SolveResult result(
    double total, double dx, const std::function<double(double)>& n_cm3,
    const std::function<double(double)>& E = [](double) {
        return 0.0;
    })
{
    SolveResult r;
    const auto N = static_cast<std::size_t>(std::llround(total / dx)) + 1;
    for (std::size_t i = 0; i < N; ++i) {
        const double x = dx * static_cast<double>(i);
        r.x_nm.push_back(x);
        r.n_m3.push_back(n_cm3(x) * 1e6);
        r.p_m3.push_back(0.0);
        r.Efield_Vpcm.push_back(E(x));
    }
    // A neutral record: the ionised donors are the free electrons.
    r.ND_ionized_m3 = r.n_m3;
    r.NA_ionized_m3 = r.p_m3;
    return r;
}

} // namespace

TEST(Foms, SevenFiguresInTableOrderWithoutPhotoBlock)
{
    // Neutral, fully ionised swept layer: the ionised fraction is 1.
    const auto sim = request({ layer("GaAs", 50, 1e17), layer("GaAs", 50, 5e17) });
    const auto out = result(
        100.0, 1.0,
        [](double x) {
            return x <= 50 ? 1e17 : 5e17;
        },
        [](double x) {
            return x == 30.0 ? -4e4 : 1e3;
        });
    const auto f = extract_foms(sim, out, { .layer_index = 1, .materials_path = MATS });
    EXPECT_THAT(f.keys(),
        ElementsAre("Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "nsheet_swept_cm2", "psheet_swept_cm2",
            "peak_field_Vpcm", "ionised_fraction_swept"));
    EXPECT_NEAR(f.at("ionised_fraction_swept"), 1.0, 1e-12);
    EXPECT_EQ(f.at("peak_field_Vpcm"), 4e4);
    EXPECT_EQ(f.at("psheet_cm2"), 0.0);
    // The interface node (50 nm, 1e17) belongs to both rows; the swept row's
    // first cell averages 1e17 and 5e17.
    const double swept = 3e17 * 1e-7 + 5e17 * 49e-7;
    EXPECT_NEAR(f.at("nsheet_swept_cm2"), swept, 1e6);
    EXPECT_NEAR(f.at("nsheet_cm2"), 1e17 * 5e-6 + swept, 1e6);
    EXPECT_FALSE(f.contains("QE_ext"));
    EXPECT_THROW(f.at("QE_ext"), LookupError);
}

TEST(Foms, MissingFiguresForWantOfData)
{
    const auto zero = result(100.0, 1.0, [](double) {
        return 0.0;
    });
    struct Case {
        const char* name;
        SimulationInput sim;
        long long index;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        { "nothing conducts", request({ layer("GaAs", 100, 1e17) }), 0,
            { "Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "nsheet_swept_cm2", "psheet_swept_cm2",
                "peak_field_Vpcm", "ionised_fraction_swept" } },
        { "index past the rows", request({ layer("GaAs", 100, 1e17) }), 1,
            { "Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "peak_field_Vpcm" } },
        { "negative index", request({ layer("GaAs", 100, 1e17) }), -1,
            { "Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "peak_field_Vpcm" } },
        { "compensated swept layer", request({ layer("GaAs", 100, 1e17, 1e17) }), 0,
            { "Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "nsheet_swept_cm2", "psheet_swept_cm2",
                "peak_field_Vpcm" } },
        { "unknown material", request({ layer("Unobtainium", 100, 1e17) }), 0,
            { "peak_field_Vpcm", "ionised_fraction_swept" } },
    };
    for (const auto& c : cases) {
        const auto f = extract_foms(c.sim, zero, { .layer_index = c.index, .materials_path = MATS });
        EXPECT_EQ(f.keys(), c.keys) << c.name;
    }
    const auto f = extract_foms(
        request({ layer("GaAs", 100, 1e17) }), zero, { .layer_index = 0, .materials_path = MATS });
    EXPECT_TRUE(std::isinf(f.at("Rsheet_ohm_sq")));
    EXPECT_EQ(f.at("nsheet_cm2"), 0.0);
    EXPECT_EQ(f.at("ionised_fraction_swept"), 0.0);

    // The middle 60 % of a thin swept layer holds no node; an empty field array stores nothing.
    auto sparse = result(100.0, 10.0, [](double) {
        return 1e17;
    });
    sparse.Efield_Vpcm.clear();
    const auto g =
        extract_foms(request({ layer("GaAs", 51, 1e17), layer("GaAs", 8, 1e17), layer("GaAs", 41, 1e17) }),
            sparse, { .layer_index = 1, .materials_path = MATS });
    EXPECT_FALSE(g.contains("ionised_fraction_swept"));
    EXPECT_FALSE(g.contains("peak_field_Vpcm"));

    // NaN in the field makes the peak NaN.
    auto nanfield = result(10.0, 1.0, [](double) {
        return 1e17;
    });
    nanfield.Efield_Vpcm[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(extract_foms(
        request({ layer("GaAs", 10, 1e17) }), nanfield, { .layer_index = 0, .materials_path = MATS })
                               .at("peak_field_Vpcm")));
}

TEST(Foms, GradedSweptLayerUsesItsSurfaceSideDoping)
{
    auto L = layer("GaAs", 100, 2e17);
    L.Nd_cm3_end = 1e15;
    const auto out = result(100.0, 1.0, [](double) {
        return 1e17;
    });
    const auto f = extract_foms(request({ L }), out, { .layer_index = 0, .materials_path = MATS });
    EXPECT_NEAR(f.at("ionised_fraction_swept"), 0.5, 1e-12);
}

// Regression: the ionised fraction was the free-carrier density over the
// doping, which collapses in a depleted layer whose donors are all ionised.
TEST(Foms, IonisedFractionComesFromTheIonisedDopants)
{
    // 100 nm n-layer (Nd 2e17) over a p-layer (Na 1e17): electrons only in
    // the neutral end of the n-layer beyond 70 nm, so its middle 20..80 nm is
    // mostly depleted.
    const auto sim = request({ layer("GaAs", 100, 2e17), layer("GaAs", 100, 0, 1e17) });
    auto out = result(200.0, 1.0, [](double x) {
        return x > 70 && x <= 100 ? 2e17 : 0.0;
    });
    const auto per_node = [&](const std::function<double(double)>& f) {
        std::vector<double> v;
        for (const double x : out.x_nm)
            v.push_back(f(x) * 1e6);
        return v;
    };
    struct Case {
        const char* name;
        std::function<double(double)> ND_ion_cm3, NA_ion_cm3;
        long long layer;
        double fraction;
    };
    const std::vector<Case> cases = {
        { "all donors ionised",
            [](double x) {
                return x <= 100 ? 2e17 : 0.0;
            },
            [](double x) {
                return x >= 100 ? 1e17 : 0.0;
            },
            0, 1.0 },
        { "donors partly frozen out",
            [](double x) {
                return x <= 100 ? 0.4 * 2e17 : 0.0;
            },
            [](double x) {
                return x >= 100 ? 1e17 : 0.0;
            },
            0, 0.4 },
        // The p-layer: acceptors counted against its net doping.
        { "acceptors of the swept layer",
            [](double x) {
                return x <= 100 ? 2e17 : 0.0;
            },
            [](double x) {
                return x >= 100 ? 0.75e17 : 0.0;
            },
            1, 0.75 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out.ND_ionized_m3 = per_node(c.ND_ion_cm3);
        out.NA_ionized_m3 = per_node(c.NA_ion_cm3);
        const auto f = extract_foms(sim, out, { .layer_index = c.layer, .materials_path = MATS });
        EXPECT_NEAR(f.at("ionised_fraction_swept"), c.fraction, 1e-12);
    }

    // Ionised densities missing or of the wrong length leave the figure out,
    // and only it: the free carriers are not reported under its name.
    for (const bool missing : { true, false }) {
        SCOPED_TRACE(missing ? "missing" : "wrong length");
        out.ND_ionized_m3 = per_node([](double) {
            return 2e17;
        });
        if (missing)
            out.ND_ionized_m3.clear();
        else
            out.ND_ionized_m3.pop_back();
        const auto f = extract_foms(sim, out, { .layer_index = 0, .materials_path = MATS });
        EXPECT_FALSE(f.contains("ionised_fraction_swept"));
        EXPECT_TRUE(f.contains("peak_field_Vpcm"));
    }
}

// Regression: the swept layer's sheet densities were taken at its position
// among the rows, which is another layer's row when a layer above it holds
// no mesh node.
TEST(Foms, SweptLayerFiguresComeFromItsOwnRow)
{
    const auto sim =
        request({ layer("GaAs", 2.2, 1e17), layer("GaAs", 0.5, 1e17), layer("GaAs", 7.3, 1e17) });
    const auto out = result(10.0, 2.0, [](double x) {
        return x < 2.5 ? 1e16 : 1e18;
    });
    auto f = extract_foms(sim, out, { .layer_index = 2, .materials_path = MATS });
    // Nodes 4..10 nm, and 2.7..4 nm of the segment from the node at 2 nm (1e16).
    const double n27 = 1e16 + (1e18 - 1e16) * 0.35;
    EXPECT_NEAR(f.at("nsheet_swept_cm2"), 1e18 * 6e-7 + 0.5 * (n27 + 1e18) * 1.3e-7, 1e6);
    f = extract_foms(sim, out, { .layer_index = 1, .materials_path = MATS }); // no row: both omitted
    EXPECT_FALSE(f.contains("nsheet_swept_cm2"));
    EXPECT_FALSE(f.contains("psheet_swept_cm2"));
    EXPECT_TRUE(f.contains("nsheet_cm2"));
}

TEST(Foms, PhotoresponseBlock)
{
    const auto sim = request({ layer("GaAs", 10, 1e17), layer("GaAs", 10, 1e17) });
    auto out = result(20.0, 1.0, [](double) {
        return 1e17;
    });
    out.photo =
        nlohmann::ordered_json::parse(R"({"emission": {"QE_ext": 0.1, "QE_int": 0.2, "QE_internal": 0.3},
        "optics": {"absorbed_fraction": 0.5, "absorbed_fraction_by_layer": [0.25]},
        "transport": {"tau_by_layer_s": [1e-9, 2e-9]}})");
    auto f = extract_foms(sim, out, { .layer_index = 1, .materials_path = MATS });
    EXPECT_EQ(f.keys().size(), 13u);
    EXPECT_EQ(f.at("QE_internal"), 0.3);
    EXPECT_EQ(f.at("absorbed_fraction"), 0.5);
    EXPECT_TRUE(std::isnan(f.at("absorbed_swept")));
    EXPECT_NEAR(f.at("tau_swept_ns"), 2.0, 1e-12);

    out.photo = nlohmann::ordered_json::parse(R"({"emission": {"QE_ext": 0.1}})");
    f = extract_foms(sim, out, { .layer_index = 0, .materials_path = MATS });
    EXPECT_TRUE(f.contains("QE_ext"));
    EXPECT_FALSE(f.contains("QE_int"));
    out.photo = nlohmann::ordered_json::parse(R"({"optics": {}})");
    f = extract_foms(sim, out, { .layer_index = 0, .materials_path = MATS });
    EXPECT_FALSE(f.contains("QE_ext"));
    EXPECT_EQ(f.size(), 7u);
    out.photo =
        nlohmann::ordered_json::parse(R"({"emission": {"QE_ext": 1, "QE_int": 1, "QE_internal": 1}})");
    f = extract_foms(sim, out, { .layer_index = 0, .materials_path = MATS });
    EXPECT_TRUE(std::isnan(f.at("absorbed_fraction")));
    EXPECT_TRUE(std::isnan(f.at("tau_swept_ns")));
}

TEST(Foms, ValuesKeepFirstSeenOrder)
{
    FomValues f;
    f.set("b", 1.0);
    f.set("a", 2.0);
    f.set("b", 3.0);
    EXPECT_THAT(f.keys(), ElementsAre("b", "a"));
    EXPECT_EQ(f.get("b"), 3.0);
    EXPECT_FALSE(f.get("c"));
}
