// SPDX-License-Identifier: MIT
// Every shipped example structure opens, reads into a solve request and
// solves to convergence.
#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
#include "solver/pipeline/run_poisson.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

std::string text_of(const structure_io::Json& form, const char* key, const char* fallback)
{
    const auto it = form.find(key);
    return it == form.end() ? fallback : structure_io::cell_text(*it);
}

bool flag_of(const structure_io::Json& form, const char* key, bool fallback)
{
    const auto it = form.find(key);
    return it == form.end() ? fallback : (it->is_boolean() ? it->get<bool>() : fallback);
}

/// The form values the window would show after opening the document.
editor::FormValues form_values(const structure_io::Json& form)
{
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

} // namespace

TEST(ShippedExamples, EveryExampleSolves)
{
    const fs::path root = fs::path(QUORVANE_RESOURCE_DIR) / "structures";
    const std::string materials = (fs::path(QUORVANE_RESOURCE_DIR) / "materials.json").string();
    int count = 0;
    for (const auto& category : { "semiconductor_devices", "cv_devices", "quantum_devices" }) {
        int in_category = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root / category)) {
            if (entry.path().extension() != ".tjson")
                continue;
            ++count;
            ++in_category;
            SCOPED_TRACE(entry.path().string());
            const auto doc = structure_io::load_structure(entry.path());
            const editor::FormValues form = form_values(doc.form);
            editor::MaterialsAccess access;
            access.alias_map = [materials]() -> const editor::AliasMap& {
                return editor::_material_alias_map(materials);
            };
            access.load_database = [materials] {
                return load_materials_database(materials);
            };
            const auto built =
                editor::build_sim_input(editor::TableSnapshot { doc.table_rows }, form, access);
            if (const auto* problem = std::get_if<editor::Problem>(&built.result)) {
                ADD_FAILURE() << problem->title << ": " << problem->text;
                continue;
            }
            SimulationInput sim = std::get<SimulationInput>(built.result);
            const SolveResult out =
                run_poisson(sim, { .materials_path = materials, .dx_nm = form.mesh_dx_nm });
            EXPECT_TRUE(out.converged);
            if (form.schrodinger_enabled) {
                EXPECT_TRUE(out.schrodinger) << (out.schrodinger_error ? *out.schrodinger_error : "");
            }
        }
        EXPECT_GE(in_category, 1) << category;
    }
    EXPECT_GE(count, 3);
}
