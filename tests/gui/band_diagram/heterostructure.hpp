// SPDX-License-Identifier: MIT
// The band diagram's test fixture: a modulation-doped AlGaAs/GaAs
// heterostructure solved with the Schrödinger stage over the channel, once
// per test program.
#pragma once

#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"

#include <memory>

namespace quorvane::fixtures {

/// A modulation-doped HEMT: 5 nm n+ GaAs cap (5e18), 35 nm Si-doped
/// Al0.3GaAs supply (2e18), 10 nm undoped spacer, 500 nm lightly p-type GaAs
/// (1e15) under a 0.8 eV Schottky barrier at 77 K; 0.5 nm mesh; Schrödinger
/// window 40..120 nm with 0.1 nm region spacing (electrons and holes).
inline SimulationInput modulation_doped_with_schrodinger()
{
    SimulationInput sim = schottky_request(0.8);
    sim.layers = { input::layer("GaAs", 5.0, 5e18), input::layer("AlGaAs", 35.0, 2e18, 0.0, 0.3),
        input::layer("AlGaAs", 10.0, 0.0, 0.0, 0.3), input::layer("GaAs", 500.0, 0.0, 1e15) };
    sim.options.temperature_K = 77.0;
    sim.options.enable_schrodinger = true;
    sim.options.schrodinger_start_nm = 40.0;
    sim.options.schrodinger_stop_nm = 120.0;
    sim.options.schrodinger_mesh_nm = 0.1;
    return sim;
}

inline const SolveResult& heterostructure_result()
{
    static const SolveResult r = run_poisson(
        modulation_doped_with_schrodinger(), { .materials_path = shipped_materials_path(), .dx_nm = 0.5 });
    return r;
}

} // namespace quorvane::fixtures
