// SPDX-License-Identifier: MIT
// Closed-form material physics: exponentials, Varshni gaps, Mott model,
// Fermi-Dirac approximation and the tridiagonal solve.
#include "model/errors.hpp"
#include "solver/poisson/physics.hpp"
#include "solver/poisson/physics_internal.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using namespace quorvane;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

/// (2/sqrt(pi)) * integral_0^inf sqrt(e)/(1 + exp(e - eta)) de, by the
/// substitution e = t^2 and a fine midpoint rule (accurate to ~1e-10 here).
double fd_half_exact(double eta)
{
    const double tmax = std::sqrt(std::max(eta, 0.0) + 60.0);
    const int n = 40000;
    const double dt = tmax / n;
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        const double t = (k + 0.5) * dt;
        const double e = t * t;
        const double x = e - eta;
        const double occ = x > 0 ? std::exp(-x) / (1.0 + std::exp(-x)) : 1.0 / (1.0 + std::exp(x));
        s += 2.0 * t * t * occ * dt;
    }
    return 2.0 / std::sqrt(M_PI) * s;
}

/// The approximation and its derivative at one argument, through the array functions.
double F12(double eta)
{
    return fermi_dirac_F12_approx(std::vector<double> { eta })[0];
}
double dF12(double eta)
{
    return fermi_dirac_F12_prime_approx(std::vector<double> { eta })[0];
}

} // namespace

TEST(PoissonPhysics, SafeExpAndLogisticClip)
{
    EXPECT_DOUBLE_EQ(safe_exp(1000.0), std::exp(700.0));
    EXPECT_DOUBLE_EQ(safe_exp(-1000.0), std::exp(-700.0));
    EXPECT_TRUE(std::isnan(safe_exp(std::nan(""))));
    const auto v = safe_exp(std::vector<double> { 0.0, 800.0, -800.0 });
    EXPECT_DOUBLE_EQ(v[0], 1.0);
    EXPECT_DOUBLE_EQ(v[1], std::exp(700.0));
    EXPECT_DOUBLE_EQ(v[2], std::exp(-700.0));

    EXPECT_DOUBLE_EQ(logistic01(0.0), 0.5);
    EXPECT_DOUBLE_EQ(logistic01(1.0), 1.0 / (1.0 + std::exp(1.0)));
    EXPECT_DOUBLE_EQ(logistic01(900.0), 1.0 / (1.0 + std::exp(700.0)));
    EXPECT_DOUBLE_EQ(logistic01(-900.0), 1.0);
}

TEST(PoissonPhysics, VarshniTable)
{
    const std::pair<double, double> gaas { 0.0005405, 204.0 };
    auto ab = detail::_varshni_ab("GaAs", std::nullopt);
    ASSERT_TRUE(ab);
    EXPECT_EQ(*ab, gaas);
    EXPECT_EQ(*detail::_varshni_ab("SIGaAs", std::nullopt), gaas);
    EXPECT_FALSE(detail::_varshni_ab("PGaN", std::nullopt));
    EXPECT_FALSE(detail::_varshni_ab("GaN", std::nullopt));
    EXPECT_FALSE(detail::_varshni_ab("gaas", std::nullopt));
    EXPECT_FALSE(detail::_varshni_ab("AlGaAs", std::nullopt));
    EXPECT_FALSE(detail::_varshni_ab("GaAs", 0.5)); // a composition is only read for the two alloys

    const auto al = detail::_varshni_ab("AlGaAs", 0.3);
    ASSERT_TRUE(al);
    EXPECT_NEAR(al->first, 0.7 * 0.0005405 + 0.3 * 0.000811, 1e-18);
    EXPECT_NEAR(al->second, 0.7 * 204.0 + 0.3 * 572.0, 1e-12);
    EXPECT_EQ(*detail::_varshni_ab("AlGaAs", 0.0), gaas);
    EXPECT_EQ(*detail::_varshni_ab("InGaAs", 1.0), std::make_pair(0.000276, 83.0));
}

TEST(PoissonPhysics, VarshniGapOfGaAs)
{
    const VarshniOptions o { .alpha_eV_perK = 0.0005405, .beta_K = 204.0 };
    EXPECT_NEAR(
        detail::_eg_varshni_from_ref(1.424, 0.0, o), 1.424 + 0.0005405 * 300.0 * 300.0 / 504.0, 1e-14);
    EXPECT_NEAR(detail::_eg_varshni_from_ref(1.424, 0.0, o), 1.5205, 1e-3);
    EXPECT_NEAR(detail::_eg_varshni_from_ref(1.424, 300.0, o), 1.424, 1e-14);
    EXPECT_NEAR(detail::_eg_varshni_from_ref(1.424, 77.0, o), 1.508, 2e-3);
    EXPECT_NEAR(detail::_eg_varshni_from_ref(1.424, 400.0, o), 1.38, 5e-3);
    for (double T : { 301.0, 350.0, 500.0 })
        EXPECT_LT(detail::_eg_varshni_from_ref(1.424, T, o), 1.424);
    const VarshniOptions o77 { .alpha_eV_perK = 0.0005405, .beta_K = 204.0, .Tref_K = 77.0 };
    EXPECT_NEAR(detail::_eg_varshni_from_ref(1.5, 77.0, o77), 1.5, 1e-14);
}

TEST(PoissonPhysics, MottDensity)
{
    // Free electron bound by one Rydberg: a_B is the hydrogen Bohr radius.
    const double rydberg_eV = 13.605693122994;
    const double a0_cm = 5.29177210903e-9;
    EXPECT_NEAR(
        mott_density_cm3(1.0, rydberg_eV), std::pow(0.25 / a0_cm, 3), 1e-6 * std::pow(0.25 / a0_cm, 3));
    // Shallow donor in GaAs: a_B about 9.7 nm, n_c about 1.7e16 cm^-3.
    const double nc = mott_density_cm3(0.067, 0.006);
    EXPECT_NEAR(0.25 / std::cbrt(nc) * 1e7, 9.7, 0.1);
    EXPECT_NEAR(nc, 1.7e16, 0.1e16);
    // Floors of the binding energy and of the mass.
    EXPECT_NEAR(mott_density_cm3(0.067, 0.0), 3.6e13, 0.1e13);
    EXPECT_DOUBLE_EQ(mott_density_cm3(0.067, -1.0), mott_density_cm3(0.067, 1e-4));
    EXPECT_NEAR(mott_density_cm3(0.0, 0.0), 2.1e6, 0.1e6);
}

TEST(PoissonPhysics, MottApplicabilityAndWeight)
{
    EXPECT_DOUBLE_EQ(mott_applicability(0.0), 1.0);
    EXPECT_NEAR(mott_applicability(0.006), 0.99999, 1e-5);
    EXPECT_DOUBLE_EQ(mott_applicability(0.1), 0.5);
    EXPECT_NEAR(mott_applicability(0.2), 1.0 / 17.0, 1e-15);
    EXPECT_DOUBLE_EQ(mott_applicability(-0.1), 0.5);

    struct Case {
        double N, Nref, c, w;
    };
    const Case cases[] = {
        { 1e17, 1e17, 1.0, 0.5 },
        { 1e16, 1e17, 1.0, 1.0 / 11.0 },
        { 1e18, 1e17, 1.0, 10.0 / 11.0 },
        { 1e18, 1e17, 2.0, 100.0 / 101.0 },
        { 0.0, 1e17, 1.0, 0.0 },
        { -5.0, 1e17, 1.0, 0.0 },
        { 1e17, kInf, 1.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(mott_full_ionisation_weight(c.N, c.Nref, c.c), c.w, 1e-15)
            << c.N << " " << c.Nref << " " << c.c;
    EXPECT_NEAR(mott_full_ionisation_weight(1.0, 0.0, 1.0), 1.0, 1e-15);

    // The share left to the isolated-level statistics: S = W = 0.5 leave 0.75;
    // no Mott reference leaves all; a deep level keeps nearly all however dense.
    EXPECT_DOUBLE_EQ(isolated_level_share(0.1, 1e17, 1e17, 1.0), 0.75);
    EXPECT_DOUBLE_EQ(isolated_level_share(0.006, 1e19, kInf, 1.0), 1.0);
    EXPECT_NEAR(isolated_level_share(1.0, 1e21, 1e17, 1.0), 1.0 - 1.0 / 10001.0, 1e-8);
}

// What broke: a reference density at its floor with a large exponent made
// ratio^c overflow, and inf/inf = NaN poisoned the space charge.
TEST(PoissonPhysics, MottWeightReachesOneWhereThePowerOverflows)
{
    for (double c : { 20.0, 50.0, 400.0 }) {
        const double w = mott_full_ionisation_weight(1e20, 0.0, c);
        EXPECT_FALSE(std::isnan(w)) << c;
        EXPECT_DOUBLE_EQ(w, 1.0) << c;
    }
    // Negative exponent at zero density: 0^-c is infinite, the limit is 1.
    EXPECT_DOUBLE_EQ(mott_full_ionisation_weight(0.0, 1e17, -1.0), 1.0);
    // Continuous across ratio = 1 where the two forms meet.
    EXPECT_NEAR(mott_full_ionisation_weight(1e17 * (1 + 1e-12), 1e17, 1.3),
        mott_full_ionisation_weight(1e17 * (1 - 1e-12), 1e17, 1.3), 1e-11);
}

TEST(PoissonPhysics, FermiDiracReferenceValuesAndLimits)
{
    EXPECT_NEAR(F12(0.0), 0.76, 0.005);
    EXPECT_NEAR(dF12(0.0), 0.60, 0.005);
    EXPECT_NEAR(F12(2.13), 3.0, 0.05);
    EXPECT_NEAR(dF12(2.13), 1.5, 0.05);
    EXPECT_NEAR(F12(-10.0) / std::exp(-10.0), 1.0, 1e-3);
    EXPECT_NEAR(F12(20.0), 67.0, 0.5);
    EXPECT_NEAR(dF12(20.0), 5.0, 0.05);
    EXPECT_NEAR(F12(-30.0) / std::exp(-30.0), 1.0, 1e-13);
    // Degenerate limits (4/(3 sqrt pi)) eta^1.5 and (2/sqrt pi) eta^0.5.
    const double e = 1000.0;
    EXPECT_NEAR(F12(e) / (4.0 / (3.0 * std::sqrt(M_PI)) * std::pow(e, 1.5)), 1.0, 2e-7);
    EXPECT_NEAR(dF12(e) / (2.0 / std::sqrt(M_PI) * std::sqrt(e)), 1.0, 2e-7);
    // Below -300 the exponent is held.
    EXPECT_DOUBLE_EQ(F12(-400.0), F12(-500.0));
    EXPECT_DOUBLE_EQ(dF12(-400.0), F12(-400.0));
    // At eta = b the inner power vanishes: B = 2b + 9.6^q.
    const double b = detail::FD_B;
    const double B = 2.0 * b + std::pow(detail::FD_C_INNER, detail::FD_Q);
    EXPECT_NEAR(F12(b) * (std::exp(-b) + detail::FD_C * std::pow(B, -1.5)), 1.0, 1e-15);
}

// One number in gives one number out, the same bits as that number's entry
// of an array (NaN for NaN), alone or among others (the kernel works in blocks), across the
// clip, the seams and the special values.
TEST(PoissonPhysics, FermiDiracSingleValuesGiveSingleResults)
{
    static_assert(std::is_same_v<decltype(fermi_dirac_F12_approx(0.0)), double>);
    static_assert(std::is_same_v<decltype(fermi_dirac_F12_prime_approx(0.0)), double>);
    EXPECT_NEAR(fermi_dirac_F12_approx(0.0), 0.76, 0.005);
    EXPECT_NEAR(fermi_dirac_F12_prime_approx(0.0), 0.60, 0.005);
    EXPECT_NEAR(fermi_dirac_F12_approx(20), 67.0, 0.5); // an integer argument converts

    const std::vector<double> etas { -kInf, -500.0, -300.0, std::nextafter(-40.0, -kInf), -40.0, -30.0, -10.0,
        -1e-300, 0.0, 1.0, detail::FD_B, std::nextafter(detail::FD_B, kInf), 20.0, 300.0, 1000.0, 1e6, kInf,
        std::nan("") };
    std::vector<double> many;
    for (int k = 0; k < 7; ++k)
        many.insert(many.end(), etas.begin(), etas.end());
    const auto F_many = fermi_dirac_F12_approx(many);
    const auto dF_many = fermi_dirac_F12_prime_approx(many);
    // A NaN's sign bit carries nothing (the vector and the scalar code may set it differently).
    const auto bits = [](double v) {
        return std::bit_cast<std::uint64_t>(std::isnan(v) ? std::fabs(v) : v);
    };
    for (std::size_t i = 0; i < many.size(); ++i) {
        const double eta = many[i];
        const double F = fermi_dirac_F12_approx(eta), dF = fermi_dirac_F12_prime_approx(eta);
        EXPECT_EQ(bits(F), bits(fermi_dirac_F12_approx(std::vector<double> { eta })[0])) << eta;
        EXPECT_EQ(bits(dF), bits(fermi_dirac_F12_prime_approx(std::vector<double> { eta })[0])) << eta;
        EXPECT_EQ(bits(F), bits(F_many[i])) << eta << " at " << i;
        EXPECT_EQ(bits(dF), bits(dF_many[i])) << eta << " at " << i;
    }
}

TEST(PoissonPhysics, FermiDiracAgainstTheIntegral)
{
    double worst = 0.0;
    for (double eta = -12.0; eta <= 40.0; eta += 0.25) {
        const double exact = fd_half_exact(eta);
        const double rel = F12(eta) / exact - 1.0;
        worst = std::max(worst, std::fabs(rel));
        EXPECT_LT(std::fabs(rel), 0.0055) << "eta " << eta;
    }
    // The stated worst case is about 0.53 %: the test must see it, not a looser bound.
    EXPECT_GT(worst, 0.004);
}

TEST(PoissonPhysics, FermiDiracDerivativeIsExactAndSeamsAreSmooth)
{
    for (double eta = -60.0; eta <= 60.0; eta += 0.37) {
        const double hh = 1e-5 * std::max(1.0, std::fabs(eta));
        const double num = (F12(eta + hh) - F12(eta - hh)) / (2 * hh);
        const double d = dF12(eta);
        EXPECT_GT(d, 0.0);
        EXPECT_NEAR(num / d, 1.0, 1e-7) << "eta " << eta;
    }
    // The non-degenerate limit takes over below eta = -40 and the core's
    // sign(eta - b) flips at eta = b: value and slope continuous.
    for (double seam : { -40.0, detail::FD_B }) {
        const double below = std::nextafter(seam, -kInf), above = std::nextafter(seam, kInf);
        EXPECT_NEAR(F12(below) / F12(above), 1.0, 1e-13) << seam;
        EXPECT_NEAR(dF12(below) / dF12(above), 1.0, 1e-13) << seam;
    }
    // Strictly increasing above the clip.
    double prev = F12(-299.0);
    for (double eta = -298.0; eta < 300.0; eta += 1.0) {
        const double f = F12(eta);
        EXPECT_GT(f, prev) << eta;
        prev = f;
    }
}

TEST(PoissonPhysics, TridiagonalSmallCasesAndErrors)
{
    EXPECT_EQ(solve_tridiagonal({}, { 4.0 }, {}, { 2.0 }), std::vector<double> { 0.5 });
    const auto x = solve_tridiagonal({ 1.0 }, { 2.0, 2.0 }, { 1.0 }, { 3.0, 3.0 });
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
    // Needs a row interchange: [[0, 1], [1, 0]] x = [2, 3].
    const auto y = solve_tridiagonal({ 1.0 }, { 0.0, 0.0 }, { 1.0 }, { 2.0, 3.0 });
    EXPECT_NEAR(y[0], 3.0, 1e-15);
    EXPECT_NEAR(y[1], 2.0, 1e-15);
    EXPECT_THROW(solve_tridiagonal({ 0.0, 0.0 }, { 0.0, 0.0, 0.0 }, { 0.0, 0.0 }, { 1.0, 1.0, 1.0 }), Error);
    EXPECT_THROW(solve_tridiagonal({ 1.0 }, { 2.0, std::nan("") }, { 1.0 }, { 1.0, 1.0 }), InvalidValueError);
    EXPECT_THROW(solve_tridiagonal({ 1.0 }, { 2.0, 2.0 }, { 1.0 }, { kInf, 1.0 }), InvalidValueError);
    EXPECT_THROW(solve_tridiagonal({ 1.0, 1.0 }, { 2.0, 2.0 }, { 1.0 }, { 1.0, 1.0 }), InvalidValueError);
}

TEST(PoissonPhysics, TridiagonalMatchesThomasAndHasSmallResidual)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int pivoting = 0; pivoting < 2; ++pivoting) {
        const std::size_t n = 500;
        std::vector<double> a(n - 1), b(n), c(n - 1), d(n);
        for (std::size_t i = 0; i < n; ++i) {
            b[i] = pivoting ? u(rng) * 0.1 : -(3.0 + u(rng));
            d[i] = u(rng);
            if (i + 1 < n) {
                a[i] = 1.0 + 0.3 * u(rng);
                c[i] = 1.0 + 0.3 * u(rng);
            }
        }
        const auto x = solve_tridiagonal(a, b, c, d);
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            double ax = b[i] * x[i];
            if (i > 0)
                ax += a[i - 1] * x[i - 1];
            if (i + 1 < n)
                ax += c[i] * x[i + 1];
            res = std::max(res, std::fabs(ax - d[i]));
        }
        EXPECT_LT(res, 1e-10) << "pivoting case " << pivoting;
        if (!pivoting) {
            // Plain Thomas elimination for the diagonally dominant system.
            std::vector<double> cp(n), dp(n), t(n);
            cp[0] = c[0] / b[0];
            dp[0] = d[0] / b[0];
            for (std::size_t i = 1; i < n; ++i) {
                const double m = b[i] - a[i - 1] * cp[i - 1];
                cp[i] = i + 1 < n ? c[i] / m : 0.0;
                dp[i] = (d[i] - a[i - 1] * dp[i - 1]) / m;
            }
            t[n - 1] = dp[n - 1];
            for (std::size_t i = n - 1; i-- > 0;)
                t[i] = dp[i] - cp[i] * t[i + 1];
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_NEAR(x[i], t[i], 1e-13 * std::max(1.0, std::fabs(t[i])));
        }
    }
}
