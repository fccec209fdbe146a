// SPDX-License-Identifier: MIT
// One carrier channel of the Schrödinger region: the effective-mass
// Hamiltonian with hard walls, its lowest eigenpairs and the 2D Fermi-Dirac
// occupation of the bound subbands.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/poisson/solver_counters.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <lapacke.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorvane {

namespace {
std::string lower_ascii(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void check_length(std::span<const double> a, std::size_t M, const char* what)
{
    if (a.size() != M)
        throw InvalidValueError(std::string("Schrodinger ") + what + " has " + std::to_string(a.size())
            + " values for a region of " + std::to_string(M) + " points.");
}

/// The `count` lowest eigenpairs of the symmetric tridiagonal matrix with
/// diagonal `d` and off-diagonal `e` (1 <= count <= n), by LAPACK dstevr
/// (bisection and inverse iteration for an index range). Eigenvalues come
/// back ascending in `w`, eigenvectors as the columns of `z` (n rows,
/// column-major), each of unit Euclidean norm; the inputs are not changed.
///
/// The eigenvalues are bisected to LAPACK's default absolute tolerance,
/// eps times the matrix norm: the entries themselves carry rounding errors
/// of that size, so a tighter (relative) tolerance only costs bisection
/// steps. MRRR (dstemr) was measured as no faster on these matrices.
void tridiagonal_eigenpairs(const std::vector<double>& d, const std::vector<double>& e, std::size_t count,
    std::vector<double>& w, std::vector<double>& z)
{
    const std::size_t n = d.size();
    const auto n_l = static_cast<lapack_int>(n);
    const auto count_l = static_cast<lapack_int>(count);
    // dstevr overwrites both diagonals and wants max(1, n - 1) off-diagonal entries.
    std::vector<double> dw = d;
    std::vector<double> ew(std::max<std::size_t>(n, 2) - 1, 0.0);
    std::copy(e.begin(), e.end(), ew.begin());
    w.assign(n, 0.0);
    z.assign(n * count, 0.0);
    std::vector<lapack_int> isuppz(2 * count);
    SolverCounters::add(solver_counters().eigen_solves);
    SolverCounters::add(solver_counters().full_eigen_solves);
    lapack_int found = 0;
    const double abstol = 0.0; // LAPACK default: eps * ||T||
    const lapack_int info = LAPACKE_dstevr(LAPACK_COL_MAJOR, 'V', 'I', n_l, dw.data(), ew.data(), 0.0, 0.0, 1,
        count_l, abstol, &found, w.data(), z.data(), n_l, isuppz.data());
    if (info != 0)
        throw InvalidValueError(
            "Schrodinger eigen-solver failed (LAPACK dstevr info " + std::to_string(info) + ").");
    if (found != count_l)
        throw InvalidValueError("Schrodinger eigen-solver returned " + std::to_string(found)
            + " eigenpairs instead of " + std::to_string(count) + ".");
    w.resize(count);
}

/// Number of eigenvalues of the symmetric tridiagonal matrix (d, e) below
/// `sigma`: the negative pivots of the LDL^T factorisation of T - sigma I
/// (Sylvester's law of inertia). A zero pivot is nudged off zero.
std::size_t count_below(const std::vector<double>& d, const std::vector<double>& e, double sigma)
{
    std::size_t count = 0;
    double q = 1.0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        const double e2 = i == 0 ? 0.0 : e[i - 1] * e[i - 1];
        q = (d[i] - sigma) - (i == 0 ? 0.0 : e2 / q);
        if (q == 0.0)
            q = -std::numeric_limits<double>::min();
        if (q < 0.0)
            ++count;
    }
    return count;
}
} // namespace

double _log1pexp(double x)
{
    if (x > 50.0)
        return x;
    if (x < -50.0)
        return std::exp(x);
    return std::log1p(std::exp(x));
}

SchrodingerChannelResult _solve_channel(const SolveChannelOptions& opt)
{
    constexpr double HBAR = phys::hbar_Js;
    constexpr double KB = phys::kB_JpK;
    constexpr double M0 = phys::m0_kg;
    constexpr double Q = phys::q_C;

    // ---- grid: at least one interior node, positive and even spacing
    const auto x = opt.x_nm_region;
    const std::size_t M = x.size();
    if (M < 3)
        throw InvalidValueError("Schrodinger region too small (need at least 3 points).");
    const double dx_nm = x[1] - x[0];
    const double dx_m = dx_nm * units::NM_TO_M;
    if (dx_m <= 0.0)
        throw InvalidValueError("Invalid region grid spacing.");
    // Every step within 1e-9 nm of the first (a non-finite step fails too).
    for (std::size_t i = 0; i + 1 < M; ++i) {
        const double d = x[i + 1] - x[i];
        if (!(std::abs(d - dx_nm) <= 1e-9))
            throw InvalidValueError(
                "Non-uniform Schr region grid spacing detected; resampling not yet implemented.");
    }
    check_length(opt.band_profile_eV_region, M, "band profile");
    check_length(opt.potential_eV_region, M, "potential");
    check_length(opt.mass_m0_region, M, "effective mass");
    if (opt.density_multiplier_region)
        check_length(*opt.density_multiplier_region, M, "density multiplier");

    const auto pot = opt.potential_eV_region;
    const auto mass = opt.mass_m0_region;

    // ---- Hamiltonian -(hbar^2/2) d/dz (1/m) d/dz + V with the inverse mass at
    // the midpoints (arithmetic mean of the node values), which keeps the matrix
    // symmetric and the current continuous across a mass step. Formed in eV.
    const std::size_t n_int = M - 2;
    std::vector<double> invm_half(M - 1);
    for (std::size_t j = 0; j + 1 < M; ++j)
        invm_half[j] = 0.5 * (1.0 / (mass[j] * M0) + 1.0 / (mass[j + 1] * M0));
    const double pref_eV = HBAR * HBAR / (2.0 * dx_m * dx_m) / Q;
    std::vector<double> diag(n_int);
    std::vector<double> off(n_int > 0 ? n_int - 1 : 0);
    // The wall nodes are not unknowns, but their values set the bound-state
    // ceiling: NaN there is refused like NaN inside (an infinite wall is fine).
    bool finite = !std::isnan(pot[0]) && !std::isnan(pot[M - 1]);
    for (std::size_t k = 0; k < n_int; ++k) {
        const std::size_t i = k + 1;
        diag[k] = pot[i] + pref_eV * (invm_half[i - 1] + invm_half[i]);
        finite = finite && std::isfinite(diag[k]);
    }
    for (std::size_t k = 0; k + 1 < n_int; ++k) {
        off[k] = -pref_eV * invm_half[k + 1];
        finite = finite && std::isfinite(off[k]);
    }
    if (!finite)
        throw InvalidValueError("Schrodinger matrix of the " + lower_ascii(opt.label)
            + " channel has non-finite entries (zero or non-finite effective mass, or non-finite "
              "potential).");

    // ---- lowest eigenpairs. Only levels strictly below the lower of the two
    // end values (less 1e-9 eV) count as bound, and they are the lowest ones:
    // an inertia count just above that ceiling bounds how many of the
    // n_eigs_eff requested pairs can be bound, and only those are computed.
    // The count is exact for the matrix perturbed by a few ulps of its norm, so
    // a slack of that size above the ceiling keeps every candidate; the strict
    // test below decides, and the retained pairs are those of the full request.
    const double barrier_solver_eV = std::min(pot[0], pot[M - 1]);
    const double reference_solver_eV = *std::min_element(pot.begin(), pot.end());
    const std::size_t n_eigs_eff =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, opt.n_eigs)), n_int);
    double norm_bound = 0.0; // Gershgorin bound on |eigenvalue|
    for (std::size_t k = 0; k < n_int; ++k)
        norm_bound = std::max(norm_bound,
            std::abs(diag[k]) + (k > 0 ? std::abs(off[k - 1]) : 0.0)
                + (k + 1 < n_int ? std::abs(off[k]) : 0.0));
    const double slack_eV = 64.0 * std::numeric_limits<double>::epsilon() * norm_bound;
    const std::size_t n_candidates =
        std::min(count_below(diag, off, barrier_solver_eV + slack_eV), n_eigs_eff);
    std::vector<double> evals_eV;
    std::vector<double> z;
    if (n_candidates > 0)
        tridiagonal_eigenpairs(diag, off, n_candidates, evals_eV, z);

    // ---- bound states: strictly below the lower of the two end values
    std::vector<std::size_t> bound;
    for (std::size_t j = 0; j < evals_eV.size(); ++j)
        if (evals_eV[j] < barrier_solver_eV - 1e-9)
            bound.push_back(j);
    const std::size_t nb = bound.size();

    WaveFunctions psi(nb, M);
    for (std::size_t r = 0; r < nb; ++r) {
        const double* col = z.data() + bound[r] * n_int;
        auto row = psi.row(r);
        double s = 0.0;
        for (std::size_t k = 0; k < n_int; ++k) {
            row[k + 1] = col[k];
            s += col[k] * col[k] * dx_m;
        }
        const double norm = std::sqrt(s);
        if (norm > 0.0)
            for (auto& v : row)
                v /= norm;
    }

    // ---- energies on the band-profile scale and from the band extremum
    std::vector<std::string> warnings(opt.global_warnings.begin(), opt.global_warnings.end());
    const auto band = opt.band_profile_eV_region;
    const bool conduction = opt.band_kind == "conduction";
    const double reference_abs_eV = conduction ? *std::min_element(band.begin(), band.end())
                                               : *std::max_element(band.begin(), band.end());
    std::vector<double> E_abs(nb);
    std::vector<double> E_rel(nb);
    for (std::size_t r = 0; r < nb; ++r) {
        const double ev = evals_eV[bound[r]];
        E_abs[r] = conduction ? ev : -ev;
        E_rel[r] = conduction ? E_abs[r] - reference_abs_eV : reference_abs_eV - E_abs[r];
    }
    const double barrier_eV = barrier_solver_eV - reference_solver_eV;
    const std::string label_lc = lower_ascii(opt.label);
    if (nb == 0)
        warnings.push_back("No bound " + label_lc + " states found in the specified Schrödinger region.");

    // ---- 2D occupation: each subband holds mult (m* kT / pi hbar^2) ln(1 + e^eta)
    // carriers per area, m* and mult averaged over |psi|^2 (no extra spin factor).
    std::optional<std::vector<double>> density;
    std::optional<std::vector<double>> by_level;
    std::optional<double> sheet;
    if (opt.compute_density) {
        std::vector<double> dens(M, 0.0);
        std::vector<double> lev(nb, 0.0);
        const double VT_eV = KB * opt.T_K / Q;
        if (!(VT_eV > 0.0) || !std::isfinite(VT_eV)) {
            warnings.push_back("Invalid temperature for " + label_lc + " sheet-density estimate.");
        } else {
            for (std::size_t r = 0; r < nb; ++r) {
                const auto row = psi.row(r);
                double weight_sum = 0.0, mass_sum = 0.0, mult_sum = 0.0;
                for (std::size_t i = 0; i < M; ++i) {
                    const double wdx = row[i] * row[i] * dx_m;
                    weight_sum += wdx;
                    mass_sum += mass[i] * wdx;
                    mult_sum +=
                        (opt.density_multiplier_region ? (*opt.density_multiplier_region)[i] : 1.0) * wdx;
                }
                if (!(weight_sum > 0.0))
                    continue;
                const double mass_eff = mass_sum / weight_sum * M0;
                const double mult_eff = mult_sum / weight_sum;
                if (!(std::isfinite(mass_eff) && std::isfinite(mult_eff) && mass_eff > 0.0 && mult_eff > 0.0))
                    continue;
                const double eta =
                    conduction ? (opt.Ef_eV - E_abs[r]) / VT_eV : (E_abs[r] - opt.Ef_eV) / VT_eV;
                const double N2D =
                    mult_eff * (mass_eff * KB * opt.T_K) / (std::numbers::pi * HBAR * HBAR) * _log1pexp(eta);
                if (!(std::isfinite(N2D) && N2D >= 0.0))
                    continue;
                lev[r] = N2D;
                for (std::size_t i = 0; i < M; ++i)
                    dens[i] += N2D * row[i] * row[i];
            }
        }
        double total = 0.0;
        for (double v : lev)
            total += v;
        density = std::move(dens);
        by_level = std::move(lev);
        sheet = total;
    }

    return SchrodingerChannelResult {
        .key = opt.key,
        .label = opt.label,
        .band_kind = opt.band_kind,
        .band_label = opt.band_label,
        .reference_label = opt.reference_label,
        .reference_abs_eV = reference_abs_eV,
        .barrier_eV = barrier_eV,
        .E_levels_eV = std::move(E_rel),
        .E_levels_abs_eV = std::move(E_abs),
        .psi = std::move(psi),
        .band_profile_eV_region = std::vector<double>(band.begin(), band.end()),
        .density_m3_region = std::move(density),
        .sheet_density_m2 = sheet,
        .sheet_density_by_level_m2 = std::move(by_level),
        .warnings = std::move(warnings),
    };
}

} // namespace quorvane
