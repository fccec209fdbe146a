// SPDX-License-Identifier: MIT
// The C-V sweep engine with a scripted solve function: bias list, guards,
// stop requests, error points, residual flags, warm starts, kept results,
// the accumulation guard, the per-bias requests and the flat-band barrier.
#include "cv/cv_requests.hpp"
#include "cv/cv_runner.hpp"
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "support/fixtures.hpp"
#include "support/meshing_solvers.hpp"
#include "support/same_record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

const std::string MATS = std::string(QUORVANE_TEST_DATA_DIR) + "/cv_materials.json";
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

/// 100 nm n-GaAs under a Schottky surface.
SimulationInput gaas_stack(double Nd_cm3 = 1e16)
{
    return fixtures::n_gaas_schottky(100.0, Nd_cm3);
}

/// A converged three-node n-type result whose donor charge grows with |V|.
SolveResult uniform_result(double V, double residual = 1e-9)
{
    SolveResult r;
    r.x_nm = { 0.0, 1.0, 2.0 };
    r.phi_V = { V, V / 2, 0.0 };
    r.n_m3 = { 1e21, 1e21, 1e21 };
    r.p_m3 = { 0.0, 0.0, 0.0 };
    const double nd = 1e22 * (1.0 + std::fabs(V));
    r.ND_m3 = { nd, nd, nd };
    r.NA_m3 = { 0.0, 0.0, 0.0 };
    r.ND_ionized_m3 = r.ND_m3; // fully ionised, as every solve reports them
    r.NA_ionized_m3 = r.NA_m3;
    r.eps_r = { 12.9, 12.9, 12.9 };
    r.Efield_Vpcm = { 1e4, -2e4, 0.0 };
    r.is_insulator = { 0, 0, 0 };
    r.residual_max = residual;
    return r;
}

/// One scripted step per call: produce a result for the request or throw.
using Step = std::function<SolveResult(const SimulationInput&)>;

struct Script {
    std::vector<Step> steps; ///< by call index; missing entries give uniform_result(V)
    std::vector<SimulationInput> requests; ///< every request the solve saw
    CVSolveFn fn()
    {
        return [this](const SimulationInput& sim, const std::string& path, double dx) {
            EXPECT_EQ(path, MATS);
            EXPECT_EQ(dx, 0.5);
            requests.push_back(sim);
            const std::size_t k = requests.size() - 1;
            if (k < steps.size() && steps[k])
                return steps[k](sim);
            return uniform_result(*sim.boundary.contact_voltage_V);
        };
    }
};

CVSettings sweep(double v0, double v1, double dv)
{
    CVSettings s;
    s.v_start = v0;
    s.v_stop = v1;
    s.v_step = dv;
    return s;
}

Step throws(const std::string& msg)
{
    return [msg](const SimulationInput&) -> SolveResult {
        throw InvalidValueError(msg);
    };
}

Step residual(double r)
{
    return [r](const SimulationInput& sim) {
        return uniform_result(*sim.boundary.contact_voltage_V, r);
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Bias list

/// The materials database of the request tests, read once.
const MaterialDB& cv_test_mats()
{
    static const MaterialDB mats = load_materials_database(MATS);
    return mats;
}

TEST(CVBiasList, RunsFromStartTowardsStopAndEndsExactlyThere)
{
    struct Case {
        double v0, v1, dv;
        std::vector<double> want;
    };
    const Case cases[] = {
        { 0.0, -1.0, 0.3, { 0.0, -0.3, -0.6, -1.0 } },
        { 0.0, -1.0, -0.3, { 0.0, -0.3, -0.6, -1.0 } },
        { -1.0, 0.0, 0.25, { -1.0, -0.75, -0.5, -0.25, 0.0 } },
        { -0.5, -0.5, 0.1, { -0.5 } },
        { 0.0, -0.01, 0.02, { -0.01 } },
    };
    for (const auto& c : cases) {
        const auto got = detail::_build_voltage_list(sweep(c.v0, c.v1, c.dv));
        ASSERT_EQ(got.size(), c.want.size()) << c.v0 << " to " << c.v1 << " step " << c.dv;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-12) << i;
        EXPECT_EQ(got.back(), c.want.back());
    }
    const auto def = detail::_build_voltage_list(CVSettings {});
    EXPECT_EQ(def.size(), 51u);
    EXPECT_EQ(def.back(), -1.0);
}

TEST(CVBiasList, RefusesZeroNonFiniteAndUnboundedSteps)
{
    try {
        detail::_build_voltage_list(sweep(-0.5, -0.5, 0.0));
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "v_step must be non-zero.");
    }
    EXPECT_THROW(detail::_build_voltage_list(sweep(0.0, NaN, 0.1)), InvalidValueError);
    EXPECT_THROW(detail::_build_voltage_list(sweep(0.0, -1.0, Inf)), InvalidValueError);
    try {
        detail::_build_voltage_list(sweep(0.0, -1.0, 1e-12));
        FAIL();
    } catch (const InvalidValueError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("at most 100000"), std::string::npos) << msg;
        EXPECT_NE(msg.find("Use a larger v_step."), std::string::npos) << msg;
    }
}

// What broke: the count was printed in full, 300 digits for a step of 1e-300 V.
TEST(CVBiasList, TooManyPointsMessageGivesAReadableCount)
{
    struct Case {
        double v_step;
        const char* count_text;
    };
    const Case cases[] = { { 1e-5, "would hold 100001 points" }, { 1e-9, "would hold 1000000001 points" },
        { 1e-300, "would hold about 1.0e+300 points" }, { 5e-324, "would hold more than 1e308 points" } };
    for (const auto& c : cases) {
        const std::string msg = fixtures::message_of([&] {
            detail::_build_voltage_list(sweep(0.0, -1.0, c.v_step));
        });
        EXPECT_NE(msg.find(c.count_text), std::string::npos) << msg;
        EXPECT_LT(msg.size(), 200u) << msg;
    }
}

// ---------------------------------------------------------------------------------------------
// Progress, stop requests and guards

TEST(CVRunnerGuards, ProgressCallbackSeesEveryPointTwice)
{
    Script script;
    CVRunner runner(script.fn(), MATS, 0.5);
    std::vector<std::string> calls;
    const auto res =
        runner.run(gaas_stack(), CVSettings {}, [&](int done, int total, double, std::string_view st) {
            EXPECT_EQ(total, 51);
            calls.push_back(std::string(st) + std::to_string(done));
            return true;
        });
    ASSERT_EQ(calls.size(), 102u);
    EXPECT_EQ(calls.front(), "Solving0");
    EXPECT_EQ(calls[1], "Done1");
    EXPECT_EQ(calls[100], "Solving50");
    EXPECT_EQ(calls.back(), "Done51");
    EXPECT_FALSE(res.aborted);
    EXPECT_EQ(res.attempted_points, 51);
    EXPECT_EQ(res.total_points, 51);
    EXPECT_TRUE(res.valid());
    EXPECT_FALSE(res.outs_kept.has_value());
    ASSERT_TRUE(res.out0);
    EXPECT_EQ(res.out0->phi_V.front(), 0.0); // the first point solved at 0 V
}

TEST(CVRunnerGuards, StopRequestsEndTheSweepBetweenPoints)
{
    {
        Script script;
        CVRunner runner(script.fn(), MATS, 0.5);
        const auto res = runner.run(gaas_stack(), CVSettings {}, [](int, int, double, std::string_view) {
            return false;
        });
        EXPECT_TRUE(script.requests.empty());
        EXPECT_TRUE(res.aborted);
        EXPECT_EQ(res.abort_reason, "Stopped by user.");
        EXPECT_EQ(res.attempted_points, 0);
        EXPECT_EQ(res.total_points, 51);
        EXPECT_TRUE(res.V.empty());
        EXPECT_FALSE(res.Ns_total_cmpcm2.has_value());
        EXPECT_FALSE(res.valid());
    }
    {
        // False at the last "Done": every point is in, yet the sweep counts as stopped.
        Script script;
        CVRunner runner(script.fn(), MATS, 0.5);
        const auto res = runner.run(
            gaas_stack(), sweep(0, -0.2, -0.1), [](int done, int total, double, std::string_view st) {
                return !(st == "Done" && done == total);
            });
        EXPECT_TRUE(res.aborted);
        EXPECT_EQ(res.abort_reason, "Stopped by user.");
        EXPECT_EQ(res.attempted_points, 3);
        EXPECT_EQ(res.total_points, 3);
    }
}

TEST(CVRunnerGuards, TimeLimitIsTestedBeforeEachPoint)
{
    Script script;
    CVRunner runner(script.fn(), MATS, 0.5);
    double t = 0.0;
    runner.clock = [&] {
        return t++;
    }; // start 0, then 1, 2, 3 ... s before each point
    auto s = sweep(0, -1, -0.1);
    s.max_sweep_seconds = 2.5;
    auto res = runner.run(gaas_stack(), s);
    EXPECT_TRUE(res.aborted);
    EXPECT_EQ(res.abort_reason, "Stopped after 2.5 s time limit.");
    EXPECT_EQ(res.attempted_points, 2);
    EXPECT_EQ(script.requests.size(), 2u);

    s.max_sweep_seconds = 0.0; // switched off
    t = 0.0;
    res = runner.run(gaas_stack(), s);
    EXPECT_FALSE(res.aborted);
    EXPECT_EQ(res.attempted_points, 11);
}

TEST(CVRunnerGuards, ConsecutiveFailuresEndTheSweepWithTheLastFlag)
{
    Script script;
    script.steps = { throws("boom"), throws("boom"), throws("boom"), nullptr, nullptr };
    CVRunner runner(script.fn(), MATS, 0.5);
    std::vector<std::string> calls;
    const auto res =
        runner.run(gaas_stack(), sweep(0, -0.4, -0.1), [&](int d, int, double, std::string_view st) {
            calls.push_back(std::string(st) + std::to_string(d));
            return true;
        });
    EXPECT_TRUE(res.aborted);
    EXPECT_EQ(res.abort_reason,
        "Stopped after 3 consecutive failed CV points. Last failure: [ERROR InvalidValueError: boom]");
    EXPECT_EQ(res.attempted_points, 3);
    EXPECT_FALSE(res.out0); // no solve returned
    // No "Done" call for the point at which the limit struck.
    EXPECT_EQ(calls, (std::vector<std::string> { "Solving0", "Done1", "Solving1", "Done2", "Solving2" }));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(res.Qtop_Cpcm2[i]));
        EXPECT_TRUE(std::isnan(res.C_Fpcm2[i]));
        EXPECT_EQ(res.flags[i], "[ERROR InvalidValueError: boom]");
    }
    EXPECT_FALSE(res.Ns_total_cmpcm2.has_value()); // the lowest-bias point is an error point

    // failed, converged, failed, failed does not reach the limit of 3.
    Script s2;
    s2.steps = { throws("a"), nullptr, throws("b"), throws("c"), nullptr };
    const auto r2 = CVRunner(s2.fn(), MATS, 0.5).run(gaas_stack(), sweep(0, -0.4, -0.1));
    EXPECT_FALSE(r2.aborted);
    EXPECT_EQ(r2.attempted_points, 5);

    // With the limit switched off every point may fail.
    Script s3;
    s3.steps = std::vector<Step>(5, throws("x"));
    auto off = sweep(0, -0.4, -0.1);
    off.max_consecutive_failures = 0;
    const auto r3 = CVRunner(s3.fn(), MATS, 0.5).run(gaas_stack(), off);
    EXPECT_FALSE(r3.aborted);
    EXPECT_EQ(r3.attempted_points, 5);
}

TEST(CVRunnerGuards, RequestErrorEndsRunAfterOneCallback)
{
    // An HF MIS sweep over a stack without a top insulator fails while the
    // first request is built: after the first progress call, before any solve.
    Script script;
    CVRunner runner(script.fn(), MATS, 0.5);
    auto s = CVSettings {};
    s.contact_type = CVContactType::HF_MOS_MIS;
    int calls = 0;
    try {
        runner.run(gaas_stack(), s, [&](int, int, double, std::string_view) {
            return ++calls, true;
        });
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "HF MIS requires the top layer in the stack to be an insulator.");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(script.requests.empty());
}

// ---------------------------------------------------------------------------------------------
// Residual flags, warm starts, kept results, accumulation

TEST(CVRunnerFlags, ResidualLimitsAreInclusive)
{
    struct Case {
        double r;
        bool converged;
        const char* flag;
    };
    const Case cases[] = {
        { 2e-6, false, "[NO_CONVERGENCE residual=2.000e-06]" },
        { 1e-6, true, "[MARGINAL_RESIDUAL residual=1.000e-06]" },
        { 9.99e-7, true, "" },
        { NaN, false, "[NO_CONVERGENCE residual=nan]" },
        { Inf, false, "[NO_CONVERGENCE residual=inf]" },
    };
    for (const auto& c : cases) {
        Script script;
        script.steps = { residual(c.r) };
        auto s = sweep(-0.5, -0.5, 0.1);
        const auto res = CVRunner(script.fn(), MATS, 0.5).run(gaas_stack(), s);
        ASSERT_EQ(res.flags.size(), 1u);
        EXPECT_EQ(res.flags[0], c.flag) << c.r;
        // A single point has no capacitance; a failed one gets NaN under either method.
        EXPECT_TRUE(std::isnan(res.C_Fpcm2[0]));
        s.cap_method = CapMethod::FINITE_DIFF;
        Script again;
        again.steps = { residual(c.r) };
        const auto fd = CVRunner(again.fn(), MATS, 0.5).run(gaas_stack(), s);
        EXPECT_EQ(std::isnan(fd.C_Fpcm2[0]), !c.converged) << c.r;
    }
}

TEST(CVRunnerFlags, WarmStartsComeFromTheLastFiniteReturnedPotential)
{
    Script script;
    const auto nan_phi = [](const SimulationInput& sim) {
        auto r = uniform_result(*sim.boundary.contact_voltage_V, 5e-6);
        r.phi_V[1] = NaN;
        return r;
    };
    // 0: ok, 1: unconverged but finite, 2: error, 3: ok, 4: NaN potential, 5: ok
    script.steps = { nullptr, residual(3e-6), throws("solver exploded"), nullptr, nan_phi, nullptr };
    auto s = sweep(0, -0.5, -0.1);
    s.max_consecutive_failures = 0;
    const auto res = CVRunner(script.fn(), MATS, 0.5).run(gaas_stack(), s);
    ASSERT_EQ(script.requests.size(), 6u);
    const auto& rq = script.requests;
    EXPECT_FALSE(rq[0]._phi_init_V);
    ASSERT_TRUE(rq[1]._phi_init_V);
    EXPECT_EQ(*rq[1]._phi_init_V, uniform_result(0.0).phi_V);
    ASSERT_TRUE(rq[2]._phi_init_V); // an unconverged point still passes its potential on
    EXPECT_NEAR((*rq[2]._phi_init_V)[0], -0.1, 1e-12);
    EXPECT_FALSE(rq[3]._phi_init_V); // after an error point
    ASSERT_TRUE(rq[4]._phi_init_V);
    EXPECT_FALSE(rq[5]._phi_init_V); // a potential holding NaN is no warm start
    EXPECT_EQ(res.attempted_points, 6);
}

TEST(CVRunnerFlags, ExtractionErrorKeepsTheResultButNotTheWarmStart)
{
    Script script;
    script.steps = { [](const SimulationInput& sim) {
        auto r = uniform_result(*sim.boundary.contact_voltage_V);
        r.eps_r.clear(); // no permittivity: fails even though the Schottky model does not use it
        return r;
    } };
    const auto res = CVRunner(script.fn(), MATS, 0.5).run(gaas_stack(), sweep(0, -0.1, -0.1));
    ASSERT_EQ(script.requests.size(), 2u);
    EXPECT_FALSE(script.requests[1]._phi_init_V);
    ASSERT_TRUE(res.out0); // the solve itself returned
    EXPECT_TRUE(res.out0->eps_r.empty());
    // Sorted by bias: the error point (0 V) comes last.
    EXPECT_EQ(res.flags[1],
        "[ERROR InvalidValueError: CV extraction requires Efield_Vpcm and eps_r in solver output.]");
    EXPECT_TRUE(std::isnan(res.Qtop_Cpcm2[1]));
}

TEST(CVRunnerFlags, KeptResultsFollowTheSettings)
{
    {
        Script script;
        auto s = sweep(0, -0.3, -0.1);
        s.cv_only = false;
        script.steps = { nullptr, throws("x") };
        const auto res = CVRunner(script.fn(), MATS, 0.5).run(gaas_stack(), s);
        ASSERT_TRUE(res.outs_kept);
        std::vector<int> keys;
        for (const auto& [k, v] : *res.outs_kept)
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<int> { 0, 2, 3 }));
        EXPECT_EQ(res.out0, res.outs_kept->at(0));
    }
    {
        Script script;
        auto s = sweep(0, -2.5, -0.1);
        s.store_profiles_every = 10;
        const auto res = CVRunner(script.fn(), MATS, 0.5).run(gaas_stack(), s);
        ASSERT_TRUE(res.outs_kept);
        std::vector<int> keys;
        for (const auto& [k, v] : *res.outs_kept)
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<int> { 0, 10, 20 }));
    }
}

TEST(CVRunnerFlags, AccumulationGuardFlagsRisesAboveTheFactorOnly)
{
    // Electron sheet totals: 1e11, ×49.9, then ×51 of that, then a drop.
    const auto with_ns = [](double ns, double r = 1e-9) {
        return [ns, r](const SimulationInput& sim) {
            auto out = uniform_result(*sim.boundary.contact_voltage_V, r);
            const double n_cm3 = ns / (3 * 1e-7);
            out.n_m3 = { n_cm3 * 1e6, n_cm3 * 1e6, n_cm3 * 1e6 };
            return out;
        };
    };
    Script script;
    script.steps = { with_ns(1e11), with_ns(4.99e12), with_ns(4.99e12 * 51, 3e-6), with_ns(1.0) };
    const auto res = CVRunner(script.fn(), MATS, 0.5).run(gaas_stack(), sweep(0, 0.3, 0.1));
    ASSERT_EQ(res.flags.size(), 4u);
    EXPECT_EQ(res.flags[0], "");
    EXPECT_EQ(res.flags[1], "");
    EXPECT_EQ(res.flags[2], "[NO_CONVERGENCE residual=3.000e-06] [ACCUMULATION] Ns jump");
    EXPECT_EQ(res.flags[3], "");
    EXPECT_FALSE(res.valid());
    ASSERT_TRUE(res.Ns_total_cmpcm2);
    EXPECT_NEAR((*res.Ns_total_cmpcm2)[0] / 1e11, 1.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Per-bias requests

TEST(CVRequests, SchottkyCopyAppliesTheBiasThroughTheContact)
{
    SimulationInput sim = gaas_stack();
    LayerInput contact;
    contact.material = " Contact ";
    contact.thickness_nm = 5.0;
    sim.layers.insert(sim.layers.begin(), contact);
    sim.layers.push_back(contact);
    sim.top_contact_V = 0.3;
    sim.bottom_contact_V = 0.0;
    sim.substrate = SubstrateInput {};
    sim.substrate->material = "GaAs";
    sim._phi_init_V = std::vector<double> { 1.0 };
    const SimulationInput before = sim;

    CVRunner runner(nullptr, MATS, 0.5);
    auto req = detail::_with_cv_boundary(cv_test_mats(), sim, -0.4, CVSettings {});
    ASSERT_EQ(req.layers.size(), 1u);
    EXPECT_EQ(req.layers[0].material, "GaAs");
    EXPECT_EQ(req.boundary.bc_type, BoundaryType::SCHOTTKY);
    EXPECT_EQ(req.boundary.barrier_height_eV, 0.8);
    EXPECT_EQ(req.boundary.contact_voltage_V, -0.4);
    EXPECT_TRUE(req.boundary.cv_mode);
    EXPECT_TRUE(req.boundary.cv_high_frequency);
    // Terminal voltages would pin every point at the same fixed bias.
    EXPECT_FALSE(req.top_contact_V);
    EXPECT_FALSE(req.bottom_contact_V);
    EXPECT_FALSE(req.substrate);
    EXPECT_FALSE(req._phi_init_V);
    // The per-bias copy owns its extension map.
    req.extensions["bias_note"] = 1;
    EXPECT_EQ(sim, before);
    EXPECT_FALSE(sim.extensions->contains("bias_note"));
}

TEST(CVRequests, OhmicModelsSetBothTerminals)
{
    SimulationInput sim = gaas_stack();
    LayerInput contact;
    contact.material = "contact";
    sim.layers.push_back(contact);
    CVRunner runner(nullptr, MATS, 0.5);
    CVSettings s;
    s.contact_type = CVContactType::IDEAL_OHMIC_OHMIC;
    const auto req = detail::_with_cv_boundary(cv_test_mats(), sim, -0.7, s);
    EXPECT_EQ(req.layers.size(), 2u); // contact layers kept
    EXPECT_EQ(req.boundary.bc_type, BoundaryType::OHMIC);
    EXPECT_FALSE(req.boundary.barrier_height_eV);
    EXPECT_EQ(req.boundary.contact_voltage_V, -0.7);
    EXPECT_EQ(req.top_contact_V, -0.7);
    EXPECT_EQ(req.bottom_contact_V, 0.0);

    s.contact_type = CVContactType::HF_MOS_MIS;
    try {
        detail::_with_cv_boundary(cv_test_mats(), sim, 0.0, s);
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "HF MIS requires the top layer in the stack to be an insulator.");
    }
    LayerInput ox;
    ox.material = "SiO2";
    ox.thickness_nm = 10.0;
    sim.layers.insert(sim.layers.begin(), ox);
    EXPECT_EQ(detail::_with_cv_boundary(cv_test_mats(), sim, 1.0, s).top_contact_V, 1.0);
    sim.layers.insert(sim.layers.begin(), contact); // a contact layer on top is not skipped
    EXPECT_THROW(detail::_with_cv_boundary(cv_test_mats(), sim, 1.0, s), Error);
}

TEST(CVRequests, FlatBandBarrierFromTheTopSemiconductor)
{
    CVRunner runner(nullptr, MATS, 0.5);
    // me = 0.067, val = 1, 300 K, 1e16 cm⁻³: Nc ≈ 4.352e17 cm⁻³, Φ = kT ln(Nc/n0) ≈ 0.0975 eV.
    SimulationInput sim = gaas_stack(1e16);
    LayerInput ox;
    ox.material = "SiO2"; // no mobility: passed over
    sim.layers.insert(sim.layers.begin(), ox);
    const double phi = detail::_estimate_flatband_barrier_eV(cv_test_mats(), sim);
    const double VT = phys::kB_eVpK * 300.0;
    EXPECT_NEAR(phi, VT * std::log(4.352e17 / 1e16), 2e-4);
    EXPECT_NEAR(phi, 0.0975, 5e-4);
    EXPECT_EQ(
        detail::_estimate_flatband_barrier_eV(cv_test_mats(), gaas_stack(1e18)), 0.0); // degenerate: clipped

    SimulationInput p = gaas_stack(0.0);
    p.layers[0].Na_cm3 = 1e17;
    try {
        detail::_estimate_flatband_barrier_eV(cv_test_mats(), p);
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_NE(std::string(e.what()).find("supports n-type top semiconductors only"), std::string::npos);
    }
    SimulationInput none = gaas_stack();
    none.layers[0].material = "Undoped";
    EXPECT_EQ(detail::_estimate_flatband_barrier_eV(cv_test_mats(), none), 0.0);

    // Through the request: the automatic barrier replaces the entered one.
    CVSettings s;
    s.flatband_auto_barrier = true;
    const auto req = detail::_with_cv_boundary(cv_test_mats(), sim, 0.0, s);
    EXPECT_NEAR(*req.boundary.barrier_height_eV, phi, 1e-15);
    EXPECT_THROW(detail::_with_cv_boundary(cv_test_mats(), p, 0.0, s), InvalidValueError);
    s.flatband_auto_barrier = false;
    EXPECT_EQ(detail::_with_cv_boundary(cv_test_mats(), p, 0.0, s).boundary.barrier_height_eV, 0.8);
}

// The real solve function reads the materials file once per sweep: a file
// spoilt after the first point leaves the later points solving.
TEST(CVRunnerMaterials, OneDatabasePerSweep)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("quorvane_cv_materials_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "materials.json").string();
    std::filesystem::copy_file(MATS, path, std::filesystem::copy_options::overwrite_existing);
    const CVSolveFn real = cv_run_poisson_solve_fn();
    int calls = 0;
    CVRunner runner(
        [&](const SimulationInput& req, const std::string& p, double dx) {
            SolveResult out = real(req, p, dx);
            if (++calls == 1)
                std::ofstream(path, std::ios::trunc) << "{ not json";
            return out;
        },
        path, 1.0);
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = -0.2;
    s.v_step = -0.05;
    const CVResult res = runner.run(gaas_stack(), s);
    EXPECT_EQ(calls, 5);
    ASSERT_EQ(res.attempted_points, 5);
    for (std::size_t k = 0; k < res.flags.size(); ++k) {
        EXPECT_EQ(res.flags[k], "") << res.V[k];
        EXPECT_TRUE(std::isfinite(res.Qtop_Cpcm2[k])) << res.V[k];
    }
    // The next sweep reads the file anew and finds it broken.
    EXPECT_ANY_THROW(runner.run(gaas_stack(), s));
    EXPECT_EQ(calls, 5);
    std::filesystem::remove_all(dir);
}

// The points of a sweep over one stack share one mesh of it, and the sweep
// gives bit for bit what a sweep that meshes at every solve gives, on the
// Schottky road and on the terminal-bias road.
TEST(CVRunnerMaterials, PointsShareOneMeshAndGiveTheResultsOfMeshingEveryTime)
{
    for (const auto contact : { CVContactType::SCHOTTKY_OHMIC, CVContactType::IDEAL_OHMIC_OHMIC }) {
        const std::string what(to_string(contact));
        CVSettings s = sweep(0.0, -0.2, -0.05);
        s.contact_type = contact;
        s.flatband_auto_barrier = false;
        // The ohmic pair measures the depletion of a junction.
        SimulationInput stack = gaas_stack();
        if (contact == CVContactType::IDEAL_OHMIC_OHMIC) {
            stack.layers.front().Nd_cm3 = 1e17;
            stack.layers.insert(stack.layers.begin(), fixtures::input::layer("GaAs", 100.0, 0.0, 1e17));
        }
        const CVSolveFn real = cv_run_poisson_solve_fn();
        std::vector<std::shared_ptr<StackCache>> seen;
        CVRunner kept(
            [&](const SimulationInput& req, const std::string& p, double dx) {
                const auto sweep_materials = SweepMaterialsScope::current(p);
                seen.push_back(sweep_materials ? sweep_materials->stack_cache() : nullptr);
                return real(req, p, dx);
            },
            MATS, 1.0);
        CVRunner every(
            [](const SimulationInput& req, const std::string& p, double dx) {
                return run_poisson(
                    req, { .materials_path = p, .dx_nm = dx, .backend = fixtures::meshing_every_time() });
            },
            MATS, 1.0);
        // The terminal-bias solve warm-starts from the process's last converged
        // solve: both sweeps start from none.
        run_cache.clear();
        const CVResult a = kept.run(stack, s);
        run_cache.clear();
        const CVResult b = every.run(stack, s);
        ASSERT_EQ(seen.size(), 5u) << what;
        for (const auto& c : seen)
            EXPECT_EQ(c, seen.front()) << what;
        ASSERT_NE(seen.front(), nullptr);
        EXPECT_EQ(seen.front()->builds(), 1) << what;
        EXPECT_GE(seen.front()->hits(), 4) << what;
        ASSERT_EQ(a.attempted_points, 5) << what;
        EXPECT_EQ(a.flags, b.flags) << what;
        for (const double Q : a.Qtop_Cpcm2)
            EXPECT_TRUE(std::isfinite(Q)) << what;
        EXPECT_TRUE(fixtures::same_bits(a.Qtop_Cpcm2, b.Qtop_Cpcm2)) << what;
        EXPECT_TRUE(fixtures::same_bits(a.C_Fpcm2, b.C_Fpcm2)) << what;
        ASSERT_TRUE(a.out0 && b.out0);
        fixtures::expect_same_record(*a.out0, *b.out0, what);
    }
    run_cache.clear();
}
