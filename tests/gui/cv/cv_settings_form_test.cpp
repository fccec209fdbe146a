// SPDX-License-Identifier: MIT
// The C-V settings form: field texts from the defaults, validation in form
// order, and the map handed back.
#include "gui/cv/cv_settings_form.hpp"
#include "model/errors.hpp"
#include "model/simulation_input.hpp"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::cv_settings_form;
using Json = nlohmann::ordered_json;

namespace {
FieldTexts defaults_form()
{
    return initial_fields(Json::object());
}

std::string error_of(const FieldTexts& f)
{
    try {
        settings_from_fields(Json::object(), f);
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "(accepted)";
}
} // namespace

TEST(CVSettingsForm, InitialTexts)
{
    const FieldTexts f = defaults_form();
    EXPECT_EQ(f.v_start, "0.0");
    EXPECT_EQ(f.v_stop, "-2.0");
    EXPECT_EQ(f.v_step, "0.02");
    EXPECT_EQ(f.contact_type, "schottky_ohmic");
    EXPECT_FALSE(f.flatband_auto);
    EXPECT_EQ(f.schottky_Bn, "0.8");
    EXPECT_EQ(f.max_failures, "3");
    EXPECT_EQ(f.max_seconds, "180.0");

    const FieldTexts r = initial_fields(CVSettings {}.to_dict());
    EXPECT_EQ(r.v_stop, "-1.0");
    EXPECT_EQ(r.v_step, "0.02");

    EXPECT_EQ(initial_fields(Json { { "v_step", 1 } }).v_step, "1.0");
    EXPECT_EQ(initial_fields(Json { { "v_step", " -0.05 " } }).v_step, "0.05");
    EXPECT_EQ(initial_fields(Json { { "v_start", 0.00001 } }).v_start, "1e-05");
    EXPECT_EQ(initial_fields(Json { { "v_start", "abc" } }).v_start, "abc");
}

// A stored step that cannot be read used to make the dialog fail on opening, which blocked
// every later C-V run; it now shows the fallback.
TEST(CVSettingsForm, UnreadableStoredStepShowsFallback)
{
    for (const Json& bad : { Json("fast"), Json(nullptr), Json::array({ 1 }), Json::object() })
        EXPECT_EQ(initial_fields(Json { { "v_step", bad } }).v_step, "0.02") << bad.dump();
}

TEST(CVSettingsForm, ValidationMessagesInFormOrder)
{
    struct Case {
        const char* what;
        void (*edit)(FieldTexts&);
        std::string message;
    };
    const std::vector<Case> cases = {
        { "empty start",
            [](FieldTexts& f) {
                f.v_start = "  ";
            },
            "V start not entered." },
        { "empty start reported before a bad step",
            [](FieldTexts& f) {
                f.v_start = "";
                f.v_step = "0";
            },
            "V start not entered." },
        { "empty stop",
            [](FieldTexts& f) {
                f.v_stop = "";
            },
            "V stop not entered." },
        { "empty step",
            [](FieldTexts& f) {
                f.v_step = "";
            },
            "V step not entered." },
        { "decimal comma",
            [](FieldTexts& f) {
                f.v_start = " 0,5 ";
            },
            "V start must be a number (got '0,5')." },
        { "unit after number",
            [](FieldTexts& f) {
                f.v_stop = "-2 V";
            },
            "V stop must be a number (got '-2 V')." },
        { "zero step",
            [](FieldTexts& f) {
                f.v_step = "0.0";
            },
            "V step must be non-zero." },
        { "minus zero step",
            [](FieldTexts& f) {
                f.v_step = "-0";
            },
            "V step must be non-zero." },
        { "barrier",
            [](FieldTexts& f) {
                f.schottky_Bn = "x";
            },
            "Schottky barrier Phi_Bn must be a number (got 'x')." },
        { "failures",
            [](FieldTexts& f) {
                f.max_failures = "three";
            },
            "Stop after failed points must be a number (got 'three')." },
        { "infinite failures",
            [](FieldTexts& f) {
                f.max_failures = "inf";
            },
            "Stop after failed points must be a finite number (got 'inf')." },
        { "time",
            [](FieldTexts& f) {
                f.max_seconds = "1 min";
            },
            "Max sweep time must be a number (got '1 min')." },
    };
    for (const auto& c : cases) {
        FieldTexts f = defaults_form();
        c.edit(f);
        EXPECT_EQ(error_of(f), c.message) << c.what;
    }
    // The barrier is validated even for a contact model that does not use it.
    FieldTexts f = defaults_form();
    f.contact_type = "hf_mos_mis";
    f.schottky_Bn = "n/a";
    EXPECT_EQ(error_of(f), "Schottky barrier Phi_Bn must be a number (got 'n/a').");
}

TEST(CVSettingsForm, ReturnedMap)
{
    const Json d = settings_from_fields(Json::object(), defaults_form());
    const Json expected = { { "v_start", 0.0 }, { "v_stop", -2.0 }, { "v_step", -0.02 },
        { "cv_high_frequency", true }, { "contact_type", "schottky_ohmic" }, { "schottky_side", "top" },
        { "schottky_barrier_height_eV", 0.8 }, { "flatband_auto_barrier", false },
        { "max_consecutive_failures", 3 }, { "max_sweep_seconds", 180.0 } };
    EXPECT_EQ(d, expected);
    EXPECT_TRUE(d["max_consecutive_failures"].is_number_integer());

    // Step sign follows start → stop whatever was typed; start == stop gives a positive step.
    struct StepCase {
        const char *start, *stop, *step;
        double expected;
    };
    for (const auto& c : std::vector<StepCase> { { "0", "-2", "0.05", -0.05 }, { "0", "-2", "-0.05", -0.05 },
             { "-2", "0", "0.05", 0.05 }, { "-2", "0", "-0.05", 0.05 }, { "1", "1", "-0.1", 0.1 },
             { "nan", "0", "0.1", -0.1 } }) {
        FieldTexts f = defaults_form();
        f.v_start = c.start;
        f.v_stop = c.stop;
        f.v_step = c.step;
        EXPECT_EQ(settings_from_fields(Json::object(), f)["v_step"].get<double>(), c.expected)
            << c.start << c.stop;
    }

    // Guards: truncation toward zero, negatives to 0, empty fields to their fallbacks.
    struct GuardCase {
        const char *failures, *seconds, *barrier;
        int n;
        double s, b;
    };
    for (const auto& c : std::vector<GuardCase> { { "2.9", "-5", " ", 2, 0.0, 0.8 },
             { "-2.9", "nan", "0.7", 0, 0.0, 0.7 }, { "-4", "0", "", 0, 0.0, 0.8 },
             { "", "", "", 3, 180.0, 0.8 }, { "1e30", "60", "1", 2147483647, 60.0, 1.0 } }) {
        FieldTexts f = defaults_form();
        f.max_failures = c.failures;
        f.max_seconds = c.seconds;
        f.schottky_Bn = c.barrier;
        const Json m = settings_from_fields(Json::object(), f);
        EXPECT_EQ(m["max_consecutive_failures"].get<int>(), c.n) << c.failures;
        EXPECT_EQ(m["max_sweep_seconds"].get<double>(), c.s) << c.seconds;
        EXPECT_EQ(m["schottky_barrier_height_eV"].get<double>(), c.b) << c.barrier;
    }

    // Keys the form does not show pass through; the forced ones are forced.
    Json work = CVSettings {}.to_dict();
    work["cv_high_frequency"] = false;
    work["schottky_side"] = "bottom";
    work["cap_method"] = "finite_diff";
    work["extra"] = 1;
    const Json m = settings_from_fields(work, initial_fields(work));
    EXPECT_EQ(m["cap_method"], "finite_diff");
    EXPECT_EQ(m["extra"], 1);
    EXPECT_EQ(m["ns_jump_factor"], 50.0);
    EXPECT_EQ(m["cv_high_frequency"], true);
    EXPECT_EQ(m["schottky_side"], "top");
    EXPECT_EQ(CVSettings::from_dict(m).v_step, -0.02);
}

TEST(CVSettingsForm, EnabledStates)
{
    struct Case {
        const char* key;
        bool flat, barrier, box;
    };
    for (const auto& c :
        std::vector<Case> { { "schottky_ohmic", false, true, true }, { "schottky_ohmic", true, false, true },
            { "ideal_ohmic_ohmic", false, false, false }, { "hf_mos_mis", true, false, false } }) {
        const auto s = enabled_state(c.key, c.flat);
        EXPECT_EQ(s.barrier_field, c.barrier) << c.key << c.flat;
        EXPECT_EQ(s.flatband_box, c.box) << c.key << c.flat;
    }
}
