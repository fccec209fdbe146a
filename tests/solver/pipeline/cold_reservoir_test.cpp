// SPDX-License-Identifier: MIT
// The shipped quantum-well example at liquid-helium temperature: its undoped
// substrate sets the bulk Fermi level at the intrinsic level, and no electron
// layer forms at the back barrier.
#include "model/constants.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/shipped_examples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <variant>

using namespace quorvane;

namespace {

const std::string MATS = (std::filesystem::path(QUORVANE_RESOURCE_DIR) / "materials.json").string();

/// A shipped example read as the window reads it, at temperature T_K.
SimulationInput example_at(const char* file, double T_K)
{
    const auto doc = structure_io::load_structure(fixtures::shipped_structures_dir() / file);
    SimulationInput sim = std::get<SimulationInput>(fixtures::example_request(doc, MATS));
    sim.options.temperature_K = T_K;
    return sim;
}

} // namespace

// What broke: at 2 K the undoped GaAs substrate's conduction band lay 0.051 eV
// above the Fermi level (296.8 kT, where the floor of the Fermi-Dirac
// approximation put the neutral level) instead of about 0.76 eV; with the
// quantum feedback on, the rear pulled an electron layer of about 1e16 cm^-3
// into the back AlGaAs/GaAs interface at 200 nm. The example as shipped
// (states, no feedback) and with the feedback on.
TEST(QuantumWellExampleCold, SubstrateSitsAtItsIntrinsicLevelAndTheBackInterfaceIsEmpty)
{
    const double T = 2.0;
    for (const bool feedback : { false, true }) {
        SCOPED_TRACE(testing::Message() << "feedback " << feedback);
        SimulationInput sim = example_at("quantum_devices/gaas_algaas_qw.tjson", T);
        sim.options.quantum_self_consistent = feedback;
        const SolveResult out = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
        ASSERT_TRUE(out.converged);
        ASSERT_TRUE(out.substrate_reservoir);
        const auto& s = *out.substrate_reservoir;
        const double kT = phys::kB_JpK * T / phys::q_C;
        const double intrinsic_depth = 0.5 * s.Eg_eV + 0.5 * kT * std::log(s.Nc_m3 / s.Nv_m3);
        EXPECT_NEAR(s.dec_eV - out.phiL_V - out.Ef_abs_eV, intrinsic_depth, 2e-3);
        EXPECT_NEAR(out.Ec_abs_eV.back() - out.Ef_abs_eV, intrinsic_depth, 2e-3);

        // The GaAs behind the 100 nm back barrier (200 nm on) holds no electron layer.
        double n_back = 0.0;
        for (std::size_t i = 0; i < out.x_nm.size(); ++i)
            if (out.x_nm[i] >= 199.0)
                n_back = std::max(n_back, out.n_m3[i]);
        EXPECT_LT(n_back, 1e6 * 1e6); // 1e6 cm^-3
    }
}
