// SPDX-License-Identifier: MIT
// run_poisson on real stacks with the real solvers, checked against closed
// forms: the 2DEG of a modulation-doped Al0.3Ga0.7As/GaAs heterostructure
// against the depletion approximation, and the zero-current terminal-bias
// solve against bulk neutrality and flat quasi-Fermi levels.
#include "solver/pipeline/fom_extract.hpp"
#include "model/constants.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/terminal_bias.hpp"
#include "solver/pipeline/transport_report.hpp"

#include "model/errors.hpp"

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
    auto ns_cm2 = [&](double V2) { return (std::sqrt(2 * eps * Nd * V2 / Q + Nd * Nd * d * d) - Nd * d) * 1e-4; };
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
    const double ns_classical = compute_transport(sim, r, { .materials_path = MATS }).row_for_layer(2)->ns_cm2;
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

TEST(EndToEnd, TerminalBiasNplusNNplusIsInEquilibriumAtZeroBias)
{
    run_cache.clear();
    SimulationInput sim { .layers = { layer("GaAs", 50, 1e18), layer("GaAs", 1000, 1e16), layer("GaAs", 50, 1e18) },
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
    SimulationInput sim { .layers = { layer("GaAs", 100, 0, 1e18), layer("GaAs", 400, 1e16), layer("GaAs", 100, 1e18) },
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
    EXPECT_THAT(r.bgn_warnings->front(), HasSubstr("Band-gap narrowing not modelled for GaAs (doped to 1.0e+19"));
    ASSERT_TRUE(r.gradient_warnings);
    EXPECT_THAT(r.gradient_warnings->front(), HasSubstr("Layer 2 (GaAs): the donor doping log gradient"));
    // A materials file that cannot be read fails the solve, not the coverage check.
    EXPECT_THROW(run_poisson(sim, { .materials_path = "/nonexistent/materials.json" }), Error);
}

TEST(EndToEnd, ColdSolveIsWarmStartedAndConverges)
{
    SimulationInput sim = heterostructure();
    sim.options.temperature_K = 77.0;
    const SolveResult r = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.temperature_K, 77.0);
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
            [](SimulationInput& s) { s.boundary = BoundaryConditions({ .bc_type = BoundaryType::PHOTO, .surface_value = 0.2 }); },
            "Photoresponse mode is not included in this build." },
        { "starting potential of the wrong length", [](SimulationInput& s) { s._phi_init_V = std::vector<double>(7, 0.0); },
            "phi_init_V must have shape (N,)." },
        { "sheet charge with an open rear",
            [](SimulationInput& s) {
                s.boundary = BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = 1e11 });
                s.substrate = SubstrateInput { .rear_open = true };
            },
            "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined with a sheet-charge "
            "(Neumann) surface." },
        { "sheet charge without a density",
            [](SimulationInput& s) { s.boundary = BoundaryConditions(BoundaryType::S_CHARGE); },
            "The 'surface charge' surface model needs surface_ns_cm2, which is not set." },
        { "terminal bias without layers",
            [](SimulationInput& s) {
                s.layers.clear();
                s.top_contact_V = 0.0;
                s.bottom_contact_V = 0.0;
            },
            "Contact-face mode: no layers between the two contact layers." },
        { "unknown material", [](SimulationInput& s) { s.layers[0].material = "Unobtainium"; },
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
