// SPDX-License-Identifier: MIT
// Array kernels of the charge evaluation against the C library and the closed
// forms: exponential and logarithm, the Fermi-Dirac value and derivative, and
// the charge of a run of nodes against the per-node formulas.
#include "model/constants.hpp"
#include "solver/poisson/charge_kernels.hpp"
#include "solver/poisson/physics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace quorvane;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Distance in units of the last place of `ref` (0 when both are equal,
/// including equal infinities and both NaN).
double ulps(double got, double ref)
{
    if (got == ref || (std::isnan(got) && std::isnan(ref)))
        return 0.0;
    if (!std::isfinite(got) || !std::isfinite(ref))
        return kInf;
    const double ulp = std::nextafter(std::fabs(ref), kInf) - std::fabs(ref);
    return std::fabs(got - ref) / ulp;
}

std::vector<double> run(void (*f)(const double*, std::size_t, double*), const std::vector<double>& x)
{
    std::vector<double> out(x.size());
    f(x.data(), x.size(), out.data());
    return out;
}

/// The Fermi-Dirac approximation and its derivative in closed form with the C
/// library's pow and exp: F = 1/(em + xi), xi = C B^-1.5, B = eta + b +
/// (|eta - b|^p + 9.6)^q, em = e^-eta held at e^+-300, F' = (em - dxi)/(em +
/// xi)^2. Below eta = -40 both are 1/em (xi is below the rounding of em there,
/// and B may cancel to a negative number).
void fd_closed_form(double eta, double& F, double& dF)
{
    const double em = std::exp(std::clamp(-eta, -detail::FD_EXP_CLIP, detail::FD_EXP_CLIP));
    if (eta < -40.0 || std::isnan(eta)) {
        F = dF = 1.0 / em;
        return;
    }
    const double t = eta - detail::FD_B;
    const double ax = std::fabs(t);
    const double axp1 = std::pow(ax, detail::FD_P - 1.0);
    const double inner = axp1 * ax + detail::FD_C_INNER;
    const double B = (eta + detail::FD_B) + std::pow(inner, detail::FD_Q);
    const double sg = t > 0.0 ? 1.0 : (t < 0.0 ? -1.0 : 0.0);
    const double dB = 1.0 + detail::FD_Q * std::pow(inner, detail::FD_Q - 1.0) * detail::FD_P * axp1 * sg;
    const double xi = detail::FD_C * std::pow(B, -1.5);
    const double dxi = -1.5 * (xi / B) * dB;
    const double u = em + xi;
    F = 1.0 / u;
    dF = (em - dxi) / (u * u);
}

} // namespace

TEST(ChargeKernels, ExponentialAndLogarithmWithinOneUnitInTheLastPlace)
{
    std::mt19937_64 rng(7);
    std::vector<double> xe, xl;
    std::uniform_real_distribution<double> wide(-708.0, 709.7), narrow(-1.0, 1.0), expo(-744.0, 709.0);
    for (int i = 0; i < 100000; ++i) {
        xe.push_back(i % 2 ? wide(rng) : narrow(rng));
        xl.push_back(std::exp(expo(rng)));
        xl.push_back(1.0 + 1e-6 * narrow(rng)); // cancellation near 1
    }
    const auto ye = run(detail::exp_batch, xe);
    const auto yl = run(detail::log_batch, xl);
    double worst_e = 0.0, worst_l = 0.0;
    for (std::size_t i = 0; i < xe.size(); ++i)
        worst_e = std::max(worst_e, ulps(ye[i], std::exp(xe[i])));
    for (std::size_t i = 0; i < xl.size(); ++i)
        worst_l = std::max(worst_l, ulps(yl[i], std::log(xl[i])));
    EXPECT_LE(worst_e, 1.0);
    EXPECT_LE(worst_l, 1.0);

    // Special values, overflow and the subnormal range, as the C library gives them.
    const double dmin = std::numeric_limits<double>::min();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> se { 0.0, -0.0, 1e-300, -1e-300, 1.0, 709.78, 709.79, 710.0, 1e300, kInf, -kInf,
        -708.5, -720.0, -745.1, -745.2, -746.0, -1e300, kNaN };
    const auto ze = run(detail::exp_batch, se);
    for (std::size_t i = 0; i < se.size(); ++i) {
        const double ref = std::exp(se[i]);
        if (ref != 0.0 && std::fabs(ref) < dmin) // subnormal: one rounding of the scaled value
            EXPECT_NEAR(ze[i], ref, 2.0 * tiny) << "exp(" << se[i] << ")";
        else
            EXPECT_LE(ulps(ze[i], ref), 1.0) << "exp(" << se[i] << ") = " << ze[i] << ", expected " << ref;
    }
    const std::vector<double> sl { 0.0, -0.0, -1.0, -kInf, kInf, kNaN, 1.0, tiny, 3.0 * tiny, dmin,
        0.5 * dmin, std::numeric_limits<double>::max(), std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0),
        std::sqrt(0.5), std::nextafter(std::sqrt(0.5), 0.0), 2.0, 0.5 };
    const auto zl = run(detail::log_batch, sl);
    for (std::size_t i = 0; i < sl.size(); ++i)
        EXPECT_LE(ulps(zl[i], std::log(sl[i])), 1.0)
            << "log(" << sl[i] << ") = " << zl[i] << ", expected " << std::log(sl[i]);
}

TEST(ChargeKernels, FermiDiracBatchAgreesWithTheClosedForm)
{
    // A fine sweep over the clip range and beyond, and the seams: the
    // non-degenerate shortcut at -40, t = 0 at eta = FD_B (|t|^1.4 = 0), the
    // clip of e^-eta at +-300, and large arguments of both signs.
    std::vector<double> eta;
    for (double e = -320.0; e <= 320.0; e += 0.0137)
        eta.push_back(e);
    for (double e = -45.0; e <= 45.0; e += 0.000731)
        eta.push_back(e);
    for (double s : { -40.0, detail::FD_B, -detail::FD_EXP_CLIP, detail::FD_EXP_CLIP, 0.0 })
        for (double e : { std::nextafter(s, -kInf), s, std::nextafter(s, kInf) })
            eta.push_back(e);
    for (double e : { -1e300, -1e8, -1e4, -1000.0, 1000.0, 1e4, 1e8, 1e30, -kInf })
        eta.push_back(e);
    std::vector<double> F(eta.size()), dF(eta.size());
    fermi_dirac_F12_and_prime_batch(eta.data(), eta.size(), F.data(), dF.data());
    double worst_F = 0.0, worst_dF = 0.0;
    for (std::size_t i = 0; i < eta.size(); ++i) {
        double Fs, dFs;
        fd_closed_form(eta[i], Fs, dFs);
        const double rF = Fs == F[i] ? 0.0 : std::fabs(F[i] / Fs - 1.0);
        const double rd = dFs == dF[i] ? 0.0 : std::fabs(dF[i] / dFs - 1.0);
        ASSERT_LE(rF, 1e-13) << "F at eta " << eta[i] << ": " << F[i] << " vs " << Fs;
        ASSERT_LE(rd, 1e-13) << "dF at eta " << eta[i] << ": " << dF[i] << " vs " << dFs;
        worst_F = std::max(worst_F, rF);
        worst_dF = std::max(worst_dF, rd);
    }
    // A few units in the last place, not merely twelve digits; the derivative's
    // dB = 1 - (a term near 1) on the non-degenerate side magnifies the
    // rounding of either evaluation to some tens of units.
    EXPECT_LT(worst_F, 2e-15);
    EXPECT_LT(worst_dF, 1e-14);

    // The seam values themselves.
    double Fs, dFs, Fb, dFb;
    const double at_b = detail::FD_B;
    fd_closed_form(at_b, Fs, dFs);
    fermi_dirac_F12_and_prime_batch(&at_b, 1, &Fb, &dFb);
    EXPECT_NEAR(Fb / Fs, 1.0, 1e-15);
    EXPECT_NEAR(dFb / dFs, 1.0, 1e-15);
    const double nd = std::nextafter(-40.0, -kInf);
    fermi_dirac_F12_and_prime_batch(&nd, 1, &Fb, &dFb);
    EXPECT_EQ(Fb, dFb); // the shortcut: value and derivative both 1/e^-eta
    EXPECT_NEAR(Fb / std::exp(nd), 1.0, 1e-15);

    double nanF, nandF;
    fermi_dirac_F12_and_prime_batch(&kNaN, 1, &nanF, &nandF);
    EXPECT_TRUE(std::isnan(nanF));
    EXPECT_TRUE(std::isnan(nandF));
}

namespace {

/// Per-node charge formed one node at a time with the library's exponentials,
/// the closed-form Fermi-Dirac function and tanh and cosh in the cap.
struct NodeCharge {
    double rho, drho, n, p, NDp, NAm;
};

NodeCharge node_reference(const detail::ChargeKernelData& m, std::size_t i, double phi)
{
    constexpr double q = phys::q_C;
    if (m.ins && m.ins[i])
        return { m.ext ? m.ext[i] : 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    const double Ec = m.Ec_base[i] - phi;
    const double Ev = Ec - m.Eg[i];
    double n = 0.0, dn = 0.0, p = 0.0, dp = 0.0;
    const bool n_removed = m.remove_minority && (m.NA[i] - m.ND[i] > 0.0);
    const bool p_removed = m.remove_minority && (m.ND[i] - m.NA[i] > 0.0);
    if (m.include_electrons && !n_removed) {
        double F, dF, sech2;
        fd_closed_form(((m.Fn ? m.Fn[i] : m.Ef) - Ec) * m.invVT, F, dF);
        detail::soft_cap(F, detail::CARRIER_CAP_FACTOR * m.Nc[i], n, sech2);
        dn = m.Nc[i] * dF * m.invVT * sech2;
    }
    if (m.include_holes && !p_removed) {
        double F, dF, sech2;
        fd_closed_form((Ev - (m.Fp ? m.Fp[i] : m.Ef)) * m.invVT, F, dF);
        detail::soft_cap(F, detail::CARRIER_CAP_FACTOR * m.Nv[i], p, sech2);
        dp = m.Nv[i] * dF * (-m.invVT) * sech2;
    }
    double NDp = m.ND[i], dNDp = 0.0, NAm = m.NA[i], dNAm = 0.0;
    if (!m.fully_ionized) {
        if (m.donor[i]) {
            const double y = m.gD[i] * safe_exp((m.Ef - (Ec - m.Ed[i])) * m.invVT);
            const double inv = 1.0 / (1.0 + y);
            NDp = m.ND[i] + m.w_n[i] * (m.ND[i] * inv - m.ND[i]);
            dNDp = m.w_n[i] * (-(m.ND[i] * m.invVT) * (y * inv) * inv);
        }
        if (m.acceptor[i]) {
            const double X =
                std::clamp((Ev + m.Ea[i] - m.Ef) * m.invVT + m.lngA[i], -m.acc_x_clamp, m.acc_x_clamp);
            const double frac = 1.0 / (1.0 + std::exp(X));
            NAm = m.NA[i] + m.w_p[i] * (m.NA[i] * frac - m.NA[i]);
            dNAm = m.w_p[i] * m.NA[i] * frac * (1.0 - frac) * m.invVT;
        }
    }
    double rho = q * (p - n + NDp - NAm);
    if (m.ext)
        rho += m.ext[i];
    return { rho, q * (dp - dn) + q * (dNDp - dNAm), n, p, NDp, NAm };
}

/// A 600-node state (three chunks of the kernel, the last one partial) with
/// every kind of node: n- and p-type, compensated, undoped, insulator, a
/// level without ionisation data, potentials from deep depletion to
/// degeneracy far past the soft cap's series range.
struct ChargeCase {
    static constexpr std::size_t N = 600;
    std::vector<double> Ec_base, Eg, Nc, Nv, ND, NA, Ed, Ea, Fn, Fp, ext, w_n, w_p, gD, lngA, phi;
    std::vector<std::uint8_t> ins, donor, acceptor;

    ChargeCase()
    {
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::size_t i = 0; i < N; ++i) {
            Ec_base.push_back(4.07 - 0.3 * u(rng));
            Eg.push_back(1.42 + 0.3 * u(rng));
            Nc.push_back(4.7e23 * (1.0 + u(rng)));
            Nv.push_back(9.0e24 * (1.0 + u(rng)));
            const int kind = static_cast<int>(i % 5);
            ND.push_back(kind == 0 || kind == 3 ? std::pow(10.0, 21.0 + 4.0 * u(rng)) : 0.0);
            NA.push_back(kind == 1 || kind == 3 ? std::pow(10.0, 21.0 + 4.0 * u(rng)) : 0.0);
            Ed.push_back(i % 7 == 0 ? kInf : 0.006 + 0.05 * u(rng));
            Ea.push_back(i % 11 == 0 ? kNaN : 0.03 + 0.1 * u(rng));
            Fn.push_back(4.0 + 0.2 * (u(rng) - 0.5));
            Fp.push_back(4.0 + 0.2 * (u(rng) - 0.5));
            ext.push_back(i % 13 == 0 ? 1e3 * (u(rng) - 0.5) : 0.0);
            ins.push_back(i % 17 == 5 ? 1 : 0);
            donor.push_back(std::isfinite(Ed[i]) && ND[i] > 0.0 ? 1 : 0);
            acceptor.push_back(std::isfinite(Ea[i]) && NA[i] > 0.0 ? 1 : 0);
            w_n.push_back(u(rng));
            w_p.push_back(u(rng));
            gD.push_back(2.0);
            lngA.push_back(std::log(4.0));
            // Potentials from -3 V to +3 V around the bands, and a few far out:
            // electrons far past the cap (z beyond the series, and at its clip).
            double ph = 6.0 * (u(rng) - 0.5);
            if (i % 97 == 3)
                ph = 70.0;
            if (i % 101 == 4)
                ph = 2000.0;
            if (i % 89 == 7)
                ph = -80.0;
            phi.push_back(ph);
        }
    }

    detail::ChargeKernelData data(bool fully, bool quasi, bool minority, bool electrons, bool holes)
    {
        return {
            .Ef = 4.0,
            .invVT = 1.0 / 0.025852,
            .Ec_base = Ec_base.data(),
            .Eg = Eg.data(),
            .Nc = Nc.data(),
            .Nv = Nv.data(),
            .ND = ND.data(),
            .NA = NA.data(),
            .Ed = Ed.data(),
            .Ea = Ea.data(),
            .Fn = quasi ? Fn.data() : nullptr,
            .Fp = quasi ? Fp.data() : nullptr,
            .ext = quasi ? ext.data() : nullptr,
            .ins = quasi ? ins.data() : nullptr,
            .fully_ionized = fully,
            .include_electrons = electrons,
            .include_holes = holes,
            .remove_minority = minority,
            .w_n = w_n.data(),
            .w_p = w_p.data(),
            .gD = gD.data(),
            .lngA = lngA.data(),
            .donor = donor.data(),
            .acceptor = acceptor.data(),
            .acc_x_clamp = 25.0,
        };
    }
};

} // namespace

TEST(ChargeKernels, ChargeOfARunOfNodesAgreesWithThePerNodeFormulas)
{
    ChargeCase c;
    constexpr std::size_t N = ChargeCase::N;
    struct Flags {
        bool fully, quasi, minority, electrons, holes;
    };
    for (const Flags f :
        { Flags { true, false, false, true, true }, Flags { false, false, false, true, true },
            Flags { false, true, false, true, true }, Flags { false, true, true, true, true },
            Flags { true, true, true, true, false }, Flags { false, false, false, false, true } }) {
        SCOPED_TRACE(testing::Message()
            << "fully " << f.fully << " quasi-Fermi/insulators " << f.quasi << " minority removed "
            << f.minority << " electrons " << f.electrons << " holes " << f.holes);
        const auto m = c.data(f.fully, f.quasi, f.minority, f.electrons, f.holes);
        // Nodes 3 .. N-2 in one call, as the Newton rows use them.
        const std::size_t lo = 3, count = N - 4;
        std::vector<double> rho(count), drho(count), n(count), p(count), NDp(count), NAm(count);
        detail::charge_batch(m, c.phi.data() + lo, lo, count, rho.data(), drho.data(), n.data(), p.data(),
            NDp.data(), NAm.data());
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = lo + k;
            const NodeCharge r = node_reference(m, i, c.phi[i]);
            const double scale = phys::q_C * (std::fabs(r.n) + std::fabs(r.p) + r.NDp + r.NAm)
                + (m.ext ? std::fabs(m.ext[i]) : 0.0);
            const double dscale = std::fabs(r.drho) + 1e-300;
            ASSERT_LE(std::fabs(rho[k] - r.rho), 1e-13 * scale) << "rho, node " << i;
            ASSERT_LE(std::fabs(drho[k] - r.drho), 1e-13 * dscale) << "drho, node " << i;
            ASSERT_LE(std::fabs(n[k] - r.n), 1e-13 * std::fabs(r.n)) << "n, node " << i;
            ASSERT_LE(std::fabs(p[k] - r.p), 1e-13 * std::fabs(r.p)) << "p, node " << i;
            ASSERT_LE(std::fabs(NDp[k] - r.NDp), 1e-13 * r.NDp) << "NDp, node " << i;
            ASSERT_LE(std::fabs(NAm[k] - r.NAm), 1e-13 * r.NAm) << "NAm, node " << i;
        }
        // One node on its own (the bisection of a neutral potential) gives
        // the bits of the same node in the run, and the optional outputs may
        // be left out.
        for (std::size_t i : { std::size_t { 3 }, std::size_t { 260 }, std::size_t { 500 }, N - 2 }) {
            double r1, d1;
            detail::charge_batch(m, &c.phi[i], i, 1, &r1, &d1, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(r1, rho[i - lo]) << "node " << i;
            EXPECT_EQ(d1, drho[i - lo]) << "node " << i;
        }
    }
}
