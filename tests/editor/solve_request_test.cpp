// SPDX-License-Identifier: MIT
// From table and form to a request: contact placement and terminal rules,
// each surface model's values, the Schrödinger window, carriers,
// temperature, mesh, extensions, and the refusals of repeat blocks.
#include "editor/solve_request.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvane::editor {
namespace {

struct Shipped {
    MaterialDB db = load_materials_database(fixtures::shipped_materials_path());
    AliasMap alias = build_alias_map(db);
    MaterialsAccess access() const
    {
        return { .alias_map = [this]() -> const AliasMap& {
                    return alias;
                },
            .load_database =
                [this] {
                    return db;
                } };
    }
};
const MaterialsAccess& materials()
{
    static const Shipped s;
    static const MaterialsAccess a = s.access();
    return a;
}

using Rows = std::vector<std::vector<std::string>>;

BuildOutcome build(const Rows& rows, const FormValues& form = {})
{
    return build_sim_input(TableSnapshot { rows }, form, materials());
}
std::string problem_text(const BuildOutcome& o)
{
    const auto* p = std::get_if<Problem>(&o.result);
    return p ? p->title + ": " + p->text : "(request)";
}
SimulationInput request(const BuildOutcome& o)
{
    const auto* s = std::get_if<SimulationInput>(&o.result);
    EXPECT_NE(s, nullptr) << problem_text(o);
    return s ? *s : SimulationInput { .boundary = BoundaryType::SCHOTTKY };
}

/// A layer row with an optional contact voltage.
std::vector<std::string> layer(std::string v = "")
{
    return { "GaAs", "10", "", "", "1e17", "", "", v };
}
std::vector<std::string> substrate(std::string v = "")
{
    return { "substrate: GaAs", "", "", "", "1e17", "", "", v };
}

FormValues contact_bias(bool cv = false)
{
    FormValues f;
    f.barrier_text = f.bc_current_key = "contact bias";
    f.cv_enabled = cv;
    return f;
}

TEST(BuildSimInput, ContactPlacementAndTerminals)
{
    const std::string only_ends =
        "Contacts problem: Only the first and last physical layers may have contact voltages.";
    const std::string middle =
        "Contacts problem: Contact voltages are only allowed on the first and last physical layers.";
    const std::string both_rear =
        "Contacts problem: Use either the last physical layer or the substrate row for the "
        "rear contact voltage, not both.";
    const std::string needs_two =
        "Contacts problem: Contact bias mode requires a top contact on the first physical "
        "layer and a rear contact on either the last physical layer or the substrate row.";
    struct Case {
        const char* what;
        Rows rows;
        FormValues form;
        std::string problem; // empty: a request
        std::optional<double> top {}, bottom {};
    };
    FormValues schottky;
    FormValues ohmic;
    ohmic.barrier_text = ohmic.bc_current_key = "ohmic";
    FormValues cv;
    cv.cv_enabled = true;
    const Case cases[] = {
        { "middle voltage", { layer(), layer("1"), layer() }, schottky, middle },
        { "all three", { layer("1"), layer("1"), layer("1") }, schottky, only_ends },
        { "voltage copied by a block", { { "4*{" }, layer("1"), { "}" } }, schottky, only_ends },
        { "ends, ohmic", { layer("1"), layer(), layer("2") }, ohmic, "" },
        { "ends, contact bias", { layer("0.5"), layer(), layer("-1") }, contact_bias(), "", 0.5, -1.0 },
        { "top and substrate", { layer("0.5"), layer(), substrate("2") }, contact_bias(), "", 0.5, 2.0 },
        { "last and substrate", { layer("0.5"), layer("1"), substrate("2") }, contact_bias(), both_rear },
        { "one layer and substrate", { layer("0.5"), substrate("2") }, contact_bias(), "", 0.5, 2.0 },
        { "one layer and substrate, schottky", { layer("0.5"), substrate("2") }, schottky, "" },
        { "one layer, contact bias", { layer("0.7") }, contact_bias(), "", 0.7, 0.7 },
        { "top only", { layer("0.5"), layer() }, contact_bias(), needs_two },
        { "top only, C-V", { layer("0.5"), layer() }, contact_bias(true), "", 0.5, std::nullopt },
        { "middle voltage, C-V", { layer(), layer("1"), layer() }, cv, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuildOutcome o = build(c.rows, c.form);
        if (!c.problem.empty()) {
            EXPECT_EQ(problem_text(o), c.problem);
            continue;
        }
        const SimulationInput s = request(o);
        EXPECT_EQ(s.top_contact_V, c.top);
        EXPECT_EQ(s.bottom_contact_V, c.bottom);
        ASSERT_FALSE(s.layers.empty());
        EXPECT_EQ(s.layers.front().Ef_eV, std::nullopt);
        EXPECT_EQ(s.layers.back().Ef_eV, std::nullopt);
    }
    // With C-V on, a middle voltage stays on its layer.
    EXPECT_EQ(request(build({ layer(), layer("1"), layer() }, cv)).layers[1].Ef_eV, 1.0);
    // The substrate record keeps its voltage.
    EXPECT_EQ(
        request(build({ layer("0.5"), substrate("2") }, contact_bias())).substrate->contact_voltage_V, 2.0);
}

TEST(BuildSimInput, SurfaceModels)
{
    struct Case {
        const char* model;
        const char* height;
        const char* contact;
        std::string problem;
        BoundaryConditions boundary = BoundaryType::SCHOTTKY;
    };
    const Case cases[] = {
        { "schottky", "0.8", "0.2", "",
            BoundaryConditions(
                { .bc_type = BoundaryType::SCHOTTKY, .barrier_height_eV = 0.8, .contact_voltage_V = 0.2 }) },
        { "schottky", "0.8", "", "",
            BoundaryConditions(
                { .bc_type = BoundaryType::SCHOTTKY, .barrier_height_eV = 0.8, .contact_voltage_V = 0.0 }) },
        { "schottky", "", "abc", "Missing value: Schottky barrier Phi_Bn (eV) not entered." },
        { "schottky", "0.8", "abc", "Bad value: Schottky bias Vtop-Vrear (V) must be a number (got 'abc')." },
        { "ohmic", "v1", "", "",
            BoundaryConditions({ .bc_type = BoundaryType::OHMIC, .contact_voltage_V = 0.0 }) },
        { "ohmic", "", "x", "Bad value: Ohmic contact value must be a number (got 'x')." },
        { "pinned", "", "0.25", "",
            BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_field_Vpcm = 0.25 }) },
        { "pinned", "", " ", "Missing value: Surface pinning value (eV) not entered." },
        { "surface charge", "", "1e12", "",
            BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = 1e12 }) },
        { "surface charge", "", "", "Missing value: Surface electron sheet density (cm^-2) not entered." },
        { "contact bias", "", "", "",
            BoundaryConditions({ .bc_type = BoundaryType::OHMIC, .contact_voltage_V = 0.0 }) },
        { "contact bias", "", "nan",
            "Bad value: Contact-bias front-panel value must be a number (got 'nan')." },
        { "photoresponse", "", "0", "Unavailable: Photoresponse mode is not included in this build." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " / " + c.height + " / " + c.contact);
        FormValues f;
        f.barrier_text = c.model;
        f.bc_current_key =
            c.model == std::string("contact bias") ? "schottky" : c.model; // no terminal rule here
        f.height_text = c.height;
        f.contact_text = c.contact;
        const BuildOutcome o = build({ layer() }, f);
        if (!c.problem.empty()) {
            EXPECT_EQ(problem_text(o), c.problem);
            continue;
        }
        EXPECT_EQ(request(o).boundary, c.boundary);
    }
    const BoundaryConditions pinned = request(build({ layer() },
                                                  [] {
                                                      FormValues f;
                                                      f.barrier_text = f.bc_current_key = "pinned";
                                                      f.contact_text = "0.25";
                                                      return f;
                                                  }()))
                                          .boundary;
    EXPECT_EQ(pinned.surface_value, 0.25);
}

TEST(BuildSimInput, OptionsFromTheForm)
{
    FormValues f;
    f.schrodinger_enabled = true;
    f.sch_start_text = "5";
    f.sch_stop_text = "60";
    f.sch_mesh_text = "5";
    f.sch_scale_index = 0; // Ångström
    f.quantum_feedback = true;
    f.direct_gap = true;
    f.carrier_text = " Freeze Minority ";
    f.temperature_text = "77";
    f.fully_ionised = true;
    f.mesh_dx_nm = 0.25;
    SimulationInput s = request(build({ layer() }, f));
    EXPECT_EQ(s.options,
        (SimulationOptions { .temperature_K = 77.0,
            .fully_ionized = true,
            .include_electrons = true,
            .include_holes = true,
            .enable_cv = false,
            .enable_schrodinger = true,
            .schrodinger_start_nm = 5.0,
            .schrodinger_stop_nm = 60.0,
            .schrodinger_mesh_nm = 0.5,
            .use_direct_gap = true,
            .quantum_self_consistent = true,
            .mesh_dx_nm = 0.25 }));
    EXPECT_TRUE(s.boundary.freeze_minority);

    f.sch_scale_index = 1;
    f.carrier_text = "no holes";
    s = request(build({ layer() }, f));
    EXPECT_EQ(s.options.schrodinger_mesh_nm, 5.0);
    EXPECT_FALSE(s.options.include_holes);
    EXPECT_TRUE(s.options.include_electrons);
    EXPECT_FALSE(s.boundary.freeze_minority);

    // Schrödinger off: its fields are not read; feedback needs it on.
    f.schrodinger_enabled = false;
    f.sch_start_text = "abc";
    f.carrier_text = "no electrons";
    s = request(build({ layer() }, f));
    EXPECT_EQ(s.options.schrodinger_start_nm, 0.0);
    EXPECT_EQ(s.options.schrodinger_mesh_nm, 0.0);
    EXPECT_FALSE(s.options.quantum_self_consistent);
    EXPECT_FALSE(s.options.include_electrons);
    EXPECT_TRUE(s.extensions.empty());
}

TEST(BuildSimInput, FormRefusals)
{
    struct Case {
        const char* temperature;
        const char* mesh;
        std::string problem;
    };
    const Case cases[] = {
        { "0", "1", "Bad value: Temperature must be greater than zero." },
        { "-4", "1", "Bad value: Temperature must be greater than zero." },
        { "", "1", "Missing value: Temperature (K) not entered." },
        { "nan", "1", "Bad value: Temperature (K) must be a number (got 'nan')." },
        { "inf", "1", "Bad value: Temperature (K) must be a number (got 'inf')." },
        { "1e400", "1", "Bad value: Temperature (K) must be a number (got '1e400')." },
        { "300 K", "1", "Bad value: Temperature (K) must be a number (got '300 K')." },
        { "300", "0", "Bad value: Schrodinger mesh must be greater than zero." },
        { "300", "-1", "Bad value: Schrodinger mesh must be greater than zero." },
        { "300", "", "Missing value: Schrodinger mesh not entered." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.temperature) + " / " + c.mesh);
        FormValues f;
        f.temperature_text = c.temperature;
        f.schrodinger_enabled = true;
        f.sch_start_text = "0";
        f.sch_stop_text = "10";
        f.sch_mesh_text = c.mesh;
        EXPECT_EQ(problem_text(build({ layer() }, f)), c.problem);
    }
}

TEST(BuildSimInput, StructureAndRepeatRefusals)
{
    const std::string missing = "Missing structure: No physical layers were entered.";
    struct Case {
        const char* what;
        Rows rows;
        std::string problem;
        std::optional<int> row {}; // 0-based table row the problem names
    };
    const Case cases[] = {
        { "only substrate", { { "substrate" } }, missing },
        { "only blanks", { {}, { "  " } }, missing },
        { "empty block", { { "4*{" }, { "}" } }, missing },
        { "zero count", { { "0*{" }, layer(), { "}" } }, missing },
        { "missing close", { layer(), { "2*{" }, layer() },
            "Bad value: Repeat markers not balanced (missing '}').", 1 },
        { "stray close", { layer(), { "}" } },
            "Bad value: Repeat markers not balanced (unmatched '}' at row 2).", 1 },
        { "huge count", { { "99999999*{" }, layer(), { "}" } },
            "Bad value: Row 1: repeat block expands to more than 100000 layers.", 0 },
        { "count beyond int", { layer(), { "4294967297*{" }, layer(), { "}" } },
            "Bad value: Row 2: repeat block expands to more than 100000 layers.", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuildOutcome o = build(c.rows);
        EXPECT_EQ(problem_text(o), c.problem);
        if (const auto* p = std::get_if<Problem>(&o.result)) {
            EXPECT_EQ(p->row, c.row);
        }
    }
    const SimulationInput s =
        request(build({ { "3*{" }, layer(), { "2*{" }, { "AlGaAs", "5", "30" }, { "}" }, { "}" } }));
    ASSERT_EQ(s.layers.size(), 9u);
    EXPECT_EQ(s.layers[1].material, "AlGaAs");
    EXPECT_EQ(s.layers[3].material, "GaAs");
}

TEST(BuildSimInput, RefusalsNameTheRowAtFault)
{
    FormValues sheet;
    sheet.barrier_text = sheet.bc_current_key = "surface charge";
    sheet.contact_text = "1e11";
    FormValues sheet_cv = sheet;
    sheet_cv.cv_enabled = true;
    const std::string open_rear =
        "Row 3: an open rear ('substrate: open') needs a surface model that sets the surface potential "
        "(Schottky, ohmic or pinned); it cannot be combined with the surface-charge model, which sets only "
        "the surface field.";
    struct Case {
        const char* what;
        Rows rows;
        FormValues form;
        std::optional<int> row; // nullopt: a request
        std::string text {};
    };
    const Case cases[] = {
        { "middle voltage", { {}, layer(), layer("1"), layer() }, {}, 2,
            "Contact voltages are only allowed on the first and last physical layers." },
        { "three voltages", { layer("1"), layer("1"), layer("1") }, {}, 1,
            "Only the first and last physical layers may have contact voltages." },
        { "voltage copied by a block", { { "4*{" }, layer("1"), { "}" } }, {}, 1,
            "Only the first and last physical layers may have contact voltages." },
        { "last layer and substrate", { layer("0.5"), layer("1"), substrate("2") }, contact_bias(), 2,
            "Use either the last physical layer or the substrate row for the rear contact voltage, not "
            "both." },
        { "no rear terminal", { layer("0.5"), {}, layer() }, contact_bias(), 2,
            "Contact bias mode requires a top contact on the first physical layer and a rear contact on "
            "either "
            "the last physical layer or the substrate row." },
        { "no top terminal", { {}, layer(), layer("1") }, contact_bias(), 1,
            "Contact bias mode requires a top contact on the first physical layer and a rear contact on "
            "either "
            "the last physical layer or the substrate row." },
        { "repeat count too large", { layer(), { "4294967297*{" }, layer(), { "}" } }, {}, 1,
            "Row 2: repeat block expands to more than 100000 layers." },
        { "layers beyond the limit", { { "100000*{" }, layer(), { "}" }, layer() }, {}, 3,
            "Row 4: more than 100000 layers." },
        { "open rear, surface charge", { layer(), {}, { "substrate: open" } }, sheet, 2, open_rear },
        { "open rear, surface charge, C-V", { layer(), {}, { "substrate: open" } }, sheet_cv, std::nullopt },
        { "open rear, Schottky", { layer(), {}, { "substrate: open" } }, {}, std::nullopt },
        { "reservoir rear, surface charge", { layer(), {}, substrate() }, sheet, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuildOutcome o = build(c.rows, c.form);
        if (!c.row) {
            EXPECT_TRUE(std::holds_alternative<SimulationInput>(o.result)) << problem_text(o);
            continue;
        }
        const auto* p = std::get_if<Problem>(&o.result);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->text, c.text);
        EXPECT_EQ(p->row, c.row);
    }
}

TEST(BuildSimInput, MaterialNotesGoIntoExtensions)
{
    const SimulationInput s = request(build({ { "InGaAs", "5", "20" }, layer() }));
    const nlohmann::ordered_json& ext = *s.extensions;
    ASSERT_EQ(ext.size(), 1u);
    ASSERT_TRUE(ext.contains("material_notes"));
    EXPECT_EQ(ext["material_notes"].size(), 1u);
}

TEST(MeshSpacing, FirstWordOrHalfANanometre)
{
    struct Case {
        const char* text;
        double dx;
    };
    for (const Case& c : std::initializer_list<Case> { { "0.05 nm", 0.05 }, { "4.0 nm", 4.0 },
             { "0 nm", 0.5 }, { "-1 nm", 0.5 }, { "nm", 0.5 }, { "", 0.5 } })
        EXPECT_EQ(mesh_dx_from_text(c.text), c.dx) << c.text;
}

} // namespace
} // namespace quorvane::editor
