// SPDX-License-Identifier: MIT
// The solve pipeline: dark solve with warm start and quantum feedback, the
// Schrödinger stage, the electric field, and the entry run_poisson.
#include "solver/pipeline/run_poisson.hpp"

#include "model/array_ops.hpp"
#include "model/errors.hpp"
#include "model/materials_db.hpp"
#include "solver/pipeline/charge_mixing.hpp"
#include "solver/pipeline/request_checks.hpp"
#include "solver/pipeline/run_poisson_internal.hpp"
#include "solver/pipeline/solver_layers_internal.hpp"
#include "solver/poisson/physics.hpp"
#include "solver/poisson/stack.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

// ============================================================== warm start

void detail::_maybe_warm_start_cold_solve(SolveKwargs& kwargs, const SolverBackend& backend)
{
    const double target = kwargs.options.T;
    if (target > detail::WARM_START_MAX_T_K || kwargs.options.phi_init_V)
        return;
    // The 300 K solution is a good starting guess for the cold solve, which
    // still runs at its own temperature to its own tolerance. It is only a
    // guess: a reference that does not converge, or whose values are refused
    // at 300 K (a gap that closes there, a doping its statistics cannot keep
    // neutral there), leaves the cold solve to start as it would without it,
    // with the run's Newton work untouched, and to be judged by its own checks
    // at its own temperature. Other errors are faults and pass on.
    SolveKwargs ref = kwargs;
    ref.options.T = detail::WARM_START_REF_T_K;
    ref.options.cv_mode = false;
    ref.options.cv_high_frequency = false;
    ref.options.phi_init_V.reset();
    SolverBackend reference_backend = backend;
    if (backend.work_budget)
        reference_backend.work_budget = std::make_shared<NewtonWorkBudget>(*backend.work_budget);
    try {
        SolveResult r = solve_non_contact(ref, reference_backend);
        if (!r.converged)
            return;
        kwargs.options.phi_init_V = std::move(r.phi_V);
        if (backend.work_budget)
            *backend.work_budget = *reference_backend.work_budget;
    } catch (const RequestValueError&) {
        // The cold solve meets the request on its own terms.
    }
}

// ============================================================== electric field

void add_efield(SolveResult& out, [[maybe_unused]] double dx_nm)
{
    const auto& x = out.x_nm;
    const auto& phi = out.phi_V;
    if (x.size() != phi.size())
        throw InvalidValueError("add_efield: x_nm and phi_V must have the same length ("
            + std::to_string(x.size()) + " and " + std::to_string(phi.size()) + " values)");
    const std::size_t N = phi.size();
    if (N < 2)
        throw InvalidValueError(
            "add_efield: the field needs at least two mesh nodes (x_nm has " + std::to_string(N) + ")");
    // The mesh is uniform; its real spacing differs from the requested dx_nm
    // when the thickness is not a multiple of it or the node-count clamp binds.
    const double h_nm = (x[N - 1] - x[0]) / static_cast<double>(N - 1);
    const double h_cm = h_nm * units::NM_TO_CM;
    std::vector<double> E = arr::gradient(phi, h_cm);
    for (auto& v : E)
        v = -v;
    out.Efield_Vpcm = std::move(E);
}

// ============================================================== quantum feedback

bool detail::_quantum_feedback_requested(const SimulationInput& sim)
{
    const auto& o = sim.options;
    return o.quantum_self_consistent && o.enable_schrodinger && (o.include_electrons || o.include_holes);
}

bool detail::_quantum_region_is_valid(const SimulationInput& sim)
{
    const double start = sim.options.schrodinger_start_nm;
    const double stop = sim.options.schrodinger_stop_nm;
    return stop > start && stop > 0.0;
}

std::pair<std::vector<double>, std::vector<std::uint8_t>> detail::_interp_region_density_to_full(
    const std::vector<double>& x_full_nm, const std::vector<double>& x_region_nm,
    const std::vector<double>& density_region_m3)
{
    const std::size_t N = x_full_nm.size();
    std::vector<double> out(N, 0.0);
    std::vector<std::uint8_t> mask(N, 0);
    if (x_region_nm.empty())
        throw LookupError("the Schrödinger region mesh is empty: no depth range to map a density from");
    if (x_region_nm.size() != density_region_m3.size())
        throw InvalidValueError("region density must have one value per region node ("
            + std::to_string(density_region_m3.size()) + " values for " + std::to_string(x_region_nm.size())
            + " nodes)");
    const double lo = x_region_nm.front();
    const double hi = x_region_nm.back();
    for (std::size_t i = 0; i < N; ++i) {
        if (x_full_nm[i] >= lo && x_full_nm[i] <= hi) {
            mask[i] = 1;
            out[i] = arr::interp(x_full_nm[i], x_region_nm, density_region_m3);
        }
    }
    return { out, mask };
}

namespace {

const SchrodingerChannelResult* bound_channel_with_density(
    const SchrodingerRegionResult& sch, std::string_view key)
{
    const auto* ch = sch.get_channel(key);
    if (!ch || ch->E_levels_eV.empty() || !ch->density_m3_region)
        return nullptr;
    return ch;
}

// A classical density array, zeros when the result carries none.
std::vector<double> classical(const std::vector<double>& v, std::size_t N)
{
    if (v.empty())
        return std::vector<double>(N, 0.0);
    if (v.size() != N)
        throw InvalidValueError("carrier density must have one value per node");
    return v;
}

} // namespace

std::pair<std::vector<double>, QuantumCorrectionMeta> detail::_quantum_charge_correction_Cpm3(
    const PoissonSolverResult& out, const SchrodingerRegionResult& sch)
{
    constexpr double q = phys::q_C;
    const auto& x = out.x_nm;
    const std::size_t N = x.size();
    const auto& xr = sch.x_nm_region;
    if (xr.empty())
        throw LookupError("the Schrödinger region mesh is empty: no depth range for the charge correction");
    const std::vector<double> n_cl = classical(out.n_m3, N);
    const std::vector<double> p_cl = classical(out.p_m3, N);

    std::vector<double> corr(N, 0.0);
    QuantumCorrectionMeta meta;

    if (const auto* ch = bound_channel_with_density(sch, "electron")) {
        auto [n_q, mask] = detail::_interp_region_density_to_full(x, xr, *ch->density_m3_region);
        for (std::size_t i = 0; i < N; ++i)
            if (mask[i])
                corr[i] += -q * (n_q[i] - n_cl[i]);
        meta.replaced_channels.emplace_back("electron");
    }

    // Heavy and light holes together stand against the one classical hole density.
    std::vector<double> p_q(N, 0.0);
    std::vector<std::uint8_t> hole_mask(N, 0);
    bool any_hole = false;
    for (std::string_view key : { "heavy_hole", "light_hole" }) {
        const auto* ch = bound_channel_with_density(sch, key);
        if (!ch)
            continue;
        auto [d, mask] = detail::_interp_region_density_to_full(x, xr, *ch->density_m3_region);
        for (std::size_t i = 0; i < N; ++i) {
            p_q[i] += d[i];
            hole_mask[i] = hole_mask[i] || mask[i];
        }
        meta.replaced_channels.emplace_back(key);
        any_hole = true;
    }
    if (any_hole)
        for (std::size_t i = 0; i < N; ++i)
            if (hole_mask[i])
                corr[i] += q * (p_q[i] - p_cl[i]);

    meta.region_start_nm = xr.front();
    meta.region_stop_nm = xr.back();
    return { corr, meta };
}

namespace {

SolveSchrodingerRegionOptions schrodinger_options(const SimulationInput& sim,
    const std::vector<LayerSpec>& layers, const std::string& materials_path, bool compute_density)
{
    const auto& o = sim.options;
    SolveSchrodingerRegionOptions s;
    s.materials_path = materials_path;
    s.layers = std::span<const LayerSpec>(layers);
    s.start_nm = o.schrodinger_start_nm;
    s.stop_nm = o.schrodinger_stop_nm;
    s.dy_nm = o.schrodinger_mesh_nm;
    s.max_region_points = SCHRODINGER_MAX_REGION_POINTS;
    s.n_eigs = SCHRODINGER_N_EIGS;
    s.compute_density = compute_density;
    s.use_direct_gap = o.use_direct_gap;
    s.include_electrons = o.include_electrons;
    s.include_heavy_holes = o.include_holes;
    s.include_light_holes = o.include_holes;
    return s;
}

double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        throw InvalidValueError("potential arrays of successive solves differ in length ("
            + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " values)");
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = std::abs(a[i] - b[i]);
        if (std::isnan(d))
            return d;
        m = std::max(m, d);
    }
    return m;
}

/// Root mean square of a - b over the nodes (NaN when one is NaN).
double rms_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        throw InvalidValueError("charge arrays of successive iterations differ in length");
    if (a.empty())
        return 0.0;
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s / static_cast<double>(a.size()));
}

void append_warning(std::optional<std::vector<std::string>>& list, const std::string& line)
{
    if (!list)
        list.emplace();
    list->push_back(line);
}

double max_abs(const std::vector<double>& a)
{
    double m = 0.0;
    for (double v : a) {
        if (std::isnan(v))
            return v;
        m = std::max(m, std::abs(v));
    }
    return m;
}

} // namespace

double detail::unscreened_potential_V(
    const PoissonSolverResult& r, const std::vector<double>& rho, const PoissonSolveOptions& ends)
{
    const std::size_t N = rho.size();
    if (N < 2 || r.x_nm.size() != N)
        return max_abs(rho) > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    const double h_m = (r.x_nm[N - 1] - r.x_nm[0]) / static_cast<double>(N - 1) * units::NM_TO_M;
    const bool eps_given = r.eps_r.size() == N;
    // w[i]: permittivity over h^2 of the face between nodes i and i + 1.
    std::vector<double> w(N - 1);
    for (std::size_t i = 0; i + 1 < N; ++i)
        w[i] = phys::eps0_Fpm * (eps_given ? 0.5 * (r.eps_r[i] + r.eps_r[i + 1]) : 1.0) / (h_m * h_m);
    const bool surface_free = ends.use_surface_sheet_bc;
    const bool rear_free = ends.rear_neumann && !surface_free;
    // Tridiagonal rows: -lo phi[i-1] + diag phi[i] - up phi[i+1] = rhs; a free
    // end holds half a cell.
    std::vector<double> lo(N, 0.0), diag(N, 1.0), up(N, 0.0), rhs(N, 0.0);
    for (std::size_t i = 0; i < N; ++i) {
        const bool end = i == 0 || i + 1 == N;
        if (end && !(i == 0 ? surface_free : rear_free))
            continue; // held at zero
        lo[i] = i > 0 ? w[i - 1] : 0.0;
        up[i] = i + 1 < N ? w[i] : 0.0;
        diag[i] = lo[i] + up[i];
        rhs[i] = end ? 0.5 * rho[i] : rho[i];
    }
    for (std::size_t i = 1; i < N; ++i) {
        const double m = lo[i] / diag[i - 1];
        diag[i] -= m * up[i - 1];
        rhs[i] += m * rhs[i - 1];
    }
    std::vector<double> phi(N);
    phi[N - 1] = rhs[N - 1] / diag[N - 1];
    for (std::size_t i = N - 1; i-- > 0;)
        phi[i] = (rhs[i] + up[i] * phi[i + 1]) / diag[i];
    return max_abs(phi);
}

namespace {

/// One trial step of the feedback loop, for the text that says why it stopped.
struct FeedbackTrial {
    int iteration = 0;
    double dphi = 0.0; ///< largest potential change of the step, V
    double beta = 0.0; ///< mixing weight of the step
    bool failed = false; ///< its Poisson solve did not converge
    bool grew = false; ///< a linear step changed the potential more than the last one
    bool mismatch_grew = false; ///< its iterate's charge mismatch grew
};

/// How an unsettled loop ended.
enum class FeedbackEnd { OutOfIterations, NoStep, OutOfTrials };

std::string feedback_stop_text(const FeedbackTrial& last, FeedbackEnd end, int max_iter, int max_trials,
    double tol_phi_V, int kept_iteration, double kept_dphi)
{
    std::string why;
    if (last.failed)
        why = fmt::format("the Poisson solve of iteration {} did not converge", last.iteration);
    else if (last.grew)
        why = "the potential change grew instead of shrinking";
    else if (last.mismatch_grew)
        why = "the charge mismatch of its iterate grew instead of shrinking";
    std::string head;
    if (end == FeedbackEnd::NoStep)
        head =
            fmt::format("Quantum feedback stopped in iteration {}: no step could be taken even at a mixing "
                        "weight of {:.3g}",
                last.iteration, last.beta);
    else if (end == FeedbackEnd::OutOfTrials)
        head = fmt::format("Quantum feedback stopped in iteration {}: its {} trial steps are spent",
            last.iteration, max_trials);
    else
        head = fmt::format("Quantum feedback did not settle in {} iterations", max_iter);
    const std::string step =
        fmt::format("the last step changed the potential by {:.3g} V (tolerance {:.3g} V){}", last.dphi,
            tol_phi_V, why.empty() ? std::string() : " and " + why);
    const std::string kept = kept_iteration > 0
        ? fmt::format(
            "the result is iteration {}, whose potential change was {:.3g} V", kept_iteration, kept_dphi)
        : std::string("the result is the solve without feedback");
    return head + "; " + step + "; " + kept + ".";
}

/// An iterate of the feedback loop: a Poisson solve, the fixed charge it was
/// solved with and the correction its bound states ask for.
struct FeedbackIterate {
    SolveResult result;
    std::vector<double> applied;
    std::vector<double> raw;
    QuantumCorrectionMeta meta;
    double residual = 0.0; ///< rms over the nodes of the mismatch raw - applied, C/m^3
};

/// The fixed-point iteration on the applied correction. `current_` is always
/// the last iterate taken. Each iteration mixes a trial correction from it
/// (the first step linear at 0.35, later ones Anderson-mixed), solves the
/// Poisson problem with that charge and judges the trial by its bound states:
/// it is taken when its charge mismatch is no larger than that of `current_`,
/// and it settles the loop when both its step and the potential its mismatch
/// leaves are below the tolerance. A trial that is not taken is followed by a
/// shorter or linear one from `current_` (see retreat).
class FeedbackLoop {
public:
    FeedbackLoop(SolveResult start, const SimulationInput& sim, const std::vector<LayerSpec>& layers,
        const SolveKwargs& kwargs, const QuantumFeedbackOptions& opt);
    FeedbackLoop(const FeedbackLoop&) = delete;
    FeedbackLoop& operator=(const FeedbackLoop&) = delete;

    /// Runs the iterations and returns the iterate taken last (or the start)
    /// with the status `info` completed.
    SolveResult run(QuantumFeedbackInfo info);

private:
    struct Trial {
        FeedbackIterate iterate; ///< the solve and its charge; `raw` once judged
        FeedbackTrial summary;
        double nominal_change = 0.0; ///< a linear step's change scaled to weight 0.35
        bool take = false;
        bool settled = false;
    };

    /// Sets `raw`, `meta` and `residual` of `x` from the bound states of its potential.
    void bound_state_correction(FeedbackIterate& x);
    /// One iteration: trial steps until one is taken or none is left.
    void iteration(int it, QuantumFeedbackInfo& info);
    /// A trial step: the Poisson solve with `mixed` from the current potential.
    Trial solve(int it, std::vector<double> mixed);
    /// Whether a solved trial is taken and whether it settles the loop.
    void judge(Trial& t, bool combined);
    void take(Trial&& t, int it, bool combined, QuantumFeedbackInfo& info);
    /// The next, more cautious step after a refused trial; false when there is none.
    bool retreat(const Trial& t, bool& combined, double& length);

    const SimulationInput& sim_;
    const SolveKwargs& kwargs_;
    const QuantumFeedbackOptions& opt_;
    // Successive iterations change the channel matrices only a little: each
    // solve after the first refines the previous iteration's eigenpairs.
    SchrodingerWarmCache warm_;
    SolveSchrodingerRegionOptions sopt_;
    detail::AndersonMixer mixer_;
    FeedbackIterate current_;
    double beta_ = detail::QUANTUM_FB_MIX; ///< weight of the next linear step
    /// The last linear step's potential change, scaled to weight 0.35.
    double linear_change_ = std::numeric_limits<double>::infinity();
    /// The potential change of the last step taken.
    double taken_change_ = std::numeric_limits<double>::infinity();
    const int max_trials_;
    int trials_left_;
    int kept_iteration_ = 0; ///< the iteration whose solve `current_` is; 0: the start
    bool settled_ = false;
    FeedbackTrial last_; ///< the last trial step, taken or not
    std::optional<FeedbackEnd> gave_up_; ///< set when no further step is tried
};

FeedbackLoop::FeedbackLoop(SolveResult start, const SimulationInput& sim,
    const std::vector<LayerSpec>& layers, const SolveKwargs& kwargs, const QuantumFeedbackOptions& opt)
    : sim_(sim)
    , kwargs_(kwargs)
    , opt_(opt)
    , sopt_(schrodinger_options(sim, layers, opt.materials_path, true))
    , mixer_(detail::QUANTUM_FB_MIX, opt.accelerate ? detail::QUANTUM_FB_ANDERSON_DEPTH : 0)
    , max_trials_(detail::QUANTUM_FB_MAX_TRIALS_PER_ITER * opt.max_iter)
    , trials_left_(max_trials_)
{
    sopt_.warm_cache = &warm_;
    current_.applied.assign(start.x_nm.size(), 0.0);
    current_.result = std::move(start);
    bound_state_correction(current_);
}

void FeedbackLoop::bound_state_correction(FeedbackIterate& x)
{
    // The subband occupation runs at the structure's temperature.
    x.result.temperature_K = sim_.options.temperature_K;
    const auto sch = opt_.backend.solve_schrodinger(schrodinger_input_from(x.result), sopt_);
    if (!sch)
        throw InvalidValueError("Schrödinger region solve returned no result");
    auto [corr, meta] = detail::_quantum_charge_correction_Cpm3(x.result, *sch);
    if (corr.size() != x.applied.size())
        throw InvalidValueError("charge correction must have one value per node");
    x.residual = rms_diff(corr, x.applied);
    x.raw = std::move(corr);
    x.meta = std::move(meta);
}

FeedbackLoop::Trial FeedbackLoop::solve(int it, std::vector<double> mixed)
{
    SolveKwargs kw = kwargs_;
    kw.options.phi_init_V = current_.result.phi_V;
    kw.options.external_charge_Cpm3 = mixed;
    Trial t;
    t.iterate.result = SolveResult(opt_.backend.solve_poisson(kw.materials_path, kw.layers, kw.options));
    t.iterate.applied = std::move(mixed);
    --trials_left_;
    t.summary = { .iteration = it,
        .dphi = max_abs_diff(t.iterate.result.phi_V, current_.result.phi_V),
        .beta = beta_,
        .failed = !t.iterate.result.converged };
    t.nominal_change = t.summary.dphi * (detail::QUANTUM_FB_MIX / beta_);
    return t;
}

void FeedbackLoop::judge(Trial& t, bool combined)
{
    // A failed solve is no iterate. A linear step that moves the potential
    // more than the last one did at the same weight is moving away; an
    // extrapolated step is meant to be longer, so only its mismatch judges it.
    auto& s = t.summary;
    s.grew = !(combined || t.nominal_change <= linear_change_);
    if (s.failed || !std::isfinite(s.dphi) || s.grew)
        return;
    bound_state_correction(t.iterate);
    s.mismatch_grew = !(t.iterate.residual <= current_.residual);
    t.take = !s.mismatch_grew;
    // Settled is judged by what is left to do, not by the step alone: a short
    // damped step can stand far from the fixed point while the mismatch shrinks
    // slowly. The mismatch left must not be able to move the potential by the
    // tolerance either.
    if (t.take && s.dphi < opt_.tol_phi_V) {
        const auto& x = t.iterate;
        std::vector<double> left(x.raw.size());
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = x.raw[i] - x.applied[i];
        t.settled = detail::unscreened_potential_V(x.result, left, kwargs_.options) < opt_.tol_phi_V;
    }
}

void FeedbackLoop::take(Trial&& t, int it, bool combined, QuantumFeedbackInfo& info)
{
    info.max_delta_phi_V = t.summary.dphi;
    taken_change_ = t.summary.dphi;
    info.max_delta_charge_Cpm3 = max_abs_diff(t.iterate.applied, current_.applied);
    info.max_charge_Cpm3 = max_abs(t.iterate.applied);
    current_ = std::move(t.iterate);
    kept_iteration_ = it;
    settled_ = t.settled;
    // After a short linear step the weight doubles back.
    if (!combined) {
        linear_change_ = t.nominal_change;
        beta_ = std::min(detail::QUANTUM_FB_MIX, 2.0 * beta_);
    }
}

bool FeedbackLoop::retreat(const Trial& t, bool& combined, double& length)
{
    // A refused Anderson step that moved the potential more than the last
    // step taken overshot: it is tried at half and a quarter of its length,
    // then a plain linear step follows with the history dropped. One that
    // moved it less stalls short of the fixed point, and a shorter one would
    // too: the linear step follows at once and the history, still sound, is
    // kept. A refused linear step is tried at half its weight (the history
    // dropped), down to QUANTUM_FB_MIN_MIX.
    const bool overshot = t.summary.failed || !(t.summary.dphi < taken_change_);
    if (combined && overshot && length > 0.25) {
        length /= 2.0;
    } else if (combined) {
        if (overshot)
            mixer_.reset();
        combined = false;
    } else if (beta_ / 2.0 >= detail::QUANTUM_FB_MIN_MIX) {
        mixer_.reset();
        beta_ /= 2.0;
    } else {
        gave_up_ = FeedbackEnd::NoStep;
        return false;
    }
    if (trials_left_ <= 0) {
        gave_up_ = FeedbackEnd::OutOfTrials;
        return false;
    }
    return true;
}

void FeedbackLoop::iteration(int it, QuantumFeedbackInfo& info)
{
    info.iterations = it;
    info.replaced_channels = current_.meta.replaced_channels;
    info.region_start_nm = current_.meta.region_start_nm;
    info.region_stop_nm = current_.meta.region_stop_nm;

    // Only the fixed charge is mixed, never the potential.
    std::vector<double> extrapolated; // the Anderson step, when it combines earlier iterates
    if (opt_.accelerate) {
        mixer_.set_beta(beta_);
        extrapolated = mixer_.next(current_.applied, current_.raw);
    }
    bool combined = opt_.accelerate && mixer_.last_depth() > 0;
    double length = 1.0; // of the Anderson step
    for (;;) {
        const auto& a = current_.applied;
        std::vector<double> mixed(a.size());
        for (std::size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = combined ? a[i] + length * (extrapolated[i] - a[i])
                                : (1.0 - beta_) * a[i] + beta_ * current_.raw[i];
        Trial t = solve(it, std::move(mixed));
        judge(t, combined);
        last_ = t.summary;
        if (t.take) {
            take(std::move(t), it, combined, info);
            return;
        }
        // Not taken: the next trial starts again from `current_`.
        if (!retreat(t, combined, length))
            return;
    }
}

SolveResult FeedbackLoop::run(QuantumFeedbackInfo info)
{
    for (int it = 1; it <= opt_.max_iter && !settled_ && !gave_up_; ++it)
        iteration(it, info);
    info.converged = settled_;
    if (!settled_) {
        const std::string text = feedback_stop_text(last_, gave_up_.value_or(FeedbackEnd::OutOfIterations),
            opt_.max_iter, max_trials_, opt_.tol_phi_V, kept_iteration_, info.max_delta_phi_V.value_or(0.0));
        info.warning = text;
        append_warning(current_.result.quantum_feedback_warnings, text);
    }
    SolveResult out = std::move(current_.result);
    out.quantum_feedback = std::move(info);
    // A loop that took no step returns the solve without feedback, which
    // holds no correction.
    if (kept_iteration_ > 0)
        out.quantum_feedback_charge_Cpm3 = std::move(current_.applied);
    return out;
}

} // namespace

SolveResult run_quantum_feedback_loop(SolveResult start, const SimulationInput& sim,
    const std::vector<LayerSpec>& layers, const SolveKwargs& kwargs, const QuantumFeedbackOptions& opt)
{
    QuantumFeedbackInfo info;
    info.enabled = true;
    info.converged = false;
    info.iterations = 0;
    info.mix = detail::QUANTUM_FB_MIX;
    info.tol_phi_V = opt.tol_phi_V;
    info.replaced_channels = std::vector<std::string> {};

    if (!detail::_quantum_region_is_valid(sim)) {
        info.warning = std::string(QFB_INVALID_WINDOW);
        start.quantum_feedback = std::move(info);
        return start;
    }
    // Bound states of a potential that is not a solution mean nothing, and
    // every inner solve would start from it.
    if (!start.converged) {
        info.warning = std::string(QFB_DARK_SOLVE_FAILED);
        start.quantum_feedback = std::move(info);
        return start;
    }
    FeedbackLoop loop(std::move(start), sim, layers, kwargs, opt);
    return loop.run(std::move(info));
}

// ============================================================== Schrödinger stage

void add_schrodinger_if_requested(SolveResult& out, const SimulationInput& sim,
    const std::vector<LayerSpec>& layers, const AddSchrodingerOptions& opt)
{
    const auto& o = sim.options;
    if (!o.enable_schrodinger)
        return;
    if (!o.include_electrons && !o.include_holes)
        return;
    if (!detail::_quantum_region_is_valid(sim))
        return;
    try {
        auto sch = opt.backend.solve_schrodinger(schrodinger_input_from(out),
            schrodinger_options(sim, layers, opt.materials_path, opt.compute_density));
        if (!sch)
            throw InvalidValueError("Schrödinger region solve returned no result");
        if (!opt.compute_density) {
            out.schrodinger_density_omitted = true;
            out.schrodinger_density_omitted_reason =
                (opt.density_omitted_reason && !opt.density_omitted_reason->empty())
                ? *opt.density_omitted_reason
                : std::string(SCHRODINGER_DENSITY_OMITTED_DEFAULT);
        }
        out.schrodinger = std::move(sch);
    } catch (const std::exception& e) {
        out.schrodinger_error = error_text(e);
    }
}

// ============================================================== dark solve

CoreSolveState solve_dark_core(const SimulationInput& sim, const SolveDarkCoreOptions& opt)
{
    // A value no structure can have is refused before anything is meshed. A
    // binary material never reads its alloy fraction, so only an alloy's is
    // held to 0..1 (the database is read only for a fraction outside it).
    check_request_values(sim, { .uses_alloy_fraction = [&opt](const std::string& material) {
        const auto record = opt.backend.load_materials(opt.materials_path)->get(material);
        return !record || record->kind() != MaterialKind::Binary;
    } });
    std::vector<std::string> contact_warnings;
    std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    const double dx_nm = opt.dx_nm;

    if (has_terminal_bias(sim)) {
        SolveResult out = solve_contact_faces_mode(sim,
            { .materials_path = opt.materials_path,
                .layers = layers,
                .dx_nm = dx_nm,
                .contact_warnings = &contact_warnings,
                .backend = opt.backend });
        out.temperature_K = sim.options.temperature_K;
        return CoreSolveState { std::move(out), std::move(layers), std::nullopt, true };
    }

    SolveKwargs kw = build_solve_kwargs_non_contact(
        sim, { .materials_path = opt.materials_path, .layers = layers, .dx_nm = dx_nm });
    kw.options.rear_neumann = detail::_rear_is_open(sim);
    if (sim._phi_init_V)
        kw.options.phi_init_V = *sim._phi_init_V;
    detail::_maybe_warm_start_cold_solve(kw, opt.backend);

    SolveResult out = solve_non_contact(kw, opt.backend);

    if (detail::_quantum_feedback_requested(sim)) {
        if (sim.boundary.bc_type == BoundaryType::PHOTO) {
            out.quantum_feedback =
                QuantumFeedbackInfo { .enabled = false, .warning = std::string(QFB_NOT_APPLIED_PHOTO) };
        } else if (sim.boundary.cv_mode) {
            out.quantum_feedback =
                QuantumFeedbackInfo { .enabled = false, .warning = std::string(QFB_NOT_APPLIED_CV) };
        } else {
            try {
                out = run_quantum_feedback_loop(
                    out, sim, layers, kw, { .materials_path = opt.materials_path, .backend = opt.backend });
            } catch (const std::exception& e) {
                out.quantum_feedback =
                    QuantumFeedbackInfo { .enabled = true, .converged = false, .warning = error_text(e) };
            }
        }
    }

    out.temperature_K = sim.options.temperature_K;
    return CoreSolveState { std::move(out), std::move(layers), std::move(kw), false };
}

namespace {

/// After quantum feedback the charge the solution holds on the window's
/// nodes is the bound-state charge, not the classical densities of the last
/// Poisson solve: n_m3 / p_m3 take the bound densities of the Schrödinger
/// result there, channel by channel as the correction replaced them, and
/// the classical ones move to n_classical_m3 / p_classical_m3. A loop that
/// took no step returned the solve without feedback, whose densities stay.
void report_bound_densities(SolveResult& out)
{
    if (!out.quantum_feedback || !out.quantum_feedback->enabled || !out.quantum_feedback->replaced_channels
        || out.quantum_feedback->replaced_channels->empty() || !out.schrodinger
        || !out.quantum_feedback_charge_Cpm3)
        return;
    const auto& sch = *out.schrodinger;
    const std::size_t N = out.x_nm.size();
    if (sch.x_nm_region.empty() || out.n_m3.size() != N || out.p_m3.size() != N)
        return;
    std::vector<double> n = out.n_m3;
    std::vector<double> p = out.p_m3;
    if (const auto* ch = bound_channel_with_density(sch, "electron")) {
        auto [n_q, mask] =
            detail::_interp_region_density_to_full(out.x_nm, sch.x_nm_region, *ch->density_m3_region);
        for (std::size_t i = 0; i < N; ++i)
            if (mask[i])
                n[i] = n_q[i];
    }
    std::vector<double> p_q(N, 0.0);
    std::vector<std::uint8_t> hole_mask(N, 0);
    for (std::string_view key : { "heavy_hole", "light_hole" }) {
        const auto* ch = bound_channel_with_density(sch, key);
        if (!ch)
            continue;
        auto [d, mask] =
            detail::_interp_region_density_to_full(out.x_nm, sch.x_nm_region, *ch->density_m3_region);
        for (std::size_t i = 0; i < N; ++i) {
            p_q[i] += d[i];
            hole_mask[i] = hole_mask[i] || mask[i];
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        if (hole_mask[i])
            p[i] = p_q[i];
    out.n_classical_m3 = std::move(out.n_m3);
    out.p_classical_m3 = std::move(out.p_m3);
    out.n_m3 = std::move(n);
    out.p_m3 = std::move(p);
}

} // namespace

void finalize_core_output(SolveResult& out, const SimulationInput& sim, const std::vector<LayerSpec>& layers,
    const FinalizeCoreOutputOptions& opt)
{
    std::optional<std::string> reason;
    if (opt.terminal_bias_mode)
        reason = std::string(CONTACT_BIAS_DENSITY_OMITTED);
    add_schrodinger_if_requested(out, sim, layers,
        { .materials_path = opt.materials_path,
            .compute_density = !opt.terminal_bias_mode,
            .density_omitted_reason = reason,
            .backend = opt.backend });
    if (!opt.terminal_bias_mode)
        report_bound_densities(out);
    add_efield(out, opt.dx_nm);
}

SolveResult run_poisson_core(const SimulationInput& sim, const SolveDarkCoreOptions& opt)
{
    const RunContext ctx = RunContext::start(opt.materials_path, opt.dx_nm, opt.backend);
    CoreSolveState st = solve_dark_core(
        sim, { .materials_path = ctx.materials_path, .dx_nm = ctx.dx_nm, .backend = ctx.backend });
    finalize_core_output(st.out_dark, sim, st.layers,
        { .materials_path = ctx.materials_path,
            .dx_nm = ctx.dx_nm,
            .terminal_bias_mode = st.terminal_bias_mode,
            .backend = ctx.backend });
    return std::move(st.out_dark);
}

// ============================================================== entry

SolveResult run_poisson(SimulationInput& sim, const RunPoissonOptions& opt)
{
    std::vector<std::string> gradient_warnings = sanitize_gradient_modes(sim.layers);

    // One context for the whole run: every stage reads the same database.
    const RunContext ctx = RunContext::start(opt.materials_path, opt.dx_nm, opt.backend);
    CoreSolveState st = solve_dark_core(
        sim, { .materials_path = ctx.materials_path, .dx_nm = ctx.dx_nm, .backend = ctx.backend });

    // A coverage check of the input; its own failure is not the solve's.
    std::vector<std::string> bgn_warnings;
    try {
        bgn_warnings = bgn_coverage_warnings(st.layers, *ctx.materials());
    } catch (const std::exception&) {
        bgn_warnings.clear();
    }

    const bool terminal = st.terminal_bias_mode || !st.solve_kwargs;
    if (!terminal) {
        // The photoresponse edition is not part of this build: its model is
        // refused whatever the edition switch says, after the dark solve.
        if (sim.boundary.bc_type == BoundaryType::PHOTO)
            throw InvalidValueError(std::string(PHOTO_REFUSED_MESSAGE));
    }
    finalize_core_output(st.out_dark, sim, st.layers,
        { .materials_path = ctx.materials_path,
            .dx_nm = ctx.dx_nm,
            .terminal_bias_mode = terminal,
            .backend = ctx.backend });

    SolveResult& out = st.out_dark;
    if (!gradient_warnings.empty() && !out.gradient_warnings)
        out.gradient_warnings = std::move(gradient_warnings);
    if (!bgn_warnings.empty() && !out.bgn_warnings)
        out.bgn_warnings = std::move(bgn_warnings);
    return std::move(out);
}

SolveResult run_poisson(const SimulationInput& sim, const RunPoissonOptions& opt)
{
    SimulationInput copy = sim;
    return run_poisson(copy, opt);
}

} // namespace quorvane
