// SPDX-License-Identifier: MIT
// Writing a structure file to disk: the whole text is produced first, then
// written through save_file_contents (gui/common/file_save.hpp: a temporary
// file in the target's folder, flushed to the disk, renamed over it), so a
// failed write leaves the previous file whole. Only a writable file in a
// folder where no new file can be made is written in place; a failure there
// puts the old bytes back, and the message says when even that failed.
#pragma once

#include "editor/structure_file.hpp"
#include "gui/common/file_save.hpp"

#include <QString>

namespace quorvane::gui {

/// Writes `doc` to `path` exactly as named (no extension added, no "~"
/// expansion). Throws Error naming the path and the reason when the text
/// cannot be produced or the file cannot be written; the old file then keeps
/// its bytes (see the header comment for the one case where it may not).
void save_structure(const QString& path, const structure_io::UIStructureDoc& doc);

namespace detail {
/// Test seam: the system calls of the write (a test makes the flush fail to
/// stand for a full disk). Empty members in production.
extern FileSaveCalls save_structure_calls;
} // namespace detail

} // namespace quorvane::gui
