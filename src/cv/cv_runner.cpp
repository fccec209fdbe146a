// SPDX-License-Identifier: MIT
// The C-V engine: the bias list and the sweep loop with its warm starts from
// the previous potential, residual flags, the accumulation guard and the time,
// stop and failure guards; the production solve function.
#include "cv/cv_runner.hpp"

#include "cv/capacitance.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

void add_flag(CVPoint& p, const std::string& f)
{
    p.flag = p.flag.empty() ? f : p.flag + " " + f;
}

/// Residual in exponent form with three decimals and at least two exponent digits; inf, -inf, nan.
std::string residual_text(double r)
{
    if (std::isnan(r))
        return "nan";
    if (std::isinf(r))
        return r > 0 ? "inf" : "-inf";
    return fmt::format("{:.3e}", r);
}

std::string trimmed(const std::string& s)
{
    const auto a = s.find_first_not_of(" \t\n\r\f\v");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\n\r\f\v") - a + 1);
}

bool all_finite(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double x) {
        return std::isfinite(x);
    });
}

} // namespace

CVResult CVRunner::run(
    const SimulationInput& sim, const CVSettings& settings, const CVProgressCallback& progress_callback) const
{
    const std::vector<double> V_list = detail::_build_voltage_list(settings);
    if (!solve_fn)
        throw InvalidValueError("CVRunner needs a solve function.");

    std::vector<CVPoint> points;
    CVKeptResults outs_kept;
    std::shared_ptr<const SolveResult> out0;
    std::optional<double> last_Ns;
    std::optional<std::vector<double>> phi_prev;
    // One materials database per sweep, read when the first point needs it and
    // shared by every point's solve, with the stacks meshed on it: the points
    // of one stack mesh it once.
    const SweepMaterialsScope sweep_materials(std::make_shared<const RunMaterials>(materials_path));
    std::shared_ptr<const MaterialDB> mats;
    const double started = clock ? clock() : 0.0;
    int consecutive_failures = 0;
    bool aborted = false;
    std::string abort_reason;
    const int total_points = static_cast<int>(V_list.size());
    const int max_failures = std::max(0, settings.max_consecutive_failures);
    const double max_seconds = std::max(0.0, settings.max_sweep_seconds);

    for (int k = 0; k < total_points; ++k) {
        const double V = V_list[static_cast<std::size_t>(k)];
        if (max_seconds > 0.0 && clock && clock() - started >= max_seconds) {
            aborted = true;
            abort_reason = fmt::format("Stopped after {:.1f} s time limit.", max_seconds);
            break;
        }
        if (progress_callback && !progress_callback(k, total_points, V, "Solving")) {
            aborted = true;
            abort_reason = "Stopped by user.";
            break;
        }
        if (!mats)
            mats = sweep_materials.materials()->get();
        SimulationInput req = detail::_with_cv_boundary(*mats, sim, V, settings);
        if (phi_prev)
            req._phi_init_V = phi_prev;

        CVPoint point;
        try {
            auto out = std::make_shared<const SolveResult>(solve_fn(req, materials_path, dx_nm));
            // Warm start only from a usable potential: a potential with NaN or
            // infinite values would poison the next point's Newton iteration.
            if (!out->phi_V.empty() && all_finite(out->phi_V))
                phi_prev = out->phi_V;
            else
                phi_prev.reset();
            if (!out0)
                out0 = out;
            if (!settings.cv_only
                || (settings.store_profiles_every != 0 && k % settings.store_profiles_every == 0))
                outs_kept[k] = out;
            point = detail::_extract_point(*out, V, settings);
            // Judged at this sweep's mesh: a converged solve's residual floor grows as 1/dx^2.
            const double r = out->residual_max;
            if (!std::isfinite(r) || r >= cv::cv_residual_limit(cv::CV_RESIDUAL_FAIL, dx_nm)) {
                point.converged = false;
                add_flag(point, "[NO_CONVERGENCE residual=" + residual_text(r) + "]");
            } else if (r >= cv::cv_residual_limit(cv::CV_RESIDUAL_WARN, dx_nm)) {
                add_flag(point, "[MARGINAL_RESIDUAL residual=" + residual_text(r) + "]");
            }
        } catch (const std::exception& e) {
            point = CVPoint {};
            point.V = V;
            point.Qtop_Cpcm2 = std::numeric_limits<double>::quiet_NaN();
            point.converged = false;
            point.flag = "[ERROR " + error_kind_name(e) + ": " + e.what() + "]";
            phi_prev.reset();
        } catch (...) {
            point = CVPoint {};
            point.V = V;
            point.Qtop_Cpcm2 = std::numeric_limits<double>::quiet_NaN();
            point.converged = false;
            point.flag = "[ERROR Error: unknown error]";
            phi_prev.reset();
        }

        if (settings.accumulation_guard && point.Ns_total_cmpcm2 && last_Ns && *last_Ns > 0.0
            && *point.Ns_total_cmpcm2 / *last_Ns > settings.ns_jump_factor)
            add_flag(point, "[ACCUMULATION] Ns jump");
        if (point.Ns_total_cmpcm2)
            last_Ns = *point.Ns_total_cmpcm2;
        points.push_back(point);

        if (point.converged) {
            consecutive_failures = 0;
        } else {
            ++consecutive_failures;
            if (max_failures > 0 && consecutive_failures >= max_failures) {
                aborted = true;
                abort_reason =
                    fmt::format("Stopped after {} consecutive failed CV points.", consecutive_failures);
                const std::string detail = trimmed(point.flag);
                if (!detail.empty())
                    abort_reason += " Last failure: " + detail;
                break;
            }
        }
        if (progress_callback && !progress_callback(k + 1, total_points, V, "Done")) {
            aborted = true;
            abort_reason = "Stopped by user.";
            break;
        }
    }
    return detail::_result_from_points(
        points, settings, out0, outs_kept, aborted, abort_reason, total_points);
}

CVRunner::CVRunner(CVSolveFn solve_fn_, std::string materials_path_, double dx_nm_)
    : solve_fn(std::move(solve_fn_))
    , materials_path(std::move(materials_path_))
    , dx_nm(dx_nm_)
    , clock([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    })
{
}

CVSolveFn cv_run_poisson_solve_fn()
{
    return [](const SimulationInput& sim, const std::string& materials_path, double dx_nm) {
        RunPoissonOptions opt;
        opt.materials_path = materials_path;
        opt.dx_nm = dx_nm;
        return run_poisson(sim, opt);
    };
}

} // namespace quorvane
