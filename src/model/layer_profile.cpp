// SPDX-License-Identifier: MIT
#include "model/layer_profile.hpp"

#include "model/json_values.hpp"

#include <algorithm>
#include <cctype>

namespace quorvane {

namespace detail {

std::string normalise_grad_mode(const std::optional<std::string>& mode)
{
    if (!mode.has_value() || mode->empty())
        return "lin";
    std::string out = *mode;
    std::transform(out.begin(), out.end(), out.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace detail

std::string doping_grad_mode(const std::optional<std::string>& mode)
{
    const std::string m = jsonv::lower(jsonv::trim(mode.value_or("")));
    return m.empty() ? std::string(DOPING_GRAD_MODE_DEFAULT) : m;
}

std::vector<double> alloy_fraction_profile(std::optional<double> surface_fraction,
    std::optional<double> substrate_fraction, std::string_view grad_mode, const std::vector<double>& x_nm,
    double x0_nm, double x1_nm)
{
    const std::size_t n = x_nm.size();
    if (!surface_fraction.has_value())
        return std::vector<double>(n, std::nan(""));
    const double s = *surface_fraction;
    if (!substrate_fraction.has_value())
        return std::vector<double>(n, s);
    const double b = *substrate_fraction;
    // Floor the span so a zero-thickness layer never divides by zero.
    const double t = std::max(x1_nm - x0_nm, 1e-30);
    const bool geometric = grad_mode == "ln" && s > 0.0 && b > 0.0;
    const double ls = geometric ? std::log(s) : 0.0;
    const double lb = geometric ? std::log(b) : 0.0;
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double f = std::clamp((x_nm[i] - x0_nm) / t, 0.0, 1.0);
        out[i] = geometric ? std::exp(ls + f * (lb - ls)) : s + f * (b - s);
    }
    return out;
}

} // namespace quorvane
