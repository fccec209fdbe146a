// SPDX-License-Identifier: MIT
// JSON values kept in the settings store as text: one line, keys sorted,
// ", " and ": " separators, non-ASCII escaped; read back tolerantly.
#pragma once

#include "editor/structure_file.hpp"

#include <QString>
#include <QVariant>

namespace quorvane::gui {

using structure_io::Json;

/// The stored text of a JSON value (maps with their keys sorted, at every level).
QString settings_json_text(const Json& value);
/// A stored value read as a map: an empty map for nothing stored, an empty
/// text, text that is not JSON, or JSON that is not an object.
Json settings_json_map(const QVariant& stored);
/// A stored on/off value: not given (or null) gives `fallback`; true/false
/// themselves; anything else is off exactly when its text, trimmed and
/// lower-cased, is "", "off", "0", "false" or "no".
bool bool_setting(const Json& value, bool fallback = false);
/// Text form of a stored member where a text is expected ("" for not given).
QString setting_text(const Json& value);

} // namespace quorvane::gui
