// SPDX-License-Identifier: MIT
// The region mesh of a Schrödinger depth window and the sampling of Poisson
// per-node arrays onto it.
#include "model/array_ops.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"
#include "solver/schrodinger/region_internal.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane {

std::pair<std::size_t, std::size_t> _pick_region_indices(
    std::span<const double> x_nm, double start_nm, double stop_nm)
{
    if (std::isnan(start_nm) || std::isnan(stop_nm))
        throw InvalidValueError("Schrodinger start and stop must be numbers (got start "
            + value_texts::float_repr(start_nm) + " nm, stop " + value_texts::float_repr(stop_nm) + " nm).");
    if (stop_nm <= start_nm)
        throw InvalidValueError("Schrodinger stop must be > start.");
    const auto n = static_cast<std::ptrdiff_t>(x_nm.size());
    if (n < 3)
        throw InvalidValueError(
            "Schrodinger region needs a Poisson mesh of at least 3 points (got " + std::to_string(n) + ").");

    // First node at or deeper than the start, last node at or shallower than the stop.
    std::ptrdiff_t i0 = std::lower_bound(x_nm.begin(), x_nm.end(), start_nm) - x_nm.begin();
    std::ptrdiff_t i1 = (std::upper_bound(x_nm.begin(), x_nm.end(), stop_nm) - x_nm.begin()) - 1;

    // At least three nodes: the window widens towards the substrate, and a start
    // at or below the third-to-last node gives the last three nodes.
    i0 = std::max<std::ptrdiff_t>(0, std::min(i0, n - 3));
    i1 = std::max(i0 + 2, std::min(i1, n - 1));
    return { static_cast<std::size_t>(i0), static_cast<std::size_t>(i1) };
}

std::vector<std::size_t> _decimate_region(std::size_t i0, std::size_t i1, int max_points)
{
    if (max_points < 1)
        throw InvalidValueError(
            "Schrodinger max_region_points must be >= 1 (got " + std::to_string(max_points) + ").");
    if (i1 < i0)
        throw InvalidValueError("Schrodinger region index window is reversed (i0 " + std::to_string(i0)
            + ", i1 " + std::to_string(i1) + ").");
    const std::size_t m = i1 - i0 + 1;
    const auto limit = static_cast<std::size_t>(max_points);
    std::vector<std::size_t> idx;
    if (m <= limit) {
        idx.resize(m);
        for (std::size_t k = 0; k < m; ++k)
            idx[k] = i0 + k;
        return idx;
    }
    const std::size_t stride = (m + limit - 1) / limit;
    idx.reserve(limit + 1);
    for (std::size_t i = i0; i <= i1; i += stride)
        idx.push_back(i);
    if (idx.back() != i1)
        idx.push_back(i1);
    return idx;
}

detail::RegionMesh _build_region_mesh(std::span<const double> x_nm, double start_nm, double stop_nm,
    std::optional<double> dy_nm, int max_region_points)
{
    const auto [i0, i1] = _pick_region_indices(x_nm, start_nm, stop_nm);
    if (max_region_points < 1)
        throw InvalidValueError(
            "Schrodinger max_region_points must be >= 1 (got " + std::to_string(max_region_points) + ").");
    const double x0_nm = x_nm[i0];
    const double x1_nm = x_nm[i1];

    detail::RegionMesh mesh;
    mesh.i0 = i0;
    mesh.i1 = i1;

    // A NaN spacing has no node count: refused rather than read as "not given".
    if (dy_nm && std::isnan(*dy_nm))
        throw InvalidValueError("Schrodinger mesh spacing must be a number (got nan nm).");
    const bool resample = dy_nm.has_value() && *dy_nm > 0.0;
    if (!resample) {
        auto idx = _decimate_region(i0, i1, max_region_points);
        bool even = true;
        for (std::size_t k = 2; k < idx.size() && even; ++k)
            even = (idx[k] - idx[k - 1]) == (idx[1] - idx[0]);
        if (even) {
            mesh.x_nm_region.resize(idx.size());
            for (std::size_t k = 0; k < idx.size(); ++k)
                mesh.x_nm_region[k] = x_nm[idx[k]];
            mesh.idx_full = std::move(idx);
            return mesh;
        }
        // The stride does not divide the window, so the last step would be short
        // and the mesh uneven: spread the allowed node count evenly between the
        // same two end nodes and interpolate onto it instead.
        const auto n = static_cast<std::size_t>(std::max(3, max_region_points));
        mesh.x_nm_region = arr::linspace(x0_nm, x1_nm, n);
        return mesh;
    }

    const double width_nm = x1_nm - x0_nm;
    if (!(width_nm > 0.0))
        throw InvalidValueError("Schrodinger region has non-positive width.");
    // Number of intervals rounded half-up, plus one, within [3, limit]; formed
    // in floating point so that a tiny spacing cannot overflow the count.
    double n_target = std::floor(width_nm / *dy_nm + 0.5) + 1.0;
    n_target = std::max(3.0, std::min(n_target, static_cast<double>(max_region_points)));
    mesh.x_nm_region = arr::linspace(x0_nm, x1_nm, static_cast<std::size_t>(n_target));
    return mesh;
}

std::vector<double> _sample_on_region(
    std::span<const double> values, std::span<const double> x_nm, const detail::RegionMesh& mesh)
{
    if (values.size() != x_nm.size())
        throw InvalidValueError("Schrodinger sampling needs one value per mesh node (got "
            + std::to_string(values.size()) + " values for " + std::to_string(x_nm.size()) + " nodes).");
    const auto& xr = mesh.x_nm_region;
    std::vector<double> out(xr.size());
    if (mesh.idx_full) {
        const auto& idx = *mesh.idx_full;
        for (std::size_t k = 0; k < idx.size(); ++k) {
            if (idx[k] >= values.size())
                throw InvalidValueError("Schrodinger region index " + std::to_string(idx[k])
                    + " lies outside the mesh of " + std::to_string(values.size()) + " nodes.");
            out[k] = values[idx[k]];
        }
        return out;
    }
    if (x_nm.empty())
        throw InvalidValueError("Schrodinger sampling needs a non-empty mesh.");

    // Piecewise-linear interpolation with clamped ends; the region depths
    // ascend, so one forward walk over the Poisson intervals suffices.
    const std::size_t n = x_nm.size();
    std::size_t j = 0;
    for (std::size_t k = 0; k < xr.size(); ++k) {
        const double x = xr[k];
        if (std::isnan(x)) {
            out[k] = x;
            continue;
        }
        if (x <= x_nm[0]) {
            out[k] = values[0];
            continue;
        }
        if (x >= x_nm[n - 1]) {
            out[k] = values[n - 1];
            continue;
        }
        if (j >= n - 1 || x < x_nm[j])
            j = static_cast<std::size_t>(std::upper_bound(x_nm.begin(), x_nm.end(), x) - x_nm.begin()) - 1;
        while (j + 1 < n - 1 && x_nm[j + 1] <= x)
            ++j;
        const double h = x_nm[j + 1] - x_nm[j];
        const double slope = (values[j + 1] - values[j]) / h;
        out[k] = slope * (x - x_nm[j]) + values[j];
    }
    return out;
}

} // namespace quorvane
