// SPDX-License-Identifier: MIT
#include "cv/cv_analysis.hpp"

#include "cv/cv_analysis_internal.hpp"
#include "model/constants.hpp"
#include "model/decimal_number.hpp"
#include "model/errors.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double median_of(std::vector<double> v)
{
    // Callers pass no NaN, so the ordering is total.
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    if (n == 0)
        return NaN;
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string json_text_form(const nlohmann::ordered_json& x)
{
    if (x.is_string())
        return x.get<std::string>();
    if (x.is_null())
        return "None";
    if (x.is_boolean())
        return x.get<bool>() ? "True" : "False";
    return x.dump();
}

} // namespace

CVResultsAnalysis::CVResultsAnalysis(CVResult cv, std::optional<CVSettings> settings,
    std::optional<CVProfileView> out0, std::optional<double> temperature_K)
    : detail::CVAnalysisState { std::move(cv), std::move(settings), std::move(out0), temperature_K }
{
}

// ---------------------------------------------------------------------------------------------
// Labels and number format

std::string detail::_contact_type_label(std::optional<CVContactType> ct)
{
    if (!ct)
        return "unknown";
    switch (*ct) {
    case CVContactType::SCHOTTKY_OHMIC:
        return "Schottky / Ohmic";
    case CVContactType::IDEAL_OHMIC_OHMIC:
        return "Ohmic / Ohmic (ideal)";
    case CVContactType::HF_MOS_MIS:
        return "MOS / MIS (high-frequency)";
    }
    return "unknown";
}

std::string detail::_fmt(double x, int ndp)
{
    if (std::isnan(x))
        return "nan"; // never "-nan": the sign of a NaN carries no meaning here
    const double a = std::fabs(x);
    if (a != 0.0 && (a < 0.001 || a >= 10000.0))
        return fmt::format("{:.3e}", x);
    if (ndp < 0)
        ndp = 0;
    return fmt::format("{:.{}f}", x, ndp);
}

std::string detail::_fmt(const nlohmann::ordered_json& x, int ndp)
{
    if (x.is_number())
        return _fmt(x.get<double>(), ndp);
    if (x.is_boolean())
        return _fmt(x.get<bool>() ? 1.0 : 0.0, ndp);
    if (x.is_string()) {
        // A text holding one number (blanks around it allowed), "inf" and "nan" too.
        if (const auto v = read_number_text(
                x.get_ref<const std::string&>(), { .blanks_around = true, .non_finite = true }))
            return _fmt(*v, ndp);
    }
    return json_text_form(x);
}

// ---------------------------------------------------------------------------------------------
// Array helpers and the window search

std::vector<std::uint8_t> detail::_finite_mask(
    std::initializer_list<std::reference_wrapper<const std::vector<double>>> arrs)
{
    if (arrs.size() == 0)
        return {};
    const std::size_t n = arrs.begin()->get().size();
    std::vector<std::uint8_t> mask(n, 1);
    for (const auto& ref : arrs) {
        const auto& a = ref.get();
        if (a.size() != n)
            throw InvalidValueError(fmt::format(
                "C-V arrays must have the same length to be compared point by point (got {} and {}).", n,
                a.size()));
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(a[i]))
                mask[i] = 0;
    }
    return mask;
}

std::vector<std::pair<int, int>> detail::_true_runs(const std::vector<std::uint8_t>& mask)
{
    std::vector<std::pair<int, int>> runs;
    const int n = static_cast<int>(mask.size());
    int i = 0;
    while (i < n) {
        if (!mask[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && mask[static_cast<std::size_t>(j + 1)])
            ++j;
        runs.emplace_back(i, j);
        i = j + 1;
    }
    return runs;
}

std::optional<OneOverC2Window> detail::_fit_1overc2_window(
    const std::vector<double>& Vw, const std::vector<double>& yw, const Fit1OverC2WindowOptions& opt)
{
    if (Vw.size() != yw.size())
        throw InvalidValueError(
            fmt::format("1/C² window search needs biases and values of equal length (got {} and {}).",
                Vw.size(), yw.size()));
    if (opt.min_pts < 1)
        throw InvalidValueError(fmt::format("1/C² window search needs min_pts >= 1 (got {}).", opt.min_pts));
    const std::size_t N = Vw.size();
    const auto min_pts = static_cast<std::size_t>(opt.min_pts);
    std::optional<OneOverC2Window> best;
    if (N <= min_pts)
        return best;

    // For each first index the window's co-moments are updated point by point
    // (Welford), which stays accurate however small a window's spread is next to
    // the rest of the data. They only pre-screen, with a wide margin and only
    // where they are well conditioned; every decision uses an exact two-pass fit
    // of the window. Windows that cannot beat the best one on (span, count) are
    // not fitted at all.
    // equal_run[k]: how many values from k on equal yw[k].
    std::vector<std::size_t> equal_run(N, 1);
    for (std::size_t k = N - 1; k-- > 0;)
        if (yw[k + 1] == yw[k])
            equal_run[k] = equal_run[k + 1] + 1;
    constexpr double SCREEN_MARGIN = 1e-6;
    // Relative spread (variance over squared mean) below which the running sums are
    // not trusted for screening.
    constexpr double SCREEN_MIN_REL_VAR = 1e-10;

    const bool ascending = std::is_sorted(Vw.begin(), Vw.end());
    std::vector<double> inv_count(N + 1, 0.0);
    for (std::size_t k = 1; k <= N; ++k)
        inv_count[k] = 1.0 / static_cast<double>(k);

    for (std::size_t i0 = 0; i0 + min_pts < N; ++i0) {
        // Biases ascend: no window from here on can span as much as the best one.
        if (ascending && best && Vw[N - 1] - Vw[i0] < best->vspan)
            break;
        double wn = 0.0, wx = 0.0, wy = 0.0, wxx = 0.0, wxy = 0.0, wyy = 0.0;
        const auto add = [&](std::size_t k) {
            wn += 1.0;
            const double dx = Vw[k] - wx;
            const double dy = yw[k] - wy;
            const double inv = inv_count[k - i0 + 1];
            wx += dx * inv;
            wy += dy * inv;
            wxx += dx * (Vw[k] - wx);
            wxy += dx * (yw[k] - wy);
            wyy += dy * (yw[k] - wy);
        };
        for (std::size_t k = i0; k < i0 + min_pts; ++k)
            add(k);
        for (std::size_t i1 = i0 + min_pts; i1 < N; ++i1) {
            add(i1);
            const double span = Vw[i1] - Vw[i0];
            if (!(span >= opt.min_span))
                continue;
            const int npts = static_cast<int>(i1 - i0 + 1);
            if (best && (span < best->vspan || (span == best->vspan && npts < best->npts)))
                continue;
            // All biases equal: no line is defined; all values equal: nothing to explain.
            if (!(Vw[i1] != Vw[i0]) || equal_run[i0] >= i1 - i0 + 1)
                continue;

            if (wxx > SCREEN_MIN_REL_VAR * wn * wx * wx && wyy > SCREEN_MIN_REL_VAR * wn * wy * wy) {
                // R² = wxy² / (wxx·wyy) below the threshold, written without a division.
                const double lhs = wxy * wxy, rhs = (opt.r2_min - SCREEN_MARGIN) * wxx * wyy;
                if (std::isfinite(lhs) && std::isfinite(rhs) && lhs < rhs)
                    continue;
            }

            // Exact ordinary least squares on the window, centred two-pass sums.
            double xm = 0.0, ym = 0.0;
            for (std::size_t k = i0; k <= i1; ++k) {
                xm += Vw[k];
                ym += yw[k];
            }
            xm /= static_cast<double>(npts);
            ym /= static_cast<double>(npts);
            double cxx = 0.0, cxy = 0.0;
            for (std::size_t k = i0; k <= i1; ++k) {
                const double dx = Vw[k] - xm;
                cxx += dx * dx;
                cxy += dx * (yw[k] - ym);
            }
            if (!(cxx > 0.0))
                continue;
            const double m = cxy / cxx;
            const double b = ym - m * xm;
            if (opt.expected_sign != 0) {
                const int sgn = (m > 0.0) - (m < 0.0);
                if (sgn != opt.expected_sign)
                    continue;
            }
            double ss_res = 0.0, ss_tot = 0.0;
            for (std::size_t k = i0; k <= i1; ++k) {
                const double r = yw[k] - (m * Vw[k] + b);
                const double t = yw[k] - ym;
                ss_res += r * r;
                ss_tot += t * t;
            }
            if (!(ss_tot > 0.0))
                continue;
            const double r2 = 1.0 - ss_res / ss_tot;
            if (!(r2 >= opt.r2_min))
                continue;
            const bool better = !best || span > best->vspan || (span == best->vspan && npts > best->npts)
                || (span == best->vspan && npts == best->npts && r2 > best->r2);
            if (better)
                best = OneOverC2Window { span, npts, r2, static_cast<int>(i0), static_cast<int>(i1), m, b };
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Permittivity, oxide series, thermal voltage

std::optional<double> detail::_infer_epsr_top(const std::optional<CVProfileView>& out0)
{
    if (!out0 || !out0->eps_r || out0->eps_r->empty())
        return std::nullopt;
    return out0->eps_r->front();
}

OxideSeries detail::_mos_surface_series(const std::optional<CVProfileView>& out0)
{
    if (!out0 || !out0->is_insulator || !out0->eps_r || !out0->x_nm)
        return {};
    const auto& ins = *out0->is_insulator;
    const auto& eps = *out0->eps_r;
    const auto& x = *out0->x_nm;
    if (ins.empty() || ins.size() != eps.size() || ins.size() != x.size())
        return {};
    if (!ins[0])
        return {};
    const auto it = std::find(ins.begin(), ins.end(), std::uint8_t { 0 });
    if (it == ins.end())
        return {};
    const auto s = static_cast<std::size_t>(it - ins.begin());
    const double t_ox_nm = x[s];
    if (!std::isfinite(t_ox_nm) || t_ox_nm <= 0.0)
        return {};
    std::vector<double> eps_ins;
    for (std::size_t i = 0; i < ins.size(); ++i)
        if (ins[i])
            eps_ins.push_back(eps[i]);
    // A NaN permittivity would make the median's ordering undefined; it makes the
    // insulator's permittivity unknown instead. Infinities order like any number.
    const bool any_nan = std::any_of(eps_ins.begin(), eps_ins.end(), [](double v) {
        return std::isnan(v);
    });
    const double eps_ox = any_nan ? NaN : median_of(eps_ins);
    const double C_ox = eps_ox * phys::eps0_Fpcm / (t_ox_nm * units::NM_TO_CM);
    return OxideSeries { eps[s], C_ox };
}

double detail::CVAnalysisState::_kt_over_q_V() const
{
    const double T = _report_temperature_K.value_or(300.0);
    return phys::kB_JpK * T / phys::q_C;
}

// ---------------------------------------------------------------------------------------------
// Junction model

std::optional<DopedRegion> detail::_nearest_doped_region(
    const std::vector<double>& net_cm3, long start_idx, int direction, const NearestDopedRegionOptions& opt)
{
    const long n = static_cast<long>(net_cm3.size());
    const auto insulating = [&](long i) {
        const auto* m = opt.insulator_mask;
        return m && static_cast<std::size_t>(i) < m->size() && (*m)[static_cast<std::size_t>(i)] != 0;
    };
    const long step = direction >= 0 ? 1 : -1;
    long i = start_idx;
    while (i >= 0 && i < n) {
        const double v = net_cm3[static_cast<std::size_t>(i)];
        if (!insulating(i) && std::isfinite(v) && std::fabs(v) >= opt.threshold_cm3)
            break;
        i += step;
    }
    if (i < 0 || i >= n)
        return std::nullopt;
    const int sign = net_cm3[static_cast<std::size_t>(i)] > 0.0 ? 1 : -1;
    // Collected magnitudes kept sorted, so the running median is a lookup.
    std::vector<double> mags;
    const auto median_sorted = [&] {
        const std::size_t c = mags.size();
        return c % 2 ? mags[c / 2] : 0.5 * (mags[c / 2 - 1] + mags[c / 2]);
    };
    while (i >= 0 && i < n) {
        const double v = net_cm3[static_cast<std::size_t>(i)];
        const double m = std::fabs(v);
        if (insulating(i) || !std::isfinite(v) || m < opt.threshold_cm3 || (v > 0.0 ? 1 : -1) != sign)
            break;
        if (!mags.empty()) {
            const double M = median_sorted();
            if (M > 0.0 && (m / M > opt.jump_limit || M / m > opt.jump_limit))
                break;
        }
        mags.insert(std::upper_bound(mags.begin(), mags.end(), m), m);
        i += step;
    }
    if (mags.empty())
        return std::nullopt;
    return DopedRegion { median_sorted(), sign };
}

JunctionModelInference detail::_infer_ideal_ohmic_analysis_mode(const std::optional<CVProfileView>& out0)
{
    if (!out0)
        return { "symmetric", "Junction model: symmetric pn assumed (profile unavailable)." };
    if (!out0->ND_m3 || !out0->NA_m3)
        return { "symmetric", "Junction model: symmetric pn assumed (doping profile unavailable)." };
    const auto& nd_m3 = *out0->ND_m3;
    const auto& na_m3 = *out0->NA_m3;
    if (nd_m3.size() != na_m3.size() || nd_m3.size() < 3)
        return { "symmetric", "Junction model: symmetric pn assumed (doping profile incomplete)." };
    const std::size_t n = nd_m3.size();
    std::vector<double> net(n);
    for (std::size_t i = 0; i < n; ++i)
        net[i] = nd_m3[i] / units::PER_CM3_TO_PER_M3 - na_m3[i] / units::PER_CM3_TO_PER_M3;

    std::vector<std::uint8_t> ins(n, 0);
    if (out0->is_insulator && out0->is_insulator->size() == n)
        ins = *out0->is_insulator;
    if (std::any_of(ins.begin(), ins.end(), [](std::uint8_t f) {
            return f != 0;
        }))
        return { "one_sided",
            "Junction model: insulating barrier detected; using one-sided depletion factor." };

    const double threshold = 1e14;
    const NearestDopedRegionOptions walk { .insulator_mask = &ins, .threshold_cm3 = threshold };
    std::vector<std::uint8_t> low(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        low[i] = std::isfinite(net[i]) && std::fabs(net[i]) < threshold;

    std::optional<std::pair<DopedRegion, DopedRegion>> junction;
    int best_width = -1;
    for (const auto& [start, end] : _true_runs(low)) {
        const auto top = _nearest_doped_region(net, start - 1L, -1, walk);
        const auto rear = _nearest_doped_region(net, end + 1L, +1, walk);
        if (!top || !rear || top->sign == rear->sign)
            continue;
        const int width = end - start + 1;
        if (width > best_width) {
            best_width = width;
            junction = std::make_pair(*top, *rear);
        }
    }
    if (!junction) {
        for (std::size_t k = 0; k + 1 < n; ++k) {
            if (!(net[k] * net[k + 1] < 0.0))
                continue;
            const auto top = _nearest_doped_region(net, static_cast<long>(k), -1, walk);
            const auto rear = _nearest_doped_region(net, static_cast<long>(k + 1), +1, walk);
            if (top && rear && top->sign != rear->sign) {
                junction = std::make_pair(*top, *rear);
                break;
            }
        }
    }
    const JunctionModelInference none { "one_sided",
        "Junction model: no clear symmetric pn junction found; using one-sided depletion factor." };
    if (!junction)
        return none;
    const double top = junction->first.magnitude;
    const double rear = junction->second.magnitude;
    const double smaller = std::min(top, rear);
    const double larger = std::max(top, rear);
    if (!(smaller > 0.0))
        return none;
    const double ratio = larger / smaller;
    std::string detail =
        fmt::format("Junction model: top-side doping ≈ {:.3e} cm⁻³, rear-side doping ≈ {:.3e} cm⁻³\n"
                    "(ratio {:.2g}, symmetric cutoff < {:.2g}:1).",
            top, rear, ratio, cv::SYMMETRIC_JUNCTION_RATIO_MAX);
    if (ratio < cv::SYMMETRIC_JUNCTION_RATIO_MAX)
        return { "symmetric", detail + " Using symmetric pn factor." };
    return { "one_sided", detail + " Using one-sided depletion factor." };
}

std::optional<CVProfileView> cv_profile_view(const SolveResult* out)
{
    if (!out)
        return std::nullopt;
    // A typed result always carries its per-node arrays; an empty one stands for
    // a key without values.
    const auto opt = [](const auto& v) -> std::optional<std::decay_t<decltype(v)>> {
        if (v.empty())
            return std::nullopt;
        return v;
    };
    CVProfileView view;
    view.eps_r = opt(out->eps_r);
    view.x_nm = opt(out->x_nm);
    view.ND_m3 = opt(out->ND_m3);
    view.NA_m3 = opt(out->NA_m3);
    view.is_insulator = opt(out->is_insulator);
    return view;
}

CVResultsAnalysis::CVResultsAnalysis(CVResult cv, const CVSettings* settings,
    std::shared_ptr<const SolveResult> out0, const SimulationInput* sim)
    : CVResultsAnalysis(std::move(cv), settings ? std::optional<CVSettings>(*settings) : std::nullopt,
        cv_profile_view(out0.get()), sim ? std::optional<double>(sim->options.temperature_K) : std::nullopt)
{
}

CVResultsAnalysis::CVResultsAnalysis(CVResult cv, const CVSettings& settings,
    std::shared_ptr<const SolveResult> out0, const SimulationInput* sim)
    : CVResultsAnalysis(std::move(cv), &settings, std::move(out0), sim)
{
}

} // namespace quorvane
