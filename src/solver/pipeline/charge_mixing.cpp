// SPDX-License-Identifier: MIT
#include "solver/pipeline/charge_mixing.hpp"

#include "model/errors.hpp"

#include <cmath>
#include <string>

namespace quorvane::detail {

namespace {

double dot(const std::vector<double>& x, const std::vector<double>& y)
{
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        s += x[i] * y[i];
    return s;
}

/// Solves the symmetric positive definite m x m system H x = r (row-major,
/// overwritten) by Cholesky; false when a pivot is not positive.
bool cholesky_solve(std::vector<double>& H, std::vector<double>& r, std::size_t m)
{
    for (std::size_t j = 0; j < m; ++j) {
        double d = H[j * m + j];
        for (std::size_t k = 0; k < j; ++k)
            d -= H[j * m + k] * H[j * m + k];
        if (!(d > 0.0))
            return false;
        const double l = std::sqrt(d);
        H[j * m + j] = l;
        for (std::size_t i = j + 1; i < m; ++i) {
            double s = H[i * m + j];
            for (std::size_t k = 0; k < j; ++k)
                s -= H[i * m + k] * H[j * m + k];
            H[i * m + j] = s / l;
        }
    }
    for (std::size_t i = 0; i < m; ++i) {
        double s = r[i];
        for (std::size_t k = 0; k < i; ++k)
            s -= H[i * m + k] * r[k];
        r[i] = s / H[i * m + i];
    }
    for (std::size_t i = m; i-- > 0;) {
        double s = r[i];
        for (std::size_t k = i + 1; k < m; ++k)
            s -= H[k * m + i] * r[k];
        r[i] = s / H[i * m + i];
    }
    return true;
}

} // namespace

AndersonMixer::AndersonMixer(double beta, std::size_t depth)
    : beta_(beta)
    , depth_(depth)
{
}

void AndersonMixer::reset()
{
    a_prev_.clear();
    f_prev_.clear();
    dA_.clear();
    dF_.clear();
    last_depth_ = 0;
}

std::vector<double> AndersonMixer::next(const std::vector<double>& a, const std::vector<double>& g)
{
    const std::size_t n = a.size();
    if (g.size() != n || (!a_prev_.empty() && a_prev_.size() != n))
        throw InvalidValueError("charge mixing: iterate and map value must keep one value per node ("
            + std::to_string(a.size()) + " and " + std::to_string(g.size()) + " values)");
    std::vector<double> f(n);
    for (std::size_t i = 0; i < n; ++i)
        f[i] = g[i] - a[i];

    if (!a_prev_.empty() && depth_ > 0) {
        std::vector<double> da(n), df(n);
        for (std::size_t i = 0; i < n; ++i) {
            da[i] = a[i] - a_prev_[i];
            df[i] = f[i] - f_prev_[i];
        }
        dA_.push_back(std::move(da));
        dF_.push_back(std::move(df));
        if (dA_.size() > depth_) {
            dA_.pop_front();
            dF_.pop_front();
        }
    }
    a_prev_ = a;
    f_prev_ = f;

    // gamma = argmin |f - dF gamma|_2 through the normal equations, lightly
    // regularised; the history is dropped when they are singular.
    std::vector<double> gamma;
    const std::size_t m = dF_.size();
    if (m > 0) {
        std::vector<double> H(m * m), r(m);
        double trace = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            r[i] = dot(dF_[i], f);
            for (std::size_t j = 0; j <= i; ++j)
                H[i * m + j] = H[j * m + i] = dot(dF_[i], dF_[j]);
            trace += H[i * m + i];
        }
        for (std::size_t i = 0; i < m; ++i)
            H[i * m + i] += 1e-12 * trace;
        bool finite = std::isfinite(trace);
        for (double v : r)
            finite = finite && std::isfinite(v);
        if (finite && trace > 0.0 && cholesky_solve(H, r, m))
            gamma = std::move(r);
        else {
            dA_.clear();
            dF_.clear();
        }
    }

    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] + beta_ * f[i];
    for (std::size_t j = 0; j < gamma.size(); ++j)
        for (std::size_t i = 0; i < n; ++i)
            out[i] -= gamma[j] * (dA_[j][i] + beta_ * dF_[j][i]);
    last_depth_ = gamma.size();
    return out;
}

} // namespace quorvane::detail
