// SPDX-License-Identifier: MIT
#include "gui/documents/settings_json.hpp"

#include "gui/common/qt_strings.hpp"

#include <algorithm>
#include <vector>

namespace quorvane::gui {

namespace {

Json sorted_keys(const Json& v)
{
    if (v.is_array()) {
        Json out = Json::array();
        for (const auto& e : v)
            out.push_back(sorted_keys(e));
        return out;
    }
    if (!v.is_object())
        return v;
    std::vector<std::string> keys;
    for (const auto& [k, e] : v.items())
        keys.push_back(k);
    std::sort(keys.begin(), keys.end()); // UTF-8 byte order is code-point order
    Json out = Json::object();
    for (const auto& k : keys)
        out[k] = sorted_keys(v.at(k));
    return out;
}

} // namespace

QString settings_json_text(const Json& value)
{
    return to_qstring(structure_io::dump_json_compact(sorted_keys(value)));
}

Json settings_json_map(const QVariant& stored)
{
    if (!stored.isValid() || stored.isNull())
        return Json::object();
    if (stored.typeId() == QMetaType::QVariantMap) {
        // A store that hands back a map: take its members as texts and numbers.
        Json out = Json::object();
        const QVariantMap m = stored.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) {
            const QVariant& v = it.value();
            if (v.typeId() == QMetaType::Bool)
                out[to_std(it.key())] = v.toBool();
            else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                out[to_std(it.key())] = v.toLongLong();
            else if (v.typeId() == QMetaType::Double)
                out[to_std(it.key())] = v.toDouble();
            else if (v.isNull())
                out[to_std(it.key())] = nullptr;
            else
                out[to_std(it.key())] = to_std(v.toString());
        }
        return out;
    }
    const QString text = stored.toString();
    if (text.isEmpty())
        return Json::object();
    try {
        Json v = structure_io::parse_json(to_std(text));
        return v.is_object() ? v : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

QString setting_text(const Json& value)
{
    if (value.is_null())
        return QString();
    return to_qstring(structure_io::cell_text(value));
}

bool bool_setting(const Json& value, bool fallback)
{
    if (value.is_null())
        return fallback;
    if (value.is_boolean())
        return value.get<bool>();
    const QString t = to_qstring(structure_io::cell_text(value)).trimmed().toLower();
    return !(t.isEmpty() || t == QLatin1String("off") || t == QLatin1String("0")
        || t == QLatin1String("false") || t == QLatin1String("no"));
}

} // namespace quorvane::gui
