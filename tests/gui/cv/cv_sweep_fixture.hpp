// SPDX-License-Identifier: MIT
// A 41-point Schottky C-V sweep of 600 nm n-GaAs (1e17 cm⁻³, 0.8 eV barrier)
// from 0 V to -2 V, solved by the real pipeline.
#pragma once

#include "cv/cv_runner.hpp"
#include "support/fixtures.hpp"

namespace quorvane::test_cv {

inline SimulationInput schottky_request()
{
    SimulationInput sim = fixtures::schottky_request(0.8);
    sim.layers.push_back(fixtures::input::layer("GaAs", 600.0, 1e17));
    return sim;
}

inline CVSettings schottky_settings()
{
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = -2.0;
    s.v_step = -0.05;
    return s;
}

inline CVResult schottky_sweep()
{
    CVRunner runner(cv_run_poisson_solve_fn(), fixtures::shipped_materials_path(), 1.0);
    return runner.run(schottky_request(), schottky_settings(), {});
}

} // namespace quorvane::test_cv
