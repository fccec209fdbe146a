// SPDX-License-Identifier: MIT
// Sweeps of real stacks through the solve pipeline, checked against closed
// forms: the neutral-layer sheet density of a Schottky-depleted n-layer,
// donor freeze-out in a lightly doped layer, the ionisation of a neutral
// n-Si slab, and the fall of the two-dimensional electron density of a
// modulation-doped heterostructure as its spacer grows. Also cancellation and the refusal of unusable mesh
// spacings and temperatures end to end, from the typed command on.
#include "model/constants.hpp"
#include "model/value_texts.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"
#include "support/meshing_solvers.hpp"
#include "support/same_record.hpp"
#include "sweep/sweep_command.hpp"
#include "sweep/sweep_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

namespace {

const std::string MATERIALS = fixtures::shipped_materials_path();

// Physical constants (CODATA 2018) and GaAs parameters of the shipped database.
constexpr double q = phys::q_C;
constexpr double kB = phys::kB_JpK;
constexpr double h = phys::h_Js;
constexpr double m0 = phys::m0_kg;
constexpr double eps0 = phys::eps0_Fpm;
constexpr double pi = 3.14159265358979323846;
constexpr double GAAS_EPS_R = 12.9;
constexpr double GAAS_ME = 0.063; // density-of-states mass
constexpr double GAAS_ED_EV = 0.0058; // Si donor depth
constexpr double GAAS_MU_N = 8500.0; // cm^2/Vs
constexpr double DONOR_DEGENERACY = 2.0;

/// Effective conduction-band density of states of GaAs, cm^-3.
double gaas_Nc_cm3(double T)
{
    return 2.0 * std::pow(2.0 * pi * GAAS_ME * m0 * kB * T / (h * h), 1.5) * 1e-6;
}

using fixtures::input::layer;

using fixtures::schottky_request;

/// GaAs cap, Si-doped Al0.3GaAs supply layer, undoped Al0.3GaAs spacer
/// (layer 2), undoped GaAs channel and buffer.
SimulationInput heterostructure()
{
    return fixtures::capped_spacer_heterostructure();
}

SweepOptions real(double dx_nm)
{
    SweepOptions o;
    o.materials_path = MATERIALS;
    o.dx_nm = dx_nm;
    return o;
}

} // namespace

TEST(SweepPhysics, DepletedLayerThicknessSweepFollowsDepletionApproximation)
{
    // n-GaAs under a 0.8 eV Schottky barrier: the surface depletion width W
    // does not depend on the layer thickness, so every extra nanometre is
    // neutral and adds Nd x 1 nm to the sheet density, and
    // n_s = Nd (t - W) with W = sqrt(2 eps (Vbi - kT/q) / (q Nd)).
    const double Nd = 1e17, T = 300.0, phiB = 0.8;
    SimulationInput sim = schottky_request(phiB);
    sim.layers.push_back(layer("GaAs", 400));
    sim.layers.back().Nd_cm3 = Nd;

    const auto values = make_values(400, 800, 5, false);
    const SweepResult r = sweep_from_sim(sim, 0, "thickness", values, real(0.5));
    ASSERT_EQ(r.rows.size(), 5u);
    // Nothing is carried from one sweep to the next: the same request sweeps alike.
    EXPECT_EQ(sweep_from_sim(sim, 0, "thickness", values, real(0.5)).rows, r.rows);

    const double kT = kB * T / q;
    const double Vbi = phiB - kT * std::log(gaas_Nc_cm3(T) / Nd);
    const double W_cm = std::sqrt(2.0 * GAAS_EPS_R * eps0 * (Vbi - kT) / (q * Nd * 1e6)) * 100.0;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        const auto& row = r.rows[i];
        const double t_cm = values[i] * 1e-7;
        const double ns = *row.get("nsheet_cm2");
        SCOPED_TRACE(values[i]);
        EXPECT_NEAR(ns, Nd * (t_cm - W_cm), 0.01 * Nd * W_cm);
        // Electrons carry all the current: R = 1 / (q mu_n n_s).
        EXPECT_NEAR(*row.get("Rsheet_ohm_sq") * q * GAAS_MU_N * ns, 1.0, 1e-6);
        if (i > 0) {
            const double slope =
                (ns - *r.rows[i - 1].get("nsheet_cm2")) / ((values[i] - values[i - 1]) * 1e-7);
            EXPECT_NEAR(slope / Nd, 1.0, 1e-3);
        }
    }
    // The middle of a thick layer is neutral and fully ionised.
    EXPECT_NEAR(*r.rows.back().get("ionised_fraction_swept"), 1.0, 2e-3);
}

TEST(SweepPhysics, TemperatureSweepShowsDonorFreezeOut)
{
    // Lightly doped thick n-GaAs. With partial ionisation, neutrality
    // n = Nd / (1 + g n / Nc exp(Ed/kT)) gives
    // n = (sqrt(1 + 4 g Nd / Nc') - 1) Nc' / (2 g), Nc' = Nc exp(-Ed/kT).
    const double Nd = 1e15;
    SimulationInput sim = schottky_request(0.8);
    sim.layers.push_back(layer("GaAs", 20000));
    sim.layers.back().Nd_cm3 = Nd;
    sim.options.fully_ionized = false;

    const auto values = make_values(20, 300, 8, false); // 20, 60, 100, ... 300 K
    const SweepResult r = sweep_from_sim(sim, 0, "temperature", values, real(5.0));
    EXPECT_EQ(r.attr, "options.temperature_K");
    EXPECT_EQ(r.warning, std::nullopt);
    ASSERT_EQ(r.rows.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double T = values[i];
        const double f = *r.rows[i].get("ionised_fraction_swept");
        SCOPED_TRACE(T);
        if (i > 0) {
            EXPECT_GT(f, *r.rows[i - 1].get("ionised_fraction_swept")); // freeze-out lifts with T
        }
        if (T >= 60.0) {
            const double Ncp = gaas_Nc_cm3(T) * std::exp(-GAAS_ED_EV * q / (kB * T));
            const double g = DONOR_DEGENERACY;
            const double n = (std::sqrt(1.0 + 4.0 * g * Nd / Ncp) - 1.0) * Ncp / (2.0 * g);
            EXPECT_NEAR(f, n / Nd, 0.02);
        }
    }
    EXPECT_LT(*r.rows.front().get("ionised_fraction_swept"), 0.5); // 20 K: mostly frozen out

    // Held fully ionised, the same sweep is flat at 1 and says why.
    sim.options.fully_ionized = true;
    const SweepResult flat = sweep_from_sim(sim, 0, "temperature", { 20, 300 }, real(5.0));
    ASSERT_TRUE(flat.warning);
    EXPECT_EQ(flat.warning->rfind("'fully ionised' is on", 0), 0u);
    for (const auto& row : flat.rows)
        EXPECT_NEAR(*row.get("ionised_fraction_swept"), 1.0, 1e-3);
}

TEST(SweepPhysics, NeutralSlabReadsTheIsolatedLevelIonisation)
{
    // n-Si (P, 45 meV) between ohmic contacts is neutral throughout, so its
    // ionised fraction is the one that neutrality n = Nd f gives. The donor
    // statistics are those of an isolated level, f0 = 1 / (1 + g n / Nc'),
    // Nc' = Nc exp(-Ed / kT), blended towards full ionisation by the Mott
    // weight S w: f = f0 + (1 - f0) S w with S = 1 / (1 + (Ed / 0.1 eV)^4),
    // w = r / (1 + r), r = Nd / n_Mott, n_Mott = (0.25 / a_B)^3 and
    // a_B = hbar / sqrt(2 m* Ed). Nc takes the six valleys' mass.
    constexpr double SI_ME = 0.3283, SI_VALLEYS = 6.0, SI_ED_EV = 0.045;
    const double Nd = 1e16;
    SimulationInput sim { .layers = { layer("Si", 2000, Nd) },
        .boundary = BoundaryConditionsFields { .bc_type = BoundaryType::OHMIC, .contact_voltage_V = 0.0 } };
    sim.options.fully_ionized = false;
    const double hbar = phys::hbar_Js;
    const double a_B_cm = hbar / std::sqrt(2.0 * SI_ME * m0 * SI_ED_EV * q) * 100.0;
    const double n_mott = std::pow(0.25 / a_B_cm, 3);
    const double r_mott = Nd / n_mott;
    const double Sw = r_mott / (1.0 + r_mott) / (1.0 + std::pow(SI_ED_EV / 0.1, 4));
    const auto expected = [&](double T) {
        const double Nc = SI_VALLEYS * 2.0 * std::pow(2.0 * pi * SI_ME * m0 * kB * T / (h * h), 1.5) * 1e-6;
        const double Ncp = Nc * std::exp(-SI_ED_EV * q / (kB * T));
        double lo = 0.0, hi = 1.0; // f, by bisection of f = f0(Nd f) + (1 - f0) S w
        for (int i = 0; i < 200; ++i) {
            const double f = 0.5 * (lo + hi);
            const double f0 = 1.0 / (1.0 + DONOR_DEGENERACY * Nd * f / Ncp);
            (f < f0 + (1.0 - f0) * Sw ? lo : hi) = f;
        }
        return 0.5 * (lo + hi);
    };
    const SweepResult r = sweep_from_sim(sim, 0, "temperature", { 77, 150, 300 }, real(5.0));
    ASSERT_EQ(r.rows.size(), 3u);
    for (const auto& row : r.rows) {
        SCOPED_TRACE(row.value());
        // Within the Fermi-Dirac correction to Boltzmann statistics (n / Nc is
        // 1e-3 at 77 K); the Mott blend alone moves the 77 K value by 1e-3.
        EXPECT_NEAR(*row.get("ionised_fraction_swept"), expected(row.value()), 2e-4);
    }
    EXPECT_NEAR(*r.rows.front().get("ionised_fraction_swept"), 0.365, 1e-3);
}

TEST(SweepPhysics, SheetDensityFallsAsTheSpacerGrows)
{
    // A wider undoped spacer moves the ionised donors away from the
    // channel: the same potential drop then holds less sheet charge, so the
    // two-dimensional electron density falls and the sheet resistance rises.
    // Spacer widths on whole mesh steps, so that every interface falls on a
    // node and the curve shows the physics, not the meshing.
    const SimulationInput sim = heterostructure();
    const auto values = make_values(2, 42, 11, false);
    const SweepResult r = sweep_from_sim(sim, 2, "thickness", values, real(0.5));
    EXPECT_EQ(r.layer_material, "AlGaAs");
    EXPECT_EQ(r.label, "thickness (nm)");
    ASSERT_EQ(r.rows.size(), 11u);
    for (std::size_t i = 1; i < r.rows.size(); ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_LT(*r.rows[i].get("nsheet_cm2"), *r.rows[i - 1].get("nsheet_cm2"));
        EXPECT_GT(*r.rows[i].get("Rsheet_ohm_sq"), *r.rows[i - 1].get("Rsheet_ohm_sq"));
    }
    // A modulation-doped channel of this kind holds a few 1e11 cm^-2.
    EXPECT_GT(*r.rows.front().get("nsheet_cm2"), 2e11);
    EXPECT_LT(*r.rows.front().get("nsheet_cm2"), 2e12);
    EXPECT_LT(*r.rows.back().get("nsheet_cm2"), 0.7 * *r.rows.front().get("nsheet_cm2"));

    // Every point solves a fresh copy: the reverse order gives the same rows.
    auto reversed = values;
    std::reverse(reversed.begin(), reversed.end());
    const SweepResult back = sweep_from_sim(sim, 2, "thickness", reversed, real(0.5));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& a = r.rows[i];
        const auto& b = back.rows[values.size() - 1 - i];
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a.entries()[k].first, b.entries()[k].first);
            EXPECT_NEAR(a.entries()[k].second, b.entries()[k].second, 1e-9 * std::abs(a.entries()[k].second));
        }
    }
}

TEST(SweepPhysics, CancellingThroughTheCallbackLeavesNoResult)
{
    const SimulationInput sim = heterostructure();
    int calls = 0;
    SweepOptions o = real(0.5);
    o.progress_cb = [&](int i, int total, double) {
        ++calls;
        EXPECT_EQ(total, 11);
        if (i == 3)
            throw SweepCancelled();
    };
    std::optional<SweepResult> result;
    EXPECT_THROW(
        result = sweep_from_sim(sim, 2, "thickness", make_values(2, 42, 11, false), o), SweepCancelled);
    EXPECT_FALSE(result);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(sim, heterostructure());
}

TEST(SweepPhysics, UnusableSpacingOrTemperatureIsRefusedFromTheCommandOn)
{
    // The grammar passes these (it checks no ranges); the sweep refuses them
    // with the value named before solving anything.
    const SimulationInput sim = heterostructure();
    const auto run = [&](const char* command) -> std::string {
        const SweepSettings s = parse_sweep_command(command);
        SweepOptions o = real(s.dx);
        int calls = 0;
        o.progress_cb = [&](int, int, double) {
            ++calls;
        };
        try {
            sweep_from_sim(sim, s.layer, s.param, make_values(s.start, s.stop, s.num, s.log), o);
        } catch (const InvalidValueError& e) {
            EXPECT_EQ(calls, 0);
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(run("--layer 2 --param thickness --start 2 --stop 40 --dx 0"),
        "mesh spacing must be a finite number above 0 nm, got 0.");
    EXPECT_EQ(run("--layer 2 --param thickness --start 2 --stop 40 --dx -0.5"),
        "mesh spacing must be a finite number above 0 nm, got -0.5.");
    EXPECT_EQ(run("--param temperature --start 0 --stop 300 --num 4"),
        "temperature must be above 0 K, got 0 K at point 1 of 4.");
    EXPECT_EQ(run("--param temperature --start 300 --stop -300 --num 3"),
        "temperature must be above 0 K, got 0 K at point 2 of 3.");
    EXPECT_EQ(
        run("--param temperature --start 0 --stop 300 --log"), "log spacing needs positive start and stop");
    // A negative spacer would still converge, to the rows of a stack whose
    // layers overlap; it is refused like the spacings above.
    EXPECT_EQ(run("--layer 2 --param thickness --start -4 --stop 4 --num 3"),
        "thickness must be 0 nm or more, got -4 nm at point 1 of 3.");
}

TEST(SweepPhysics, TheSolverJudgesWhatTheSweepPassesOn)
{
    // A layer sweep of a request at 0 K: the solve refuses the first point
    // with its own refusal of the request's value, which passes through unchanged.
    SimulationInput cold = heterostructure();
    cold.options.temperature_K = 0.0;
    try {
        sweep_from_sim(cold, 2, "thickness", { 10, 20 }, real(0.5));
        FAIL() << "a 0 K request was solved";
    } catch (const SweepError& e) {
        FAIL() << "became a sweep error: " << e.what();
    } catch (const RequestValueError& e) {
        EXPECT_EQ(std::string(e.what()),
            "The temperature (temperature_K) must be between 0.001 and 10000 K, got 0.0.");
    }

    // A mole fraction outside 0..100 % is no alloy: the solve of that point
    // refuses it, naming the layer, the field and the value, after the
    // points before it were solved.
    for (const double x : { 150.0, -10.0 }) {
        SweepOptions o = real(0.5);
        int points = 0;
        o.progress_cb = [&](int, int, double) {
            ++points;
        };
        try {
            sweep_from_sim(heterostructure(), 1, "x", { 0, 100, x }, o);
            ADD_FAILURE() << "a mole fraction of " << x << " % was solved";
        } catch (const SweepError& e) {
            ADD_FAILURE() << "became a sweep error: " << e.what();
        } catch (const RequestValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                "Layer 2 (AlGaAs): the alloy fraction (alloy_fraction) must be between 0 and 1 (0 to 100 %), "
                "got "
                    + value_texts::float_repr(x / 100.0) + ".");
        }
        EXPECT_EQ(points, 3);
    }
}

// The points of a sweep share its meshed stacks: a point whose stack an
// earlier point meshed takes that mesh, and the rows are bit for bit those of
// a sweep that meshes at every solve.
TEST(SweepPhysics, PointsShareTheSweepsMeshedStacks)
{
    const SimulationInput sim = heterostructure();
    const std::vector<double> values { 2.0, 12.0, 2.0 }; // the third point is the first's stack
    std::vector<std::shared_ptr<StackCache>> seen;
    SweepOptions kept = real(1.0);
    kept.solve_fn = [&](SimulationInput& s, const std::string& path, double dx) {
        const auto sweep_materials = SweepMaterialsScope::current(path);
        seen.push_back(sweep_materials ? sweep_materials->stack_cache() : nullptr);
        return run_poisson(s, { .materials_path = path, .dx_nm = dx });
    };
    SweepOptions every = real(1.0);
    every.solve_fn = [](SimulationInput& s, const std::string& path, double dx) {
        return run_poisson(
            s, { .materials_path = path, .dx_nm = dx, .backend = fixtures::meshing_every_time() });
    };
    const SweepResult a = sweep_from_sim(sim, 2, "thickness", values, kept);
    const SweepResult b = sweep_from_sim(sim, 2, "thickness", values, every);
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_NE(seen.front(), nullptr);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    EXPECT_EQ(seen.front()->builds(), 2);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        ASSERT_EQ(a.rows[i].size(), b.rows[i].size());
        for (std::size_t k = 0; k < a.rows[i].size(); ++k) {
            EXPECT_EQ(a.rows[i].entries()[k].first, b.rows[i].entries()[k].first);
            EXPECT_TRUE(fixtures::same_bits(a.rows[i].entries()[k].second, b.rows[i].entries()[k].second))
                << a.rows[i].entries()[k].first << " at point " << i;
        }
    }
}
