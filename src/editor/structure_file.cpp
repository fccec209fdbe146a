// SPDX-License-Identifier: MIT
#include "editor/structure_file.hpp"

#include "model/decimal_number.hpp"
#include "model/errors.hpp"
#include "model/json_object_members.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace quorvane::structure_io {

namespace {

// ---------------------------------------------------------------------------
// UTF-8 helpers

/// Decodes one code point at s[i]; strict (no overlong forms, no encoded
/// surrogates, nothing above U+10FFFF). Returns false for an invalid sequence.
bool decode_utf8(std::string_view s, std::size_t& i, char32_t& cp)
{
    const auto byte = [&](std::size_t k) {
        return static_cast<unsigned char>(s[k]);
    };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    int len = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (i + static_cast<std::size_t>(len) > s.size())
        return false;
    for (int k = 1; k < len; ++k) {
        const unsigned char cc = byte(i + static_cast<std::size_t>(k));
        if ((cc & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += static_cast<std::size_t>(len);
    return true;
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---------------------------------------------------------------------------
// Writer

void write_string(std::string& out, std::string_view s)
{
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        if (!decode_utf8(s, i, cp)) {
            // A text that is not valid UTF-8 cannot come from the window;
            // write the replacement character rather than bytes no reader takes.
            cp = 0xFFFD;
            ++i;
        }
        switch (cp) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        } else {
            const char32_t v = cp - 0x10000;
            out += fmt::format("\\u{:04x}\\u{:04x}", static_cast<unsigned>(0xD800 + (v >> 10)),
                static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
    out += '"';
}

std::string number_text(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    return value_texts::float_repr(v);
}

struct Layout {
    bool indented = true;
};

void write_value(std::string& out, const Json& v, int depth, const Layout& layout)
{
    const auto newline = [&](int d) {
        out += '\n';
        out.append(static_cast<std::size_t>(2 * d), ' ');
    };
    switch (v.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        out += number_text(v.get<double>());
        return;
    case Json::value_t::string:
        write_string(out, v.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out += layout.indented ? "," : ", ";
            first = false;
            if (layout.indented)
                newline(depth + 1);
            write_value(out, e, depth + 1, layout);
        }
        if (layout.indented)
            newline(depth);
        out += ']';
        return;
    }
    case Json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, e] : v.items()) {
            if (!first)
                out += layout.indented ? "," : ", ";
            first = false;
            if (layout.indented)
                newline(depth + 1);
            write_string(out, key);
            out += ": ";
            write_value(out, e, depth + 1, layout);
        }
        if (layout.indented)
            newline(depth);
        out += '}';
        return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw InvalidValueError(fmt::format("Object of type {} is not JSON serializable", v.type_name()));
}

// ---------------------------------------------------------------------------
// Reader

/// The text being read and the reading position, with the small moves every
/// reading step shares and the failure report.
struct Cursor {
    std::string_view s;
    std::size_t pos = 0;

    /// Throws the syntax error `what` at byte `at`; line and column count code
    /// points, as a text editor shows them.
    [[noreturn]] void fail(std::string_view what, std::size_t at) const
    {
        std::size_t line = 1, col = 1, chars = 0;
        for (std::size_t i = 0; i < at && i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if ((c & 0xC0) == 0x80)
                continue;
            ++chars;
            if (c == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw InvalidValueError(
            fmt::format("Invalid JSON: {}: line {} column {} (char {})", what, line, col, chars));
    }
    [[noreturn]] void fail(std::string_view what) const { fail(what, pos); }

    bool at_end() const { return pos >= s.size(); }
    char peek() const { return at_end() ? '\0' : s[pos]; }
    bool digit() const { return !at_end() && s[pos] >= '0' && s[pos] <= '9'; }

    void skip_ws()
    {
        while (!at_end() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
            ++pos;
    }

    bool consume_word(std::string_view w)
    {
        if (s.substr(pos, w.size()) == w) {
            pos += w.size();
            return true;
        }
        return false;
    }
};

// Numbers -------------------------------------------------------------------

/// Moves past a number (optional '-', integer part without leading zeros,
/// optional fraction and exponent) and says whether it has a fraction or an
/// exponent. A point or an 'e' that no digit follows is left unread.
bool scan_number(Cursor& in)
{
    const std::size_t start = in.pos;
    if (in.peek() == '-')
        ++in.pos;
    if (!in.digit())
        in.fail("Expecting value", start);
    if (in.peek() == '0') {
        ++in.pos;
    } else {
        while (in.digit())
            ++in.pos;
    }
    bool is_float = false;
    const std::string_view s = in.s;
    if (in.peek() == '.' && in.pos + 1 < s.size() && s[in.pos + 1] >= '0' && s[in.pos + 1] <= '9') {
        is_float = true;
        ++in.pos;
        while (in.digit())
            ++in.pos;
    }
    if (in.peek() == 'e' || in.peek() == 'E') {
        std::size_t p = in.pos + 1;
        if (p < s.size() && (s[p] == '+' || s[p] == '-'))
            ++p;
        if (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            is_float = true;
            in.pos = p;
            while (in.digit())
                ++in.pos;
        }
    }
    return is_float;
}

/// The value of a scanned number: a whole number as a 64-bit integer (signed
/// when it fits, else unsigned), anything else as the nearest double.
Json number_value(std::string_view text, bool is_float)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!is_float) {
        std::int64_t i = 0;
        auto r = std::from_chars(first, last, i);
        if (r.ec == std::errc() && r.ptr == last)
            return Json(i);
        std::uint64_t u = 0;
        r = std::from_chars(first, last, u);
        if (r.ec == std::errc() && r.ptr == last)
            return Json(u);
        // Wider than 64 bits: kept as the nearest double.
    }
    // Beyond the double range: infinity or zero.
    double d = 0.0;
    read_double(first, last, d);
    return Json(d);
}

Json read_number(Cursor& in)
{
    const std::size_t start = in.pos;
    const bool is_float = scan_number(in);
    return number_value(in.s.substr(start, in.pos - start), is_float);
}

// Strings -------------------------------------------------------------------

/// The four hex digits at byte `at`.
unsigned read_hex4(const Cursor& in, std::size_t at)
{
    if (at + 4 > in.s.size())
        in.fail("Invalid \\uXXXX escape", at - 1);
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const char c = in.s[at + k];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else
            in.fail("Invalid \\uXXXX escape", at - 1);
    }
    return v;
}

/// The code point of a \uXXXX escape whose 'u' has been read, joining a
/// surrogate pair written as two escapes.
char32_t read_unicode_escape(Cursor& in)
{
    char32_t cp = read_hex4(in, in.pos);
    in.pos += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF && in.s.substr(in.pos, 2) == "\\u") {
        const unsigned low = read_hex4(in, in.pos + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            in.pos += 6;
        }
    }
    // A lone surrogate has no UTF-8 form: it reads as U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD;
    return cp;
}

/// The character a one-letter escape stands for, or '\0' for a letter that
/// is no such escape.
char simple_escape(char e)
{
    switch (e) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '/':
        return '/';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return '\0';
    }
}

/// Reads the escape after the backslash at byte `esc` and appends what it
/// stands for; `start` is where the string began.
void read_escape(Cursor& in, std::string& out, std::size_t esc, std::size_t start)
{
    if (in.at_end())
        in.fail("Unterminated string starting at", start);
    const char e = in.s[in.pos++];
    if (e == 'u')
        append_utf8(out, read_unicode_escape(in));
    else if (const char c = simple_escape(e))
        out += c;
    else
        in.fail("Invalid \\escape", esc);
}

/// A string starting at its opening quote.
std::string read_string(Cursor& in)
{
    const std::size_t start = in.pos;
    ++in.pos; // opening quote
    std::string out;
    for (;;) {
        if (in.at_end())
            in.fail("Unterminated string starting at", start);
        const char c = in.s[in.pos];
        if (c == '"') {
            ++in.pos;
            return out;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            in.fail("Invalid control character at");
        if (c != '\\') {
            out += c;
            ++in.pos;
            continue;
        }
        const std::size_t esc = in.pos;
        ++in.pos;
        read_escape(in, out, esc, start);
    }
}

// Values --------------------------------------------------------------------

Json read_value(Cursor& in, int depth);

/// A bare word (null, true, false, NaN, Infinity, -Infinity) or a number.
Json read_word_or_number(Cursor& in)
{
    if (in.consume_word("null"))
        return Json(nullptr);
    if (in.consume_word("true"))
        return Json(true);
    if (in.consume_word("false"))
        return Json(false);
    if (in.consume_word("NaN"))
        return Json(std::numeric_limits<double>::quiet_NaN());
    if (in.consume_word("Infinity"))
        return Json(std::numeric_limits<double>::infinity());
    if (in.consume_word("-Infinity"))
        return Json(-std::numeric_limits<double>::infinity());
    const char c = in.peek();
    if (c == '-' || (c >= '0' && c <= '9'))
        return read_number(in);
    in.fail("Expecting value");
}

/// After an element or a member: true at a ',' (read), false at the closing
/// bracket `close` (read); anything else is a syntax error.
bool read_separator(Cursor& in, char close)
{
    in.skip_ws();
    if (in.peek() == ',') {
        ++in.pos;
        return true;
    }
    if (in.peek() == close) {
        ++in.pos;
        return false;
    }
    in.fail("Expecting ',' delimiter");
}

/// An array starting at its '['; its elements lie one level deeper.
Json read_array(Cursor& in, int depth)
{
    ++in.pos;
    Json arr = Json::array();
    in.skip_ws();
    if (in.peek() == ']') {
        ++in.pos;
        return arr;
    }
    do {
        in.skip_ws();
        arr.push_back(read_value(in, depth + 1));
    } while (read_separator(in, ']'));
    return arr;
}

/// An object starting at its '{'; its member values lie one level deeper.
Json read_object(Cursor& in, int depth)
{
    ++in.pos;
    in.skip_ws();
    if (in.peek() == '}') {
        ++in.pos;
        return Json::object();
    }
    detail::JsonObjectMembers members;
    do {
        in.skip_ws();
        if (in.peek() != '"')
            in.fail("Expecting property name enclosed in double quotes");
        std::string key = read_string(in);
        in.skip_ws();
        if (in.peek() != ':')
            in.fail("Expecting ':' delimiter");
        ++in.pos;
        in.skip_ws();
        Json value = read_value(in, depth + 1);
        members.slot(std::move(key)) = std::move(value); // a repeated name: last value, first place
        in.skip_ws();
    } while (read_separator(in, '}'));
    return members.take();
}

/// One value inside `depth` lists and objects (the document itself is
/// inside none). A list or object there is container number depth + 1.
Json read_value(Cursor& in, int depth)
{
    if (in.at_end())
        in.fail("Expecting value");
    const char c = in.peek();
    if ((c == '{' || c == '[') && static_cast<std::size_t>(depth) >= detail::JSON_MAX_DEPTH)
        in.fail("Nesting too deep");
    switch (c) {
    case '{':
        return read_object(in, depth);
    case '[':
        return read_array(in, depth);
    case '"':
        return Json(read_string(in));
    default:
        return read_word_or_number(in);
    }
}

/// The one value a text holds, with only white space around it.
Json read_document(std::string_view text)
{
    Cursor in { .s = text };
    in.skip_ws();
    Json v = read_value(in, 0);
    in.skip_ws();
    if (in.pos != text.size())
        in.fail("Extra data");
    return v;
}

// ---------------------------------------------------------------------------
// Document checks

/// Whole number of "version": a number truncated toward zero, true/false as
/// 1/0, a text holding a decimal integer. Returned as its decimal text, so a
/// huge value is still reported exactly.
std::string version_integer_text(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::boolean:
        return v.get<bool>() ? "1" : "0";
    case Json::value_t::number_integer:
        return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            throw InvalidValueError(
                fmt::format("Structure version must be a whole number, not {}", number_text(d)));
        const double t = std::trunc(d);
        return t == 0.0 ? "0" : fmt::format("{:.0f}", t);
    }
    case Json::value_t::string: {
        const std::string& s = v.get_ref<const std::string&>();
        std::size_t b = 0, e = s.size();
        const auto blank = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        };
        while (b < e && blank(s[b]))
            ++b;
        while (e > b && blank(s[e - 1]))
            --e;
        std::string_view t(s.data() + b, e - b);
        bool neg = false;
        if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
            neg = t[0] == '-';
            t.remove_prefix(1);
        }
        if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos)
            throw InvalidValueError(
                fmt::format("Structure version must be a whole number, not {}", value_texts::str_repr(s)));
        const auto nz = t.find_first_not_of('0');
        if (nz == std::string_view::npos)
            return "0";
        return (neg ? "-" : "") + std::string(t.substr(nz));
    }
    default:
        break;
    }
    throw InvalidValueError(
        fmt::format("Structure version must be a whole number, not {}", dump_json_compact(v)));
}

} // namespace

std::string dump_json(const Json& value)
{
    std::string out;
    write_value(out, value, 0, Layout { .indented = true });
    return out;
}

std::string dump_json_compact(const Json& value)
{
    std::string out;
    write_value(out, value, 0, Layout { .indented = false });
    return out;
}

Json parse_json(std::string_view text)
{
    return read_document(text);
}

std::string cell_text(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return "";
    case Json::value_t::string:
        return v.get<std::string>();
    case Json::value_t::boolean:
        return v.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer:
        return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        // Shortest round trip; non-finite numbers as their file words.
        return number_text(d);
    }
    default:
        return dump_json_compact(v);
    }
}

Json ui_to_dict(const UIStructureDoc& doc)
{
    Json rows = Json::array();
    for (const auto& row : doc.table_rows) {
        Json r = Json::array();
        for (const auto& cell : row)
            r.push_back(cell);
        rows.push_back(std::move(r));
    }
    Json table = Json::object();
    table["columns"] = column_names();
    table["rows"] = std::move(rows);
    Json ui = Json::object();
    ui["table"] = std::move(table);
    ui["form"] = doc.form.is_object() ? doc.form : Json::object();
    Json out = Json::object();
    out["format"] = std::string(FORMAT);
    out["version"] = STRUCTURE_VERSION;
    out["ui"] = std::move(ui);
    return out;
}

UIStructureDoc ui_from_dict(const Json& raw)
{
    if (!raw.is_object())
        throw InvalidValueError("Invalid structure file");
    const auto fmt_it = raw.find("format");
    if (fmt_it == raw.end() || !fmt_it->is_string() || fmt_it->get_ref<const std::string&>() != FORMAT)
        throw InvalidValueError("Not a tarvex-ui-structure file");
    const auto ver_it = raw.find("version");
    const std::string version = ver_it == raw.end() ? "0" : version_integer_text(*ver_it);
    if (version != std::to_string(STRUCTURE_VERSION))
        throw InvalidValueError("Unsupported structure version: " + version);

    const auto ui_it = raw.find("ui");
    if (ui_it == raw.end() || !ui_it->is_object())
        throw InvalidValueError("Missing 'ui' section");
    const Json& ui = *ui_it;
    const auto table_it = ui.find("table");
    if (table_it == ui.end() || !table_it->is_object())
        throw InvalidValueError("Missing 'ui.table' section");

    UIStructureDoc doc;
    const auto rows_it = table_it->find("rows");
    if (rows_it != table_it->end()) {
        if (!rows_it->is_array())
            throw InvalidValueError("ui.table.rows must be a list");
        for (const auto& row : *rows_it) {
            if (!row.is_array())
                throw InvalidValueError("each table row must be a list");
            std::vector<std::string> cells;
            cells.reserve(row.size());
            for (const auto& cell : row)
                cells.push_back(cell_text(cell));
            doc.table_rows.push_back(std::move(cells));
        }
    }
    const auto form_it = ui.find("form");
    if (form_it != ui.end()) {
        if (!form_it->is_object())
            throw InvalidValueError("ui.form must be a dict");
        doc.form = *form_it;
    }
    return doc;
}

std::string structure_file_text(const UIStructureDoc& doc)
{
    return dump_json(ui_to_dict(doc));
}

UIStructureDoc read_structure_text(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t at = i;
        char32_t cp = 0;
        if (!decode_utf8(bytes, i, cp))
            throw InvalidValueError(
                fmt::format("The file is not UTF-8 text: invalid byte 0x{:02x} at position {}",
                    static_cast<unsigned char>(bytes[at]), at));
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        throw InvalidValueError("Invalid JSON: Unexpected UTF-8 byte-order mark at the start of the file");
    return ui_from_dict(parse_json(bytes));
}

UIStructureDoc load_structure(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw Error(fmt::format("Could not read {}: it is a folder", path.string()));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(fmt::format("Could not read {}: {}", path.string(), std::strerror(errno)));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw Error(fmt::format("Could not read {}: {}", path.string(), std::strerror(errno)));
    return read_structure_text(ss.str());
}

} // namespace quorvane::structure_io
