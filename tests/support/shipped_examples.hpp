// SPDX-License-Identifier: MIT
// A shipped example structure read the way the main window reads it: the
// form values it would show after opening the document and the solve request
// that the table and the form give. Header-only; needs the editor library.
#pragma once

#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
#include "model/materials_db.hpp"

#include <filesystem>
#include <string>
#include <variant>

namespace quorvane::fixtures {

/// The folder of the shipped example structures.
inline std::filesystem::path shipped_structures_dir()
{
    return std::filesystem::path(QUORVANE_RESOURCE_DIR) / "structures";
}

namespace detail_examples {
inline std::string text_of(const structure_io::Json& form, const char* key, const char* fallback)
{
    const auto it = form.find(key);
    return it == form.end() ? fallback : structure_io::cell_text(*it);
}

inline bool flag_of(const structure_io::Json& form, const char* key, bool fallback)
{
    const auto it = form.find(key);
    return it == form.end() ? fallback : (it->is_boolean() ? it->get<bool>() : fallback);
}
} // namespace detail_examples

/// The form values the window would show after opening a document with this form.
inline editor::FormValues example_form_values(const structure_io::Json& form)
{
    using detail_examples::flag_of;
    using detail_examples::text_of;
    editor::FormValues v;
    v.barrier_text = text_of(form, "barrierBox", "schottky");
    v.bc_current_key = editor::lowered(editor::trimmed(v.barrier_text));
    v.height_text = text_of(form, "heightEdit", "0.7");
    v.contact_text = text_of(form, "contactEdit", "0.0");
    v.temperature_text = text_of(form, "temperatureEdit", "300");
    v.carrier_text = text_of(form, "carrierBox", "default");
    v.fully_ionised = flag_of(form, "ionisedButton", false);
    v.material_default_doping = flag_of(form, "materialDopingCheckbox", true);
    v.cv_enabled = flag_of(form, "cvButton", false);
    v.schrodinger_enabled = flag_of(form, "schQuantBox", false);
    v.quantum_feedback = flag_of(form, "schFeedbackBox", false);
    v.direct_gap = flag_of(form, "directBox", false);
    v.sch_start_text = text_of(form, "schStartEdit", "0");
    v.sch_stop_text = text_of(form, "schEndEdit", "0");
    v.sch_mesh_text = text_of(form, "schMeshEdit", "0");
    v.sch_scale_index = text_of(form, "schScaleBox", "Angstroms") == "Nanometers" ? 1 : 0;
    v.mesh_dx_nm = editor::mesh_dx_from_text(text_of(form, "meshDxCombo", "0.5 nm"));
    return v;
}

/// The table and form of a document read into a request with the database at
/// `materials`: the request, or the editor's problem.
inline std::variant<SimulationInput, editor::Problem> example_request(
    const structure_io::UIStructureDoc& doc, const std::string& materials)
{
    editor::MaterialsAccess access;
    access.alias_map = [materials]() -> const editor::AliasMap& {
        return editor::_material_alias_map(materials);
    };
    access.load_database = [materials] {
        return load_materials_database(materials);
    };
    return editor::build_sim_input(
        editor::TableSnapshot { doc.table_rows }, example_form_values(doc.form), access)
        .result;
}

} // namespace quorvane::fixtures
