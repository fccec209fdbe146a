// SPDX-License-Identifier: MIT
// The shipped example structures: where their folder is, which files count
// as examples, their menu labels and the "Open Example" submenu.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QObject;

namespace quorvane::gui {

/// Menu label of a file or folder name: last extension dropped, "_" and "-"
/// as blanks, words title-cased except the known ones ("GaAs", "MOS", "QW"...).
QString example_label(const QString& path);

/// Where the examples folder "structures" is looked for, in order.
struct StructuresDirCandidates {
    QString executable_path {}; ///< the running program, links resolved
    QString source_dir {}; ///< the examples folder of the development tree
    QString working_dir {};
};
/// The real candidates of this program.
StructuresDirCandidates structures_dir_candidates();
/// First existing folder among: Contents/Resources/structures of an
/// application bundle, "structures" beside the executable, the development
/// tree's folder, "structures" in the working folder; else the development
/// tree's folder all the same.
QString bundled_structures_dir(const StructuresDirCandidates& c = structures_dir_candidates());
/// True when `path` is the examples folder or lies below it; false on any error.
bool is_bundled_example(const QString& path, const QString& examples_dir = bundled_structures_dir());

/// Fills the "Open Example..." submenu from `root`: one submenu per category
/// folder that exists, a disabled placeholder when no example is found.
/// `open` is called with an example's path when it is chosen; new actions
/// get `action_parent` as parent. Symbolic links to folders are not followed.
void populate_examples_root(QMenu* examples_menu, const QString& root, QObject* action_parent,
    const std::function<void(const QString&)>& open, bool photocathode_edition = false);
/// One level: the *.tjson files by label, then sub-folders that hold examples
/// directly, each as a nested submenu.
void populate_examples_menu(QMenu* menu, const QString& folder, QObject* action_parent,
    const std::function<void(const QString&)>& open);

} // namespace quorvane::gui
