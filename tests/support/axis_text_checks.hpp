// SPDX-License-Identifier: MIT
// Whether an axis of a plot canvas reads right: its tick labels (as the
// plot kit says QCustomPlot draws them for the axis's range and length) all
// differ, lie inside the canvas and keep apart, there are at least two, and
// its title is whole inside the canvas, clear of the labels.
#pragma once

#include "gui/plot/plot_canvas.hpp"

#include <QStringList>

#include <string>

namespace quorvane::test {

inline QString rect_text(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

/// The faults of the axis's texts, one per line; empty when it reads right.
inline std::string axis_text_problems(QCPAxis* axis, const QString& name)
{
    const plot::AxisTexts t = plot::axis_texts(axis);
    const QRect canvas = axis->parentPlot()->rect();
    QStringList faults;
    if (t.labels.size() < 2)
        faults << QStringLiteral("%1: %2 tick label(s) %3")
                      .arg(name)
                      .arg(t.labels.size())
                      .arg(QStringList(t.labels.begin(), t.labels.end()).join(' '));
    for (std::size_t i = 0; i < t.labels.size(); ++i) {
        const QString at =
            QStringLiteral("%1: label '%2' %3").arg(name, t.labels[i], rect_text(t.label_rects[i]));
        if (!canvas.contains(t.label_rects[i]))
            faults << at + " leaves the canvas " + rect_text(canvas);
        for (std::size_t j = i + 1; j < t.labels.size(); ++j) {
            if (t.labels[j] == t.labels[i])
                faults << at + " repeats";
            if (t.label_rects[j].intersects(t.label_rects[i]))
                faults << at + " overlaps '" + t.labels[j] + "' " + rect_text(t.label_rects[j]);
        }
        if (t.title_rect.intersects(t.label_rects[i]))
            faults << at + " runs into the title";
    }
    if (!axis->label().isEmpty() && !canvas.contains(t.title_rect))
        faults << QStringLiteral("%1: title '%2' %3 is cut by the canvas %4")
                      .arg(name, axis->label(), rect_text(t.title_rect), rect_text(canvas));
    return faults.join('\n').toStdString();
}

} // namespace quorvane::test
