// SPDX-License-Identifier: MIT
// Built with its own flags (see CMakeLists.txt): optimised for vector code,
// floating-point contraction off, so that the baseline and the wider-vector
// variants compute bit-identical results.
#include "solver/poisson/charge_kernels.hpp"

#include "model/constants.hpp"
#include "solver/poisson/physics.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

// A baseline variant, one for AVX2 and one for AVX-512 (x86-64-v4), picked when
// the program loads. The build defines QUORVANE_CPU_VARIANTS where the
// compiler and the target have them and the variants are asked for (CMake
// option QUORVANE_VECTOR_VARIANTS); else only the variant of the flags given.
#if defined(QUORVANE_CPU_VARIANTS)
#define QUORVANE_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define QUORVANE_KERNEL_CLONES
#endif
#define QUORVANE_KERNEL [[gnu::always_inline]] inline

namespace quorvane {

namespace {

using u64 = std::uint64_t;

QUORVANE_KERNEL u64 bits(double x)
{
    return std::bit_cast<u64>(x);
}
QUORVANE_KERNEL double from_bits(u64 u)
{
    return std::bit_cast<double>(u);
}

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double LOG2E = 1.4426950408889634;
/// ln 2 in two parts: k * LN2_HI is exact for |k| < 2^20.
constexpr double LN2_HI = 6.93147180369123816490e-01;
constexpr double LN2_LO = 1.90821492927058770002e-10;
/// 1.5 * 2^52: adding it rounds a double of magnitude below 2^51 to an integer,
/// which then sits in the low bits of the sum's representation.
constexpr double SHIFT = 6755399441055744.0;

/// 1/k!, k = 0..13.
constexpr std::array<double, 14> EXP_TAYLOR = [] {
    std::array<double, 14> c {};
    double f = 1.0;
    for (int k = 0; k < 14; ++k) {
        if (k > 0)
            f *= k;
        c[static_cast<std::size_t>(k)] = 1.0 / f;
    }
    return c;
}();

/// c[Lo] + x (c[Lo+1] + x (... + x c[Hi])), unrolled at compile time.
template <std::size_t Lo, std::size_t Hi, std::size_t N>
QUORVANE_KERNEL double horner(double x, const std::array<double, N>& c)
{
    if constexpr (Lo == Hi)
        return c[Lo];
    else
        return c[Lo] + x * horner<Lo + 1, Hi>(x, c);
}

/// 2^k for an integer-valued double k in [-1022, 1023].
QUORVANE_KERNEL double pow2i(double k)
{
    return from_bits((bits(k + SHIFT) - bits(SHIFT) + 1023) << 52);
}

/// e^r of the reduction x = k ln2 + r, |r| <= ln2/2, of a clipped x: k is
/// returned through `k`, e^r from its Taylor series to degree 13.
QUORVANE_KERNEL double exp_of_remainder(double xc, double& k)
{
    k = (xc * LOG2E + SHIFT) - SHIFT;
    const double r = (xc - k * LN2_HI) - k * LN2_LO;
    const double P = horner<2, 13>(r, EXP_TAYLOR);
    return 1.0 + (r + (r * r) * P);
}

/// e^x to about one unit in the last place, branch-free. x = k ln2 + r with
/// |r| <= ln2/2, e^r from its Taylor series to degree 13 (truncation below
/// 1e-17), 2^k applied in two halves so that the extremes (k = 1024 just below
/// the overflow, subnormal results) need no special case.
QUORVANE_KERNEL double exp_k(double x)
{
    double xc = x > 709.9 ? 709.9 : x; // NaN passes
    xc = xc < -746.0 ? -746.0 : xc;
    double k;
    const double er = exp_of_remainder(xc, k);
    const double k1 = (k * 0.5 + SHIFT) - SHIFT;
    const double k2 = k - k1;
    return (er * pow2i(k1)) * pow2i(k2);
}

/// e^x as `exp_k` for x >= -707, with one scaling step instead of two:
/// 2^(k-1) stays a normal number for every k the range allows, and the
/// doubled e^r is exact. Inputs below -707 give e^-707; those above the
/// overflow give inf, as `exp_k` does.
QUORVANE_KERNEL double exp_k_moderate(double x)
{
    double xc = x > 709.9 ? 709.9 : x; // NaN passes
    xc = xc < -707.0 ? -707.0 : xc;
    double k;
    const double er = exp_of_remainder(xc, k);
    return (2.0 * er) * pow2i(k - 1.0);
}

/// 2/(2j+1), j = 1..10: the series 2 atanh(s) = 2s + s R(s^2).
constexpr std::array<double, 10> LOG_SERIES = [] {
    std::array<double, 10> c {};
    for (int j = 1; j <= 10; ++j)
        c[static_cast<std::size_t>(j - 1)] = 2.0 / (2.0 * j + 1.0);
    return c;
}();

/// ln x to about one unit in the last place, branch-free. x = 2^k m with m in
/// [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s), s = (m - 1)/(m + 1), written as
/// f - (f^2/2 - s (f^2/2 + R)) with f = m - 1 (the arrangement of the classic
/// scalar logarithms). Exponent and mantissa come from the bit pattern with
/// unsigned integer operations only, which vectorise on every x86-64.
QUORVANE_KERNEL double log_k(double x)
{
    const bool sub = x < 0x1p-1022; // subnormal (or not positive: fixed below)
    const double xs = sub ? x * 0x1p54 : x;
    const double kadj = sub ? 54.0 : 0.0;
    const u64 ix = bits(xs);
    constexpr u64 OFF = 0x3fe6a09e667f3bcdULL; // sqrt(1/2)
    const u64 tmp = ix - OFF;
    const u64 kb = (tmp + (u64 { 1024 } << 52)) >> 52; // exponent k + 1024
    const double k = (from_bits(kb | 0x4330000000000000ULL) - (0x1p52 + 1024.0)) - kadj;
    const double m = from_bits(ix - (tmp & (u64 { 0xfff } << 52)));
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double R = z * horner<0, 9>(z, LOG_SERIES);
    const double hfsq = 0.5 * f * f;
    double res = k * LN2_HI - ((hfsq - (s * (hfsq + R) + k * LN2_LO)) - f);
    res = x == 0.0 ? -INF : res;
    res = x < 0.0 ? NaN : res;
    res = x == INF ? INF : res;
    return x != x ? x : res;
}

/// x limited to [lo, hi]; NaN passes through.
QUORVANE_KERNEL double clip_k(double x, double lo, double hi)
{
    const double a = x < lo ? lo : x;
    return x > hi ? hi : a;
}

constexpr std::size_t CHUNK = 128;

/// F and F' of the Fermi-Dirac approximation for n <= CHUNK values, the
/// powers through the kernels above (|t|^1.4 = e^(1.4 ln|t|), inner^q =
/// e^(q ln inner)) and the non-degenerate shortcut as a select. The work is
/// split into passes of one exponential or logarithm each: the chain
/// log -> exp -> log -> exp of one argument is long, and independent
/// iterations of short loops overlap where one long iteration would stall on
/// its own latency.
QUORVANE_KERNEL void fd_block(
    const double* __restrict eta, std::size_t n, double* __restrict F, double* __restrict dF)
{
    alignas(64) double em[CHUNK], axp1[CHUNK], inner[CHUNK], lg[CHUNK];
    int degenerate = 0;
    for (std::size_t k = 0; k < n; ++k) {
        em[k] = exp_k_moderate(clip_k(-eta[k], -detail::FD_EXP_CLIP, detail::FD_EXP_CLIP));
        degenerate |= eta[k] < -40.0 ? 0 : 1; // NaN counts as degenerate
    }
    if (!degenerate) {
        // The whole block is non-degenerate (the minority band of a doped
        // layer): the select below would take 1/e^-eta everywhere.
        for (std::size_t k = 0; k < n; ++k) {
            const double Fnd = 1.0 / em[k];
            F[k] = Fnd;
            dF[k] = Fnd;
        }
        return;
    }
    for (std::size_t k = 0; k < n; ++k)
        lg[k] = log_k(std::fabs(eta[k] - detail::FD_B));
    // |t|^1.4: |t| is 0 or at least 2^-52 (t = eta - FD_B is exact near FD_B),
    // so the exponent is -inf or above -51; -inf (t = 0) gives 0, as
    // pow(0, 1.4) does.
    for (std::size_t k = 0; k < n; ++k)
        axp1[k] = lg[k] == -INF ? 0.0 : exp_k_moderate((detail::FD_P - 1.0) * lg[k]);
    for (std::size_t k = 0; k < n; ++k) {
        inner[k] = axp1[k] * std::fabs(eta[k] - detail::FD_B) + detail::FD_C_INNER;
        lg[k] = log_k(inner[k]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        const double e = eta[k];
        const double t = e - detail::FD_B;
        const double innerq = exp_k_moderate(detail::FD_Q * lg[k]);
        const double B = (e + detail::FD_B) + innerq;
        const double xi = detail::FD_C / (B * std::sqrt(B));
        const double sg = t > 0.0 ? 1.0 : (t < 0.0 ? -1.0 : t);
        const double dB = 1.0 + detail::FD_Q * (innerq / inner[k]) * detail::FD_P * axp1[k] * sg;
        const double dxi = -1.5 * (xi / B) * dB;
        const double u = em[k] + xi;
        const double Fv = 1.0 / u;
        const double dFv = (em[k] - dxi) * (Fv * Fv);
        // Non-degenerate below eta = -40: C B^-1.5 / e^-eta < 3e-18, below the
        // rounding of 1/(e^-eta + C B^-1.5), so value and derivative are both
        // 1/e^-eta to the last bit (B may be negative there through
        // cancellation, and the lanes' NaN is discarded).
        const bool nondegenerate = e < -40.0;
        const double Fnd = 1.0 / em[k];
        F[k] = nondegenerate ? Fnd : Fv;
        dF[k] = nondegenerate ? Fnd : dFv;
    }
}

/// Taylor coefficients of tanh z = sum a_k z^(2k+1), from y' = 1 - y^2:
/// (2k+1) a_k = -sum_{i+j=k-1} a_i a_j.
constexpr std::size_t TANH_TERMS = 8;
constexpr std::array<double, TANH_TERMS> TANH_TAYLOR = [] {
    std::array<double, TANH_TERMS> a {};
    a[0] = 1.0;
    for (std::size_t k = 1; k < TANH_TERMS; ++k) {
        double s = 0.0;
        for (std::size_t i = 0; i < k; ++i)
            s += a[i] * a[k - 1 - i];
        a[k] = -s / static_cast<double>(2 * k + 1);
    }
    return a;
}();
/// Below this |z| the series (to z^15) is exact to rounding; above it the soft
/// cap takes the library functions (carrier densities beyond 1e5 times the
/// density of states, which only far-off Newton trials reach).
constexpr double SOFT_CAP_SERIES_LIMIT = 0.1;

/// Soft cap of one value by the series: false when |z| is beyond its range.
QUORVANE_KERNEL bool soft_cap_series(double F, double cap, double& value, double& sech2)
{
    const double z =
        clip_k(F * (1.0 / detail::CARRIER_CAP_FACTOR), -detail::CARRIER_Z_CLIP, detail::CARRIER_Z_CLIP);
    const double z2 = z * z;
    const double th = z * horner<0, TANH_TERMS - 1>(z2, TANH_TAYLOR);
    value = cap * th;
    sech2 = 1.0 - th * th;
    return std::fabs(z) < SOFT_CAP_SERIES_LIMIT;
}

/// Stand-ins for the optional per-node arrays: no fixed charge, no insulator.
constexpr std::array<double, CHUNK> NO_CHARGE {};
constexpr std::array<std::uint8_t, CHUNK> NO_INSULATOR {};

/// Carrier density and its slope (per V of potential, before the sign of the
/// carrier) of `count` nodes from F and dF: n = soft cap of Nc F, dn = Nc dF/VT sech^2.
QUORVANE_KERNEL void carriers_block(const double* __restrict F, const double* __restrict dF,
    const double* __restrict Ndos, double slope_factor, std::size_t count, double* __restrict n,
    double* __restrict dn)
{
    // Far below the cap (|z| < 1e-6, every non-degenerate and moderately
    // degenerate node) the soft cap is its two-term series.
    int beyond_two_terms = 0;
    for (std::size_t k = 0; k < count; ++k)
        beyond_two_terms |= std::fabs(F[k] * (1.0 / detail::CARRIER_CAP_FACTOR)) < 1e-6 ? 0 : 1;
    if (!beyond_two_terms) {
        for (std::size_t k = 0; k < count; ++k) {
            const double z = F[k] * (1.0 / detail::CARRIER_CAP_FACTOR);
            const double z2 = z * z;
            n[k] = (detail::CARRIER_CAP_FACTOR * Ndos[k]) * (z - z * z2 * (1.0 / 3.0));
            dn[k] = Ndos[k] * dF[k] * slope_factor * (1.0 - z2);
        }
        return;
    }
    int outside = 0;
    for (std::size_t k = 0; k < count; ++k) {
        double v, sech2;
        outside |= soft_cap_series(F[k], detail::CARRIER_CAP_FACTOR * Ndos[k], v, sech2) ? 0 : 1;
        n[k] = v;
        dn[k] = Ndos[k] * dF[k] * slope_factor * sech2;
    }
    if (outside) {
        for (std::size_t k = 0; k < count; ++k) {
            const double z = F[k] * (1.0 / detail::CARRIER_CAP_FACTOR);
            if (!(std::fabs(clip_k(z, -detail::CARRIER_Z_CLIP, detail::CARRIER_Z_CLIP))
                    < SOFT_CAP_SERIES_LIMIT)) {
                double sech2;
                detail::soft_cap(F[k], detail::CARRIER_CAP_FACTOR * Ndos[k], n[k], sech2);
                dn[k] = Ndos[k] * dF[k] * slope_factor * sech2;
            }
        }
    }
}

constexpr double q = phys::q_C;

/// Combines carriers, ionised dopants, insulator nodes and fixed charge of
/// one chunk (all pointers already offset to the chunk's first node).
template <bool Partial>
QUORVANE_KERNEL void combine_block(const detail::ChargeKernelData& m, std::size_t i0, std::size_t count,
    const double* __restrict phi, const double* __restrict nv, const double* __restrict dnv,
    const double* __restrict pv, const double* __restrict dpv, const double* __restrict ext,
    const std::uint8_t* __restrict ins, double* __restrict rho, double* __restrict drho,
    double* __restrict n_out, double* __restrict p_out, double* __restrict NDp_out,
    double* __restrict NAm_out)
{
    const double* __restrict Ec_base = m.Ec_base + i0;
    const double* __restrict Eg = m.Eg + i0;
    const double* __restrict ND = m.ND + i0;
    const double* __restrict NA = m.NA + i0;
    const double* __restrict Ed = m.Ed + i0;
    const double* __restrict Ea = m.Ea + i0;
    const double* __restrict w_n = Partial ? m.w_n + i0 : nullptr;
    const double* __restrict w_p = Partial ? m.w_p + i0 : nullptr;
    const double* __restrict gD = Partial ? m.gD + i0 : nullptr;
    const double* __restrict lngA = Partial ? m.lngA + i0 : nullptr;
    const std::uint8_t* __restrict donor = Partial ? m.donor + i0 : nullptr;
    const std::uint8_t* __restrict acceptor = Partial ? m.acceptor + i0 : nullptr;
    const double Ef = m.Ef, invVT = m.invVT, clamp = m.acc_x_clamp;
    const bool rm = m.remove_minority;
    for (std::size_t k = 0; k < count; ++k) {
        const bool n_removed = rm & (NA[k] - ND[k] > 0.0);
        const bool p_removed = rm & (ND[k] - NA[k] > 0.0);
        // Every load unconditional, so that the selects below become blends.
        const double nk = nv[k], dnk = dnv[k], pk = pv[k], dpk = dpv[k], extk = ext[k];
        const double n = n_removed ? 0.0 : nk;
        const double dn = n_removed ? 0.0 : dnk;
        const double p = p_removed ? 0.0 : pk;
        const double dp = p_removed ? 0.0 : dpk;
        double NDp = ND[k], dNDp = 0.0, NAm = NA[k], dNAm = 0.0;
        if constexpr (Partial) {
            const double Ec = Ec_base[k] - phi[k];
            const double Ev = Ec - Eg[k];
            // Ionised donors 1/(1 + gD exp((Ef - ED)/VT)), referenced to Ef.
            const double ED = Ec - Ed[k];
            const double y = gD[k] * exp_k_moderate(clip_k((Ef - ED) * invVT, -700.0, 700.0));
            const double opy = 1.0 + y;
            const double inv = 1.0 / opy;
            const double NDp_d = ND[k] + w_n[k] * (ND[k] / opy - ND[k]);
            // -ND y / (VT (1 + y)^2) as -(ND/VT) (y/(1 + y)) (1/(1 + y)): a level
            // far below the Fermi level (y up to 2e304 at the clip) would make
            // ND y and (1 + y)^2 overflow and inf/inf poison the Jacobian; this
            // form goes to its limit 0.
            const double dNDp_d = w_n[k] * (-(ND[k] * invVT) * (y * inv) * inv);
            // Ionised acceptors 1/(1 + gA exp((EA - Ef)/VT)), exponent bounded.
            const double EA = Ev + Ea[k];
            const double X = clip_k((EA - Ef) * invVT + lngA[k], -clamp, clamp);
            const double frac = 1.0 / (1.0 + exp_k_moderate(X));
            const double NAm_a = NA[k] + w_p[k] * (NA[k] * frac - NA[k]);
            const double dNAm_a = w_p[k] * NA[k] * frac * (1.0 - frac) * invVT;
            const bool d_on = donor[k] != 0;
            const bool a_on = acceptor[k] != 0;
            NDp = d_on ? NDp_d : NDp;
            dNDp = d_on ? dNDp_d : dNDp;
            NAm = a_on ? NAm_a : NAm;
            dNAm = a_on ? dNAm_a : dNAm;
        }
        const double r = q * (p - n + NDp - NAm) + extk;
        const double dr = q * (dp - dn) + q * (dNDp - dNAm);
        const bool insulator = ins[k] != 0;
        rho[k] = insulator ? extk : r;
        drho[k] = insulator ? 0.0 : dr;
        n_out[k] = insulator ? 0.0 : n;
        p_out[k] = insulator ? 0.0 : p;
        NDp_out[k] = insulator ? 0.0 : NDp;
        NAm_out[k] = insulator ? 0.0 : NAm;
    }
}

} // namespace

QUORVANE_KERNEL_CLONES
void fermi_dirac_F12_and_prime_batch(const double* eta, std::size_t n, double* F, double* dF)
{
    for (std::size_t off = 0; off < n; off += CHUNK)
        fd_block(eta + off, std::min(CHUNK, n - off), F + off, dF + off);
}

QUORVANE_KERNEL_CLONES
void detail::exp_batch(const double* __restrict x, std::size_t n, double* __restrict out)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = exp_k(x[i]);
}

QUORVANE_KERNEL_CLONES
void detail::log_batch(const double* __restrict x, std::size_t n, double* __restrict out)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = log_k(x[i]);
}

void detail::soft_cap(double F, double cap, double& value, double& sech2)
{
    const double z = clip_k(F * (1.0 / CARRIER_CAP_FACTOR), -CARRIER_Z_CLIP, CARRIER_Z_CLIP);
    if (std::fabs(z) < 1e-6) {
        // Series to well below rounding (relative error ~ z^4).
        const double z2 = z * z;
        value = cap * (z - z * z2 * (1.0 / 3.0));
        sech2 = 1.0 - z2;
        return;
    }
    const double c = std::cosh(z);
    value = cap * std::tanh(z);
    sech2 = 1.0 / (c * c);
}

QUORVANE_KERNEL_CLONES
void detail::charge_batch(const ChargeKernelData& m, const double* phi, std::size_t first, std::size_t count,
    double* rho, double* drho, double* n, double* p, double* NDp, double* NAm)
{
    alignas(64) double eta[CHUNK], F[CHUNK], dF[CHUNK];
    alignas(64) double nv[CHUNK], dnv[CHUNK], pv[CHUNK], dpv[CHUNK];
    alignas(64) double scratch[4][CHUNK];
    for (std::size_t off = 0; off < count; off += CHUNK) {
        const std::size_t c = std::min(CHUNK, count - off);
        const std::size_t i0 = first + off;
        const double* __restrict ph = phi + off;
        const double* __restrict Ec_base = m.Ec_base + i0;
        if (m.include_electrons) {
            if (m.Fn) {
                const double* __restrict Fn = m.Fn + i0;
                for (std::size_t k = 0; k < c; ++k)
                    eta[k] = (Fn[k] - (Ec_base[k] - ph[k])) * m.invVT;
            } else {
                for (std::size_t k = 0; k < c; ++k)
                    eta[k] = (m.Ef - (Ec_base[k] - ph[k])) * m.invVT;
            }
            fd_block(eta, c, F, dF);
            carriers_block(F, dF, m.Nc + i0, m.invVT, c, nv, dnv);
        } else {
            std::fill_n(nv, c, 0.0);
            std::fill_n(dnv, c, 0.0);
        }
        if (m.include_holes) {
            const double* __restrict Eg = m.Eg + i0;
            if (m.Fp) {
                const double* __restrict Fp = m.Fp + i0;
                for (std::size_t k = 0; k < c; ++k)
                    eta[k] = (((Ec_base[k] - ph[k]) - Eg[k]) - Fp[k]) * m.invVT;
            } else {
                for (std::size_t k = 0; k < c; ++k)
                    eta[k] = (((Ec_base[k] - ph[k]) - Eg[k]) - m.Ef) * m.invVT;
            }
            fd_block(eta, c, F, dF);
            carriers_block(F, dF, m.Nv + i0, -m.invVT, c, pv, dpv);
        } else {
            std::fill_n(pv, c, 0.0);
            std::fill_n(dpv, c, 0.0);
        }
        const double* ext = m.ext ? m.ext + i0 : NO_CHARGE.data();
        const std::uint8_t* ins = m.ins ? m.ins + i0 : NO_INSULATOR.data();
        double* n_o = n ? n + off : scratch[0];
        double* p_o = p ? p + off : scratch[1];
        double* NDp_o = NDp ? NDp + off : scratch[2];
        double* NAm_o = NAm ? NAm + off : scratch[3];
        if (m.fully_ionized)
            combine_block<false>(
                m, i0, c, ph, nv, dnv, pv, dpv, ext, ins, rho + off, drho + off, n_o, p_o, NDp_o, NAm_o);
        else
            combine_block<true>(
                m, i0, c, ph, nv, dnv, pv, dpv, ext, ins, rho + off, drho + off, n_o, p_o, NDp_o, NAm_o);
    }
}

} // namespace quorvane
