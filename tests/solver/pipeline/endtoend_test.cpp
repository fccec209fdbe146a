// SPDX-License-Identifier: MIT
// run_poisson on real stacks with the real solvers, checked against closed
// forms: the 2DEG of a modulation-doped Al0.3Ga0.7As/GaAs heterostructure
// against the depletion approximation, and the zero-current terminal-bias
// solve against bulk neutrality and flat quasi-Fermi levels.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"
#include "solver/pipeline/fom_extract.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/terminal_bias.hpp"
#include "solver/pipeline/transport_report.hpp"
#include "support/fixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quorvane;
using ::testing::HasSubstr;

namespace {

const std::string MATS = fixtures::shipped_materials_path();
constexpr double Q = phys::q_C;
constexpr double KB = phys::kB_JpK;
constexpr double EPS0 = phys::eps0_Fpm;

using fixtures::input::layer;

constexpr double X_AL = 0.3;
constexpr double ND_CM3 = 2e18;
constexpr double SPACER_NM = 10.0;

/// Schottky surface, 50 nm Si-doped Al0.3Ga0.7As, an undoped spacer, undoped GaAs.
SimulationInput heterostructure()
{
    return fixtures::modulation_doped_heterostructure(X_AL, ND_CM3, SPACER_NM);
}

std::size_t node_at(const SolveResult& r, double x_nm)
{
    std::size_t best = 0;
    for (std::size_t i = 0; i < r.x_nm.size(); ++i)
        if (std::abs(r.x_nm[i] - x_nm) < std::abs(r.x_nm[best] - x_nm))
            best = i;
    return best;
}

} // namespace

TEST(EndToEnd, HeterostructureSheetDensityMatchesTheDepletionApproximation)
{
    SimulationInput sim = heterostructure();
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(r.converged) << "residual " << r.residual_max;
    EXPECT_EQ(r.x_nm.size(), 2121u);
    EXPECT_EQ(r.Efield_Vpcm.size(), r.x_nm.size());
    EXPECT_FALSE(r.bgn_warnings); // no material doped above 5e18

    // Conduction-band offset at the interface as the stack sees it.
    const double dEc = r.dec_eV[node_at(r, 55.0)] - r.dec_eV[node_at(r, 100.0)];
    ASSERT_NEAR(dEc, 0.717 * X_AL, 1e-6);

    // Depletion approximation (modulation doping with a spacer d):
    //   ns = sqrt(2 eps Nd V2 / q + (Nd d)^2) - Nd d,
    // with V2 the band drop across the depleted barrier, dEc within +-0.1 eV
    // for the Fermi level's place in the well and in the degenerate donor layer.
    const double eps = (12.9 - 2.84 * X_AL) * EPS0;
    const double Nd = ND_CM3 * 1e6, d = SPACER_NM * 1e-9;
    auto ns_cm2 = [&](double V2) {
        return (std::sqrt(2 * eps * Nd * V2 / Q + Nd * Nd * d * d) - Nd * d) * 1e-4;
    };
    const double lo = ns_cm2(dEc - 0.1), hi = ns_cm2(dEc + 0.1);

    const TransportReport rep = compute_transport(sim, r, { .materials_path = MATS });
    const LayerTransportRow* gaas = rep.row_for_layer(2);
    ASSERT_NE(gaas, nullptr);
    EXPECT_GT(gaas->ns_cm2, lo);
    EXPECT_LT(gaas->ns_cm2, hi);
    EXPECT_GT(gaas->ns_cm2, 5e11);

    // The field at the interface carries the 2DEG's charge (Gauss): E = q ns / eps_GaAs.
    const double E_int = r.Efield_Vpcm[node_at(r, 60.5)];
    EXPECT_NEAR(std::abs(E_int), Q * gaas->ns_cm2 * 1e4 / (12.9 * EPS0) / 100.0, 0.15 * std::abs(E_int));

    const FomValues f = extract_foms(sim, r, { .layer_index = 2, .materials_path = MATS });
    EXPECT_EQ(f.get("nsheet_swept_cm2"), gaas->ns_cm2);
    ASSERT_TRUE(f.get("peak_field_Vpcm"));
    EXPECT_GT(*f.get("Rsheet_ohm_sq"), 0.0);
}

TEST(EndToEnd, HeterostructureWithSchrodingerStageAndQuantumFeedback)
{
    SimulationInput sim = heterostructure();
    sim.options.enable_schrodinger = true;
    sim.options.schrodinger_start_nm = 56.0;
    sim.options.schrodinger_stop_nm = 120.0;
    SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(r.schrodinger) << r.schrodinger_error.value_or("");
    const auto* e = r.schrodinger->electron();
    ASSERT_NE(e, nullptr);
    ASSERT_FALSE(e->E_levels_eV.empty());
    ASSERT_TRUE(e->sheet_density_m2);
    const double ns_classical =
        compute_transport(sim, r, { .materials_path = MATS }).row_for_layer(2)->ns_cm2;
    // Bound and classical sheet densities describe the same well: same order.
    EXPECT_GT(*e->sheet_density_m2 * 1e-4, 0.3 * ns_classical);
    EXPECT_LT(*e->sheet_density_m2 * 1e-4, 3.0 * ns_classical);

    sim.options.quantum_self_consistent = true;
    r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(r.quantum_feedback);
    const auto& qf = *r.quantum_feedback;
    EXPECT_TRUE(qf.enabled);
    EXPECT_FALSE(qf.warning) << *qf.warning;
    EXPECT_EQ(qf.converged, true) << "iterations " << qf.iterations.value_or(-1) << ", last change "
                                  << qf.max_delta_phi_V.value_or(-1);
    EXPECT_LT(*qf.max_delta_phi_V, 1e-4);
    ASSERT_TRUE(r.quantum_feedback_charge_Cpm3);
    EXPECT_EQ(r.quantum_feedback_charge_Cpm3, r.external_charge_Cpm3);
    ASSERT_TRUE(r.schrodinger);
    EXPECT_TRUE(r.converged);
}

// Gauss's law: the net space charge of a Schottky diode's semiconductor,
// integrated with the ionised dopant densities of the result, balances the
// field at the surface (the rear is neutral, zero field). With partial
// ionisation the full doping would overstate it by the neutral donors of
// the whole bulk.
TEST(EndToEnd, IonisedDensitiesGiveTheSchottkyChargeOfGaussLaw)
{
    for (const bool fully : { false, true }) {
        SimulationInput sim = fixtures::n_gaas_schottky(2000.0, 1e17);
        sim.boundary.barrier_height_eV = 0.8;
        sim.boundary.contact_voltage_V = 0.0;
        sim.options.fully_ionized = fully;
        sim.options.temperature_K = 77.0;
        const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        ASSERT_TRUE(r.converged);
        ASSERT_TRUE(r.has("ND_ionized_m3") && r.has("NA_ionized_m3"));
        double Qs = 0.0, Q_full_doping = 0.0; // C/m^2, trapezoids
        for (std::size_t i = 0; i + 1 < r.x_nm.size(); ++i) {
            const double dx = (r.x_nm[i + 1] - r.x_nm[i]) * 1e-9;
            const auto rho = [&](std::size_t k, bool ionised) {
                return Q
                    * (r.p_m3[k] - r.n_m3[k] + (ionised ? r.ND_ionized_m3[k] : r.ND_m3[k])
                        - (ionised ? r.NA_ionized_m3[k] : r.NA_m3[k]));
            };
            Qs += 0.5 * dx * (rho(i, true) + rho(i + 1, true));
            Q_full_doping += 0.5 * dx * (rho(i, false) + rho(i + 1, false));
        }
        const double eps = r.eps_r.front() * EPS0;
        const double E0 = r.Efield_Vpcm.front() * 100.0; // V/m
        ASSERT_GT(Qs, 0.0) << "depleted donors";
        EXPECT_NEAR(Qs / (-eps * E0), 1.0, 0.01) << "fully ionised " << fully;
        if (!fully) {
            EXPECT_GT(Q_full_doping / Qs, 1.5) << "the full doping counts the neutral donors too";
        }
    }
}

TEST(EndToEnd, TerminalBiasNplusNNplusIsInEquilibriumAtZeroBias)
{
    run_cache.clear();
    SimulationInput sim { .layers = { layer("GaAs", 50, 1e18), layer("GaAs", 1000, 1e16),
                              layer("GaAs", 50, 1e18) },
        .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    sim.top_contact_V = 0.0;
    sim.bottom_contact_V = 0.0;
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(r.converged);
    EXPECT_EQ(r.contact_top_role, "n");
    EXPECT_EQ(r.contact_bottom_role, "n");
    EXPECT_FALSE(r.contact_warnings);
    EXPECT_FALSE(r.Fn_contact_eV);
    EXPECT_FALSE(r.Fn_eV); // one equilibrium Fermi level for both carriers
    EXPECT_EQ(r.contact_layer_bottom_index, 2);
    EXPECT_TRUE(run_cache.key);

    // Centre of the n region: neutral bulk, n p = ni^2 and the band edge at
    // kT ln(Nc / Nd) above the flat Fermi level (non-degenerate).
    const std::size_t c = node_at(r, 575.0);
    const double kT_eV = KB * 300.0 / Q;
    EXPECT_NEAR(r.n_m3[c] / 1e22, 1.0, 0.01);
    EXPECT_NEAR(r.n_m3[c] * r.p_m3[c] / (r.ni_m3[c] * r.ni_m3[c]), 1.0, 0.05);
    EXPECT_NEAR(r.Ec_eV[c] - r.Ef_eV, kT_eV * std::log(r.Nc_m3[c] / 1e22), 3e-3);
    // The ohmic terminals hold the potential at the terminal voltages.
    EXPECT_NEAR(r.phi_V.front(), 0.0, 1e-9);
    EXPECT_NEAR(r.phi_V.back(), 0.0, 1e-9);

    // The same structure biased: an n/n resistor, which this model flags.
    SimulationInput biased = sim;
    biased.top_contact_V = 0.05;
    const SolveResult b = run_poisson(biased, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(b.contact_warnings);
    EXPECT_THAT(b.contact_warnings->front(), HasSubstr("current-carrying resistor"));
}

TEST(EndToEnd, TerminalBiasPNPairHasFlatSelectiveQuasiFermiLevels)
{
    run_cache.clear();
    SimulationInput sim { .layers = { layer("GaAs", 100, 0, 1e18), layer("GaAs", 400, 1e16),
                              layer("GaAs", 100, 1e18) },
        .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    for (double Vtop : { 0.0, 0.3 }) {
        sim.top_contact_V = Vtop;
        sim.bottom_contact_V = 0.0;
        const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        ASSERT_TRUE(r.converged) << Vtop;
        EXPECT_EQ(r.contact_top_role, "p");
        EXPECT_EQ(r.contact_bottom_role, "n");
        EXPECT_EQ(r.Fp_contact_eV, -Vtop);
        EXPECT_EQ(r.Fn_contact_eV, -0.0);
        ASSERT_TRUE(r.Fn_abs_eV && r.Fp_abs_eV);
        for (std::size_t i = 0; i < r.x_nm.size(); ++i) {
            ASSERT_DOUBLE_EQ((*r.Fn_abs_eV)[i], 0.0);
            ASSERT_DOUBLE_EQ((*r.Fp_abs_eV)[i], -Vtop);
        }
        EXPECT_FALSE(r.contact_warnings);
        // Separated quasi-Fermi levels: n p = ni^2 exp(qV / kT) in the n region.
        const std::size_t c = node_at(r, 300.0);
        const double ratio = r.n_m3[c] * r.p_m3[c] / (r.ni_m3[c] * r.ni_m3[c]);
        EXPECT_NEAR(std::log(ratio), Vtop / (KB * 300.0 / Q), 0.05) << Vtop;
    }
}

TEST(EndToEnd, BandGapNarrowingCoverageAndGradientWarnings)
{
    SimulationInput sim { .layers = { layer("GaAs", 100, 1e19), layer("GaAs", 200, 1e17) },
        .boundary = BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_value = 0.5 }) };
    sim.layers[1].Nd_cm3_end = 0.0;
    sim.layers[1].Nd_grad_mode = "ln";
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0 });
    ASSERT_TRUE(r.bgn_warnings);
    EXPECT_THAT(
        r.bgn_warnings->front(), HasSubstr("Band-gap narrowing not modelled for GaAs (doped to 1.0e+19"));
    ASSERT_TRUE(r.gradient_warnings);
    EXPECT_THAT(r.gradient_warnings->front(), HasSubstr("Layer 2 (GaAs): the donor doping log gradient"));
    // The same grading with the mode unset (logarithmic by default) is cleaned
    // up alike and solves.
    sim.layers[1].Nd_grad_mode.reset();
    const SolveResult unset = run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0 });
    EXPECT_TRUE(unset.converged);
    ASSERT_TRUE(unset.gradient_warnings);
    EXPECT_THAT(unset.gradient_warnings->front(), HasSubstr("Layer 2 (GaAs): the donor doping log gradient"));
    EXPECT_EQ(sim.layers[1].Nd_grad_mode, "lin");
    // A materials file that cannot be read fails the solve, not the coverage check.
    EXPECT_THROW(run_poisson(sim, { .materials_path = "/nonexistent/materials.json" }), Error);
}

TEST(EndToEnd, ColdSolveIsWarmStartedAndConverges)
{
    // The real solver behind a recording backend: a 77 K solve is preceded by
    // a 300 K solve of the same structure, whose converged potential is the
    // cold solve's start.
    struct Call {
        double T;
        std::optional<std::vector<double>> start;
        PoissonSolverResult result;
    };
    std::vector<Call> calls;
    SolverBackend backend;
    backend.poisson = [&](const std::string& path, const std::vector<LayerSpec>& layers,
                          const PoissonSolveOptions& o) {
        auto r = solve_stack_surface_bending(path, layers, o);
        calls.push_back({ o.T, o.phi_init_V, r });
        return r;
    };
    SimulationInput sim = heterostructure();
    sim.options.temperature_K = 77.0;
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5, .backend = backend });
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].T, 300.0);
    EXPECT_FALSE(calls[0].start);
    ASSERT_TRUE(calls[0].result.converged);
    EXPECT_EQ(calls[1].T, 77.0);
    ASSERT_TRUE(calls[1].start);
    EXPECT_EQ(*calls[1].start, calls[0].result.phi_V);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.temperature_K, 77.0);
    EXPECT_EQ(r.phi_V, calls.back().result.phi_V);

    // At 300 K there is no warm start: one solve from the request's own start.
    calls.clear();
    sim.options.temperature_K = 300.0;
    run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5, .backend = backend });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].start);
}

TEST(EndToEnd, ErrorMessagesReachTheCaller)
{
    struct Case {
        const char* name;
        std::function<void(SimulationInput&)> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        { "photoresponse model",
            [](SimulationInput& s) {
                s.boundary = BoundaryConditions({ .bc_type = BoundaryType::PHOTO, .surface_value = 0.2 });
            },
            "Photoresponse mode is not included in this build." },
        { "starting potential of the wrong length",
            [](SimulationInput& s) {
                s._phi_init_V = std::vector<double>(7, 0.0);
            },
            "phi_init_V must have shape (N,)." },
        { "sheet charge with an open rear",
            [](SimulationInput& s) {
                s.boundary =
                    BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = 1e11 });
                s.substrate = SubstrateInput { .rear_open = true };
            },
            "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined with a "
            "sheet-charge "
            "(Neumann) surface." },
        { "sheet charge without a density",
            [](SimulationInput& s) {
                s.boundary = BoundaryConditions(BoundaryType::S_CHARGE);
            },
            "The 'surface charge' surface model needs surface_ns_cm2, which is not set." },
        { "terminal bias without layers",
            [](SimulationInput& s) {
                s.layers.clear();
                s.top_contact_V = 0.0;
                s.bottom_contact_V = 0.0;
            },
            "Contact-face mode: no layers between the two contact layers." },
        { "unknown material",
            [](SimulationInput& s) {
                s.layers[0].material = "Unobtainium";
            },
            "Material 'Unobtainium' not found in the materials database." },
    };
    for (const auto& c : cases) {
        SimulationInput sim = heterostructure();
        c.edit(sim);
        try {
            run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0 });
            ADD_FAILURE() << "no error: " << c.name;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
}

// What broke: below the temperature at which the electron density cap
// (1e6 Nc, falling as T^1.5) drops under the doping that must stay ionised,
// the bulk cannot be neutral, yet the solve reported converged (GaAs Nd 1e17
// at 0.01 K: 383 iterations, 3.8 V mid-layer, n 24 % below ND), and with the
// quantum feedback a failed 0.001 K solve flipped to converged at 16.7 V.
TEST(EndToEnd, TemperaturesTooColdForANeutralBulkAreRefused)
{
    struct Case {
        double Nd_cm3, T_K;
        bool fully_ionized, feedback, refused;
    };
    const Case cases[] = {
        { 1e17, 0.01, false, false, true }, { 1e17, 0.001, false, true, true },
        { 1e20, 0.5, false, false, true }, { 1e17, 0.01, true, false, true },
        { 1e20, 2.0, false, false, true }, // needs 45 % of the cap: far from Fermi-Dirac
        { 1e17, 0.05, false, false, false }, // needs 12 % of the cap 8.6e17 cm^-3
        { 1e20, 5.0, false, false, false },
        { 1e15, 0.01, false, false, false }, // below the Mott density the donors freeze out
    };
    for (const auto& c : cases) {
        SimulationInput sim = fixtures::n_gaas_schottky(1000.0, c.Nd_cm3);
        sim.boundary.barrier_height_eV = 0.8;
        sim.boundary.contact_voltage_V = 0.0;
        sim.options.temperature_K = c.T_K;
        sim.options.fully_ionized = c.fully_ionized;
        if (c.feedback) {
            sim.options.enable_schrodinger = true;
            sim.options.quantum_self_consistent = true;
            sim.options.schrodinger_start_nm = 0.0;
            sim.options.schrodinger_stop_nm = 50.0;
        }
        const std::string what = "Nd " + std::to_string(c.Nd_cm3) + " at " + std::to_string(c.T_K) + " K";
        if (c.refused) {
            const std::string msg = fixtures::message_of([&] {
                run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0 });
            });
            EXPECT_THAT(msg, HasSubstr("cannot keep the structure neutral")) << what;
            EXPECT_THAT(msg, HasSubstr("At T = " + value_texts::float_repr(c.T_K) + " K")) << what;
            continue;
        }
        const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0 });
        EXPECT_TRUE(r.converged) << what << ": " << r.iterations << " iterations, residual "
                                 << r.residual_max;
        // A converged solve has a neutral bulk at the rear.
        const double net = r.p_m3.back() - r.n_m3.back() + r.ND_ionized_m3.back() - r.NA_ionized_m3.back();
        EXPECT_LT(std::fabs(net) / (c.Nd_cm3 * 1e6), 1e-2) << what;
    }
}

// What broke: the convergence test scaled with the largest potential, so a
// diode at a 1e300 V bias, with a 1e300 V rear terminal or at 1e300 K came
// back "converged", and at 5000 K GaAs (whose gap closes near 3000 K) too.
// Each is refused before it is solved, naming the field at fault.
TEST(EndToEnd, AbsurdRequestsAreRefusedNamingTheField)
{
    struct Case {
        const char* what;
        std::function<void(SimulationInput&)> edit;
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        { "Schottky bias of 1e300 V",
            [](SimulationInput& s) {
                s.boundary.contact_voltage_V = 1e300;
            },
            { "contact_voltage_V", "1e+300" } },
        { "rear terminal at 1e300 V",
            [](SimulationInput& s) {
                s.substrate =
                    SubstrateInput { .material = "GaAs", .Nd_cm3 = 1e17, .contact_voltage_V = 1e300 };
                s.top_contact_V = 0.0;
                s.bottom_contact_V = 1e300;
            },
            { "bottom_contact_V", "1e+300" } },
        { "1e-300 K",
            [](SimulationInput& s) {
                s.options.temperature_K = 1e-300;
            },
            { "temperature_K", "1e-300" } },
        { "1e300 K",
            [](SimulationInput& s) {
                s.options.temperature_K = 1e300;
            },
            { "temperature_K", "1e+300" } },
        { "5000 K",
            [](SimulationInput& s) {
                s.options.temperature_K = 5000.0;
            },
            { "Layer 1 (GaAs)", "temperature_K", "5000.0 K", "band gap" } },
        { "Schottky barrier of -5 eV",
            [](SimulationInput& s) {
                s.boundary.barrier_height_eV = -5.0;
            },
            { "barrier_height_eV", "-5.0" } },
        { "Schottky barrier of 100 eV",
            [](SimulationInput& s) {
                s.boundary.barrier_height_eV = 100.0;
            },
            { "barrier_height_eV", "100.0" } },
        { "a layer of 1e-300 nm",
            [](SimulationInput& s) {
                s.layers[0].thickness_nm = 1e-300;
            },
            { "Layer 1 (GaAs)", "thickness_nm", "1e-300" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulationInput sim = fixtures::n_gaas_schottky(1000.0, 1e17);
        sim.boundary.barrier_height_eV = 0.8;
        sim.boundary.contact_voltage_V = 0.0;
        c.edit(sim);
        try {
            const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0 });
            ADD_FAILURE() << "solved, converged: " << r.converged << ", residual " << r.residual_max;
        } catch (const RequestValueError& e) {
            for (const std::string& name : c.named)
                EXPECT_THAT(e.what(), HasSubstr(name));
        }
    }
}

// A doping that no temperature of a solid keeps neutral is blamed on the
// doping, not on the temperature: 1e30 cm^-3 at 300 K was told to use a higher
// temperature. A cold request is still told to warm up.
TEST(EndToEnd, NeutralBulkRefusalAdviceFitsTheCause)
{
    struct Case {
        double Nd_cm3, T_K;
        const char* advice;
        const char* not_advice;
    };
    const Case cases[] = {
        { 1e30, 300.0, "The doping is the cause: use a net donor doping below about", "higher temperature" },
        { 1e17, 0.01, "Use a higher temperature.", "doping is the cause" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.T_K);
        SimulationInput sim = fixtures::n_gaas_schottky(1000.0, c.Nd_cm3);
        sim.boundary.barrier_height_eV = 0.8;
        sim.boundary.contact_voltage_V = 0.0;
        sim.options.temperature_K = c.T_K;
        sim.options.fully_ionized = true;
        try {
            run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0 });
            ADD_FAILURE() << "solved";
        } catch (const RequestValueError& e) {
            EXPECT_THAT(e.what(), HasSubstr("cannot keep the structure neutral"));
            EXPECT_THAT(e.what(), HasSubstr(c.advice));
            EXPECT_THAT(e.what(), ::testing::Not(HasSubstr(c.not_advice)));
        }
    }
}

// What broke: after the feedback loop n_m3 kept the last Poisson solve's
// classical electrons, while the charge that solve used in the window was the
// bound-state charge; the band diagram, the transport report and the figures
// of merit counted 45 % too many channel electrons (7.8e11 against 5.4e11 cm^-2).
TEST(EndToEnd, FeedbackResultReportsTheBoundElectronsInTheWindow)
{
    SimulationInput sim = heterostructure();
    sim.options.enable_schrodinger = true;
    sim.options.quantum_self_consistent = true;
    sim.options.schrodinger_start_nm = 56.0;
    sim.options.schrodinger_stop_nm = 120.0;
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    ASSERT_TRUE(r.quantum_feedback && r.quantum_feedback->converged.value_or(false));
    ASSERT_TRUE(r.schrodinger);
    const auto* e = r.schrodinger->electron();
    ASSERT_TRUE(e && e->sheet_density_m2);
    const double ns_bound = *e->sheet_density_m2; // sum over the subbands, m^-2
    ASSERT_GT(ns_bound, 1e14);

    // n over the window's nodes integrates to the subband sheet densities.
    const double lo = r.schrodinger->x_nm_region.front(), hi = r.schrodinger->x_nm_region.back();
    double ns_window = 0.0, ns_classical = 0.0;
    ASSERT_TRUE(r.n_classical_m3);
    for (std::size_t i = 0; i + 1 < r.x_nm.size(); ++i) {
        if (r.x_nm[i] < lo - 1e-9 || r.x_nm[i + 1] > hi + 1e-9)
            continue;
        const double dx = (r.x_nm[i + 1] - r.x_nm[i]) * 1e-9;
        ns_window += 0.5 * dx * (r.n_m3[i] + r.n_m3[i + 1]);
        ns_classical += 0.5 * dx * ((*r.n_classical_m3)[i] + (*r.n_classical_m3)[i + 1]);
    }
    EXPECT_NEAR(ns_window / ns_bound, 1.0, 0.01);
    // The classical densities stay readable under their own key, and differ.
    EXPECT_GT(std::abs(ns_classical / ns_bound - 1.0), 0.1) << ns_classical << " vs " << ns_bound;
    EXPECT_EQ(r.series("n_classical_m3"), &*r.n_classical_m3);

    // The transport report's channel counts the self-consistent electrons.
    const auto rep = compute_transport(sim, r, { .materials_path = MATS });
    // (the window reaches 4 nm into the spacer, where hardly any electrons are bound).
    EXPECT_NEAR(rep.row_for_layer(2)->ns_cm2 / (ns_bound * 1e-4), 1.0, 0.01);

    // Without feedback nothing moves.
    sim.options.quantum_self_consistent = false;
    const SolveResult plain = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    EXPECT_FALSE(plain.n_classical_m3);
    EXPECT_FALSE(plain.has("p_classical_m3"));
}

// What broke: nothing bounded the Newton work of one run. A solve that does
// not settle ran 1000 iterations of up to 26 charge evaluations each, and
// each continuation step again: on the largest mesh the window froze for a
// minute. One budget now serves every solve of a run.
TEST(EndToEnd, OneRunsNewtonWorkIsBounded)
{
    // 30 V reverse bias on n+ GaAs: some 500 Newton iterations (steps of at most 5 kT/q).
    SimulationInput sim = fixtures::n_gaas_schottky(1000.0, 1e18);
    sim.boundary.barrier_height_eV = 0.8;
    sim.boundary.contact_voltage_V = -30.0;
    const std::size_t N = 2001;
    const long long budget = 100 * static_cast<long long>(N);
    auto left = std::make_shared<NewtonWorkBudget>(NewtonWorkBudget { budget });
    // From the straight-line start (the depletion start converges in a few steps).
    const PoissonSolveFn ramp = [](const std::string& path, const std::vector<LayerSpec>& layers,
                                    const PoissonSolveOptions& o) {
        PoissonSolveOptions lin = o;
        lin.start_guess = PoissonStartGuess::LinearRamp;
        return solve_stack_surface_bending(path, layers, lin);
    };
    const SolveResult r = run_poisson(
        sim, { .materials_path = MATS, .dx_nm = 0.5, .backend = { .poisson = ramp, .work_budget = left } });
    ASSERT_EQ(r.x_nm.size(), N);
    EXPECT_FALSE(r.converged);
    EXPECT_LE(r.iterations, 100);
    // Spent (continuation attempts included) to within the last evaluation.
    EXPECT_LE(left->node_evaluations_left, 0);
    EXPECT_GT(left->node_evaluations_left, -26 * static_cast<long long>(N));

    // The run's own budget lets the same solve converge on this mesh ...
    const SolveResult ok =
        run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5, .backend = { .poisson = ramp } });
    EXPECT_TRUE(ok.converged);
    EXPECT_GT(ok.iterations, 100);
    // ... and the depletion start needs a handful of iterations for the same potential.
    const SolveResult fast = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    EXPECT_TRUE(fast.converged);
    EXPECT_LT(fast.iterations, 20);
    for (std::size_t i = 0; i < N; ++i)
        ASSERT_NEAR(fast.phi_V[i], ok.phi_V[i], 1e-8) << i;
    // ... and holds a few seconds' work on the largest mesh: 60 to 125 iterations there.
    EXPECT_EQ(RUN_NEWTON_WORK_NODE_EVALUATIONS / 200000, 125);
}

// What broke: a 1 mm undoped wafer under a Schottky barrier came back "not
// converged" from a solve that had stopped at its own tolerance, above what
// the wafer's charge scale allows (see the solver's thick-wafer tests); the
// same request through the whole pipeline, at the window's 0.5 nm mesh.
TEST(EndToEnd, OneMillimetreUndopedWafersUnderASchottkyBarrierConverge)
{
    for (const auto& [material, barrier] : { std::pair { "GaAs", 0.8 }, std::pair { "Si", 0.6 } }) {
        SCOPED_TRACE(material);
        const SimulationInput sim {
            .layers = { layer(material, 1e6, 0.0) },
            .boundary = BoundaryConditions(
                { .bc_type = BoundaryType::SCHOTTKY, .barrier_height_eV = barrier, .contact_voltage_V = 0.0 })
        };
        const SolveResult out = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        EXPECT_TRUE(out.converged) << "residual " << out.residual_max << " after " << out.iterations;
        EXPECT_NEAR(out.Ec_eV.front() - out.Ef_eV, barrier, 1e-9);
    }
}
