// SPDX-License-Identifier: MIT
// Closed-form material physics of the Poisson solver core: a clipped
// exponential, the Varshni band-gap law, dopant ionisation with the
// Mott blend, the Fermi-Dirac integral of order one half with its exact
// derivative, and the tridiagonal linear solve of the Newton step.
//
// The exponentials, the Mott model and the Fermi-Dirac approximation come as
// scalar functions with element-wise overloads on per-node arrays (both forms
// of the Fermi-Dirac approximation evaluate its one implementation, the
// vectorised kernel of charge_kernels.hpp, which the charge model evaluates).
// None of them raises on numeric input.
#pragma once

#include "model/constants.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

namespace detail {
/// Exponent c of the full-ionisation blend where a material gives none.
inline constexpr double IONISATION_C_DEFAULT = 1.0;

/// Mott criterion n_c^(1/3) a_B = 0.25 (Mott 1961; Edwards & Sienko 1978).
inline constexpr double MOTT_CRITERION = 0.25;
/// Binding energy (eV) at which the Mott applicability is one half.
inline constexpr double MOTT_DEEP_EV = 0.1;
/// Steepness (integer power) of the applicability roll-off.
inline constexpr int MOTT_DEEP_K = 4;

/// Constants of the closed-form Fermi-Dirac approximation (Aymerich-Humet,
/// Serra-Mestres and Millan, Solid-State Electron. 24, 981 (1981)):
/// F(eta) = 1 / (exp(-eta) + C [eta + b + (|eta - b|^p + 9.6)^q]^(-3/2)).
inline constexpr double FD_B = 2.13;
inline constexpr double FD_C_INNER = 9.6;
inline constexpr double FD_P = 2.4;
inline constexpr double FD_Q = 0.4166666666666667;
/// 3 sqrt(pi)/4 * 2^1.5, formed in that order.
inline constexpr double FD_C = 3.0 * 1.7724538509055159 / 4.0 * 2.8284271247461903;
inline constexpr double FD_EXP_CLIP = 300.0;

/// Default doping threshold (cm^-3) of the band-gap-narrowing coverage check.
inline constexpr double BGN_WARN_DOPING_CM3 = 5e18;
} // namespace detail

// ---------------------------------------------------------------- exponentials

/// e^x with x clipped to [-700, 700]; NaN passes through.
double safe_exp(double x);
std::vector<double> safe_exp(const std::vector<double>& x);

/// 1/(1 + e^x) with x clipped to [-700, 700]: falls from 1 towards 0 as x grows.
double logistic01(double x);
std::vector<double> logistic01(const std::vector<double>& x);

// ---------------------------------------------------------------- band gap

struct VarshniOptions {
    double alpha_eV_perK = 0.0;
    double beta_K = 0.0;
    double Tref_K = 300.0;
};

// ---------------------------------------------------------------- ionisation

/// Mott density (cm^-3) from the effective Bohr radius a_B = hbar / sqrt(2 m* E_bind):
/// n_c = (0.25 / a_B)^3; E_bind floored at 1e-4 eV and m* at 1e-6 m0.
double mott_density_cm3(double m_eff_rel, double E_bind_eV);
std::vector<double> mott_density_cm3(
    const std::vector<double>& m_eff_rel, const std::vector<double>& E_bind_eV);

/// Weight in [0, 1] with which the Mott transition applies to a level: 1/(1 + (E/0.1 eV)^4).
double mott_applicability(double E_bind_eV);
std::vector<double> mott_applicability(const std::vector<double>& E_bind_eV);

/// Blend weight r^c/(1 + r^c), r = max(N, 0)/max(N_ref, 1e-30); both densities in
/// one unit. Evaluated so that it stays in [0, 1] and reaches 1 where r^c overflows.
double mott_full_ionisation_weight(double N_cm3, double N_ref_cm3, double c);
std::vector<double> mott_full_ionisation_weight(
    const std::vector<double>& N_cm3, const std::vector<double>& N_ref_cm3, const std::vector<double>& c);

/// Share of a partially ionising dopant (finite binding energy, N > 0) that
/// follows the isolated-level statistics: 1 - S(E_bind) w(N, N_ref, c) with
/// S = `mott_applicability` and w = `mott_full_ionisation_weight`; the rest
/// counts as ionised by the Mott transition (the ionised fraction f becomes
/// f + (1 - f) S w). Densities in one unit.
double isolated_level_share(double E_bind_eV, double N, double N_ref, double c);

// ---------------------------------------------------------------- Fermi-Dirac

/// Closed-form approximation of the normalised integral (2/sqrt(pi)) F_1/2(eta),
/// of one argument or element by element; within about 0.53 % of the exact
/// integral for every eta.
double fermi_dirac_F12_approx(double eta);
std::vector<double> fermi_dirac_F12_approx(const std::vector<double>& eta);

/// Exact derivative of `fermi_dirac_F12_approx` (not of the integral), so that a
/// Newton iteration built on the pair converges quadratically; of one argument
/// or element by element.
double fermi_dirac_F12_prime_approx(double eta);
std::vector<double> fermi_dirac_F12_prime_approx(const std::vector<double>& eta);

// ---------------------------------------------------------------- linear solve

/// Solves A x = d for a tridiagonal A with sub-diagonal `a` (n-1), diagonal `b` (n),
/// super-diagonal `c` (n-1). Gaussian elimination with partial pivoting (the
/// banded LU of one sub- and one super-diagonal), equal to plain Thomas
/// elimination on diagonally dominant systems. For n = 1 the result is d/b and
/// `a`, `c` are not read. Throws InvalidValueError on wrong lengths or non-finite
/// entries and Error on a singular matrix.
std::vector<double> solve_tridiagonal(const std::vector<double>& a, const std::vector<double>& b,
    const std::vector<double>& c, const std::vector<double>& d);

/// Allocation-free form for the Newton loop. All four arrays are overwritten:
/// `dl` (n-1 entries, sub-diagonal; receives the fill-in of the pivoting), `d` (n),
/// `du` (n-1, super-diagonal) and `rhs` (n), which receives the solution.
/// Same checks and errors as `solve_tridiagonal`, except the length checks.
void solve_tridiagonal_inplace(std::size_t n, double* dl, double* d, double* du, double* rhs);

} // namespace quorvane
