// SPDX-License-Identifier: MIT
#include "gui/common/report_text.hpp"
#include "support/environment_locale.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace quorvane;

namespace {

// Sets only the material and the thickness; every other field keeps its LayerInput default, so
// callers add doping and alloy fractions afterwards. Left alone, such a layer prints as undoped.
LayerInput layer(std::string material, double t_nm)
{
    LayerInput L;
    L.material = std::move(material);
    L.thickness_nm = t_nm;
    return L;
}

/// Two layers and a substrate row: GaAs n 1e18; graded AlGaAs p; GaAs p substrate.
SimulationInput two_layer_request()
{
    SimulationInput sim { .boundary = BoundaryType::SCHOTTKY };
    LayerInput a = layer("GaAs", 50);
    a.Nd_cm3 = 1e18;
    LayerInput b = layer("AlGaAs", 120);
    // The plain fields hold the surface end of a grading and the _end fields the rear end, so this
    // layer prints as x=0.3 → 0.1 and 5e+18 → 1e+16.
    b.alloy_fraction = 0.3;
    b.alloy_fraction_end = 0.1;
    b.Na_cm3 = 5e18;
    b.Na_cm3_end = 1e16;
    sim.layers = { a, b };
    SubstrateInput s;
    s.material = "GaAs";
    s.Na_cm3 = 1e16;
    sim.substrate = s;
    return sim;
}

} // namespace

TEST(ReportText, WholeReportOfASmallRequestByteForByte)
{
    // Numbers with a point whatever the locale of the run.
    ASSERT_NO_FATAL_FAILURE(fixtures::expect_environment_locale());
    const SimulationInput sim = two_layer_request();
    // A fixed line is passed in, so the expected text does not depend on the clock or the build.
    const std::string provenance =
        "Quorvane 1.0.0 (standard build)  \u00B7  materials revision 3  \u00B7  2026-03-14 09:05";
    // White space at both ends goes, including the indent of the first line, and one line feed
    // closes the report. The two spaces after "0.8 V" lie inside the body and stay.
    const std::string body = "\n\n  Surface potential: 0.8 V  \n\nSheet density: 1e+12 cm\u207B\u00B2 \t\n\n";
    // The material is padded to 26 characters, then come a space and the thickness in 8. "AlGaAs
    // (x=0.3 → 0.1)" is 20 characters, so 6 + 1 + 3 = 10 spaces stand before 120.0; the arrow
    // counts as one character although it takes several bytes in UTF-8.
    const std::string expected =
        "Model Results\n"
        "\n"
        "Quorvane 1.0.0 (standard build)  \u00B7  materials revision 3  \u00B7  2026-03-14 09:05\n"
        "\n"
        "Layer structure (surface \u2192 rear)\n"
        "   1  GaAs                           50.0 nm   n-type 1e+18 cm\u207B\u00B3\n"
        "   2  AlGaAs (x=0.3 \u2192 0.1)          120.0 nm   p-type 5e+18 \u2192 1e+16 cm\u207B\u00B3\n"
        "  Rear reference: GaAs, p-type 1e+16 cm\u207B\u00B3 (semi-infinite; not meshed)\n"
        "\n"
        "Surface potential: 0.8 V  \n"
        "\n"
        "Sheet density: 1e+12 cm\u207B\u00B2\n";
    EXPECT_EQ(compose_report_text("Model Results", provenance, format_layer_structure(&sim), body), expected);
}

TEST(ReportText, PartsThatAreEmptyAreLeftOut)
{
    struct Case {
        const char* title;
        const char* structure;
        const char* body;
        const char* expected;
    };
    // The provenance is "P" in every case. Parts are joined by one blank line, and an empty part
    // takes its separator with it, so no case starts with a line feed or shows two blank lines in
    // a row.
    const Case cases[] = {
        { "", "", "", "P\n" }, // provenance alone, one line feed
        { "", "", " \n\t\n ", "P\n" }, // white-space body counts as empty
        { "T", "", "body", "T\n\nP\n\nbody\n" }, // no request: no structure part
        { "", "S1\nS2", "\n\nbody  \n", "P\n\nS1\nS2\n\nbody\n" },
        { "T", "S", "", "T\n\nP\n\nS\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose_report_text(c.title, "P", c.structure, c.body), c.expected)
            << "title '" << c.title << "' body '" << c.body << "'";
}

TEST(ReportText, GradedValuesAndDopingTexts)
{
    EXPECT_EQ(_fmt_graded(0.3, std::nullopt), "0.3");
    EXPECT_EQ(_fmt_graded(0.3, 0.3), "0.3") << "equal ends: no arrow";
    // Both ends print as 1e+18 at three significant digits, but the doubles differ, so the arrow
    // appears.
    EXPECT_EQ(_fmt_graded(1e18, 1.0004e18), "1e+18 \u2192 1e+18") << "equality is tested before rounding";
    // With three significant digits 100 still prints in full, while 1000 switches to the exponent
    // form.
    EXPECT_EQ(_fmt_graded(1000, 0.00001), "1e+03 \u2192 1e-05");
    // An end of 0 is a real value and gets its arrow; only a missing end drops it.
    EXPECT_EQ(_fmt_graded(100, 0), "100 \u2192 0");

    EXPECT_EQ(_material_text("GaAs", std::nullopt, 0.2), "GaAs") << "no surface fraction: name alone";
    EXPECT_EQ(_material_text("AlGaAs", 0.3, std::nullopt), "AlGaAs (x=0.3)");

    struct Case {
        double na;
        std::optional<double> na_end;
        double nd;
        std::optional<double> nd_end;
        const char* expected;
    };
    // The larger of the two surface values names the type, and equal values give undoped. In the
    // last row the donors end at 1e19, far above the acceptors' 1e16, yet the layer stays p-type
    // because 5e18 exceeds 1e15 at the surface.
    const Case cases[] = {
        { 0, {}, 0, {}, "undoped" },
        { 1e17, {}, 1e17, {}, "undoped" },
        { 1e16, {}, 1e18, {}, "n-type 1e+18 cm\u207B\u00B3" }, // minority dopant not mentioned
        { 0, {}, 0, 1e18, "undoped" }, // only the surface side decides
        { 5e18, 1e16, 1e15, 1e19, "p-type 5e+18 \u2192 1e+16 cm\u207B\u00B3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(_doping_text(c.na, c.na_end, c.nd, c.nd_end), c.expected) << c.na << " / " << c.nd;
}

TEST(ReportText, LayerStructureEdgeCases)
{
    // A null pointer and an empty optional both mean no request and give an empty text, which
    // compose_report_text then leaves out. A request without layers still gets its heading.
    EXPECT_EQ(format_layer_structure(nullptr), "");
    EXPECT_EQ(format_layer_structure(std::optional<SimulationInput> {}), "");

    SimulationInput empty { .boundary = BoundaryType::SCHOTTKY };
    EXPECT_EQ(format_layer_structure(&empty), "Layer structure (surface \u2192 rear)\n  (no layers)");

    SubstrateInput open;
    // An open rear takes precedence: the material and the doping set below must not show up in the
    // text.
    open.rear_open = true;
    open.material = "ignored";
    open.Nd_cm3 = 1e18;
    empty.substrate = open;
    EXPECT_EQ(format_layer_structure(&empty),
        "Layer structure (surface \u2192 rear)\n  (no layers)\n"
        "  Rear reference: open (zero-field) rear; bands terminate at zero field, no reservoir");

    // A material text wider than its column moves the rest of the line; the
    // hundredth layer's number takes three characters.
    SimulationInput many { .boundary = BoundaryType::SCHOTTKY };
    for (int i = 0; i < 100; ++i)
        many.layers.push_back(layer(i == 0 ? "AVeryLongMaterialNameOfThirty1" : "GaAs", 2.0));
    const std::string text = format_layer_structure(&many);
    EXPECT_NE(
        text.find("\n   1  AVeryLongMaterialNameOfThirty1" + std::string(6, ' ') + "2.0 nm   undoped\n"),
        std::string::npos)
        << text;
    // GaAs needs 22 spaces to fill its 26 characters, then 1 as separator and 5 to right-align
    // "2.0" in 8. The 30-character name above has no padding left, hence only 6 spaces there.
    EXPECT_NE(
        text.find("\n  100  GaAs" + std::string(22 + 1 + 5, ' ') + "2.0 nm   undoped"), std::string::npos);
    EXPECT_EQ(text.back(), 'd') << "no final line feed";
}

TEST(ReportText, ProvenanceLine)
{
    std::tm t {};
    // std::tm counts years from 1900 and months from 0, so month 2 is March. Day 4, hour 9 and
    // minute 5 have one digit each and show that the line pads with zeros.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 5;
    const std::string line = detail::report_provenance_at(t);
    EXPECT_TRUE(std::regex_match(line,
        std::regex(
            "Quorvane 1\\.0\\.0 \\((standard|photocathode) build\\)  \u00B7  materials revision [0-9?]+  "
            "\u00B7  2026-03-04 09:05")))
        << line;
    // This call takes the current time, so only the shape of the line can be checked; regex_match
    // demands that the whole line fits.
    EXPECT_TRUE(std::regex_match(report_provenance(),
        std::regex("Quorvane 1\\.0\\.0 \\(.* build\\)  \u00B7  materials revision [0-9?]+  \u00B7  "
                   "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")))
        << report_provenance();
}
