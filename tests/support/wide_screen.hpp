// SPDX-License-Identifier: MIT
// A wide offscreen screen (the platform's own is 800 x 600), so that a window
// has room beside another, as on a desk where windows fit side by side. Call
// before the application object exists; `config` must outlive it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace quorvane::test {

inline bool use_wide_offscreen_screen(const QTemporaryDir& config)
{
    QFile screens(config.filePath("screens.json"));
    if (!screens.open(QIODevice::WriteOnly))
        return false;
    screens.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 2560, "height": 1440,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    return true;
}

} // namespace quorvane::test
