// SPDX-License-Identifier: MIT
// An undoped GaAs quantum well (8 nm) between Al0.3GaAs barriers (20 nm) on a
// GaAs buffer under an ohmic surface, with the Schrödinger region 5–43 nm:
// electrons, heavy holes and light holes are all bound. Solved by the real
// pipeline, in the surface-model form or with both terminals at 0 V.
#pragma once

#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"

#include <memory>

namespace quorvane::test_schrodinger {

inline SimulationInput quantum_well(bool terminal_bias = false)
{
    using fixtures::input::layer;
    SimulationInput sim { .layers = { layer("AlGaAs", 20.0, 0.0, 0.0, 0.3), layer("GaAs", 8.0),
                              layer("AlGaAs", 20.0, 0.0, 0.0, 0.3), layer("GaAs", 100.0) },
        .boundary = BoundaryConditions({ .bc_type = BoundaryType::OHMIC, .contact_voltage_V = 0.0 }) };
    sim.options.enable_schrodinger = true;
    sim.options.schrodinger_start_nm = 5.0;
    sim.options.schrodinger_stop_nm = 43.0;
    if (terminal_bias) {
        sim.top_contact_V = 0.0;
        sim.bottom_contact_V = 0.0;
    }
    return sim;
}

inline std::shared_ptr<const SolveResult> solve(const SimulationInput& sim)
{
    return std::make_shared<const SolveResult>(
        run_poisson(sim, { .materials_path = fixtures::shipped_materials_path(), .dx_nm = 0.5 }));
}

} // namespace quorvane::test_schrodinger
