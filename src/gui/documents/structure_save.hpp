// SPDX-License-Identifier: MIT
// Writing a structure file to disk: the whole text is produced first, then
// written through save_file_contents (gui/common/file_save.hpp: a temporary
// file in the target's folder renamed over it), so a failed write leaves the
// previous file whole.
#pragma once

#include "editor/structure_file.hpp"

#include <QString>

#include <functional>

class QSaveFile;

namespace quorvane::gui {

/// Writes `doc` to `path` exactly as named (no extension added, no "~"
/// expansion). Throws Error naming the path and the reason when the text
/// cannot be produced or the file cannot be written; the old file then keeps
/// its bytes.
void save_structure(const QString& path, const structure_io::UIStructureDoc& doc);

namespace detail {
/// Test seam: called after the text is written and before the commit (a test
/// cancels the write here to stand for an I/O error). Empty in production.
extern std::function<void(QSaveFile&)> save_structure_before_commit;
} // namespace detail

} // namespace quorvane::gui
