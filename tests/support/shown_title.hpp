// SPDX-License-Identifier: MIT
// The title a window manager shows for a widget: its window title with the
// "[*]" placeholder replaced by "*" while the widget is marked modified and
// dropped otherwise, as Qt does for a top-level window.
#pragma once

#include <QString>
#include <QWidget>

namespace quorvane::test {

inline QString shown_title(const QWidget& w)
{
    QString title = w.windowTitle();
    return title.replace(QStringLiteral("[*]"), w.isWindowModified() ? QStringLiteral("*") : QString());
}

} // namespace quorvane::test
