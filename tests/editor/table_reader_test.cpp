// SPDX-License-Identifier: MIT
// Reading the layer table: substrate rows, markers, material lookup, graded
// cells, default doping, the problems with their row numbers, and the edits
// the read hands back to the table.
#include "editor/table_reader.hpp"
#include "model/errors.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::editor {

// GoogleTest finds this function through the namespaces of its argument, so it stands outside the
// unnamed namespace. The row it prints is the stored index counted from 0, one less than the "Row
// N" in the message text.
void PrintTo(const Problem& p, std::ostream* os)
{
    *os << p.title << ": " << p.text << " (row " << (p.row ? std::to_string(*p.row) : "none") << ")";
}

namespace {

/// The shipped database, plus materials of our own where a case needs them.
struct Materials {
    // Must stay ahead of the alias map, because members are initialised in the order they are
    // declared and the map is built from this database.
    MaterialDB db = load_materials_database(fixtures::shipped_materials_path());
    AliasMap alias = build_alias_map(db);

    // Both functions capture this object by pointer, so it has to outlive the access it hands out.
    // The alias map is passed by reference and the database as a copy, and both are looked up at
    // call time, so a material added later is seen as well.
    MaterialsAccess access() const
    {
        return MaterialsAccess { .alias_map = [this]() -> const AliasMap& {
                                    return alias;
                                },
            .load_database =
                [this] {
                    return db;
                } };
    }
    void add_binary(BinaryMaterialFields f)
    {
        // The name is copied out first because the next line moves the fields away. The alias map
        // is then rebuilt, since a name missing from it would not be recognised in a table.
        const std::string name = f.name;
        db.set(name, std::make_shared<BinaryMaterial>(std::move(f)));
        alias = build_alias_map(db);
    }
};

const Materials& shipped()
{
    // Loaded on first use and shared by the tests that leave it unchanged, so the file is not read
    // again for each case. It is const; a test that needs other materials builds its own object.
    static const Materials m;
    return m;
}

/// A table from rows of cell texts (missing trailing cells are empty).
TableSnapshot table(std::vector<std::vector<std::string>> rows)
{
    return TableSnapshot { std::move(rows) };
}

// Default doping is on unless a case turns it off. The material default for m is the shared
// shipped database.
TableReadOutcome read(const TableSnapshot& t, bool default_doping = true, const Materials& m = shipped())
{
    return read_layer_table(
        t, { .material_default_doping = default_doping, .barrier_text = "schottky" }, m.access());
}

// Returns the problem held in the outcome, or a fixed "(none)" one when the read succeeded, so a
// comparison fails with readable text instead of an exception. The result points into the outcome,
// so it must not be kept longer than that.
const Problem& problem_of(const TableReadOutcome& o)
{
    static const Problem none { "(none)", "(no problem)" };
    const auto* p = std::get_if<Problem>(&o.result);
    return p ? *p : none;
}

// Counterpart for a successful read. An unexpected problem is recorded as a failure together with
// its text, and an empty read is returned so that no null pointer is followed. The reference
// points into the outcome, so callers that keep it must give the outcome a name first.
const TableRead& read_of(const TableReadOutcome& o)
{
    static const TableRead none;
    const auto* r = std::get_if<TableRead>(&o.result);
    EXPECT_NE(r, nullptr) << problem_of(o).text;
    return r ? *r : none;
}

TEST(SubstrateRow, Cases)
{
    // Material cell, fraction, p, n, dopant depth, contact voltage; the
    // row sits at table index 4 so messages say "Row 5".
    struct Case {
        std::vector<std::string> cells;
        std::optional<SubstrateInput> record; // nullopt: ignored or problem
        Problem problem {}; // empty title: no problem
    };
    // Builds the expected record of a substrate with a material. The dopant depth stays empty, and
    // the closing false marks it as not open.
    const auto sub = [](std::string m, std::optional<double> x, double na, double nd,
                         std::optional<double> v = {}) {
        return SubstrateInput { std::move(m), x, na, nd, {}, v, false };
    };
    // An open substrate has no material, no doping and no contact voltage; the last field alone
    // sets it apart.
    const SubstrateInput open { "", {}, 0.0, 0.0, {}, {}, true };
    const std::string unknown_tail = "' not recognised.\nUse e.g. 'substrate: GaAs' or 'substrate: AlGaAs'.";
    // A bare "substrate" is ignored without a look at its other cells, and an open one does not
    // read its doping cells either, so "abc" there does no harm. Only the first colon separates,
    // which makes "GaAs: x" one unknown name. The fraction is typed in percent, so 30 is stored as
    // 0.3; AlGaAs must have one, while GaAs may leave it blank. Gradients are refused throughout,
    // and "nan" does not count as a number.
    const Case cases[] = {
        { { "substrate", "x", "abc", "abc", "abc", "abc", "abc", "abc" }, std::nullopt },
        { { "substrate:" }, std::nullopt,
            { "Missing value", "Row 5: substrate material missing after ':'.", 4 } },
        { { "substrate:    " }, std::nullopt,
            { "Missing value", "Row 5: substrate material missing after ':'.", 4 } },
        { { "substrate: OPEN", "", "abc", "abc" }, open },
        { { "substrate:floating" }, open },
        { { "Substrate : NONE" }, open },
        { { "substrate: open rear" }, std::nullopt,
            { "Unknown substrate material", "Substrate material 'open rear" + unknown_tail, 4 } },
        { { "substrate: GaAs: x" }, std::nullopt,
            { "Unknown substrate material", "Substrate material 'GaAs: x" + unknown_tail, 4 } },
        { { "substrate: algaas", "", "30" }, sub("AlGaAs", 0.3, 0, 0) },
        { { "substrate: algaas" }, std::nullopt,
            { "Missing value", "Row 5: substrate mole fraction x (%) missing for AlGaAs.", 4 } },
        { { "substrate: GaAs", "", "10" }, sub("GaAs", 0.1, 0, 0) },
        { { "substrate: AlGaAs", "", "30/0 lin" }, std::nullopt,
            { "Bad value", "Row 5: substrate alloy fraction must be a single value.", 4 } },
        { { "substrate: AlGaAs", "", "3 0" }, std::nullopt,
            { "Bad value",
                "Row 5: invalid substrate alloy fraction '3 0'. Could not parse gradient expression '3 0'",
                4 } },
        { { "substrate: GaAs", "", "", "1e18/1e17" }, std::nullopt,
            { "Bad value", "Row 5: substrate p-doping must be a single value.", 4 } },
        { { "substrate: GaAs", "", "", "", "x" }, std::nullopt,
            { "Bad value", "Row 5: invalid substrate n-doping 'x'. 'x' is not a number", 4 } },
        { { "substrate: GaAs", "", "", "1e17", "0" }, sub("GaAs", {}, 1e17, 0) },
        { { "substrate: GaAs", "", "", "1e17", "1e17" }, std::nullopt,
            { "Bad value", "Row 5: substrate cannot have both p and n doping.", 4 } },
        { { "substrate: GaAs" }, sub("GaAs", {}, 0, 0) }, // no default doping filled in
        { { "substrate: GaAs", "", "", "", "", "", "", "0.5" }, sub("GaAs", {}, 0, 0, 0.5) },
        { { "substrate: GaAs", "", "", "", "", "", "", "abc" }, std::nullopt,
            { "Bad value", "Row 5: substrate contact voltage must be a number.", 4 } },
        { { "substrate: GaAs", "", "", "", "", "nan" }, std::nullopt,
            { "Bad value", "Row 5: substrate dopant depth must be a number.", 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells[0]);
        // Four empty rows put the tested row at index 4, which tells the stored index apart from
        // the number 5 in the messages.
        const TableSnapshot t = table({ {}, {}, {}, {}, c.cells });
        const SubstrateOutcome o = _parse_substrate_row(t, 4, c.cells[0], shipped().access());
        // A case with a record expects that record, one with a problem title expects that problem,
        // and one with neither expects the row to be ignored.
        if (c.record) {
            ASSERT_TRUE(std::holds_alternative<SubstrateInput>(o));
            EXPECT_EQ(std::get<SubstrateInput>(o), *c.record);
        } else if (!c.problem.title.empty()) {
            ASSERT_TRUE(std::holds_alternative<Problem>(o));
            EXPECT_EQ(std::get<Problem>(o), c.problem);
        } else {
            EXPECT_TRUE(std::holds_alternative<SubstrateIgnored>(o));
        }
    }
}

TEST(SubstrateRow, Recognition)
{
    // Case and outer blanks do not matter. The word must stand alone or be followed by a colon,
    // with blanks allowed between them, so "substrate GaAs" without a colon is not a substrate
    // row.
    for (const char* yes :
        { "Substrate", "  SUBSTRATE  ", "substrate: GaAs", "Substrate :open", "substrate:" })
        EXPECT_TRUE(is_substrate_text(yes)) << yes;
    for (const char* no : { "substrates", "substrate GaAs", "", "GaAs", "sub strate:" })
        EXPECT_FALSE(is_substrate_text(no)) << no;
    // The length of the gap before the colon must not matter. A matcher that recursed once per
    // character could run out of stack on this text.
    EXPECT_TRUE(is_substrate_text("substrate" + std::string(300000, ' ') + ": GaAs"));
}

TEST(LayerTable, ReadsLayersMarkersAndSubstrate)
{
    // Mixes each kind of row the reader tells apart, so that the positions in the result differ
    // from the positions in the table.
    const TableSnapshot t = table({
        { "", "abc" }, // blank material: skipped whole
        { "gaas", "10", "", "0", "1e18", "0.006", "4000", "0.5" },
        { "4*{" },
        { "AlGaAs", "20", "20/35", "1e18/1e17", "", "", "300" },
        { "}" },
        { "  " },
        { "AlGaAs", "5", "30", "1e18/0 lin" },
        { "substrate: GaAs", "", "", "1e17" },
        { "substrate" },
    });
    const TableReadOutcome o = read(t);
    const TableRead& r = read_of(o);
    // Nine table rows give five entries: three layers and two markers. The two blank rows drop
    // out, and the two substrate rows are handled apart from the layers.
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.rows[1].material, "4*{");
    // A marker keeps its text in the material field and has no layer, so code that walks the rows
    // must test for a layer before using it.
    EXPECT_FALSE(r.rows[1].layer);
    EXPECT_EQ(r.rows[3].material, "}");

    const LayerInput& top = *r.rows[0].layer;
    EXPECT_EQ(top.material, "GaAs");
    EXPECT_EQ(top.thickness_nm, 10.0);
    EXPECT_EQ(top.Na_cm3, 0.0);
    EXPECT_EQ(top.Nd_cm3, 1e18);
    EXPECT_EQ(top.dopant_depth_eV, 0.006);
    // There is one mobility cell for both carriers, and the doping decides where it goes. This
    // layer is n-doped, so 4000 is the electron mobility and the hole mobility stays empty.
    EXPECT_EQ(top.mu_n_cm2Vs, 4000.0);
    EXPECT_EQ(top.mu_p_cm2Vs, std::nullopt);
    EXPECT_EQ(top.Ef_eV, 0.5);
    // The first entry comes from table index 1 because a blank row precedes it. The table index is
    // kept so that later messages can point at the right row.
    EXPECT_EQ(r.rows[0].table_row, 1);

    const LayerInput& graded = *r.rows[2].layer;
    // In a graded cell the second value goes into the plain field and the first into the one
    // ending in _end: "20/35" gives 0.35 and 0.20, and "1e18/1e17" gives 1e17 and 1e18.
    EXPECT_DOUBLE_EQ(*graded.alloy_fraction, 0.35);
    EXPECT_DOUBLE_EQ(*graded.alloy_fraction_end, 0.20);
    // With no mode typed, an alloy gradient is linear, while the doping gradient below is
    // logarithmic.
    EXPECT_EQ(graded.alloy_grad_mode, "lin");
    EXPECT_EQ(graded.Na_cm3, 1e17);
    EXPECT_EQ(graded.Na_cm3_end, 1e18);
    EXPECT_EQ(graded.Na_grad_mode, "ln");
    EXPECT_EQ(graded.mu_p_cm2Vs, 300.0); // a p layer: the hole mobility
    EXPECT_EQ(r.rows[4].layer->Na_cm3, 0.0); // a p grading that reaches 0 at the surface
    EXPECT_EQ(r.rows[4].layer->Na_cm3_end, 1e18);

    ASSERT_TRUE(r.substrate);
    EXPECT_EQ(r.substrate->Na_cm3, 1e17);
    // The bare "substrate" row at index 8 neither replaces this one nor counts as a duplicate.
    EXPECT_EQ(r.substrate_row, 7);
    EXPECT_TRUE(r.material_notes.empty());

    // Edits: the canonical name written back, the substrate tool tips.
    ASSERT_EQ(o.edits.texts.size(), 1u);
    // One edit is enough, because "gaas" is the one name here that differs from its canonical
    // spelling. A cell that is already right is not written again.
    EXPECT_EQ(o.edits.texts[0], (TableEdits::CellText { 1, 0, "GaAs" }));
    // The bare substrate row gets a tool tip too, although it adds nothing to the result.
    ASSERT_EQ(o.edits.tool_tips.size(), 2u);
    EXPECT_EQ(o.edits.tool_tips[0].row, 7);
    EXPECT_EQ(o.edits.tool_tips[1].row, 8);
    EXPECT_EQ(o.edits.tool_tips[0].text, substrate_reference_note());
}

TEST(LayerTable, Problems)
{
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> rows;
        Problem problem;
    };
    const std::string gaas_row = "GaAs";
    // Messages count rows from 1 and the stored row from 0, and blank rows are counted too: a
    // missing thickness below two of them is "Row 3" with index 2. An alloy cell of spaces is
    // trimmed and then refused as empty, not taken as blank. The mobility cases are doped because
    // an undoped layer does not read that cell. The title "Warning" for p and n together still
    // ends the read. The duplicate is the second substrate row that names something; the bare one
    // between them does not count.
    const Case cases[] = {
        { "unknown material", { { "substrate" }, { "Ga-As", "1" } },
            { "Unknown material",
                "Material 'Ga-As' not recognised.\nTip: check spelling/case. Known examples include: "
                    + known_material_names(shipped().alias),
                1 } },
        { "thickness missing", { {}, { "" }, { "GaAs" } },
            { "Missing value", "Row 3: Thickness (nm) not entered.", 2 } },
        { "thickness not a number", { { "GaAs", "2,5" } },
            { "Bad value", "Row 1: Thickness (nm) must be a number (got '2,5').", 0 } },
        { "thickness nan", { { "GaAs", "nan" } },
            { "Bad value", "Row 1: Thickness (nm) must be a number (got 'nan').", 0 } },
        { "alloy log to zero", { { "AlGaAs", "1", "30/0 ln" } },
            { "Bad value",
                "Row 1: invalid alloy fraction '30/0 ln'. Log gradient requires positive start and end "
                "values "
                "Use a linear alloy gradient to reach 0%, e.g. '30/0 lin'.",
                0 } },
        { "alloy only spaces", { { "AlGaAs", "1", "   " } },
            { "Bad value", "Row 1: invalid alloy fraction ''. Empty value", 0 } },
        { "ternary without fraction", { { "4*{" }, { "algaas", "1" } },
            { "Missing value", "Row 2: Mole fraction x (%) missing for AlGaAs.", 1 } },
        { "p-doping", { { "GaAs", "1", "", "1e18/x" } },
            { "Bad value", "Row 1: invalid p-doping '1e18/x'. 'x' is not a number", 0 } },
        { "n-doping", { { "GaAs", "1", "", "", "inf" } },
            { "Bad value", "Row 1: invalid n-doping 'inf'. 'inf' is not a number", 0 } },
        { "n-doping graded from 0, log by default", { { "substrate" }, { "GaAs", "1", "", "", "0/1e18" } },
            { "Bad value",
                "Row 2: invalid n-doping '0/1e18'. Log gradient requires positive start and end values. Use "
                "a "
                "linear doping gradient to reach 0, e.g. '0/1e18 lin'.",
                1 } },
        { "p and n", { { "substrate" }, { "GaAs", "1", "", "1e18", "1e17" } },
            { "Warning", "Row 2: Simultaneous n and p doping not possible", 1 } },
        { "dopant depth", { { "GaAs", "1", "", "", "", "deep" } },
            { "Bad value", "Row 1: Dopant depth (eV) must be a number (got 'deep').", 0 } },
        { "electron mobility", { { "GaAs", "1", "", "", "1e17", "", "fast" } },
            { "Bad value", "Row 1: Electron mobility must be a number (got 'fast').", 0 } },
        { "hole mobility", { { "GaAs", "1", "", "1e17", "", "", "slow" } },
            { "Bad value", "Row 1: Hole mobility must be a number (got 'slow').", 0 } },
        { "contact voltage", { { "GaAs", "1", "", "", "", "", "", "1 V" } },
            { "Bad value", "Row 1: Layer voltage must be a number (got '1 V').", 0 } },
        { "duplicate substrate", { { "substrate: GaAs" }, { "substrate" }, { "substrate: open" } },
            { "Duplicate substrate", "Only one substrate metadata row is allowed.", 2 } },
        { "brace without count", { { "GaAs", "1" }, { "{" } },
            { "Bad value",
                "Row 2: '{' is not a repeat marker. A repeat block opens with a count, a star and a brace, "
                "e.g. '4*{', and closes with '}'.",
                1 } },
        { "count with x", { { "3x{" } },
            { "Bad value",
                "Row 1: '3x{' is not a repeat marker. A repeat block opens with a count, a star and a brace, "
                "e.g. '4*{', and closes with '}'.",
                0 } },
        { "fractional count", { { "2.5*{" } },
            { "Bad value",
                "Row 1: '2.5*{' is not a repeat marker. A repeat block opens with a count, a star and a "
                "brace, "
                "e.g. '4*{', and closes with '}'.",
                0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares title, text and row together, so a right message on the wrong row fails as
        // well.
        EXPECT_EQ(problem_of(read(table(c.rows))), c.problem);
    }
}

TEST(LayerTable, ValuesNoStructureCanHaveAreRefusedWithTheirRow)
{
    // The faulty row sits below a layer and a blank row, so messages say "Row 3".
    struct Case {
        std::vector<std::string> cells;
        std::string text; // empty: the row reads
    };
    // The limits themselves are allowed: a thickness of 0, fractions of 0 and 100 %, a mobility of
    // 0. Minus zero is not below zero, so "-0.0" reads. In a graded cell both ends are checked, so
    // "0/130" and "-5/30" both fail, and the message quotes the whole cell. The log gradient
    // message for a substrate ends without the advice to use a linear one, because a substrate
    // takes no gradient at all.
    const Case cases[] = {
        { { "GaAs", "-50", "", "", "1e18" }, "Row 3: Thickness (nm) must not be negative (got '-50')." },
        { { "GaAs", "-0.0" }, "" },
        { { "GaAs", "0" }, "" },
        { { "GaAs", "1", "", "-1e17" }, "Row 3: p-doping must not be negative (got '-1e17')." },
        { { "GaAs", "1", "", "", "1e18/-1e17 lin" },
            "Row 3: n-doping must not be negative (got '1e18/-1e17 lin')." },
        { { "GaAs", "1", "", "", "1e18/0 lin" }, "" },
        { { "GaAs", "1", "", "", "1e17", "", "-400" },
            "Row 3: Electron mobility must not be negative (got '-400')." },
        { { "GaAs", "1", "", "1e17", "", "", "-1e-3" },
            "Row 3: Hole mobility must not be negative (got '-1e-3')." },
        { { "GaAs", "1", "", "1e17", "", "", "0" }, "" },
        { { "AlGaAs", "1", "130" }, "Row 3: alloy fraction must be between 0 and 100 % (got '130')." },
        { { "AlGaAs", "1", "0/130" }, "Row 3: alloy fraction must be between 0 and 100 % (got '0/130')." },
        { { "AlGaAs", "1", "-5/30" }, "Row 3: alloy fraction must be between 0 and 100 % (got '-5/30')." },
        { { "AlGaAs", "1", "0/100" }, "" },
        // A binary material keeps whatever fraction was typed: it never reads it.
        { { "GaAs", "1", "130" }, "" },
        { { "GaAs", "1", "-5/30" }, "" },
        // A negative dopant depth is a level above the band edge.
        { { "GaAs", "1", "", "", "1e17", "-1" }, "" },
        { { "GaAs", "1", "", "", "1e17", "0" }, "" },
        { { "substrate: GaAs", "", "", "-1e17" },
            "Row 3: substrate p-doping must not be negative (got '-1e17')." },
        { { "substrate: GaAs", "", "", "", "0/1e18" },
            "Row 3: invalid substrate n-doping '0/1e18'. Log gradient requires positive start and end "
            "values" },
        { { "substrate: AlGaAs", "", "101" },
            "Row 3: substrate alloy fraction must be between 0 and 100 % (got '101')." },
        { { "substrate: AlGaAs", "", "100" }, "" },
        { { "substrate: GaAs", "", "101" }, "" },
        { { "substrate: GaAs", "", "", "", "1e17", "-0.5" }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cells));
        // The layer above shows that one good row does not hide the fault below it, and the blank
        // row shows that skipped rows still count, which puts the tested row at index 2.
        const TableReadOutcome o = read(table({ { "GaAs", "10" }, {}, c.cells }));
        if (c.text.empty()) {
            EXPECT_TRUE(std::holds_alternative<TableRead>(o.result)) << problem_of(o).text;
            continue;
        }
        EXPECT_EQ(problem_of(o), (Problem { "Bad value", c.text, 2 }));
    }

    // The stray fraction of a binary row is kept as typed, for the file it came from.
    const TableReadOutcome binary =
        read(table({ { "GaAs", "10", "130" }, { "substrate: GaAs", "", "101" } }));
    ASSERT_TRUE(std::holds_alternative<TableRead>(binary.result)) << problem_of(binary).text;
    // Stored as a fraction even though it lies outside the range: 130 % becomes 1.3, and the 101 %
    // of the substrate becomes 1.01.
    EXPECT_DOUBLE_EQ(*read_of(binary).rows[0].layer->alloy_fraction, 1.3);
    EXPECT_DOUBLE_EQ(*read_of(binary).substrate->alloy_fraction, 1.01);

    // A negative dopant depth is kept as typed, on a layer and on the substrate.
    const TableReadOutcome resonant = read(table(
        { { "GaAs", "10", "", "", "1e17", "-0.01" }, { "substrate: GaAs", "", "", "", "1e17", "-0.5" } }));
    // The minus sign must survive, because a clamp to 0 or a change of sign would describe a
    // different level.
    EXPECT_EQ(read_of(resonant).rows[0].layer->dopant_depth_eV, -0.01);
    EXPECT_EQ(read_of(resonant).substrate->dopant_depth_eV, -0.5);
}

TEST(LayerTable, BothDopingCellsStayWhenRefused)
{
    // The read writes nothing into the doping cells of the refused row.
    const TableReadOutcome o = read(table({ { "gaas", "1", "", "1e18", "1e17" } }));
    EXPECT_EQ(problem_of(o).title, "Warning");
    // Column 0 is the material cell, so an edit in any other column would mean that the read had
    // touched something the user typed as doping.
    for (const auto& e : o.edits.texts)
        EXPECT_EQ(e.column, 0);
    // The canonical name typed before the fault is still written back.
    ASSERT_EQ(o.edits.texts.size(), 1u);
    EXPECT_EQ(o.edits.texts[0].text, "GaAs");
}

TEST(LayerTable, MaterialDefaultDoping)
{
    // A separate set, because the shared one is const and these materials must not show up in
    // other tests.
    Materials m;
    m.add_binary({ .name = "PGaAs", .NA_cm3 = 1e17 });
    m.add_binary({ .name = "NGaAs", .ND_cm3 = 2e16 });
    // Both defaults are above 0. A layer cannot be doped both ways, so the reader must apply
    // neither instead of picking one.
    m.add_binary({ .name = "Both", .ND_cm3 = 1e16, .NA_cm3 = 1e16 });
    // A default of 0 or below is no default.
    m.add_binary({ .name = "PNegativeN", .ND_cm3 = -1e17, .NA_cm3 = 3e16 });
    m.add_binary({ .name = "Negative", .ND_cm3 = -1e17, .NA_cm3 = -1.0 });
    struct Case {
        std::vector<std::string> cells;
        bool check_box;
        double na, nd;
    };
    // The default fills in when the option is on and both doping cells are blank. A typed value in
    // either cell switches it off: a p cell of 0 gives an undoped layer, and an n-doping of 5e15
    // must not be joined by the p default of 1e17, which would make a forbidden pair. With
    // PNegativeN the negative n value is dropped first, so the p default stands alone and applies.
    const Case cases[] = {
        { { "PGaAs", "1" }, true, 1e17, 0.0 },
        { { "PGaAs", "1" }, false, 0.0, 0.0 },
        { { "NGaAs", "1" }, true, 0.0, 2e16 },
        { { "Both", "1" }, true, 0.0, 0.0 },
        { { "PNegativeN", "1" }, true, 3e16, 0.0 },
        { { "Negative", "1" }, true, 0.0, 0.0 },
        { { "PGaAs", "1", "", "0" }, true, 0.0, 0.0 }, // explicit 0: intrinsic
        { { "PGaAs", "1", "", "   ", "" }, true, 1e17, 0.0 }, // spaces count as blank
        { { "PGaAs", "1", "", "", "5e15" }, true, 0.0, 5e15 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cells) + (c.check_box ? " on" : " off"));
        const TableReadOutcome o = read(table({ c.cells }), c.check_box, m); // r points into o
        const TableRead& r = read_of(o);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].layer->Na_cm3, c.na);
        EXPECT_EQ(r.rows[0].layer->Nd_cm3, c.nd);
    }
}

TEST(LayerTable, UndopedLayerIgnoresTheMobilityCell)
{
    // The seventh cell is the mobility. With no doping there is no carrier to give it to, so "abc"
    // is not even parsed; the same kind of text in a doped row is a problem.
    const TableReadOutcome o = read(table({ { "GaAs", "1", "", "", "", "", "abc" } })); // r points into o
    const TableRead& r = read_of(o);
    EXPECT_EQ(r.rows[0].layer->mu_n_cm2Vs, std::nullopt);
    EXPECT_EQ(r.rows[0].layer->mu_p_cm2Vs, std::nullopt);
}

TEST(LayerTable, InGaAsNoteOncePerMaterialAndTipPerRow)
{
    const TableReadOutcome o = read(table({ { "InGaAs", "5", "20" }, { "InGaAs", "5", "30" } }));
    const TableRead& r = read_of(o);
    // The note is kept for the first of the two rows, whose 20 % appears as x=0.200.
    ASSERT_EQ(r.material_notes.size(), 1u);
    EXPECT_NE(r.material_notes[0].find("x=0.200"), std::string::npos);
    // Each row still gets a tool tip with its own fraction, so the second one must show x=0.300
    // and not repeat the first.
    ASSERT_EQ(o.edits.tool_tips.size(), 2u);
    EXPECT_NE(o.edits.tool_tips[1].text.find("x=0.300"), std::string::npos);
}

TEST(LayerTable, StaleAliasMapAndUnreadableDatabaseAreReported)
{
    // The alias map still names a material the database no longer holds.
    Materials m;
    // The name passes the alias look-up but is not found in the database, so the reader has to
    // handle a failure at the second step as well as at the first.
    m.alias["ghost"] = "Ghost";
    // The problem is copied, because the outcome it would refer to is gone at the end of this
    // statement.
    const Problem stale = problem_of(read(table({ { "GaAs", "1" }, { "ghost", "1" } }), true, m));
    EXPECT_EQ(stale.title, "Unknown material");
    EXPECT_EQ(stale.row, 1);
    // The message quotes the cell as typed, in lower case, and not the name the alias leads to.
    EXPECT_TRUE(stale.text.starts_with("Material 'ghost' not recognised."));
    const Problem stale_sub = problem_of(read(table({ { "substrate: ghost" } }), true, m));
    EXPECT_EQ(stale_sub.title, "Unknown substrate material");

    // A materials file that does not load.
    MaterialsAccess broken = m.access();
    // The alias map still works here, so the failure comes when the database itself is loaded. The
    // return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    broken.load_database = []() -> MaterialDB {
        throw InvalidValueError("Not a materials file (format 'x').");
    };
    // The exception must not leave the reader. It becomes a problem whose text is a fixed sentence
    // followed by the message of the exception, placed on the row that was being read.
    const Problem p = problem_of(read_layer_table(table({ { "GaAs", "1" } }), {}, broken));
    EXPECT_EQ(p,
        (Problem { "Materials database",
            "The materials database could not be loaded:\nNot a materials file (format 'x').", 0 }));
    // Now the alias map fails too, with another exception type and through a substrate row, and
    // the title has to stay the same.
    broken.alias_map = []() -> const AliasMap& {
        throw MissingFileError("Materials file not found: x");
    };
    EXPECT_EQ(problem_of(read_layer_table(table({ { "substrate: GaAs" } }), {}, broken)).title,
        "Materials database");
}

TEST(LayerTable, EmptyOrMarkerOnlyTablesReadWithoutProblem)
{
    // A table without layers is a valid, empty read. Whether that is enough for a structure is not
    // decided at this stage.
    EXPECT_TRUE(read_of(read(table({}))).rows.empty());
    EXPECT_TRUE(read_of(read(table({ {}, { " " }, { "substrate" } }))).rows.empty());
    // Both markers come back as rows of their own: the reader does not unfold a repeat block, and
    // it accepts one with nothing inside.
    EXPECT_EQ(read_of(read(table({ { "4*{" }, { "}" } }))).rows.size(), 2u);
}

} // namespace
} // namespace quorvane::editor
