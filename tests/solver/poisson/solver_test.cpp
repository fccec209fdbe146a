// SPDX-License-Identifier: MIT
// Poisson1DSolver: space charge and its derivative, bulk neutrality,
// depletion widths, band line-up, boundary models, Newton convergence, the
// result record and the refusals of bad input.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/stack.hpp"
#include "support/files.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"
#include "support/same_record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>

using namespace quorvane;
constexpr double q = phys::q_C;
constexpr double kB = phys::kB_JpK;
constexpr double eps0 = phys::eps0_Fpm;
constexpr double h = phys::h_Js;
constexpr double m0 = phys::m0_kg;

namespace {

const std::string kMaterialsPath = std::string(QUORVANE_TEST_DATA_DIR) + "/poisson_materials.json";

const MaterialDB& test_mats()
{
    static const MaterialDB db = load_materials_database(kMaterialsPath);
    return db;
}

using fixtures::message_of;
using fixtures::spec::layer;

double kT_eV(double T)
{
    return kB * T / q;
}

/// The solver's Fermi-Dirac function and its derivative at one argument.
double F12(double eta)
{
    return fermi_dirac_F12_approx(std::vector<double> { eta })[0];
}
double dF12(double eta)
{
    return fermi_dirac_F12_prime_approx(std::vector<double> { eta })[0];
}

/// Carrier density of a band with density of states Ndos at reduced energy
/// eta, as the solver counts it: Nc F(eta), softly capped at 1e6 Ndos.
double capped_density(double Ndos, double eta)
{
    return 1e6 * Ndos * std::tanh(F12(eta) / 1e6);
}

/// Reduced energy eta with Nc F(eta) = n, by bisection on the solver's own
/// Fermi-Dirac function (the closed form it must agree with in neutral bulk).
double eta_for_density(double n_over_Nc)
{
    double a = -60.0, b = 60.0;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (a + b);
        (F12(m) < n_over_Nc ? a : b) = m;
    }
    return 0.5 * (a + b);
}

std::size_t node_at(const PoissonSolverResult& r, double x_nm)
{
    const auto it = std::lower_bound(r.x_nm.begin(), r.x_nm.end(), x_nm);
    return static_cast<std::size_t>(it - r.x_nm.begin());
}

} // namespace

// ---------------------------------------------------------------- charge model

TEST(PoissonSolver, DrhoMatchesCentralDifferenceOfRho)
{
    // Partial ionisation with the Mott blend (1e17 donors against a Mott density
    // of ~1.7e16), a degenerate n+ cap, own ionisation parameters (their own
    // degeneracy factors), an acceptor layer and an insulator.
    const std::vector<LayerSpec> stack { layer("GaAs", 20, 5e18), layer("GaAs", 40, 1e17),
        layer("GaAsOwnIon", 40, 0, 3e18), layer("GaAsOwnIon", 20, 2e17), layer("SiO2", 5),
        layer("GaAs", 50, 0, 2e16) };
    Poisson1DSolver s;
    s.solve(test_mats(), stack, { .ohmic_contact = true, .fully_ionized = false });
    const std::size_t N = s.state().ND.size();

    struct Variant {
        const char* what;
        bool freeze, fn, fp;
    };
    const Variant variants[] = {
        { "equilibrium", false, false, false },
        { "frozen minority", true, false, false },
        { "quasi-Fermi levels (mixed statistics)", false, true, true },
    };
    for (const auto& v : variants) {
        Poisson1DSolver t = s;
        t.state().freeze_minority = v.freeze;
        if (v.fn)
            t.state().Fn = std::vector<double>(N, *t.state().Ef + 0.15);
        if (v.fp)
            t.state().Fp = std::vector<double>(N, *t.state().Ef - 0.3);
        for (double offset : { -0.6, -0.2, 0.0, 0.25, 0.7 }) {
            std::vector<double> phi(N), up(N), dn(N);
            for (std::size_t i = 0; i < N; ++i)
                phi[i] = offset + 0.3 * std::sin(0.05 * static_cast<double>(i));
            const double hstep = 1e-6;
            for (std::size_t i = 0; i < N; ++i) {
                up[i] = phi[i] + hstep;
                dn[i] = phi[i] - hstep;
            }
            const auto c = t.rho_and_drho(phi);
            const auto cu = t.rho_and_drho(up);
            const auto cd = t.rho_and_drho(dn);
            double scale = 0.0;
            for (double d : c.drho)
                scale = std::max(scale, std::fabs(d));
            for (std::size_t i = 0; i < N; ++i) {
                const double num = (cu.rho[i] - cd.rho[i]) / (2 * hstep);
                // Truncation error of the quotient plus the rounding of rho (~1e-16 |rho| / h).
                const double rounding = 1e-15 * (std::fabs(cu.rho[i]) + std::fabs(cd.rho[i])) / (2 * hstep);
                EXPECT_NEAR(num, c.drho[i], 1e-6 * std::fabs(c.drho[i]) + 1e-9 * scale + rounding)
                    << v.what << ", offset " << offset << ", node " << i;
            }
        }
    }
}

TEST(PoissonSolver, CarrierDensitySoftCapAndItsClip)
{
    // Far beyond degeneracy the electron density is capped softly at 1e6 Nc:
    // n = 1e6 Nc tanh(F / 1e6) with the argument clipped at 20, so the slope
    // the Newton step sees stays 1/cosh^2(20) of the uncapped one instead of
    // vanishing. Below the cap n is the plain Nc F.
    Poisson1DSolver s;
    s.solve(test_mats(), { layer("GaAs", 50, 1e17) }, { .ohmic_contact = true, .include_holes = false });
    const auto& st = s.state();
    const std::size_t N = st.ND.size(), i = N / 2;
    const double VT = *st.VT;
    const auto n_and_slope = [&](double phi_i) {
        const auto c = s.rho_and_drho(std::vector<double>(N, phi_i));
        const double eta = (*st.Ef - (st.Ec_base[i] - phi_i)) / VT;
        const double F = F12(eta), dF = dF12(eta);
        return std::array<double, 5> { c.n[i], F, -c.drho[i] / q, st.Nc[i] * dF / VT, eta };
    };
    // Moderate degeneracy: far below the cap, n = Nc F.
    const auto mid = n_and_slope(0.5);
    EXPECT_NEAR(mid[0], st.Nc[i] * mid[1], 1e-6 * mid[0]);
    // F / 1e6 = 10: tanh(10) of the cap, inside the clip.
    double a = 0.0, b = 1e6; // F rises monotonically with eta
    for (int k = 0; k < 200; ++k) {
        const double m = 0.5 * (a + b);
        (F12(m) < 1e7 ? a : b) = m;
    }
    const double eta10 = 0.5 * (a + b);
    const double phi10 = eta10 * VT - *st.Ef + st.Ec_base[i];
    const auto near = n_and_slope(phi10);
    EXPECT_NEAR(near[0], 1e6 * st.Nc[i] * std::tanh(near[1] / 1e6), 1e-9 * near[0]);
    // Far past the clip (F / 1e6 ~ 1e4): n is the cap, the slope the clipped one.
    const auto far = n_and_slope(phi10 * 20.0);
    ASSERT_GT(far[1] / 1e6, 20.0);
    EXPECT_DOUBLE_EQ(far[0], 1e6 * st.Nc[i]);
    const double sech2_20 = 1.0 / (std::cosh(20.0) * std::cosh(20.0));
    EXPECT_NEAR(far[2], far[3] * sech2_20, 1e-6 * far[3] * sech2_20);
    EXPECT_GT(far[2], 0.0);
}

TEST(PoissonSolver, ChargeModelSwitches)
{
    Poisson1DSolver s;
    s.solve(test_mats(), { layer("GaAs", 50, 1e17), layer("SiO2", 10), layer("GaAs", 50, 0, 1e17) },
        { .ohmic_contact = true });
    const std::size_t N = s.state().ND.size();
    std::vector<double> phi(N, 0.1);
    // Fully ionised: rho = q (p - n + ND - NA) and drho holds only carrier terms.
    auto c = s.rho_and_drho(phi);
    for (std::size_t i = 0; i < N; ++i) {
        if (s.state().is_insulator[i]) {
            EXPECT_EQ(c.rho[i], 0.0);
            EXPECT_EQ(c.drho[i], 0.0);
            EXPECT_EQ(c.n[i], 0.0);
            EXPECT_EQ(c.p[i], 0.0);
        } else {
            EXPECT_NEAR(c.rho[i], q * (c.p[i] - c.n[i] + s.state().ND[i] - s.state().NA[i]), 1e-9 * q * 1e23);
        }
    }
    // High-frequency C-V picture: minority carriers of doped nodes removed.
    s.state().cv_mode = true;
    s.state().cv_high_frequency = true;
    c = s.rho_and_drho(phi);
    EXPECT_EQ(c.p[5], 0.0);
    EXPECT_GT(c.n[5], 0.0);
    EXPECT_EQ(c.n[N - 5], 0.0);
    EXPECT_GT(c.p[N - 5], 0.0);
    // External charge also acts inside the insulator.
    s.state().external_charge_Cpm3 = std::vector<double>(N, 7.0);
    c = s.rho_and_drho(phi);
    EXPECT_EQ(c.rho[55], 7.0);
    EXPECT_EQ(c.drho[55], 0.0);
    // Electrons and holes switched off.
    s.state().include_electrons = false;
    s.state().include_holes = false;
    c = s.rho_and_drho(phi);
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(c.n[i], 0.0);
        EXPECT_EQ(c.p[i], 0.0);
    }
    // Unset state and a potential of the wrong length are refused.
    EXPECT_THROW(Poisson1DSolver().rho_and_drho(phi), std::logic_error);
    EXPECT_THROW(s.rho_and_drho(std::vector<double>(N - 1, 0.0)), InvalidValueError);
}

// What broke: a material that gives its own ionisation parameters (Mott
// densities, blend exponent) got the reciprocal degeneracy factors 1/2 and 1/4
// for its donor and acceptor levels, ionising far more dopants than the
// same level in any other material at the same Fermi level.
TEST(PoissonSolver, DopantDegeneracyFactorsDoNotDependOnWhereTheIonisationParametersComeFrom)
{
    struct Case {
        const char* material;
        double ND, NA;
    };
    const Case cases[] = { { "GaAs", 1e15, 0 }, { "GaAsOwnIon", 1e15, 0 }, { "GaAs", 0, 1e15 },
        { "GaAsOwnIon", 0, 1e15 } };
    const double T = 40.0;
    for (const auto& c : cases) {
        Poisson1DSolver s;
        const auto r = s.solve(test_mats(), { layer(c.material, 200, c.ND, c.NA) },
            { .T = T, .ohmic_contact = true, .fully_ionized = false });
        ASSERT_TRUE(r.converged) << c.material;
        const std::size_t i = r.x_nm.size() / 2;
        const auto ch = s.rho_and_drho(r.phi_V);
        const auto& st = s.state();
        const double VT = *st.VT, Ef = *st.Ef;
        const double Ec = st.Ec_base[i] - r.phi_V[i];
        const double Ev = Ec - st.Eg_eV[i];
        // Ionised dopants from the node's charge, against the discrete-level
        // occupation with gD = 2 and gA = 4 blended towards full ionisation.
        const double ionised = ch.rho[i] / q - ch.p[i] + ch.n[i];
        double expected = 0.0;
        if (c.ND > 0) {
            const double partial = st.ND[i] / (1.0 + 2.0 * std::exp((Ef - (Ec - st.Ed_bind_eV[i])) / VT));
            const double w = 1.0
                - mott_applicability(st.Ed_bind_eV[i])
                    * mott_full_ionisation_weight(st.ND[i], st.Ed_ref_m3[i], st.ioniz_c[i]);
            expected = st.ND[i] + w * (partial - st.ND[i]);
        } else {
            const double partial = st.NA[i] / (1.0 + 4.0 * std::exp((Ev + st.Ea_bind_eV[i] - Ef) / VT));
            const double w = 1.0
                - mott_applicability(st.Ea_bind_eV[i])
                    * mott_full_ionisation_weight(st.NA[i], st.Ea_ref_m3[i], st.ioniz_c[i]);
            expected = -(st.NA[i] + w * (partial - st.NA[i]));
        }
        EXPECT_NEAR(ionised / expected, 1.0, 1e-6) << c.material << " ND " << c.ND << " NA " << c.NA;
        // Partial ionisation is in play: a real test of the occupation.
        EXPECT_LT(std::fabs(ionised) / (1e6 * std::max(c.ND, c.NA)), 0.99) << c.material;
    }
}

// What broke: the materials loader refused every non-finite number, also the
// ones with a meaning: an infinite Mott reference density leaves the donors'
// isolated-level statistics unblended, a NaN binding energy takes the donors
// out of partial ionisation. A per-user file with either did not load.
TEST(PoissonSolver, NonFiniteIonisationParametersOfTheMaterialsFileKeepTheirMeaning)
{
    namespace fs = std::filesystem;
    using Json = nlohmann::ordered_json;
    const fs::path dir = fs::temp_directory_path() / ("quorvane_nonfinite_" + std::to_string(::getpid()));
    const Json shipped = Json::parse(test::read_file(fixtures::shipped_materials_path()));
    // The shipped file with one parameter of GaAs written as `text`.
    const auto with_gaas = [&](const char* key, const char* text) {
        Json doc = shipped;
        for (auto& m : doc["materials"])
            if (m["name"] == "GaAs")
                m["params"][key] = text;
        const fs::path p = dir / (std::string(key) + ".json");
        test::write_file(p, doc.dump(1));
        return p;
    };
    const std::vector<LayerSpec> slab { layer("GaAs", 2000, 1e17) };
    const PoissonSolveOptions partial { .ohmic_contact = true, .fully_ionized = false };
    const auto mid_fraction = [](const PoissonSolverResult& r) {
        const std::size_t mid = r.x_nm.size() / 2;
        return r.ND_ionized_m3[mid] / r.ND_m3[mid];
    };

    // Infinite reference density: the isolated level, 1/(1 + 2 exp((Ef - ED)/kT)).
    {
        const MaterialDB mats = load_materials_database(with_gaas("Ed_ref_cm3", "inf"));
        Poisson1DSolver s;
        const auto r = s.solve(mats, slab, partial);
        ASSERT_TRUE(r.converged);
        const auto& st = s.state();
        const std::size_t mid = r.x_nm.size() / 2;
        const double Ec = st.Ec_base[mid] - r.phi_V[mid];
        const double isolated = 1.0 / (1.0 + 2.0 * std::exp((*st.Ef - (Ec - st.Ed_bind_eV[mid])) / *st.VT));
        EXPECT_NEAR(mid_fraction(r) / isolated, 1.0, 1e-9);
        // With the shipped Mott density GaAs at 1e17 is nearly fully ionised.
        Poisson1DSolver blended;
        const double shipped_fraction = mid_fraction(
            blended.solve(load_materials_database(fixtures::shipped_materials_path()), slab, partial));
        EXPECT_LT(mid_fraction(r), 0.8);
        EXPECT_GT(shipped_fraction, 0.9);
    }
    // NaN binding energy: every donor counts as ionised, as under full ionisation.
    {
        const MaterialDB mats = load_materials_database(with_gaas("Ed_eV", "nan"));
        Poisson1DSolver s;
        const auto r = s.solve(mats, slab, partial);
        ASSERT_TRUE(r.converged);
        EXPECT_EQ(r.ND_ionized_m3, r.ND_m3);
        Poisson1DSolver full;
        const auto f = full.solve(mats, slab, { .ohmic_contact = true, .fully_ionized = true });
        for (std::size_t i = 0; i < r.x_nm.size(); i += 100)
            EXPECT_NEAR(r.phi_V[i], f.phi_V[i], 1e-9) << i;
    }
    // A non-finite permittivity has no meaning.
    EXPECT_EQ(message_of([&] {
        load_materials_database(with_gaas("eps_r", "nan"));
    }),
        "GaAs: parameter 'eps_r' is not a finite number: 'nan'");
    fs::remove_all(dir);
}

// An insulator's masses give no carriers, so the file may give them as zero:
// the solve is the same, and the intrinsic level in the insulator is then its
// mid-gap instead of NaN.
TEST(PoissonSolver, InsulatorWithZeroMassesSolvesAsWithItsOwn)
{
    MaterialDB zero = test_mats();
    BinaryMaterialFields ox = zero.at("SiO2").as_binary()->fields();
    ox.me = ox.mh = ox.mlh = 0.0;
    zero.set("SiO2", std::make_shared<BinaryMaterial>(ox));
    const std::vector<LayerSpec> mos { layer("SiO2", 10), layer("GaAs", 300, 1e17) };
    const PoissonSolveOptions opt { .schottky_Bn_eV = 0.8, .fully_ionized = false };
    Poisson1DSolver a, b;
    const auto own = a.solve(test_mats(), mos, opt);
    const auto r = b.solve(zero, mos, opt);
    ASSERT_TRUE(r.converged);
    EXPECT_EQ(r.phi_V, own.phi_V);
    EXPECT_EQ(r.n_m3, own.n_m3);
    for (std::size_t i = 0; i < r.x_nm.size(); ++i) {
        if (r.is_insulator[i])
            EXPECT_DOUBLE_EQ(r.Ei_eV[i], 0.5 * (r.Ec_eV[i] + r.Ev_eV[i])) << i;
        else
            EXPECT_EQ(r.Ei_eV[i], own.Ei_eV[i]) << i;
    }
}

// What broke: a donor level several volts below the Fermi level (a 5 V gate
// on a 77 K MOS structure, donors partially ionised) made ND y and (1 + y)^2
// overflow in the donor slope; inf/inf put NaN into the Jacobian and the solve
// died in the linear solve instead of converging.
TEST(PoissonSolver, DonorLevelFarBelowTheFermiLevelKeepsTheJacobianFinite)
{
    // One donor node, carriers off, no Mott reference: drho is the slope of
    // the isolated-level donors alone, -q ND y / (VT (1 + y)^2) with
    // y = 2 exp(min(x, 700)), here evaluated in logarithms.
    Poisson1DSolver s;
    const double VT = kT_eV(77.0);
    const double ND = 1e23;
    s.state().Ef = 0.0;
    s.state().VT = VT;
    s.state().Ec_base = { 0.0 };
    s.state().Eg_eV = { 1.5 };
    s.state().Ev_base = { -1.5 };
    s.state().Nc = { 4.4e23 };
    s.state().Nv = { 9e24 };
    s.state().ND = { ND };
    s.state().NA = { 0.0 };
    s.state().Ed_bind_eV = { 0.006 };
    s.state().Ea_bind_eV = { 0.026 };
    s.state().Ed_ref_m3 = { std::numeric_limits<double>::infinity() };
    s.state().Ea_ref_m3 = { std::numeric_limits<double>::infinity() };
    s.state().ioniz_c = { 1.0 };
    s.state().use_schenk = { 0 };
    s.state().is_insulator = { 0 };
    s.state().include_electrons = false;
    s.state().include_holes = false;
    for (double x : { 10.0, 300.0, 640.0, 660.0, 700.0, 2000.0 }) {
        // (Ef - ED)/VT = x at the potential phi = x VT - Ed.
        const auto c = s.rho_and_drho({ x * VT - 0.006 });
        const double ln_y = std::log(2.0) + std::min(x, 700.0);
        const double expected = -q * ND / VT * std::exp(ln_y - 2.0 * std::log1p(std::exp(ln_y)));
        ASSERT_TRUE(std::isfinite(c.drho[0])) << x;
        EXPECT_NEAR(c.drho[0] / expected, 1.0, 1e-9) << x;
    }
    // The whole solve: the gate drives the interface nodes far into accumulation.
    const auto r = solve_stack_surface_bending(test_mats(), { layer("SiO2", 20), layer("GaAs", 200, 1e17) },
        { .T = 77.0, .fully_ionized = false, .phi0_V = 5.0 });
    EXPECT_TRUE(r.converged);
}

TEST(PoissonSolver, ConvergenceThresholdFloor)
{
    const std::vector<double> eps_face(10, 11.7 * eps0);
    const std::vector<double> phi(11, 0.5);
    struct Case {
        double dx_nm, floor;
    };
    const Case cases[] = { { 1.0, 2.30e-08 }, { 0.5, 9.20e-08 }, { 0.25, 3.68e-07 }, { 0.1, 2.30e-06 },
        { 0.05, 9.20e-06 } };
    for (const auto& c : cases) {
        // The threshold without a tolerance is twice the round-off floor.
        const double t = detail::Poisson1DState::_converged_tol(0.0, eps_face, phi, c.dx_nm * 1e-9);
        EXPECT_NEAR(t, 2.0 * c.floor, 0.01 * c.floor) << c.dx_nm;
        const double with_tol = detail::Poisson1DState::_converged_tol(1e-6, eps_face, phi, c.dx_nm * 1e-9);
        if (c.dx_nm >= 0.25)
            EXPECT_EQ(with_tol, 1e-6) << c.dx_nm;
        else
            EXPECT_DOUBLE_EQ(with_tol, t) << c.dx_nm;
    }
    EXPECT_EQ(detail::Poisson1DState::_converged_tol(1e-6, eps_face, phi, 0.0), 1e-6);
    EXPECT_EQ(detail::Poisson1DState::_converged_tol(1e-6, {}, phi, 1e-12), 1e-6);
    // Potentials above 1 V raise the floor in proportion.
    const std::vector<double> big(11, -4.0);
    EXPECT_DOUBLE_EQ(detail::Poisson1DState::_converged_tol(0.0, eps_face, big, 1e-10),
        4.0 * detail::Poisson1DState::_converged_tol(0.0, eps_face, phi, 1e-10));
}

// ---------------------------------------------------------------- bulk physics

TEST(PoissonSolver, NeutralBulkAndMassAction)
{
    struct Case {
        const char* material;
        double ND, NA, T;
        bool fully;
    };
    const Case cases[] = {
        { "GaAs", 1e15, 0, 300, true },
        { "GaAs", 1e15, 0, 300, false },
        { "Si", 0, 1e15, 300, true },
        { "Si", 1e15, 0, 400, false },
    };
    for (const auto& c : cases) {
        Poisson1DSolver s;
        const auto r = s.solve(test_mats(), { layer(c.material, 2000, c.ND, c.NA) },
            { .T = c.T, .ohmic_contact = true, .fully_ionized = c.fully });
        ASSERT_TRUE(r.converged) << c.material;
        EXPECT_FALSE(r.neutral_bracket_failed);
        const std::size_t mid = r.x_nm.size() / 2;
        const auto ch = s.rho_and_drho(r.phi_V);
        EXPECT_LT(std::fabs(ch.rho[mid]) / (q * 1e6 * std::max(c.ND, c.NA)), 1e-6) << c.material;
        // Non-degenerate: n p = ni^2 up to the Fermi-Dirac correction (~1e-3 here).
        const double np = r.n_m3[mid] * r.p_m3[mid];
        const double ni2 = r.ni_m3[mid] * r.ni_m3[mid];
        EXPECT_NEAR(np / ni2, 1.0, 3e-3) << c.material << " " << c.T;
        // The majority density is the doping (the donors are ionised almost fully at 1e15).
        if (c.ND > 0)
            EXPECT_NEAR(r.n_m3[mid] / (c.ND * 1e6), 1.0, c.fully ? 1e-6 : 0.05) << c.material;
        else
            EXPECT_NEAR(r.p_m3[mid] / (c.NA * 1e6), 1.0, 1e-6) << c.material;
        // Flat bands: an ohmic contact on uniform material bends nothing.
        EXPECT_NEAR(r.phi0_V, r.phiL_V, 1e-6);
    }
}

TEST(PoissonSolver, SchottkyDepletionWidthMatchesClosedForm)
{
    struct Case {
        double ND_cm3, Bn_eV, thickness_nm;
    };
    const Case cases[] = { { 1e17, 0.8, 1000 }, { 1e16, 0.8, 2000 }, { 3e17, 0.7, 500 } };
    for (const auto& c : cases) {
        const auto r = solve_stack_surface_bending(test_mats(), { layer("GaAs", c.thickness_nm, c.ND_cm3) },
            { .schottky_Bn_eV = c.Bn_eV, .dx_nm = 0.5 });
        ASSERT_TRUE(r.converged);
        // The barrier: surface conduction-band edge Bn above the Fermi level.
        EXPECT_NEAR(r.Ec_abs_eV[0] - r.Ef_abs_eV, c.Bn_eV, 1e-12);
        const double N = c.ND_cm3 * 1e6;
        const double Vbi = c.Bn_eV - r.Ec_eV.back(); // barrier minus (Ec - Ef) of the bulk
        const double eps = 12.9 * eps0;
        const double W = std::sqrt(2.0 * eps * (Vbi - kT_eV(300)) / (q * N));
        // Depleted charge per area over q N: the depletion width of the closed form.
        double Q = 0.0;
        const double dx = (r.x_nm[1] - r.x_nm[0]) * 1e-9;
        for (std::size_t i = 0; i < r.x_nm.size(); ++i) {
            const double w = (i == 0 || i + 1 == r.x_nm.size()) ? 0.5 : 1.0;
            Q += w * (r.ND_m3[i] - r.n_m3[i] + r.p_m3[i]) * dx;
        }
        EXPECT_NEAR(Q / N / W, 1.0, 0.02) << "ND " << c.ND_cm3 << ": W " << W * 1e9 << " nm";
        // Surface field from Gauss's law: eps E = q N W.
        const double E0 = (r.phi_V[1] - r.phi_V[0]) / dx;
        EXPECT_NEAR(eps * E0 / (q * N * W), 1.0, 0.03);
    }
}

// What broke: the sheet-charge surface row held eps dphi/dx = +Qs, the wrong
// sign for Gauss's law, so a negative sheet accumulated electrons and the
// stack carried twice the sheet charge instead of none.
TEST(PoissonSolver, SheetChargeSurfaceKeepsTheStackNeutral)
{
    for (double ns : { 5e11, 2e12 }) {
        Poisson1DSolver s;
        const auto r = s.solve(test_mats(), { layer("GaAs", 1000, 1e17) },
            { .surface_ns_cm2 = ns, .dx_nm = 0.5, .use_surface_sheet_bc = true });
        ASSERT_TRUE(r.converged);
        const double Qs = -q * ns * 1e4;
        EXPECT_DOUBLE_EQ(s.state().surface_Qs_Cpm2, Qs);
        const auto ch = s.rho_and_drho(r.phi_V);
        const double dx = *s.state().dx_m;
        double Qsc = 0.0;
        for (std::size_t i = 1; i + 1 < r.x_nm.size(); ++i)
            Qsc += ch.rho[i] * dx;
        EXPECT_NEAR((Qsc + Qs) / Qs, 0.0, 1e-4) << ns;
        // Gauss's law with no field outside: eps dphi/dx = -Qs at the surface, so
        // a sheet of electrons bends the bands of n-type material upwards.
        const double eps = 12.9 * eps0;
        EXPECT_NEAR(eps * (r.phi_V[1] - r.phi_V[0]) / dx / -Qs, 1.0, 1e-9) << ns;
        EXPECT_GT(r.Ec_eV.front(), r.Ec_eV.back() + 0.1) << ns;
        // Depletion width ns/ND: the charge sits within it.
        const double W_nm = ns / 1e17 * 1e7;
        const auto deep = node_at(r, 2.5 * W_nm + 100.0);
        EXPECT_LT(std::fabs(ch.rho[deep]), 1e-3 * q * 1e23);
        EXPECT_EQ(r.phi_V.back(), r.phiL_V);
        EXPECT_NE(r.phi_V.front(), r.phi0_V);
    }
}

TEST(PoissonSolver, GaAsAlGaAsBandLineUp)
{
    const double x = 0.3;
    const auto r = solve_stack_surface_bending(test_mats(),
        { layer("AlGaAs", 300, 1e17, 0, x), layer("GaAs", 700, 1e17) },
        { .ohmic_contact = true, .dx_nm = 0.5 });
    ASSERT_TRUE(r.converged);
    const std::size_t k = node_at(r, 300.0); // interface node, owned by GaAs
    const double dEc = 0.773 * x;
    const double dEg = 1.247 * x;
    // The potential is continuous: across the interface it changes by about
    // one node's worth of field, and the band steps are the offsets.
    const double dphi = 0.5 * std::fabs(r.phi_V[k + 1] - r.phi_V[k - 1]);
    EXPECT_NEAR(r.Ec_eV[k - 1] - r.Ec_eV[k], dEc, 1.5 * dphi + 1e-4);
    EXPECT_NEAR(r.Ev_eV[k] - r.Ev_eV[k - 1], dEg - dEc, 1.5 * dphi + 1e-4);
    EXPECT_LT(dphi, 0.01);
    // Far from the junction each side is neutral bulk: Ef - Ec = kT eta(ND/Nc)
    // with its own density of states; the difference is the built-in step.
    const std::size_t a = node_at(r, 100.0), b = node_at(r, 900.0);
    const double kT = kT_eV(300);
    const double eta_al = eta_for_density(1e23 / r.Nc_m3[a]);
    const double eta_ga = eta_for_density(1e23 / r.Nc_m3[b]);
    EXPECT_NEAR(r.Ec_eV[a], -kT * eta_al, 1e-3);
    EXPECT_NEAR(r.Ec_eV[b], -kT * eta_ga, 1e-3);
    // Ec_a - Ec_b = dEc - (phi_a - phi_b) = kT (eta_ga - eta_al).
    EXPECT_NEAR(r.phi_V[a] - r.phi_V[b], dEc - kT * (eta_ga - eta_al), 1e-3);
}

TEST(PoissonSolver, PnJunctionBuiltInPotential)
{
    for (double T : { 300.0, 400.0 }) {
        const auto r = solve_stack_surface_bending(test_mats(),
            { layer("GaAs", 1500, 0, 1e16), layer("GaAs", 1500, 1e16) },
            { .T = T, .ohmic_contact = true, .dx_nm = 1.0 });
        ASSERT_TRUE(r.converged);
        const double ni = r.ni_m3.back();
        const double Vbi = kT_eV(T) * std::log(1e22 * 1e22 / (ni * ni));
        EXPECT_NEAR(r.phiL_V - r.phi0_V, Vbi, 3e-3) << T;
    }
}

TEST(PoissonSolver, SubstrateReservoirSetsTheBulkReference)
{
    LayerSpec sub = layer("GaAs", 1.0, 1e17);
    const auto with = solve_stack_surface_bending(
        test_mats(), { layer("GaAs", 200, 0, 1e15) }, { .schottky_Bn_eV = 0.8, .substrate_layer = sub });
    const auto bulk =
        solve_stack_surface_bending(test_mats(), { layer("GaAs", 200, 1e17) }, { .schottky_Bn_eV = 0.8 });
    ASSERT_TRUE(with.substrate_reservoir);
    EXPECT_FALSE(bulk.substrate_reservoir);
    const auto& res = *with.substrate_reservoir;
    EXPECT_EQ(res.material, "GaAs");
    EXPECT_FALSE(res.x);
    EXPECT_DOUBLE_EQ(res.ND_m3, 1e23);
    EXPECT_DOUBLE_EQ(res.Ed_ref_cm3, mott_density_cm3(0.067, 0.006)); // stays in cm^-3
    EXPECT_DOUBLE_EQ(res.Nc_m3, bulk.Nc_m3.back());
    EXPECT_NEAR(with.Ef_abs_eV, bulk.Ef_abs_eV, 1e-12);
}

// ---------------------------------------------------------------- convergence

TEST(PoissonSolver, NewtonConvergesInFewIterations)
{
    struct Case {
        const char* name;
        std::vector<LayerSpec> layers;
        PoissonSolveOptions opt;
    };
    const std::vector<Case> cases {
        { "Schottky diode", { layer("GaAs", 1000, 1e17) }, { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 } },
        { "modulation-doped AlGaAs/GaAs",
            { layer("GaAs", 5, 5e18), layer("AlGaAs", 40, 2e18, 0, 0.3), layer("AlGaAs", 10, 0, 0, 0.3),
                layer("GaAs", 500, 0, 1e15) },
            { .schottky_Bn_eV = 0.7, .dx_nm = 0.5 } },
        { "pn junction", { layer("GaAs", 500, 0, 1e17), layer("GaAs", 500, 1e17) },
            { .ohmic_contact = true, .dx_nm = 0.5 } },
    };
    for (const auto& c : cases) {
        for (bool fully : { true, false }) {
            auto o = c.opt;
            o.fully_ionized = fully;
            o.T = 300.0;
            const auto warm = solve_stack_surface_bending(test_mats(), c.layers, o);
            EXPECT_TRUE(warm.converged) << c.name;
            EXPECT_LE(warm.iterations, 16) << c.name << " at 300 K";
            // Cold solves start from the 300 K solution, as the solve pipeline does.
            o.T = 77.0;
            o.phi_init_V = warm.phi_V;
            const auto cold = solve_stack_surface_bending(test_mats(), c.layers, o);
            EXPECT_TRUE(cold.converged) << c.name;
            EXPECT_LE(cold.iterations, 40) << c.name << " at 77 K";
            // Near the solution the iteration converges quadratically: a start
            // at the solution passes at once.
            o.phi_init_V = cold.phi_V;
            const auto again = solve_stack_surface_bending(test_mats(), c.layers, o);
            EXPECT_EQ(again.iterations, 1) << c.name;
            EXPECT_TRUE(again.converged);
            EXPECT_EQ(again.phi_V, cold.phi_V);
        }
    }
}

TEST(PoissonSolver, IterationLimitReachedIsReportedNotRaised)
{
    const auto r = solve_stack_surface_bending(
        test_mats(), { layer("GaAs", 1000, 1e17) }, { .schottky_Bn_eV = 0.8, .max_iter = 2 });
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 2);
    EXPECT_EQ(r.max_iter, 2);
    EXPECT_GE(r.residual_max, 1e-6);
    // Entry defaults differ only in tol and max_iter.
    EXPECT_EQ(
        solve_stack_surface_bending(test_mats(), { layer("GaAs", 100, 1e17) }, { .ohmic_contact = true })
            .max_iter,
        1000);
    EXPECT_EQ(Poisson1DSolver()
                  .solve(test_mats(), { layer("GaAs", 100, 1e17) }, { .ohmic_contact = true })
                  .max_iter,
        3000);
}

// One entry takes the materials as a path or as a loaded database: the same
// record either way, and a path is read only once the request's own checks
// have passed.
TEST(PoissonSolver, PathAndLoadedDatabaseSolveAlike)
{
    const std::vector<LayerSpec> st { layer("GaAs", 200, 1e17) };
    const PoissonSolveOptions opt { .schottky_Bn_eV = 0.8, .fully_ionized = false };
    fixtures::expect_same_record(solve_stack_surface_bending(kMaterialsPath, st, opt),
        solve_stack_surface_bending(test_mats(), st, opt), "solve_stack_surface_bending");
    fixtures::expect_same_record(Poisson1DSolver().solve(kMaterialsPath, st, opt),
        Poisson1DSolver().solve(test_mats(), st, opt), "Poisson1DSolver::solve");
    const std::string missing = std::string(QUORVANE_TEST_DATA_DIR) + "/no_such_materials.json";
    EXPECT_EQ(message_of([&] {
        solve_stack_surface_bending(missing, st, { .max_iter = 0 });
    }),
        "max_iter must be at least 1, got 0");
    EXPECT_THROW(solve_stack_surface_bending(missing, st, opt), MissingFileError);
}

// ---------------------------------------------------------------- boundary models

TEST(PoissonSolver, SurfaceModelsAndBoundaryValues)
{
    const std::vector<LayerSpec> n_stack { layer("GaAs", 500, 1e17) };
    // Pinned at the intrinsic level by default.
    auto r = solve_stack_surface_bending(test_mats(), n_stack, {});
    EXPECT_NEAR(r.Ei_abs_eV[0], r.Ef_abs_eV, 1e-12);
    EXPECT_EQ(r.phi_V.front(), r.phi0_V);
    EXPECT_EQ(r.phi_V.back(), r.phiL_V);
    r = solve_stack_surface_bending(test_mats(), n_stack, { .Delta_pin_eV = 0.2 });
    EXPECT_NEAR(r.Ef_abs_eV - r.Ei_abs_eV[0], 0.2, 1e-12);
    // Prescribed surface potential wins over every model.
    r = solve_stack_surface_bending(test_mats(), n_stack, { .schottky_Bn_eV = 0.8, .phi0_V = -0.3 });
    EXPECT_EQ(r.phi0_V, -0.3);
    // A contact voltage raises the Schottky phi0 by the same amount.
    const auto r0 = solve_stack_surface_bending(test_mats(), n_stack, { .schottky_Bn_eV = 0.8 });
    const auto r1 = solve_stack_surface_bending(
        test_mats(), n_stack, { .schottky_Bn_eV = 0.8, .contact_voltage_V = 0.1 });
    EXPECT_NEAR(r1.phi0_V - r0.phi0_V, 0.1, 1e-12);
    // Open rear: the surface is held, the rear floats with zero field.
    r = solve_stack_surface_bending(test_mats(), n_stack, { .schottky_Bn_eV = 0.8, .rear_neumann = true });
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.phi_V.front(), r.phi0_V);
    const std::size_t N = r.x_nm.size();
    EXPECT_NEAR(r.phi_V[N - 1], r.phi_V[N - 2], 1e-9);
    // Rear potential shifts the whole solution.
    const auto shifted =
        solve_stack_surface_bending(test_mats(), n_stack, { .schottky_Bn_eV = 0.8, .phiL_V = 0.25 });
    EXPECT_NEAR(shifted.Ef_abs_eV, r0.Ef_abs_eV - 0.25, 1e-9);
    EXPECT_NEAR(shifted.phi_V[N / 2] - r0.phi_V[N / 2], 0.25, 1e-6);
}

TEST(PoissonSolver, FixedEndsSheetChargeAddsToTheFirstFace)
{
    // With fixed ends a sheet charge enters only the row of node 1.
    const std::vector<LayerSpec> st { layer("GaAs", 300, 1e17) };
    const auto a = solve_stack_surface_bending(test_mats(), st, { .phi0_V = -0.5 });
    const auto b = solve_stack_surface_bending(test_mats(), st, { .surface_ns_cm2 = 1e11, .phi0_V = -0.5 });
    EXPECT_TRUE(b.converged);
    EXPECT_EQ(a.phi_V.front(), b.phi_V.front());
    EXPECT_NE(a.phi_V[1], b.phi_V[1]);
    // surface_Qs_Cpm2 wins over surface_ns_cm2, also when 0.
    Poisson1DSolver s;
    s.solve(test_mats(), st, { .surface_ns_cm2 = 1e12, .surface_Qs_Cpm2 = 0.0, .phi0_V = -0.5 });
    EXPECT_EQ(s.state().surface_Qs_Cpm2, 0.0);
    s.solve(test_mats(), st, { .cv_mode = true, .phi0_V = -0.5 });
    EXPECT_TRUE(s.state().cv_high_frequency);
}

TEST(PoissonSolver, QuasiFermiLevelsPinnedToTheMetal)
{
    const std::vector<LayerSpec> st { layer("GaAs", 500, 1e17) };
    const auto r = solve_stack_surface_bending(
        test_mats(), st, { .schottky_Bn_eV = 0.8, .contact_voltage_V = 0.2, .pin_hole_qfl_to_metal = true });
    ASSERT_TRUE(r.Fp_eV);
    EXPECT_FALSE(r.Fn_eV);
    EXPECT_FALSE(r.has("Fn_eV"));
    EXPECT_TRUE(r.has("Fp_abs_eV"));
    for (std::size_t i = 0; i < r.x_nm.size(); i += 97) {
        EXPECT_NEAR((*r.Fp_eV)[i], -0.2, 1e-12);
        EXPECT_NEAR((*r.Fp_abs_eV)[i], r.Ef_abs_eV - 0.2, 1e-12);
    }
    EXPECT_EQ(r.Ef_shift_eV, r.Ef_abs_eV); // metal pinning keeps the bulk reference
    // Without a contact voltage nothing is pinned.
    const auto z = solve_stack_surface_bending(
        test_mats(), st, { .schottky_Bn_eV = 0.8, .pin_hole_qfl_to_metal = true });
    EXPECT_FALSE(z.Fp_eV);
}

TEST(PoissonSolver, GivenProfilesPutTheRecordOnTheAbsoluteScale)
{
    const std::vector<LayerSpec> st { layer("GaAs", 200, 1e17) };
    const auto base = solve_stack_surface_bending(test_mats(), st, { .ohmic_contact = true });
    const std::size_t N = base.x_nm.size();
    const auto r = solve_stack_surface_bending(
        test_mats(), st, { .ohmic_contact = true, .Fn_profile_eV = std::vector<double>(N, base.Ef_abs_eV) });
    EXPECT_EQ(r.Ef_shift_eV, 0.0);
    EXPECT_EQ(r.Ef_eV, 0.0);
    EXPECT_EQ(r.Ec_eV, r.Ec_abs_eV);
    ASSERT_TRUE(r.Fn_eV);
    EXPECT_EQ(*r.Fn_eV, *r.Fn_abs_eV);
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(base.Ev_abs_eV[i], base.Ec_abs_eV[i] - base.Eg_eV[i]);
        EXPECT_NEAR(base.Ec_eV[i] + base.Ef_shift_eV, base.Ec_abs_eV[i], 1e-12);
    }
}

// What broke: the neutral-point search on an insulator surface node (charge
// zero at any potential) returned -2 V at once and reported nothing.
TEST(PoissonSolver, NeutralSearchOnAnInsulatorSurfaceReportsFailure)
{
    const std::vector<LayerSpec> st { layer("SiO2", 10), layer("Si", 300, 0, 1e16) };
    auto r = solve_stack_surface_bending(test_mats(), st, { .use_surface_sheet_bc = true });
    EXPECT_TRUE(r.neutral_bracket_failed);
    EXPECT_EQ(r.phi0_V, 0.0);
    r = solve_stack_surface_bending(test_mats(), st, { .ohmic_contact = true });
    EXPECT_TRUE(r.neutral_bracket_failed);
    EXPECT_EQ(r.phi0_V, 0.0);
    // A semiconductor surface finds its neutral point.
    r = solve_stack_surface_bending(
        test_mats(), { layer("Si", 300, 0, 1e16) }, { .use_surface_sheet_bc = true });
    EXPECT_FALSE(r.neutral_bracket_failed);
}

// ---------------------------------------------------------------- record

TEST(PoissonSolver, RecordHasTheFortyTwoKeys)
{
    const auto& k = PoissonSolverResult::keys();
    EXPECT_EQ(std::set<std::string_view>(k.begin(), k.end()).size(), 42u);
    EXPECT_EQ(k.front(), "x_nm");
    EXPECT_EQ(k.back(), "external_charge_Cpm3");
    const auto r =
        solve_stack_surface_bending(kMaterialsPath, { layer("GaAs", 50, 1e17) }, { .schottky_Bn_eV = 0.8 });
    for (auto key : k) {
        const bool optional = key == "Fn_eV" || key == "Fp_eV" || key == "Fn_abs_eV" || key == "Fp_abs_eV"
            || key == "substrate_reservoir" || key == "external_charge_Cpm3";
        EXPECT_EQ(r.has(key), !optional) << key;
    }
    EXPECT_FALSE(r.has("temperature_K"));
    ASSERT_NE(r.series("n_m3"), nullptr);
    EXPECT_EQ(r.series("n_m3"), &r.n_m3);
    EXPECT_EQ(r.series("Fn_eV"), nullptr);
    EXPECT_EQ(r.series("converged"), nullptr);
    for (auto key : { "x_nm", "phi_V", "Ec_eV", "Nc_m3", "ni_m3", "mu_n_cm2Vs", "dEg_bgn_eV", "ND_ionized_m3",
             "NA_ionized_m3" })
        EXPECT_EQ(r.series(key)->size(), r.x_nm.size()) << key;
    // A record the solver did not fill holds no ionised densities.
    EXPECT_FALSE(PoissonSolverResult {}.has("ND_ionized_m3"));
    EXPECT_EQ(PoissonSolverResult {}.series("NA_ionized_m3"), nullptr);
}

// The ionised dopant densities are the dopant charge of the solution: with the
// carriers they give the space charge the solve balanced, and under full
// ionisation they are the doping itself.
TEST(PoissonSolver, IonisedDopantDensitiesAreTheChargeTheSolveUsed)
{
    const std::vector<LayerSpec> stack { layer("GaAs", 40, 1e18), layer("GaAsOwnIon", 40, 0, 3e17),
        layer("SiO2", 5), layer("GaAs", 100, 1e17, 2e16) };
    for (const bool fully : { false, true }) {
        Poisson1DSolver s;
        const auto r =
            s.solve(test_mats(), stack, { .T = 77.0, .ohmic_contact = true, .fully_ionized = fully });
        ASSERT_TRUE(r.converged) << fully;
        const auto ch = s.rho_and_drho(r.phi_V);
        double partial = 0.0;
        for (std::size_t i = 0; i < r.x_nm.size(); ++i) {
            const double rho = q * (r.p_m3[i] - r.n_m3[i] + r.ND_ionized_m3[i] - r.NA_ionized_m3[i]);
            EXPECT_NEAR(rho, ch.rho[i], 1e-9 * q * 1e24) << i;
            if (r.is_insulator[i]) {
                EXPECT_EQ(r.ND_ionized_m3[i], 0.0);
                EXPECT_EQ(r.NA_ionized_m3[i], 0.0);
            } else if (fully) {
                EXPECT_EQ(r.ND_ionized_m3[i], r.ND_m3[i]) << i;
                EXPECT_EQ(r.NA_ionized_m3[i], r.NA_m3[i]) << i;
            } else {
                EXPECT_LE(r.ND_ionized_m3[i], r.ND_m3[i]) << i;
                EXPECT_LE(r.NA_ionized_m3[i], r.NA_m3[i]) << i;
                partial = std::max(partial, 1.0 - r.NA_ionized_m3[i] / std::max(r.NA_m3[i], 1.0));
            }
        }
        if (!fully) {
            EXPECT_GT(partial, 0.1) << "acceptors at 77 K are partly neutral";
        }
    }
}

TEST(PoissonSolver, RefusesBadInput)
{
    const std::vector<LayerSpec> st { layer("GaAs", 100, 1e17) };
    const std::size_t N = 101;
    struct Case {
        const char* what;
        PoissonSolveOptions opt;
        std::string message;
    };
    const std::vector<Case> cases {
        { "open rear with sheet surface", { .use_surface_sheet_bc = true, .rear_neumann = true },
            "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined with a "
            "sheet-charge "
            "(Neumann) surface." },
        { "external charge", { .external_charge_Cpm3 = std::vector<double>(N - 1, 0.0) },
            "external_charge_Cpm3 must have shape (N,)." },
        { "initial potential", { .phi_init_V = std::vector<double>(N + 1, 0.0) },
            "phi_init_V must have shape (N,)." },
        { "electron profile", { .Fn_profile_eV = std::vector<double> {} },
            "Fn_profile_eV must have shape (N,)." },
        { "hole profile", { .Fp_profile_eV = std::vector<double>(3, 0.0) },
            "Fp_profile_eV must have shape (N,)." },
        { "no surface model", { .Delta_pin_eV = std::nullopt },
            "Delta_pin_eV is None, but boundary needs pinned-surface condition. Set the UI surface pinning "
            "value "
            "(surface_value), or use Schottky/Ohmic." },
        { "no iterations", { .max_iter = 0 }, "max_iter must be at least 1, got 0" },
        { "zero temperature", { .T = 0.0 }, "T must be a finite temperature above 0 K, got 0.0" },
        { "NaN temperature", { .T = std::nan("") }, "T must be a finite temperature above 0 K, got nan" },
        { "zero spacing", { .dx_nm = 0.0 }, "dx_nm must be > 0" },
        { "NaN in the initial potential",
            { .phi_init_V =
                    [] {
                        std::vector<double> v(101, 0.0);
                        v[7] = std::nan("");
                        return v;
                    }() },
            "phi_init_V must hold finite values; node 7 is nan." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of([&] {
            solve_stack_surface_bending(test_mats(), st, c.opt);
        }),
            c.message)
            << c.what;
        EXPECT_THROW(solve_stack_surface_bending(test_mats(), st, c.opt), InvalidValueError) << c.what;
    }
    EXPECT_EQ(message_of([&] {
        solve_stack_surface_bending(test_mats(), {}, {});
    }),
        "layers must hold at least one layer; the layer list is empty");
    EXPECT_EQ(message_of([&] {
        solve_stack_surface_bending(test_mats(), { layer("GaAs", 0.0) }, {});
    }),
        "the stack's total thickness must be > 0 nm, got 0.0 nm");
    EXPECT_THROW(solve_stack_surface_bending(test_mats(), { layer("Unobtainium", 10) }, {}), LookupError);
    // An accepted profile is a copy: the caller's array may change afterwards.
    std::vector<double> ext(N, 0.0);
    Poisson1DSolver s;
    s.solve(test_mats(), st, { .external_charge_Cpm3 = ext });
    ext[0] = 5.0;
    EXPECT_EQ((*s.state().external_charge_Cpm3)[0], 0.0);
}

// What broke: the threshold's round-off floor grows with the largest
// potential, so nothing was too large to converge: a Schottky bias of 1e300 V
// came back converged after one iteration with a residual of 6.8e292 C/m^3.
// A result converges only with a residual small against the structure's own
// charge: here q ND = 1.6e4 C/m^3, above eps/L^2 = 1.1e4 C/m^3 of the 100 nm
// layer. The iteration's tolerance does not loosen that either.
TEST(PoissonSolver, AResidualLargeAgainstItsChargeScaleIsNotConverged)
{
    const std::vector<LayerSpec> diode { layer("GaAs", 100, 1e17) };
    const double limit = Poisson1DSolver::RESIDUAL_CHARGE_FRACTION * q * 1e17 * 1e6;
    struct Case {
        const char* what;
        PoissonSolveOptions opt;
        bool converged;
    };
    const std::vector<Case> cases {
        { "reverse bias of 1 V", { .schottky_Bn_eV = 0.8, .contact_voltage_V = -1.0 }, true },
        // As the pipeline solves a biased contact on n-type: holes follow the metal.
        { "bias of 1e300 V",
            { .schottky_Bn_eV = 0.8, .contact_voltage_V = 1e300, .pin_hole_qfl_to_metal = true }, false },
        { "tolerance of 1e300 C/m^3, one step from the linear ramp",
            { .schottky_Bn_eV = 0.8,
                .tol = 1e300,
                .max_iter = 1,
                .start_guess = PoissonStartGuess::LinearRamp },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Poisson1DSolver solver;
        const PoissonSolverResult r = solver.solve(test_mats(), diode, c.opt);
        EXPECT_EQ(r.converged, c.converged) << "residual " << r.residual_max;
        if (c.converged)
            EXPECT_LT(r.residual_max, limit);
        else
            EXPECT_FALSE(r.residual_max <= limit) << r.residual_max;
    }

    // The scale of an undoped stack is the charge that bends its bands by 1 V.
    Poisson1DSolver undoped;
    const PoissonSolverResult r =
        undoped.solve(test_mats(), { layer("GaAs", 100) }, { .schottky_Bn_eV = 0.8 });
    EXPECT_TRUE(r.converged);
    const std::vector<double> eps_face(r.x_nm.size() - 1, r.eps_r[0] * eps0);
    EXPECT_NEAR(undoped.state()._charge_scale_Cpm3(eps_face), r.eps_r[0] * eps0 / 1e-14, 1e-9 * 1.1e4);
}

// A band gap the temperature has closed, or a gap or offset of the materials
// file that no solid has, is refused naming the layer (or the reservoir), the
// value and the temperature: GaAs at 5000 K came back converged with its
// valence band 1.08 eV above its conduction band.
TEST(PoissonSolver, BandsOutsideAnyPhysicalRangeAreRefusedNamingTheLayer)
{
    MaterialDB db = load_materials_database(fixtures::shipped_materials_path());
    const auto with = [&db](const char* name, auto edit) {
        BinaryMaterialFields f = db.at(name).as_binary()->fields();
        edit(f);
        MaterialDB out = db;
        out.set(name, std::make_shared<BinaryMaterial>(f));
        return out;
    };
    const MaterialDB huge_gap = with("InP", [](BinaryMaterialFields& f) {
        f.Eg_eV = 1e300;
    });
    const MaterialDB huge_offset = with("InP", [](BinaryMaterialFields& f) {
        f.dec_eV = -1e300;
    });
    const std::vector<LayerSpec> stack { layer("GaAs", 50, 1e17), layer("InP", 50, 1e17) };
    struct Case {
        const char* what;
        const MaterialDB* db;
        PoissonSolveOptions opt;
        std::string message;
    };
    const std::vector<Case> cases {
        { "GaAs at 5000 K", &db, { .T = 5000.0, .schottky_Bn_eV = 0.8 },
            "Layer 1 (GaAs): at the temperature (temperature_K) of 5000.0 K the band gap is -1.076 eV; a "
            "layer's band gap must stay above 0 eV at the temperature of the solve. Use a lower "
            "temperature." },
        { "a gap of 1e300 eV", &huge_gap, { .schottky_Bn_eV = 0.8 },
            "Layer 2 (InP): the band gap from the materials file is 1e+300 eV at 300.0 K; a band gap must "
            "be above 0 and at most 20 eV." },
        { "an offset of -1e300 eV", &huge_offset, { .schottky_Bn_eV = 0.8 },
            "Layer 2 (InP): the conduction-band offset (dec_eV) from the materials file is -1e+300 eV; it "
            "must be between -20 and 20 eV." },
        { "a reservoir with a gap of 1e300 eV", &huge_gap,
            { .schottky_Bn_eV = 0.8, .substrate_layer = layer("InP", 1, 1e17) },
            "Substrate (InP): the band gap from the materials file is 1e+300 eV at 300.0 K; a band gap "
            "must be above 0 and at most 20 eV." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LayerSpec> layers =
            c.opt.substrate_layer ? std::vector<LayerSpec> { layer("GaAs", 100, 1e17) } : stack;
        try {
            Poisson1DSolver().solve(*c.db, layers, c.opt);
            ADD_FAILURE() << "solved";
        } catch (const RequestValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A hot structure whose gaps stay open is solved.
    EXPECT_NO_THROW(Poisson1DSolver().solve(db, stack, { .T = 1500.0, .schottky_Bn_eV = 0.8 }));

    // The message names the layer whose parameters the node holds. The InP
    // layer's one node (11 + 6.5e-11 nm, 1 nm spacing) lies 2.4e-10 nm short
    // of its far interface: the meshing gives it to InP, and so must the message.
    try {
        Poisson1DSolver().solve(huge_gap,
            { layer("GaAs", 10.5, 1e17), layer("InP", 0.5 + 3e-10, 1e17), layer("GaAs", 40, 1e17) },
            { .schottky_Bn_eV = 0.8 });
        ADD_FAILURE() << "solved";
    } catch (const RequestValueError& e) {
        EXPECT_THAT(std::string(e.what()), ::testing::StartsWith("Layer 2 (InP): the band gap"));
    }
}

// What broke: the bulk Fermi level balanced uncapped carrier densities while
// the solve counts them softly capped, so the rear node of a degenerate or
// cold bulk kept a net charge (5e-11 of the doping at 5e18 cm^-3, 5e-10 at
// 10 K) and the potential bent by picovolts towards it.
TEST(PoissonSolver, BulkReferenceIsNeutralInTheSolversOwnCharge)
{
    struct Case {
        const char* what;
        double ND, NA, T;
        bool fully;
    };
    const Case cases[] = {
        { "degenerate n, partial ionisation", 5e18, 0, 300, false },
        { "degenerate n, fully ionised", 5e18, 0, 300, true },
        { "n at 10 K", 1e17, 0, 10, true },
        { "p at 77 K, partial ionisation", 0, 1e18, 77, false },
    };
    for (const auto& c : cases) {
        Poisson1DSolver s;
        const auto r = s.solve(test_mats(), { layer("GaAs", 100, c.ND, c.NA) },
            { .T = c.T, .ohmic_contact = true, .fully_ionized = c.fully });
        ASSERT_TRUE(r.converged) << c.what;
        const auto ch = s.rho_and_drho(r.phi_V);
        // The Fermi level's own stopping tolerance (1e-12 eV) allows ~1e-12 at 10 K.
        EXPECT_LT(std::fabs(ch.rho.back()) / (q * 1e6 * std::max(c.ND, c.NA)), 1e-11) << c.what;
    }
}

TEST(PoissonSolver, BulkFermiLevelSearch)
{
    Poisson1DSolver s;
    s.state().VT = kT_eV(300.0);
    const double VT = *s.state().VT;
    detail::Poisson1DState::BulkPoint b;
    b.Nc_L = 4.4e23;
    b.Nv_L = 9.0e24;
    b.EcL = 0.0;
    b.EvL = -1.424;
    b.fully_ionized = true;
    // Undoped: the intrinsic level.
    EXPECT_NEAR(s.state()._solve_bulk_Ef(b), -0.712 + 0.5 * VT * std::log(b.Nv_L / b.Nc_L), 1e-9);
    // Donors above the effective density of states: degenerate, above Ec.
    b.ND_L = 3.0 * b.Nc_L;
    const double Ef_deg = s.state()._solve_bulk_Ef(b);
    EXPECT_GT(Ef_deg, b.EcL);
    EXPECT_NEAR(capped_density(b.Nc_L, (Ef_deg - b.EcL) / VT), b.ND_L, 1e-9 * b.ND_L);
    // A lower band edge lowers the level by the same amount.
    detail::Poisson1DState::BulkPoint shifted = b;
    shifted.EcL -= 0.25;
    shifted.EvL -= 0.25;
    EXPECT_NEAR(s.state()._solve_bulk_Ef(shifted), Ef_deg - 0.25, 1e-9);
    // Partial ionisation: neutral with n = ND+ of the isolated-level statistics
    // blended by the Mott weight (here S = 0.5 and W = 0.5: w_d = 0.75).
    b.ND_L = 1e23;
    b.fully_ionized = false;
    b.Ed_bind_L = 0.1;
    b.Ed_ref_m3 = 1e23;
    b.Ea_bind_L = 0.026;
    b.Ea_ref_m3 = std::numeric_limits<double>::infinity();
    const double Ef = s.state()._solve_bulk_Ef(b);
    const double n = capped_density(b.Nc_L, (Ef - b.EcL) / VT);
    const double y = 2.0 * std::exp((Ef - (b.EcL - 0.1)) / VT);
    const double NDp = b.ND_L + 0.75 * (b.ND_L / (1.0 + y) - b.ND_L);
    EXPECT_NEAR(n / NDp, 1.0, 1e-9);
    // Not all donors ionise at 0.1 eV depth.
    EXPECT_LT(n, 0.95 * b.ND_L);
}

TEST(PoissonSolver, ThreeNodeStacksSolveInEveryBoundaryArrangement)
{
    const std::vector<LayerSpec> st { layer("GaAs", 1.0, 1e17) };
    const PoissonSolveOptions cases[] = {
        { .schottky_Bn_eV = 0.8 },
        { .schottky_Bn_eV = 0.8, .rear_neumann = true },
        { .surface_ns_cm2 = 1e10, .use_surface_sheet_bc = true },
    };
    for (const auto& o : cases) {
        const auto r = solve_stack_surface_bending(test_mats(), st, o);
        ASSERT_EQ(r.x_nm.size(), 3u);
        EXPECT_TRUE(r.converged);
        for (double v : r.phi_V)
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(PoissonSolver, OhmicContactsWithQuasiFermiProfilesRecentreBothEnds)
{
    // Terminal-bias form: flat quasi-Fermi levels 0.3 eV below the bulk level
    // move the neutral potential of both end nodes up by 0.3 V.
    const std::vector<LayerSpec> st { layer("GaAs", 300, 1e17) };
    const auto base = solve_stack_surface_bending(test_mats(), st, { .ohmic_contact = true });
    const std::size_t N = base.x_nm.size();
    const std::vector<double> F(N, base.Ef_abs_eV - 0.3);
    const auto r = solve_stack_surface_bending(test_mats(), st,
        { .ohmic_contact = true, .phi0_V = 0.0, .phiL_V = 0.0, .Fn_profile_eV = F, .Fp_profile_eV = F });
    EXPECT_TRUE(r.converged);
    EXPECT_FALSE(r.neutral_bracket_failed);
    EXPECT_NEAR(r.phi0_V, 0.3, 1e-6);
    EXPECT_NEAR(r.phiL_V, 0.3, 1e-6);
    EXPECT_EQ(r.Ef_shift_eV, 0.0);
    EXPECT_NEAR(r.Ef_abs_eV, base.Ef_abs_eV, 1e-12); // the bulk level is not solved again
}

// What broke: below about 17 K both carrier densities underflow at the
// search's starting level (0.2 eV from the minority band edge), the slope fell
// under 1e-30 and the starting level came back as the "neutral" Fermi level,
// so the whole band line-up of a cold solve was wrong without any notice.
TEST(PoissonSolver, BulkFermiLevelAtCryogenicTemperatures)
{
    for (double T : { 4.0, 10.0 }) {
        Poisson1DSolver s;
        s.state().VT = kT_eV(T);
        const double VT = *s.state().VT;
        const double scale = std::pow(T / 300.0, 1.5);
        detail::Poisson1DState::BulkPoint b;
        b.Nc_L = 4.4e23 * scale;
        b.Nv_L = 9.0e24 * scale;
        b.EcL = 0.0;
        b.EvL = -1.519;
        b.fully_ionized = true;
        b.ND_L = 1e23;
        const double Ef_n = s.state()._solve_bulk_Ef(b);
        EXPECT_NEAR(capped_density(b.Nc_L, (Ef_n - b.EcL) / VT) / b.ND_L, 1.0, 1e-9) << T;
        b.ND_L = 0.0;
        b.NA_L = 1e24;
        const double Ef_p = s.state()._solve_bulk_Ef(b);
        EXPECT_NEAR(capped_density(b.Nv_L, (b.EvL - Ef_p) / VT) / b.NA_L, 1.0, 1e-9) << T;
    }
    // Through a whole solve: the rear node is neutral bulk.
    const auto r = solve_stack_surface_bending(
        test_mats(), { layer("GaAs", 1000, 1e17) }, { .T = 10.0, .schottky_Bn_eV = 0.8, .dx_nm = 0.5 });
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.n_m3.back() / 1e23, 1.0, 1e-6);
    EXPECT_NEAR(r.Ec_abs_eV[0] - r.Ef_abs_eV, 0.8, 1e-12);
}

// ---------------------------------------------------------------- shipped data

// Silicon's valence density of states came from its band-edge hole masses
// alone (0.55 m0), so its intrinsic density was 31 % low (6.65e9 cm^-3) and
// every Si built-in potential about 19 mV off.
TEST(PoissonSolver, IntrinsicDensityOfEveryShippedSemiconductorMatchesPublishedValues)
{
    struct Published {
        const char* material;
        std::optional<double> x;
        double lo_cm3, hi_cm3; ///< spread of the published 300 K values
        const char* source;
    };
    const Published table[] = {
        { "GaAs", {}, 1.79e6, 2.25e6, "Sze & Ng 2nd ed. 1.79e6; Ioffe 2.1e6; Blakemore 1982 2.25e6" },
        { "SIGaAs", {}, 1.79e6, 2.25e6, "as GaAs" },
        { "AlAs", {}, 5.0, 20.0, "Ioffe about 10" },
        { "AlGaAs", 1.0, 5.0, 20.0, "AlAs end point" },
        { "InAs", {}, 7e14, 1.3e15, "Ioffe about 1e15" },
        { "InGaAs", 0.53, 5e11, 8e11, "In0.53Ga0.47As, Ioffe 6.3e11" },
        { "InGaAs_InP", {}, 5e11, 8e11, "Ioffe 6.3e11" },
        { "InP", {}, 1.0e7, 1.6e7, "Ioffe 1.3e7" },
        { "SIInP", {}, 1.0e7, 1.6e7, "as InP" },
        { "GaP", {}, 1.0, 4.0, "Ioffe about 2" },
        { "GaN", {}, 1e-10, 3.5e-10, "Ioffe Nc 2.3e18, Nv 4.6e19 with gaps 3.39-3.44 eV" },
        { "PGaN", {}, 1e-10, 3.5e-10, "as GaN" },
        { "Si", {}, 9.65e9, 1.08e10,
            "Altermatt 2003 9.65e9; Sproul & Green 1991 1.0e10; Green 1990 1.08e10" },
    };
    // Materials whose data are marked approximate and for which no measured
    // intrinsic density is published.
    const std::set<std::string> unpublished { "InAlAs_InP", "MnTe_NiAs", "MgTe_NiAs" };

    const MaterialDB mats = load_materials_database(fixtures::shipped_materials_path());
    std::set<std::string> covered(unpublished);
    for (const auto& c : table) {
        covered.insert(c.material);
        const auto r = solve_stack_surface_bending(
            mats, { layer(c.material, 200, 0, 0, c.x) }, { .T = 300.0, .ohmic_contact = true, .dx_nm = 1.0 });
        ASSERT_TRUE(r.converged) << c.material;
        const std::size_t mid = r.x_nm.size() / 2;
        const double ni = r.ni_m3[mid] / 1e6;
        EXPECT_GE(ni, c.lo_cm3) << c.material << ": ni " << ni << " cm^-3 (" << c.source << ")";
        EXPECT_LE(ni, c.hi_cm3) << c.material << ": ni " << ni << " cm^-3 (" << c.source << ")";
        // The undoped slab holds the intrinsic density itself (Fermi-Dirac
        // corrections reach 0.2 % in narrow-gap InAs).
        EXPECT_NEAR(std::sqrt(r.n_m3[mid] * r.p_m3[mid]) / r.ni_m3[mid], 1.0, 3e-3) << c.material;
    }
    for (const auto& [name, mat] : mats) {
        if (!mat->is_insulator()) {
            EXPECT_TRUE(covered.count(name)) << name << " needs a published intrinsic density in this table";
        }
    }

    // Silicon's own density-of-states mass sets Nv; the band-edge hole masses
    // the quantum channels use stay those of the band edge.
    const StackArrays st = build_stack_arrays(mats, { layer("Si", 10) });
    EXPECT_DOUBLE_EQ(st.mh[0], 0.49);
    EXPECT_DOUBLE_EQ(st.mlh[0], 0.16);
    const auto r = solve_stack_surface_bending(mats, { layer("Si", 10) }, { .ohmic_contact = true });
    const double dos_1 = 2.0 * std::pow(2.0 * std::numbers::pi * m0 * kB * 300.0 / (h * h), 1.5);
    EXPECT_NEAR(r.Nv_m3[0] / (dos_1 * std::pow(1.037, 1.5)), 1.0, 1e-12);
}

// ---------------------------------------------------------------- meshed stacks of a run

// A solve that takes its stack from the run's cache gives the record a solve
// that meshes the stack itself gives, bit for bit: on the first solve (the
// entry is made) and on a later one (the entry is found), for every surface
// model, the rear reservoir, partial ionisation and given profiles.
TEST(PoissonSolver, StackFromTheRunsCacheGivesTheSameRecordBitForBit)
{
    const auto db = std::make_shared<const MaterialDB>(load_materials_database(kMaterialsPath));
    LayerSpec graded = fixtures::alloy::layer("AlGaAs", 30.0, 0.3, 0.1);
    graded.ND_cm3 = 2e17;
    const std::vector<LayerSpec> hetero { layer("GaAs", 10, 1e18), graded, layer("GaAs", 200, 1e16) };
    const std::vector<LayerSpec> mis { layer("SiO2", 5), layer("GaAs", 40, 1e18),
        layer("GaAsOwnIon", 100, 0, 3e17) };
    const std::size_t n_hetero = mesh_node_count(240.0, 0.5);
    struct Case {
        const char* what;
        std::vector<LayerSpec> layers;
        PoissonSolveOptions opt;
    };
    const std::vector<Case> cases {
        { "Schottky", hetero, { .schottky_Bn_eV = 0.8, .dx_nm = 0.5 } },
        { "pinned, 77 K, partial ionisation", hetero,
            { .T = 77.0, .Delta_pin_eV = 0.3, .dx_nm = 0.5, .fully_ionized = false } },
        { "sheet charge", hetero, { .surface_ns_cm2 = 2e11, .dx_nm = 0.5, .use_surface_sheet_bc = true } },
        { "open rear, reservoir", hetero,
            { .schottky_Bn_eV = 0.7,
                .dx_nm = 0.5,
                .rear_neumann = true,
                .substrate_layer = layer("GaAs", 1.0, 1e17) } },
        { "ohmic with profiles and charge", hetero,
            { .ohmic_contact = true,
                .dx_nm = 0.5,
                .Fn_profile_eV = std::vector<double>(n_hetero, 0.05),
                .external_charge_Cpm3 = std::vector<double>(n_hetero, 1.0) } },
        { "insulator on top, start potential", mis,
            { .dx_nm = 1.0,
                .fully_ionized = false,
                .phi0_V = 0.2,
                .phi_init_V = std::vector<double>(mesh_node_count(145.0, 1.0), 0.1) } },
    };
    for (const auto& c : cases) {
        const auto plain = Poisson1DSolver().solve(*db, c.layers, c.opt);
        auto with_cache = c.opt;
        with_cache.stack_cache = std::make_shared<StackCache>(db);
        const auto made = Poisson1DSolver().solve(*db, c.layers, with_cache);
        const auto found = Poisson1DSolver().solve(*db, c.layers, with_cache);
        EXPECT_EQ(with_cache.stack_cache->builds(), c.opt.substrate_layer ? 2 : 1) << c.what;
        EXPECT_GE(with_cache.stack_cache->hits(), 1) << c.what;
        fixtures::expect_same_record(plain, made, c.what);
        fixtures::expect_same_record(plain, found, c.what);
    }
}

// The neutrality check of a request reads the stack and three switches: a
// pass is kept for the run's later solves of the same stack and switches, and
// never stands for another switch setting; a refusal is not kept at all.
TEST(PoissonSolver, NeutralityCheckPassIsKeptPerSwitchSettingOnly)
{
    const auto db = std::make_shared<const MaterialDB>(load_materials_database(kMaterialsPath));
    const std::vector<LayerSpec> stack { layer("GaAs", 100, 1e15) };
    // At 1 mK donors below the Mott density freeze out, fully ionised ones
    // exceed what the capped statistics hold.
    PoissonSolveOptions o { .T = 0.001, .schottky_Bn_eV = 0.8, .max_iter = 3, .fully_ionized = false };
    o.stack_cache = std::make_shared<StackCache>(db);
    EXPECT_NO_THROW(Poisson1DSolver().solve(*db, stack, o));
    EXPECT_NO_THROW(Poisson1DSolver().solve(*db, stack, o));
    o.fully_ionized = true;
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_THAT(message_of([&] {
            Poisson1DSolver().solve(*db, stack, o);
        }),
            ::testing::HasSubstr("cannot keep the structure neutral"))
            << pass;
    EXPECT_EQ(o.stack_cache->builds(), 1);

    StackCache cache(db);
    const auto held = cache.find_or_build(*db, stack, {});
    EXPECT_FALSE(cache.passed(*held, 3));
    cache.note_passed(*held, 3);
    EXPECT_TRUE(cache.passed(*held, 3));
    EXPECT_FALSE(cache.passed(*held, 2));
    const MeshedStack not_held = build_meshed_stack(*db, stack, {});
    cache.note_passed(not_held, 3);
    EXPECT_FALSE(cache.passed(not_held, 3));
}
