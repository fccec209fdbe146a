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

/// Bounds b[0..count] with b[j] < level j < b[j + 1] for the levels of (d, e),
/// from the previous levels `lam`: the midpoints between them, each confirmed
/// by an inertia count, and `top` (or half a spacing above the last previous
/// level) at the end. Unset when a count disagrees.
std::optional<std::vector<double>> level_intervals(const std::vector<double>& d, const std::vector<double>& e,
    std::size_t count, std::optional<double> top, const std::vector<double>& lam)
{
    std::vector<double> bound(count + 1);
    bound[0] = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 1; j < count; ++j) {
        if (!(lam[j] > lam[j - 1]))
            return std::nullopt;
        bound[j] = 0.5 * (lam[j - 1] + lam[j]);
        if (count_below(d, e, bound[j]) != j)
            return std::nullopt;
    }
    if (top) {
        bound[count] = *top;
    } else {
        // More levels lie below the ceiling than are wanted: the interval of
        // the last one ends half a spacing above its previous value.
        if (count < 2)
            return std::nullopt;
        bound[count] = lam[count - 1] + 0.5 * (lam[count - 1] - lam[count - 2]);
        if (count_below(d, e, bound[count]) != count)
            return std::nullopt;
    }
    return bound;
}

/// x · y over the first n components.
double dot(const std::vector<double>& x, const std::vector<double>& y, std::size_t n)
{
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        s += x[i] * y[i];
    return s;
}

/// A refined eigenpair's value and the residual |T x - lambda x| of the
/// iteration's last test; the vector is left in `work.x` (unit norm).
struct RefinedPair {
    double value = 0.0;
    double residual = 0.0;
};

/// Rayleigh-quotient iteration from the start vector in `work.x`, then one
/// more step at the converged shift so that the vector is as accurate as the
/// value. Unset when a solve fails, the vector degenerates or the residual
/// does not reach `tol` within the step limit.
std::optional<RefinedPair> rayleigh_refine(
    const std::vector<double>& d, const std::vector<double>& e, double tol, double nudge, WarmWork& work)
{
    constexpr int MAX_STEPS = 8;
    const std::size_t n = d.size();
    tridiagonal_apply(d, e, work.x.data(), work.tx.data());
    double sigma = dot(work.x, work.tx, n);
    double r = std::numeric_limits<double>::infinity();
    bool converged = false;
    for (int step = 0; step < MAX_STEPS; ++step) {
        if (!shifted_solve(d, e, sigma, nudge, work.x, work))
            return std::nullopt;
        double s2 = 0.0;
        for (double v : work.x)
            s2 += v * v;
        const double norm = std::sqrt(s2);
        if (!(norm > 0.0) || !std::isfinite(norm))
            return std::nullopt;
        for (auto& v : work.x)
            v /= norm;
        tridiagonal_apply(d, e, work.x.data(), work.tx.data());
        if (converged)
            break;
        const double rq = dot(work.x, work.tx, n);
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
        return std::nullopt;
    return RefinedPair { dot(work.x, work.tx, n), r };
}

/// Copies `x` into `col` with the sign the full solver gives: the largest
/// component positive. Two largest components of opposite sign and nearly
/// equal size (the odd levels of a symmetric well) leave that choice to
/// rounding in the full solver too: false, not refined.
bool copy_with_full_solver_sign(const std::vector<double>& x, double* col)
{
    const std::size_t n = x.size();
    std::size_t imax = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (std::abs(x[i]) > std::abs(x[imax]))
            imax = i;
    const double big = std::abs(x[imax]);
    for (std::size_t i = 0; i < n; ++i)
        if (i != imax && std::abs(x[i]) > big * (1.0 - 1e-8) && (x[i] < 0.0) != (x[imax] < 0.0))
            return false;
    const double sgn = x[imax] < 0.0 ? -1.0 : 1.0;
    for (std::size_t i = 0; i < n; ++i)
        col[i] = sgn * x[i];
    return true;
}

/// The vector error is about residual / gap: close levels need it small.
bool residuals_small_against_gaps(const std::vector<double>& w, const std::vector<double>& resid)
{
    const std::size_t count = w.size();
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
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // Residual at which the Rayleigh quotient is within a few ulps of the
    // level: its error is bounded by residual^2 / gap.
    const double tol = 1e3 * eps * std::max(norm_bound, 1.0);
    const double nudge = 4.0 * eps * std::max(norm_bound, 1.0);

    const auto bound = level_intervals(d, e, count, top, prev.values);
    if (!bound)
        return false;

    WarmWork work;
    work.x.resize(n);
    work.tx.resize(n);
    w.assign(count, 0.0);
    z.assign(n * count, 0.0);
    std::vector<double> resid(count);
    for (std::size_t j = 0; j < count; ++j) {
        std::copy_n(prev.vectors.begin() + static_cast<std::ptrdiff_t>(j * n), n, work.x.begin());
        const auto pair = rayleigh_refine(d, e, tol, nudge, work);
        if (!pair || !(pair->value > (*bound)[j] && pair->value < (*bound)[j + 1]))
            return false;
        if (!copy_with_full_solver_sign(work.x, z.data() + j * n))
            return false;
        w[j] = pair->value;
        resid[j] = pair->residual;
    }
    return residuals_small_against_gaps(w, resid);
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
constexpr double HBAR = phys::hbar_Js;
constexpr double KB = phys::kB_JpK;
constexpr double M0 = phys::m0_kg;
constexpr double Q = phys::q_C;

/// Step 1, grid checks: at least one interior node and a positive, even
/// spacing. Returns the spacing in metres.
double checked_region_spacing_m(const SolveChannelOptions& opt)
{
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
    return dx_m;
}

/// The interior rows of the hard-wall Hamiltonian, in eV.
struct TridiagonalHamiltonian {
    std::vector<double> diag;
    std::vector<double> off;
};

/// Step 2, discretisation: -(hbar^2/2) d/dz (1/m) d/dz + V with the inverse
/// mass at the midpoints (arithmetic mean of the node values), which keeps the
/// matrix symmetric and the current continuous across a mass step.
TridiagonalHamiltonian discretise_hamiltonian(const SolveChannelOptions& opt, double dx_m)
{
    const auto pot = opt.potential_eV_region;
    const auto mass = opt.mass_m0_region;
    const std::size_t M = pot.size();
    const std::size_t n_int = M - 2;
    std::vector<double> invm_half(M - 1);
    for (std::size_t j = 0; j + 1 < M; ++j)
        invm_half[j] = 0.5 * (1.0 / (mass[j] * M0) + 1.0 / (mass[j + 1] * M0));
    const double pref_eV = HBAR * HBAR / (2.0 * dx_m * dx_m) / Q;
    TridiagonalHamiltonian h { std::vector<double>(n_int), std::vector<double>(n_int > 0 ? n_int - 1 : 0) };
    // The wall nodes are not unknowns, but their values set the bound-state
    // ceiling: NaN there is refused like NaN inside (an infinite wall is fine).
    bool finite = !std::isnan(pot[0]) && !std::isnan(pot[M - 1]);
    for (std::size_t k = 0; k < n_int; ++k) {
        const std::size_t i = k + 1;
        h.diag[k] = pot[i] + pref_eV * (invm_half[i - 1] + invm_half[i]);
        finite = finite && std::isfinite(h.diag[k]);
    }
    for (std::size_t k = 0; k + 1 < n_int; ++k) {
        h.off[k] = -pref_eV * invm_half[k + 1];
        finite = finite && std::isfinite(h.off[k]);
    }
    if (!finite)
        throw InvalidValueError("Schrodinger matrix of the " + lower_ascii(opt.label)
            + " channel has non-finite entries (zero or non-finite effective mass, or non-finite "
              "potential).");
    return h;
}

/// The candidate eigenpairs of step 3 (after step 4 the bound ones only) and
/// the ceiling of step 4.
struct ChannelSpectrum {
    std::vector<double> evals_eV; ///< ascending, in the frame of the potential
    std::vector<double> z; ///< eigenvectors, one column of n_int values per eigenvalue
    double barrier_solver_eV = 0.0; ///< lower of the two end values of the potential
};

/// Step 3, eigen-solve. Only levels strictly below the lower of the two end
/// values (less 1e-9 eV) count as bound, and they are the lowest ones: an
/// inertia count just above that ceiling bounds how many of the n_eigs_eff
/// requested pairs can be bound, and only those are computed. The count is
/// exact for the matrix perturbed by a few ulps of its norm, so a slack of
/// that size above the ceiling keeps every candidate; the strict test of
/// step 4 decides, and the retained pairs are those of the full request.
ChannelSpectrum lowest_eigenpairs(const SolveChannelOptions& opt, const TridiagonalHamiltonian& h)
{
    const auto pot = opt.potential_eV_region;
    const auto x = opt.x_nm_region;
    const std::size_t n_int = h.diag.size();
    ChannelSpectrum sp;
    sp.barrier_solver_eV = std::min(pot[0], pot[pot.size() - 1]);
    const std::size_t n_eigs_eff =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, opt.n_eigs)), n_int);
    double norm_bound = 0.0; // Gershgorin bound on |eigenvalue|
    for (std::size_t k = 0; k < n_int; ++k)
        norm_bound = std::max(norm_bound,
            std::abs(h.diag[k]) + (k > 0 ? std::abs(h.off[k - 1]) : 0.0)
                + (k + 1 < n_int ? std::abs(h.off[k]) : 0.0));
    const double slack_eV = 64.0 * std::numeric_limits<double>::epsilon() * norm_bound;
    const std::size_t n_below = count_below(h.diag, h.off, sp.barrier_solver_eV + slack_eV);
    const std::size_t n_candidates = std::min(n_below, n_eigs_eff);
    if (n_candidates > 0 || opt.warm)
        channel_eigenpairs(h.diag, h.off, n_candidates,
            n_below == n_candidates ? std::optional<double>(sp.barrier_solver_eV + slack_eV) : std::nullopt,
            norm_bound, x.front(), x.back(), opt.warm, sp.evals_eV, sp.z);
    return sp;
}

/// Step 4, bound-state filter: keeps the pairs strictly below the ceiling
/// less 1e-9 eV. The eigenvalues ascend, so those are the first ones.
void keep_bound_levels(ChannelSpectrum& sp, std::size_t n_int)
{
    std::size_t nb = 0;
    while (nb < sp.evals_eV.size() && sp.evals_eV[nb] < sp.barrier_solver_eV - 1e-9)
        ++nb;
    sp.evals_eV.resize(nb);
    sp.z.resize(nb * n_int);
}

/// Step 5, wave functions: zero at the walls, each row normalised over the
/// region nodes.
WaveFunctions normalised_wave_functions(const ChannelSpectrum& sp, std::size_t M, double dx_m)
{
    const std::size_t n_int = M - 2;
    const std::size_t nb = sp.evals_eV.size();
    WaveFunctions psi(nb, M);
    for (std::size_t r = 0; r < nb; ++r) {
        const double* col = sp.z.data() + r * n_int;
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
    return psi;
}

/// The levels of step 6 on the band-profile scale.
struct LevelEnergies {
    double reference_abs_eV = 0.0; ///< band minimum (conduction) or maximum (holes)
    std::vector<double> E_abs; ///< on the band-profile scale
    std::vector<double> E_rel; ///< from the band extremum, positive into the well
};

/// Step 6, energies: the eigenvalues on the band-profile scale (negated for
/// holes, whose potential is the negated band edge) and from the extremum.
LevelEnergies level_energies(const SolveChannelOptions& opt, const ChannelSpectrum& sp)
{
    const auto band = opt.band_profile_eV_region;
    const bool conduction = opt.band_kind == "conduction";
    LevelEnergies e;
    e.reference_abs_eV = conduction ? *std::min_element(band.begin(), band.end())
                                    : *std::max_element(band.begin(), band.end());
    const std::size_t nb = sp.evals_eV.size();
    e.E_abs.resize(nb);
    e.E_rel.resize(nb);
    for (std::size_t r = 0; r < nb; ++r) {
        const double ev = sp.evals_eV[r];
        e.E_abs[r] = conduction ? ev : -ev;
        e.E_rel[r] = conduction ? e.E_abs[r] - e.reference_abs_eV : e.reference_abs_eV - e.E_abs[r];
    }
    return e;
}

/// The densities of step 7.
struct SubbandOccupation {
    std::vector<double> density_m3; ///< per region node
    std::vector<double> by_level_m2; ///< sheet density of each level
    double sheet_m2 = 0.0;
};

/// Step 7, occupation: each subband holds mult (m* kT / pi hbar^2) ln(1 + e^eta)
/// carriers per area, m* and mult averaged over |psi|^2 (no extra spin
/// factor). An invalid temperature leaves every density zero with a warning;
/// a level whose weight, mass, multiplier or density is unusable counts zero.
SubbandOccupation subband_occupation(const SolveChannelOptions& opt, const WaveFunctions& psi,
    const std::vector<double>& E_abs, double dx_m, std::vector<std::string>& warnings)
{
    const auto mass = opt.mass_m0_region;
    const std::size_t M = psi.cols();
    const std::size_t nb = psi.rows();
    const bool conduction = opt.band_kind == "conduction";
    SubbandOccupation occ { std::vector<double>(M, 0.0), std::vector<double>(nb, 0.0), 0.0 };
    const double VT_eV = KB * opt.T_K / Q;
    if (!(VT_eV > 0.0) || !std::isfinite(VT_eV)) {
        warnings.push_back("Invalid temperature for " + lower_ascii(opt.label) + " sheet-density estimate.");
    } else {
        for (std::size_t r = 0; r < nb; ++r) {
            const auto row = psi.row(r);
            double weight_sum = 0.0, mass_sum = 0.0, mult_sum = 0.0;
            for (std::size_t i = 0; i < M; ++i) {
                const double wdx = row[i] * row[i] * dx_m;
                weight_sum += wdx;
                mass_sum += mass[i] * wdx;
                mult_sum += (opt.density_multiplier_region ? (*opt.density_multiplier_region)[i] : 1.0) * wdx;
            }
            if (!(weight_sum > 0.0))
                continue;
            const double mass_eff = mass_sum / weight_sum * M0;
            const double mult_eff = mult_sum / weight_sum;
            if (!(std::isfinite(mass_eff) && std::isfinite(mult_eff) && mass_eff > 0.0 && mult_eff > 0.0))
                continue;
            const double eta = conduction ? (opt.Ef_eV - E_abs[r]) / VT_eV : (E_abs[r] - opt.Ef_eV) / VT_eV;
            const double N2D =
                mult_eff * (mass_eff * KB * opt.T_K) / (std::numbers::pi * HBAR * HBAR) * _log1pexp(eta);
            if (!(std::isfinite(N2D) && N2D >= 0.0))
                continue;
            occ.by_level_m2[r] = N2D;
            for (std::size_t i = 0; i < M; ++i)
                occ.density_m3[i] += N2D * row[i] * row[i];
        }
    }
    for (double v : occ.by_level_m2)
        occ.sheet_m2 += v;
    return occ;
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
    const double dx_m = checked_region_spacing_m(opt);
    const std::size_t M = opt.x_nm_region.size();
    ChannelSpectrum sp = lowest_eigenpairs(opt, discretise_hamiltonian(opt, dx_m));
    keep_bound_levels(sp, M - 2);
    WaveFunctions psi = normalised_wave_functions(sp, M, dx_m);
    LevelEnergies e = level_energies(opt, sp);

    std::vector<std::string> warnings(opt.global_warnings.begin(), opt.global_warnings.end());
    const auto pot = opt.potential_eV_region;
    const double barrier_eV = sp.barrier_solver_eV - *std::min_element(pot.begin(), pot.end());
    if (sp.evals_eV.empty())
        warnings.push_back(
            "No bound " + lower_ascii(opt.label) + " states found in the specified Schrödinger region.");

    std::optional<std::vector<double>> density;
    std::optional<std::vector<double>> by_level;
    std::optional<double> sheet;
    if (opt.compute_density) {
        SubbandOccupation occ = subband_occupation(opt, psi, e.E_abs, dx_m, warnings);
        density = std::move(occ.density_m3);
        by_level = std::move(occ.by_level_m2);
        sheet = occ.sheet_m2;
    }

    const auto band = opt.band_profile_eV_region;
    return SchrodingerChannelResult {
        .key = opt.key,
        .label = opt.label,
        .band_kind = opt.band_kind,
        .band_label = opt.band_label,
        .reference_label = opt.reference_label,
        .reference_abs_eV = e.reference_abs_eV,
        .barrier_eV = barrier_eV,
        .E_levels_eV = std::move(e.E_rel),
        .E_levels_abs_eV = std::move(e.E_abs),
        .psi = std::move(psi),
        .band_profile_eV_region = std::vector<double>(band.begin(), band.end()),
        .density_m3_region = std::move(density),
        .sheet_density_m2 = sheet,
        .sheet_density_by_level_m2 = std::move(by_level),
        .warnings = std::move(warnings),
    };
}

} // namespace quorvane
