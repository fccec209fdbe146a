// SPDX-License-Identifier: MIT
#include "gui/common/monospace_font.hpp"

namespace quorvane::gui {

QStringList mono_families()
{
    // The platform's own fixed font is not used: on Windows it is the old
    // unhinted bitmap Courier.
    return { "Menlo", "Consolas", "DejaVu Sans Mono", "Liberation Mono", "Courier New" };
}

QFont monospace_font()
{
    QFont f;
    f.setFamilies(mono_families());
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

} // namespace quorvane::gui
