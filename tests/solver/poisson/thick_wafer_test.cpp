// SPDX-License-Identifier: MIT
// Thick undoped wafers: the Newton iteration runs to the criterion the result
// is judged by, which for a stack thicker than about 0.7 mm lies below the
// solve's own tolerance, while values no structure can have stay unconverged.
#include "model/constants.hpp"
#include "model/materials_db.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace quorvane;
using fixtures::spec::layer;

namespace {

/// The judge of a result: at most RESIDUAL_CHARGE_FRACTION of the charge that
/// bends the bands of the undoped wafer by 1 V, eps * 1 V / L^2 (C/m^3).
double charge_limit(const PoissonSolverResult& r)
{
    const double L_m = (r.x_nm.back() - r.x_nm.front()) * 1e-9;
    const double eps = *std::max_element(r.eps_r.begin(), r.eps_r.end()) * phys::eps0_Fpm;
    return Poisson1DSolver::RESIDUAL_CHARGE_FRACTION * eps / (L_m * L_m);
}

/// The options of a surface-model solve of the pipeline (its tolerance 1e-6 C/m^3).
PoissonSolveOptions schottky(double barrier_eV)
{
    return { .schottky_Bn_eV = barrier_eV, .dx_nm = 0.5, .tol = SURFACE_BENDING_TOL_DEFAULT };
}

PoissonSolveOptions ohmic()
{
    return { .ohmic_contact = true, .dx_nm = 0.5, .tol = SURFACE_BENDING_TOL_DEFAULT };
}

} // namespace

// What broke: a 1 mm undoped GaAs layer under a 0.8 eV barrier stopped after
// 2 iterations at its tolerance of 1e-6 C/m^3 with a residual of 5e-7 C/m^3,
// above the 1.1e-7 C/m^3 its charge scale allows, and was reported not
// converged (Si under 0.6 eV: 4 iterations, 2.3e-7 C/m^3). The wafers are
// meshed at the node limit, 200000 nodes, as the window's 0.5 nm asks.
TEST(ThickUndopedWafer, ConvergesToTheCriterionItIsJudgedBy)
{
    struct Case {
        const char* material;
        double thickness_um;
        PoissonSolveOptions opt;
    };
    const Case cases[] = {
        { "GaAs", 1000.0, schottky(0.8) },
        { "Si", 1000.0, schottky(0.6) },
        { "GaAs", 350.0, schottky(0.8) },
        { "Si", 350.0, schottky(0.6) },
        { "GaAs", 650.0, schottky(0.8) },
        { "Si", 650.0, schottky(0.6) },
        { "GaAs", 350.0, ohmic() },
        { "Si", 350.0, ohmic() },
        { "GaAs", 650.0, ohmic() },
        { "Si", 650.0, ohmic() },
        { "GaAs", 5000.0, schottky(0.8) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.thickness_um << " um " << c.material << (c.opt.ohmic_contact ? " ohmic" : " Schottky"));
        Poisson1DSolver solver;
        const PoissonSolverResult r =
            solver.solve(fixtures::shipped_materials(), { layer(c.material, c.thickness_um * 1e3) }, c.opt);
        EXPECT_TRUE(r.converged) << "residual " << r.residual_max << " C/m^3 after " << r.iterations;
        EXPECT_EQ(r.x_nm.size(), 200000u);
        EXPECT_LE(r.residual_max, charge_limit(r));
        EXPECT_LE(r.residual_max, 1e-6);
        // The solver judges by the same scale.
        const std::vector<double> eps_face(r.x_nm.size() - 1, r.eps_r[0] * phys::eps0_Fpm);
        EXPECT_NEAR(Poisson1DSolver::RESIDUAL_CHARGE_FRACTION * solver.state()._charge_scale_Cpm3(eps_face),
            charge_limit(r), 1e-9 * charge_limit(r));
        // The barrier is where it was asked for: Ec - Ef at the surface.
        if (c.opt.schottky_Bn_eV) {
            EXPECT_NEAR(r.Ec_eV.front(), *c.opt.schottky_Bn_eV, 1e-9);
        }
        EXPECT_LE(r.iterations, 8);
    }
}

// The thick wafer's lower target does not make unreachable requests converge:
// a bias no device can carry, and an iteration limit that leaves one step
// from a linear ramp, stay unconverged on the 1 mm wafer too.
TEST(ThickUndopedWafer, AbsurdInputsStayUnconverged)
{
    struct Case {
        const char* what;
        PoissonSolveOptions opt;
    };
    const Case cases[] = {
        { "a bias of 1e300 V",
            { .schottky_Bn_eV = 0.8,
                .contact_voltage_V = 1e300,
                .pin_hole_qfl_to_metal = true,
                .dx_nm = 0.5,
                .tol = SURFACE_BENDING_TOL_DEFAULT,
                .max_iter = 50 } },
        { "one Newton step from the linear ramp",
            { .schottky_Bn_eV = 0.8,
                .dx_nm = 0.5,
                .tol = SURFACE_BENDING_TOL_DEFAULT,
                .max_iter = 1,
                .start_guess = PoissonStartGuess::LinearRamp } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Poisson1DSolver solver;
        const PoissonSolverResult r =
            solver.solve(fixtures::shipped_materials(), { layer("GaAs", 1e6) }, c.opt);
        EXPECT_FALSE(r.converged) << "residual " << r.residual_max;
        EXPECT_FALSE(r.residual_max <= charge_limit(r)) << r.residual_max;
    }
}
