// SPDX-License-Identifier: MIT
// The quantum feedback on the shipped example structures: the quantum well
// settles at liquid-helium temperatures, a loop held to too few iterations
// returns an iterate it took (never a diverging one) and says so in the run's
// warnings, and the results of the structures that settled before keep
// their values.
#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
#include "model/constants.hpp"
#include "model/materials_db.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/run_poisson_internal.hpp"
#include "solver/pipeline/solver_layers_internal.hpp"
#include "support/shipped_examples.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace quorvane;
using ::testing::HasSubstr;

namespace {

const std::string MATS = (std::filesystem::path(QUORVANE_RESOURCE_DIR) / "materials.json").string();

/// A shipped example read as the window reads it, with states and feedback
/// on; `substrate_Nd_cm3`, when given, dopes its substrate row with donors.
SimulationInput example_with_feedback(
    const char* file, double T_K, std::optional<double> substrate_Nd_cm3 = std::nullopt)
{
    const auto doc = structure_io::load_structure(fixtures::shipped_structures_dir() / file);
    SimulationInput sim = std::get<SimulationInput>(fixtures::example_request(doc, MATS));
    sim.options.enable_schrodinger = true;
    sim.options.quantum_self_consistent = true;
    sim.options.temperature_K = T_K;
    if (substrate_Nd_cm3)
        sim.substrate->Nd_cm3 = *substrate_Nd_cm3;
    return sim;
}

constexpr const char* QW = "quantum_devices/gaas_algaas_qw.tjson";
/// Below about 30 K the quantum-well example's undoped substrate holds the
/// Fermi level at mid-gap and its well is empty; on an n-type substrate the
/// well holds electrons at liquid-helium temperatures, which the loop must
/// settle.
constexpr double QW_COLD_SUBSTRATE_ND_CM3 = 1e16;
constexpr const char* MODULATION_DOPED = "quantum_devices/modulation_doped_algaas_gaas.tjson";

double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

/// Sheet density of a density between two depths, m^-2.
double sheet_m2(const std::vector<double>& n, const std::vector<double>& x_nm, double from_nm, double to_nm)
{
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < x_nm.size(); ++i)
        if (x_nm[i] >= from_nm && x_nm[i + 1] <= to_nm)
            s += 0.5 * (n[i] + n[i + 1]) * (x_nm[i + 1] - x_nm[i]) * 1e-9;
    return s;
}

/// The electron density a loop's result holds, m^-3: the classical one and,
/// where the fixed charge replaced it, the bound one (no holes in this well).
std::vector<double> bound_electrons(const SolveResult& r)
{
    std::vector<double> n = r.n_m3;
    for (std::size_t i = 0; i < n.size(); ++i)
        n[i] -= (*r.external_charge_Cpm3)[i] / phys::q_C;
    return n;
}

/// The dark solve and the feedback loop as the pipeline runs them, with the
/// loop's options given; every Poisson solve of the loop is kept.
struct LoopRun {
    SolveResult dark;
    SolveResult out;
    std::vector<std::vector<double>> trial_potentials;
};

LoopRun loop(const SimulationInput& sim, QuantumFeedbackOptions opt)
{
    static const MaterialDB db = load_materials_database(MATS);
    SolverBackend recording;
    LoopRun run;
    recording.poisson = [&run](const std::string&, const std::vector<LayerSpec>& layers,
                            const PoissonSolveOptions& o) {
        PoissonSolverResult r = solve_stack_surface_bending(db, layers, o);
        if (o.external_charge_Cpm3)
            run.trial_potentials.push_back(r.phi_V);
        return r;
    };
    const RunContext ctx = RunContext::start(MATS, 0.5, recording);
    const std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    SolveKwargs kw =
        build_solve_kwargs_non_contact(sim, { .materials_path = MATS, .layers = layers, .dx_nm = 0.5 });
    kw.options.rear_neumann = detail::_rear_is_open(sim);
    detail::_maybe_warm_start_cold_solve(kw, ctx.backend);
    run.dark = solve_non_contact(kw, ctx.backend);
    opt.materials_path = MATS;
    opt.backend = ctx.backend;
    run.out = run_quantum_feedback_loop(run.dark, sim, layers, kw, opt);
    return run;
}

} // namespace

// What broke: at 2 to 8 K the Anderson-mixed loop took an extrapolated step
// that moved the potential by up to 1.2 V, stopped as diverging and returned
// that iterate as a converged result. Each temperature is checked against the
// loop's own fixed point, solved far below its tolerance, on the example with
// an n-type substrate, whose well holds electrons at these temperatures.
TEST(QuantumWellExampleFeedback, SettlesAtLiquidHeliumTemperatures)
{
    for (const double T : { 2.0, 4.0, 6.0, 8.0, 10.0 }) {
        SCOPED_TRACE(testing::Message() << T << " K");
        const SimulationInput sim = example_with_feedback(QW, T, QW_COLD_SUBSTRATE_ND_CM3);
        const SolveResult out = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        ASSERT_TRUE(out.quantum_feedback);
        const auto& qf = *out.quantum_feedback;
        EXPECT_TRUE(out.converged);
        EXPECT_EQ(qf.converged, true) << qf.warning.value_or("");
        EXPECT_FALSE(qf.warning);
        EXPECT_FALSE(out.quantum_feedback_warnings);
        EXPECT_LE(*qf.iterations, detail::QUANTUM_FB_MAX_ITER);
        EXPECT_LT(*qf.max_delta_phi_V, 1e-4);
        EXPECT_THAT(*qf.replaced_channels, testing::Contains("electron"));

        const LoopRun ref = loop(sim, { .tol_phi_V = 1e-9, .max_iter = 400 });
        ASSERT_EQ(ref.out.quantum_feedback->converged, true);
        const double off_V = max_abs_diff(out.phi_V, ref.out.phi_V);
        EXPECT_LT(off_V, 5e-4);
        // The bound electrons of the 90-100 nm well (the band diagram's
        // densities there are the Schrödinger ones after feedback). A
        // potential off by dphi moves the ground subband by q dphi, and its
        // sheet density by at most the two-dimensional density of states,
        // m* / (pi hbar^2), times that (twice that for a margin).
        const double ns = sheet_m2(out.n_m3, out.x_nm, 85.0, 105.0);
        EXPECT_GT(ns, 1e14);
        const double dos_per_J_m2 = 0.067 * phys::m0_kg / (std::numbers::pi * phys::hbar_Js * phys::hbar_Js);
        EXPECT_NEAR(ns, sheet_m2(bound_electrons(ref.out), ref.out.x_nm, 85.0, 105.0),
            2.0 * dos_per_J_m2 * phys::q_C * std::max(off_V, 1e-6));
        std::printf("%g K: %d iterations, %.3g V from the fixed point, sheet density %.4g m^-2\n", T,
            *qf.iterations, off_V, ns);
    }
}

// A loop held to three iterations cannot settle at 4 K. It returns an
// iterate it took, with the warning in the status and in the run's warnings.
TEST(QuantumWellExampleFeedback, UnsettledLoopReturnsAnIterateItTookAndWarns)
{
    const SimulationInput sim = example_with_feedback(QW, 4.0, QW_COLD_SUBSTRATE_ND_CM3);
    const LoopRun run = loop(sim, { .max_iter = 3 });
    const auto& qf = *run.out.quantum_feedback;
    EXPECT_EQ(qf.converged, false);
    EXPECT_EQ(qf.iterations, 3);
    EXPECT_LT(max_abs_diff(run.out.phi_V, run.dark.phi_V), 0.05);
    EXPECT_TRUE(run.out.converged);
    // The returned record is one solve: its own fixed charge is the one stored.
    ASSERT_TRUE(run.out.external_charge_Cpm3 && run.out.quantum_feedback_charge_Cpm3);
    EXPECT_EQ(*run.out.external_charge_Cpm3, *run.out.quantum_feedback_charge_Cpm3);
    EXPECT_TRUE(std::any_of(
        run.trial_potentials.begin(), run.trial_potentials.end(), [&](const std::vector<double>& phi) {
            return phi == run.out.phi_V;
        }));

    ASSERT_TRUE(qf.warning);
    EXPECT_THAT(*qf.warning, HasSubstr("Quantum feedback did not settle in 3 iterations"));
    EXPECT_THAT(*qf.warning, HasSubstr("the last step changed the potential by"));
    EXPECT_THAT(*qf.warning, HasSubstr("the result is iteration 3"));
    ASSERT_TRUE(run.out.quantum_feedback_warnings);
    EXPECT_EQ(*run.out.quantum_feedback_warnings, std::vector<std::string> { *qf.warning });
    EXPECT_EQ(run.out.lines("quantum_feedback_warnings"), &*run.out.quantum_feedback_warnings);
}

// The structures whose feedback settled before the step control keep their
// results within the feedback tolerance (values of the earlier loop; for the
// modulation-doped example at 300 K, where that loop stopped 6e-4 V short,
// the fixed point's, iterated to 1e-9 V). The quantum-well example below
// about 30 K is not among them: its substrate's Fermi level moved from
// 296.8 kT below the conduction band to mid-gap.
TEST(QuantumFeedbackSettledStructures, KeepTheirResults)
{
    struct Case {
        const char* file;
        double T_K;
        double phi_max_V, phi_60nm_V, phi_95nm_V;
    };
    const Case cases[] = {
        { QW, 77.0, 0.75658943953739755, 0.70204605100045836, 0.70949757674235692 },
        { QW, 300.0, 0.70435707207198839, 0.65618245465231262, 0.63837811797669386 },
        { MODULATION_DOPED, 4.0, 1.7847680220238669, 1.5305980901155667, 1.4087891988359871 },
        { MODULATION_DOPED, 77.0, 1.7278499986361431, 1.4750037166914303, 1.3570991164670161 },
        { MODULATION_DOPED, 300.0, 1.4390649418268926, 1.1907012463471169, 1.0924397884561168 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at " << c.T_K << " K");
        const SolveResult out =
            run_poisson(example_with_feedback(c.file, c.T_K), { .materials_path = MATS, .dx_nm = 0.5 });
        ASSERT_EQ(out.quantum_feedback->converged, true);
        ASSERT_GT(out.x_nm.size(), 190u);
        ASSERT_NEAR(out.x_nm[120], 60.0, 1e-9);
        ASSERT_NEAR(out.x_nm[190], 95.0, 1e-9);
        EXPECT_NEAR(*std::max_element(out.phi_V.begin(), out.phi_V.end()), c.phi_max_V, 1e-4);
        EXPECT_NEAR(out.phi_V[120], c.phi_60nm_V, 1e-4);
        EXPECT_NEAR(out.phi_V[190], c.phi_95nm_V, 1e-4);
    }
}
