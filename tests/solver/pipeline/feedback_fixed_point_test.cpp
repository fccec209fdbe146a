// SPDX-License-Identifier: MIT
// The quantum feedback on the shipped quantum-well and modulation-doped
// examples from 2 to 300 K: a result the loop calls settled lies within the
// loop's tolerance of its fixed point, and a result that is not settled says
// so in the run's warnings. The fixed point is the test's own: the same
// stages iterated with plain linear mixing of the fixed charge at weight 0.1
// and a full eigen-solve in every iteration, until the potential changes by
// less than 1e-9 V.
#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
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
#include <ostream>
#include <string>
#include <variant>
#include <vector>

using namespace quorvane;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

const std::string MATS = (std::filesystem::path(QUORVANE_RESOURCE_DIR) / "materials.json").string();

constexpr const char* QW = "quantum_devices/gaas_algaas_qw.tjson";
constexpr const char* MODULATION_DOPED = "quantum_devices/modulation_doped_algaas_gaas.tjson";

/// A shipped example read as the window reads it, with states and feedback on.
SimulationInput example_with_feedback(const char* file, double T_K)
{
    const auto doc = structure_io::load_structure(fixtures::shipped_structures_dir() / file);
    SimulationInput sim = std::get<SimulationInput>(fixtures::example_request(doc, MATS));
    sim.options.enable_schrodinger = true;
    sim.options.quantum_self_consistent = true;
    sim.options.temperature_K = T_K;
    return sim;
}

double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? m : INFINITY;
}

/// The dark solve of a request as the pipeline runs it, with what the
/// feedback's stages need.
struct Stages {
    SimulationInput sim;
    RunContext ctx;
    std::vector<LayerSpec> layers {};
    SolveKwargs kw {};
    SolveResult dark {};
};

Stages stages(const SimulationInput& sim)
{
    Stages s { sim, RunContext::start(MATS, 0.5, {}) };
    s.layers = layerspecs_from_sim(sim);
    s.kw = build_solve_kwargs_non_contact(sim, { .materials_path = MATS, .layers = s.layers, .dx_nm = 0.5 });
    s.kw.options.rear_neumann = detail::_rear_is_open(sim);
    detail::_maybe_warm_start_cold_solve(s.kw, s.ctx.backend);
    s.dark = solve_non_contact(s.kw, s.ctx.backend);
    return s;
}

struct FixedPoint {
    SolveResult out;
    int iterations = 0;
    double last_change_V = INFINITY;
};

/// The fixed point of the feedback from the dark solve: the window's bound
/// states (solved afresh every time), the charge correction they ask for,
/// mixed at weight 0.1 into the fixed charge, and the Poisson solve with it.
FixedPoint fixed_point(const Stages& s)
{
    const auto& o = s.sim.options;
    SolveSchrodingerRegionOptions so;
    so.materials_path = MATS;
    so.layers = std::span<const LayerSpec>(s.layers);
    so.start_nm = o.schrodinger_start_nm;
    so.stop_nm = o.schrodinger_stop_nm;
    so.dy_nm = o.schrodinger_mesh_nm;
    so.max_region_points = SCHRODINGER_MAX_REGION_POINTS;
    so.n_eigs = SCHRODINGER_N_EIGS;
    so.use_direct_gap = o.use_direct_gap;
    so.include_electrons = o.include_electrons;
    so.include_heavy_holes = o.include_holes;
    so.include_light_holes = o.include_holes;
    FixedPoint fp { s.dark };
    std::vector<double> applied(s.dark.x_nm.size(), 0.0);
    while (!(fp.last_change_V < 1e-9) && fp.iterations < 3000) {
        fp.out.temperature_K = o.temperature_K;
        const auto sch = s.ctx.backend.solve_schrodinger(schrodinger_input_from(fp.out), so);
        const std::vector<double> raw = detail::_quantum_charge_correction_Cpm3(fp.out, *sch).first;
        for (std::size_t i = 0; i < applied.size(); ++i)
            applied[i] += 0.1 * (raw[i] - applied[i]);
        PoissonSolveOptions po = s.kw.options;
        po.phi_init_V = fp.out.phi_V;
        po.external_charge_Cpm3 = applied;
        SolveResult next(s.ctx.backend.solve_poisson(s.kw.materials_path, s.kw.layers, po));
        fp.last_change_V = max_abs_diff(next.phi_V, fp.out.phi_V);
        fp.out = std::move(next);
        ++fp.iterations;
        if (!fp.out.converged)
            break;
    }
    return fp;
}

/// A feedback result either is settled and within the loop's tolerance of the
/// fixed point, or says in its status and the run's warnings that it is not.
void expect_settled_only_at_the_fixed_point(const SolveResult& r, const FixedPoint& ref, const char* what)
{
    ASSERT_TRUE(r.quantum_feedback) << what;
    const auto& qf = *r.quantum_feedback;
    const double off_V = max_abs_diff(r.phi_V, ref.out.phi_V);
    if (qf.converged.value_or(false)) {
        EXPECT_LT(off_V, detail::QUANTUM_FB_TOL_PHI_V) << what << " is called settled";
        EXPECT_FALSE(qf.warning) << what;
        EXPECT_FALSE(r.quantum_feedback_warnings) << what;
        return;
    }
    ASSERT_TRUE(qf.warning) << what << " is not settled, " << off_V << " V from the fixed point";
    EXPECT_THAT(*qf.warning,
        AnyOf(HasSubstr("Quantum feedback did not settle"), HasSubstr("Quantum feedback stopped")))
        << what;
    ASSERT_TRUE(r.quantum_feedback_warnings) << what;
    EXPECT_THAT(*r.quantum_feedback_warnings, Contains(*qf.warning)) << what;
}

struct Example {
    const char* name;
    const char* file;
    double T_K;
};

void PrintTo(const Example& e, std::ostream* os)
{
    *os << e.name;
}

class ShippedExampleFeedback : public testing::TestWithParam<Example> { };

} // namespace

// What broke: after a refused Anderson step, or at a reduced weight, the loop
// took a damped step shorter than the tolerance for settled while the charge
// mismatch was still 6-23 % of its start (up to 1.1e-3 V from the fixed point
// at 20 K). Each temperature's run is checked against the fixed point, and
// so is the loop held to one iteration fewer than the run took.
TEST_P(ShippedExampleFeedback, SettledOnlyWithinTheToleranceOfTheFixedPoint)
{
    const Example& c = GetParam();
    const SimulationInput sim = example_with_feedback(c.file, c.T_K);
    const Stages st = stages(sim);
    ASSERT_TRUE(st.dark.converged);
    const FixedPoint ref = fixed_point(st);
    ASSERT_TRUE(ref.out.converged);
    ASSERT_LT(ref.last_change_V, 1e-9)
        << "the reference did not converge in " << ref.iterations << " iterations";

    const SolveResult out = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    EXPECT_TRUE(out.converged);
    expect_settled_only_at_the_fixed_point(out, ref, "the run");
    const int iterations = out.quantum_feedback->iterations.value_or(0);
    std::printf("%s: %s in %d iterations, %.3g V from the fixed point (reference: %d iterations)\n", c.name,
        out.quantum_feedback->converged.value_or(false) ? "settled" : "not settled", iterations,
        max_abs_diff(out.phi_V, ref.out.phi_V), ref.iterations);

    if (iterations > 1) {
        const SolveResult held = run_quantum_feedback_loop(st.dark, sim, st.layers, st.kw,
            { .materials_path = MATS, .backend = st.ctx.backend, .max_iter = iterations - 1 });
        expect_settled_only_at_the_fixed_point(held, ref, "the loop held to one iteration fewer");
    }
}

INSTANTIATE_TEST_SUITE_P(TwoToThreeHundredKelvin, ShippedExampleFeedback,
    testing::Values(Example { "QuantumWell_2K", QW, 2.0 }, Example { "QuantumWell_4K", QW, 4.0 },
        Example { "QuantumWell_6K", QW, 6.0 }, Example { "QuantumWell_8K", QW, 8.0 },
        Example { "QuantumWell_10K", QW, 10.0 }, Example { "QuantumWell_20K", QW, 20.0 },
        Example { "QuantumWell_40K", QW, 40.0 }, Example { "QuantumWell_77K", QW, 77.0 },
        Example { "QuantumWell_150K", QW, 150.0 }, Example { "QuantumWell_300K", QW, 300.0 },
        Example { "ModulationDoped_2K", MODULATION_DOPED, 2.0 },
        Example { "ModulationDoped_4K", MODULATION_DOPED, 4.0 },
        Example { "ModulationDoped_6K", MODULATION_DOPED, 6.0 },
        Example { "ModulationDoped_8K", MODULATION_DOPED, 8.0 },
        Example { "ModulationDoped_10K", MODULATION_DOPED, 10.0 },
        Example { "ModulationDoped_20K", MODULATION_DOPED, 20.0 },
        Example { "ModulationDoped_40K", MODULATION_DOPED, 40.0 },
        Example { "ModulationDoped_77K", MODULATION_DOPED, 77.0 },
        Example { "ModulationDoped_150K", MODULATION_DOPED, 150.0 },
        Example { "ModulationDoped_300K", MODULATION_DOPED, 300.0 }),
    [](const testing::TestParamInfo<Example>& info) {
        return std::string(info.param.name);
    });
