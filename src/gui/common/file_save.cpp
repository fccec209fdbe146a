// SPDX-License-Identifier: MIT
#include "gui/common/file_save.hpp"

#include <QSaveFile>

namespace quorvane::gui {

std::optional<QString> save_file_contents(
    const QString& path, const QByteArray& bytes, const std::function<void(QSaveFile&)>& before_commit)
{
    QSaveFile file(path);
    // QSaveFile writes in place only when the temporary file cannot be
    // created for lack of permission in the folder and the existing file
    // opens for writing; every other save stays atomic.
    file.setDirectWriteFallback(true);
    const auto reason = [&file](const char* fallback) {
        const QString text = file.errorString();
        return text.isEmpty() || text == QStringLiteral("Unknown error") ? QString::fromUtf8(fallback) : text;
    };
    if (!file.open(QIODevice::WriteOnly))
        return reason("the file could not be opened");
    if (file.write(bytes) != bytes.size()) {
        const QString why = reason("the file could not be written");
        file.cancelWriting();
        return why;
    }
    if (before_commit)
        before_commit(file);
    if (!file.commit())
        return reason("the write did not complete");
    return std::nullopt;
}

} // namespace quorvane::gui
