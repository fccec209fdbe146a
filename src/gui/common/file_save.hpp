// SPDX-License-Identifier: MIT
// Writing a file the user keeps: a structure file, a report, a figure, a table.
//
//   if (const std::optional<QString> why = save_file_contents(path, bytes))
//       throw Error(to_std("Could not save the report to " + path + ": " + *why));
//
// The bytes go through QSaveFile: a temporary file in the target's folder
// that replaces the target once it is complete, so a failed write leaves an
// existing file whole. A new file gets the mode any newly created file gets
// (0666 less the umask), an existing one keeps its own mode; a link is
// followed and stays a link. Only where the folder lets no new file be made
// while the file itself may be written (a writable file in a read-only
// folder) is the file written in place, without that guarantee.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QSaveFile;

namespace quorvane::gui {

/// Writes `bytes` to `path` as named (no extension added, no folder made).
/// Returns nothing on success, else the system's reason ("No such file or
/// directory"). `before_commit` runs after the bytes are written and before
/// the commit (a test seam: cancelWriting() there stands for an I/O error).
[[nodiscard]] std::optional<QString> save_file_contents(
    const QString& path, const QByteArray& bytes, const std::function<void(QSaveFile&)>& before_commit = {});

} // namespace quorvane::gui
