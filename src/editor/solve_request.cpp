// SPDX-License-Identifier: MIT
#include "editor/solve_request.hpp"

#include "model/errors.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace quorvane::editor {
namespace {

Problem contacts(std::string text)
{
    return Problem { "Contacts problem", std::move(text), std::nullopt };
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

BuildOutcome build_sim_input(
    const TableSnapshot& table, const FormValues& form, const MaterialsAccess& materials)
{
    TableReadOutcome read_outcome = read_layer_table(table,
        TableReadOptions {
            .material_default_doping = form.material_default_doping, .barrier_text = form.barrier_text },
        materials);
    BuildOutcome out { .edits = std::move(read_outcome.edits), .result = Problem {} };
    if (auto* p = std::get_if<Problem>(&read_outcome.result)) {
        out.result = std::move(*p);
        return out;
    }
    TableRead& read = std::get<TableRead>(read_outcome.result);
    const auto refuse = [&](Problem p) {
        out.result = std::move(p);
        return std::move(out);
    };

    std::vector<LayerRow> rows;
    try {
        rows = expand_repeat_rows(read.rows);
    } catch (const RepeatBlockError& e) {
        return refuse(Problem { "Bad value", e.what(), e.table_row() });
    }
    if (rows.empty())
        return refuse(Problem { "Missing structure", "No physical layers were entered.", std::nullopt });
    // The table read refuses every marker that is no repeat opening, so only
    // layers remain; check anyway rather than read a missing record.
    for (const LayerRow& r : rows)
        if (!r.layer)
            return refuse(Problem { "Bad value",
                fmt::format("Row {}: '{}' is not a layer.", r.table_row + 1, r.material), r.table_row });

    std::vector<std::size_t> contact_rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].layer->Ef_eV)
            contact_rows.push_back(i);
    const std::optional<double> substrate_V =
        read.substrate ? read.substrate->contact_voltage_V : std::optional<double> {};
    const std::size_t last = rows.size() - 1;

    if (!form.cv_enabled) {
        if (contact_rows.size() > 2)
            return refuse(contacts("Only the first and last physical layers may have contact voltages."));
        for (std::size_t i : contact_rows)
            if (i != 0 && i != last)
                return refuse(
                    contacts("Contact voltages are only allowed on the first and last physical layers."));
        if (substrate_V && rows.size() > 1 && rows[last].layer->Ef_eV)
            return refuse(contacts("Use either the last physical layer or the substrate row for the rear "
                                   "contact voltage, not both."));
    }

    const bool contact_bias = form.bc_current_key == "contact bias";
    std::optional<double> top_V, bottom_V;
    if (contact_bias) {
        top_V = rows.front().layer->Ef_eV;
        bottom_V = substrate_V ? substrate_V : rows[last].layer->Ef_eV;
    }
    rows.front().layer->Ef_eV.reset();
    rows[last].layer->Ef_eV.reset();
    if (contact_bias && !form.cv_enabled && !(top_V && bottom_V))
        return refuse(
            contacts("Contact bias mode requires a top contact on the first physical layer and a rear "
                     "contact on either the last physical layer or the substrate row."));

    std::vector<LayerInput> layers;
    layers.reserve(rows.size());
    for (LayerRow& r : rows)
        layers.push_back(std::move(*r.layer));

    const std::string model = lowered(form.barrier_text);
    std::optional<BoundaryConditions> boundary;
    const auto read_field = [&](std::string_view text, std::string_view label, bool optional) -> FieldNumber {
        return optional ? _parse_float_text(text, label, false, 0.0) : _parse_float_text(text, label);
    };
    if (model == "schottky") {
        const FieldNumber barrier = read_field(form.height_text, "Schottky barrier Phi_Bn (eV)", false);
        if (barrier.problem)
            return refuse(*barrier.problem);
        const FieldNumber bias = read_field(form.contact_text, "Schottky bias Vtop-Vrear (V)", true);
        if (bias.problem)
            return refuse(*bias.problem);
        boundary = BoundaryConditions({ .bc_type = BoundaryType::SCHOTTKY,
            .barrier_height_eV = barrier.value,
            .contact_voltage_V = bias.value });
    } else if (model == "ohmic" || model == "contact bias") {
        const FieldNumber v = read_field(form.contact_text,
            model == "ohmic" ? "Ohmic contact value" : "Contact-bias front-panel value", true);
        if (v.problem)
            return refuse(*v.problem);
        boundary = BoundaryConditions({ .bc_type = BoundaryType::OHMIC, .contact_voltage_V = v.value });
    } else if (model == "pinned") {
        const FieldNumber v = read_field(form.contact_text, "Surface pinning value (eV)", false);
        if (v.problem)
            return refuse(*v.problem);
        boundary = BoundaryConditions({ .bc_type = BoundaryType::PINNED, .surface_field_Vpcm = v.value });
    } else if (model == "surface charge") {
        const FieldNumber v = read_field(form.contact_text, "Surface electron sheet density (cm^-2)", false);
        if (v.problem)
            return refuse(*v.problem);
        boundary = BoundaryConditions({ .bc_type = BoundaryType::S_CHARGE, .surface_ns_cm2 = v.value });
    } else if (model == "photoresponse") {
        return refuse(
            Problem { "Unavailable", "Photoresponse mode is not included in this build.", std::nullopt });
    } else {
        return refuse(bad(fmt::format("Unknown surface model '{}'.", form.barrier_text)));
    }

    double sch_start = 0.0, sch_stop = 0.0, sch_mesh = 0.0;
    if (form.schrodinger_enabled) {
        const FieldNumber start = _parse_float_text(form.sch_start_text, "Schrodinger start");
        if (start.problem)
            return refuse(*start.problem);
        const FieldNumber stop = _parse_float_text(form.sch_stop_text, "Schrodinger stop");
        if (stop.problem)
            return refuse(*stop.problem);
        const FieldNumber mesh = _parse_float_text(form.sch_mesh_text, "Schrodinger mesh");
        if (mesh.problem)
            return refuse(*mesh.problem);
        if (*mesh.value <= 0.0)
            return refuse(bad("Schrodinger mesh must be greater than zero."));
        sch_start = *start.value;
        sch_stop = *stop.value;
        sch_mesh = form.sch_scale_index == 0 ? *mesh.value * 0.1 : *mesh.value;
    }

    const std::string carrier = lowered(trimmed(form.carrier_text));
    const bool freeze_minority = carrier == "freeze minority";

    const FieldNumber temperature = _parse_float_text(form.temperature_text, "Temperature (K)");
    if (temperature.problem)
        return refuse(*temperature.problem);
    if (*temperature.value <= 0.0)
        return refuse(bad("Temperature must be greater than zero."));

    SimulationOptions options {
        .temperature_K = *temperature.value,
        .fully_ionized = form.fully_ionised,
        .include_electrons = carrier != "no electrons",
        .include_holes = carrier != "no holes",
        .enable_cv = form.cv_enabled,
        .enable_schrodinger = form.schrodinger_enabled,
        .schrodinger_start_nm = sch_start,
        .schrodinger_stop_nm = sch_stop,
        .schrodinger_mesh_nm = sch_mesh,
        .use_direct_gap = form.direct_gap,
        .quantum_self_consistent = form.schrodinger_enabled && form.quantum_feedback,
        .mesh_dx_nm = form.mesh_dx_nm,
    };
    boundary->freeze_minority = freeze_minority;

    nlohmann::ordered_json extensions = nlohmann::ordered_json::object();
    if (!read.material_notes.empty())
        extensions["material_notes"] = read.material_notes;

    out.result = SimulationInput {
        .layers = std::move(layers),
        .boundary = std::move(*boundary),
        .options = options,
        .top_contact_V = top_V,
        .bottom_contact_V = bottom_V,
        .substrate = std::move(read.substrate),
        .extensions = std::move(extensions),
        ._phi_init_V = {},
    };
    return out;
}

} // namespace quorvane::editor
