// SPDX-License-Identifier: MIT
#include "editor/solve_request.hpp"

#include "model/errors.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvane::editor {
namespace {

Problem contacts(std::string text, int row)
{
    return Problem { "Contacts problem", std::move(text), row };
}
Problem bad(std::string text)
{
    return Problem { "Bad value", std::move(text), std::nullopt };
}

} // namespace

FieldNumber _parse_float_text(
    std::string_view text, std::string_view field, bool required, std::optional<double> default_value)
{
    const std::string t = trimmed(text);
    if (t.empty()) {
        if (default_value)
            return { default_value, {} };
        if (required)
            return { {}, Problem { "Missing value", fmt::format("{} not entered.", field), std::nullopt } };
        return {};
    }
    if (const auto v = parse_number(t))
        return { v, {} };
    return { {}, bad(fmt::format("{} must be a number (got '{}').", field, t)) };
}

double mesh_dx_from_text(std::string_view text)
{
    const std::string t = trimmed(text);
    const auto end = t.find_first_of(" \t\n\r\f\v");
    const auto v = parse_number(t.substr(0, end));
    return v && *v > 0.0 ? *v : 0.5;
}

namespace {

/// A step's value, or the problem that refuses the request.
template <class T>
using Step = std::variant<T, Problem>;

/// The physical layers of the table: the repeat blocks expanded, at least one layer.
Step<std::vector<LayerRow>> expand_layers(const TableRead& read)
{
    std::vector<LayerRow> rows;
    try {
        rows = expand_repeat_rows(read.rows);
    } catch (const RepeatBlockError& e) {
        return Problem { "Bad value", e.what(), e.table_row() };
    }
    if (rows.empty())
        return Problem { "Missing structure", "No physical layers were entered.", std::nullopt };
    // The table read refuses every marker that is no repeat opening, so only
    // layers remain; check anyway rather than read a missing record.
    for (const LayerRow& r : rows)
        if (!r.layer)
            return Problem { "Bad value",
                fmt::format("Row {}: '{}' is not a layer.", r.table_row + 1, r.material), r.table_row };
    return rows;
}

/// Without the C-V calculation only the first and the last layer, or the
/// substrate row instead of the last layer, may carry a contact voltage.
/// Each refusal names a table row that carries a voltage it may not: a
/// layer between the first and the last, or the substrate row.
std::optional<Problem> check_contact_placement(
    const std::vector<LayerRow>& rows, const TableRead& read, const FormValues& form)
{
    if (form.cv_enabled)
        return std::nullopt;
    std::vector<std::size_t> contact_rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].layer->Ef_eV)
            contact_rows.push_back(i);
    const std::size_t last = rows.size() - 1;
    const auto middle = std::find_if(contact_rows.begin(), contact_rows.end(), [&](std::size_t i) {
        return i != 0 && i != last;
    });
    if (contact_rows.size() > 2)
        return contacts(
            "Only the first and last physical layers may have contact voltages.", rows[*middle].table_row);
    if (middle != contact_rows.end())
        return contacts("Contact voltages are only allowed on the first and last physical layers.",
            rows[*middle].table_row);
    if (read.substrate && read.substrate->contact_voltage_V && rows.size() > 1 && rows[last].layer->Ef_eV)
        return contacts("Use either the last physical layer or the substrate row for the rear "
                        "contact voltage, not both.",
            read.substrate_row.value_or(rows[last].table_row));
    return std::nullopt;
}

struct Terminals {
    std::optional<double> top_V {};
    std::optional<double> bottom_V {};
};

/// The terminal voltages of contact-bias mode (none otherwise); the first
/// and the last layer give up their voltages in every mode.
Step<Terminals> take_terminal_voltages(
    std::vector<LayerRow>& rows, std::optional<double> substrate_V, const FormValues& form)
{
    LayerInput& first = *rows.front().layer;
    LayerInput& last = *rows.back().layer;
    const bool contact_bias = form.bc_current_key == "contact bias";
    Terminals terminals;
    if (contact_bias) {
        terminals.top_V = first.Ef_eV;
        terminals.bottom_V = substrate_V ? substrate_V : last.Ef_eV;
    }
    first.Ef_eV.reset();
    last.Ef_eV.reset();
    if (contact_bias && !form.cv_enabled && !(terminals.top_V && terminals.bottom_V))
        return contacts("Contact bias mode requires a top contact on the first physical layer and a rear "
                        "contact on either the last physical layer or the substrate row.",
            terminals.top_V ? rows.back().table_row : rows.front().table_row);
    return terminals;
}

/// The boundary record of the surface model the form selects.
Step<BoundaryConditions> read_boundary(const FormValues& form)
{
    const std::string model = lowered(form.barrier_text);
    const auto required = [](std::string_view text, std::string_view label) {
        return _parse_float_text(text, label);
    };
    const auto optional = [](std::string_view text, std::string_view label) {
        return _parse_float_text(text, label, false, 0.0);
    };
    if (model == "schottky") {
        const FieldNumber barrier = required(form.height_text, "Schottky barrier Phi_Bn (eV)");
        if (barrier.problem)
            return *barrier.problem;
        const FieldNumber bias = optional(form.contact_text, "Schottky bias Vtop-Vrear (V)");
        if (bias.problem)
            return *bias.problem;
        return BoundaryConditions({ .bc_type = BoundaryType::SCHOTTKY,
            .barrier_height_eV = barrier.value,
            .contact_voltage_V = bias.value });
    }
    if (model == "ohmic" || model == "contact bias") {
        const FieldNumber v = optional(
            form.contact_text, model == "ohmic" ? "Ohmic contact value" : "Contact-bias front-panel value");
        if (v.problem)
            return *v.problem;
        return BoundaryConditions({ .bc_type = BoundaryType::OHMIC, .contact_voltage_V = v.value });
    }
    if (model == "pinned") {
        const FieldNumber v = required(form.contact_text, "Surface pinning value (eV)");
        if (v.problem)
            return *v.problem;
        return BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_field_Vpcm = v.value });
    }
    if (model == "surface charge") {
        const FieldNumber v = required(form.contact_text, "Surface electron sheet density (cm^-2)");
        if (v.problem)
            return *v.problem;
        return BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = v.value });
    }
    if (model == "photoresponse")
        return Problem { "Unavailable", "Photoresponse mode is not included in this build.", std::nullopt };
    return bad(fmt::format("Unknown surface model '{}'.", form.barrier_text));
}

/// An open (zero-field) rear leaves the potential to the surface: a surface
/// model that fixes only the field there (the surface charge) leaves it
/// undetermined. Only a surface-model solve has an open rear; the C-V
/// calculation replaces both surface and rear, and terminal voltages fix both ends.
std::optional<Problem> check_open_rear(
    const TableRead& read, const BoundaryConditions& bc, const Terminals& terminals, const FormValues& form)
{
    if (!read.substrate || !read.substrate->rear_open || bc.bc_type != BoundaryType::S_CHARGE
        || form.cv_enabled || (terminals.top_V && terminals.bottom_V))
        return std::nullopt;
    const int row = read.substrate_row.value_or(0);
    return Problem { "Bad value",
        fmt::format("Row {}: an open rear ('substrate: open') needs a surface model that sets the surface "
                    "potential (Schottky, ohmic or pinned); it cannot be combined with the surface-charge "
                    "model, which sets only the surface field.",
            row + 1),
        row };
}

/// Depth window and mesh step of the Schrödinger solution, in nm.
struct SchrodingerWindow {
    double start_nm = 0.0;
    double stop_nm = 0.0;
    double mesh_nm = 0.0;
};

/// The window's fields are read only with the solution on; the mesh step
/// is typed in Ångström or in nanometres.
Step<SchrodingerWindow> read_schrodinger_window(const FormValues& form)
{
    if (!form.schrodinger_enabled)
        return SchrodingerWindow {};
    const FieldNumber start = _parse_float_text(form.sch_start_text, "Schrodinger start");
    if (start.problem)
        return *start.problem;
    const FieldNumber stop = _parse_float_text(form.sch_stop_text, "Schrodinger stop");
    if (stop.problem)
        return *stop.problem;
    const FieldNumber mesh = _parse_float_text(form.sch_mesh_text, "Schrodinger mesh");
    if (mesh.problem)
        return *mesh.problem;
    if (*mesh.value <= 0.0)
        return bad("Schrodinger mesh must be greater than zero.");
    return SchrodingerWindow { .start_nm = *start.value,
        .stop_nm = *stop.value,
        .mesh_nm = form.sch_scale_index == 0 ? *mesh.value * 0.1 : *mesh.value };
}

/// The solve options: the Schrödinger window, carriers, temperature and mesh.
Step<SimulationOptions> read_options(const FormValues& form, const SchrodingerWindow& window)
{
    const std::string carrier = lowered(trimmed(form.carrier_text));
    const FieldNumber temperature = _parse_float_text(form.temperature_text, "Temperature (K)");
    if (temperature.problem)
        return *temperature.problem;
    if (*temperature.value <= 0.0)
        return bad("Temperature must be greater than zero.");
    return SimulationOptions {
        .temperature_K = *temperature.value,
        .fully_ionized = form.fully_ionised,
        .include_electrons = carrier != "no electrons",
        .include_holes = carrier != "no holes",
        .enable_cv = form.cv_enabled,
        .enable_schrodinger = form.schrodinger_enabled,
        .schrodinger_start_nm = window.start_nm,
        .schrodinger_stop_nm = window.stop_nm,
        .schrodinger_mesh_nm = window.mesh_nm,
        .use_direct_gap = form.direct_gap,
        .quantum_self_consistent = form.schrodinger_enabled && form.quantum_feedback,
        .mesh_dx_nm = form.mesh_dx_nm,
    };
}

} // namespace

BuildOutcome build_sim_input(
    const TableSnapshot& table, const FormValues& form, const MaterialsAccess& materials)
{
    TableReadOutcome read_outcome = read_layer_table(table,
        TableReadOptions {
            .material_default_doping = form.material_default_doping, .barrier_text = form.barrier_text },
        materials);
    BuildOutcome out { .edits = std::move(read_outcome.edits), .result = Problem {} };
    const auto refuse = [&](Problem p) {
        out.result = std::move(p);
        return std::move(out);
    };
    if (auto* p = std::get_if<Problem>(&read_outcome.result))
        return refuse(std::move(*p));
    TableRead& read = std::get<TableRead>(read_outcome.result);

    Step<std::vector<LayerRow>> expanded = expand_layers(read);
    if (auto* p = std::get_if<Problem>(&expanded))
        return refuse(std::move(*p));
    std::vector<LayerRow>& rows = std::get<std::vector<LayerRow>>(expanded);
    const std::optional<double> substrate_V =
        read.substrate ? read.substrate->contact_voltage_V : std::optional<double> {};
    if (auto p = check_contact_placement(rows, read, form))
        return refuse(std::move(*p));
    Step<Terminals> terminals = take_terminal_voltages(rows, substrate_V, form);
    if (auto* p = std::get_if<Problem>(&terminals))
        return refuse(std::move(*p));

    std::vector<LayerInput> layers;
    layers.reserve(rows.size());
    for (LayerRow& r : rows)
        layers.push_back(std::move(*r.layer));

    Step<BoundaryConditions> boundary = read_boundary(form);
    if (auto* p = std::get_if<Problem>(&boundary))
        return refuse(std::move(*p));
    if (auto p = check_open_rear(
            read, std::get<BoundaryConditions>(boundary), std::get<Terminals>(terminals), form))
        return refuse(std::move(*p));
    Step<SchrodingerWindow> window = read_schrodinger_window(form);
    if (auto* p = std::get_if<Problem>(&window))
        return refuse(std::move(*p));
    Step<SimulationOptions> options = read_options(form, std::get<SchrodingerWindow>(window));
    if (auto* p = std::get_if<Problem>(&options))
        return refuse(std::move(*p));
    BoundaryConditions& bc = std::get<BoundaryConditions>(boundary);
    bc.freeze_minority = lowered(trimmed(form.carrier_text)) == "freeze minority";

    nlohmann::ordered_json extensions = nlohmann::ordered_json::object();
    if (!read.material_notes.empty())
        extensions["material_notes"] = read.material_notes;

    out.result = SimulationInput {
        .layers = std::move(layers),
        .boundary = std::move(bc),
        .options = std::get<SimulationOptions>(options),
        .top_contact_V = std::get<Terminals>(terminals).top_V,
        .bottom_contact_V = std::get<Terminals>(terminals).bottom_V,
        .substrate = std::move(read.substrate),
        .extensions = std::move(extensions),
        ._phi_init_V = {},
    };
    return out;
}

} // namespace quorvane::editor
