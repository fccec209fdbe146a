// SPDX-License-Identifier: MIT
// The band diagram's window-free rules: density-axis limits from the shown
// lines (logarithmic and linear), decade snapping of a logarithmic range,
// symmetric field limits, the field-axis tick text and the tab-separated
// table of the copied lines.
//
//   auto lim = band::density_limits({&n_cm3, &p_cm3}, /*log=*/true);   // nullopt: keep limits
//   auto [lo, hi] = band::snap_decades(lim->first, lim->second);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::band {

using Limits = std::pair<double, double>;

/// Limits of the density axis from the values of its shown lines: non-finite
/// values (and, on the log scale, values <= 0) are dropped. Log scale:
/// (max(min / 1.5, 1e-300), max(max * 1.5, lo * 10)). Linear: padded by 5 %
/// of the span, or by max(|v| * 0.1, 1) when all values are equal. Nullopt
/// when no value remains.
std::optional<Limits> density_limits(const std::vector<const std::vector<double>*>& lines, bool log_scale);

/// Outward snapping of a logarithmic range to whole decades:
/// lo = 10^floor(log10(max(lo * 0.8, 1e-300))), hi = 10^ceil(log10(hi * 1.2)).
/// Always widens, even limits that already lie on decades.
Limits snap_decades(double lo, double hi);

/// +-1.05 max|E| when the finite field values take both signs; nullopt
/// (automatic limits) otherwise.
std::optional<Limits> symmetric_field_limits(const std::vector<double>& field_Vpcm);

/// Field-axis tick text: "0", else the ".1e" form shortened ("1.5e3", "2e-5", "1e0").
std::string _sci_compact(double y);

/// One collected line of the data copy: its label and points.
struct CopyLine {
    std::string label;
    std::vector<double> x;
    std::vector<double> y;
};

/// The copied table: "x" and the labels, then one row per point of the x
/// column, values in "%.6g" form, tab-separated, each row ended by "\n".
/// The x column is that of the first line with one point per mesh node
/// (`mesh_nodes`), else that of the first line; only lines with as many
/// points as the x column are copied. Nullopt when `lines` is empty.
std::optional<std::string> plot_data_text(const std::vector<CopyLine>& lines, std::size_t mesh_nodes);

} // namespace quorvane::band
