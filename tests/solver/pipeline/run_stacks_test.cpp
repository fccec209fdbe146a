// SPDX-License-Identifier: MIT
// The meshed stacks of a run: every Poisson solve and Schrödinger stage of a
// run shares one mesh of its layers, the record is bit for bit that of a run
// that meshes every time, and runs share stacks only inside a sweep scope.
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/solver_backend.hpp"
#include "support/fixtures.hpp"
#include "support/meshing_solvers.hpp"
#include "support/same_record.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace quorvane;
using fixtures::meshing_every_time;
using fixtures::same_bits;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

void expect_same_run(const SolveResult& a, const SolveResult& b, std::string_view what)
{
    fixtures::expect_same_record(a, b, what);
    EXPECT_EQ(a.keys(), b.keys()) << what;
    for (const auto key : a.keys()) {
        const auto* sa = a.series(key);
        const auto* sb = b.series(key);
        ASSERT_EQ(sa == nullptr, sb == nullptr) << what << ": " << key;
        if (sa) {
            EXPECT_TRUE(same_bits(*sa, *sb)) << what << ": " << key;
        }
    }
    EXPECT_EQ(a.quantum_feedback, b.quantum_feedback) << what;
    ASSERT_EQ(a.schrodinger == nullptr, b.schrodinger == nullptr) << what;
    if (a.schrodinger) {
        EXPECT_EQ(a.schrodinger->channels.size(), b.schrodinger->channels.size()) << what;
        for (const auto& [key, ch] : a.schrodinger->channels) {
            const auto* other = b.schrodinger->get_channel(key);
            ASSERT_NE(other, nullptr) << what;
            EXPECT_TRUE(same_bits(ch.E_levels_eV, other->E_levels_eV)) << what << ": " << to_string(key);
        }
    }
}

} // namespace

// The feedback run's Poisson solves (the dark one and one per iteration) and
// Schrödinger solves (the dark solve's and one per iteration in the loop, one
// for the result) mesh the stack once.
TEST(RunStacks, FeedbackRunMeshesOnceAndGivesTheRecordOfARunThatMeshesEveryTime)
{
    const SimulationInput sim = fixtures::heterostructure_with_quantum_window();
    auto materials = std::make_shared<const RunMaterials>(MATS);
    const SolveResult kept =
        run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5, .backend = { .run_materials = materials } });
    const SolveResult every =
        run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5, .backend = meshing_every_time() });
    ASSERT_TRUE(kept.quantum_feedback && kept.quantum_feedback->iterations);
    const int loop = *kept.quantum_feedback->iterations;
    ASSERT_GE(loop, 2);
    const auto stacks = materials->stack_cache();
    EXPECT_EQ(stacks->builds(), 1);
    EXPECT_EQ(stacks->hits(), 2 * (loop + 1));
    expect_same_run(kept, every, "feedback");
}

// A cold run starts from the 300 K solution: two temperatures, two entries,
// and the same record.
TEST(RunStacks, ColdRunKeepsOneEntryPerTemperature)
{
    SimulationInput sim = fixtures::schottky_request(0.8);
    sim.layers.push_back(fixtures::input::layer("GaAs", 300.0, 1e17));
    sim.options.temperature_K = 77.0;
    auto materials = std::make_shared<const RunMaterials>(MATS);
    const SolveResult kept =
        run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0, .backend = { .run_materials = materials } });
    const SolveResult every =
        run_poisson(sim, { .materials_path = MATS, .dx_nm = 1.0, .backend = meshing_every_time() });
    EXPECT_EQ(materials->stack_cache()->builds(), 2);
    expect_same_run(kept, every, "77 K");
}

// Outside a sweep every run has stacks of its own (a new database, read
// anew); inside one, the runs of the sweep's path share the sweep's.
TEST(RunStacks, RunsShareStacksOnlyInsideASweepScope)
{
    const RunContext a = RunContext::start(MATS, 1.0, {});
    const RunContext b = RunContext::start(MATS, 1.0, {});
    EXPECT_NE(a.backend.run_materials->stack_cache(), b.backend.run_materials->stack_cache());
    auto sweep = std::make_shared<const RunMaterials>(MATS);
    {
        const SweepMaterialsScope scope(sweep);
        const RunContext c = RunContext::start(MATS, 1.0, {});
        const RunContext d = RunContext::start(MATS, 0.5, {});
        EXPECT_EQ(c.backend.run_materials->stack_cache(), sweep->stack_cache());
        EXPECT_EQ(d.backend.run_materials->stack_cache(), sweep->stack_cache());
        const RunContext other = RunContext::start(MATS + ".other", 1.0, {});
        EXPECT_NE(other.backend.run_materials, sweep);
    }
    EXPECT_NE(RunContext::start(MATS, 1.0, {}).backend.run_materials, sweep);
    // The stacks belong to the database they were meshed on.
    EXPECT_EQ(sweep->stack_cache()->materials(), sweep->get());
}
