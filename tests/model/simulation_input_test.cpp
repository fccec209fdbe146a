// SPDX-License-Identifier: MIT
// Solve request records, the C-V settings map form and gradient sanitising.
#include "model/errors.hpp"
#include "model/simulation_input.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

using namespace quorvane;
using Json = nlohmann::ordered_json;

namespace {

// ---- request records ----

TEST(BoundaryConditions, MirrorsTheSurfaceValueOnceAtConstruction)
{
    const BoundaryConditions pinned({ .bc_type = BoundaryType::PINNED, .surface_field_Vpcm = 0.25 });
    EXPECT_EQ(pinned.surface_value, 0.25);

    const BoundaryConditions zero({ .bc_type = BoundaryType::PINNED, .surface_value = 0.0 });
    EXPECT_EQ(zero.surface_field_Vpcm, 0.0); // zero counts as given

    const BoundaryConditions both(
        { .bc_type = BoundaryType::PINNED, .surface_value = 0.1, .surface_field_Vpcm = 0.2 });
    EXPECT_EQ(both.surface_value, 0.1);
    EXPECT_EQ(both.surface_field_Vpcm, 0.2);

    BoundaryConditions neither(BoundaryType::SCHOTTKY);
    EXPECT_FALSE(neither.surface_value || neither.surface_field_Vpcm);
    neither.surface_value = 0.3;
    EXPECT_FALSE(neither.surface_field_Vpcm.has_value()); // later assignments are not mirrored

    const BoundaryConditions copy = pinned;
    EXPECT_EQ(copy, pinned);
}

TEST(BoundaryConditions, DefaultsFromTypeAlone)
{
    const BoundaryConditions bc(BoundaryType::OHMIC);
    EXPECT_FALSE(bc.cv_mode);
    EXPECT_TRUE(bc.cv_high_frequency);
    EXPECT_FALSE(bc.freeze_minority);
    EXPECT_FALSE(bc.barrier_height_eV || bc.contact_voltage_V || bc.Ef_minus_Ei_eV || bc.surface_ns_cm2);
}

TEST(BoundaryType, TextValuesRoundTrip)
{
    for (auto t : { BoundaryType::SCHOTTKY, BoundaryType::OHMIC, BoundaryType::PINNED, BoundaryType::S_CHARGE,
             BoundaryType::PHOTO })
        EXPECT_EQ(boundary_type_from_string(to_string(t)), t);
    EXPECT_EQ(to_string(BoundaryType::S_CHARGE), "surface charge");
    EXPECT_THROW(boundary_type_from_string("Schottky"), InvalidValueError);
}

TEST(SimulationRecords, UnsetIsNotZero)
{
    // An optional field that is not given differs from one given as 0: a
    // layer with a 0 % alloy fraction is a different request, and a 0 V
    // terminal is a terminal.
    const LayerInput plain { .material = "GaAs", .thickness_nm = 10.0 };
    LayerInput zero = plain;
    zero.alloy_fraction = 0.0;
    EXPECT_NE(plain, zero);
    SimulationInput a { .layers = { plain }, .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    SimulationInput b = a;
    b.bottom_contact_V = 0.0;
    EXPECT_NE(a, b);
    // Layers as entered, without gradings, need no rewriting.
    std::vector<LayerInput> layers { plain, zero };
    EXPECT_TRUE(sanitize_gradient_modes(layers).empty());
    EXPECT_EQ(layers[1], zero);
}

TEST(SimulationInput, OwnsItsExtensionsAndIgnoresInitialPotentialInEquality)
{
    SimulationInput a { .layers = { { .material = "GaAs", .thickness_nm = 10 } },
        .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    SimulationInput b = a;
    EXPECT_TRUE(a.extensions.is_object() && a.extensions.empty());
    a.extensions["material_notes"] = Json::array({ "note" });
    EXPECT_TRUE(b.extensions.empty()); // copies hold their own map
    SimulationInput tmp = a;
    const SimulationInput moved = std::move(tmp);
    EXPECT_EQ(moved, a);
    EXPECT_TRUE(tmp.extensions.is_object() && tmp.extensions.empty()); // a moved-from request stays usable
    b.extensions = a.extensions;
    b._phi_init_V = std::vector<double> { 0.1, 0.2 };
    EXPECT_EQ(a, b);
    b.top_contact_V = 0.0;
    EXPECT_NE(a, b);

    // Extension maps are equal by content, whatever order their keys were added in.
    SimulationInput c = a;
    SimulationInput d = a;
    c.extensions = Json::object();
    d.extensions = Json::object();
    c.extensions["x"] = 1;
    c.extensions["y"] = Json { { "p", 1 }, { "q", 2 } };
    d.extensions["y"] = Json { { "q", 2 }, { "p", 1 } };
    d.extensions["x"] = 1;
    EXPECT_EQ(c, d);
    d.extensions["x"] = 2;
    EXPECT_NE(c, d);
}

// ---- CVSettings ----

TEST(CVSettings, EmptyMapGivesDefaultsAndRoundTrip)
{
    EXPECT_EQ(CVSettings::from_dict(Json::object()), CVSettings {});

    CVSettings s { .v_start = 0.5,
        .v_stop = -2.0,
        .x_ref_nm = 12.5,
        .store_profiles_every = 4,
        .contact_type = CVContactType::HF_MOS_MIS,
        .cap_method = CapMethod::FINITE_DIFF,
        .max_consecutive_failures = 7 };
    EXPECT_EQ(CVSettings::from_dict(s.to_dict()), s);

    const Json d = CVSettings {}.to_dict();
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.items())
        keys.push_back(k);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "v_start", "v_stop", "v_step", "cv_only", "x_ref_mode", "x_ref_nm",
            "store_profiles_every", "accumulation_guard", "ns_jump_factor", "contact_type",
            "contact_thickness_nm", "contact_doping_cm3", "schottky_barrier_height_eV",
            "flatband_auto_barrier", "schottky_side", "cap_method", "cv_high_frequency",
            "max_consecutive_failures", "max_sweep_seconds" }));
    EXPECT_TRUE(d["x_ref_nm"].is_null());
}

TEST(CVSettings, HighFrequencyIsAlwaysOn)
{
    CVSettings s;
    s.cv_high_frequency = false;
    EXPECT_EQ(s.to_dict()["cv_high_frequency"], true);
    EXPECT_TRUE(CVSettings::from_dict(Json { { "cv_high_frequency", false } }).cv_high_frequency);
}

TEST(CVSettings, Conversions)
{
    struct Case {
        const char* label;
        Json map;
        std::function<bool(const CVSettings&)> holds;
    };
    const Case cases[] = {
        { "legacy contact type", { { "contact_type", "ohmic_ohmic" } },
            [](const CVSettings& s) {
                return s.contact_type == CVContactType::IDEAL_OHMIC_OHMIC;
            } },
        { "capitals and blanks pass", { { "contact_type", " OHMIC_OHMIC " } },
            [](const CVSettings& s) {
                return s.contact_type == CVContactType::IDEAL_OHMIC_OHMIC;
            } },
        { "mos passes", { { "contact_type", "hf_mos_mis" } },
            [](const CVSettings& s) {
                return s.contact_type == CVContactType::HF_MOS_MIS;
            } },
        { "empty contact type is the default", { { "contact_type", "" } },
            [](const CVSettings& s) {
                return s.contact_type == CVContactType::SCHOTTKY_OHMIC;
            } },
        { "pchip exactly", { { "cap_method", "pchip" } },
            [](const CVSettings& s) {
                return s.cap_method == CapMethod::PCHIP;
            } },
        { "other letter case is finite differences", { { "cap_method", "PCHIP" } },
            [](const CVSettings& s) {
                return s.cap_method == CapMethod::FINITE_DIFF;
            } },
        { "any other text is finite differences", { { "cap_method", "anything" } },
            [](const CVSettings& s) {
                return s.cap_method == CapMethod::FINITE_DIFF;
            } },
        { "bottom side", { { "schottky_side", "bottom" } },
            [](const CVSettings& s) {
                return s.schottky_side == SchottkySide::BOTTOM;
            } },
        { "text false is true", { { "cv_only", "false" } },
            [](const CVSettings& s) {
                return s.cv_only;
            } },
        { "zero is false", { { "cv_only", 0 } },
            [](const CVSettings& s) {
                return !s.cv_only;
            } },
        { "empty list is false", { { "accumulation_guard", Json::array() } },
            [](const CVSettings& s) {
                return !s.accumulation_guard;
            } },
        { "null flag is false", { { "cv_only", nullptr } },
            [](const CVSettings& s) {
                return !s.cv_only;
            } },
        { "int truncates", { { "max_consecutive_failures", 2.9 } },
            [](const CVSettings& s) {
                return s.max_consecutive_failures == 2;
            } },
        { "negative truncates toward zero", { { "store_profiles_every", -2.9 } },
            [](const CVSettings& s) {
                return s.store_profiles_every == -2;
            } },
        { "int from text", { { "max_consecutive_failures", "3" } },
            [](const CVSettings& s) {
                return s.max_consecutive_failures == 3;
            } },
        { "int from bool", { { "store_profiles_every", true } },
            [](const CVSettings& s) {
                return s.store_profiles_every == 1;
            } },
        { "number from text", { { "v_start", "-0.5" } },
            [](const CVSettings& s) {
                return s.v_start == -0.5;
            } },
        { "number from bool", { { "v_stop", true } },
            [](const CVSettings& s) {
                return s.v_stop == 1.0;
            } },
        { "x_ref_nm unconverted", { { "x_ref_nm", 12 } },
            [](const CVSettings& s) {
                return s.x_ref_nm == 12.0;
            } },
        { "x_ref_nm null", { { "x_ref_nm", nullptr } },
            [](const CVSettings& s) {
                return !s.x_ref_nm;
            } },
        // Kept as stored and read by nothing: it never fails the conversion.
        { "x_ref_nm numeric text", { { "x_ref_nm", "12" } },
            [](const CVSettings& s) {
                return s.x_ref_nm == 12.0;
            } },
        { "x_ref_nm other value", { { "x_ref_nm", Json::array({ 1 }) }, { "v_step", -0.1 } },
            [](const CVSettings& s) {
                return !s.x_ref_nm && s.v_step == -0.1;
            } },
        { "extra keys ignored", { { "whatever", 1 }, { "v_step", -0.1 } },
            [](const CVSettings& s) {
                return s == CVSettings { .v_step = -0.1 };
            } },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(CVSettings::from_dict(c.map))) << c.label;
}

TEST(CVSettings, ConversionFailuresNameTheKey)
{
    struct Case {
        Json map;
        const char* message;
    };
    const Case cases[] = {
        { { { "max_consecutive_failures", "3.0" } },
            "C-V setting 'max_consecutive_failures': '3.0' is not a whole number" },
        { { { "v_start", nullptr } }, "C-V setting 'v_start': null is not a number" },
        { { { "v_stop", "abc" } }, "C-V setting 'v_stop': 'abc' is not a number" },
        { { { "ns_jump_factor", Json::array({ 1 }) } }, "C-V setting 'ns_jump_factor': [1] is not a number" },
        { { { "store_profiles_every", Json::object() } },
            "C-V setting 'store_profiles_every': {} is not a whole number" },
        { { { "max_consecutive_failures", 1e300 } },
            "C-V setting 'max_consecutive_failures': 1e+300 is not a whole number in range" },
        { { { "x_ref_mode", 3 } }, "C-V setting 'x_ref_mode': '3' is not 'midpoint'" },
        { { { "schottky_side", "Top" } }, "C-V setting 'schottky_side': 'Top' is not 'top' or 'bottom'" },
        { { { "contact_type", " MOS " } }, "Unsupported CV contact type 'mos'." },
    };
    for (const auto& c : cases) {
        try {
            CVSettings::from_dict(c.map);
            ADD_FAILURE() << "no error for " << c.map.dump();
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(CVSettings::from_dict(Json::array()), InvalidValueError);
}

// ---- sanitize_gradient_modes ----

std::string line(int n, const char* mat, const char* label)
{
    return "Layer " + std::to_string(n) + " (" + mat + "): the " + label
        + " log gradient has a non-positive endpoint (log grading needs both endpoints > 0); using a linear "
          "gradient.";
}

TEST(SanitizeGradientModes, DowngradesIllPosedLogGradings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        LayerInput layer;
        bool downgraded;
        const char* quantity;
    };
    const Case cases[] = {
        { "acceptor from zero", { .material = "GaAs", .Na_cm3_end = 1e18, .Na_grad_mode = "ln" }, true,
            "acceptor doping" },
        { "acceptor well posed",
            { .material = "GaAs", .Na_cm3 = 1e17, .Na_cm3_end = 1e18, .Na_grad_mode = "ln" }, false,
            nullptr },
        { "composition base unset",
            { .material = "AlGaAs", .alloy_fraction_end = 0.3, .alloy_grad_mode = "ln" }, true,
            "composition" },
        { "composition end zero",
            { .material = "AlGaAs",
                .alloy_fraction = 0.2,
                .alloy_fraction_end = 0.0,
                .alloy_grad_mode = "ln" },
            true, "composition" },
        { "composition end negative",
            { .material = "AlGaAs",
                .alloy_fraction = 0.2,
                .alloy_fraction_end = -0.1,
                .alloy_grad_mode = "ln" },
            true, "composition" },
        { "no end value", { .material = "GaAs", .Nd_cm3 = -1.0, .Nd_grad_mode = "ln" }, false, nullptr },
        { "blanks and capitals", { .material = "GaAs", .Nd_cm3_end = 1e18, .Nd_grad_mode = " LN " }, true,
            "donor doping" },
        { "blanks, well posed",
            { .material = "GaAs", .Nd_cm3 = 1e16, .Nd_cm3_end = 1e18, .Nd_grad_mode = " LN " }, false,
            nullptr },
        { "linear untouched", { .material = "GaAs", .Nd_cm3_end = 1e18, .Nd_grad_mode = "lin" }, false,
            nullptr },
        { "other text untouched", { .material = "GaAs", .Nd_cm3_end = 1e18, .Nd_grad_mode = "log" }, false,
            nullptr },
        { "NaN base", { .material = "X", .tau_mult = nan, .tau_mult_end = 2.0, .tau_grad_mode = "ln" }, true,
            "lifetime multiplier" },
        { "NaN end", { .material = "X", .tau_mult = 1.0, .tau_mult_end = nan, .tau_grad_mode = "ln" }, true,
            "lifetime multiplier" },
        { "empty material", { .material = "", .Na_cm3_end = 1e18, .Na_grad_mode = "ln" }, true,
            "acceptor doping" },
        // Doping without a mode grades logarithmically, as the mesher reads it.
        { "donor mode unset, from zero", { .material = "GaAs", .Nd_cm3_end = 1e17 }, true, "donor doping" },
        { "acceptor mode empty, to zero",
            { .material = "GaAs", .Na_cm3 = 1e17, .Na_cm3_end = 0.0, .Na_grad_mode = "" }, true,
            "acceptor doping" },
        { "donor mode unset, well posed", { .material = "GaAs", .Nd_cm3 = 1e16, .Nd_cm3_end = 1e17 }, false,
            nullptr },
        { "composition mode unset is linear", { .material = "AlGaAs", .alloy_fraction_end = 0.3 }, false,
            nullptr },
    };
    for (const auto& c : cases) {
        std::vector<LayerInput> layers { c.layer };
        const LayerInput before = c.layer;
        const auto lines = sanitize_gradient_modes(layers);
        if (c.downgraded) {
            ASSERT_EQ(lines.size(), 1u) << c.label;
            EXPECT_EQ(lines[0], line(1, c.layer.material.c_str(), c.quantity)) << c.label;
        } else {
            EXPECT_TRUE(lines.empty()) << c.label;
            EXPECT_EQ(layers[0], before) << c.label;
        }
        EXPECT_TRUE(sanitize_gradient_modes(layers).empty()) << c.label << ": second call";
    }
}

TEST(SanitizeGradientModes, OrderAndOnlyTheModeChanges)
{
    std::vector<LayerInput> layers {
        { .material = "AlGaAs",
            .alloy_fraction_end = 0.3,
            .alloy_grad_mode = "LN",
            .Nd_cm3_end = 1e18,
            .Nd_grad_mode = "ln" },
        { .material = "GaAs", .Nd_cm3 = 1e16, .Nd_cm3_end = 1e18, .Nd_grad_mode = "ln" },
        { .material = "InP", .Na_cm3 = -1e16, .Na_cm3_end = 1e18, .Na_grad_mode = "ln" },
    };
    const auto lines = sanitize_gradient_modes(layers);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], line(1, "AlGaAs", "composition"));
    EXPECT_EQ(lines[1], line(1, "AlGaAs", "donor doping"));
    EXPECT_EQ(lines[2], line(3, "InP", "acceptor doping"));
    EXPECT_EQ(layers[0].alloy_grad_mode, "lin");
    EXPECT_EQ(layers[0].Nd_grad_mode, "lin");
    EXPECT_EQ(layers[0].alloy_fraction_end, 0.3);
    EXPECT_EQ(layers[1].Nd_grad_mode, "ln");
    EXPECT_EQ(layers[2].Na_cm3, -1e16);

    std::vector<LayerInput> none;
    EXPECT_TRUE(sanitize_gradient_modes(none).empty());
    EXPECT_TRUE(sanitize_gradient_modes(nullptr).empty());
}

} // namespace
