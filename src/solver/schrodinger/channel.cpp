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

/// y = T x for the symmetric tridiagonal T = (d, e).
void tridiagonal_apply(const std::vector<double>& d, const std::vector<double>& e, const double* x, double* y)
{
    const std::size_t n = d.size();
    for (std::size_t i = 0; i < n; ++i) {
        double v = d[i] * x[i];
        if (i > 0)
            v += e[i - 1] * x[i - 1];
        if (i + 1 < n)
            v += e[i] * x[i + 1];
        y[i] = v;
    }
}

/// Scratch arrays of the warm refinement, sized once per channel solve.
struct WarmWork {
    std::vector<double> lower, diag, upper, x, y, tx;
};

/// Overwrites `b` with the solution of (T - sigma I) y = b: tridiagonal LU
/// with partial pivoting (LAPACK dgtsv), O(n). A shift that makes a pivot
/// exactly zero is moved by `nudge`; false when that fails too.
bool shifted_solve(const std::vector<double>& d, const std::vector<double>& e, double sigma, double nudge,
    std::vector<double>& b, WarmWork& w)
{
    const std::size_t n = d.size();
    const auto n_l = static_cast<lapack_int>(n);
    w.y = b;
    for (int attempt = 0; attempt < 2; ++attempt) {
        w.lower.assign(e.begin(), e.end());
        w.upper.assign(e.begin(), e.end());
        w.diag.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            w.diag[i] = d[i] - sigma;
        b = w.y;
        if (LAPACKE_dgtsv_work(
                LAPACK_COL_MAJOR, n_l, 1, w.lower.data(), w.diag.data(), w.upper.data(), b.data(), n_l)
            == 0)
            return true;
        sigma += nudge;
    }
    return false;
}

/// The `count` lowest eigenpairs of (d, e), refined from the previous
/// solve's pairs in `prev` (same size, same count, count < n) by
/// Rayleigh-quotient iteration, or false when any check refuses them, in which
/// case the full eigen-solver must run. The checks: inertia counts at the
/// midpoints between the previous levels confirm that each such interval still
/// holds exactly one level of the new matrix (none lost or gained below
/// `top`, which holds `count` of them), every refined value lies in its own
/// interval, and each residual |T x - lambda x| falls below its tolerance.
/// The vectors are normalised like the full solver's: unit Euclidean norm,
/// largest component positive.
bool warm_eigenpairs(const std::vector<double>& d, const std::vector<double>& e, std::size_t count,
    std::optional<double> top, double norm_bound, const ChannelEigenState& prev, std::vector<double>& w,
    std::vector<double>& z)
{
    const std::size_t n = d.size();
    const auto& lam = prev.values;
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // Residual at which the Rayleigh quotient is within a few ulps of the
    // level: its error is bounded by residual^2 / gap.
    const double tol = 1e3 * eps * std::max(norm_bound, 1.0);
    const double nudge = 4.0 * eps * std::max(norm_bound, 1.0);

    // Interval bounds: b[j] < level j < b[j + 1].
    std::vector<double> bound(count + 1);
    bound[0] = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 1; j < count; ++j) {
        if (!(lam[j] > lam[j - 1]))
            return false;
        bound[j] = 0.5 * (lam[j - 1] + lam[j]);
        if (count_below(d, e, bound[j]) != j)
            return false;
    }
    if (top) {
        bound[count] = *top;
    } else {
        // More levels lie below the ceiling than are wanted: the interval of
        // the last one ends half a spacing above its previous value.
        if (count < 2)
            return false;
        bound[count] = lam[count - 1] + 0.5 * (lam[count - 1] - lam[count - 2]);
        if (count_below(d, e, bound[count]) != count)
            return false;
    }

    WarmWork work;
    work.x.resize(n);
    work.tx.resize(n);
    w.assign(count, 0.0);
    z.assign(n * count, 0.0);
    std::vector<double> resid(count);
    constexpr int MAX_STEPS = 8;
    for (std::size_t j = 0; j < count; ++j) {
        std::copy_n(prev.vectors.begin() + static_cast<std::ptrdiff_t>(j * n), n, work.x.begin());
        tridiagonal_apply(d, e, work.x.data(), work.tx.data());
        double sigma = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sigma += work.x[i] * work.tx[i];
        double r = std::numeric_limits<double>::infinity();
        // Rayleigh-quotient iteration, then one more step at the converged
        // shift so that the vector is as accurate as the value.
        bool converged = false;
        for (int step = 0; step < MAX_STEPS; ++step) {
            if (!shifted_solve(d, e, sigma, nudge, work.x, work))
                return false;
            double s2 = 0.0;
            for (double v : work.x)
                s2 += v * v;
            const double norm = std::sqrt(s2);
            if (!(norm > 0.0) || !std::isfinite(norm))
                return false;
            for (auto& v : work.x)
                v /= norm;
            tridiagonal_apply(d, e, work.x.data(), work.tx.data());
            if (converged)
                break;
            double rq = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                rq += work.x[i] * work.tx[i];
            double r2 = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double ri = work.tx[i] - rq * work.x[i];
                r2 += ri * ri;
            }
            sigma = rq;
            r = std::sqrt(r2);
            if (r <= tol)
                converged = true;
        }
        if (!converged)
            return false;
        double rq = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            rq += work.x[i] * work.tx[i];
        if (!(rq > bound[j] && rq < bound[j + 1]))
            return false;
        // Sign as the full solver fixes it: the largest component positive.
        // Two largest components of opposite sign and nearly equal size (the
        // odd levels of a symmetric well) leave that choice to rounding in
        // the full solver too: not refined.
        std::size_t imax = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (std::abs(work.x[i]) > std::abs(work.x[imax]))
                imax = i;
        const double big = std::abs(work.x[imax]);
        for (std::size_t i = 0; i < n; ++i)
            if (i != imax && std::abs(work.x[i]) > big * (1.0 - 1e-8)
                && (work.x[i] < 0.0) != (work.x[imax] < 0.0))
                return false;
        const double sgn = work.x[imax] < 0.0 ? -1.0 : 1.0;
        double* col = z.data() + j * n;
        for (std::size_t i = 0; i < n; ++i)
            col[i] = sgn * work.x[i];
        w[j] = rq;
        resid[j] = r;
    }
    // The vector error is about residual / gap: close levels need it small.
    for (std::size_t j = 0; j < count; ++j) {
        double gap = std::numeric_limits<double>::infinity();
        if (j > 0)
            gap = std::min(gap, w[j] - w[j - 1]);
        if (j + 1 < count)
            gap = std::min(gap, w[j + 1] - w[j]);
        if (!(gap > 0.0) || resid[j] > 1e-6 * gap)
            return false;
    }
    return true;
}

/// The `count` lowest eigenpairs, warm from `state` when it holds the
/// previous pairs of a matrix of the same size and mesh with as many
/// candidates, by dstevr otherwise; `state` then holds this solve's pairs.
void channel_eigenpairs(const std::vector<double>& d, const std::vector<double>& e, std::size_t count,
    std::optional<double> top, double norm_bound, double x_first_nm, double x_last_nm,
    ChannelEigenState* state, std::vector<double>& w, std::vector<double>& z)
{
    const std::size_t n = d.size();
    w.clear();
    z.clear();
    if (count == 0) {
        // Nothing bound: nothing to solve.
    } else if (state && state->n > 0) {
        const bool same = state->n == n && state->x_first_nm == x_first_nm && state->x_last_nm == x_last_nm
            && state->values.size() == count && state->vectors.size() == n * count && count < n;
        if (same && warm_eigenpairs(d, e, count, top, norm_bound, *state, w, z)) {
            SolverCounters::add(solver_counters().eigen_solves);
        } else {
            SolverCounters::add(solver_counters().warm_eigen_fallbacks);
            tridiagonal_eigenpairs(d, e, count, w, z);
        }
    } else {
        tridiagonal_eigenpairs(d, e, count, w, z);
    }
    if (state) {
        state->n = n;
        state->x_first_nm = x_first_nm;
        state->x_last_nm = x_last_nm;
        state->values = w;
        state->vectors = z;
    }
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
    const std::size_t n_below = count_below(diag, off, barrier_solver_eV + slack_eV);
    const std::size_t n_candidates = std::min(n_below, n_eigs_eff);
    std::vector<double> evals_eV;
    std::vector<double> z;
    if (n_candidates > 0 || opt.warm)
        channel_eigenpairs(diag, off, n_candidates,
            n_below == n_candidates ? std::optional<double>(barrier_solver_eV + slack_eV) : std::nullopt,
            norm_bound, x.front(), x.back(), opt.warm, evals_eV, z);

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
