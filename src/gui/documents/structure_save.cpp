// SPDX-License-Identifier: MIT
#include "gui/documents/structure_save.hpp"

#include "gui/common/file_save.hpp"
#include "gui/common/qt_strings.hpp"
#include "model/errors.hpp"

namespace quorvane::gui {

namespace detail {
FileSaveCalls save_structure_calls {};
} // namespace detail

void save_structure(const QString& path, const structure_io::UIStructureDoc& doc)
{
    const std::string text = structure_io::structure_file_text(doc); // may fail: nothing opened yet
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (const std::optional<QString> why = save_file_contents(path, bytes, detail::save_structure_calls))
        throw Error(to_std(QStringLiteral("Could not write %1: %2").arg(path, *why)));
}

} // namespace quorvane::gui
