// SPDX-License-Identifier: MIT
// What the model-results window shows, as plain texts: the rows of the
// Electrostatics, Boundary Conditions and Derived pages, the sheet-resistance
// line and table of the Layer Transport page, the layer that holds a depth and
// the structure's net space charge. No widget code: the window turns these
// rows into labels and table items one for one, and its report reads the
// widgets back, so every text here is exactly what the user sees.
#pragma once

#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "solver/pipeline/transport_report.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::results {

/// Shown in place of a value that the result does not hold (U+2014).
inline constexpr std::string_view PLACEHOLDER = "—";

/// Result `contact_mode` of a terminal-bias (two-contact) solve.
inline constexpr std::string_view TERMINAL_BIAS_MODE = "layer_contact_faces";

/// One row of a form page.
struct FormRow {
    /// Label-column text; unused for a note row.
    std::string label {};
    /// Field text (a labelled row) or the note text (a note row).
    std::string value {};
    /// A note: one label spanning both columns.
    bool note = false;
    /// The value label wraps long text inside its column.
    bool word_wrap = false;

    bool operator==(const FormRow&) const = default;
};

/// The Layer Transport page when a transport report is at hand.
struct TransportTable {
    /// "Structure sheet resistance: <Rs .4g> Ω/sq" (shown bold).
    std::string sheet_resistance_line {};
    /// The ten column titles; a two-line title holds one "\n".
    std::vector<std::string> headers {};
    /// One row of ten cell texts per report row, in report order.
    std::vector<std::vector<std::string>> cells {};
};

/// Opening note of the Electrostatics page.
inline constexpr std::string_view ENERGY_REFERENCE_NOTE =
    "All energies referenced to bulk Fermi level = 0 eV.";
/// What the Layer Transport page shows without a transport report.
inline constexpr std::string_view TRANSPORT_NOT_AVAILABLE = "Transport data not available.";
/// The note row that closes the Derived page.
inline constexpr std::string_view NET_CHARGE_NOTE =
    "Net ionised + free charge per unit area. Near zero for a globally neutral structure; for a depleted "
    "surface it equals the charge balanced at the contact.";

/// True when the result comes from a terminal-bias solve.
bool is_terminal_bias(const SolveResult& out);

/// Rows of the Electrostatics page: the reference note, temperature,
/// convergence, iterations, one row per material note, the bias rows of the
/// mode, the surface band edges and (surface models) the band bending.
/// Throws LookupError when `phi_V`, `Ec_eV` or `Ev_eV` holds no node.
std::vector<FormRow> electrostatics_rows(const SimulationInput& sim, const SolveResult& out);

/// Rows of the Boundary Conditions page: the two contacts with their roles
/// (and the contact quasi-Fermi levels of an n/p pair) in terminal-bias mode,
/// else the surface model, the rear reference and the model's parameter.
std::vector<FormRow> boundary_rows(const SimulationInput& sim, const SolveResult& out);

/// The Layer Transport page's content, or nullopt without a report (the page
/// then shows TRANSPORT_NOT_AVAILABLE alone).
std::optional<TransportTable> transport_table(const TransportReport* report);

/// Rows of the Derived page: peak electron and hole concentrations and peak
/// field with their depth and layer, the net space charge and its note.
/// Throws InvalidValueError for per-node arrays that are empty or differ in length.
std::vector<FormRow> derived_rows(const SimulationInput& sim, const SolveResult& out);

/// Name of the request layer that holds the depth `x_nm_value` (nm from the
/// surface): its material, with " (x=0.30)" when it has a surface-side alloy
/// fraction. A depth on an interface (within 1e-9 nm) belongs to the upper
/// layer; below the last layer the answer is "substrate".
std::string _layer_at_depth(const SimulationInput& sim, double x_nm_value);

/// Ionised donor and acceptor densities per node (m^-3) of a result: the
/// solver's ionised arrays, which every solve fills. Throws
/// InvalidValueError naming the array when it is missing (empty) or does not
/// hold one value per node of `x_nm`.
const std::vector<double>& ionized_donors_m3(const SolveResult& out);
const std::vector<double>& ionized_acceptors_m3(const SolveResult& out);
/// Whether the result carries both of the solver's ionised-dopant arrays.
bool has_ionized_dopants(const SolveResult& out);

/// Net space charge of the structure per unit area, C/cm^2: the trapezoid
/// integral over depth of q (p - n + ND+ - NA-) with the ionised dopant
/// densities. Throws InvalidValueError for arrays that are missing or differ
/// in length.
double net_space_charge_Cpcm2(const SolveResult& out);

} // namespace quorvane::results
