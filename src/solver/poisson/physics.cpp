// SPDX-License-Identifier: MIT
#include "solver/poisson/physics.hpp"

#include "model/array_ops.hpp"
#include "model/errors.hpp"
#include "solver/poisson/charge_kernels.hpp"
#include "solver/poisson/physics_internal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace quorvane {

namespace {

// Evaluates the closed-form formulas of the Poisson solver and solves tridiagonal systems. The
// Varshni lookup yields an alpha and beta pair of the kind the gap conversion takes in its
// options. In the ionisation part, the applicability of a binding energy and a density-ratio
// weight are multiplied into the share of dopants kept on isolated levels. The Fermi-Dirac forms
// pass their arguments to one batch kernel, and the allocating tridiagonal solve copies its inputs
// before running the in-place elimination. No mutable state is shared, so calls may come in any
// order.
struct VarshniEntry {
    std::string_view name;
    double alpha_eV_perK;
    double beta_K;
};

// Varshni coefficients (Vurgaftman, Meyer & Ram-Mohan, J. Appl. Phys. 89,
// 5815 (2001) for the III-V binaries; Si from Alex et al. 1996; the two
// InP-matched alloys from fits to their gap data).
constexpr std::array<VarshniEntry, 8> VARSHNI_AB { {
    { "GaAs", 0.0005405, 204.0 },
    { "AlAs", 0.000811, 572.0 },
    { "InAs", 0.000276, 83.0 },
    { "InP", 0.00049, 327.0 },
    { "GaP", 0.00061, 460.0 },
    { "Si", 0.000473, 636.0 },
    { "InGaAs_InP", 0.000400315, 139.87 },
    { "InAlAs_InP", 0.0005328, 317.72 },
} };

// Names consulted under another table entry (one step, no chains).
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> VARSHNI_ALIAS { {
    { "SIGaAs", "GaAs" },
    { "SIInP", "InP" },
    { "PGaN", "GaN" },
} };

// Linear scan by exact, case-sensitive name. The pointer refers to the static table, so it stays
// valid; an unknown name gives nullptr.
const VarshniEntry* varshni_entry(std::string_view name)
{
    for (const auto& e : VARSHNI_AB)
        if (e.name == name)
            return &e;
    return nullptr;
}

using arr::clip;

// `row` counts from 0 while the message counts from 1: a zero pivot at index 0 is reported as row
// 1.
[[noreturn]] void throw_singular(std::size_t row)
{
    throw Error("solve_tridiagonal: singular matrix (zero pivot in row " + std::to_string(row + 1) + ")");
}

} // namespace

// ---------------------------------------------------------------- exponentials

double safe_exp(double x)
{
    // e^700 is about 1e304 and still finite, whereas e^710 would overflow to infinity; at the
    // other end e^-700 stays above zero.
    return std::exp(clip(x, -700.0, 700.0));
}

std::vector<double> safe_exp(const std::vector<double>& x)
{
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = safe_exp(x[i]);
    return out;
}

double logistic01(double x)
{
    // The clip keeps the result above zero for large x: x = 1000 gives about 1e-304.
    return 1.0 / (1.0 + std::exp(clip(x, -700.0, 700.0)));
}

std::vector<double> logistic01(const std::vector<double>& x)
{
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = logistic01(x[i]);
    return out;
}

// ---------------------------------------------------------------- band gap

std::optional<std::pair<double, double>> detail::_varshni_ab(
    const std::string& material_name, std::optional<double> x)
{
    std::string_view name = material_name;
    for (const auto& [from, to] : VARSHNI_ALIAS)
        if (from == name) {
            name = to;
            // Stopping here keeps the lookup to one step; otherwise the new name would be compared
            // with the remaining aliases.
            break;
        }
    if (!x) {
        if (const auto* e = varshni_entry(name))
            return std::make_pair(e->alpha_eV_perK, e->beta_K);
        return std::nullopt;
    }
    const double xv = *x;
    // GaAs, AlAs and InAs must stay in the table, because the entries are dereferenced below
    // without a null test.
    const VarshniEntry* lo = varshni_entry("GaAs");
    const VarshniEntry* hi = nullptr;
    if (name == "AlGaAs")
        hi = varshni_entry("AlAs");
    else if (name == "InGaAs")
        hi = varshni_entry("InAs");
    else
        return std::nullopt;
    // Linear in composition: AlGaAs with x = 0.3 gives alpha = 0.7 * 0.0005405 + 0.3 * 0.000811 =
    // 0.00062165 eV/K and beta = 0.7 * 204 + 0.3 * 572 = 314.4 K.
    return std::make_pair(
        (1.0 - xv) * lo->alpha_eV_perK + xv * hi->alpha_eV_perK, (1.0 - xv) * lo->beta_K + xv * hi->beta_K);
}

double detail::_eg_varshni_from_ref(double Eg_ref_eV, double T_K, const VarshniOptions& opt)
{
    const double alpha = opt.alpha_eV_perK;
    const double beta = opt.beta_K;
    const double Tref = opt.Tref_K;
    // Undo the shrinkage at the reference temperature first, then apply the one at T_K. For GaAs
    // at 300 K the term is 0.0005405 * 90000 / 504, about 0.0965 eV. Both temperature-plus-beta
    // sums must be non-zero.
    const double Eg0 = Eg_ref_eV + alpha * (Tref * Tref) / (Tref + beta);
    return Eg0 - alpha * (T_K * T_K) / (T_K + beta);
}

// ---------------------------------------------------------------- ionisation

double mott_density_cm3(double m_eff_rel, double E_bind_eV)
{
    const double E_J = std::max(E_bind_eV, 1e-4) * phys::q_C;
    // The factor 100 turns metres into centimetres, so that the cube below is in cm^-3. A mass of
    // 0.067 and 5.8 meV give a_B near 9.9e-7 cm and a density near 1.6e16 cm^-3.
    const double a_B = phys::hbar_Js / std::sqrt(2.0 * phys::m0_kg * std::max(m_eff_rel, 1e-6) * E_J) * 100.0;
    const double r = detail::MOTT_CRITERION / a_B;
    return r * r * r;
}

std::vector<double> mott_density_cm3(
    const std::vector<double>& m_eff_rel, const std::vector<double>& E_bind_eV)
{
    if (m_eff_rel.size() != E_bind_eV.size())
        throw InvalidValueError("mott_density_cm3: m_eff_rel and E_bind_eV must have equal length");
    std::vector<double> out(m_eff_rel.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = mott_density_cm3(m_eff_rel[i], E_bind_eV[i]);
    return out;
}

double mott_applicability(double E_bind_eV)
{
    // A level at 0.05 eV gives r = 0.5 and a result of 1/1.0625, about 0.94; at 0.2 eV it is 1/17,
    // about 0.06.
    const double r = E_bind_eV / detail::MOTT_DEEP_EV;
    const double r2 = r * r;
    // Changing the constant alone stops the build instead of leaving the formula at the old power.
    static_assert(detail::MOTT_DEEP_K == 4, "the roll-off is written as r^4");
    return 1.0 / (1.0 + r2 * r2);
}

std::vector<double> mott_applicability(const std::vector<double>& E_bind_eV)
{
    std::vector<double> out(E_bind_eV.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = mott_applicability(E_bind_eV[i]);
    return out;
}

double mott_full_ionisation_weight(double N_cm3, double N_ref_cm3, double c)
{
    // std::max(NaN, 0.0) keeps the NaN, as an element-wise maximum does.
    const double num = std::isnan(N_cm3) ? N_cm3 : std::max(N_cm3, 0.0);
    const double den = std::isnan(N_ref_cm3) ? N_ref_cm3 : std::max(N_ref_cm3, 1e-30);
    const double ratio = num / den;
    if (ratio > 1.0) {
        // r^c/(1 + r^c) written as 1/(1 + r^-c): reaches its limit 1 instead of
        // inf/inf where r^c overflows (reference density at its floor).
        return 1.0 / (1.0 + std::pow(ratio, -c));
    }
    const double rc = std::pow(ratio, c);
    // With a ratio of at most 1 the power overflows only for a negative c, for example ratio 0 and
    // c = -1; the limit replaces inf/inf.
    if (std::isinf(rc))
        return 1.0;
    return rc / (1.0 + rc);
}

std::vector<double> mott_full_ionisation_weight(
    const std::vector<double>& N_cm3, const std::vector<double>& N_ref_cm3, const std::vector<double>& c)
{
    const std::size_t n = N_cm3.size();
    // `c` may hold a single value, which then serves every element; the reference densities must
    // match one to one.
    if (N_ref_cm3.size() != n || (c.size() != n && c.size() != 1))
        throw InvalidValueError("mott_full_ionisation_weight: arguments must have equal length");
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = mott_full_ionisation_weight(N_cm3[i], N_ref_cm3[i], c.size() == 1 ? c[0] : c[i]);
    return out;
}

double isolated_level_share(double E_bind_eV, double N, double N_ref, double c)
{
    // At 0.1 eV and N = N_ref both factors are 0.5, so the share is 1 - 0.25 = 0.75.
    return 1.0 - mott_applicability(E_bind_eV) * mott_full_ionisation_weight(N, N_ref, c);
}

// ---------------------------------------------------------------- Fermi-Dirac

// The single-value forms are the array kernel on one element: one formula.
double fermi_dirac_F12_approx(double eta)
{
    double F = 0.0, dF = 0.0;
    fermi_dirac_F12_and_prime_batch(&eta, 1, &F, &dF);
    return F;
}

double fermi_dirac_F12_prime_approx(double eta)
{
    double F = 0.0, dF = 0.0;
    fermi_dirac_F12_and_prime_batch(&eta, 1, &F, &dF);
    return dF;
}

std::vector<double> fermi_dirac_F12_approx(const std::vector<double>& eta)
{
    // The kernel writes value and derivative together, so the buffer that is dropped still needs
    // full length.
    std::vector<double> F(eta.size()), dF(eta.size());
    fermi_dirac_F12_and_prime_batch(eta.data(), eta.size(), F.data(), dF.data());
    return F;
}

std::vector<double> fermi_dirac_F12_prime_approx(const std::vector<double>& eta)
{
    std::vector<double> F(eta.size()), dF(eta.size());
    fermi_dirac_F12_and_prime_batch(eta.data(), eta.size(), F.data(), dF.data());
    return dF;
}

// ---------------------------------------------------------------- linear solve

void solve_tridiagonal_inplace(std::size_t n, double* dl, double* d, double* du, double* rhs)
{
    if (n == 0)
        return;
    // All entries are checked before the first write, so a non-finite input leaves the arrays
    // unchanged; a singular matrix found later may leave them partly eliminated.
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(d[i]) || !std::isfinite(rhs[i]))
            throw InvalidValueError("solve_tridiagonal: array must not contain infs or NaNs");
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!std::isfinite(dl[i]) || !std::isfinite(du[i]))
            throw InvalidValueError("solve_tridiagonal: array must not contain infs or NaNs");
    // Handled apart because the back substitution reads index n - 2.
    if (n == 1) {
        if (d[0] == 0.0)
            throw_singular(0);
        rhs[0] /= d[0];
        return;
    }
    // Forward elimination with partial pivoting (as LAPACK dgtsv): a row
    // interchange puts a second super-diagonal into dl[i].
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (std::fabs(d[i]) >= std::fabs(dl[i])) {
            // This branch has |d[i]| >= |dl[i]|, so a zero here means both candidates for the
            // pivot are zero.
            if (d[i] == 0.0)
                throw_singular(i);
            const double fact = dl[i] / d[i];
            d[i + 1] -= fact * du[i];
            rhs[i + 1] -= fact * rhs[i];
            // Back substitution reads dl as the second super-diagonal, so the eliminated entry
            // must not remain.
            dl[i] = 0.0;
        } else {
            // Rows i and i + 1 trade places, which keeps |fact| below 1. For rows (1, 4 | 5) and
            // (2, 3 | 5), fact = 0.5 leaves (2, 3 | 5) and (0, 2.5 | 2.5), hence x = (1, 1).
            const double fact = d[i] / dl[i];
            d[i] = dl[i];
            const double temp = d[i + 1];
            d[i + 1] = du[i] - fact * temp;
            if (i + 2 < n) {
                // The lower row's super-diagonal moves up into dl[i] before du[i + 1] is
                // overwritten; the last pair of rows has no such column.
                dl[i] = du[i + 1];
                du[i + 1] = -fact * dl[i];
            } else {
                dl[i] = 0.0;
            }
            du[i] = temp;
            const double tb = rhs[i];
            rhs[i] = rhs[i + 1];
            rhs[i + 1] = tb - fact * rhs[i + 1];
        }
    }
    // The elimination loop tests pivots only up to row n - 2.
    if (d[n - 1] == 0.0)
        throw_singular(n - 1);
    rhs[n - 1] /= d[n - 1];
    // This row has no second super-diagonal term; the loop below takes the rest from n - 3 down to
    // 0 and does not run for n = 2.
    rhs[n - 2] = (rhs[n - 2] - du[n - 2] * rhs[n - 1]) / d[n - 2];
    for (std::size_t k = n - 2; k-- > 0;)
        rhs[k] = (rhs[k] - du[k] * rhs[k + 1] - dl[k] * rhs[k + 2]) / d[k];
}

std::vector<double> solve_tridiagonal(const std::vector<double>& a, const std::vector<double>& b,
    const std::vector<double>& c, const std::vector<double>& d)
{
    const std::size_t n = b.size();
    if (d.size() != n)
        throw InvalidValueError("solve_tridiagonal: d must have as many values as the diagonal b");
    std::vector<double> x = d;
    std::vector<double> diag = b;
    if (n == 1) {
        // a and c are not read at all, so they may be empty.
        x[0] = d[0] / b[0];
        return x;
    }
    // Must precede the length check, where n - 1 would wrap around for an unsigned zero.
    if (n == 0)
        return x;
    if (a.size() != n - 1 || c.size() != n - 1)
        throw InvalidValueError(
            "solve_tridiagonal: a and c must have n - 1 values (n = " + std::to_string(n) + ")");
    // The in-place solver overwrites all its arrays, so it works on copies and the caller's
    // vectors keep their values.
    std::vector<double> dl = a;
    std::vector<double> du = c;
    solve_tridiagonal_inplace(n, dl.data(), diag.data(), du.data(), x.data());
    return x;
}

} // namespace quorvane
