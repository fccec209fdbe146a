// SPDX-License-Identifier: MIT
// The fixed-width font of column-aligned text views:
//   text_view->setFont(monospace_font());
// A new QFont at the application's default size, family list "Menlo",
// "Consolas", "DejaVu Sans Mono", "Liberation Mono", "Courier New", style
// hint Monospace and fixed pitch, so substitution still picks a fixed-width
// face when none of the families is installed.
#pragma once

#include <QFont>
#include <QStringList>

namespace quorvane::gui {

/// The preferred families, first choice first.
QStringList mono_families();

/// A new fixed-width font; the caller owns it.
QFont monospace_font();

} // namespace quorvane::gui
