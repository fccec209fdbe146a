// SPDX-License-Identifier: MIT
// Writing a file the user keeps: a structure file, a report, a figure, a table.
//
//   if (const std::optional<QString> why = save_file_contents(path, bytes))
//       throw Error(to_std("Could not save the report to " + path + ": " + *why));
//
// The bytes go to a temporary file of a short name of its own (".qv" and
// eight letters or digits) in the target's folder, so every name the file
// system allows can be saved; each step is checked (every write, the flush
// to the disk, the close), and only a temporary file that holds all the bytes
// is renamed over the target. When any step fails, nothing is renamed, the
// temporary file is removed, the old file keeps its bytes and the caller gets
// the system's reason ("No space left on device").
//
// A new file gets the mode any newly created file gets (0666 less the umask),
// an existing one keeps its own mode; a link is followed and stays a link; a
// file that exists but may not be written is refused.
//
// Only where the folder lets no new file be made while the file itself may
// be read and written (a writable file in a read-only folder) is the file
// written in place: the old bytes are read first, the new size is reserved
// on the disk before anything is overwritten, the new bytes are written over
// the old ones and the file is cut to the new size only once they are all
// written. When a step fails there, the old bytes are written back and the
// file is cut to its old size; only when that fails too (the reason says so)
// is the old content lost.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace quorvane::gui {

namespace detail {
/// The system calls through which save_file_contents writes the bytes, for
/// tests that stand for a disk that fills or fails. A member left empty is the
/// system's own call; a set one is called in its place with the same
/// arguments and must keep its convention (pwrite and fsync: -1 with errno;
/// posix_fallocate: the error number).
struct FileSaveCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size, off_t offset)> pwrite {};
    std::function<int(int fd)> fsync {};
    std::function<int(int fd, off_t offset, off_t length)> posix_fallocate {};
};
} // namespace detail

/// The system's text for the error number `err` ("No space left on device"),
/// in English whatever the user's locale, as the messages it goes into.
QString system_error_text(int err);

/// Writes `bytes` to `path` as named (no extension added, no folder made).
/// Returns nothing on success, else the system's reason ("No such file or
/// directory"). `calls` replaces system calls in tests (see above).
[[nodiscard]] std::optional<QString> save_file_contents(
    const QString& path, const QByteArray& bytes, const detail::FileSaveCalls& calls = {});

} // namespace quorvane::gui
