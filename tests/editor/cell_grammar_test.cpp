// SPDX-License-Identifier: MIT
// Number and graded-cell grammar, material-name folding, the alias map and
// its cache, the InGaAs note.
#include "editor/cell_grammar.hpp"
#include "model/errors.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace quorvane::editor {
namespace {

using fixtures::message_of;

TEST(ParseNumber, AcceptsOnlyDecimalNumbers)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        { "2.5", 2.5 },
        { "  2.5\t", 2.5 },
        { "-4", -4.0 },
        { "+.5", 0.5 },
        { "5.", 5.0 },
        { "1e18", 1e18 },
        { "1E-3", 1e-3 },
        { "-2.5e+2", -250.0 },
        { "1e-400", 0.0 }, // underflow reads as zero
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "2,5", std::nullopt },
        { "1,000", std::nullopt },
        { "2.5 nm", std::nullopt },
        { "1 2", std::nullopt },
        { "1/2", std::nullopt },
        { ".", std::nullopt },
        { "e5", std::nullopt },
        { "1e", std::nullopt },
        { "1e+", std::nullopt },
        { "1.2.3", std::nullopt },
        { "--1", std::nullopt },
        { "nan", std::nullopt },
        { "NaN", std::nullopt },
        { "inf", std::nullopt },
        { "-Infinity", std::nullopt },
        { "0x10", std::nullopt },
        { "1_000", std::nullopt },
        { "1e400", std::nullopt }, // beyond the double range: never infinity
        { "-1e400", std::nullopt },
        { "99999999999999999999999999999999e99999999999", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number(c.text), c.value);
    }
}

TEST(ParseGradientText, ExamplesAndErrors)
{
    struct Case {
        const char* text;
        const char* default_mode;
        std::optional<GradedValue> value; // nullopt: error
        const char* message = "";
    };
    const Case cases[] = {
        { "1e18", "ln", GradedValue { 1e18, {}, {} } },
        { "1e18/1e17", "ln", GradedValue { 1e17, 1e18, "ln" } },
        { "1e18/1e17", "lin", GradedValue { 1e17, 1e18, "lin" } },
        { "20 / 35 LIN", "ln", GradedValue { 35, 20, "lin" } },
        { "1e18 ln", "lin", GradedValue { 1e18, {}, {} } },
        { "30/0 lin", "ln", GradedValue { 0, 30, "lin" } },
        { "  7  ", "lin", GradedValue { 7, {}, {} } },
        { "1e18/0", "ln", std::nullopt, "Log gradient requires positive start and end values" },
        { "-1/5", "ln", std::nullopt, "Log gradient requires positive start and end values" },
        { "1 2", "lin", std::nullopt, "Could not parse gradient expression '1 2'" },
        { "1/2/3", "lin", std::nullopt, "'2/3' is not a number" },
        { "1 / 2 / 3", "lin", std::nullopt, "Could not parse gradient expression '1 / 2 / 3'" },
        { "1/2ln", "lin", std::nullopt, "'2ln' is not a number" },
        { "lin", "lin", std::nullopt, "'lin' is not a number" },
        { "nan/1", "lin", std::nullopt, "'nan' is not a number" },
        { "1/", "lin", std::nullopt, "Could not parse gradient expression '1/'" },
        { "   ", "lin", std::nullopt, "Empty value" },
        { "1/2", "log", std::nullopt, "Gradient mode must be 'lin' or 'ln' (got 'log')" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value) {
            EXPECT_EQ(_parse_gradient_text(c.text, c.default_mode), *c.value);
        } else {
            EXPECT_THROW(_parse_gradient_text(c.text, c.default_mode), InvalidValueError);
            EXPECT_EQ(message_of([&] {
                _parse_gradient_text(c.text, c.default_mode);
            }),
                c.message);
        }
    }
    // The unparsed text is quoted as passed, before trimming.
    EXPECT_EQ(message_of([] {
        _parse_gradient_text(" 1 2 ");
    }),
        "Could not parse gradient expression ' 1 2 '");
    // The default mode is "lin".
    EXPECT_EQ(_parse_gradient_text("1/2").mode, "lin");
}

TEST(CellGrammar, LongPastedCellsAreReadWithoutRecursion)
{
    // A cell pasted with hundreds of thousands of characters.
    const std::string digits(300000, '1');
    EXPECT_EQ(message_of([&] {
        _parse_gradient_text(digits);
    }),
        "'" + digits + "' is not a number");
    EXPECT_TRUE(_parse_gradient_text("0." + digits + "/1 lin").substrate.has_value());
    EXPECT_THROW(_parse_gradient_text("1 " + std::string(300000, ' ') + "x"), InvalidValueError);
    EXPECT_EQ(parse_number(std::string(300000, '0') + "1.5"), 1.5);
}

std::shared_ptr<const MaterialLike> binary(std::string name)
{
    return std::make_shared<BinaryMaterial>(BinaryMaterialFields { .name = std::move(name) });
}

TEST(AliasMap, FoldsNamesAndAddsFixedSpellingsOfKnownMaterials)
{
    const MaterialDB db = load_materials_database(fixtures::shipped_materials_path());
    const AliasMap alias = build_alias_map(db);
    struct Case {
        const char* typed;
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        { "GaAs", "GaAs" }, { "  gaas ", "GaAs" }, { "GAAS", "GaAs" }, { "G a A s", "GaAs" },
        { "in gaas_inp", "InGaAs_InP" }, { "algaas", "AlGaAs" }, { "Ga-As", std::nullopt },
        { "GaAs_", std::nullopt }, { "", std::nullopt },
        { "MnTe", std::nullopt }, // legacy names resolve in the database, not here
        { "mnte_nias", "MnTe_NiAs" }, { "algan", std::nullopt }, // fixed spelling, but not in the database
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(normalise_material_name(std::string(c.typed), alias), c.canonical);
    }
    EXPECT_EQ(normalise_material_name(std::nullopt, alias), std::nullopt);

    // A database name folding like a fixed spelling is replaced by it;
    // without the material the fixed spelling is skipped.
    MaterialDB small;
    small.set("SIO2", binary("SIO2"));
    small.set("SiO2", binary("SiO2"));
    small.set("G A A S", binary("G A A S"));
    const AliasMap a = build_alias_map(small);
    EXPECT_EQ(a.at("sio2"), "SiO2");
    EXPECT_EQ(a.at("gaas"), "G A A S");
    EXPECT_EQ(known_material_names(a), "G A A S, SiO2"); // values only, each once
}

TEST(AliasMap, IsBuiltOnceAndKeptWhenTheFileChanges)
{
    detail::clear_material_alias_cache();
    const auto dir = std::filesystem::temp_directory_path() / "quorvane_alias_cache_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "materials.json";
    std::filesystem::copy_file(
        fixtures::shipped_materials_path(), path, std::filesystem::copy_options::overwrite_existing);

    // A first build that fails keeps nothing; the next call tries again.
    EXPECT_ANY_THROW(_material_alias_map(dir / "missing.json"));
    const AliasMap& first = _material_alias_map(path);
    EXPECT_EQ(first.at("gaas"), "GaAs");
    std::filesystem::remove(path);
    const AliasMap& second = _material_alias_map(path);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.at("gaas"), "GaAs");
    detail::clear_material_alias_cache();
    std::filesystem::remove_all(dir);
}

TEST(MaterialNote, OnlyGenericInGaAs)
{
    const std::string tail =
        " For lattice-matched In0.53Ga0.47As on InP, use the fixed material 'InGaAs_InP' "
        "instead of generic InGaAs at x=53%.";
    const std::string head = "Material note: generic 'InGaAs' is modelled as strained on GaAs.";
    EXPECT_EQ(
        _material_model_note("InGaAs", 0.2), head + " This row uses x=0.200 as the In fraction." + tail);
    EXPECT_EQ(_material_model_note("InGaAs", std::nullopt), head + tail);
    EXPECT_EQ(_material_model_note("InGaAs_InP", 0.53), std::nullopt);
    EXPECT_EQ(_material_model_note("GaAs", 0.2), std::nullopt);
}

} // namespace
} // namespace quorvane::editor
