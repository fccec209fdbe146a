// SPDX-License-Identifier: MIT
// Writing a file the user keeps: a structure file, a report, a figure, a table.
//
//   if (const std::optional<QString> why = save_file_contents(path, bytes))
//       throw Error(to_std("Could not save the report to " + path + ": " + *why));
//
// The file written is the one the system opens by that name: the path is
// opened as any program opens it, so every link is followed by the system
// under its own rules and limits (a link another user planted in a shared
// sticky folder is refused where the system protects such links; a chain the
// system does not follow to its end is refused with its reason, "Too many
// levels of symbolic links"), and each link stays a link. A missing end of a
// chain of links is made, as opening it for writing makes it (and removed
// again when the save fails).
//
// The bytes go to a temporary file of a short name of its own (".qv" and
// eight letters or digits) beside that file, in the folder the system names
// for its descriptor (/proc/self/fd), so every name the file system allows
// can be saved; each step is checked (every write, the flush to the disk, the
// close), and only a temporary file that holds all the bytes is renamed over
// the file. When any step fails, nothing is renamed, the temporary file is
// removed, the old file keeps its bytes and the caller gets the system's
// reason ("No space left on device").
//
// A new file gets the mode any newly created file gets (0666 less the umask,
// and its folder's default access list); an existing one keeps what it is
// besides its bytes: its owner and group (where this user may give them: root
// always; the file's owner any group it belongs to), every extended attribute
// (its access list, system.posix_acl_access, and its user.* attributes among
// them; none is added that it lacked) and all twelve bits of its mode, the
// set-user-ID, set-group-ID and sticky bits included. A file that exists but
// may not be written is refused.
//
// A named pipe or a device node is not replaced by a regular file: the bytes
// are written through it, as a program that opens it by name for writing
// sends them (so a pipe another user planted in a shared sticky folder is
// refused where the system protects such pipes; a pipe without a reader is
// reported, "no program reads from this named pipe", instead of waited for; a
// reader that leaves gives "Broken pipe"), and it stays what it is. A socket is refused ("this is a socket,
// not a regular file"); a folder with the system's "Is a directory".
//
// Where a new file would not be the same file, the existing file is written in
// place instead, through the descriptor the system opened: a file of more than
// one name (hard links), whose other names would keep the old bytes; a file
// whose owner, group, attributes or mode this user may not give a new file (a
// file shared through its group, saved by another member of the group); a
// writable file in a folder that lets no new file be made; and a file whose
// folder the system does not name. The old bytes are read first, the new size
// is reserved on the disk before anything is overwritten, the new bytes are
// written over the old ones and the file is cut to the new size only once
// they are all written. When a step fails there, the old bytes are written
// back and the file is cut to its old size; only when that fails too (the
// reason says so) is the old content lost. A file this user may write but not
// read (a write-only file, a file its group may write but not read) is
// written in place with write access alone: its old bytes cannot be kept, so
// such a write cannot be restored on a failure. Only the reservation protects
// it (a longer text for which the disk has no room leaves it whole); a write
// that fails after the reservation leaves it part old, part new, and the reason
// says that the old content is lost. An in-place save is not atomic: a crash
// while the bytes go over the old ones leaves a mixture. The set-ID bits,
// which the system clears when a user without the right to keep them writes
// the file, are set again where this user may (the file's owner).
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
