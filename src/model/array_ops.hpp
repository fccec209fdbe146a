// SPDX-License-Identifier: MIT
// Small element-wise array operations shared by the core (the numerical
// array facility): value spacing, clamped linear interpolation, trapezoidal
// integration, central-difference gradient, cumulative sums and NaN-ignoring
// extrema. Header-only; no allocation beyond the returned vector.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quorvane::arr {

/// x limited to [lo, hi]; NaN passes through, as an element-wise clip does.
inline double clip(double x, double lo, double hi)
{
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

/// n evenly spaced values from a to b inclusive; the last value is exactly b.
inline std::vector<double> linspace(double a, double b, std::size_t n)
{
    std::vector<double> out(n);
    if (n == 0)
        return out;
    if (n == 1) {
        out[0] = a;
        return out;
    }
    const double step = (b - a) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a + step * static_cast<double>(i);
    out[n - 1] = b;
    return out;
}

/// n values spaced evenly in log10 from 10^a to 10^b.
inline std::vector<double> logspace(double a, double b, std::size_t n)
{
    auto e = linspace(a, b, n);
    for (auto& v : e)
        v = std::pow(10.0, v);
    return e;
}

/// Linear interpolation of (xp, fp) at x; xp ascending. Values outside the
/// range take the end values (clamped). Throws std::invalid_argument on
/// empty or unequal inputs.
inline double interp(double x, const std::vector<double>& xp, const std::vector<double>& fp)
{
    if (xp.empty() || xp.size() != fp.size())
        throw std::invalid_argument("interp: xp and fp must be non-empty and of equal length");
    if (std::isnan(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (x <= xp.front())
        return fp.front();
    if (x >= xp.back())
        return fp.back();
    const auto it = std::upper_bound(xp.begin(), xp.end(), x);
    const auto j = static_cast<std::size_t>(it - xp.begin());
    const std::size_t i = j - 1;
    const double dx = xp[j] - xp[i];
    if (dx == 0.0)
        return fp[j];
    const double t = (x - xp[i]) / dx;
    return fp[i] + t * (fp[j] - fp[i]);
}

inline std::vector<double> interp(
    const std::vector<double>& x, const std::vector<double>& xp, const std::vector<double>& fp)
{
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = interp(x[i], xp, fp);
    return out;
}

/// Trapezoidal integral of y over x (equal lengths; fewer than 2 points give 0).
inline double trapz(const std::vector<double>& y, const std::vector<double>& x)
{
    if (y.size() != x.size())
        throw std::invalid_argument("trapz: y and x must have equal length");
    double s = 0.0;
    for (std::size_t i = 1; i < y.size(); ++i)
        s += 0.5 * (y[i] + y[i - 1]) * (x[i] - x[i - 1]);
    return s;
}

/// Trapezoidal integral of y on a uniform spacing dx.
inline double trapz(const std::vector<double>& y, double dx)
{
    double s = 0.0;
    for (std::size_t i = 1; i < y.size(); ++i)
        s += 0.5 * (y[i] + y[i - 1]) * dx;
    return s;
}

/// Central-difference gradient with one-sided first-order ends (uniform spacing dx).
inline std::vector<double> gradient(const std::vector<double>& y, double dx)
{
    const std::size_t n = y.size();
    std::vector<double> g(n, 0.0);
    if (n < 2)
        return g;
    g[0] = (y[1] - y[0]) / dx;
    g[n - 1] = (y[n - 1] - y[n - 2]) / dx;
    for (std::size_t i = 1; i + 1 < n; ++i)
        g[i] = (y[i + 1] - y[i - 1]) / (2.0 * dx);
    return g;
}

/// Central-difference gradient on a non-uniform grid x (second-order interior, first-order ends).
inline std::vector<double> gradient(const std::vector<double>& y, const std::vector<double>& x)
{
    const std::size_t n = y.size();
    if (x.size() != n)
        throw std::invalid_argument("gradient: y and x must have equal length");
    std::vector<double> g(n, 0.0);
    if (n < 2)
        return g;
    g[0] = (y[1] - y[0]) / (x[1] - x[0]);
    g[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h1 = x[i] - x[i - 1];
        const double h2 = x[i + 1] - x[i];
        g[i] = (h1 * h1 * y[i + 1] - h2 * h2 * y[i - 1] + (h2 * h2 - h1 * h1) * y[i]) / (h1 * h2 * (h1 + h2));
    }
    return g;
}

inline std::vector<double> cumsum(const std::vector<double>& y)
{
    std::vector<double> out(y.size());
    double s = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
        out[i] = (s += y[i]);
    return out;
}

/// Smallest finite-or-infinite value ignoring NaN; nullopt when all are NaN or empty.
inline std::optional<double> nanmin(const std::vector<double>& y)
{
    std::optional<double> m;
    for (double v : y)
        if (!std::isnan(v) && (!m || v < *m))
            m = v;
    return m;
}

inline std::optional<double> nanmax(const std::vector<double>& y)
{
    std::optional<double> m;
    for (double v : y)
        if (!std::isnan(v) && (!m || v > *m))
            m = v;
    return m;
}

inline bool all_finite(const std::vector<double>& y)
{
    return std::all_of(y.begin(), y.end(), [](double v) {
        return std::isfinite(v);
    });
}

} // namespace quorvane::arr
