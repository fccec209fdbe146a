// SPDX-License-Identifier: MIT
// Result assembly of the C-V engine: the capacitance C = |dQ/dV| from monotone cubic Hermite slopes or finite
// differences.
#include "cv/capacitance.hpp"

#include "model/errors.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

namespace quorvane {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double sign_of(double v)
{
    return static_cast<double>((v > 0.0) - (v < 0.0));
}

/// Slope at an end node of the shape-preserving three-point formula:
/// h0, d0 belong to the end interval, h1, d1 to its neighbour.
double pchip_end_slope(double h0, double h1, double d0, double d1)
{
    double d = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (sign_of(d) != sign_of(d0))
        d = 0.0;
    else if (sign_of(d0) != sign_of(d1) && std::fabs(d) > std::fabs(3.0 * d0))
        d = 3.0 * d0;
    return d;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Capacitance

std::vector<double> detail::_differentiate(const std::vector<double>& y, const std::vector<double>& x)
{
    if (y.size() != x.size())
        throw InvalidValueError("y and x must have the same shape");
    const std::size_t n = y.size();
    std::vector<double> out(n, 0.0);
    if (n < 2)
        return out;
    const double dx0 = x[1] - x[0];
    out[0] = dx0 != 0.0 ? (y[1] - y[0]) / dx0 : 0.0;
    const double dxN = x[n - 1] - x[n - 2];
    out[n - 1] = dxN != 0.0 ? (y[n - 1] - y[n - 2]) / dxN : 0.0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double dx = x[i + 1] - x[i - 1];
        out[i] = dx != 0.0 ? (y[i + 1] - y[i - 1]) / dx : 0.0;
    }
    return out;
}

std::vector<double> detail::_pchip_node_slopes(const std::vector<double>& x, const std::vector<double>& y)
{
    const std::size_t m = x.size();
    if (y.size() != m || m < 2)
        throw InvalidValueError(fmt::format(
            "Monotone cubic slopes need at least 2 nodes with one value each (got {} nodes, {} values).", m,
            y.size()));
    std::vector<double> h(m - 1), delta(m - 1);
    for (std::size_t k = 0; k + 1 < m; ++k) {
        h[k] = x[k + 1] - x[k];
        if (!(h[k] > 0.0))
            throw InvalidValueError("Monotone cubic slopes need strictly ascending nodes.");
        delta[k] = (y[k + 1] - y[k]) / h[k];
    }
    std::vector<double> d(m, 0.0);
    if (m == 2) {
        d[0] = d[1] = delta[0];
        return d;
    }
    for (std::size_t k = 1; k + 1 < m; ++k) {
        const double a = delta[k - 1];
        const double b = delta[k];
        if (a == 0.0 || b == 0.0 || sign_of(a) != sign_of(b)) {
            d[k] = 0.0;
            continue;
        }
        const double w1 = 2.0 * h[k] + h[k - 1];
        const double w2 = h[k] + 2.0 * h[k - 1];
        d[k] = (w1 + w2) / (w1 / a + w2 / b);
    }
    d[0] = pchip_end_slope(h[0], h[1], delta[0], delta[1]);
    d[m - 1] = pchip_end_slope(h[m - 2], h[m - 3], delta[m - 2], delta[m - 3]);
    return d;
}

CVResult detail::_result_from_points(const std::vector<CVPoint>& points, const CVSettings& settings,
    std::shared_ptr<const SolveResult> out0, const CVKeptResults& outs_kept, bool aborted,
    const std::string& abort_reason, int total_points)
{
    CVResult res;
    res.out0 = std::move(out0);
    if (!outs_kept.empty())
        res.outs_kept = outs_kept;
    res.aborted = aborted;
    res.abort_reason = abort_reason;
    res.total_points = total_points;
    res.attempted_points = static_cast<int>(points.size());
    if (points.empty())
        return res;

    // Ascending bias; a bias that is not a number sorts after all numbers.
    std::vector<std::size_t> idx(points.size());
    std::iota(idx.begin(), idx.end(), std::size_t { 0 });
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        const double va = points[a].V, vb = points[b].V;
        if (std::isnan(va))
            return false;
        if (std::isnan(vb))
            return true;
        return va < vb;
    });
    std::vector<CVPoint> pts;
    pts.reserve(points.size());
    for (const auto i : idx)
        pts.push_back(points[i]);
    const std::size_t n = pts.size();
    std::vector<double> V_arr(n), Q_arr(n);
    std::vector<std::uint8_t> bad(n), good(n);
    for (std::size_t i = 0; i < n; ++i) {
        V_arr[i] = pts[i].V;
        Q_arr[i] = pts[i].Qtop_Cpcm2;
        bad[i] = !pts[i].converged;
        good[i] = pts[i].converged && std::isfinite(Q_arr[i]) && std::isfinite(V_arr[i]);
    }

    std::vector<double> C_arr(n, NaN);
    if (settings.cap_method == CapMethod::PCHIP) {
        std::vector<double> Vg, Qg;
        std::vector<std::size_t> gi;
        for (std::size_t i = 0; i < n; ++i)
            if (good[i]) {
                Vg.push_back(V_arr[i]);
                Qg.push_back(Q_arr[i]);
                gi.push_back(i);
            }
        if (Vg.size() >= 2) {
            for (std::size_t k = 0; k + 1 < Vg.size(); ++k)
                if (Vg[k + 1] == Vg[k])
                    throw InvalidValueError("Duplicate voltages found in CV sweep (after filtering).");
            const auto d = detail::_pchip_node_slopes(Vg, Qg);
            for (std::size_t k = 0; k < gi.size(); ++k)
                C_arr[gi[k]] = std::fabs(d[k]);
        }
    } else {
        const auto dq = detail::_differentiate(Q_arr, V_arr);
        for (std::size_t i = 0; i < n; ++i)
            C_arr[i] = bad[i] ? NaN : std::fabs(dq[i]);
    }

    const auto companion = [&](auto member) -> std::optional<std::vector<double>> {
        if (!(pts.front().*member))
            return std::nullopt;
        std::vector<double> a(n);
        for (std::size_t i = 0; i < n; ++i)
            a[i] = (pts[i].*member).value_or(NaN);
        return a;
    };
    res.Ns_total_cmpcm2 = companion(&CVPoint::Ns_total_cmpcm2);
    res.Np_total_cmpcm2 = companion(&CVPoint::Np_total_cmpcm2);
    res.Emax_Vpcm = companion(&CVPoint::Emax_Vpcm);

    res.flags.reserve(n);
    for (const auto& p : pts)
        res.flags.push_back(p.flag);
    res.V = std::move(V_arr);
    res.Qtop_Cpcm2 = std::move(Q_arr);
    res.C_Fpcm2 = std::move(C_arr);
    return res;
}

} // namespace quorvane
