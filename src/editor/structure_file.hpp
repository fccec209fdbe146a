// SPDX-License-Identifier: MIT
// Structure files (".tjson"): the saved user-interface structure (the layer
// table as typed and the form values), its JSON document form, the exact text
// layout of a written file and the checked reading of one.
//
// The text layout is fixed byte for byte: two-space indentation, one member or
// element per line, ": " after a name, every non-ASCII character escaped as
// \uXXXX, numbers as the shortest text that reads back to the same double
// ("180.0", "1e+20", "1e-05"), non-finite numbers as the bare words NaN,
// Infinity and -Infinity, and no newline after the closing brace. The reader
// accepts those words back, keeps member order and lets a later duplicate
// member win. Writing the file to disk is the window's business (it replaces
// the file atomically); this unit produces and reads the text.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::structure_io {

using Json = nlohmann::ordered_json;

/// Format tag, written and required.
inline constexpr std::string_view FORMAT = "tarvex-ui-structure";
/// Format version, written and required.
inline constexpr int STRUCTURE_VERSION = 1;
/// Column names written into every file and never read.
inline const std::vector<std::string>& column_names()
{
    static const std::vector<std::string> names { "material", "thickness_nm", "alloy_fraction", "Na_cm3",
        "Nd_cm3", "col5_unused", "mu_p", "mu_n" };
    return names;
}

/// The saved user-interface structure: every table row as the texts of its
/// cells (untrimmed, hidden columns included) and the form values by key, in
/// the order they were entered. Nothing is checked when it is made.
struct UIStructureDoc {
    std::vector<std::vector<std::string>> table_rows {};
    Json form = Json::object();

    bool operator==(const UIStructureDoc&) const = default;
};

/// The document as a JSON object: "format", "version", "ui" {"table"
/// {"columns", "rows"}, "form"}, in that member order. Cannot fail.
Json ui_to_dict(const UIStructureDoc& doc);

/// Checks a parsed document and returns its record; throws InvalidValueError
/// with the fixed messages ("Invalid structure file", "Not a
/// tarvex-ui-structure file", "Unsupported structure version: N", "Missing
/// 'ui' section", "Missing 'ui.table' section", "ui.table.rows must be a
/// list", "each table row must be a list", "ui.form must be a dict").
UIStructureDoc ui_from_dict(const Json& raw);

/// The JSON text of a value in the structure-file layout (indent 2). Throws
/// InvalidValueError for a value that has no JSON text (binary data).
std::string dump_json(const Json& value);
/// The same value on one line, with ", " and ": " as separators (the form used
/// for nested values shown as text).
std::string dump_json_compact(const Json& value);

/// Parses JSON text: NaN, Infinity and -Infinity are numbers, member order is
/// kept and a repeated member name takes the last value (at the first one's
/// place); a byte-order mark is not skipped. Throws InvalidValueError
/// "Invalid JSON: <what>: line L column C (char N)" for a syntax error.
Json parse_json(std::string_view text);

/// Text of a table cell read from a file: null -> "", a text unchanged, an
/// integer in decimal, any other number as its shortest round-trip text,
/// true/false -> "True"/"False", a nested array or object as compact JSON.
std::string cell_text(const Json& value);

/// The complete file text of a document (ui_to_dict + dump_json).
std::string structure_file_text(const UIStructureDoc& doc);
/// Decodes (strict UTF-8), parses and checks a file's bytes.
UIStructureDoc read_structure_text(std::string_view bytes);
/// Reads and checks a structure file; the path is used unchanged. File-system
/// failures throw Error with the path and the system's reason.
UIStructureDoc load_structure(const std::filesystem::path& path);

} // namespace quorvane::structure_io
