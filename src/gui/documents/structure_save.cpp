// SPDX-License-Identifier: MIT
#include "gui/documents/structure_save.hpp"

#include "gui/common/qt_strings.hpp"
#include "model/errors.hpp"

#include <QSaveFile>

namespace quorvane::gui {

namespace detail {
std::function<void(QSaveFile&)> save_structure_before_commit {};
} // namespace detail

void save_structure(const QString& path, const structure_io::UIStructureDoc& doc)
{
    const std::string text = structure_io::structure_file_text(doc); // may fail: nothing opened yet
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        throw Error(to_std(QStringLiteral("Could not write %1: %2").arg(path, reason)));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        fail(file.errorString());
    if (detail::save_structure_before_commit)
        detail::save_structure_before_commit(file);
    if (!file.commit())
        fail(
            file.errorString().isEmpty() ? QStringLiteral("the write did not complete") : file.errorString());
}

} // namespace quorvane::gui
