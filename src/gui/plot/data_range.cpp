// SPDX-License-Identifier: MIT
#include "gui/plot/data_range.hpp"

#include <algorithm>

namespace quorvane::plot {

std::optional<QCPRange> data_range(const QCPAxis* axis)
{
    std::optional<QCPRange> out;
    for (const QCPAbstractPlottable* p : axis->plottables()) {
        bool found = false;
        const QCPRange r = p->keyAxis() == axis ? p->getKeyRange(found) : p->getValueRange(found);
        if (!found)
            continue;
        out = out ? QCPRange(std::min(out->lower, r.lower), std::max(out->upper, r.upper)) : r;
    }
    return out;
}

void set_padded_range(QCPAxis* axis, const QCPRange& range, double fraction, double flat_pad)
{
    const double pad = range.size() > 0.0 ? fraction * range.size() : flat_pad;
    axis->setRange(range.lower - pad, range.upper + pad);
}

} // namespace quorvane::plot
