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
// an existing one keeps its own mode, owner and group; a file that exists but
// may not be written is refused. A link is followed and stays a link: the file
// written is the one the system opens through it, each link's text read from
// the real folder the link lies in (so "lnkdir/../x" beside a link to a folder
// is "x" beside the folder that link names), a missing end of the chain is
// made, and a chain of more than 40 links is refused ("Too many levels of
// symbolic links").
//
// Where a new file would not be the same file, the existing file is written in
// place instead: a file of more than one name (hard links), whose other names
// would keep the old bytes; a file whose owner or group this user may not
// give the new file (a file shared through its group, saved by another member
// of the group); and a writable file in a folder that lets no new file be made.
// The old bytes are read first, the new size is reserved on the disk before
// anything is overwritten, the new bytes are written over the old ones and
// the file is cut to the new size only once they are all written. When a step
// fails there, the old bytes are written back and the file is cut to its old
// size; only when that fails too (the reason says so) is the old content lost.
// Such a save is not atomic: a crash while the bytes go over the old ones
// leaves a mixture. Everywhere else the save is the rename above, and the new
// file is given the old owner and group where this user may (root always; the
// file's owner any group it belongs to).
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
