// SPDX-License-Identifier: MIT
// Paths of structure files: the one canonical form a path is compared by,
// the stored list of recent files (a JSON array text, newest first, at most
// eight) and its menu labels, and the remembered structure folder.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace quorvane::gui {

inline constexpr int MAX_RECENT_FILES = 8;

/// "~" or "~user" at the start expanded, made absolute against the working
/// folder, "." / ".." and repeated separators removed, symbolic links
/// resolved along the part that exists; the rest stays as written. Throws
/// InvalidValueError when that is impossible (a symbolic-link loop, "~"
/// without a known home folder, an empty path).
QString normalise_path(const QString& path);

/// The recent list held in a stored settings value (a JSON array text, a
/// single path text or a list), normalised, without duplicates, at most
/// MAX_RECENT_FILES entries. Entries that cannot be normalised are skipped:
/// one bad stored entry must not keep the window from starting.
QStringList recent_files_from_setting(const QVariant& stored);
/// The stored form of the list: a one-line JSON array with ASCII escapes.
QString recent_files_setting_text(const QStringList& paths);

/// `path` moved (or added) to the front; at most MAX_RECENT_FILES.
QStringList with_recent_file(QStringList list, const QString& normalised);
/// `list` without entries equal to `normalised`.
QStringList without_recent_file(QStringList list, const QString& normalised);

/// "&<index+1> <name> (<folder>)", "&" in names doubled.
QString recent_file_label(int index, const QString& path);

/// The start folder of the file dialogs: the stored folder when it still is
/// one, else the open file's folder, else the home folder.
QString last_structure_dir(const QVariant& stored, const std::optional<QString>& current_path);
/// The folder to store for a saved or opened file: the path itself when it is
/// a folder, else its parent.
QString structure_dir_to_remember(const QString& path);

} // namespace quorvane::gui
