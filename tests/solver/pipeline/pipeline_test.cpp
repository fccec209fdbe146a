// SPDX-License-Identifier: MIT
// The solve pipeline driven through scripted Poisson and Schrödinger
// stand-ins: continuation walks, the terminal-bias walk and its cache, the
// quantum feedback loop, the Schrödinger stage, the field and the keys.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "model/materials_db.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/run_poisson_internal.hpp"
#include "solver/pipeline/solver_layers_internal.hpp"
#include "solver/pipeline/surface_model_solve_internal.hpp"
#include "solver/pipeline/terminal_bias_internal.hpp"
#include "support/fixtures.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quorvane;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The solves below read the shipped materials file even when the Poisson solver is scripted,
// because role detection, request checks and Debye lengths still look materials up. Test stacks
// therefore need names the database knows, while "Unobtainium" serves as the name that must fail.
const std::string MATS = fixtures::shipped_materials_path();
// Used both as a bad input and as a marker for "no value": NaN compares unequal to every number,
// itself included, so a test that expected a voltage cannot pass on a marker by accident.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// A solver record of the mesh the real solver would build, potential `phi`.
PoissonSolverResult fake_record(
    const std::vector<LayerSpec>& layers, const PoissonSolveOptions& o, bool converged, double phi = 0.0)
{
    // The layer thicknesses alone set the mesh length. A substrate in the options adds no nodes,
    // so a 100 nm stack at 1 nm has 101 nodes with or without a reservoir.
    double total = 0.0;
    for (const auto& L : layers)
        total += L.thickness_nm;
    PoissonSolverResult r;
    // The depths come from the pipeline's own mesh function, so starting potentials, flat
    // quasi-Fermi profiles and feedback charges built by the code under test have the same length
    // as these arrays.
    r.x_nm = stack_node_depths(total, o.dx_nm);
    const std::size_t N = r.x_nm.size();
    // The potential is one constant over the whole mesh. A check on phi_V.front() therefore covers
    // the complete potential, and the largest change between two records is just the difference of
    // their constants.
    r.phi_V.assign(N, phi);
    for (auto* v :
        { &r.Ec_eV, &r.Ev_eV, &r.Ei_eV, &r.Ec_abs_eV, &r.Ev_abs_eV, &r.Ei_abs_eV, &r.n_m3, &r.p_m3 })
        v->assign(N, 0.0);
    // The absolute conduction band edge moves rigidly against the potential: 0.5 eV at 0 V, 0.4 eV
    // at 0.1 V. The barrier walk takes its flat-band barrier from the first of these values, so
    // the zeros filled in above would give it a different starting barrier.
    r.Ec_abs_eV.assign(N, 0.5 - phi);
    r.converged = converged;
    r.residual_max = converged ? 0.0 : 1.0;
    // Keeping the fixed charge on the record lets the feedback tests tell a solve with charge from
    // the dark solve, and check that a returned potential comes with the charge it was solved
    // with.
    r.external_charge_Cpm3 = o.external_charge_Cpm3;
    return r;
}

/// Scripted Poisson solver: records every call's options; `decide` says
/// whether a call converges (default: always) and `potential` what it returns.
struct ScriptedPoisson {
    // Each call stores its own copy of the options, in call order, so tests can look back at what
    // a walk passed at every step. Clearing the vector also restarts the call index handed to the
    // scripts below.
    std::vector<PoissonSolveOptions> calls;
    std::function<bool(const PoissonSolveOptions&, std::size_t call)> decide;
    // Left empty, call k returns 0.01 k volts, so a potential names the call that made it: a start
    // of 0.03 V found in a later call's options must have come from call 3.
    std::function<double(const PoissonSolveOptions&, std::size_t call)> potential;
    // Runs last, on the finished record, so it can overwrite anything set before it, including the
    // band edges derived from the potential. It may also throw, which then looks like an error
    // raised by the solver itself.
    std::function<void(PoissonSolverResult&, const PoissonSolveOptions&)> edit;

    // The returned function holds a pointer to this object, not a copy. The script must outlive
    // every backend built from it and must stay where it is, and several backends made from one
    // script share a single call count.
    PoissonSolveFn fn()
    {
        return
            [this](const std::string&, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& o) {
                // The index is read before the call is stored, which makes it zero-based: k == 0
                // is the direct solve in the walk tests and the dark solve in the feedback tests.
                const std::size_t k = calls.size();
                calls.push_back(o);
                const bool conv = decide ? decide(o, k) : true;
                auto r =
                    fake_record(layers, o, conv, potential ? potential(o, k) : 0.01 * static_cast<double>(k));
                if (edit)
                    edit(r, o);
                return r;
            };
    }
};

using fixtures::input::layer;

// One uniform n-type layer with a Schottky contact, 101 nodes at 1 nm. At V = 0 there is no bias
// to walk, which leaves the barrier walk as the only possible rescue of a failed direct solve.
SimulationInput schottky_request(double V, double barrier = 0.8)
{
    SimulationInput sim { .layers = { layer("GaAs", 100.0, 1e17) },
        .boundary = BoundaryConditions(
            { .bc_type = BoundaryType::SCHOTTKY, .barrier_height_eV = barrier, .contact_voltage_V = V }) };
    return sim;
}

// Builds the options with the same function the pipeline uses, so the surface-model tests start
// from real option sets and change single fields afterwards.
SolveKwargs kwargs_of(const SimulationInput& sim, double dx = 1.0)
{
    return build_solve_kwargs_non_contact(
        sim, { .materials_path = MATS, .layers = layerspecs_from_sim(sim), .dx_nm = dx });
}

std::vector<double> voltages(const std::vector<PoissonSolveOptions>& calls, std::size_t from = 0)
{
    // A call without a contact voltage is recorded as NaN, which matches no expected number. A
    // walk step that forgot its voltage thus fails the comparison instead of being skipped. `from`
    // = 1 leaves out the direct solve.
    std::vector<double> v;
    for (std::size_t i = from; i < calls.size(); ++i)
        v.push_back(calls[i].contact_voltage_V.value_or(NaN));
    return v;
}

} // namespace

// ============================================================== surface-model solve

TEST(SurfaceSolve, DirectSuccessIsReturnedAfterOneCall)
{
    // A converged direct solve must cost one call, and both step counts must stay unset: they mark
    // a result that a continuation walk produced, so a set count here would report a rescue that
    // never ran.
    ScriptedPoisson sp;
    const auto kw = kwargs_of(schottky_request(1.0));
    const auto r = solve_non_contact(kw, { .poisson = sp.fn() });
    EXPECT_EQ(sp.calls.size(), 1u);
    EXPECT_TRUE(r.converged);
    EXPECT_FALSE(r.bias_continuation_steps);
    EXPECT_FALSE(r.barrier_continuation_steps);
}

TEST(SurfaceSolve, BiasWalkRescuesFailedDirectSolve)
{
    // The bias walk goes from 0 V to the target in equal steps of at most 0.25 V, so 1 V takes
    // four. Each step starts from the potential of the step before, and the last one is returned
    // as the result.
    ScriptedPoisson sp;
    sp.decide = [](const PoissonSolveOptions&, std::size_t k) {
        return k > 0;
    }; // only the direct call fails
    // The start has 101 values to match the 100 nm stack at 1 nm. Its 0.3 V differs from every
    // scripted potential, so it would show up if it leaked into the walk.
    auto kw = kwargs_of(schottky_request(1.0));
    kw.options.phi_init_V = std::vector<double>(101, 0.3); // the walk must not start from it
    const auto before = kw.options.phi_init_V;

    const auto r = solve_non_contact(kw, { .poisson = sp.fn() });
    ASSERT_EQ(sp.calls.size(), 5u);
    EXPECT_THAT(voltages(sp.calls, 1), ElementsAre(0.25, 0.5, 0.75, 1.0));
    EXPECT_TRUE(sp.calls[0].phi_init_V.has_value()); // the direct solve uses the caller's start
    EXPECT_FALSE(sp.calls[1].phi_init_V.has_value()); // the walk's first step does not
    // Call 1 returned 0.01 V and is the start of call 2, call 2 returned 0.02 V and is the start
    // of call 3, and so on. That chain is what lets a walk reach a bias the direct solve could
    // not.
    for (std::size_t k = 2; k < 5; ++k) {
        ASSERT_TRUE(sp.calls[k].phi_init_V);
        EXPECT_DOUBLE_EQ(
            sp.calls[k].phi_init_V->front(), 0.01 * static_cast<double>(k - 1)); // previous step's phi
    }
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.bias_continuation_steps, 4);
    EXPECT_FALSE(r.barrier_continuation_steps);
    EXPECT_EQ(sp.calls[0].phi_init_V, before); // the direct solve starts from exactly the caller's potential
    EXPECT_EQ(sp.calls[0].contact_voltage_V, 1.0);
}

TEST(SurfaceSolve, BarrierWalkRunsAtFullBiasWhenBiasWalkFails)
{
    // Shows the order of the two rescues: direct solve, bias walk, then barrier walk. The bias
    // walk is given up at its first failed step, so its 1 V step never runs and the barrier walk
    // begins with call 4.
    ScriptedPoisson sp;
    // Direct fails; bias walk fails at its third step; the barrier walk converges.
    sp.decide = [](const PoissonSolveOptions&, std::size_t k) {
        // Call 0 is the direct solve and call 3 the bias walk's step at 0.75 V. Calls 4 to 6
        // converge and belong to the barrier walk.
        return !(k == 0 || k == 3);
    };
    // Flat-band barrier of the failed result: Ec_abs[0] + phi0 - Ef_abs = 0.5 - 0 + 0.1 - 0.4 = 0.2 eV.
    sp.edit = [](PoissonSolverResult& r, const PoissonSolveOptions&) {
        // Fixed values for every record put the flat-band barrier at 0.2 eV. The contact asks for
        // 0.8 eV, so the walk has 0.6 eV to cover, done in three steps of 0.2 eV.
        r.phi0_V = 0.1;
        r.Ef_abs_eV = 0.4;
        r.Ec_abs_eV.assign(r.Ec_abs_eV.size(), 0.5);
    };
    sp.potential = [](const PoissonSolveOptions&, std::size_t) {
        return 0.0;
    };
    const auto kw = kwargs_of(schottky_request(1.0, 0.8));
    const auto r = solve_non_contact(kw, { .poisson = sp.fn() });

    ASSERT_EQ(sp.calls.size(), 1u + 3u + 3u);
    // The three trailing voltages of 1 V are the barrier walk. It changes the barrier only and
    // holds the full bias from its first step, so its last step is exactly the problem asked for.
    EXPECT_THAT(voltages(sp.calls, 1), ElementsAre(0.25, 0.5, 0.75, 1.0, 1.0, 1.0));
    std::vector<double> barriers;
    for (std::size_t k = 4; k < 7; ++k)
        barriers.push_back(*sp.calls[k].schottky_Bn_eV);
    EXPECT_NEAR(barriers[0], 0.4, 1e-12);
    EXPECT_NEAR(barriers[1], 0.6, 1e-12);
    EXPECT_NEAR(barriers[2], 0.8, 1e-12);
    // The barrier walk starts without an initial potential: neither the failed direct result nor
    // the abandoned bias walk is handed on to it.
    EXPECT_FALSE(sp.calls[4].phi_init_V.has_value());
    EXPECT_TRUE(r.converged);
    // Only the walk that gave the result leaves its count. The bias walk did run, but its count
    // must stay unset because nothing of it is in the returned record.
    EXPECT_EQ(r.barrier_continuation_steps, 3);
    EXPECT_FALSE(r.bias_continuation_steps);
}

TEST(SurfaceSolve, BothWalksFailGiveTheDirectResultUnchanged)
{
    // With every call refused, each walk ends at its first step, which makes three calls. The
    // caller then gets the direct solve's unconverged record back, not the last intermediate one,
    // whose bias or barrier is not the one asked for.
    ScriptedPoisson sp;
    sp.decide = [](const PoissonSolveOptions&, std::size_t) {
        return false;
    };
    sp.edit = [](PoissonSolverResult& r, const PoissonSolveOptions&) {
        r.Ef_abs_eV = 0.4;
    };
    const auto kw = kwargs_of(schottky_request(1.0, 0.8));
    const auto r = solve_non_contact(kw, { .poisson = sp.fn() });
    // Direct, first bias step, first barrier step.
    EXPECT_EQ(sp.calls.size(), 3u);
    EXPECT_FALSE(r.converged);
    // The default script gives 0 V to call 0, 0.01 V to the bias step and 0.02 V to the barrier
    // step, so a zero here identifies the direct solve.
    EXPECT_DOUBLE_EQ(r.phi_V.front(), 0.0); // the direct call's potential
    EXPECT_FALSE(r.bias_continuation_steps);
    EXPECT_FALSE(r.barrier_continuation_steps);
}

TEST(SurfaceSolve, NoWalkAppliesToUnbiasedOhmicPinnedOrSheetSolves)
{
    // A walk needs something to ramp: a nonzero contact voltage or a Schottky barrier. None of
    // these three has either, so a failed direct solve must come back after one call with its
    // converged flag still false.
    const std::vector<BoundaryConditions> cases = {
        BoundaryConditions({ .bc_type = BoundaryType::OHMIC, .contact_voltage_V = 0.0 }),
        BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_value = 0.3 }),
        BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = 1e12 }),
    };
    for (const auto& bc : cases) {
        ScriptedPoisson sp;
        sp.decide = [](const PoissonSolveOptions&, std::size_t) {
            return false;
        };
        SimulationInput sim = schottky_request(0.0);
        sim.boundary = bc;
        const auto r = solve_non_contact(kwargs_of(sim), { .poisson = sp.fn() });
        EXPECT_EQ(sp.calls.size(), 1u) << to_string(bc.bc_type);
        EXPECT_FALSE(r.converged);
    }
}

// Regression: a diverged result with NaN band edges gave a NaN step count.
TEST(SurfaceSolve, DivergedResultWithNaNBandEdgesIsNotWalked)
{
    // At zero bias only the barrier walk could apply. Its step count comes from the distance
    // between the flat-band barrier and the target, and with NaN band edges that distance is NaN
    // too, so no walk is tried and the failed result is returned.
    ScriptedPoisson sp;
    sp.decide = [](const PoissonSolveOptions&, std::size_t) {
        return false;
    };
    sp.edit = [](PoissonSolverResult& r, const PoissonSolveOptions&) {
        r.Ec_abs_eV.assign(r.Ec_abs_eV.size(), NaN);
    };
    const auto r = solve_non_contact(kwargs_of(schottky_request(0.0, 0.8)), { .poisson = sp.fn() });
    EXPECT_EQ(sp.calls.size(), 1u);
    EXPECT_FALSE(r.converged);

    // A non-finite bias target is not walked either.
    ScriptedPoisson sp2;
    sp2.decide = sp.decide;
    // The barrier is removed so that only the bias walk is left to consider. A NaN target gives no
    // finite number of steps, so this case must also end after the direct solve.
    auto kw = kwargs_of(schottky_request(0.0, 0.8));
    kw.options.contact_voltage_V = NaN;
    kw.options.schottky_Bn_eV.reset();
    solve_non_contact(kw, { .poisson = sp2.fn() });
    EXPECT_EQ(sp2.calls.size(), 1u);
}

TEST(SurfaceSolve, BarrierWalkNotApplicableCases)
{
    // Calls the barrier walk directly with a hand-made failed result. An empty return means "not
    // applicable", which is different from a walk that ran and failed, since no solve may be spent
    // on it.
    const PoissonSolveOptions o;
    auto failed = fake_record({ LayerSpec { .material_name = "GaAs", .thickness_nm = 10.0 } }, o, false);
    // With the band edge at 0.5 eV, and both the Fermi level and the surface potential at 0, the
    // flat-band barrier is exactly 0.5 eV, the same as the first target.
    failed.Ec_abs_eV.assign(failed.Ec_abs_eV.size(), 0.5);
    failed.Ef_abs_eV = 0.0;
    failed.phi0_V = 0.0;
    auto kw = kwargs_of(schottky_request(0.0, 0.5)); // target equals the flat-band barrier
    ScriptedPoisson sp;
    EXPECT_FALSE(detail::_barrier_continuation(kw, failed, { .poisson = sp.fn() }));
    // A difference of 5e-10 eV counts as no distance at all. Otherwise rounding in the flat-band
    // value could start a walk whose only step repeats the solve that just failed.
    kw.options.schottky_Bn_eV = 0.5 + 5e-10;
    EXPECT_FALSE(detail::_barrier_continuation(kw, failed, { .poisson = sp.fn() }));
    // Without band edges there is no surface value to compute a flat-band barrier from. The target
    // is moved to 0.8 eV first, so the missing array is the only reason left for refusing the
    // walk.
    auto empty = failed;
    empty.Ec_abs_eV.clear();
    kw.options.schottky_Bn_eV = 0.8;
    EXPECT_FALSE(detail::_barrier_continuation(kw, empty, { .poisson = sp.fn() }));
    kw.options.schottky_Bn_eV.reset();
    EXPECT_FALSE(detail::_barrier_continuation(kw, failed, { .poisson = sp.fn() }));
    EXPECT_TRUE(sp.calls.empty());
}

// The step count is |V| / 0.25 rounded up, between 1 and 80: 0.7 V gives 2.8 and so 3 steps, and
// -0.3 V gives 2 because the sign does not matter. For 30 V the rule would ask for 120 steps; the
// limit of 80 makes each one 0.375 V.
TEST(SurfaceSolve, BiasWalkStepCounts)
{
    struct Case {
        double V;
        int steps;
    };
    for (const Case c :
        { Case { 1.0, 4 }, Case { -0.3, 2 }, Case { 0.7, 3 }, Case { 0.1, 1 }, Case { 30.0, 80 } }) {
        ScriptedPoisson sp;
        const auto kw = kwargs_of(schottky_request(c.V));
        // An empty record is enough, because the bias walk takes its target from the options and
        // starts from nothing in the failed result.
        PoissonSolverResult failed;
        const auto r = detail::_bias_continuation(kw, failed, { .poisson = sp.fn() });
        ASSERT_TRUE(r) << c.V;
        EXPECT_EQ(r->bias_continuation_steps, c.steps) << c.V;
        ASSERT_EQ(sp.calls.size(), static_cast<std::size_t>(c.steps));
        // The last step must land on the requested voltage, or the returned result would belong to
        // a slightly different bias than the one reported.
        EXPECT_DOUBLE_EQ(*sp.calls.back().contact_voltage_V, c.V);
        EXPECT_NEAR(*sp.calls.front().contact_voltage_V, c.V / c.steps, 1e-15);
    }
}

// ============================================================== keyword sets

TEST(KeywordSets, ValuesPerSurfaceModel)
{
    // What each surface model puts into the solver's options. The request is
    // the n-type Schottky stack at 77 K with frozen minority carriers, its
    // boundary replaced per row. Unset optionals are nullopt.
    using Opt = std::optional<double>;
    // One row holds the complete set of options a surface model decides. Fields a model does not
    // use are listed too, so a value leaking from one model into another fails the comparison.
    struct Case {
        const char* name;
        BoundaryConditions bc;
        bool ohmic;
        Opt barrier, voltage, pin;
        bool sheet;
        Opt ns;
        Opt tol;
        bool freeze, pin_holes, pin_electrons, cv;
    };
    // All Schottky rows ask for frozen minority carriers and differ only in bias and C-V mode. The
    // change in the hole pin between them can therefore come from nothing else.
    const auto schottky = [](double V, bool cv) {
        return BoundaryConditions({ .bc_type = BoundaryType::SCHOTTKY,
            .barrier_height_eV = 0.8,
            .contact_voltage_V = V,
            .cv_mode = cv,
            .freeze_minority = true });
    };
    // Columns after the name and boundary: ohmic, barrier, voltage, pinning energy, sheet flag,
    // sheet density, tolerance, freeze, hole pin, electron pin, C-V. The hole pin is on only for
    // the biased row outside C-V mode. The models without a contact leave the tolerance unset, so
    // the solver's own applies.
    const Case cases[] = {
        // A biased n-type stack without a hole reservoir pins the holes to the metal.
        { "schottky, biased", schottky(-0.5, false), false, 0.8, -0.5, 0.0, false, {}, 1e-6, true, true,
            false, false },
        { "schottky, unbiased", schottky(0.0, false), false, 0.8, 0.0, 0.0, false, {}, 1e-6, true, false,
            false, false },
        { "schottky, C-V point", schottky(-0.5, true), false, 0.8, -0.5, 0.0, false, {}, CV_SOLVE_TOL, true,
            false, false, true },
        { "ohmic",
            BoundaryConditions(
                { .bc_type = BoundaryType::OHMIC, .contact_voltage_V = 0.2, .freeze_minority = true }),
            true, {}, 0.2, 0.0, false, {}, 1e-6, true, false, false, false },
        { "pinned", BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_value = 0.3 }), false, {},
            0.0, 0.3, false, {}, {}, false, false, false, false },
        { "surface charge",
            BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = -2e12 }), false, {},
            0.0, 0.0, true, -2e12, {}, false, false, false, false },
        // The photoresponse model takes its pinning energy and ignores the frozen-minority switch.
        { "photo",
            BoundaryConditions(
                { .bc_type = BoundaryType::PHOTO, .surface_field_Vpcm = 0.1, .freeze_minority = true }),
            false, {}, 0.0, 0.1, false, {}, {}, false, false, false, false },
    };
    for (const auto& c : cases) {
        // The Schottky request supplies only the layer stack here; its boundary is replaced as a
        // whole, so no barrier or voltage of it survives into the other models' rows.
        SimulationInput sim = schottky_request(0.0);
        sim.options.temperature_K = 77.0;
        sim.boundary = c.bc;
        const SolveKwargs kw = kwargs_of(sim, 0.5);
        const PoissonSolveOptions& o = kw.options;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kw.materials_path, MATS);
        EXPECT_EQ(kw.layers.size(), 1u);
        EXPECT_EQ(o.dx_nm, 0.5);
        EXPECT_EQ(o.T, 77.0);
        EXPECT_EQ(o.ohmic_contact, c.ohmic);
        EXPECT_EQ(o.schottky_Bn_eV, c.barrier);
        EXPECT_EQ(o.contact_voltage_V, c.voltage);
        EXPECT_EQ(o.Delta_pin_eV, c.pin);
        EXPECT_EQ(o.use_surface_sheet_bc, c.sheet);
        EXPECT_EQ(o.surface_ns_cm2, c.ns);
        EXPECT_EQ(o.tol, c.tol);
        EXPECT_EQ(o.freeze_minority, c.freeze);
        EXPECT_EQ(o.pin_hole_qfl_to_metal, c.pin_holes);
        EXPECT_EQ(o.pin_electron_qfl_to_metal, c.pin_electrons);
        EXPECT_EQ(o.cv_mode, c.cv);
    }
}

// The reservoir tests decide whether a quasi-Fermi level may be pinned to the metal. They look at
// net doping, at both ends of graded layers, and at the substrate if there is one.
TEST(KeywordSets, ReservoirTestsDecideThePins)
{
    auto spec = [](double nd, double na, std::optional<double> nd_end = {},
                    std::optional<double> na_end = {}) {
        LayerSpec s { .material_name = "GaAs", .thickness_nm = 10.0 };
        s.ND_cm3 = nd;
        s.NA_cm3 = na;
        s.ND_cm3_end = nd_end;
        s.NA_cm3_end = na_end;
        return s;
    };
    // graded n -> p counts as both kinds
    const std::vector<LayerSpec> graded = { spec(1e17, 0.0, 0.0, 1e17) };
    // The layer is net n-type at its top (1e17 donors) and net p-type at its bottom (1e17
    // acceptors). Testing only the top values would miss the p-type end.
    EXPECT_TRUE(detail::_has_n_type_reservoir(graded, std::nullopt));
    EXPECT_TRUE(detail::_has_p_type_reservoir(graded, std::nullopt));
    // undoped stack above a p-type reservoir
    const std::vector<LayerSpec> undoped = { spec(0.0, 0.0), spec(1e15, 1e15) };
    const LayerSpec p_sub = spec(0.0, 1e18);
    EXPECT_TRUE(detail::_has_p_type_reservoir(undoped, p_sub));
    EXPECT_FALSE(detail::_has_n_type_reservoir(undoped, p_sub));
    EXPECT_FALSE(detail::_has_doped_reservoir(undoped, std::nullopt, "p"));
    // Net doping of 1 cm^-3 already counts as n-type: the test is the sign of donors minus
    // acceptors, with no threshold that a lightly doped layer would have to pass.
    EXPECT_TRUE(
        detail::_has_doped_reservoir({ spec(2.0, 1.0) }, std::nullopt, "x")); // any kind but "p" tests as "n"
}

// Checks the mapping from request layers to solver layers field by field. Optional values must
// stay unset when the request leaves them unset, because a default of zero would mean a real
// grading end or mobility.
TEST(KeywordSets, LayerAndSubstrateConversion)
{
    SimulationInput sim { .boundary = BoundaryConditions(BoundaryType::SCHOTTKY) };
    EXPECT_TRUE(layerspecs_from_sim(sim).empty());
    LayerInput L = layer("AlGaAs", 12.5, 1e18, 0.0);
    L.alloy_fraction = 0.3;
    L.alloy_grad_mode = "Lin";
    L.Ef_eV = 0.4;
    L.mu_n_cm2Vs = 1234.0;
    L.Na_cm3_end = 5.0;
    sim.layers = { L };
    const auto s = layerspecs_from_sim(sim).at(0);
    EXPECT_EQ(s.material_name, "AlGaAs");
    EXPECT_EQ(s.thickness_nm, 12.5);
    EXPECT_EQ(s.ND_cm3, 1e18);
    EXPECT_EQ(s.NA_cm3, 0.0);
    EXPECT_EQ(s.NA_cm3_end, 5.0);
    EXPECT_EQ(s.x, 0.3);
    // No end fraction was given, so none may be invented, although a grading mode is set. An unset
    // end means a uniform composition.
    EXPECT_FALSE(s.x_end);
    EXPECT_EQ(s.x_grad_mode, "Lin");
    EXPECT_FALSE(s.contact_V);
    EXPECT_EQ(s.mu_n_cm2Vs, 1234.0);
    EXPECT_FALSE(s.mu_p_cm2Vs);

    EXPECT_FALSE(substrate_layerspec_from_sim(sim));
    EXPECT_FALSE(detail::_rear_is_open(sim));
    sim.substrate = SubstrateInput { .material = "GaAs", .Nd_cm3 = 2e18 };
    const auto sub = substrate_layerspec_from_sim(sim);
    ASSERT_TRUE(sub);
    // The substrate is a reservoir that fixes the rear boundary and not a meshed layer, so its
    // thickness is a nominal 1 nm. Nothing of it is added to the stack depth.
    EXPECT_EQ(sub->thickness_nm, 1.0);
    EXPECT_EQ(sub->ND_cm3, 2e18);
    EXPECT_EQ(sub->NA_cm3, 0.0);
    EXPECT_FALSE(sub->ND_cm3_end);
    sim.substrate->rear_open = true; // open rear with a material name: still no reservoir
    EXPECT_FALSE(substrate_layerspec_from_sim(sim));
    EXPECT_TRUE(detail::_rear_is_open(sim));
}

// These errors come from building the options, before any solve. Values are tested in a set order:
// with the barrier present, the Schottky model goes on to complain about its voltage.
TEST(KeywordSets, ErrorMessages)
{
    struct Case {
        BoundaryConditions bc;
        std::string message;
    };
    // An unset value a model needs is refused, never defaulted; the message
    // names the model and the field.
    const auto none = [](const char* model, const char* field) {
        return std::string("The '") + model + "' surface model needs " + field + ", which is not set.";
    };
    const std::vector<Case> cases = {
        { BoundaryConditions({ .bc_type = BoundaryType::SCHOTTKY, .contact_voltage_V = 0.0 }),
            none("schottky", "barrier_height_eV") },
        { BoundaryConditions({ .bc_type = BoundaryType::SCHOTTKY, .barrier_height_eV = 0.8 }),
            none("schottky", "contact_voltage_V") },
        { BoundaryConditions({ .bc_type = BoundaryType::OHMIC }), none("ohmic", "contact_voltage_V") },
        { BoundaryConditions({ .bc_type = BoundaryType::PINNED }), none("pinned", "surface_field_Vpcm") },
        { BoundaryConditions({ .bc_type = BoundaryType::PHOTO }), none("photo", "surface_field_Vpcm") },
        { BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE }),
            none("surface charge", "surface_ns_cm2") },
        { BoundaryConditions({ .bc_type = static_cast<BoundaryType>(99) }), "Unknown boundary condition" },
    };
    for (const auto& c : cases) {
        SimulationInput sim = schottky_request(0.0);
        sim.boundary = c.bc;
        // Both a missing exception and a wrong text must fail. The explicit failure after the call
        // handles the first, the string comparison in the handler the second.
        try {
            kwargs_of(sim);
            ADD_FAILURE() << "no error for " << to_string(c.bc.bc_type);
        } catch (const InvalidValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// ============================================================== terminal bias

namespace {

// Setting both terminal voltages is what selects terminal-bias mode. The ohmic boundary is only
// there because a request needs one.
SimulationInput terminal_request(std::vector<LayerInput> layers, double Vtop, double Vbot)
{
    SimulationInput sim { .layers = std::move(layers), .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    sim.top_contact_V = Vtop;
    sim.bottom_contact_V = Vbot;
    return sim;
}

// Calls the contact-face solver directly, without the pipeline's checks and later stages. With
// `warnings` left null, warnings can be read only from the result.
SolveResult contact_solve(const SimulationInput& sim, ScriptedPoisson& sp,
    std::vector<std::string>* warnings = nullptr, double dx = 1.0)
{
    return solve_contact_faces_mode(sim,
        { .materials_path = MATS,
            .layers = layerspecs_from_sim(sim),
            .dx_nm = dx,
            .contact_warnings = warnings,
            .backend = { .poisson = sp.fn() } });
}

} // namespace

TEST(TerminalBias, GradedPnLayerGetsFlatSelectiveLevels)
{
    // The run cache is shared by all solves of the process. Without clearing it, a potential
    // stored by an earlier test could warm-start this one and change both its starting point and
    // its number of calls.
    run_cache.clear();
    // Acceptors fall from 1e17 to 0 while donors rise from 0 to 1e18, so a single layer is p-type
    // at its top face and n-type at its bottom. Each contact's role must come from the doping at
    // its own face.
    LayerInput L = layer("GaAs", 100.0, 0.0, 1e17);
    L.Nd_cm3_end = 1e18;
    L.Na_cm3_end = 0.0;
    ScriptedPoisson sp;
    std::vector<std::string> warnings;
    const auto r = contact_solve(terminal_request({ L }, 0.3, -0.2), sp, &warnings);
    ASSERT_EQ(sp.calls.size(), 1u);
    const auto& o = sp.calls[0];
    // With one p-type and one n-type contact, each quasi-Fermi level is flat and set by the
    // contact of its carrier, with energy = -V. Electrons follow the bottom contact at -0.2 V,
    // giving +0.2 eV; holes follow the top one at 0.3 V, giving -0.3 eV.
    ASSERT_TRUE(o.Fn_profile_eV && o.Fp_profile_eV);
    EXPECT_EQ(o.Fn_profile_eV->size(), 101u);
    for (double v : *o.Fn_profile_eV)
        EXPECT_DOUBLE_EQ(v, 0.2);
    for (double v : *o.Fp_profile_eV)
        EXPECT_DOUBLE_EQ(v, -0.3);
    // The surface potentials keep the sign of the terminal voltages, while the quasi-Fermi
    // energies above carry the opposite one. Mixing up the two conventions would reverse the
    // applied bias.
    EXPECT_EQ(o.phi0_V, 0.3);
    EXPECT_EQ(o.phiL_V, -0.2);
    EXPECT_TRUE(o.ohmic_contact);
    EXPECT_TRUE(o.fully_ionized);
    EXPECT_EQ(r.contact_top_role, "p");
    EXPECT_EQ(r.contact_bottom_role, "n");
    EXPECT_EQ(r.Fn_contact_eV, 0.2);
    EXPECT_EQ(r.Fp_contact_eV, -0.3);
    EXPECT_EQ(r.contact_mode, "layer_contact_faces");
    EXPECT_EQ(r.contact_voltage_convention, "electrical_terminal_voltage");
    // Both indices are 0 because the same layer carries both contacts. Indices count the request's
    // layers from the surface down, starting at zero.
    EXPECT_EQ(r.contact_layer_top_index, 0);
    EXPECT_EQ(r.contact_layer_bottom_index, 0);
    EXPECT_FALSE(r.contact_warnings);
    EXPECT_TRUE(warnings.empty());
}

TEST(TerminalBias, RolesAndTheCurrentCarryingWarning)
{
    const std::string warning =
        "Biasing contacts that aren't an n-type/p-type pair, with mobile carriers between "
        "them, makes a current-carrying resistor this zero-current model cannot represent. "
        "Use an n-type and a p-type contact, or bias only an undoped structure.";
    // One row gives a stack, its two voltages, the contact roles expected from it and whether the
    // bias must draw the warning. None of the rows is an n/p pair, so none may get flat
    // quasi-Fermi profiles.
    struct Case {
        const char* name;
        std::vector<LayerInput> layers;
        double Vtop, Vbot;
        const char* top;
        const char* bottom;
        bool warned;
    };
    const std::vector<Case> cases = {
        { "n/n biased", { layer("GaAs", 50, 1e18), layer("GaAs", 50, 1e18) }, 0.0, 1.0, "n", "n", true },
        { "n/n equal voltages", { layer("GaAs", 50, 1e18) }, 0.3, 0.3 + 5e-10, "n", "n", false },
        { "MOS gate", { layer("SiO2", 5, 1e18), layer("Si", 100, 0, 1e17) }, 1.0, 0.0, "gate", "p", false },
        { "undoped both", { layer("GaAs", 50) }, 1.0, 0.0, "intrinsic", "intrinsic", false },
        { "compensated", { layer("GaAs", 50, 1e17, 1e17) }, 1.0, 0.0, "intrinsic", "intrinsic", false },
        { "n/intrinsic biased", { layer("GaAs", 50, 1e17), layer("GaAs", 50) }, 1.0, 0.0, "n", "intrinsic",
            true },
    };
    for (const auto& c : cases) {
        run_cache.clear();
        ScriptedPoisson sp;
        std::vector<std::string> warnings;
        const auto r = contact_solve(terminal_request(c.layers, c.Vtop, c.Vbot), sp, &warnings);
        EXPECT_EQ(r.contact_top_role, c.top) << c.name;
        EXPECT_EQ(r.contact_bottom_role, c.bottom) << c.name;
        // Flat levels are defined only when one contact supplies electrons and the other holes.
        // For every other combination the profiles and the contact levels stay unset, even where
        // no warning is due.
        EXPECT_FALSE(sp.calls.at(0).Fn_profile_eV) << c.name;
        EXPECT_FALSE(r.Fn_contact_eV) << c.name;
        if (c.warned) {
            // The warning has to arrive in two places: the caller's list and the result itself.
            // The unwarned rows check that the result's list is unset and not just empty, because
            // a set list would appear among the result's keys.
            EXPECT_THAT(warnings, ElementsAre(warning)) << c.name;
            ASSERT_TRUE(r.contact_warnings) << c.name;
            EXPECT_THAT(*r.contact_warnings, ElementsAre(warning));
        } else {
            EXPECT_TRUE(warnings.empty()) << c.name;
            EXPECT_FALSE(r.contact_warnings) << c.name;
        }
        EXPECT_EQ(r.contact_layer_bottom_index, static_cast<int>(c.layers.size()) - 1);
    }
}

TEST(TerminalBias, SubstrateWithContactVoltageIsTheBottomTerminal)
{
    // An n-type layer on a p-type substrate makes the bottom role show which of the two is taken
    // as the terminal: "n" means the layer's lower face and "p" the substrate.
    run_cache.clear();
    auto sim = terminal_request({ layer("GaAs", 50, 1e17) }, 0.0, 0.0);
    sim.substrate = SubstrateInput { .material = "GaAs", .Na_cm3 = 1e18 };
    ScriptedPoisson sp;
    auto r = contact_solve(sim, sp);
    EXPECT_EQ(r.contact_bottom_role, "n"); // no substrate contact voltage: last layer's bottom face
    // The substrate reaches the solver as a reservoir even when it carries no contact. Its contact
    // voltage changes only who acts as the bottom terminal.
    ASSERT_TRUE(sp.calls.at(0).substrate_layer);
    // A contact voltage of 0 V is a set value and differs from none at all. It is enough to move
    // the bottom terminal from the layer to the substrate, although the voltage itself does not
    // change.
    sim.substrate->contact_voltage_V = 0.0;
    r = contact_solve(sim, sp);
    EXPECT_EQ(r.contact_bottom_role, "p");
    // The reported index still names the last layer, because the substrate has no index of its own
    // in the layer list.
    EXPECT_EQ(r.contact_layer_bottom_index, 0);
}

// Every one of these requests must fail before the Poisson solver is called, which the empty call
// list at the end proves for all three together.
TEST(TerminalBias, ErrorMessages)
{
    ScriptedPoisson sp;
    auto sim = terminal_request({ layer("GaAs", 50, 1e17) }, 0.0, 0.0);
    // One terminal voltage alone is not enough for this mode, and a missing one is refused instead
    // of being read as 0 V.
    sim.bottom_contact_V.reset();
    // The handler compares the message and throws again, so the outer macro can also check the
    // exception's type. Returning normally from the handler would make the macro report that
    // nothing was thrown.
    EXPECT_THROW(
        {
            try {
                contact_solve(sim, sp);
            } catch (const InvalidValueError& e) {
                EXPECT_STREQ(e.what(),
                    "solve_contact_faces_mode requires terminal voltages on both top and bottom layers.");
                throw;
            }
        },
        InvalidValueError);
    auto empty = terminal_request({}, 0.0, 0.0);
    try {
        contact_solve(empty, sp);
        ADD_FAILURE();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Contact-face mode: no layers between the two contact layers.");
    }
    auto unknown = terminal_request({ layer("Unobtainium", 50, 1e17) }, 0.0, 0.0);
    EXPECT_THROW(contact_solve(unknown, sp), LookupError);
    EXPECT_TRUE(sp.calls.empty());
}

TEST(TerminalBias, CacheWarmStartAndWalkFromCachedVoltages)
{
    // The cache keeps the last converged potential together with the structure it belongs to and
    // its two voltages. The next solve of the same structure starts from that potential and, if
    // its direct attempt fails, walks from the cached voltages instead of from zero.
    run_cache.clear();
    const auto layers = std::vector<LayerInput> { layer("GaAs", 100, 1e17), layer("GaAs", 100, 0, 1e17) };
    ScriptedPoisson sp;
    // Returning the top voltage as the potential makes the bias of a step readable from the
    // starting potential of the step after it.
    sp.potential = [](const PoissonSolveOptions& o, std::size_t) {
        return o.phi0_V.value_or(0.0);
    };
    contact_solve(terminal_request(layers, 0.0, 0.0), sp);
    ASSERT_TRUE(run_cache.key);
    EXPECT_EQ(run_cache.phi_V->size(), 201u);

    // Second bias: direct attempt fails, walk from the cached 0 V in 5 steps.
    sp.calls.clear();
    sp.decide = [](const PoissonSolveOptions&, std::size_t k) {
        return k > 0;
    };
    const auto r = contact_solve(terminal_request(layers, 0.1, 0.0), sp);
    // One direct attempt and five steps of 0.02 V, from the cached 0 V to 0.1 V.
    ASSERT_EQ(sp.calls.size(), 6u);
    ASSERT_TRUE(sp.calls[0].phi_init_V); // direct attempt starts from the cached potential
    EXPECT_DOUBLE_EQ(sp.calls[0].phi_init_V->front(), 0.0);
    ASSERT_TRUE(sp.calls[1].phi_init_V); // so does the walk's first step
    for (int k = 1; k <= 5; ++k)
        EXPECT_NEAR(*sp.calls[static_cast<std::size_t>(k)].phi0_V, 0.02 * k, 1e-12);
    EXPECT_DOUBLE_EQ(sp.calls[3].phi_init_V->front(), 0.04); // step 2's potential
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.V_top_V, 0.1);
    // The converged result replaces the cached one, so a further bias on this structure would
    // start its walk at 0.1 V.
    EXPECT_EQ(run_cache.Vtop, 0.1);

    // A changed thickness is another structure: no warm start, walk from 0 V.
    sp.calls.clear();
    sp.decide = [](const PoissonSolveOptions&, std::size_t k) {
        return k > 0;
    };
    // One extra nanometre in the first layer is enough for another cache key. The stored potential
    // belongs to a different stack, so neither it nor its voltages may be used, and the walk
    // begins at 0 V again.
    auto other = layers;
    other[0].thickness_nm = 101.0;
    contact_solve(terminal_request(other, 0.1, 0.0), sp);
    EXPECT_FALSE(sp.calls[0].phi_init_V);
    EXPECT_EQ(sp.calls.size(), 6u);
    EXPECT_NEAR(*sp.calls[1].phi0_V, 0.02, 1e-12);
}

TEST(TerminalBias, CachedPotentialIsMappedOntoANewMesh)
{
    // A stored potential with the wrong number of nodes is interpolated over its stored depths.
    // The test plants a two-node ramp from 0 V at the surface to 1 V at 100 nm, so the new node at
    // 50 nm must start at 0.5 V.
    run_cache.clear();
    const auto layers = std::vector<LayerInput> { layer("GaAs", 100, 1e17) };
    ScriptedPoisson sp;
    sp.potential = [](const PoissonSolveOptions&, std::size_t) {
        return 0.25;
    };
    contact_solve(terminal_request(layers, 0.0, 0.0), sp, nullptr, 1.0);
    // Same key needs the same dx; emulate a stored mesh of another node count.
    run_cache.phi_V = std::vector<double> { 0.0, 1.0 };
    run_cache.x_nm = std::vector<double> { 0.0, 100.0 };
    sp.calls.clear();
    contact_solve(terminal_request(layers, 0.0, 0.0), sp, nullptr, 1.0);
    ASSERT_TRUE(sp.calls[0].phi_init_V);
    ASSERT_EQ(sp.calls[0].phi_init_V->size(), 101u);
    EXPECT_NEAR((*sp.calls[0].phi_init_V)[50], 0.5, 1e-12);
    // Without stored depths the mismatched potential is not used.
    run_cache.phi_V = std::vector<double> { 0.0, 1.0 };
    // Values without their depths cannot be placed on another mesh. With the depths gone and 2
    // values against 101 nodes, the solve has to start without a warm start instead of failing.
    run_cache.x_nm.reset();
    sp.calls.clear();
    contact_solve(terminal_request(layers, 0.0, 0.0), sp, nullptr, 1.0);
    EXPECT_FALSE(sp.calls[0].phi_init_V);
}

TEST(TerminalBias, WalkLengths)
{
    struct Case {
        double V;
        std::size_t steps;
    };
    // Steps are at most 0.02 V, so 0.5 V takes 25. For 3 V that would be 150, and the limit of 60
    // stretches each step to 0.05 V. Zero distance still gives one step, which repeats the failed
    // solve at the same bias.
    for (const Case c : { Case { 0.0, 1 }, Case { 0.5, 25 }, Case { 3.0, 60 } }) {
        run_cache.clear();
        ScriptedPoisson sp;
        sp.decide = [](const PoissonSolveOptions&, std::size_t k) {
            return k > 0;
        };
        contact_solve(terminal_request({ layer("GaAs", 50, 1e17) }, c.V, 0.0), sp);
        EXPECT_EQ(sp.calls.size(), 1 + c.steps) << c.V;
        EXPECT_NEAR(*sp.calls.back().phi0_V, c.V, 1e-12);
        if (c.V == 3.0) {
            EXPECT_NEAR(*sp.calls[1].phi0_V, 0.05, 1e-12);
        }
    }
}

TEST(TerminalBias, FailedWalkKeepsTheCacheAndReportsRequestedVoltages)
{
    // A walk that breaks off half way must leave the cache as it was. Storing the unconverged
    // potential would hand a bad start, at an intermediate bias, to the next solve of the
    // structure.
    run_cache.clear();
    const auto layers = std::vector<LayerInput> { layer("GaAs", 50, 1e17) };
    ScriptedPoisson sp;
    contact_solve(terminal_request(layers, 0.0, 0.0), sp);
    const auto cached = run_cache.phi_V;

    sp.calls.clear();
    sp.decide = [](const PoissonSolveOptions&, std::size_t k) {
        // Call 0 is the direct attempt and fails. Calls 1 and 2 are the steps at 0.02 and 0.04 V,
        // and call 3, at 0.06 V, fails and ends the walk.
        return k == 1 || k == 2;
    }; // fails at step 3
    sp.potential = [](const PoissonSolveOptions& o, std::size_t) {
        return *o.phi0_V;
    };
    const auto r = contact_solve(terminal_request(layers, 0.2, 0.0), sp);
    EXPECT_EQ(sp.calls.size(), 4u);
    EXPECT_FALSE(r.converged);
    EXPECT_NEAR(r.phi_V.front(), 0.06, 1e-12); // the failed step's intermediate voltage
    // The record describes the request, so it names the requested 0.2 V although its potential
    // stopped at 0.06 V. The converged flag is what tells a reader that the two do not belong
    // together.
    EXPECT_EQ(r.V_top_V, 0.2);
    EXPECT_EQ(r.V_bottom_V, 0.0);
    EXPECT_EQ(r.contact_mode, "layer_contact_faces");
    EXPECT_EQ(run_cache.phi_V, cached);
    EXPECT_EQ(run_cache.Vtop, 0.0);
}

// Regression: a non-finite terminal voltage gave a NaN step count.
TEST(TerminalBias, NonFiniteWalkDistanceKeepsTheFailedAttempt)
{
    // With a NaN voltage the distance to walk is NaN, and no step count follows from it. The
    // failed direct attempt is returned with its converged flag false, after a single call.
    run_cache.clear();
    ScriptedPoisson sp;
    sp.decide = [](const PoissonSolveOptions&, std::size_t) {
        return false;
    };
    const auto r = contact_solve(terminal_request({ layer("GaAs", 50, 1e17) }, NaN, 0.0), sp);
    EXPECT_EQ(sp.calls.size(), 1u);
    EXPECT_FALSE(r.converged);
}

// Regression: the node count lacked the mesh's [3, 200000] clamp, so the flat
// profiles of a very thin stack had fewer values than the mesh.
TEST(TerminalBias, NodeCountUsesTheMeshClamp)
{
    run_cache.clear();
    // A 0.5 nm layer at the default 1 nm spacing of the helper falls below the smallest mesh,
    // which has three nodes. The doping grades from p to n so that flat profiles are built and
    // their length can be compared.
    LayerInput L = layer("GaAs", 0.5, 0.0, 1e17);
    L.Nd_cm3_end = 1e18;
    L.Na_cm3_end = 0.0;
    ScriptedPoisson sp;
    contact_solve(terminal_request({ L }, 0.0, 0.0), sp);
    ASSERT_TRUE(sp.calls.at(0).Fn_profile_eV);
    EXPECT_EQ(sp.calls[0].Fn_profile_eV->size(), 3u);
}

TEST(TerminalBias, ContactThicknessFromDebyeLength)
{
    // The thickness is five Debye lengths, kept between 2.5 and 50 nm here. At 1e18 the Debye
    // length is about 4.3 nm, giving 21.5 nm. It scales with 1/sqrt(N), so 1e20 would give 2.15 nm
    // and is raised to 2.5, while 1e16 would give 215 nm and is cut to 50.
    const MaterialDB mats = load_materials_database(MATS);
    auto t = [&](double N) {
        return detail::_contact_thickness_nm_debye(
            mats, { .material_name = "GaAs", .T_K = 300.0, .majority_cm3 = N, .dx_nm = 0.5 });
    };
    EXPECT_NEAR(t(1e18).first, 21.5, 0.1);
    EXPECT_FALSE(t(1e18).second);
    EXPECT_DOUBLE_EQ(t(1e20).first, 2.5);
    EXPECT_DOUBLE_EQ(t(1e16).first, 50.0);
    // Reaching the 50 nm limit is not by itself a reason to warn. The warning depends on the
    // doping and appears for 1e15 but not for 1e16.
    EXPECT_FALSE(t(1e16).second);
    ASSERT_TRUE(t(1e15).second);
    EXPECT_EQ(*t(1e15).second,
        "Contact macro: adjacent layer majority density ≈ 1.00e+15 cm⁻3; contact may not be "
        "ohmic / may not fully flatten bands.");
}

// ============================================================== quantum feedback

namespace {

/// A Schrödinger record with the given channels on a window of the mesh.
std::shared_ptr<const SchrodingerRegionResult> fake_region(
    std::vector<double> xr, const std::vector<std::pair<std::string, double>>& bound_density)
{
    SchrodingerChannelMap channels;
    for (const auto& [key, d] : bound_density) {
        // Density alone decides whether a channel is bound: a positive one gets a single level and
        // one wave function, zero gets none. The feedback reads this to choose which classical
        // carriers the quantum ones replace.
        const bool bound = d > 0.0;
        channels.emplace(channel_key_from_string(key),
            SchrodingerChannelResult { .key = key,
                .label = key,
                .band_kind = key == "electron" ? "conduction" : "valence",
                .band_label = "Ec",
                .reference_label = "",
                .E_levels_eV = bound ? std::vector<double> { 0.05 } : std::vector<double> {},
                .E_levels_abs_eV = {},
                .psi = WaveFunctions(bound ? 1 : 0, xr.size()),
                .band_profile_eV_region = std::vector<double>(xr.size(), 0.0),
                .density_m3_region = std::vector<double>(xr.size(), d) });
    }
    // The size is taken before the vector is moved into the result, since the order in which the
    // call's arguments are evaluated is not fixed. The window must hold at least one depth, or n -
    // 1 would wrap around.
    const std::size_t n = xr.size();
    return std::make_shared<const SchrodingerRegionResult>(std::move(xr), 0, n - 1, std::move(channels));
}

SimulationInput feedback_request()
{
    // Zero bias and a scripted solver that converges keep the continuation walks out, so the
    // Poisson calls of a feedback test are the dark solve followed by the loop's own trials.
    SimulationInput sim = schottky_request(0.0);
    sim.options.enable_schrodinger = true;
    sim.options.quantum_self_consistent = true;
    // A window of 10 to 20 nm well inside the 100 nm stack leaves nodes on both sides where the
    // feedback charge must remain zero.
    sim.options.schrodinger_start_nm = 10.0;
    sim.options.schrodinger_stop_nm = 20.0;
    return sim;
}

} // namespace

// The first iterate's potential holds the bound electrons it was solved with
// (the second Schrödinger solve finds 0.35 of the first one's): its charge
// mismatch is zero and the loop settles there.
TEST(QuantumFeedback, SettlesAtFirstIterationAtTheFixedPoint)
{
    ScriptedPoisson sp;
    // A constant potential makes every step 0 V long, so only the charge mismatch can decide
    // whether the loop has settled.
    sp.potential = [](const PoissonSolveOptions&, std::size_t) {
        return 0.0;
    };
    std::vector<SolveSchrodingerRegionOptions> sch_calls;
    SolverBackend be { .poisson = sp.fn(),
        .schrodinger = [&](const SchrodingerPoissonInput& in, const SolveSchrodingerRegionOptions& o) {
            sch_calls.push_back(o);
            EXPECT_EQ(in.temperature_K, 300.0);
            // The first call sees the dark potential and gives the full density. Mixed at 0.35 it
            // puts 0.35e24 into the next Poisson solve, and the second call returns just that, so
            // the charge used and the charge found agree.
            const double n = sch_calls.size() == 1 ? 1e24 : 0.35e24;
            return fake_region(
                { 10.0, 15.0, 20.0 }, { { "electron", n }, { "heavy_hole", 0.0 }, { "light_hole", 0.0 } });
        } };
    const auto sim = feedback_request();
    const auto st = solve_dark_core(sim, { .materials_path = MATS, .backend = be });
    const auto& out = st.out_dark;
    ASSERT_TRUE(out.quantum_feedback);
    const auto& qf = *out.quantum_feedback;
    EXPECT_TRUE(qf.enabled);
    EXPECT_EQ(qf.converged, true);
    EXPECT_EQ(qf.iterations, 1);
    EXPECT_EQ(qf.mix, 0.35);
    EXPECT_EQ(qf.tol_phi_V, 1e-4);
    // The two hole channels have no bound states, so classical holes stay in place and only the
    // electrons are named as replaced.
    EXPECT_THAT(*qf.replaced_channels, ElementsAre("electron"));
    EXPECT_EQ(qf.region_start_nm, 10.0);
    EXPECT_EQ(qf.region_stop_nm, 20.0);
    EXPECT_FALSE(qf.warning);
    // The bound electrons stand in for zero classical ones: -q n, mixed at 0.35,
    // on the nodes from 10 to 20 nm inclusive, zero elsewhere.
    ASSERT_TRUE(out.quantum_feedback_charge_Cpm3);
    const auto& c = *out.quantum_feedback_charge_Cpm3;
    // The classical density of the scripted record is zero, so the correction is the whole bound
    // density times -q and the mixing weight, with nothing subtracted.
    const double expect = -0.35 * phys::q_C * 1e24;
    EXPECT_DOUBLE_EQ(c[10], expect);
    EXPECT_DOUBLE_EQ(c[20], expect);
    EXPECT_DOUBLE_EQ(c[9], 0.0);
    EXPECT_DOUBLE_EQ(c[21], 0.0);
    EXPECT_DOUBLE_EQ(*qf.max_charge_Cpm3, std::abs(expect));
    // The charge started from zero, so its change in the first iteration equals its largest value.
    // Later iterations would normally make the two differ.
    EXPECT_DOUBLE_EQ(*qf.max_delta_charge_Cpm3, std::abs(expect));
    EXPECT_EQ(out.external_charge_Cpm3, out.quantum_feedback_charge_Cpm3);
    // The loop's Poisson solve: the dark set plus the mixed charge and the dark potential.
    ASSERT_EQ(sp.calls.size(), 2u);
    EXPECT_EQ(sp.calls[1].external_charge_Cpm3, out.quantum_feedback_charge_Cpm3);
    ASSERT_TRUE(sp.calls[1].phi_init_V);
    // The loop works on its own copy of the options. A fixed charge left in the caller's set would
    // enter later solves that are meant to run without feedback.
    EXPECT_FALSE(st.solve_kwargs->options.external_charge_Cpm3); // caller's set untouched
    // Schrödinger options of the loop: the dark potential's bound states, then
    // the iterate's, which judge it.
    ASSERT_EQ(sch_calls.size(), 2u);
    for (const auto& o : sch_calls) {
        EXPECT_EQ(o.max_region_points, 3000);
        EXPECT_EQ(o.n_eigs, 30);
        EXPECT_TRUE(o.compute_density);
        EXPECT_EQ(o.dy_nm, 0.1);
        EXPECT_EQ(o.start_nm, 10.0);
    }
}

// What broke: a step shorter than the tolerance settled the loop whatever
// charge mismatch it left. Here the potential never moves, so every step is
// 0 V, while linear mixing leaves 0.65^k of the bound charge unmatched after
// k iterations, which would still move the potential by volts: the loop does
// not settle in its 20 iterations and says so. Anderson mixing reaches the
// fixed point of this linear map at its second step and settles there.
TEST(QuantumFeedback, AShortStepDoesNotSettleWhileTheMismatchLeftCouldMoveThePotential)
{
    // Density and potential never react to the charge here, so the target is constant and the loop
    // is a pure test of the mixing. With linear mixing at 0.35, 0.65^20, about 1.8e-4 of the bound
    // charge, is still unmatched after the last iteration.
    ScriptedPoisson sp;
    sp.potential = [](const PoissonSolveOptions&, std::size_t) {
        return 0.0;
    };
    SolverBackend be { .poisson = sp.fn(),
        .schrodinger = [](const SchrodingerPoissonInput&, const SolveSchrodingerRegionOptions&) {
            return fake_region({ 10.0, 20.0 }, { { "electron", 1e24 } });
        } };
    const SimulationInput sim = feedback_request();
    const std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    const SolveKwargs kw = kwargs_of(sim);
    // The dark solve is made here by hand because the loop is called directly, without the
    // pipeline around it. It has to converge, or the loop would not run at all.
    const SolveResult dark(be.solve_poisson(MATS, layers, kw.options));
    struct Case {
        bool accelerate;
        bool settled;
        int iterations;
    };
    // The same inputs with and without acceleration: linear mixing uses up its 20 iterations, the
    // accelerated loop is done after two. The comparison shows that the mismatch test does not
    // block a loop that really arrived.
    for (const Case c : { Case { false, false, 20 }, Case { true, true, 2 } }) {
        const SolveResult out = run_quantum_feedback_loop(
            dark, sim, layers, kw, { .materials_path = MATS, .backend = be, .accelerate = c.accelerate });
        const auto& qf = *out.quantum_feedback;
        EXPECT_EQ(qf.converged, c.settled) << c.accelerate;
        EXPECT_EQ(qf.iterations, c.iterations) << c.accelerate;
        // The last step is 0 V in both cases, settled or not, which is why the step length alone
        // cannot tell them apart.
        EXPECT_EQ(qf.max_delta_phi_V, 0.0) << c.accelerate;
        if (c.settled) {
            EXPECT_FALSE(out.quantum_feedback_warnings);
            continue;
        }
        ASSERT_TRUE(out.quantum_feedback_warnings);
        EXPECT_THAT(out.quantum_feedback_warnings->front(),
            HasSubstr("Quantum feedback did not settle in 20 iterations; the last step changed the potential "
                      "by 0 V"));
    }
}

// The potential of a charge on its own against closed forms (second-order
// differences are exact for the piecewise quadratic solutions): a uniform
// charge rho over a stack of length L between held ends peaks at
// rho L^2 / (8 eps); with one end free it peaks at that end at rho L^2 / (2 eps);
// a sheet Q at depth a between held ends peaks there at Q a (L - a) / (eps L).
TEST(QuantumFeedback, UnscreenedPotentialOfAChargeMatchesClosedForms)
{
    // This potential is the upper estimate the loop uses to judge a remaining charge mismatch:
    // what the charge would do with no carriers moving to screen it. The record needs only depths
    // and permittivities.
    PoissonSolverResult r;
    const std::size_t N = 101; // 100 nm at 1 nm
    for (std::size_t i = 0; i < N; ++i)
        r.x_nm.push_back(static_cast<double>(i));
    r.eps_r.assign(N, 12.9);
    // With these numbers the uniform charge peaks at about 1.09 V between held ends and at four
    // times that, about 4.38 V, with one end free.
    const double L = 100e-9, eps = 12.9 * phys::eps0_Fpm, rho = 1e5;
    const std::vector<double> uniform(N, rho);
    std::vector<double> sheet(N, 0.0);
    // A sheet is entered as a volume charge in one cell, so its 1e-3 C/m^2 is divided by the 1 nm
    // cell width, giving 1e6 C/m^3. Between held ends it peaks at about 0.18 V.
    sheet[30] = 1e-3 / 1e-9; // 1e-3 C/m^2 in the cell of the node at 30 nm
    struct Case {
        const char* what;
        const std::vector<double>* charge;
        bool sheet_surface, open_rear;
        double expect_V;
    };
    // A sheet-charge surface and an open rear each free one end. With both free the potential
    // would be fixed only up to a constant, so the rear is held to give the problem a definite
    // answer.
    const Case cases[] = {
        { "held ends", &uniform, false, false, rho * L * L / (8.0 * eps) },
        { "open rear", &uniform, false, true, rho * L * L / (2.0 * eps) },
        { "sheet-charge surface", &uniform, true, false, rho * L * L / (2.0 * eps) },
        { "both ends free: the rear held", &uniform, true, true, rho * L * L / (2.0 * eps) },
        { "sheet between held ends", &sheet, false, false, 1e-3 * 30e-9 * 70e-9 / (eps * L) },
    };
    for (const auto& c : cases) {
        PoissonSolveOptions ends;
        ends.use_surface_sheet_bc = c.sheet_surface;
        ends.rear_neumann = c.open_rear;
        EXPECT_NEAR(detail::unscreened_potential_V(r, *c.charge, ends), c.expect_V, 1e-9 * c.expect_V)
            << c.what;
    }
    // Without permittivities in the record, vacuum's: the largest response.
    PoissonSolverResult bare = r;
    // Lower permittivity means a larger response to the same charge. Falling back to vacuum gives
    // 12.9 times the potential, so an incomplete record makes the loop stricter about settling,
    // not looser.
    bare.eps_r.clear();
    EXPECT_NEAR(detail::unscreened_potential_V(bare, uniform, {}), 12.9 * rho * L * L / (8.0 * eps),
        1e-9 * 12.9 * rho * L * L / (8.0 * eps));
    EXPECT_EQ(detail::unscreened_potential_V(r, std::vector<double>(N, 0.0), {}), 0.0);
    // A charge that does not fit the mesh gives an infinite potential, which is below no
    // tolerance. A loop with such a charge can therefore never be taken as settled.
    EXPECT_EQ(detail::unscreened_potential_V(r, std::vector<double>(N - 1, rho), {}), INFINITY);
}

TEST(QuantumFeedback, RunsOutAfterTwentyIterations)
{
    // The bound density is zero, so there is no charge to match and only the potential step is
    // tested. It alternates between 0 and 1e-4 V, equal to the tolerance, and settling needs a
    // step strictly below it.
    ScriptedPoisson sp;
    // Successive potentials differ by exactly the tolerance, which is not below it.
    sp.potential = [](const PoissonSolveOptions&, std::size_t k) {
        return (k % 2) ? 1e-4 : 0.0;
    };
    SolverBackend be { .poisson = sp.fn(),
        .schrodinger = [](const SchrodingerPoissonInput&, const SolveSchrodingerRegionOptions&) {
            return fake_region({ 10.0, 20.0 }, { { "electron", 0.0 } });
        } };
    const auto out = solve_dark_core(feedback_request(), { .materials_path = MATS, .backend = be }).out_dark;
    const auto& qf = *out.quantum_feedback;
    EXPECT_EQ(qf.converged, false);
    EXPECT_EQ(qf.iterations, 20);
    EXPECT_EQ(qf.max_delta_phi_V, 1e-4);
    EXPECT_TRUE(qf.replaced_channels->empty());
    // One dark solve and 20 iterations of one solve each. No trial is refused, because a mismatch
    // of zero cannot grow.
    EXPECT_EQ(sp.calls.size(), 21u);
    // Call 20 has an even index and therefore 0 V. The iterate returned is the last one taken,
    // although the loop did not settle on it.
    EXPECT_NEAR(out.phi_V.front(), sp.potential({}, 20), 0.0); // the 20th solve is the result
}

// Regression: a settled potential was reported converged although the last
// inner Poisson solve had not converged.
TEST(QuantumFeedback, SettledOnAFailedInnerSolveIsNotConverged)
{
    // Only solves that carry a fixed charge fail, so the dark solve is good and every trial of the
    // loop is not. The potential does not move, so the step alone would look settled.
    ScriptedPoisson sp;
    sp.potential = [](const PoissonSolveOptions&, std::size_t) {
        return 0.0;
    };
    sp.decide = [](const PoissonSolveOptions& o, std::size_t) {
        return !o.external_charge_Cpm3;
    };
    SolverBackend be { .poisson = sp.fn(),
        .schrodinger = [](const SchrodingerPoissonInput&, const SolveSchrodingerRegionOptions&) {
            return fake_region({ 10.0, 20.0 }, { { "electron", 1e22 } });
        } };
    const auto out = solve_dark_core(feedback_request(), { .materials_path = MATS, .backend = be }).out_dark;
    EXPECT_EQ(out.quantum_feedback->converged, false);
    EXPECT_EQ(out.quantum_feedback->iterations, 1);
    // No step could be taken: the result is the solve without feedback, and
    // the run's warnings say so.
    EXPECT_FALSE(out.external_charge_Cpm3);
    EXPECT_TRUE(out.converged);
    ASSERT_TRUE(out.quantum_feedback_warnings);
    EXPECT_THAT(out.quantum_feedback_warnings->front(),
        HasSubstr("the Poisson solve of iteration 1 did not converge"));
    EXPECT_THAT(
        out.quantum_feedback_warnings->front(), HasSubstr("the result is the solve without feedback"));
}

// What broke: the loop started from a dark solve that had failed and ran its
// 20 inner solves of up to 1000 Newton iterations each (40 s for Nd 1e20 at
// 0.5 K on a 0.1 nm mesh), a loop whose potential change grew at every
// iteration ran out all 20 before saying it had failed, and then it returned
// its diverging iterate as the result.
TEST(QuantumFeedback, StopsEarlyWhenItCannotSettle)
{
    // Each row scripts one way for the loop to fail and gives the work it may spend on it.
    // Iterations and Poisson solves are counted apart, since one iteration can try several
    // shortened steps.
    struct Case {
        const char* what;
        std::function<bool(const PoissonSolveOptions&, std::size_t)> decide;
        std::function<double(const PoissonSolveOptions&, std::size_t)> potential;
        int iterations; ///< feedback iterations run
        int poisson_solves; ///< Poisson solves with a fixed charge (taken or not)
        const char* warning;
    };
    // The dark solve is recognised by having no fixed charge and not by its call index, so the
    // script holds however many trials the loop makes.
    const auto dark_only = [](const PoissonSolveOptions& o, std::size_t) {
        return !o.external_charge_Cpm3;
    };
    // Every trial from the start, at weights 0.35, 0.175, ... 0.35 / 16.
    const Case cases[] = {
        { "failed dark solve",
            [](const PoissonSolveOptions&, std::size_t) {
                return false;
            },
            {}, 0, 0, "Quantum feedback not run: the Poisson solve without it did not converge." },
        { "diverging potential", {},
            [](const PoissonSolveOptions&, std::size_t k) {
                return 1e-3 * std::pow(2.0, k);
            },
            1, 5, "the charge mismatch of its iterate grew instead of shrinking" },
        { "failed inner solve", dark_only,
            [](const PoissonSolveOptions&, std::size_t k) {
                return 0.1 * k;
            },
            1, 5, "the Poisson solve of iteration 1 did not converge" },
    };
    for (const auto& c : cases) {
        ScriptedPoisson sp;
        sp.decide = c.decide;
        sp.potential = c.potential;
        // Counted to show that a failed dark solve stops everything at once: no bound states are
        // computed on a potential that is not a solution.
        int schrodinger_calls = 0;
        SolverBackend be { .poisson = sp.fn(),
            .schrodinger = [&](const SchrodingerPoissonInput& in, const SolveSchrodingerRegionOptions&) {
                ++schrodinger_calls;
                // The bound charge follows the potential, as a real one does.
                return fake_region(
                    { 10.0, 20.0 }, { { "electron", 1e22 * (1.0 + 1e3 * in.phi_V->front()) } });
            } };
        const auto out =
            solve_dark_core(feedback_request(), { .materials_path = MATS, .backend = be }).out_dark;
        ASSERT_TRUE(out.quantum_feedback) << c.what;
        const auto& qf = *out.quantum_feedback;
        EXPECT_EQ(qf.converged, false) << c.what;
        EXPECT_EQ(qf.iterations, c.iterations) << c.what;
        ASSERT_TRUE(qf.warning) << c.what;
        EXPECT_THAT(*qf.warning, HasSubstr(c.warning)) << c.what;
        EXPECT_FALSE(out.converged && !qf.iterations) << c.what;
        // Counts the trials by their fixed charge, which leaves out the dark solve. Five is the
        // full weight 0.35 and four halvings, down to 0.35 / 16, all within iteration 1.
        const auto feedback_solves =
            std::count_if(sp.calls.begin(), sp.calls.end(), [](const PoissonSolveOptions& o) {
                return o.external_charge_Cpm3.has_value();
            });
        EXPECT_EQ(feedback_solves, c.poisson_solves) << c.what;
        // When the dark solve failed there was no loop and no trial, so the checks on what the
        // loop returned do not apply to that row.
        if (!c.iterations) {
            EXPECT_EQ(schrodinger_calls, 0) << c.what;
            continue;
        }
        // No trial was taken: the result is the dark solve, not a diverging
        // or failed iterate, and the run's warnings name the last change.
        EXPECT_EQ(out.phi_V.front(), sp.potential({}, 0)) << c.what;
        EXPECT_FALSE(out.external_charge_Cpm3) << c.what;
        EXPECT_FALSE(out.quantum_feedback_charge_Cpm3) << c.what;
        EXPECT_TRUE(out.converged) << c.what;
        ASSERT_TRUE(out.quantum_feedback_warnings) << c.what;
        EXPECT_EQ(out.quantum_feedback_warnings->front(), *qf.warning) << c.what;
        // The last trial is call 5. For the diverging row it gives 32 mV against 1 mV in the dark
        // solve, so the warning must name 0.031 V; for the failed inner solve it is 0.5 V against
        // 0 V.
        const double last_change = sp.potential({}, sp.calls.size() - 1) - sp.potential({}, 0);
        EXPECT_THAT(*qf.warning, HasSubstr(fmt::format("changed the potential by {:.3g} V", last_change)))
            << c.what;
        EXPECT_THAT(*qf.warning, HasSubstr("the result is the solve without feedback")) << c.what;
    }
}

// The loop's trial steps are bounded by its iteration limit (three per
// iteration): a loop held to one iteration whose every trial is refused
// stops after three Poisson solves, on the solve without feedback.
TEST(QuantumFeedback, StopsWhenItsTrialStepsAreSpent)
{
    // Potentials double from call to call and the bound charge follows them, so every trial
    // increases the mismatch and is refused. With one iteration allowed, the budget of three
    // trials runs out before the five weights of a full iteration have been tried.
    ScriptedPoisson sp;
    sp.potential = [](const PoissonSolveOptions&, std::size_t k) {
        return 1e-3 * std::pow(2.0, k);
    };
    SolverBackend be { .poisson = sp.fn(),
        .schrodinger = [](const SchrodingerPoissonInput& in, const SolveSchrodingerRegionOptions&) {
            return fake_region({ 10.0, 20.0 }, { { "electron", 1e22 * (1.0 + 1e3 * in.phi_V->front()) } });
        } };
    const SimulationInput sim = feedback_request();
    const std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    const SolveKwargs kw = kwargs_of(sim);
    const SolveResult dark(be.solve_poisson(MATS, layers, kw.options));
    const SolveResult out = run_quantum_feedback_loop(
        dark, sim, layers, kw, { .materials_path = MATS, .backend = be, .max_iter = 1 });
    EXPECT_EQ(sp.calls.size(), 1u + 3u);
    EXPECT_EQ(out.quantum_feedback->iterations, 1);
    EXPECT_EQ(out.quantum_feedback->converged, false);
    // Refused trials leave no trace in the potential: the result must equal the dark one at every
    // node, and only the status and warnings show that the loop ran.
    EXPECT_EQ(out.phi_V, dark.phi_V);
    ASSERT_TRUE(out.quantum_feedback_warnings);
    EXPECT_THAT(out.quantum_feedback_warnings->front(),
        HasSubstr("Quantum feedback stopped in iteration 1: its 3 trial steps are spent"));
}

TEST(QuantumFeedback, StatusOnlyForms)
{
    // The Schrödinger solver of this test always throws. A row whose status does not quote that
    // error thus proves that the loop stopped before asking for bound states.
    ScriptedPoisson sp;
    SolverBackend be { .poisson = sp.fn(),
        .schrodinger = [](const SchrodingerPoissonInput&, const SolveSchrodingerRegionOptions&)
            -> std::shared_ptr<const SchrodingerRegionResult> {
            throw InvalidValueError("Schrodinger region too small (need at least 3 points).");
        } };
    // A row changes the standard feedback request and gives the complete status expected, with
    // unset fields meaning "must not be set". Refused modes carry no iteration data, while an
    // invalid window reports zero iterations with the loop's settings.
    struct Case {
        const char* name;
        std::function<void(SimulationInput&)> edit;
        QuantumFeedbackInfo expect;
    };
    const std::vector<Case> cases = {
        { "photo",
            [](SimulationInput& s) {
                s.boundary = BoundaryConditions(
                    { .bc_type = BoundaryType::PHOTO, .surface_value = 0.1, .cv_mode = true });
            },
            { .enabled = false, .warning = "Quantum feedback is not applied in photoresponse mode." } },
        { "cv",
            [](SimulationInput& s) {
                s.boundary.cv_mode = true;
            },
            { .enabled = false, .warning = "Quantum feedback is not applied in C-V mode." } },
        { "loop raised", [](SimulationInput&) {},
            { .enabled = true,
                .converged = false,
                .warning = "InvalidValueError: Schrodinger region too small (need at least 3 points)." } },
        { "stop equals start",
            [](SimulationInput& s) {
                s.options.schrodinger_stop_nm = 10.0;
            },
            { .enabled = true,
                .converged = false,
                .iterations = 0,
                .mix = 0.35,
                .tol_phi_V = 1e-4,
                .replaced_channels = std::vector<std::string> {},
                .warning = "Quantum feedback requested but the Schrödinger region is not valid." } },
        { "stop at 0",
            [](SimulationInput& s) {
                s.options.schrodinger_start_nm = -5.0;
                s.options.schrodinger_stop_nm = 0.0;
            },
            { .enabled = true,
                .converged = false,
                .iterations = 0,
                .mix = 0.35,
                .tol_phi_V = 1e-4,
                .replaced_channels = std::vector<std::string> {},
                .warning = "Quantum feedback requested but the Schrödinger region is not valid." } },
    };
    for (const auto& c : cases) {
        // A fresh request for each row, so one row's boundary or window does not carry over to the
        // next.
        SimulationInput sim = feedback_request();
        c.edit(sim);
        const auto out = solve_dark_core(sim, { .materials_path = MATS, .backend = be }).out_dark;
        ASSERT_TRUE(out.quantum_feedback) << c.name;
        // Compares the whole status at once. A field that is set where the row leaves it out fails
        // the test just as a wrong value does.
        EXPECT_EQ(*out.quantum_feedback, c.expect)
            << c.name << ": " << out.quantum_feedback->warning.value_or("");
        EXPECT_FALSE(out.quantum_feedback_charge_Cpm3) << c.name;
    }
    // Not requested, or requested in terminal-bias mode: no key at all.
    SimulationInput sim = feedback_request();
    // Without a request for feedback the status is absent altogether. This differs from the
    // refused modes above, where feedback was asked for and the status explains why it did not
    // run.
    sim.options.quantum_self_consistent = false;
    EXPECT_FALSE(solve_dark_core(sim, { .materials_path = MATS, .backend = be }).out_dark.quantum_feedback);
    sim = feedback_request();
    // Both terminal voltages switch to terminal-bias mode, which has no feedback loop, and here
    // the request is dropped without a status.
    sim.top_contact_V = 0.0;
    sim.bottom_contact_V = 0.0;
    EXPECT_FALSE(solve_dark_core(sim, { .materials_path = MATS, .backend = be }).out_dark.quantum_feedback);
}

TEST(QuantumFeedback, ChargeCorrectionOfHoleChannels)
{
    // Uniform classical densities of 1 for electrons and 5 for holes, with small whole numbers for
    // the bound ones, let the expected charge be worked out by hand at each node.
    PoissonSolverResult r;
    r.x_nm = { 0, 1, 2, 3, 4 };
    r.n_m3 = { 1, 1, 1, 1, 1 };
    r.p_m3 = { 5, 5, 5, 5, 5 };
    const double q = phys::q_C;
    // Heavy holes bound, light holes not: the heavy-hole density replaces all holes.
    auto sch = fake_region({ 1.0, 2.0, 3.0 }, { { "heavy_hole", 2.0 }, { "light_hole", 0.0 } });
    // The classical model has one hole density for both bands, so it is replaced once, as a whole.
    // With only heavy holes bound at 2, the correction is q (2 - 5) = -3 q inside the window and
    // zero outside it.
    auto [c, meta] = detail::_quantum_charge_correction_Cpm3(r, *sch);
    EXPECT_THAT(meta.replaced_channels, ElementsAre("heavy_hole"));
    EXPECT_DOUBLE_EQ(c[0], 0.0);
    EXPECT_DOUBLE_EQ(c[1], q * (2.0 - 5.0));
    EXPECT_DOUBLE_EQ(c[3], q * (2.0 - 5.0));
    EXPECT_DOUBLE_EQ(c[4], 0.0);
    // Both hole channels bound: their sum stands against the classical holes.
    sch =
        fake_region({ 1.0, 2.0, 3.0 }, { { "electron", 3.0 }, { "heavy_hole", 2.0 }, { "light_hole", 1.0 } });
    std::tie(c, meta) = detail::_quantum_charge_correction_Cpm3(r, *sch);
    EXPECT_THAT(meta.replaced_channels, ElementsAre("electron", "heavy_hole", "light_hole"));
    // Electrons count negative and holes positive: -q (3 - 1) + q (3 - 5) = -4 q. The hole term
    // compares the sum 2 + 1 with the classical 5; subtracting 5 for each channel would remove the
    // holes twice.
    EXPECT_DOUBLE_EQ(c[2], -q * (3.0 - 1.0) + q * (3.0 - 5.0));
    EXPECT_EQ(meta.region_start_nm, 1.0);
    EXPECT_EQ(meta.region_stop_nm, 3.0);
    // Poisson nodes exactly at the first and last region depth are inside the mask.
    const auto [mapped, mask] =
        detail::_interp_region_density_to_full({ 0.0, 1.0, 2.0, 3.0, 4.0 }, { 1.0, 3.0 }, { 10.0, 30.0 });
    EXPECT_THAT(mask, ElementsAre(0, 1, 1, 1, 0));
    // The node at 2 nm lies half way between the region's two depths and gets the mean of 10 and
    // 30. Nodes outside the region get zero and are not extended from the nearest end value.
    EXPECT_THAT(mapped, ElementsAre(0.0, 10.0, 20.0, 30.0, 0.0));
    // An empty region mesh has no depth range: an error, not a zero correction.
    EXPECT_THROW(detail::_interp_region_density_to_full({ 0.0, 1.0 }, {}, {}), LookupError);
    const SchrodingerRegionResult empty_region({}, 0, 0, {});
    EXPECT_THROW(detail::_quantum_charge_correction_Cpm3(r, empty_region), LookupError);
}

// ============================================================== pipeline

namespace {

// The request is passed as non-const on purpose, because this form of the pipeline call may
// correct it in place. Without a Schrödinger function only tests that never reach that stage
// should use it.
SolveResult run_scripted(
    SimulationInput& sim, ScriptedPoisson& sp, double dx = 1.0, SchrodingerSolveFn sch = {})
{
    return run_poisson(
        sim, { .materials_path = MATS, .dx_nm = dx, .backend = { .poisson = sp.fn(), .schrodinger = sch } });
}

} // namespace

TEST(Pipeline, PlainSurfaceSolveCarriesOnlySolverKeysTemperatureAndField)
{
    // A plain solve may add only two keys to those of the solver. A stage that stored an empty
    // result would show up here as an extra key, and with it in anything that lists a result's
    // keys.
    ScriptedPoisson sp;
    auto sim = schottky_request(0.0);
    const auto r = run_scripted(sim, sp);
    std::vector<std::string_view> extra;
    for (auto k : r.keys())
        if (std::find(PoissonSolverResult::keys().begin(), PoissonSolverResult::keys().end(), k)
            == PoissonSolverResult::keys().end())
            extra.push_back(k);
    EXPECT_THAT(extra, ElementsAre("temperature_K", "Efield_Vpcm"));
    EXPECT_EQ(r.Efield_Vpcm.size(), r.x_nm.size());
    EXPECT_TRUE(r.has("phi_V"));
    EXPECT_FALSE(r.has("schrodinger"));
    EXPECT_FALSE(r.has("gradient_warnings"));
    EXPECT_FALSE(r.has("no_such_key"));
    EXPECT_EQ(r.series("Efield_Vpcm"), &r.Efield_Vpcm);
    // Looking a value up by name and reading the member must give the same data. The series check
    // above compares addresses, so the lookup may not return a copy.
    EXPECT_EQ(r.scalar("temperature_K"), 300.0);
}

TEST(Pipeline, PhotoresponseIsRefusedAfterItsDarkSolve)
{
    // The order matters: the dark solve runs first and the refusal comes after it. An error in the
    // dark solve is therefore the one the caller sees, as the second part of the test checks.
    ScriptedPoisson sp;
    auto sim = schottky_request(0.0);
    sim.boundary = BoundaryConditions({ .bc_type = BoundaryType::PHOTO, .surface_value = 0.1 });
    try {
        run_scripted(sim, sp);
        ADD_FAILURE();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Photoresponse mode is not included in this build.");
    }
    EXPECT_EQ(sp.calls.size(), 1u); // the dark solve ran first

    // A dark-solve error is raised instead of the refusal.
    ScriptedPoisson failing;
    // Throwing from the edit hook imitates a solver that rejects its input. The message must come
    // through word for word, not hidden behind the photoresponse refusal.
    failing.edit = [](PoissonSolverResult&, const PoissonSolveOptions&) {
        throw InvalidValueError("phi_init_V must have shape (N,).");
    };
    EXPECT_THROW(
        {
            try {
                run_scripted(sim, failing);
            } catch (const InvalidValueError& e) {
                EXPECT_STREQ(e.what(), "phi_init_V must have shape (N,).");
                throw;
            }
        },
        InvalidValueError);

    // With both terminal voltages the surface model plays no part.
    run_cache.clear();
    sim.top_contact_V = 0.0;
    sim.bottom_contact_V = 0.0;
    ScriptedPoisson sp2;
    const auto r = run_scripted(sim, sp2);
    EXPECT_EQ(r.contact_mode, "layer_contact_faces");
}

TEST(Pipeline, ValuesNoStructureCanHaveAreRefusedBeforeMeshing)
{
    // AlGaAs supply layer over GaAs on a GaAs reservoir.
    const auto base = [] {
        // A request that passes every check, with an alloy layer, a binary layer and a substrate,
        // so each row can spoil one value in any of them and be sure that nothing else is refused.
        SimulationInput sim = schottky_request(0.0);
        sim.layers = { layer("AlGaAs", 50.0, 1e18, 0.0, 0.3), layer("GaAs", 100.0, 1e17) };
        sim.substrate = SubstrateInput { .material = "GaAs", .Nd_cm3 = 1e17 };
        return sim;
    };
    // `message` is the full text of the refusal, since it is shown to the user and must name the
    // layer, the field, the allowed range and the value. Layers are counted from 1 there, unlike
    // the zero-based indices in the code.
    struct Case {
        const char* what;
        std::function<void(SimulationInput&)> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        { "negative thickness",
            [](SimulationInput& s) {
                s.layers[1].thickness_nm = -50.0;
            },
            "Layer 2 (GaAs): the thickness (thickness_nm) must be 0 nm or more, got -50.0." },
        { "thickness not a number",
            [](SimulationInput& s) {
                // NaN fails every comparison, so a check written as "less than zero" would let it
                // through. This row requires the range test to be one that NaN cannot pass.
                s.layers[0].thickness_nm = NaN;
            },
            "Layer 1 (AlGaAs): the thickness (thickness_nm) must be 0 nm or more, got nan." },
        { "negative acceptor doping",
            [](SimulationInput& s) {
                s.layers[1].Na_cm3 = -1e17;
            },
            "Layer 2 (GaAs): the acceptor doping (Na_cm3) must be 0 cm^-3 or more, got -1e+17." },
        { "negative donor grading end",
            [](SimulationInput& s) {
                s.layers[1].Nd_cm3_end = -1e16;
                s.layers[1].Nd_grad_mode = "lin";
            },
            "Layer 2 (GaAs): the donor doping (Nd_cm3_end) must be 0 cm^-3 or more, got -1e+16." },
        { "negative mobility",
            [](SimulationInput& s) {
                s.layers[0].mu_n_cm2Vs = -400.0;
            },
            "Layer 1 (AlGaAs): the electron mobility (mu_n_cm2Vs) must be 0 cm^2/Vs or more, got -400.0." },
        { "mole fraction above one",
            [](SimulationInput& s) {
                s.layers[0].alloy_fraction = 1.3;
            },
            "Layer 1 (AlGaAs): the alloy fraction (alloy_fraction) must be between 0 and 1 (0 to 100 %), got "
            "1.3." },
        { "graded mole fraction end below zero",
            [](SimulationInput& s) {
                s.layers[0].alloy_fraction_end = -0.1;
            },
            "Layer 1 (AlGaAs): the alloy fraction (alloy_fraction_end) must be between 0 and 1 (0 to 100 %), "
            "got -0.1." },
        { "negative reservoir doping",
            [](SimulationInput& s) {
                s.substrate->Na_cm3 = -1.0;
            },
            "Substrate (GaAs): the acceptor doping (Na_cm3) must be 0 cm^-3 or more, got -1.0." },
        { "terminal bias too",
            [](SimulationInput& s) {
                // The value checks hold for both modes. With terminal voltages set the solve takes
                // another path, and a bad layer must be refused there with the same text.
                s.layers[1].thickness_nm = -50.0;
                s.top_contact_V = 0.0;
                s.bottom_contact_V = 0.0;
            },
            "Layer 2 (GaAs): the thickness (thickness_nm) must be 0 nm or more, got -50.0." },
        { "layer thinner than any mesh",
            [](SimulationInput& s) {
                // A positive thickness far below any node spacing is neither an absent layer nor
                // one that can be meshed. Exactly 0 nm means "no layer" and is accepted, so the
                // message offers both ways out.
                s.layers[1].thickness_nm = 1e-300;
            },
            "Layer 2 (GaAs): the thickness (thickness_nm) must be 0 nm (no layer) or at least 0.001 nm, got "
            "1e-300." },
        { "temperature of 1e300 K",
            [](SimulationInput& s) {
                s.options.temperature_K = 1e300;
            },
            "The temperature (temperature_K) must be between 0.001 and 10000 K, got 1e+300." },
        { "temperature of 1e-300 K",
            [](SimulationInput& s) {
                s.options.temperature_K = 1e-300;
            },
            "The temperature (temperature_K) must be between 0.001 and 10000 K, got 1e-300." },
        { "temperature not a number",
            [](SimulationInput& s) {
                s.options.temperature_K = NaN;
            },
            "The temperature (temperature_K) must be between 0.001 and 10000 K, got nan." },
        { "Schottky barrier of -5 eV",
            [](SimulationInput& s) {
                s.boundary.barrier_height_eV = -5.0;
            },
            "The Schottky barrier (barrier_height_eV) must be between -2 and 10 eV, got -5.0." },
        { "Schottky barrier of 100 eV",
            [](SimulationInput& s) {
                s.boundary.barrier_height_eV = 100.0;
            },
            "The Schottky barrier (barrier_height_eV) must be between -2 and 10 eV, got 100.0." },
        { "Schottky bias of 1e300 V",
            [](SimulationInput& s) {
                s.boundary.contact_voltage_V = 1e300;
            },
            "The contact voltage (contact_voltage_V) must be between -10000 and 10000 V, got 1e+300." },
        { "ohmic contact voltage of -1e5 V",
            [](SimulationInput& s) {
                s.boundary =
                    BoundaryConditions({ .bc_type = BoundaryType::OHMIC, .contact_voltage_V = -1e5 });
            },
            "The contact voltage (contact_voltage_V) must be between -10000 and 10000 V, got -100000.0." },
        { "pinning energy of 50 eV",
            [](SimulationInput& s) {
                // For the pinned model this field holds an energy in eV, whatever its name says,
                // and the range and unit in the message follow that use.
                s.boundary =
                    BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_field_Vpcm = 50.0 });
            },
            "The surface pinning energy (surface_field_Vpcm) must be between -10 and 10 eV, got 50.0." },
        { "sheet density of 1e20 cm^-2",
            [](SimulationInput& s) {
                s.boundary =
                    BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = 1e20 });
            },
            "The surface sheet density (surface_ns_cm2) must be between -1e+16 and 1e+16 cm^-2, got 1e+20." },
        { "rear terminal voltage of 1e300 V",
            [](SimulationInput& s) {
                // Both voltages are set so that terminal-bias mode applies; the rear one is then
                // checked under its own name and not as a contact voltage of the surface model.
                s.top_contact_V = 0.0;
                s.bottom_contact_V = 1e300;
            },
            "The rear terminal voltage (bottom_contact_V) must be between -10000 and 10000 V, got 1e+300." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulationInput sim = base();
        c.edit(sim);
        ScriptedPoisson sp;
        try {
            run_scripted(sim, sp);
            ADD_FAILURE() << "solved";
        } catch (const RequestValueError& e) {
            // Only the request error type is caught. A refusal of any other type would leave the
            // loop as an unexpected exception, because callers rely on the type to tell the user's
            // mistakes from faults.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_TRUE(sp.calls.empty()) << "meshed and solved before the refusal";
    }

    // The edges of each range are structures: a zero-thickness layer, zero
    // doping and mobility, the pure binaries, and NaN for "no composition".
    SimulationInput edges = base();
    // Several limits are combined in one request that must still be solved once: an empty layer,
    // both ends of the fraction range as a grading, zero mobility, and NaN, which stands for a
    // composition that was not given.
    edges.layers.push_back(layer("GaAs", 0.0));
    edges.layers[0].alloy_fraction = 1.0;
    edges.layers[0].alloy_fraction_end = 0.0;
    edges.layers[0].alloy_grad_mode = "lin";
    edges.layers[1].mu_n_cm2Vs = 0.0;
    edges.layers[1].alloy_fraction = NaN;
    ScriptedPoisson sp;
    EXPECT_NO_THROW(run_scripted(edges, sp));
    EXPECT_EQ(sp.calls.size(), 1u);

    // So are the edges of the request's ranges, a stray fraction on a binary
    // material (nothing reads it), and values the contact model does not read.
    const std::vector<Case> accepted = {
        { "1 mK",
            [](SimulationInput& s) {
                s.options.temperature_K = 1e-3;
            },
            "" },
        { "10000 K",
            [](SimulationInput& s) {
                s.options.temperature_K = 1e4;
            },
            "" },
        { "barrier and bias at their edges",
            [](SimulationInput& s) {
                s.boundary.barrier_height_eV = -2.0;
                s.boundary.contact_voltage_V = 1e4;
            },
            "" },
        { "the thinnest layer meshed",
            [](SimulationInput& s) {
                // Exactly the smallest thickness named in the refusal above. The limit belongs to
                // the accepted range.
                s.layers[1].thickness_nm = 1e-3;
            },
            "" },
        { "fractions of 150 % and -20 % on binary GaAs",
            [](SimulationInput& s) {
                // GaAs has no composition to read, so a fraction left over on it cannot affect the
                // solve and is no reason to refuse the request. The same 1.5 on the AlGaAs layer
                // would be refused.
                s.layers[1].alloy_fraction = 1.5;
                s.substrate->alloy_fraction = -0.2;
            },
            "" },
        { "an ohmic contact does not read the barrier",
            [](SimulationInput& s) {
                s.boundary.bc_type = BoundaryType::OHMIC;
                s.boundary.barrier_height_eV = 100.0;
            },
            "" },
        { "terminal bias does not read the surface model",
            [](SimulationInput& s) {
                // In terminal-bias mode the surface model's voltage is not read, so its absurd
                // value has to be ignored. The rear voltage of -1e4 V is read, and sits exactly on
                // the edge of its range.
                s.boundary.contact_voltage_V = 1e300;
                s.top_contact_V = 0.5;
                s.bottom_contact_V = -1e4;
            },
            "" },
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.what);
        SimulationInput sim = base();
        c.edit(sim);
        ScriptedPoisson accepting;
        EXPECT_NO_THROW(run_scripted(sim, accepting));
        // Only "at least one call" is required, because the count differs between rows: the 1 mK
        // request first makes a reference solve at 300 K for its warm start.
        EXPECT_FALSE(accepting.calls.empty());
    }
}

// A cold solve without a starting potential is preceded by one at 300 K whose potential becomes
// its start. The guess is optional help: if it fails, the cold solve must run exactly as it would
// have without it.
TEST(Pipeline, WarmStartOfColdSolves)
{
    // How the 300 K reference solve ends.
    enum class Ref { converges, unconverged, refuses_a_value };
    // `calls` counts the reference and the cold solve together, and `seeded` says whether the cold
    // one starts from the reference potential. Two calls without a seed means that the reference
    // was tried and thrown away.
    struct Case {
        double T;
        bool with_phi;
        Ref ref;
        std::size_t calls;
        bool seeded;
    };
    // The warm start applies up to and including 150 K, which the first two rows pin from both
    // sides. A starting potential supplied with the request takes precedence, so the third row
    // makes no reference solve.
    const std::vector<Case> cases = {
        { 150.0, false, Ref::converges, 2, true },
        { 150.0001, false, Ref::converges, 1, false },
        { 77.0, true, Ref::converges, 1, false },
        { 77.0, false, Ref::unconverged, 2, false },
        // A value the model cannot mean at 300 K (a gap that closes there):
        // the cold solve starts as it would without the guess and is judged
        // by its own checks at 4 K.
        { 4.0, false, Ref::refuses_a_value, 2, false },
    };
    constexpr long long SOLVE_WORK = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.T);
        ScriptedPoisson sp;
        sp.potential = [](const PoissonSolveOptions& o, std::size_t) {
            // Different potentials for the two temperatures show where a start came from: 0.7 V is
            // the reference solve, 0.2 V the request's own, and 0.1 V would be the cold solve
            // itself.
            return o.T == 300.0 ? 0.7 : 0.1;
        };
        sp.decide = [&](const PoissonSolveOptions& o, std::size_t) {
            // The work is charged before the script can throw, so the reference solve that refuses
            // a value has also spent some. Otherwise the refund checked at the end would be
            // trivially true for that row.
            if (o.work_budget)
                o.work_budget->node_evaluations_left -= SOLVE_WORK;
            if (o.T == 300.0 && c.ref == Ref::refuses_a_value)
                throw RequestValueError("Layer 1 (GaAs): at the temperature (temperature_K) of 300.0 K the "
                                        "band gap is 0 eV.");
            return o.T != 300.0 || c.ref == Ref::converges;
        };
        auto sim = schottky_request(0.0);
        // The pinned surface has no continuation walks, so an unconverged reference costs one call
        // and the count shows only the warm start's own behaviour.
        sim.boundary =
            BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_value = 0.3 }); // no walks
        sim.options.temperature_K = c.T;
        if (c.with_phi)
            sim._phi_init_V = std::vector<double>(101, 0.2);
        // The budget is shared by all solves of a run through this pointer, and the test keeps a
        // hold on it to read what is left afterwards.
        const auto budget = std::make_shared<NewtonWorkBudget>(NewtonWorkBudget { 1'000'000 });
        const SolveResult out = run_poisson(sim,
            { .materials_path = MATS,
                .dx_nm = 1.0,
                .backend = { .poisson = sp.fn(), .work_budget = budget } });
        EXPECT_TRUE(out.converged);
        ASSERT_EQ(sp.calls.size(), c.calls);
        const auto& cold = sp.calls.back();
        EXPECT_EQ(cold.T, c.T);
        if (c.calls == 2) {
            // The reference solve must itself start from nothing and outside C-V mode, as a plain
            // solve that is likely to converge.
            EXPECT_EQ(sp.calls[0].T, 300.0);
            EXPECT_FALSE(sp.calls[0].phi_init_V);
            EXPECT_FALSE(sp.calls[0].cv_mode);
        }
        if (c.seeded) {
            ASSERT_TRUE(cold.phi_init_V);
            EXPECT_DOUBLE_EQ(cold.phi_init_V->front(), 0.7);
        } else if (c.with_phi) {
            ASSERT_TRUE(cold.phi_init_V);
            EXPECT_DOUBLE_EQ(cold.phi_init_V->front(), 0.2);
        } else {
            EXPECT_FALSE(cold.phi_init_V);
        }
        // A guess that failed spent none of the run's Newton work: the cold
        // solve has all of it, as without the guess.
        const long long spent = 1'000'000 - budget->node_evaluations_left;
        // A reference that helped is paid for, so two solves are charged, 2000 units. One that
        // failed is refunded and only the cold solve's 1000 remain, the same as when no reference
        // was made.
        EXPECT_EQ(spent, c.seeded ? 2 * SOLVE_WORK : SOLVE_WORK);
    }
}

// Errors of the reference solve that are not the user's are faults: they end
// the run as they would end the cold solve.
TEST(Pipeline, WarmStartPassesOnFaultsOfItsReferenceSolve)
{
    // Only errors about the user's values are forgiven in the reference solve. A plain
    // invalid-value error, such as one from the linear solver, points to a fault in the program,
    // and swallowing it would hide that behind a cold solve.
    ScriptedPoisson sp;
    sp.decide = [](const PoissonSolveOptions& o, std::size_t) -> bool {
        if (o.T == 300.0)
            throw InvalidValueError("solve_tridiagonal: array must not contain infs or NaNs");
        return true;
    };
    auto sim = schottky_request(0.0);
    sim.options.temperature_K = 77.0;
    try {
        run_scripted(sim, sp);
        ADD_FAILURE() << "the fault was swallowed";
    } catch (const RequestValueError&) {
        ADD_FAILURE() << "a fault reads as the user's error";
    } catch (const InvalidValueError& e) {
        EXPECT_THAT(e.what(), HasSubstr("solve_tridiagonal"));
    }
    EXPECT_EQ(sp.calls.size(), 1u) << "no cold solve after the fault";
}

TEST(Pipeline, OpenRearAndRequestStartingPotentialReachTheSolver)
{
    // Both settings must arrive at the solver unchanged: the open rear as a zero-field condition,
    // and the request's potential, with one value for each of the 101 nodes, as the start of the
    // only call.
    ScriptedPoisson sp;
    auto sim = schottky_request(0.0);
    sim.substrate = SubstrateInput { .rear_open = true };
    sim._phi_init_V = std::vector<double>(101, 0.05);
    run_scripted(sim, sp);
    ASSERT_EQ(sp.calls.size(), 1u);
    EXPECT_TRUE(sp.calls[0].rear_neumann);
    EXPECT_EQ(sp.calls[0].phi_init_V, sim._phi_init_V);
}

TEST(Pipeline, SchrodingerStageKeys)
{
    const auto region = [](const SchrodingerPoissonInput&, const SolveSchrodingerRegionOptions&) {
        return fake_region({ 10.0, 15.0, 20.0 }, { { "electron", 1.0 } });
    };
    const auto failing =
        [](const SchrodingerPoissonInput&,
            const SolveSchrodingerRegionOptions&) -> std::shared_ptr<const SchrodingerRegionResult> {
        throw InvalidValueError("Schrodinger region too small (need at least 3 points).");
    };
    // The shared request has the stage switched on and a valid window. Each block below copies it,
    // so a change made in one block does not reach the next.
    auto base = schottky_request(0.0);
    base.options.enable_schrodinger = true;
    base.options.schrodinger_start_nm = 10.0;
    base.options.schrodinger_stop_nm = 20.0;

    { // default window 0..0: nothing written
        auto sim = schottky_request(0.0);
        sim.options.enable_schrodinger = true;
        ScriptedPoisson sp;
        const auto r = run_scripted(sim, sp, 1.0, failing);
        EXPECT_FALSE(r.schrodinger || r.schrodinger_error || r.schrodinger_density_omitted);
    }
    { // both carriers off: nothing
        auto sim = base;
        // With neither electrons nor holes there are no channels to compute, so the stage is
        // skipped despite its valid window.
        sim.options.include_electrons = sim.options.include_holes = false;
        ScriptedPoisson sp;
        EXPECT_FALSE(run_scripted(sim, sp, 1.0, failing).schrodinger_error);
    }
    { // surface model: the record, no omission keys; the stage's options
        auto sim = base;
        // One request switch for holes controls two solver channels, so turning it off has to
        // clear both the heavy and the light one.
        sim.options.include_holes = false;
        ScriptedPoisson sp;
        SolveSchrodingerRegionOptions seen;
        const auto r = run_scripted(
            sim, sp, 1.0, [&](const SchrodingerPoissonInput& in, const SolveSchrodingerRegionOptions& o) {
                seen = o;
                EXPECT_EQ(in.temperature_K, 300.0);
                return region(in, o);
            });
        ASSERT_TRUE(r.schrodinger);
        EXPECT_FALSE(r.schrodinger_density_omitted);
        EXPECT_TRUE(seen.compute_density);
        EXPECT_TRUE(seen.include_electrons);
        EXPECT_FALSE(seen.include_heavy_holes);
        EXPECT_FALSE(seen.include_light_holes);
        EXPECT_EQ(seen.max_region_points, 3000);
    }
    { // terminal-bias mode: densities omitted with the contact-bias reason
        run_cache.clear();
        auto sim = base;
        sim.top_contact_V = 0.0;
        sim.bottom_contact_V = 0.0;
        ScriptedPoisson sp;
        const auto r = run_scripted(sim, sp, 1.0, region);
        ASSERT_TRUE(r.schrodinger);
        // The record with its levels is kept and only the occupation is left out. Two contacts at
        // different voltages have no single Fermi level to fill the states from, so a density
        // would claim more than the model knows.
        EXPECT_EQ(r.schrodinger_density_omitted, true);
        EXPECT_EQ(r.schrodinger_density_omitted_reason,
            "Contact-bias mode: occupation and sheet density omitted; this is not a transport population "
            "model.");
        // keys() follows the order of storing: the omission keys come before the record.
        const auto keys = r.keys();
        EXPECT_THAT(std::vector<std::string_view>(keys.end() - 4, keys.end()),
            ElementsAre("schrodinger_density_omitted", "schrodinger_density_omitted_reason", "schrodinger",
                "Efield_Vpcm"));
        ScriptedPoisson sp2;
        // When the stage fails, only the error is stored. The omission keys describe a record that
        // exists, so leaving them next to an error would be misleading.
        const auto f = run_scripted(sim, sp2, 1.0, failing);
        EXPECT_EQ(
            f.schrodinger_error, "InvalidValueError: Schrodinger region too small (need at least 3 points).");
        EXPECT_FALSE(f.schrodinger || f.schrodinger_density_omitted || f.schrodinger_density_omitted_reason);
    }
    { // no reason given: the stage's default text
        ScriptedPoisson sp;
        SolveResult r(fake_record(layerspecs_from_sim(base), {}, true));
        // Calls the stage on its own, on a scripted record, with an empty reason. Densities left
        // out must always come with an explanation, so the stage fills in its general text.
        add_schrodinger_if_requested(r, base, layerspecs_from_sim(base),
            { .materials_path = MATS,
                .compute_density = false,
                .density_omitted_reason = "",
                .backend = { .schrodinger = region } });
        EXPECT_EQ(r.schrodinger_density_omitted_reason,
            "Schrodinger occupation and sheet density were not calculated.");
    }
}

TEST(Pipeline, GradientWarningsAndSanitisedRequest)
{
    // A logarithmic grading to zero doping has no meaning, since the logarithm of zero is not
    // finite. The pipeline grades linearly instead, says so in a warning, and writes the mode it
    // used back into the caller's request.
    ScriptedPoisson sp;
    auto sim = schottky_request(0.0);
    sim.layers[0].Nd_cm3_end = 0.0;
    sim.layers[0].Nd_grad_mode = "ln";
    const auto r = run_scripted(sim, sp);
    ASSERT_TRUE(r.gradient_warnings);
    ASSERT_EQ(r.gradient_warnings->size(), 1u);
    EXPECT_THAT(
        r.gradient_warnings->front(), HasSubstr("donor doping log gradient has a non-positive endpoint"));
    EXPECT_EQ(sim.layers[0].Nd_grad_mode, "lin");

    // A const request is solved on a copy and keeps its modes.
    auto fixed = schottky_request(0.0);
    // The same grading through a const request: the correction and its warning still happen, but
    // on the pipeline's own copy, so the caller's mode stays "ln".
    fixed.layers[0].Nd_cm3_end = 0.0;
    fixed.layers[0].Nd_grad_mode = "ln";
    const SimulationInput& const_ref = fixed;
    ScriptedPoisson sp2;
    const auto r2 = run_poisson(const_ref, { .materials_path = MATS, .backend = { .poisson = sp2.fn() } });
    EXPECT_TRUE(r2.gradient_warnings);
    EXPECT_EQ(fixed.layers[0].Nd_grad_mode, "ln");
}

// Regression: the field used the nominal dx_nm instead of the mesh's real
// spacing (10.4 nm at dx 1.0 has 11 nodes 1.04 nm apart).
TEST(Pipeline, FieldUsesTheRealMeshSpacing)
{
    struct Case {
        double total_nm, dx_nm;
    };
    // The mesh divides the stack evenly, so its spacing is rarely the nominal one: 0.5 nm at 1 nm
    // is raised to three nodes 0.25 nm apart. A linear potential has the same derivative at all
    // nodes, ends included, which makes any wrong spacing visible.
    for (const Case c : { Case { 10.0, 1.0 }, Case { 10.4, 1.0 }, Case { 0.5, 1.0 }, Case { 100.0, 0.5 } }) {
        SolveResult r;
        r.x_nm = stack_node_depths(c.total_nm, c.dx_nm);
        const double b_Vpcm = 2.5e4; // phi = a + b x
        // The factor 1e-7 turns nanometres into centimetres, so the slope is in V/cm and the
        // expected field is its negative, -2.5e4 V/cm. Dividing by the nominal 1 nm on the 10.4 nm
        // stack would give a value 4 % too large.
        for (double x : r.x_nm)
            r.phi_V.push_back(0.3 + b_Vpcm * x * 1e-7);
        add_efield(r, c.dx_nm);
        ASSERT_EQ(r.Efield_Vpcm.size(), r.x_nm.size());
        for (double E : r.Efield_Vpcm)
            EXPECT_NEAR(E, -b_Vpcm, 1e-6 * b_Vpcm) << c.total_nm;
    }
    // Two depths and one potential value cannot be paired, so this is refused before any
    // difference is taken.
    SolveResult bad;
    bad.x_nm = { 0.0, 1.0 };
    bad.phi_V = { 0.0 };
    EXPECT_THROW(add_efield(bad, 1.0), InvalidValueError);
    SolveResult single; // one node has no derivative
    single.x_nm = { 0.0 };
    single.phi_V = { 0.1 };
    EXPECT_THROW(add_efield(single, 1.0), InvalidValueError);
}

// ---------------------------------------------------------------- run context

TEST(RunContext, ReadsTheMaterialsFileOncePerRun)
{
    // The process id in the directory name keeps test processes running side by side from
    // overwriting each other's copy. A private copy is needed because the test spoils the file.
    const auto dir =
        std::filesystem::temp_directory_path() / ("quorvane_run_materials_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "materials.json").string();
    std::filesystem::copy_file(MATS, path, std::filesystem::copy_options::overwrite_existing);

    const RunContext run = RunContext::start(path, 1.0, {});
    // The returned pointer is kept to compare identities later. The same address means that the
    // same loaded database is in use, which equal contents would not prove.
    const auto first = run.materials();
    ASSERT_NE(first->get("GaAs"), nullptr);
    // The file changes under the run: the run keeps the database it read.
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the broken text is on disk before the next check.
        std::ofstream(path, std::ios::trunc) << "{ not json";
    }
    EXPECT_EQ(run.materials(), first);
    // The backend's loader and the run's own accessor must share one database, or solver steps
    // within a run could work with different material values if the file is edited meanwhile.
    EXPECT_EQ(run.backend.load_materials(path), first);
    // A new run reads the file anew, and so does a load of another path.
    EXPECT_ANY_THROW(RunContext::start(path, 1.0, {}).materials());
    // The kept database belongs to its path only. Asking for another file has to load that file
    // and not hand back what the run already holds.
    EXPECT_NE(run.backend.load_materials(MATS), first);
    std::filesystem::remove_all(dir);
}

TEST(SweepMaterialsScope, RunsInsideShareTheSweepsDatabase)
{
    // A sweep makes many runs, each with its own context. The scope lets them all use one database
    // for one path as long as it is alive, so an edit of the file cannot split a sweep into points
    // with different materials.
    const auto dir =
        std::filesystem::temp_directory_path() / ("quorvane_sweep_materials_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "materials.json").string();
    std::filesystem::copy_file(MATS, path, std::filesystem::copy_options::overwrite_existing);
    SimulationInput sim = fixtures::schottky_request(0.8);
    sim.layers.push_back(fixtures::input::layer("GaAs", 200.0, 1e17));
    {
        // The scope works through its lifetime: runs started in this block find it, and its
        // destructor ends the sharing. The database is read on first use, so the file must still
        // be good for the first run.
        const SweepMaterialsScope sweep(std::make_shared<const RunMaterials>(path));
        const SolveResult first = run_poisson(sim, { .materials_path = path, .dx_nm = 1.0 });
        ASSERT_TRUE(first.converged);
        // The file is spoilt after the first run: later runs of the sweep keep its database.
        {
            std::ofstream(path, std::ios::trunc) << "{ not json";
        }
        const SolveResult second = run_poisson(sim, { .materials_path = path, .dx_nm = 1.0 });
        // No backend is scripted here, so both runs go through the real solver. Potentials equal
        // at every node mean the second run had the same material values and that nothing of the
        // first run changed its result.
        EXPECT_EQ(second.phi_V, first.phi_V);
        // A context started inside the scope picks the database up without being told about it,
        // and the pointer comparison shows that it is the sweep's own object.
        EXPECT_EQ(RunContext::start(path, 1.0, {}).materials(), sweep.materials()->get());
        {
            // An inner scope for another path leaves this path's database alone.
            const SweepMaterialsScope other(std::make_shared<const RunMaterials>(MATS));
            EXPECT_EQ(SweepMaterialsScope::current(path), sweep.materials());
            EXPECT_EQ(SweepMaterialsScope::current(MATS), other.materials());
        }
        // Leaving the inner block removes only the inner entry. The outer sweep is still open
        // here, but it serves another path, so nothing is found for this one.
        EXPECT_EQ(SweepMaterialsScope::current(MATS), nullptr);
    }
    // The sweep is over: a new run reads the (now broken) file again.
    EXPECT_EQ(SweepMaterialsScope::current(path), nullptr);
    // The broken file is now read for real and the run fails, which also confirms that the runs
    // inside the sweep did not get their database from disk.
    EXPECT_ANY_THROW(run_poisson(sim, { .materials_path = path, .dx_nm = 1.0 }));
    std::filesystem::remove_all(dir);
}
