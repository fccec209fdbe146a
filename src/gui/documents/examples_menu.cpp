// SPDX-License-Identifier: MIT
#include "gui/documents/examples_menu.hpp"

#include "gui/common/qt_strings.hpp"
#include "gui/documents/recent_files.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <map>

namespace quorvane::gui {

namespace fs = std::filesystem;

namespace {

const std::map<QString, QString>& special_words()
{
    static const std::map<QString, QString> words {
        { "2d", "2D" },
        { "cv", "CV" },
        { "dx", "DX" },
        { "gaas", "GaAs" },
        { "gan", "GaN" },
        { "gap", "GaP" },
        { "hf", "HF" },
        { "ingaas", "InGaAs" },
        { "algaas", "AlGaAs" },
        { "mis", "MIS" },
        { "mos", "MOS" },
        { "qw", "QW" },
        { "si", "Si" },
        { "sio2", "SiO2" },
    };
    return words;
}

/// Entries of a folder, without following links to folders when listing
/// sub-folders (a link loop must not recurse forever).
struct Listing {
    QStringList files; ///< names matching *.tjson (case-sensitive), links to files included
    QStringList folders; ///< real sub-folders (no symbolic links)
};

Listing list_folder(const QString& folder)
{
    Listing out;
    std::error_code ec;
    fs::directory_iterator it(to_path(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        std::error_code e2;
        const bool is_link = it->is_symlink(e2);
        if (!is_link && it->is_directory(e2)) {
            out.folders << to_qstring(p);
            continue;
        }
        if (name.size() >= 6 && name.compare(name.size() - 6, 6, ".tjson") == 0 && !it->is_directory(e2))
            out.files << to_qstring(p);
    }
    return out; // an unreadable folder lists as empty
}

/// Code-point order of lower-cased keys, not locale order.
void sort_by_key(QStringList& items, const std::function<QString(const QString&)>& key)
{
    std::stable_sort(items.begin(), items.end(), [&](const QString& a, const QString& b) {
        const QString ka = key(a).toLower();
        const QString kb = key(b).toLower();
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(), [](QChar x, QChar y) {
            return x.unicode() < y.unicode();
        });
    });
}

QString file_name(const QString& path)
{
    return to_qstring(to_path(path).filename());
}

} // namespace

QString example_label(const QString& path)
{
    QString name = file_name(path);
    if (name.isEmpty())
        name = path;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1)
        name = name.left(dot);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    QStringList out;
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    for (const QString& word : name.split(ws, Qt::SkipEmptyParts)) {
        const auto it = special_words().find(word.toLower());
        if (it != special_words().end())
            out << it->second;
        else
            out << word.left(1).toUpper() + word.mid(1).toLower();
    }
    return out.join(QLatin1Char(' '));
}

StructuresDirCandidates structures_dir_candidates()
{
    StructuresDirCandidates c;
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    c.executable_path = ec ? QCoreApplication::applicationFilePath() : to_qstring(exe);
#if defined(QUORVANE_DEV_STRUCTURES_DIR)
    c.source_dir = QStringLiteral(QUORVANE_DEV_STRUCTURES_DIR);
#endif
    c.working_dir = QDir::currentPath();
    return c;
}

QString bundled_structures_dir(const StructuresDirCandidates& c)
{
    QStringList candidates;
    const fs::path exe = to_path(c.executable_path);
    const fs::path exe_dir = exe.parent_path();
    if (exe_dir.filename() == "MacOS" && exe_dir.parent_path().filename() == "Contents")
        candidates << to_qstring(exe_dir.parent_path() / "Resources" / "structures");
    if (!c.executable_path.isEmpty())
        candidates << to_qstring(exe_dir / "structures");
    candidates << c.source_dir;
    if (!c.working_dir.isEmpty())
        candidates << to_qstring(to_path(c.working_dir) / "structures");
    for (const QString& cand : candidates)
        if (!cand.isEmpty() && QFileInfo(cand).isDir())
            return cand;
    return c.source_dir;
}

bool is_bundled_example(const QString& path, const QString& examples_dir)
{
    try {
        if (examples_dir.isEmpty())
            return false;
        const fs::path root = to_path(normalise_path(examples_dir));
        const fs::path p = to_path(normalise_path(path));
        auto r = root.begin();
        auto q = p.begin();
        for (; r != root.end(); ++r, ++q)
            if (q == p.end() || *r != *q)
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void populate_examples_menu(QMenu* menu, const QString& folder, QObject* action_parent,
    const std::function<void(const QString&)>& open)
{
    Listing listing = list_folder(folder);
    sort_by_key(listing.files, [](const QString& p) {
        return example_label(p);
    });
    for (const QString& path : listing.files) {
        auto* action = new QAction(example_label(path), action_parent);
        action->setToolTip(path);
        QObject::connect(action, &QAction::triggered, action_parent, [open, path](bool) {
            open(path);
        });
        menu->addAction(action);
    }
    sort_by_key(listing.folders, [](const QString& p) {
        return file_name(p);
    });
    for (const QString& sub : listing.folders) {
        if (list_folder(sub).files.isEmpty())
            continue;
        QMenu* submenu = menu->addMenu(example_label(sub));
        populate_examples_menu(submenu, sub, action_parent, open);
    }
}

void populate_examples_root(QMenu* examples_menu, const QString& root, QObject* action_parent,
    const std::function<void(const QString&)>& open, bool photocathode_edition)
{
    struct Category {
        const char* label;
        const char* folder;
    };
    std::vector<Category> categories {
        { "Semiconductor devices", "semiconductor_devices" },
        { "C-V devices", "cv_devices" },
        { "Quantum devices", "quantum_devices" },
    };
    if (photocathode_edition)
        categories.push_back({ "Photocathode devices", "photocathode_devices" });
    bool any_examples = false;
    for (const auto& cat : categories) {
        const QString folder = to_qstring(to_path(root) / cat.folder);
        if (root.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        QMenu* sub = examples_menu->addMenu(QString::fromUtf8(cat.label));
        populate_examples_menu(sub, folder, action_parent, open);
        if (!sub->actions().isEmpty())
            any_examples = true;
        else
            sub->setEnabled(false);
    }
    if (!any_examples) {
        auto* placeholder = new QAction(QStringLiteral("(No bundled examples found)"), action_parent);
        placeholder->setEnabled(false);
        examples_menu->addAction(placeholder);
    }
}

} // namespace quorvane::gui
