// SPDX-License-Identifier: MIT
// The span of the data drawn against an axis, and an axis fitted to a span
// with a margin: for windows whose automatic limits follow their own rule
// (the canvas's `autoscale` widens a zero span its own way).
//
//   if (const auto r = plot::data_range(canvas->xAxis))
//       plot::set_padded_range(canvas->xAxis, *r, 0.05, 0.5);
#pragma once

#include <qcustomplot.h>

#include <optional>

namespace quorvane::plot {

/// Union of the data ranges of every plottable drawn against `axis`, hidden
/// ones included: their keys where `axis` is their key axis, their values
/// otherwise. Nothing when no plottable on the axis holds a finite point.
std::optional<QCPRange> data_range(const QCPAxis* axis);

/// Sets `axis` to `range` widened by `fraction` of its span at each end; a
/// range of zero span is widened by `flat_pad` at each end instead.
void set_padded_range(QCPAxis* axis, const QCPRange& range, double fraction, double flat_pad);

} // namespace quorvane::plot
