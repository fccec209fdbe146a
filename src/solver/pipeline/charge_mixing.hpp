// SPDX-License-Identifier: MIT
// Acceleration of a fixed-point iteration a = G(a) on a vector (the quantum
// feedback's applied charge correction): Anderson mixing over the last few
// iterates, starting with one plain linear step.
//
//   detail::AndersonMixer mixer(0.35);
//   std::vector<double> a(n, 0.0);
//   for (...) a = mixer.next(a, G(a));   // first call: a + 0.35 (G(a) - a)
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace quorvane::detail {

class AndersonMixer {
public:
    /// `beta` weights the residual G(a) - a in every step (the linear mixing
    /// weight); `depth` is the number of previous iterates the step combines.
    explicit AndersonMixer(double beta, std::size_t depth = 5);

    /// The next iterate from the current one `a` and its map value `g` = G(a).
    /// The first call, and any call whose least-squares problem is degenerate,
    /// takes the linear step a + beta (g - a). Throws InvalidValueError when
    /// the lengths differ or change between calls.
    std::vector<double> next(const std::vector<double>& a, const std::vector<double>& g);

    /// Forgets the history: the next call takes the linear step.
    void reset();
    /// Weight of the residual from the next call on; the history is kept.
    void set_beta(double beta) { beta_ = beta; }
    double beta() const { return beta_; }
    /// Number of previous iterates the last step combined (0: a linear step).
    std::size_t last_depth() const { return last_depth_; }

private:
    double beta_;
    std::size_t depth_;
    std::vector<double> a_prev_, f_prev_;
    std::deque<std::vector<double>> dA_, dF_;
    std::size_t last_depth_ = 0;
};

} // namespace quorvane::detail
