// SPDX-License-Identifier: MIT
// The sweep engine with a scripted per-point solve: what each point's copy
// receives, the notes, every request error, cancellation, the refusal of
// unusable mesh spacings and temperatures, and the shared vocabulary.
#include "model/value_texts.hpp"
#include "support/fixtures.hpp"
#include "sweep/sweep_engine.hpp"
#include "sweep/sweep_tables.hpp"
#include "sweep/sweep_vocabulary_internal.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace quorvane;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using fixtures::input::layer;

/// GaAs cap (n), graded AlGaAs (x 30 % -> 10 %, n), graded p-GaAs buffer, undoped InGaAs.
using fixtures::four_layer_stack;

/// A scripted solve that records every request it is given, scribbles on
/// it (as the real pipeline's gradient sanitising may) and reports figures
/// derived from the request, so each row shows what its point solved.
struct Recorder {
    std::vector<SimulationInput> seen;

    SweepOptions options()
    {
        SweepOptions o;
        o.solve_fn = [this](SimulationInput& sim, const std::string& materials_path, double dx_nm) {
            EXPECT_EQ(materials_path, "db.json");
            EXPECT_EQ(dx_nm, 0.25);
            seen.push_back(sim);
            sim.layers.front().thickness_nm = -1.0; // must not leak into the next point
            SolveResult r;
            r.temperature_K = sim.options.temperature_K;
            return r;
        };
        o.fom_fn = [](const SimulationInput& sim, const SolveResult& out, int layer_index,
                       const std::string& materials_path) {
            EXPECT_EQ(materials_path, "db.json");
            FomValues f;
            f.set("Rsheet_ohm_sq", 1000.0 + layer_index);
            f.set("temperature_seen", out.temperature_K);
            f.set("thickness_seen", sim.layers.back().thickness_nm);
            return f;
        };
        o.materials_path = "db.json";
        o.dx_nm = 0.25;
        return o;
    }
};

std::string sweep_error(const SimulationInput& sim, int layer_index, std::string_view param,
    const std::vector<double>& values, const SweepOptions& opts)
{
    try {
        sweep_from_sim(sim, layer_index, param, values, opts);
    } catch (const SweepError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(SweepEngine, EachPointSolvesItsOwnCopy)
{
    const SimulationInput base = four_layer_stack();
    SimulationInput base_ext = base;
    base_ext.extensions["spectral"] = { { "spectral_qe_enabled", true }, { "n", 3 } };
    base_ext.extensions["material_notes"] = nlohmann::ordered_json::array({ "note" });
    const SimulationInput before = base_ext;

    struct Case {
        int layer;
        const char* param;
        std::vector<double> values;
        const char* attr;
        const char* label;
    };
    const std::vector<Case> cases = {
        { 3, "thickness", { 5, 10, 15 }, "thickness_nm", "thickness (nm)" },
        { 1, "x", { 25, 35 }, "alloy_fraction", "Al fraction (x, %)" },
        { 0, "doping", { 1e17, 1e18 }, "Nd_cm3", "Nd (cm^-3, surface-side)" },
        { 2, "doping", { 1e16, 1e17 }, "Na_cm3", "Na (cm^-3, surface-side)" },
        { 2, "temperature", { 77, 300 }, "options.temperature_K", "temperature (K)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        Recorder rec;
        const SweepResult r = sweep_from_sim(base_ext, c.layer, c.param, c.values, rec.options());
        // The point copies own their extension maps: switching the spectral
        // flag off on them leaves the base request's map as it was.
        EXPECT_EQ(base_ext, before);
        EXPECT_EQ((*base_ext.extensions)["spectral"]["spectral_qe_enabled"], true);
        EXPECT_EQ(r.layer_index, c.layer);
        EXPECT_EQ(r.layer_material, base.layers[static_cast<std::size_t>(c.layer)].material);
        EXPECT_EQ(to_string(r.param), c.param);
        EXPECT_EQ(r.attr, c.attr);
        EXPECT_EQ(r.label, c.label);
        ASSERT_EQ(rec.seen.size(), c.values.size());
        ASSERT_EQ(r.rows.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const double v = c.values[i];
            const SimulationInput& s = rec.seen[i];
            // Everything but the swept field is the base request's.
            SimulationInput expect = base_ext;
            expect.extensions["spectral"]["spectral_qe_enabled"] = false;
            auto& L = expect.layers[static_cast<std::size_t>(c.layer)];
            if (std::string(c.attr) == "thickness_nm")
                L.thickness_nm = v;
            else if (std::string(c.attr) == "alloy_fraction")
                L.alloy_fraction = v / 100.0;
            else if (std::string(c.attr) == "Na_cm3")
                L.Na_cm3 = v;
            else if (std::string(c.attr) == "Nd_cm3")
                L.Nd_cm3 = v;
            else
                expect.options.temperature_K = v;
            EXPECT_EQ(s, expect) << "point " << i;
            // The row: the value as entered first, then the figures in extraction order.
            const auto& row = r.rows[i].entries();
            ASSERT_EQ(row.size(), 4u);
            EXPECT_EQ(row[0], (SweepRow::Entry { "value", v }));
            EXPECT_EQ(row[1], (SweepRow::Entry { "Rsheet_ohm_sq", 1000.0 + c.layer }));
            EXPECT_EQ(row[2].first, "temperature_seen");
            EXPECT_EQ(row[3].first, "thickness_seen");
        }
    }
}

TEST(SweepEngine, NotesOnHowToReadTheSweep)
{
    SimulationInput sim = four_layer_stack();
    Recorder rec;
    const auto note = [&](int layer_index, const char* param, const std::vector<double>& values) {
        return sweep_from_sim(sim, layer_index, param, values, rec.options()).warning;
    };
    EXPECT_EQ(note(1, "x", { 25 }),
        "layer is graded on this field (surface 30, substrate 10); only the surface value is being swept, "
        "the "
        "substrate value is held fixed.");
    sim.layers[2].Na_cm3 = 1e18;
    EXPECT_EQ(note(2, "doping", { 1e17 }),
        "layer is graded on this field (surface 1e+18, substrate 1e+18); only the surface value is being "
        "swept, "
        "the substrate value is held fixed.");
    EXPECT_EQ(note(2, "thickness", { 100 }), std::nullopt); // thickness has no graded twin
    EXPECT_EQ(note(0, "doping", { 1e17 }), std::nullopt); // plain doping
    EXPECT_EQ(note(3, "x", { 10 }), std::nullopt); // plain fraction

    // A temperature sweep never carries a graded note; with fully ionised
    // dopants it warns that freeze-out is suppressed.
    sim.options.fully_ionized = true;
    EXPECT_EQ(note(1, "temperature", { 77 }),
        "'fully ionised' is on, so dopants are held fully ionised at every temperature and carrier "
        "freeze-out is "
        "suppressed -- the curve is near-flat and dominated by numerical noise at low temperature. Turn off "
        "'fully ionised' (partial ionisation) to see the freeze-out.");
    sim.options.fully_ionized = false;
    EXPECT_EQ(note(1, "temperature", { 77 }), std::nullopt);
}

TEST(SweepEngine, RequestErrorsComeBeforeAnySolve)
{
    const SimulationInput sim = four_layer_stack();
    SimulationInput one { .layers = { layer("GaAs", 100) }, .boundary = BoundaryType::OHMIC, .options = {} };
    SimulationInput none { .layers = {}, .boundary = BoundaryType::OHMIC, .options = {} };
    SimulationInput both = sim;
    both.layers[0].Na_cm3 = 1e17;
    SimulationInput undoped = sim;
    undoped.layers[0].Nd_cm3 = 0.0;
    undoped.layers[0].Nd_cm3_end = 1e18; // only the surface side decides

    struct Case {
        const SimulationInput* sim;
        int layer;
        const char* param;
        std::vector<double> values;
        double dx_nm;
        const char* message;
    };
    const std::vector<Case> cases = {
        { &one, 1, "temperature", { 300 }, 1.0, "layer 1 out of range: the structure has 1 layers (0..0)." },
        { &none, 0, "thickness", { 1 }, 1.0, "layer 0 out of range: the structure has 0 layers (0..-1)." },
        { &sim, -1, "thickness", { 1 }, 1.0, "layer -1 out of range: the structure has 4 layers (0..3)." },
        // The index is checked before the parameter.
        { &sim, 4, "bogus", { 1 }, 1.0, "layer 4 out of range: the structure has 4 layers (0..3)." },
        { &sim, 0, "bogus", { 1 }, 1.0, "unknown param 'bogus'" },
        { &sim, 0, "Thickness", { 1 }, 1.0, "unknown param 'Thickness'" },
        { &sim, 0, "x", { 10 }, 1.0,
            "layer 'GaAs' has no alloy fraction to sweep (it is a binary, not a ternary alloy)." },
        { &both, 0, "doping", { 1e17 }, 1.0,
            "layer 'GaAs' is compensated (both Na and Nd set); a doping sweep follows the layer's own type, "
            "so set "
            "a single dopant (Na or Nd) on it in the structure table first." },
        { &undoped, 0, "doping", { 1e17 }, 1.0,
            "layer 'GaAs' is undoped; a doping sweep follows the layer's own type, so set a single dopant "
            "(Na or "
            "Nd) on it in the structure table first." },
        // Values the solver cannot use: refused with the value named, before
        // any point runs, instead of an endless mesh, a division by zero or
        // rows of NaN reported as done.
        { &sim, 0, "thickness", { 10, 20 }, 0.0, "mesh spacing must be a finite number above 0 nm, got 0." },
        { &sim, 0, "thickness", { 10, 20 }, -0.5,
            "mesh spacing must be a finite number above 0 nm, got -0.5." },
        { &sim, 0, "thickness", { 10, 20 }, NaN,
            "mesh spacing must be a finite number above 0 nm, got nan." },
        { &sim, 0, "thickness", { 10, 20 }, Inf,
            "mesh spacing must be a finite number above 0 nm, got inf." },
        { &sim, 0, "temperature", { 300, 150, 0 }, 1.0,
            "temperature must be above 0 K, got 0 K at point 3 of 3." },
        { &sim, 0, "temperature", { -77, 300 }, 1.0,
            "temperature must be above 0 K, got -77 K at point 1 of 2." },
        { &sim, 0, "temperature", { 300, NaN }, 1.0,
            "temperature must be above 0 K, got nan K at point 2 of 2." },
        // Values the solve would turn into converged rows of a structure that
        // cannot exist.
        { &sim, 3, "thickness", { 0, -5 }, 1.0,
            "thickness must be 0 nm or more, got -5 nm at point 2 of 2." },
        { &sim, 0, "doping", { -1e17, 0 }, 1.0,
            "doping must be 0 cm^-3 or more, got -1e+17 cm^-3 at point 1 of 2." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        int solves = 0, calls = 0;
        SweepOptions o;
        o.dx_nm = c.dx_nm;
        o.progress_cb = [&](int, int, double) {
            ++calls;
        };
        o.solve_fn = [&](SimulationInput&, const std::string&, double) {
            ++solves;
            return SolveResult {};
        };
        o.fom_fn = [](const SimulationInput&, const SolveResult&, int, const std::string&) {
            return FomValues {};
        };
        EXPECT_EQ(sweep_error(*c.sim, c.layer, c.param, c.values, o), c.message);
        EXPECT_EQ(solves, 0);
        EXPECT_EQ(calls, 0);
    }
}

TEST(SweepEngine, OtherValuesReachTheSolveUnchanged)
{
    // Everything but the refusals above is the solver's to judge: a mole
    // fraction beyond 0..100 % (the composition curves clamp it), values that
    // are not finite, a base temperature of a layer sweep.
    SimulationInput sim = four_layer_stack();
    sim.options.temperature_K = 0.0;
    struct Case {
        int layer;
        const char* param;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        { 1, "x", { -10, 150 } },
        { 1, "x", { NaN, Inf } },
        { 3, "thickness", { NaN, Inf, 1e300 } },
        { 0, "doping", { NaN, Inf } },
        { 0, "temperature", { Inf } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        Recorder rec;
        const SweepResult r = sweep_from_sim(sim, c.layer, c.param, c.values, rec.options());
        ASSERT_EQ(rec.seen.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const double v = c.values[i];
            const SimulationInput& s = rec.seen[i];
            const LayerInput& L = s.layers[static_cast<std::size_t>(c.layer)];
            const std::string p = c.param;
            const double got = p == "x" ? *L.alloy_fraction * 100.0
                : p == "thickness"      ? L.thickness_nm
                : p == "doping"         ? L.Nd_cm3
                                        : s.options.temperature_K;
            if (std::isnan(v)) {
                EXPECT_TRUE(std::isnan(got) && std::isnan(r.rows[i].value())) << i;
            } else {
                EXPECT_DOUBLE_EQ(got, v) << i;
            }
            if (p != "temperature") {
                EXPECT_EQ(s.options.temperature_K, 0.0);
            }
        }
    }
}

TEST(SweepEngine, CancellationLeavesNoPartialResult)
{
    const SimulationInput sim = four_layer_stack();
    Recorder rec;
    SweepOptions o = rec.options();
    std::vector<std::tuple<int, int, double>> calls;
    o.progress_cb = [&](int i, int total, double v) {
        calls.emplace_back(i, total, v);
        if (i == 2)
            throw SweepCancelled();
    };
    std::optional<SweepResult> result;
    EXPECT_THROW(result = sweep_from_sim(sim, 3, "thickness", { 1, 2, 3, 4, 5 }, o), SweepCancelled);
    EXPECT_FALSE(result);
    EXPECT_EQ(rec.seen.size(), 2u); // exactly the points before the cancelled one
    EXPECT_EQ(
        calls, (std::vector<std::tuple<int, int, double>> { { 0, 5, 1.0 }, { 1, 5, 2.0 }, { 2, 5, 3.0 } }));

    // Any other error of the callback ends the sweep the same way.
    rec.seen.clear();
    o.progress_cb = [](int i, int, double) {
        if (i == 1)
            throw std::runtime_error("window closed");
    };
    EXPECT_THROW(sweep_from_sim(sim, 3, "thickness", { 1, 2, 3 }, o), std::runtime_error);
    EXPECT_EQ(rec.seen.size(), 1u);

    // Without a callback the sweep runs to the end.
    rec.seen.clear();
    o.progress_cb = {};
    EXPECT_EQ(sweep_from_sim(sim, 3, "thickness", { 1, 2, 3 }, o).rows.size(), 3u);
}

TEST(SweepEngine, SolverErrorsKeepTheirKind)
{
    const SimulationInput sim = four_layer_stack();
    SweepOptions o;
    int solves = 0;
    o.solve_fn = [&](SimulationInput&, const std::string&, double) -> SolveResult {
        if (++solves == 2)
            throw LookupError("Material 'Unobtainium' not found");
        return SolveResult {};
    };
    o.fom_fn = [](const SimulationInput&, const SolveResult&, int, const std::string&) {
        return FomValues {};
    };
    try {
        sweep_from_sim(sim, 0, "thickness", { 1, 2, 3 }, o);
        FAIL() << "no error";
    } catch (const SweepError&) {
        FAIL() << "a solver error became a sweep error";
    } catch (const LookupError& e) {
        EXPECT_STREQ(e.what(), "Material 'Unobtainium' not found");
    }

    // An illumination failure recorded in a result is a sweep error naming the point.
    o.solve_fn = [](SimulationInput&, const std::string&, double) {
        SolveResult r;
        r.illumination_error = "no spectrum";
        return r;
    };
    EXPECT_EQ(
        sweep_error(sim, 0, "thickness", { 12.5 }, o), "solve failed at thickness (nm)=12.5: no spectrum");
}

TEST(SweepEngine, EmptyValueListSolvesNothing)
{
    Recorder rec;
    SweepOptions o = rec.options();
    int calls = 0;
    o.progress_cb = [&](int, int, double) {
        ++calls;
    };
    const SweepResult r = sweep_qe_from_sim(four_layer_stack(), 1, "x", {}, o);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.attr, "alloy_fraction");
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(rec.seen.empty());
}

TEST(SweepVocabulary, MakeValues)
{
    const auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-12 * std::abs(want[i])) << i;
    };
    near(make_values(1, 100, 3, true), { 1, 10, 100 });
    near(make_values(1e16, 1e18, 5, true), { 1e16, std::pow(10.0, 16.5), 1e17, std::pow(10.0, 17.5), 1e18 });
    EXPECT_EQ(make_values(0, 10, 2, false), (std::vector<double> { 0, 10 }));
    EXPECT_EQ(make_values(5, 1, 3, false), (std::vector<double> { 5, 3, 1 }));
    EXPECT_EQ(make_values(7, 7, 3, false), (std::vector<double> { 7, 7, 7 }));
    const auto v = make_values(0.1, 0.7, 7, false);
    EXPECT_EQ(v.front(), 0.1);
    EXPECT_EQ(v.back(), 0.7); // the last value is exactly stop

    const auto msg = [](double a, double b, int n, bool lg) {
        try {
            make_values(a, b, n, lg);
        } catch (const SweepError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(msg(1, 2, 1, false), "number of points must be >= 2");
    EXPECT_EQ(msg(1, 2, -5, true), "number of points must be >= 2");
    EXPECT_EQ(msg(0, 10, 3, true), "log spacing needs positive start and stop");
    EXPECT_EQ(msg(10, -1, 3, true), "log spacing needs positive start and stop");
    EXPECT_EQ(msg(1, 2, 100001, false), "number of points must be <= 100000");
    EXPECT_EQ(msg(1, 2, 2147483647, false), "number of points must be <= 100000");

    // Ends whose difference exceeds the double range still give finite,
    // evenly spaced values from start to stop.
    EXPECT_EQ(make_values(-1.7e308, 1.7e308, 3, false), (std::vector<double> { -1.7e308, 0.0, 1.7e308 }));
    const auto wide = make_values(1.7e308, -1.7e308, 5, false);
    near(wide, { 1.7e308, 0.85e308, 0.0, -0.85e308, -1.7e308 });
}

// Regression: a log sweep's ends came back as 10^log10(v), which for most
// entered values is the next double or two away (3e16 gave
// 3.0000000000000012e16), and that value went into the CSV as typed.
TEST(SweepVocabulary, LogValuesStartAndStopAtTheEnteredEnds)
{
    struct Case {
        double start, stop;
        int num;
    };
    const std::vector<Case> cases = {
        { 3e16, 7e17, 11 },
        { 7e17, 3e16, 4 }, // descending
        { 77, 400, 12 },
        { 0.3, 0.7, 2 },
        { 1.1e-3, 9.7e21, 25 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(value_texts::float_repr(c.start) + " .. " + value_texts::float_repr(c.stop));
        const auto v = make_values(c.start, c.stop, c.num, true);
        ASSERT_EQ(v.size(), static_cast<std::size_t>(c.num));
        EXPECT_EQ(v.front(), c.start);
        EXPECT_EQ(v.back(), c.stop);
        // The points between are the geometric series start (stop/start)^(i/(num-1)).
        for (int i = 1; i + 1 < c.num; ++i) {
            const double want = c.start * std::pow(c.stop / c.start, static_cast<double>(i) / (c.num - 1));
            EXPECT_NEAR(v[static_cast<std::size_t>(i)], want, 1e-13 * want) << i;
        }
    }
    // The CSV's value column then reads the ends as typed.
    SweepResult r;
    r.attr = "Nd_cm3";
    for (const double x : make_values(3e16, 7e17, 3, true))
        r.rows.push_back(SweepRow { { "value", x }, { "Rsheet_ohm_sq", 1.0 } });
    const std::string csv = csv_text(r);
    EXPECT_NE(csv.find("\n3e+16,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n7e+17,"), std::string::npos) << csv;
}

TEST(SweepVocabulary, LabelsAndDefaults)
{
    EXPECT_EQ(composition_label("AlGaAs"), "Al fraction (x, %)");
    EXPECT_EQ(composition_label("InGaAs"), "In fraction (x, %)");
    EXPECT_EQ(composition_label("InGaN"), "In fraction (x, %)");
    EXPECT_EQ(composition_label("GaAsP"), "Ga fraction (x, %)");
    EXPECT_EQ(composition_label("N"), "N fraction (x, %)");
    EXPECT_EQ(composition_label("ALGaAs"), "A fraction (x, %)");
    EXPECT_EQ(composition_label(""), "mole fraction x (%)");
    EXPECT_EQ(composition_label("algaas"), "mole fraction x (%)");
    EXPECT_EQ(composition_label("3C-SiC"), "mole fraction x (%)");

    LayerInput L = layer("GaAs", 10);
    EXPECT_EQ(resolve_attr(L, "temperature"),
        (SweepAttr { "options.temperature_K", "temperature (K)", SweepField::TEMPERATURE_K }));
    EXPECT_EQ(resolve_attr(L, "thickness"),
        (SweepAttr { "thickness_nm", "thickness (nm)", SweepField::THICKNESS_NM }));
    L.alloy_fraction = 0.0; // a given fraction of 0 can be swept
    EXPECT_EQ(resolve_attr(L, "x"),
        (SweepAttr { "alloy_fraction", "Ga fraction (x, %)", SweepField::ALLOY_FRACTION }));

    EXPECT_EQ(graded_warning(L, "thickness_nm"), std::nullopt);
    EXPECT_EQ(graded_warning(L, "options.temperature_K"), std::nullopt);
    EXPECT_EQ(graded_warning(L, "alloy_fraction"), std::nullopt);
    L.alloy_fraction_end = 0.25;
    EXPECT_EQ(graded_warning(L, "alloy_fraction"),
        "layer is graded on this field (surface 0, substrate 25); only the surface value is being swept, the "
        "substrate value is held fixed.");

    SweepResult r;
    EXPECT_EQ(default_fom(r), "Rsheet_ohm_sq");
    r.rows = { SweepRow { { "value", 1 }, { "Rsheet_ohm_sq", 5 } },
        SweepRow { { "value", 2 }, { "QE_ext", 0.1 } } };
    EXPECT_EQ(default_fom(r), "Rsheet_ohm_sq"); // only the first row counts
    r.rows[0].set("QE_ext", 0.2);
    EXPECT_EQ(default_fom(r), "QE_ext");

    // Every row of the figure-of-merit table is found under its own key, once.
    for (const auto& spec : FOM_SPECS) {
        ASSERT_EQ(find_fom_spec(spec.key), &spec) << spec.key;
        EXPECT_TRUE(spec.scale == "log" || spec.scale == "linear") << spec.key;
    }
    EXPECT_EQ(find_fom_spec("nope"), nullptr);
}

TEST(SweepVocabulary, ParameterTextsRoundTrip)
{
    // The offered choices are exactly the parameters' texts, and a resolved
    // field is named as its enum spells it.
    const LayerInput L = layer("AlGaAs", 10, 1e17, 0.0, 0.3);
    for (const auto text : PARAM_CHOICES) {
        const SweepParam p = sweep_param_from_string(text);
        EXPECT_EQ(to_string(p), text);
        const SweepAttr a = resolve_attr(L, p);
        EXPECT_EQ(a.attr, to_string(a.field)) << text;
        EXPECT_EQ(detail::is_global_param(p), a.field == SweepField::TEMPERATURE_K) << text;
    }
    EXPECT_THROW(sweep_param_from_string("Temperature"), SweepError);
}

TEST(SweepVocabulary, DisableSpectralQe)
{
    SimulationInput sim { .layers = {}, .boundary = BoundaryType::OHMIC, .options = {} };
    sim.extensions["a"] = { { "spectral_qe_enabled", true } };
    sim.extensions["b"] = { { "spectral_qe_enabled", false }, { "keep", 1 } };
    sim.extensions["c"] = { { "other", true } };
    sim.extensions["material_notes"] = nlohmann::ordered_json::array({ "x" });
    sim.extensions["d"] = 5;
    const auto before = sim.extensions;
    detail::_disable_spectral_qe(sim);
    EXPECT_EQ(sim.extensions["a"]["spectral_qe_enabled"], false);
    sim.extensions["a"]["spectral_qe_enabled"] = true;
    EXPECT_EQ(sim.extensions, before); // nothing else changed
}
