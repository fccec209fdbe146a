// SPDX-License-Identifier: MIT
// Shared test and benchmark fixtures: the shipped materials (path and database), the text of
// a thrown error, a layer row builder and the request stacks that several
// tests and benches solve. Header-only; each builder returns a fresh copy.
#pragma once

#include "model/materials_db.hpp"
#include "model/simulation_input.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace quorvane::fixtures {

/// The materials database shipped with the application.
inline std::string shipped_materials_path()
{
    return QUORVANE_RESOURCE_DIR "/materials.json";
}

/// The shipped materials database, loaded once.
inline const MaterialDB& shipped_materials()
{
    static const MaterialDB db = load_materials_database(shipped_materials_path());
    return db;
}

/// The message of the exception `f` throws, or "(no error)" if it returns.
std::string message_of(auto&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

namespace input {
/// A request layer row: material, thickness, uniform doping and alloy fraction.
inline LayerInput layer(
    std::string material, double t_nm, double Nd = 0.0, double Na = 0.0, std::optional<double> x = {})
{
    LayerInput L;
    L.material = std::move(material);
    L.thickness_nm = t_nm;
    L.Nd_cm3 = Nd;
    L.Na_cm3 = Na;
    L.alloy_fraction = x;
    return L;
}
} // namespace input

/// An empty request with the given surface model and every other field at
/// its default, spelled out in full.
inline SimulationInput cv_request(BoundaryType bc)
{
    return SimulationInput { .layers = {},
        .boundary = BoundaryConditions(bc),
        .options = {},
        .top_contact_V = {},
        .bottom_contact_V = {},
        .substrate = {},
        .extensions = {},
        ._phi_init_V = {} };
}

/// An empty request under a Schottky surface of the given barrier, at zero bias.
inline SimulationInput schottky_request(double barrier_eV)
{
    return SimulationInput { .layers = {},
        .boundary = BoundaryConditionsFields { .bc_type = BoundaryType::SCHOTTKY,
            .barrier_height_eV = barrier_eV,
            .contact_voltage_V = 0.0 },
        .options = {} };
}

/// A single uniformly donor-doped GaAs layer under a Schottky surface.
inline SimulationInput n_gaas_schottky(double thickness_nm, double Nd_cm3)
{
    SimulationInput sim = cv_request(BoundaryType::SCHOTTKY);
    sim.layers.push_back(input::layer("GaAs", thickness_nm, Nd_cm3));
    return sim;
}

/// GaAs cap (5 nm, Nd 1e18), Si-doped Al0.3GaAs supply (35 nm, Nd 1e18),
/// undoped Al0.3GaAs spacer (layer 2, 10 nm), lightly p-type GaAs channel and
/// buffer (500 nm, Na 1e15) under a 0.8 eV Schottky barrier: 550 nm in all.
inline SimulationInput capped_spacer_heterostructure()
{
    SimulationInput sim = schottky_request(0.8);
    sim.layers.push_back(input::layer("GaAs", 5));
    sim.layers.back().Nd_cm3 = 1e18;
    sim.layers.push_back(input::layer("AlGaAs", 35));
    sim.layers.back().alloy_fraction = 0.3;
    sim.layers.back().Nd_cm3 = 1e18;
    sim.layers.push_back(input::layer("AlGaAs", 10));
    sim.layers.back().alloy_fraction = 0.3;
    sim.layers.push_back(input::layer("GaAs", 500));
    sim.layers.back().Na_cm3 = 1e15;
    return sim;
}

/// Modulation-doped AlGaAs/GaAs under a 0.8 eV Schottky barrier: 50 nm
/// donor-doped AlGaAs, an undoped AlGaAs spacer, 1000 nm undoped GaAs.
inline SimulationInput modulation_doped_heterostructure(
    double x_al = 0.3, double Nd_cm3 = 2e18, double spacer_nm = 10.0)
{
    return SimulationInput { .layers = { input::layer("AlGaAs", 50.0, Nd_cm3, 0.0, x_al),
                                 input::layer("AlGaAs", spacer_nm, 0.0, 0.0, x_al),
                                 input::layer("GaAs", 1000.0) },
        .boundary = BoundaryConditions(
            { .bc_type = BoundaryType::SCHOTTKY, .barrier_height_eV = 0.8, .contact_voltage_V = 0.0 }) };
}

/// The modulation-doped heterostructure (x = 0.3, 2e18 cm^-3, 10 nm spacer)
/// with its Schrödinger window over the channel, 56-120 nm, and the quantum
/// feedback on or off.
inline SimulationInput heterostructure_with_quantum_window(bool quantum_feedback = true)
{
    SimulationInput sim = modulation_doped_heterostructure(0.3, 2e18, 10.0);
    sim.options.enable_schrodinger = true;
    sim.options.schrodinger_start_nm = 56.0;
    sim.options.schrodinger_stop_nm = 120.0;
    sim.options.quantum_self_consistent = quantum_feedback;
    return sim;
}

/// GaAs cap (n), graded AlGaAs (x 30 % -> 10 %, n), graded p-GaAs buffer,
/// undoped InGaAs, under a Schottky surface.
inline SimulationInput four_layer_stack()
{
    SimulationInput sim { .layers = {}, .boundary = BoundaryType::SCHOTTKY, .options = {} };
    sim.layers.push_back(input::layer("GaAs", 50));
    sim.layers.back().Nd_cm3 = 1e18;
    sim.layers.push_back(input::layer("AlGaAs", 20));
    sim.layers.back().alloy_fraction = 0.3;
    sim.layers.back().alloy_fraction_end = 0.1;
    sim.layers.back().Nd_cm3 = 2e17;
    sim.layers.push_back(input::layer("GaAs", 1500));
    sim.layers.back().Na_cm3 = 5e16;
    sim.layers.back().Na_cm3_end = 1e18;
    sim.layers.push_back(input::layer("InGaAs", 7.5));
    sim.layers.back().alloy_fraction = 0.2;
    return sim;
}

} // namespace quorvane::fixtures
