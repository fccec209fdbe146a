// SPDX-License-Identifier: MIT
// Texts of the model-results pages on hand-built results whose values show
// each formatting and selection rule, and the net space charge of real solves
// checked against Gauss's law.
#include "gui/results/results_content.hpp"
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::results;
using fixtures::input::layer;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

/// Three nodes, 0 / 5 / 10 nm, with flat bands and the given surface edges.
SolveResult small_result()
{
    SolveResult r;
    r.x_nm = { 0.0, 5.0, 10.0 };
    r.phi_V = { 0.0, 0.0, 0.0 };
    r.Ec_eV = { 0.5, 0.5, 0.5 };
    r.Ev_eV = { -0.92, -0.92, -0.92 };
    r.n_m3 = { 0.0, 0.0, 0.0 };
    r.p_m3 = { 0.0, 0.0, 0.0 };
    r.ND_m3 = { 0.0, 0.0, 0.0 };
    r.NA_m3 = { 0.0, 0.0, 0.0 };
    r.ND_ionized_m3 = r.ND_m3;
    r.NA_ionized_m3 = r.NA_m3;
    r.Efield_Vpcm = { 0.0, 0.0, 0.0 };
    r.converged = true;
    r.iterations = 12;
    r.max_iter = 3000;
    r.temperature_K = 300.0;
    return r;
}

SolveResult terminal_result(double V_top, double V_bottom)
{
    SolveResult r = small_result();
    r.contact_mode = "layer_contact_faces";
    r.V_top_V = V_top;
    r.V_bottom_V = V_bottom;
    r.contact_top_role = "n";
    r.contact_bottom_role = "n";
    return r;
}

std::vector<std::pair<std::string, std::string>> pairs(const std::vector<FormRow>& rows)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : rows)
        out.emplace_back(r.note ? "(note)" : r.label, r.value);
    return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

} // namespace

// ============================================================== layer at depth

TEST(LayerAtDepth, NamesTheLayerHoldingEachDepth)
{
    SimulationInput sim = fixtures::cv_request(BoundaryType::SCHOTTKY);
    sim.layers = { layer("GaAs", 10.0), layer("AlGaAs", 20.0, 0.0, 0.0, 0.3) };
    sim.substrate = SubstrateInput { .material = "InP" };
    const struct {
        double x_nm;
        const char* name;
    } cases[] = {
        { -5.0, "GaAs" }, // above the surface: still the first layer
        { 0.0, "GaAs" }, { 10.0, "GaAs" }, // on the interface: the upper layer
        { 10.0 + 0.5e-9, "GaAs" }, // within the tolerance below it
        { 10.0 + 1e-6, "AlGaAs (x=0.30)" }, { 10.5, "AlGaAs (x=0.30)" }, { 30.0, "AlGaAs (x=0.30)" },
        { 31.0, "substrate" }, // below the stack; the substrate row's material is not named
    };
    for (const auto& c : cases)
        EXPECT_EQ(_layer_at_depth(sim, c.x_nm), c.name) << c.x_nm;

    // Alloy fraction: zero is written, the substrate-side end plays no part.
    sim.layers = { layer("AlGaAs", 5.0, 0.0, 0.0, 0.0), layer("AlGaAs", 5.0, 0.0, 0.0, 0.25) };
    sim.layers[1].alloy_fraction_end = 0.1;
    EXPECT_EQ(_layer_at_depth(sim, 1.0), "AlGaAs (x=0.00)");
    EXPECT_EQ(_layer_at_depth(sim, 7.0), "AlGaAs (x=0.25)");

    sim.layers.clear();
    EXPECT_EQ(_layer_at_depth(sim, 0.0), "substrate");
}

// ============================================================== Electrostatics

TEST(ElectrostaticsRows, SurfaceModelRowsInOrder)
{
    SimulationInput sim = fixtures::schottky_request(0.8);
    sim.boundary.contact_voltage_V.reset();
    sim.extensions["material_notes"] = { "AlGaAs: x taken from the layer", "second", 3 };
    SolveResult r = small_result();
    r.phi_V = { 0.3, 0.1, 0.0 };
    r.Ec_eV = { 1.42417, 0.0, 0.0 };
    r.Ev_eV = { 12345.6, 0.0, 0.0 };
    r.temperature_K = 77.0;
    const auto rows = electrostatics_rows(sim, r);
    EXPECT_EQ(pairs(rows),
        (Pairs {
            { "(note)", "All energies referenced to bulk Fermi level = 0 eV." },
            { "Lattice temperature (K)", "77.0" },
            { "Solution converged", "Yes" },
            { "Iterations (used / limit)", "12 / 3000" },
            { "Material note", "AlGaAs: x taken from the layer" },
            { "Material note", "second" },
            { "Material note", "3" },
            { "Applied bias, surface relative to rear (V)", "0" }, // no contact voltage given
            { "Surface conduction band energy (eV)", "1.424" },
            { "Surface valence band energy (eV)", "1.235e+04" },
            { "Surface band bending (eV)", "-0.3" },
        }));
    EXPECT_TRUE(rows[4].word_wrap);
}

TEST(ElectrostaticsRows, TerminalBiasRowsReplaceBiasAndBending)
{
    SimulationInput sim = fixtures::cv_request(BoundaryType::OHMIC);
    SolveResult r = terminal_result(0.5, 0.0);
    r.converged = false;
    r.Ec_eV = { 0.0, 0.0, 0.0 };
    const auto rows = pairs(electrostatics_rows(sim, r));
    EXPECT_EQ(rows,
        (Pairs {
            { "(note)", "All energies referenced to bulk Fermi level = 0 eV." },
            { "Lattice temperature (K)", "300.0" },
            { "Solution converged", "No — reached iteration limit" },
            { "Iterations (used / limit)", "12 / 3000" },
            { "Top contact voltage (V)", "0.5" },
            { "Rear contact voltage (V)", "0" },
            { "Potential drop across structure (V)", "-0.5" },
            { "Surface conduction band energy (eV)", "0" },
            { "Surface valence band energy (eV)", "-0.92" },
        }));

    // Missing terminal voltages count as 0.
    r.V_top_V.reset();
    r.V_bottom_V.reset();
    EXPECT_EQ(electrostatics_rows(sim, r)[4].value, "0");
}

TEST(ElectrostaticsRows, MaterialNotesThatAreNotAListGiveNoRows)
{
    SimulationInput sim = fixtures::cv_request(BoundaryType::OHMIC);
    for (const auto& ext :
        { nlohmann::ordered_json::object(), nlohmann::ordered_json { { "material_notes", "text" } },
            nlohmann::ordered_json { { "material_notes", nullptr } }, nlohmann::ordered_json::array() }) {
        sim.extensions = ext;
        for (const auto& row : electrostatics_rows(sim, small_result()))
            EXPECT_NE(row.label, "Material note") << ext.dump();
    }
}

TEST(ElectrostaticsRows, EmptyProfilesFailWithALookupError)
{
    SolveResult r = small_result();
    r.Ev_eV.clear();
    EXPECT_THROW(electrostatics_rows(fixtures::cv_request(BoundaryType::OHMIC), r), LookupError);
}

// ============================================================== Boundary Conditions

TEST(BoundaryRows, TerminalBiasRolesAndContactLevels)
{
    const SimulationInput sim = fixtures::cv_request(BoundaryType::OHMIC);
    SolveResult r = terminal_result(0.0, 0.3);
    r.contact_top_role = "n";
    r.contact_bottom_role = "p";
    r.Fn_contact_eV = -0.0; // the n terminal at 0 V
    r.Fp_contact_eV = -0.3;
    EXPECT_EQ(pairs(boundary_rows(sim, r)),
        (Pairs {
            { "Surface boundary condition", "Two-terminal contact bias" },
            { "Top contact", "n-type" },
            { "Rear contact", "p-type" },
            { "Electron quasi-Fermi level at contact (eV)", "0" },
            { "Hole quasi-Fermi level at contact (eV)", "-0.3" },
        }));

    const struct {
        std::optional<std::string> role;
        const char* shown;
    } roles[] = {
        { " N ", "n-type" },
        { "intrinsic", "intrinsic" },
        { "gate", "insulating gate" },
        { "Metal", "metal" },
        { "", "—" },
        { std::nullopt, "—" },
    };
    r.Fn_contact_eV.reset();
    for (const auto& c : roles) {
        r.contact_top_role = c.role;
        const auto rows = boundary_rows(sim, r);
        ASSERT_EQ(rows.size(), 3u); // no contact levels without both of them
        EXPECT_EQ(rows[1].value, c.shown) << c.role.value_or("(missing)");
    }

    // A substrate row on the request does not add a rear reference in this mode.
    SimulationInput with_substrate = sim;
    with_substrate.substrate = SubstrateInput { .material = "GaAs" };
    EXPECT_EQ(boundary_rows(with_substrate, r).size(), 3u);
}

TEST(BoundaryRows, SurfaceModelsWithTheirParameterAndRearReference)
{
    const auto bc = [](BoundaryConditionsFields f) {
        return BoundaryConditions(f);
    };
    const std::string open_text =
        "Open (zero-field) rear. The bands terminate at zero field and the reference "
        "comes from the surface contact; there is no rear reservoir.";
    const std::string reservoir_tail = "; semi-infinite reference reservoir. It sets the rear bulk/contact "
                                       "reference but is not a meshed layer.";
    const struct {
        BoundaryConditions boundary;
        std::optional<SubstrateInput> substrate;
        Pairs rows;
    } cases[] = {
        { bc({ .bc_type = BoundaryType::SCHOTTKY, .barrier_height_eV = 0.8 }), std::nullopt,
            { { "Surface boundary condition", "Schottky contact" },
                { "Rear reference", "Set by the last meshed layer" },
                { "Schottky barrier height (eV)", "0.8" } } },
        { bc({ .bc_type = BoundaryType::SCHOTTKY }),
            SubstrateInput { .material = "AlGaAs", .alloy_fraction = 0.3 },
            { { "Surface boundary condition", "Schottky contact" },
                { "Rear reference", "AlGaAs, x=0.300" + reservoir_tail } } },
        { bc({ .bc_type = BoundaryType::OHMIC }), std::nullopt,
            { { "Surface boundary condition", "Ohmic contact" },
                { "Rear reference", "Set by the last meshed layer" } } },
        { bc({ .bc_type = BoundaryType::PINNED, .surface_field_Vpcm = 0.25 }),
            SubstrateInput { .material = "GaAs", .rear_open = true },
            { { "Surface boundary condition", "Pinned surface" }, { "Rear reference", open_text },
                { "Surface Fermi level Ef − Ei (eV)", "0.25" } } },
        { bc({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = 1e12 }),
            SubstrateInput { .material = "InP" },
            { { "Surface boundary condition", "Fixed surface charge" },
                { "Rear reference", "InP" + reservoir_tail },
                { "Surface electron sheet density (cm⁻²)", "1.000e+12" } } },
        { bc({ .bc_type = BoundaryType::PHOTO }), std::nullopt,
            { { "Surface boundary condition", "Photoemission (illuminated)" },
                { "Rear reference", "Set by the last meshed layer" } } },
    };
    for (const auto& c : cases) {
        SimulationInput sim = fixtures::cv_request(BoundaryType::OHMIC);
        sim.boundary = c.boundary;
        sim.substrate = c.substrate;
        const auto rows = boundary_rows(sim, small_result());
        EXPECT_EQ(pairs(rows), c.rows) << to_string(c.boundary.bc_type);
        EXPECT_EQ(rows[1].word_wrap, c.substrate.has_value());
    }
}

// The pinned row names the value by the sign the solve gives it: the surface
// Fermi level stands that far above the intrinsic level, either way.
TEST(BoundaryRows, PinnedValueIsTheSolvedSurfaceEfMinusEi)
{
    for (const double pin : { 0.3, -0.3 }) {
        SimulationInput sim = fixtures::n_gaas_schottky(200.0, 1e17);
        sim.boundary = BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_field_Vpcm = pin });
        const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        ASSERT_TRUE(r.converged) << pin;
        EXPECT_NEAR(r.Ef_eV - r.Ei_eV.front(), pin, 1e-6) << pin;
        const auto rows = pairs(boundary_rows(sim, r));
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2],
            std::make_pair(
                std::string("Surface Fermi level Ef − Ei (eV)"), std::string(pin > 0 ? "0.3" : "-0.3")));
    }
}

// ============================================================== Layer Transport

TEST(TransportTableTexts, SharesResistancesAndSources)
{
    EXPECT_FALSE(transport_table(nullptr));

    const auto row = [](std::string material, std::optional<double> x, double gs, std::string n_src,
                         std::string p_src) {
        return LayerTransportRow { .thickness_nm = 12.5,
            .material = std::move(material),
            .x = x,
            .ns_cm2 = 1.234567e12,
            .ps_cm2 = 0.0,
            .mu_n_cm2Vs = 8500.0,
            .mu_p_cm2Vs = 400.0,
            .mu_n_src = std::move(n_src),
            .mu_p_src = std::move(p_src),
            .gs_S_per_sq = gs };
    };
    TransportReport rep { .Rsheet_ohm_sq = 2500.0,
        .rows = { row("AlGaAs", 0.3, 3e-4, "user", "materials.json"),
            row("GaAs", std::nullopt, 1e-4, " USER ", "x"),
            row("GaAs", std::nullopt, 0.0, "materials.json", "User") } };
    const auto t = transport_table(&rep);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sheet_resistance_line, "Structure sheet resistance: 2500 Ω/sq");
    EXPECT_EQ(t->headers,
        (std::vector<std::string> { "Material", "Thickness\n(nm)", "Electron sheet\ndensity (cm⁻²)",
            "Hole sheet\ndensity (cm⁻²)", "Electron mobility\n(cm²/V·s)", "Hole mobility\n(cm²/V·s)",
            "Current\nshare (%)", "Sheet resistance\n(Ω/sq)", "Electron mobility\nsource",
            "Hole mobility\nsource" }));
    using Row = std::vector<std::string>;
    EXPECT_EQ(t->cells,
        (std::vector<Row> {
            { "AlGaAs (x=0.30)", "12.5", "1.235e+12", "0", "8500", "400", "75.0", "3333", "User",
                "Database" },
            { "GaAs", "12.5", "1.235e+12", "0", "8500", "400", "25.0", "1e+04", "User", "Database" },
            { "GaAs", "12.5", "1.235e+12", "0", "8500", "400", "0.0", "∞", "Database", "User" },
        }));

    // Nothing conducts: infinite structure resistance, zero shares, every layer ∞.
    for (auto& r : rep.rows)
        r.gs_S_per_sq = 0.0;
    rep.Rsheet_ohm_sq = std::numeric_limits<double>::infinity();
    const auto none = transport_table(&rep);
    EXPECT_EQ(none->sheet_resistance_line, "Structure sheet resistance: inf Ω/sq");
    for (const auto& cells : none->cells) {
        EXPECT_EQ(cells[6], "0.0");
        EXPECT_EQ(cells[7], "∞");
    }

    rep.rows.clear();
    EXPECT_TRUE(transport_table(&rep)->cells.empty());
}

// ============================================================== Derived

TEST(DerivedRows, PeaksTakeTheShallowestMaximumAndTheFieldMagnitude)
{
    SimulationInput sim = fixtures::cv_request(BoundaryType::SCHOTTKY);
    sim.layers = { layer("GaAs", 5.0), layer("AlGaAs", 5.0, 0.0, 0.0, 0.3) };
    SolveResult r = small_result();
    r.x_nm = { 0.0, 5.0, 10.26 };
    r.n_m3 = { 1.2e24, 1.2e24, 0.0 }; // equal maxima: the shallower node
    r.p_m3 = { 0.0, 0.0, 1.0e10 };
    r.Efield_Vpcm = { 1.0e5, -2.0e5, 0.0 };
    r.ND_m3 = r.ND_ionized_m3 = r.n_m3; // neutral: free electrons balance the donors
    EXPECT_EQ(pairs(derived_rows(sim, r)),
        (Pairs {
            { "Maximum electron concentration (cm⁻³)", "1.200e+18  at 0.0 nm (GaAs)" },
            { "Maximum hole concentration (cm⁻³)", "1.000e+04  at 10.3 nm (substrate)" },
            { "Peak electric field (V/cm)", "2.000e+05  at 5.0 nm (GaAs)" },
            { "Net space charge across structure (C/cm²)", "4.214e-22" }, // the 1e10 m^-3 holes
            { "(note)", std::string(NET_CHARGE_NOTE) },
        }));
}

TEST(DerivedRows, NetSpaceChargeIntegratesTheChargeDensity)
{
    SolveResult r = small_result();
    r.x_nm.clear();
    for (int i = 0; i <= 100; ++i)
        r.x_nm.push_back(i);
    const std::size_t n = r.x_nm.size();
    r.n_m3.assign(n, 1e23);
    r.ND_m3.assign(n, 1e23);
    r.ND_ionized_m3 = r.ND_m3;
    r.p_m3.assign(n, 0.0);
    r.NA_m3.assign(n, 0.0);
    r.NA_ionized_m3 = r.NA_m3;
    r.Efield_Vpcm.assign(n, 0.0);
    const auto sim = fixtures::cv_request(BoundaryType::SCHOTTKY);
    EXPECT_EQ(derived_rows(sim, r)[3].value, "0.000e+00");

    // q * 1e19 m^-3 = 1.602176634 C/m^3 over 100 nm: 1.602e-7 C/m^2 = 1.602e-11 C/cm^2.
    r.n_m3.assign(n, 0.0);
    r.ND_m3.assign(n, 1e19);
    r.ND_ionized_m3 = r.ND_m3;
    EXPECT_NEAR(net_space_charge_Cpcm2(r), 1.602176634e-11, 1e-22);
    EXPECT_EQ(derived_rows(sim, r)[3].value, "1.602e-11");

    r.p_m3.pop_back();
    EXPECT_THROW(derived_rows(sim, r), InvalidValueError);
    r.x_nm.clear();
    EXPECT_THROW(derived_rows(sim, r), InvalidValueError);
}

// The doping never stands in for the ionised densities: a result without one
// of them, or with one of the wrong length, is an error that names the array.
TEST(DerivedRows, NetSpaceChargeNeedsBothIonisedDopantArrays)
{
    struct Case {
        const char* what;
        std::function<void(SolveResult&)> edit;
        const char* name;
    };
    const std::vector<Case> cases = {
        { "no ionised donors",
            [](SolveResult& r) {
                r.ND_ionized_m3.clear();
            },
            "ND_ionized_m3" },
        { "no ionised acceptors",
            [](SolveResult& r) {
                r.NA_ionized_m3.clear();
            },
            "NA_ionized_m3" },
        { "ionised donors one node short",
            [](SolveResult& r) {
                r.ND_ionized_m3.pop_back();
            },
            "ND_ionized_m3" },
    };
    const auto sim = fixtures::cv_request(BoundaryType::SCHOTTKY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SolveResult r = small_result();
        r.ND_m3.assign(3, 1e23);
        r.ND_ionized_m3.assign(3, 1e23);
        c.edit(r);
        try {
            net_space_charge_Cpcm2(r);
            ADD_FAILURE() << "the doping stood in";
        } catch (const InvalidValueError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(std::string("'") + c.name + "'"));
        }
        EXPECT_THROW(derived_rows(sim, r), InvalidValueError);
    }
}

// Gauss's law for a Schottky diode on n-GaAs: the semiconductor's net charge
// per area balances the field at the surface, Q = -eps E(0) (the rear is
// neutral, E = 0 there). With partial ionisation the neutral bulk holds
// un-ionised donors, so integrating the full doping instead of its ionised
// part overstates the charge by (ND - ND+) times the bulk length.
TEST(DerivedRows, NetChargeOfASchottkyDiodeMatchesTheSurfaceField)
{
    for (const bool fully_ionized : { false, true }) {
        SimulationInput sim = fixtures::n_gaas_schottky(2000.0, 1e17);
        sim.boundary.barrier_height_eV = 0.8;
        sim.boundary.contact_voltage_V = 0.0;
        sim.options.fully_ionized = fully_ionized;
        sim.options.temperature_K = 77.0;
        const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        ASSERT_TRUE(r.converged);
        ASSERT_TRUE(has_ionized_dopants(r)) << "a solve result carries the ionised-dopant densities";
        const double eps = r.eps_r.front() * phys::eps0_Fpm;
        const double E0_Vpm = r.Efield_Vpcm.front() * 100.0;
        const double Q_Cpm2 = net_space_charge_Cpcm2(r) * 1e4;
        ASSERT_GT(Q_Cpm2, 0.0); // depleted donors
        EXPECT_NEAR(Q_Cpm2, -eps * E0_Vpm, 0.01 * Q_Cpm2) << "fully ionised: " << fully_ionized;
    }
}
