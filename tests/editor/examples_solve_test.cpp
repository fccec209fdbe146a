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

TEST(ShippedExamples, QuantumWellExampleKeepsItsElectronsInTheWell)
{
    // A GaAs surface pins its Fermi level near mid-gap, 0.7 to 0.8 eV below
    // the conduction band: no electron layer at the surface, and the
    // electrons of the doped AlGaAs gather in the 90-100 nm well.
    const std::string materials = (fs::path(QUORVANE_RESOURCE_DIR) / "materials.json").string();
    const auto doc = structure_io::load_structure(
        fixtures::shipped_structures_dir() / "quantum_devices" / "gaas_algaas_qw.tjson");
    SimulationInput sim = std::get<SimulationInput>(fixtures::example_request(doc, materials));
    ASSERT_EQ(sim.boundary.bc_type, BoundaryType::PINNED);
    const SolveResult out = run_poisson(sim, { .materials_path = materials, .dx_nm = 0.5 });
    ASSERT_TRUE(out.converged);
    const double Ec_minus_Ef = out.Ec_eV.front() - out.Ef_eV;
    EXPECT_GT(Ec_minus_Ef, 0.7);
    EXPECT_LT(Ec_minus_Ef, 0.8);
    const auto sheet_cm2 = [&](double from_nm, double to_nm) {
        double s = 0.0;
        for (std::size_t i = 0; i + 1 < out.x_nm.size(); ++i)
            if (out.x_nm[i] >= from_nm && out.x_nm[i + 1] <= to_nm)
                s += 0.5 * (out.n_m3[i] + out.n_m3[i + 1]) * (out.x_nm[i + 1] - out.x_nm[i]) * 1e-9 * 1e-4;
        return s;
    };
    EXPECT_LT(sheet_cm2(0.0, 10.0), 1e6);
    EXPECT_GT(sheet_cm2(90.0, 100.0), 1e10);
    ASSERT_TRUE(out.schrodinger);
    ASSERT_TRUE(out.schrodinger->electron());
    EXPECT_FALSE(out.schrodinger->electron()->E_levels_eV.empty());
}
