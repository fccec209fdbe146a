// SPDX-License-Identifier: MIT
// Values of the materials file through the layer table and the whole solve:
// values with a meaning load and solve with finite arrays; values that load
// but break the solve's arithmetic are refused as the user's error, naming
// the layer, the material and the parameter or curve.
#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"
#include "support/shipped_examples.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

using namespace quorvane;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Edit = std::function<void(Json&)>;

const Json& shipped()
{
    static const Json doc = [] {
        std::ifstream in(fixtures::shipped_materials_path());
        return Json::parse(in);
    }();
    return doc;
}

Json& material(Json& doc, const std::string& name)
{
    for (auto& m : doc["materials"])
        if (m["name"] == name)
            return m;
    throw std::runtime_error("the shipped file has no " + name);
}

Edit param(const char* mat, const char* key, Json value)
{
    return [=](Json& d) {
        material(d, mat)["params"][key] = value;
    };
}

Edit without_curve(const char* mat, const char* key)
{
    return [=](Json& d) {
        material(d, mat)["curves"].erase(key);
    };
}

/// What a request of `rows` and the form values `form` gives, at the mesh
/// spacing `dx_nm`, on the shipped materials file changed by `edit`: the
/// result, or the message of the user's error it is refused with. Any other
/// error fails the test.
std::variant<SolveResult, std::string> solve(
    const Edit& edit, const Rows& rows, const editor::FormValues& form = {}, double dx_nm = 1.0)
{
    Json doc = shipped();
    edit(doc);
    const fs::path path =
        fs::temp_directory_path() / ("quorvane_values_" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << doc.dump(1);
    struct Remove {
        fs::path p;
        ~Remove() { fs::remove(p); }
    } remove { path };

    const MaterialDB db = load_materials_database(path);
    const editor::AliasMap alias = editor::build_alias_map(db);
    const editor::MaterialsAccess access { .alias_map = [&]() -> const editor::AliasMap& {
                                              return alias;
                                          },
        .load_database =
            [&] {
                return db;
            } };
    const auto built = editor::build_sim_input(editor::TableSnapshot { rows }, form, access);
    if (const auto* problem = std::get_if<editor::Problem>(&built.result)) {
        ADD_FAILURE() << "the table was refused: " << problem->title << ": " << problem->text;
        return std::string("(table refused)");
    }
    try {
        return run_poisson(
            std::get<SimulationInput>(built.result), { .materials_path = path.string(), .dx_nm = dx_nm });
    } catch (const RequestValueError& e) {
        return std::string(e.what());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not the user's error: " << e.what();
        return std::string("(not the user's error)");
    }
}

/// The first array of the result that holds a value that is not finite, or "".
std::string non_finite_array(const SolveResult& r)
{
    for (const auto& key : { "x_nm", "phi_V", "Ec_eV", "Ev_eV", "Ei_eV", "n_m3", "p_m3", "Nc_m3", "Nv_m3",
             "ni_m3", "ND_ionized_m3", "NA_ionized_m3", "Eg_eV", "eps_r" }) {
        const std::vector<double>* v = r.series(key);
        if (v == nullptr || v->empty())
            return std::string(key) + " (missing)";
        for (double x : *v)
            if (!std::isfinite(x))
                return key;
    }
    return "";
}

const Rows GAAS { { "GaAs", "1000", "", "", "1e17" } };
const Rows OXIDE { { "SiO2", "100" } };
const Rows MOS { { "SiO2", "10" }, { "GaAs", "500", "", "", "1e17" } };
const Rows ALGAAS { { "AlGaAs", "1000", "30", "", "1e17" } };

// What broke: these values loaded and then failed in the linear solve
// ("solve_tridiagonal: array must not contain infs or NaNs", naming nothing),
// raised a lookup error that reached the crash box, or came back converged
// with NaN bands or without electrons.
TEST(MaterialValues, WhatBreaksTheArithmeticIsRefusedByName)
{
    struct Case {
        const char* label;
        Edit edit;
        Rows rows;
        std::string message;
    };
    // An alloy permittivity whose vertex is 1.4e-17 at x = 0.3: the curve
    // check sees a positive curve, but at x = 0.3000000007 it evaluates to 0.0.
    const Edit vanishing_permittivity = [](Json& d) {
        material(d, "AlGaAs")["curves"]["er"] =
            Json::array({ { { "x", { 0, 1 } }, { "coeffs", { 0.09000000000000001, -0.6, 1.0 } } } });
    };
    const auto missing_curve = [](const char* owner, const char* mat, const char* key, const char* meaning) {
        return fmt::format(
            "{}: the materials file gives {} no curve '{}' ({}), which every layer of this alloy "
            "needs.",
            owner, mat, key, meaning);
    };
    const Case cases[] = {
        { "heavy holes of 1e186 m0", param("GaAs", "mh", 1e186), GAAS,
            "GaAs: the heavy-hole mass of GaAs in the materials file (parameter 'mh' = 1e+186) gives an "
            "intrinsic "
            "density of inf m^-3 at 300.0 K; it must be a finite number." },
        { "permittivity of 1e166", param("GaAs", "eps_r", 1e166), GAAS,
            "GaAs: the permittivity of GaAs in the materials file (parameter 'eps_r' = 1e+166) gives a "
            "permittivity of inf F/m between the nodes at 0.0 nm and 1.0 nm; it must be a finite number "
            "above 0." },
        { "permittivity of 5e-324", param("GaAs", "eps_r", 5e-324), GAAS,
            "GaAs: the permittivity of GaAs in the materials file (parameter 'eps_r' = 5e-324) gives eps0 * "
            "eps_r "
            "= 0.0 F/m; a permittivity must be a finite number above 0." },
        { "oxide heavy holes of 1e200", param("SiO2", "mh", 1e200), OXIDE,
            "SiO2: the heavy-hole mass of SiO2 in the materials file (parameter 'mh' = 1e+200) gives a "
            "valence-band density of states of inf m^-3 at 300.0 K; it must be a finite number." },
        { "oxide heavy holes of 1e200 over GaAs", param("SiO2", "mh", 1e200), MOS,
            "Layer 1 (SiO2): the heavy-hole mass of SiO2 in the materials file (parameter 'mh' = 1e+200) "
            "gives a "
            "valence-band density of states of inf m^-3 at 300.0 K; it must be a finite number." },
        { "alloy permittivity of exactly 0", vanishing_permittivity, { { "AlGaAs", "1000", "30.00000007" } },
            "AlGaAs: the permittivity of AlGaAs in the materials file (curve 'er' = 0.0 at x = 0.3000000007) "
            "gives eps0 * eps_r = 0.0 F/m; a permittivity must be a finite number above 0." },
        { "electron mass of 1e-300", param("GaAs", "me", 1e-300), GAAS,
            "GaAs: the electron mass of GaAs in the materials file (parameter 'me' = 1e-300) gives a "
            "conduction-band density of states of 0.0 m^-3 at 300.0 K; it must be a finite number above 0." },
        { "light holes of 1e200", param("GaAs", "mlh", 1e200), GAAS,
            "GaAs: the light-hole mass of GaAs in the materials file (parameter 'mlh' = 1e+200) gives a "
            "valence-band density of states of inf m^-3 at 300.0 K; it must be a finite number above 0." },
        // Nc of 4e-126 m^-3 cannot hold 1e17 electrons: the neutrality check says so.
        { "electron mass of 1e-100", param("GaAs", "me", 1e-100), GAAS,
            "At T = 300.0 K the carrier statistics cannot keep the structure neutral: ..." },
        { "valley degeneracy of 1e300", param("GaAs", "val", 1e300), GAAS,
            "GaAs: the valley degeneracy of GaAs in the materials file (parameter 'val' = 1e+300) gives a "
            "conduction-band density of states of inf m^-3 at 300.0 K; it must be a finite number above 0." },
        { "own density-of-states mass of 1e-300", param("GaAs", "mh_dos", 1e-300), GAAS,
            "GaAs: the valence density-of-states mass of GaAs in the materials file (parameter 'mh_dos' = "
            "1e-300) "
            "gives a valence-band density of states of 0.0 m^-3 at 300.0 K; it must be a finite number above "
            "0." },
        // The second layer is named by its place.
        { "oxide permittivity of 1e-300 under GaAs", param("SiO2", "eps_r", 1e-300),
            { { "GaAs", "100", "", "", "1e17" }, { "SiO2", "10" } },
            "Layer 2 (SiO2): the permittivity of SiO2 in the materials file (parameter 'eps_r' = 1e-300) "
            "gives a "
            "permittivity of 0.0 F/m between the nodes at 100.0 nm and 101.0 nm; it must be a finite number "
            "above "
            "0." },
        // A rear reservoir is meshed alone: its material names it.
        { "reservoir electron mass of 1e-300", param("InP", "me", 1e-300),
            { { "GaAs", "100", "", "", "1e17" }, { "substrate: InP", "", "", "", "1e17" } },
            "InP: the electron mass of InP in the materials file (parameter 'me' = 1e-300) gives a "
            "conduction-band "
            "density of states of 0.0 m^-3 at 300.0 K; it must be a finite number above 0." },
        // An alloy without a curve its layers read.
        { "no electron mass curve", without_curve("AlGaAs", "me"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "me", "the electron mass") },
        { "no offset curve", without_curve("AlGaAs", "dec"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "dec", "the conduction-band offset") },
        { "no permittivity curve", without_curve("AlGaAs", "er"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "er", "the permittivity") },
        { "no valley curve", without_curve("AlGaAs", "val"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "val", "the valley degeneracy") },
        { "no heavy-hole curve", without_curve("AlGaAs", "mh"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "mh", "the heavy-hole mass") },
        { "no light-hole curve", without_curve("AlGaAs", "mlh"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "mlh", "the light-hole mass") },
        { "no donor level curve", without_curve("AlGaAs", "ed"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "ed", "the donor binding energy") },
        { "no acceptor level curve", without_curve("AlGaAs", "ea"), ALGAAS,
            missing_curve("AlGaAs", "AlGaAs", "ea", "the acceptor binding energy") },
        { "no gap curve", without_curve("InGaAs", "eg"), { { "GaAs", "100" }, { "InGaAs", "10", "20" } },
            missing_curve("Layer 2 (InGaAs)", "InGaAs", "eg", "the band gap") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out = solve(c.edit, c.rows);
        const auto* message = std::get_if<std::string>(&out);
        ASSERT_NE(message, nullptr) << "solved, " << std::get<SolveResult>(out).converged;
        if (c.message.ends_with("..."))
            EXPECT_TRUE(message->starts_with(c.message.substr(0, c.message.size() - 3))) << *message;
        else
            EXPECT_EQ(*message, c.message);
    }
}

// Values the model gives a meaning, and values that are absurd but leave the
// arithmetic finite: they solve, every array finite, converged or said not to be.
TEST(MaterialValues, WhatTheSolveCanComputeWithSolvesWithFiniteArrays)
{
    struct Case {
        const char* label;
        Edit edit;
        Rows rows;
        bool converged;
    };
    const Case cases[] = {
        { "shipped", [](Json&) {}, GAAS, true },
        { "no light holes", param("GaAs", "mlh", 0), GAAS, true },
        { "lifetimes and further levels of any number",
            [](Json& d) {
                for (const auto& [k, v] : { std::pair { "tau_e", "-1e-9" }, { "tau_h", "nan" },
                         { "pol", "inf" }, { "abs_", "-inf" }, { "Ndd_cm3", "-1e17" }, { "Nda_cm3", "nan" },
                         { "Edd_eV", "inf" }, { "Eda_eV", "-0.5" } })
                    material(d, "GaAs")["params"][k] = v;
            },
            GAAS, true },
        { "negative dopant depth", [](Json&) {}, { { "GaAs", "1000", "", "", "1e17", "-0.01" } }, true },
        { "negative dopant depth of the reservoir", [](Json&) {},
            { { "GaAs", "1000", "", "", "1e17" }, { "substrate: GaAs", "", "", "", "1e17", "-0.5" } }, true },
        { "negative default doping", param("GaAs", "ND_cm3", -1e17), { { "GaAs", "1000" } }, true },
        { "permittivity of 1e150", param("GaAs", "eps_r", 1e150), GAAS, true },
        { "permittivity of 1e-100", param("GaAs", "eps_r", 1e-100), GAAS, true },
        { "oxide heavy holes of 1e100", param("SiO2", "mh", 1e100), MOS, true },
        { "oxide without masses",
            [](Json& d) {
                for (const char* k : { "me", "mh", "mlh" })
                    material(d, "SiO2")["params"][k] = 0;
            },
            MOS, true },
        // Far beyond any material, yet finite: the Newton iteration does not
        // settle, and says so.
        { "heavy holes of 1e150", param("GaAs", "mh", 1e150), GAAS, false },
        { "electron mass of 1e150", param("GaAs", "me", 1e150), GAAS, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out = solve(c.edit, c.rows);
        const auto* r = std::get_if<SolveResult>(&out);
        ASSERT_NE(r, nullptr) << std::get<std::string>(out);
        EXPECT_EQ(non_finite_array(*r), "");
        EXPECT_EQ(r->converged, c.converged);
    }
}

// A semiconductor without light holes takes the heavy holes' density of
// states, 2 (2 pi mh m0 kB T / h^2)^1.5; parameters no computation reads
// change nothing; a negative default doping is no default.
TEST(MaterialValues, MeaningsOfTheValuesThatLoadAgain)
{
    const auto result = [](const Edit& edit, const Rows& rows) {
        auto out = solve(edit, rows);
        if (auto* m = std::get_if<std::string>(&out))
            ADD_FAILURE() << *m;
        return std::get_if<SolveResult>(&out) ? std::get<SolveResult>(std::move(out)) : SolveResult {};
    };
    const SolveResult heavy_only = result(param("GaAs", "mlh", 0), GAAS);
    const double mh = shipped()["materials"][0]["params"]["mh"].get<double>();
    ASSERT_EQ(shipped()["materials"][0]["name"], "GaAs");
    const double base =
        2.0 * std::numbers::pi * mh * phys::m0_kg * phys::kB_JpK * 300.0 / (phys::h_Js * phys::h_Js);
    const double Nv = 2.0 * std::pow(base, 1.5);
    ASSERT_FALSE(heavy_only.Nv_m3.empty());
    for (double v : heavy_only.Nv_m3)
        EXPECT_NEAR(v / Nv, 1.0, 1e-14);

    const SolveResult plain = result([](Json&) {}, GAAS);
    const SolveResult stored_only = result(
        [](Json& d) {
            material(d, "GaAs")["params"]["tau_e"] = "nan";
            material(d, "GaAs")["params"]["Ndd_cm3"] = -1e17;
        },
        GAAS);
    EXPECT_EQ(stored_only.phi_V, plain.phi_V);

    const SolveResult undoped = result([](Json&) {}, { { "GaAs", "1000" } });
    const SolveResult no_default = result(param("GaAs", "ND_cm3", -1e17), { { "GaAs", "1000" } });
    EXPECT_EQ(no_default.ND_m3, undoped.ND_m3);
    EXPECT_EQ(no_default.phi_V, undoped.phi_V);
}

// A run at 150 K or below first solves the structure at 300 K for a starting
// guess. What broke: an error of that guess ended the run, so a cold run was
// refused with the 300 K value (a gap that closes at 300 K only, a doping the
// 300 K statistics cannot neutralise) although the run is at 4 K.
TEST(MaterialValues, ColdRunsAreJudgedAtTheirOwnTemperature)
{
    // Si whose 300 K gap is 0 eV: its Varshni law (alpha 4.73e-4 eV/K,
    // beta 636 K) opens it to 0.0455 eV at 4 K and to 0.0318 eV at 151 K
    // (the gap before narrowing; Si's narrowing entry floors it at 0.2 eV).
    const Edit closed_at_300 = param("Si", "Eg_eV", 0);
    const auto varshni_gap = [](double T) {
        constexpr double alpha = 4.73e-4, beta = 636.0, Tref = 300.0;
        return alpha * (Tref * Tref / (Tref + beta) - T * T / (T + beta));
    };
    for (const char* T : { "4", "151" }) {
        SCOPED_TRACE(T);
        const auto out =
            solve(closed_at_300, { { "Si", "1000", "", "", "1e16" } }, { .temperature_text = T });
        const auto* r = std::get_if<SolveResult>(&out);
        ASSERT_NE(r, nullptr) << std::get<std::string>(out);
        EXPECT_TRUE(r->converged);
        EXPECT_EQ(non_finite_array(*r), "");
        ASSERT_FALSE(r->Eg_eV.empty());
        ASSERT_EQ(r->dEg_bgn_eV.size(), r->Eg_eV.size());
        EXPECT_NEAR(r->Eg_eV.front() + r->dEg_bgn_eV.front(), varshni_gap(std::stod(T)), 1e-12);
    }
    // At 300 K the same file is refused, naming 300 K.
    const auto warm = solve(closed_at_300, { { "Si", "1000", "", "", "1e16" } });
    ASSERT_TRUE(std::holds_alternative<std::string>(warm));
    EXPECT_NE(std::get<std::string>(warm).find("of 300.0 K the band gap is 0 eV"), std::string::npos)
        << std::get<std::string>(warm);
}

// Hostile material values run at 4 K: each solves (converged or said not to
// be) with finite arrays, or is refused as the user's error with a message of
// the run, which never speaks of 300 K (none of the values below is spelt
// with "300").
TEST(MaterialValues, NoRefusalOfAColdRunNamesTheWarmStartsTemperature)
{
    struct Case {
        const char* label;
        Edit edit;
        Rows rows;
    };
    const Case cases[] = {
        { "Si gap 0 eV at 300 K", param("Si", "Eg_eV", 0), { { "Si", "1000", "", "", "1e16" } } },
        { "GaAs gap 0 eV at 300 K", param("GaAs", "Eg_eV", 0), GAAS },
        { "electron mass of 1e-100", param("GaAs", "me", 1e-100), GAAS },
        { "heavy holes of 1e186 m0", param("GaAs", "mh", 1e186), GAAS },
        { "light holes of 1e200", param("GaAs", "mlh", 1e200), GAAS },
        { "permittivity of 1e166", param("GaAs", "eps_r", 1e166), GAAS },
        { "permittivity of 5e-324", param("GaAs", "eps_r", 5e-324), GAAS },
        { "valley degeneracy of 1e299", param("GaAs", "val", 1e299), GAAS },
        { "own density-of-states mass of 1e-290", param("GaAs", "mh_dos", 1e-290), GAAS },
        { "oxide heavy holes of 1e200 over GaAs", param("SiO2", "mh", 1e200), MOS },
        { "reservoir electron mass of 1e-290", param("InP", "me", 1e-290),
            { { "GaAs", "100", "", "", "1e17" }, { "substrate: InP", "", "", "", "1e17" } } },
        { "no gap curve", without_curve("InGaAs", "eg"), { { "GaAs", "100" }, { "InGaAs", "10", "20" } } },
        { "heavy holes of 1e150", param("GaAs", "mh", 1e150), GAAS },
    };
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out = solve(c.edit, c.rows, { .temperature_text = "4" });
        if (const auto* r = std::get_if<SolveResult>(&out)) {
            EXPECT_EQ(non_finite_array(*r), "");
            continue;
        }
        ++refused;
        const std::string& message = std::get<std::string>(out);
        EXPECT_EQ(message.find("300"), std::string::npos) << message;
        if (message.find(" K") != std::string::npos) {
            EXPECT_NE(message.find("4.0 K"), std::string::npos) << message;
        }
    }
    EXPECT_GE(refused, 8);
}

// A mass of 0 loads where it has a meaning for the Poisson solve (no light
// holes: the valence density of states takes the heavy holes alone; an
// insulator without masses). A Schrödinger channel built on it has no finite
// Hamiltonian. What broke: the region solve failed with "Schrodinger matrix of
// the light hole channel has non-finite entries", naming neither layer nor
// material. The stage refuses it, as the user's error, before it builds any
// channel; the Poisson result is the one the run gives without states.
TEST(MaterialValues, AMassNoChannelCanBeSolvedWithIsRefusedByLayerAndChannel)
{
    const auto doc = structure_io::load_structure(
        fixtures::shipped_structures_dir() / "quantum_devices" / "gaas_algaas_qw.tjson");
    const editor::FormValues qw = fixtures::example_form_values(doc.form);
    ASSERT_TRUE(qw.schrodinger_enabled);
    const auto with = [](editor::FormValues f, bool states, bool feedback) {
        f.schrodinger_enabled = states;
        f.quantum_feedback = feedback;
        return f;
    };
    const Edit zero_mlh_curve = [](Json& d) {
        material(d, "AlGaAs")["curves"]["mlh"] =
            Json::array({ { { "x", { 0, 1 } }, { "coeffs", { 0, 0, 0 } } } });
    };
    const Edit oxide_without_masses = [](Json& d) {
        for (const char* k : { "me", "mh", "mlh" })
            material(d, "SiO2")["params"][k] = 0;
    };
    editor::FormValues oxide_window = qw;
    oxide_window.sch_start_text = "0";
    oxide_window.sch_stop_text = "20";

    struct Case {
        const char* label;
        Edit edit;
        Rows rows;
        editor::FormValues form;
        std::string refusal; ///< how the recorded refusal begins
    };
    const Case cases[] = {
        { "GaAs without light holes in the quantum well", param("GaAs", "mlh", 0), doc.table_rows, qw,
            "RequestValueError: Layer 5 (GaAs): the light-hole mass of GaAs in the materials file (parameter "
            "'mlh' = 0.0) gives the light hole channel of the Schrödinger window a mass of 0.0 at 90" },
        { "an AlGaAs light-hole curve of 0 around the well", zero_mlh_curve, doc.table_rows, qw,
            "RequestValueError: Layer 4 (AlGaAs): the light-hole mass of AlGaAs in the materials file (curve "
            "'mlh' = 0.0 at x = 0.3) gives the light hole channel of the Schrödinger window a mass of 0.0 at "
            "80 nm" },
        { "an oxide without masses inside the window", oxide_without_masses, MOS, oxide_window,
            "RequestValueError: Layer 1 (SiO2): the electron mass of SiO2 in the materials file (parameter "
            "'me' = 0.0) gives the electron channel of the Schrödinger window a mass of 0.0 at 0 nm" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto plain = solve(c.edit, c.rows, with(c.form, false, false), c.form.mesh_dx_nm);
        const auto states = solve(c.edit, c.rows, with(c.form, true, false), c.form.mesh_dx_nm);
        const auto feedback = solve(c.edit, c.rows, with(c.form, true, true), c.form.mesh_dx_nm);
        const auto* p = std::get_if<SolveResult>(&plain);
        const auto* s = std::get_if<SolveResult>(&states);
        const auto* f = std::get_if<SolveResult>(&feedback);
        ASSERT_TRUE(p && s && f) << "the Poisson solve was refused";
        ASSERT_TRUE(p->converged);
        // States asked for: the stage's refusal is recorded, no states, and
        // the Poisson result is the one without states.
        EXPECT_FALSE(s->schrodinger);
        ASSERT_TRUE(s->schrodinger_error);
        EXPECT_TRUE(s->schrodinger_error->starts_with(c.refusal)) << *s->schrodinger_error;
        EXPECT_TRUE(s->converged);
        EXPECT_EQ(s->phi_V, p->phi_V);
        EXPECT_EQ(s->n_m3, p->n_m3);
        // With the quantum feedback the loop reports the same refusal and
        // the run keeps its dark solve.
        ASSERT_TRUE(f->quantum_feedback);
        EXPECT_EQ(f->quantum_feedback->converged, false);
        ASSERT_TRUE(f->quantum_feedback->warning);
        EXPECT_TRUE(f->quantum_feedback->warning->starts_with(c.refusal)) << *f->quantum_feedback->warning;
        EXPECT_EQ(f->schrodinger_error, s->schrodinger_error);
        EXPECT_EQ(f->phi_V, p->phi_V);
    }

    // Without the hole channels the same well solves its electron states.
    editor::FormValues electrons = qw;
    electrons.carrier_text = "no holes";
    const auto out = solve(param("GaAs", "mlh", 0), doc.table_rows, electrons, qw.mesh_dx_nm);
    const auto* r = std::get_if<SolveResult>(&out);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->schrodinger_error) << *r->schrodinger_error;
    ASSERT_TRUE(r->schrodinger && r->schrodinger->electron());
    EXPECT_FALSE(r->schrodinger->electron()->E_levels_eV.empty());
}

} // namespace
