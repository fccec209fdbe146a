// SPDX-License-Identifier: MIT
// Text at the Qt boundary. The core speaks UTF-8 std::string; widgets speak
// QString. Use these instead of QString::fromStdString/toStdString so the
// encoding is explicit everywhere:
//   label->setText(to_qstring(layer.material));
//   const std::string name = to_std(edit->text());
//   const std::filesystem::path p = to_path(QFileDialog::getOpenFileName(...));
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::gui {

/// UTF-8 bytes -> QString.
inline QString to_qstring(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline QString to_qstring(const std::string& utf8)
{
    return to_qstring(std::string_view(utf8));
}
inline QString to_qstring(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

/// QString -> UTF-8 bytes.
inline std::string to_std(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

/// A filesystem path as text (UTF-8 on this platform).
inline QString to_qstring(const std::filesystem::path& p)
{
    const std::u8string u = p.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(u.data()), static_cast<qsizetype>(u.size()));
}

/// Text -> filesystem path (UTF-8).
inline std::filesystem::path to_path(const QString& s)
{
    const std::string u = to_std(s);
    return std::filesystem::path(std::u8string(u.begin(), u.end()));
}

} // namespace quorvane::gui
