// SPDX-License-Identifier: MIT
#include "gui/documents/recent_files.hpp"

#include "editor/structure_file.hpp"
#include "gui/common/qt_strings.hpp"
#include "model/errors.hpp"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace quorvane::gui {

namespace fs = std::filesystem;

namespace {

std::string home_of(const std::string& user)
{
    if (user.empty()) {
        if (const char* h = std::getenv("HOME"); h && *h)
            return h;
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
            return pw->pw_dir;
        throw InvalidValueError("Could not expand '~': no home folder is known");
    }
    if (const passwd* pw = ::getpwnam(user.c_str()); pw && pw->pw_dir)
        return pw->pw_dir;
    throw InvalidValueError("Could not expand '~" + user + "': no such user");
}

} // namespace

QString normalise_path(const QString& path)
{
    std::string p = to_std(path);
    if (p.empty())
        throw InvalidValueError("Empty path");
    if (p[0] == '~') {
        const auto slash = p.find('/');
        const std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        p = home_of(user) + (slash == std::string::npos ? std::string() : p.substr(slash));
    }
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(p), ec);
    if (ec)
        throw InvalidValueError("Could not make " + p + " absolute: " + ec.message());
    fs::path r = fs::weakly_canonical(abs, ec);
    if (ec)
        throw InvalidValueError("Could not resolve " + p + ": " + ec.message());
    std::string s = r.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return to_qstring(s);
}

QStringList recent_files_from_setting(const QVariant& stored)
{
    QStringList candidates;
    if (!stored.isValid() || stored.isNull())
        return {};
    if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : stored.toList())
            candidates << v.toString();
    } else if (stored.canConvert<QString>()) {
        const QString text = stored.toString();
        if (text.trimmed().startsWith(QLatin1Char('['))) {
            try {
                const auto arr = structure_io::parse_json(to_std(text));
                if (!arr.is_array())
                    return {};
                for (const auto& e : arr)
                    candidates << to_qstring(structure_io::cell_text(e));
            } catch (const std::exception&) {
                return {};
            }
        } else if (!text.isEmpty()) {
            candidates << text;
        }
    }
    QStringList out;
    for (const QString& c : candidates) {
        if (c.isEmpty())
            continue;
        QString n;
        try {
            n = normalise_path(c);
        } catch (const std::exception&) {
            continue; // a bad entry is dropped; the next change of the list rewrites the store
        }
        if (out.contains(n))
            continue;
        out << n;
        if (out.size() >= MAX_RECENT_FILES)
            break;
    }
    return out;
}

QString recent_files_setting_text(const QStringList& paths)
{
    structure_io::Json arr = structure_io::Json::array();
    for (qsizetype i = 0; i < paths.size() && i < MAX_RECENT_FILES; ++i)
        arr.push_back(to_std(paths[i]));
    return to_qstring(structure_io::dump_json_compact(arr));
}

QStringList with_recent_file(QStringList list, const QString& normalised)
{
    list.removeAll(normalised);
    list.prepend(normalised);
    while (list.size() > MAX_RECENT_FILES)
        list.removeLast();
    return list;
}

QStringList without_recent_file(QStringList list, const QString& normalised)
{
    list.removeAll(normalised);
    return list;
}

QString recent_file_label(int index, const QString& path)
{
    const fs::path p = to_path(path);
    QString name = to_qstring(p.filename());
    if (name.isEmpty())
        name = path;
    const fs::path parent = p.parent_path();
    QString folder = to_qstring(parent.filename());
    if (folder.isEmpty())
        folder = to_qstring(parent);
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    folder.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2 (%3)").arg(index + 1).arg(name, folder);
}

QString last_structure_dir(const QVariant& stored, const std::optional<QString>& current_path)
{
    const QString text = (stored.isValid() && !stored.isNull()) ? stored.toString() : QString();
    if (!text.isEmpty()) {
        try {
            const QString n = normalise_path(text);
            if (QFileInfo(n).isDir())
                return n;
        } catch (const std::exception&) {
            // fall through to the other choices
        }
    }
    if (current_path)
        return to_qstring(to_path(*current_path).parent_path());
    return QDir::homePath();
}

QString structure_dir_to_remember(const QString& path)
{
    const QString n = normalise_path(path);
    if (QFileInfo(n).isDir())
        return n;
    return to_qstring(to_path(n).parent_path());
}

} // namespace quorvane::gui
