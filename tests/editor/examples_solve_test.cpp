// SPDX-License-Identifier: MIT
// Every shipped example structure opens, reads into a solve request and
// solves to convergence.
#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/shipped_examples.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

using namespace quorvane;
namespace fs = std::filesystem;

TEST(ShippedExamples, EveryExampleSolves)
{
    const fs::path root = fixtures::shipped_structures_dir();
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
            const editor::FormValues form = fixtures::example_form_values(doc.form);
            const auto built = fixtures::example_request(doc, materials);
            if (const auto* problem = std::get_if<editor::Problem>(&built)) {
                ADD_FAILURE() << problem->title << ": " << problem->text;
                continue;
            }
            SimulationInput sim = std::get<SimulationInput>(built);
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
