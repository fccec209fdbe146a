// SPDX-License-Identifier: MIT
// The shipped C-V examples swept as the main window sweeps them, with the
// dopants partly ionised as the examples ask: the 1/C² doping of the GaAs
// Schottky profile and the depletion doping of the Si MOS capacitor, and
// Gauss's law for the terminal charge of one bias point.
#include "cv/cv_analysis.hpp"
#include "cv/cv_analysis_internal.hpp"
#include "cv/cv_runner.hpp"
#include "model/constants.hpp"
#include "support/fixtures.hpp"
#include "support/number_text.hpp"
#include "support/shipped_examples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

struct Example {
    SimulationInput sim;
    CVSettings settings;
    double dx_nm = 0.5;
};

/// A shipped C-V example: its request, its sweep settings and its mesh.
Example cv_example(const char* file)
{
    const auto doc = structure_io::load_structure(fixtures::shipped_structures_dir() / "cv_devices" / file);
    auto built = fixtures::example_request(doc, MATS);
    if (const auto* problem = std::get_if<editor::Problem>(&built))
        throw std::runtime_error(problem->title + ": " + problem->text);
    return { std::get<SimulationInput>(std::move(built)), CVSettings::from_dict(doc.form.at("cv_settings")),
        fixtures::example_form_values(doc.form).mesh_dx_nm };
}

using test::number_after;

} // namespace

TEST(ShippedCVExamples, GaAsSchottkyProfileGivesBackItsDoping)
{
    // 600 nm n-GaAs 1e17 cm⁻³ over n+ GaAs: the depletion edge stays in the
    // 1e17 layer over the whole sweep, so 1/C² gives back 1e17 whether the
    // dopants are partly ionised (as shipped) or all ionised.
    for (const bool fully : { false, true }) {
        Example ex = cv_example("gaas_schottky_cv_profile.tjson");
        ASSERT_FALSE(ex.sim.options.fully_ionized) << "the example is shipped with partial ionisation";
        ex.sim.options.fully_ionized = fully;
        const CVRunner runner(cv_run_poisson_solve_fn(), MATS, ex.dx_nm);
        const CVResult cv = runner.run(ex.sim, ex.settings);
        ASSERT_FALSE(cv.aborted) << cv.abort_reason;
        const CVResultsAnalysis an(cv, &ex.settings, cv.out0, &ex.sim);
        const std::string text = an._populate_all().analysis;
        const double N_eff = number_after(text, "Extracted doping concentration: ");
        EXPECT_NEAR(N_eff / 1e17, 1.0, 0.005) << (fully ? "fully ionised\n" : "partly ionised\n") << text;
    }
}

TEST(ShippedCVExamples, TerminalChargeIsTheDisplacementAtTheSurface)
{
    // Gauss: the stack holds −Q_top, and with no field at the neutral rear
    // that is −ε·E(0) at the surface node.
    for (const bool fully : { false, true }) {
        Example ex = cv_example("gaas_schottky_cv_profile.tjson");
        ex.sim.options.fully_ionized = fully;
        const MaterialDB mats = load_materials_database(MATS);
        for (const double V : { 0.0, -3.0 }) {
            const SimulationInput at_V = detail::_with_cv_boundary(mats, ex.sim, V, ex.settings);
            const SolveResult out = cv_run_poisson_solve_fn()(at_V, MATS, ex.dx_nm);
            ASSERT_TRUE(out.converged) << V;
            const CVPoint p = detail::_extract_point(out, V, ex.settings);
            const double held = -phys::eps0_Fpcm * out.eps_r.front() * out.Efield_Vpcm.front();
            EXPECT_NEAR(-p.Qtop_Cpcm2 / held, 1.0, 0.01)
                << (fully ? "fully" : "partly") << " ionised at " << V << " V: stack holds " << -p.Qtop_Cpcm2
                << " C/cm², -eps E(0) = " << held << " C/cm²";
            EXPECT_LT(std::fabs(out.Efield_Vpcm.back()), 1e-3 * std::fabs(out.Efield_Vpcm.front()));
        }
    }
}

TEST(ShippedCVExamples, SiMosCapacitorDepletionGivesBackItsAcceptorDoping)
{
    // 10 nm SiO2 on p-Si 1e17 cm⁻³, high frequency: in depletion
    // 1/C² = 1/C_ox² + 2(V − V_fb)/(q ε_s N_A), so the slope gives N_A.
    Example ex = cv_example("si_mos_capacitor.tjson");
    ASSERT_FALSE(ex.sim.options.fully_ionized);
    const CVRunner runner(cv_run_poisson_solve_fn(), MATS, ex.dx_nm);
    const CVResult cv = runner.run(ex.sim, ex.settings);
    ASSERT_FALSE(cv.aborted) << cv.abort_reason;
    const auto series = detail::_mos_surface_series(cv_profile_view(cv.out0.get()));
    ASSERT_TRUE(series.C_ox && series.eps_s);

    // Deep depletion, well past flat band (about 0 V) and short of the sweep's
    // last point, whose slope is one-sided: a least-squares line.
    double n = 0, sv = 0, sy = 0, svv = 0, svy = 0;
    for (std::size_t k = 0; k + 1 < cv.V.size(); ++k)
        if (cv.V[k] >= 0.5 - 1e-9) {
            const double y = 1.0 / (cv.C_Fpcm2[k] * cv.C_Fpcm2[k]);
            n += 1;
            sv += cv.V[k];
            sy += y;
            svv += cv.V[k] * cv.V[k];
            svy += cv.V[k] * y;
        }
    ASSERT_GE(n, 8);
    const double slope = (n * svy - sv * sy) / (n * svv - sv * sv);
    const double NA = 2.0 / (phys::q_C * phys::eps0_Fpcm * *series.eps_s * slope);
    EXPECT_NEAR(NA / 1e17, 1.0, 0.01) << "eps_s " << *series.eps_s;
}
