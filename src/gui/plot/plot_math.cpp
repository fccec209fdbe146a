// SPDX-License-Identifier: MIT
#include "gui/plot/plot_math.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::plot {

namespace {
double clamp01(double f)
{
    return std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0);
}

int px_of(double fraction, int size)
{
    return static_cast<int>(std::lround(clamp01(fraction) * size));
}

/// Nice linear step (1, 2, 5 times a power of ten) giving about `n` intervals.
double nice_step(double span, int n)
{
    const double raw = span / std::max(n, 1);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / mag;
    const double m = r < 1.5 ? 1.0 : r < 3.5 ? 2.0 : r < 7.5 ? 5.0 : 10.0;
    return m * mag;
}
} // namespace

PixelMargins margins_px(const FigureMargins& m, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    PixelMargins p;
    p.left = px_of(m.left, width);
    p.right = std::max(0, width - px_of(m.right, width));
    p.bottom = px_of(m.bottom, height);
    p.top = std::max(0, height - px_of(m.top, height));
    return p;
}

double symlog_transform(double y, double linthresh)
{
    if (std::isnan(y))
        return y;
    const double a = std::fabs(y);
    if (a <= linthresh)
        return y / linthresh;
    return std::copysign(1.0 + std::log10(a / linthresh), y);
}

double symlog_inverse(double t, double linthresh)
{
    if (std::isnan(t))
        return t;
    const double a = std::fabs(t);
    if (a <= 1.0)
        return t * linthresh;
    return std::copysign(linthresh * std::pow(10.0, a - 1.0), t);
}

std::vector<double> symlog_transform(const std::vector<double>& y, double linthresh)
{
    std::vector<double> t(y.size());
    std::transform(y.begin(), y.end(), t.begin(), [&](double v) {
        return symlog_transform(v, linthresh);
    });
    return t;
}

std::vector<double> symlog_major_ticks(double t_lo, double t_hi, double linthresh, int max_ticks)
{
    if (!(t_lo < t_hi) || !std::isfinite(t_lo) || !std::isfinite(t_hi) || !(linthresh > 0.0))
        return {};
    const int k0 = static_cast<int>(std::ceil(std::log10(linthresh) - 1e-12));
    // Decades k0 .. kmax cover the larger end of the range.
    const double tmax = std::max(std::fabs(t_lo), std::fabs(t_hi));
    const int kmax =
        k0 + std::max(0, static_cast<int>(std::floor(tmax - 1.0 + std::log10(linthresh) - k0 + 1e-9)));
    auto collect = [&](int every) {
        std::vector<double> ticks;
        auto in = [&](double v) {
            const double t = symlog_transform(v, linthresh);
            return t >= t_lo - 1e-9 && t <= t_hi + 1e-9;
        };
        for (int k = kmax; k >= k0; --k)
            if ((k - k0) % every == 0 && in(-std::pow(10.0, k)))
                ticks.push_back(-std::pow(10.0, k));
        if (in(0.0))
            ticks.push_back(0.0);
        for (int k = k0; k <= kmax; ++k)
            if ((k - k0) % every == 0 && in(std::pow(10.0, k)))
                ticks.push_back(std::pow(10.0, k));
        return ticks;
    };
    int every = 1;
    std::vector<double> ticks = collect(every);
    if (ticks.size() >= 3) {
        while (static_cast<int>(ticks.size()) > std::max(max_ticks, 1) && every < 64)
            ticks = collect(++every);
        return ticks;
    }
    // Mostly inside the linear band: plain linear ticks of the raw range.
    const double lo = symlog_inverse(t_lo, linthresh);
    const double hi = symlog_inverse(t_hi, linthresh);
    const double step = nice_step(hi - lo, std::clamp(max_ticks, 1, 5));
    std::vector<double> lin;
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
        lin.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return lin;
}

std::vector<double> symlog_minor_ticks(double t_lo, double t_hi, double linthresh)
{
    std::vector<double> out;
    if (!(t_lo < t_hi) || !std::isfinite(t_lo) || !std::isfinite(t_hi) || !(linthresh > 0.0))
        return out;
    const int k0 = static_cast<int>(std::ceil(std::log10(linthresh) - 1e-12));
    const double tmax = std::max(std::fabs(t_lo), std::fabs(t_hi));
    const int kmax = k0 + std::max(0, static_cast<int>(std::ceil(tmax - 1.0 + std::log10(linthresh) - k0)));
    for (int sign : { -1, 1 })
        for (int k = k0; k <= kmax; ++k)
            for (int m = 2; m <= 9; ++m) {
                const double v = sign * m * std::pow(10.0, k);
                const double t = symlog_transform(v, linthresh);
                if (t >= t_lo && t <= t_hi)
                    out.push_back(v);
            }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<double> mask_nonpositive(std::vector<double> v)
{
    for (double& x : v)
        if (!(x > 0.0))
            x = std::numeric_limits<double>::quiet_NaN();
    return v;
}

std::pair<double, double> clamp_log_range(double lo, double hi)
{
    if (!(lo > 0.0) || !std::isfinite(lo))
        lo = LOG_AXIS_MIN;
    if (!std::isfinite(hi))
        hi = LOG_AXIS_MAX;
    lo = std::clamp(lo, LOG_AXIS_MIN, LOG_AXIS_MAX / 10.0);
    hi = std::clamp(hi, LOG_AXIS_MIN, LOG_AXIS_MAX);
    if (!(hi > lo))
        hi = lo * 10.0;
    return { lo, hi };
}

std::string format_general(double v, int significant)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    return fmt::format("{:.{}g}", v, significant);
}

std::string sci_compact(double v)
{
    if (v == 0.0)
        return "0";
    if (!std::isfinite(v))
        return format_general(v);
    const std::string s = fmt::format("{:.1e}", v);
    const auto e = s.find('e');
    std::string mant = s.substr(0, e);
    const int exp = std::stoi(s.substr(e + 1));
    if (mant.size() >= 2 && mant.compare(mant.size() - 2, 2, ".0") == 0)
        mant.erase(mant.size() - 2);
    return mant + "e" + std::to_string(exp);
}

} // namespace quorvane::plot
