// SPDX-License-Identifier: MIT
// From the layer table and the form around it to one solve request: the
// table read, the repeat expansion, the contact-voltage rules, the surface
// model's values, the Schrödinger window, carriers, temperature and mesh.
#pragma once

#include "editor/table_reader.hpp"
#include "model/simulation_input.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvane::editor {

/// The form's widgets as the request reads them.
struct FormValues {
    std::string barrier_text = "schottky"; ///< surface-model box, current text
    std::string bc_current_key = "schottky"; ///< the boundary panel's mode key
    std::string height_text = "0.7"; ///< barrier field
    std::string contact_text = "0.0"; ///< boundary value field
    bool cv_enabled = false; ///< "C-V sweep"
    bool schrodinger_enabled = false; ///< "Find quantised states"
    std::string sch_start_text {};
    std::string sch_stop_text {};
    std::string sch_mesh_text {};
    int sch_scale_index = 0; ///< 0 Ångström, 1 nanometre (mesh step only)
    bool direct_gap = false; ///< "Use Γ states"
    bool quantum_feedback = false;
    std::string carrier_text = "default";
    std::string temperature_text = "300";
    bool fully_ionised = false;
    double mesh_dx_nm = 0.5;
    bool material_default_doping = true;
};

/// A form field read as a number: nullopt with a problem ("<field> not
/// entered." / "<field> must be a number (got '<text>')."), or the value. An
/// empty text gives `default_value` when one is given, else a problem when
/// `required`, else nullopt without a problem.
struct FieldNumber {
    std::optional<double> value {};
    std::optional<Problem> problem {};
};
FieldNumber _parse_float_text(std::string_view text, std::string_view field, bool required = true,
    std::optional<double> default_value = std::nullopt);

/// Mesh spacing in nm from a list text such as "0.25 nm": the first word
/// when it is a number above zero, else 0.5.
double mesh_dx_from_text(std::string_view text);

struct BuildOutcome {
    TableEdits edits {}; ///< to apply to the table in every case
    std::variant<SimulationInput, Problem> result;
};

/// Reads the table and the form into a request, or the first problem.
BuildOutcome build_sim_input(
    const TableSnapshot& table, const FormValues& form, const MaterialsAccess& materials = {});

} // namespace quorvane::editor
