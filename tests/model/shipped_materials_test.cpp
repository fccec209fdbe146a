// SPDX-License-Identifier: MIT
// The shipped materials database against textbook values.
#include "model/decimal_number.hpp"
#include "model/materials_db.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>

using namespace quorvane;

namespace {

const MaterialDB& shipped()
{
    static const MaterialDB mats =
        load_materials_database(std::string(QUORVANE_RESOURCE_DIR) + "/materials.json");
    return mats;
}

TEST(ShippedMaterials, ListsEveryNamedMaterialWithASource)
{
    const char* names[] = { "AlGaAs", "GaAs", "SIGaAs", "InGaAs", "AlAs", "InAs", "InP", "SIInP", "GaP", "Si",
        "SiO2", "InGaAs_InP", "InAlAs_InP", "GaN", "PGaN", "MnTe_NiAs", "MgTe_NiAs", "Al2O3", "HfO2",
        "Si3N4" };
    // A named source: a cited paper (its year in parentheses) or one of the standard compilations.
    const std::regex source(R"(\((19|20)\d\d\)|Ioffe|Sze & Ng|Madelung)");
    for (const char* n : names) {
        ASSERT_TRUE(shipped().contains(n)) << n;
        EXPECT_TRUE(std::regex_search(shipped().at(n).comment(), source))
            << n << " needs a description naming its source: " << shipped().at(n).comment();
    }
    EXPECT_TRUE(shipped().at("AlGaAs").is_ternary());
    EXPECT_TRUE(shipped().at("InGaAs").is_ternary());
    EXPECT_EQ(shipped().at("MnTe").name(), "MnTe_NiAs");
    EXPECT_EQ(shipped().at("B8-MgTe").name(), "MgTe_NiAs");
    EXPECT_GT(materials_revision(std::string(QUORVANE_RESOURCE_DIR) + "/materials.json"), 0);
}

// The loader refuses values the solver cannot mean; every value of the
// shipped file passes and is kept exactly as written (only the GaAs gaps are
// tied to the AlGaAs curve, which gives the same 1.424 eV).
TEST(ShippedMaterials, LoadsEveryValueAsWritten)
{
    std::ifstream in(std::string(QUORVANE_RESOURCE_DIR) + "/materials.json");
    const auto file = nlohmann::ordered_json::parse(in);
    // A number written as text, read with "." as the point whatever the locale.
    const auto number = [](const nlohmann::ordered_json& v) {
        if (!v.is_string())
            return v.get<double>();
        const std::string text = v.get<std::string>();
        double x = std::nan("");
        const auto res = read_double(text.data(), text.data() + text.size(), x);
        return res.ec == std::errc() && res.ptr == text.data() + text.size() ? x : std::nan("");
    };
    std::size_t values = 0;
    for (const auto& entry : file.at("materials")) {
        const std::string name = entry.at("name");
        const auto& mat = shipped().at(name);
        if (entry.contains("params")) {
            for (const auto& [key, v] : entry.at("params").items()) {
                EXPECT_EQ(mat.get(key), number(v)) << name << " " << key;
                ++values;
            }
        } else {
            const auto* t = mat.as_ternary();
            ASSERT_NE(t, nullptr) << name;
            for (const auto& [key, segs] : entry.at("curves").items()) {
                std::vector<QuadSegment> expected;
                for (const auto& seg : segs)
                    expected.push_back(
                        { number(seg.at("x")[0]), number(seg.at("x")[1]), number(seg.at("coeffs")[0]),
                            number(seg.at("coeffs")[1]), number(seg.at("coeffs")[2]) });
                EXPECT_EQ(t->fields().raw_curves.at(key).segments, expected) << name << " " << key;
                ++values;
            }
        }
    }
    EXPECT_EQ(shipped().size(), file.at("materials").size());
    EXPECT_GT(values, 400u);
}

struct Textbook {
    const char* material;
    const char* key;
    std::optional<double> x;
    double expected;
    double tol;
};

class ShippedValue : public testing::TestWithParam<Textbook> { };

TEST_P(ShippedValue, MatchesTextbook)
{
    const auto& c = GetParam();
    EXPECT_NEAR(shipped().at(c.material).get(c.key, c.x), c.expected, c.tol)
        << c.material << " " << c.key << (c.x ? " at x = " + std::to_string(*c.x) : std::string());
}

INSTANTIATE_TEST_SUITE_P(Textbook, ShippedValue,
    testing::Values(Textbook { "GaAs", "Eg_eV", std::nullopt, 1.424, 1e-12 },
        Textbook { "GaAs", "eps_r", std::nullopt, 12.9, 1e-12 },
        Textbook { "AlGaAs", "eg", 0.0, 1.424, 1e-12 }, // anchored to GaAs
        Textbook { "AlGaAs", "eg", 0.3, 1.798, 0.005 }, // 1.424 + 1.247 x
        Textbook { "AlGaAs", "er", 1.0, 10.06, 0.005 }, // AlAs static permittivity
        Textbook { "AlAs", "Eg_eV", std::nullopt, 2.16, 0.01 },
        Textbook { "AlAs", "eps_r", std::nullopt, 10.06, 0.005 },
        Textbook { "Si", "Eg_eV", std::nullopt, 1.12, 1e-12 },
        Textbook { "Si", "eps_r", std::nullopt, 11.7, 1e-12 },
        Textbook { "InGaAs", "eg", 0.53, 0.75, 0.015 }, // In0.53Ga0.47As
        Textbook { "InGaAs", "eg", 0.0, 1.424, 1e-9 }, Textbook { "InGaAs", "eg", 1.0, 0.354, 1e-9 },
        Textbook { "InGaAs_InP", "Eg_eV", std::nullopt, 0.75, 0.015 },
        Textbook { "InAs", "Eg_eV", std::nullopt, 0.354, 1e-9 },
        Textbook { "InP", "Eg_eV", std::nullopt, 1.344, 1e-9 },
        Textbook { "SiO2", "eps_r", std::nullopt, 3.9, 1e-12 },
        Textbook { "GaN", "Eg_eV", std::nullopt, 3.44, 0.01 }));

TEST(ShippedMaterials, BinariesCarryPhysicalBandAndTransportValues)
{
    // A zero mass or permittivity would make a density of states or the Poisson
    // operator vanish; semiconductors also need binding energies and mobilities.
    for (const auto& [name, mat] : shipped()) {
        const auto* b = mat->as_binary();
        if (b == nullptr)
            continue;
        const auto& f = b->fields();
        EXPECT_GT(f.Eg_eV, 0.0) << name;
        EXPECT_GE(f.eps_r, 1.0) << name;
        EXPECT_GT(f.me, 0.0) << name;
        EXPECT_GE(f.val, 1.0) << name;
        EXPECT_GT(f.mh, 0.0) << name;
        EXPECT_GT(f.mlh, 0.0) << name;
        EXPECT_LE(f.mlh, f.mh) << name << ": light holes are the lighter band";
        if (!f.is_insulator) {
            EXPECT_GT(f.Ed_eV, 0.0) << name;
            EXPECT_GT(f.Ea_eV, 0.0) << name;
            EXPECT_GT(f.mu_e, 0.0) << name;
            EXPECT_GT(f.mu_h, 0.0) << name;
        }
    }
}

TEST(ShippedMaterials, AlloysAnswerEveryKeyTheSolverAsksPerNode)
{
    // Meshing, the Schroedinger solver, the transport report and the C-V runner
    // query these short keys at a node's composition.
    for (const char* alloy : { "AlGaAs", "InGaAs" })
        for (const char* key : { "eg", "dec", "er", "me", "val", "mh", "mlh", "ed", "ea", "emo", "hmo" })
            for (double x : { 0.0, 0.3, 0.5, 1.0 }) {
                const double v = shipped().at(alloy).get(key, x);
                EXPECT_TRUE(std::isfinite(v)) << alloy << " " << key << " " << x;
                if (std::string(key) != "dec") {
                    EXPECT_GT(v, 0.0) << alloy << " " << key << " " << x;
                }
            }
}

TEST(ShippedMaterials, AlloyCurvesMeetTheirEndBinaries)
{
    // Values at the ends of the alloy curves agree with the binaries, so graded
    // layers show no spurious offsets at the interfaces.
    const auto& m = shipped();
    for (const char* key : { "Eg_eV", "dec_eV", "eps_r", "me", "val", "mh", "mlh" }) {
        EXPECT_NEAR(m.at("AlGaAs").get(key, 0.0), m.at("GaAs").get(key), 1e-9) << key;
        EXPECT_NEAR(m.at("AlGaAs").get(key, 1.0), m.at("AlAs").get(key), 2e-3) << key;
        EXPECT_NEAR(m.at("InGaAs").get(key, 0.0), m.at("GaAs").get(key), 1e-9) << key;
        EXPECT_NEAR(m.at("InGaAs").get(key, 1.0), m.at("InAs").get(key), 2e-3) << key;
    }
}

TEST(ShippedMaterials, AlGaAsGapCrossesToIndirectContinuously)
{
    const auto& a = shipped().at("AlGaAs");
    EXPECT_NEAR(a.get("eg", 0.45 - 1e-9), a.get("eg", 0.45 + 1e-9), 0.005);
    EXPECT_NEAR(a.get("dec", 0.45 - 1e-9), a.get("dec", 0.45 + 1e-9), 1e-3);
    EXPECT_EQ(a.get("val", 0.3), 1.0);
    EXPECT_EQ(a.get("val", 0.8), 3.0);
    // Conduction-band share of the gap step in the direct range: ~57-65 % in the literature.
    const double share = a.get("dec", 0.3) / (a.get("eg", 0.3) - a.get("eg", 0.0));
    EXPECT_GT(share, 0.55);
    EXPECT_LT(share, 0.68);
}

TEST(ShippedMaterials, OffsetsOfLatticeMatchedInPSystem)
{
    const auto& m = shipped();
    // In0.53Ga0.47As / InP ~0.25 eV and In0.52Al0.48As / In0.53Ga0.47As ~0.5 eV conduction-band steps.
    EXPECT_NEAR(m.at("InP").get("dec_eV") - m.at("InGaAs_InP").get("dec_eV"), 0.25, 0.03);
    EXPECT_NEAR(m.at("InAlAs_InP").get("dec_eV") - m.at("InGaAs_InP").get("dec_eV"), 0.51, 0.03);
    // Si / SiO2 conduction-band offset ~3.1-3.2 eV.
    EXPECT_NEAR(m.at("SiO2").get("dec_eV") - m.at("Si").get("dec_eV"), 3.15, 0.1);
}

TEST(ShippedMaterials, InsulatorsAndNarrowingCoefficients)
{
    const auto& m = shipped();
    for (const char* n : { "SiO2", "Al2O3", "HfO2", "Si3N4" })
        EXPECT_TRUE(m.at(n).is_insulator()) << n;
    EXPECT_FALSE(m.at("GaAs").is_insulator());
    // Si carries all three narrowing coefficients; ~0.12 eV at 1e20 cm^-3 (Slotboom & de Graaf).
    const auto& si = m.at("Si");
    const double dEg =
        std::min(si.get("bgn_A_eV") * std::log10(1e20 / si.get("bgn_N0_cm3")), si.get("bgn_dEg_max_eV"));
    EXPECT_NEAR(dEg, 0.12, 0.01);
}

} // namespace
