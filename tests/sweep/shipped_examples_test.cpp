// SPDX-License-Identifier: MIT
// A shipped example structure swept as the sweep window sweeps it, from the
// command the README gives: the ionised fraction of a depleted cap.
#include "support/fixtures.hpp"
#include "support/shipped_examples.hpp"
#include "sweep/sweep_command.hpp"
#include "sweep/sweep_engine.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

SimulationInput example(const char* folder, const char* file)
{
    const auto doc = structure_io::load_structure(fixtures::shipped_structures_dir() / folder / file);
    auto built = fixtures::example_request(doc, MATS);
    if (const auto* problem = std::get_if<editor::Problem>(&built))
        throw std::runtime_error(problem->title + ": " + problem->text);
    return std::get<SimulationInput>(std::move(built));
}

} // namespace

TEST(ShippedSweepExamples, DepletedCapOfTheModulationDopedStructureIsIonised)
{
    // The 5 nm GaAs cap (Nd 5e18) lies wholly in the depletion region of the
    // 0.8 eV Schottky barrier: the Fermi level there is far below the donor
    // level, so 1 / (1 + 2 exp((Ef - Ed) / kT)) is 1 at every temperature,
    // although the cap holds almost no free electrons.
    const SimulationInput sim = example("quantum_devices", "modulation_doped_algaas_gaas.tjson");
    ASSERT_FALSE(sim.options.fully_ionized) << "the example is shipped with partial ionisation";
    const SweepSettings s =
        parse_sweep_command("--layer 0 --param temperature --start 77 --stop 400 --num 12");
    SweepOptions o;
    o.materials_path = MATS;
    o.dx_nm = s.dx;
    const SweepResult r =
        sweep_from_sim(sim, s.layer, s.param, make_values(s.start, s.stop, s.num, s.log), o);
    ASSERT_EQ(r.rows.size(), 12u);
    for (const auto& row : r.rows) {
        SCOPED_TRACE(row.value());
        ASSERT_TRUE(row.has("ionised_fraction_swept"));
        EXPECT_GE(*row.get("ionised_fraction_swept"), 0.99);
        EXPECT_LE(*row.get("ionised_fraction_swept"), 1.0 + 1e-9);
        // Depleted: the free electrons are orders of magnitude below the doping.
        EXPECT_LT(*row.get("nsheet_swept_cm2"), 1e-2 * 5e18 * 5e-7);
    }
}
