// SPDX-License-Identifier: MIT
#include "editor/structure_file.hpp"

#include "model/decimal_number.hpp"
#include "model/errors.hpp"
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

constexpr int MAX_DEPTH = 512;

class Parser {
public:
    explicit Parser(std::string_view text)
        : s_(text)
    {
    }

    Json parse_document()
    {
        skip_ws();
        Json v = parse_value(0);
        skip_ws();
        if (pos_ != s_.size())
            fail("Extra data");
        return v;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;

    [[noreturn]] void fail(std::string_view what, std::size_t at) const
    {
        // Line and column count code points, as a text editor shows them.
        std::size_t line = 1, col = 1, chars = 0;
        for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
            const auto c = static_cast<unsigned char>(s_[i]);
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
    [[noreturn]] void fail(std::string_view what) const { fail(what, pos_); }

    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[pos_]; }

    void skip_ws()
    {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    bool consume_word(std::string_view w)
    {
        if (s_.substr(pos_, w.size()) == w) {
            pos_ += w.size();
            return true;
        }
        return false;
    }

    Json parse_value(int depth)
    {
        if (depth > MAX_DEPTH)
            fail("Nesting too deep");
        if (at_end())
            fail("Expecting value");
        const char c = peek();
        switch (c) {
        case '{':
            return parse_object(depth);
        case '[':
            return parse_array(depth);
        case '"':
            return Json(parse_string());
        default:
            break;
        }
        if (consume_word("null"))
            return Json(nullptr);
        if (consume_word("true"))
            return Json(true);
        if (consume_word("false"))
            return Json(false);
        if (consume_word("NaN"))
            return Json(std::numeric_limits<double>::quiet_NaN());
        if (consume_word("Infinity"))
            return Json(std::numeric_limits<double>::infinity());
        if (consume_word("-Infinity"))
            return Json(-std::numeric_limits<double>::infinity());
        if (c == '-' || (c >= '0' && c <= '9'))
            return parse_number();
        fail("Expecting value");
    }

    Json parse_number()
    {
        const std::size_t start = pos_;
        const auto digit = [&] {
            return !at_end() && s_[pos_] >= '0' && s_[pos_] <= '9';
        };
        if (peek() == '-')
            ++pos_;
        if (!digit())
            fail("Expecting value", start);
        if (peek() == '0') {
            ++pos_;
        } else {
            while (digit())
                ++pos_;
        }
        bool is_float = false;
        if (peek() == '.' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9') {
            is_float = true;
            ++pos_;
            while (digit())
                ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            std::size_t p = pos_ + 1;
            if (p < s_.size() && (s_[p] == '+' || s_[p] == '-'))
                ++p;
            if (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') {
                is_float = true;
                pos_ = p;
                while (digit())
                    ++pos_;
            }
        }
        const std::string_view text = s_.substr(start, pos_ - start);
        if (!is_float) {
            std::int64_t i = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), i);
            if (r.ec == std::errc() && r.ptr == text.data() + text.size())
                return Json(i);
            std::uint64_t u = 0;
            r = std::from_chars(text.data(), text.data() + text.size(), u);
            if (r.ec == std::errc() && r.ptr == text.data() + text.size())
                return Json(u);
            // Wider than 64 bits: kept as the nearest double.
        }
        // Beyond the double range: infinity or zero.
        double d = 0.0;
        read_double(text.data(), text.data() + text.size(), d);
        return Json(d);
    }

    unsigned hex4(std::size_t at)
    {
        if (at + 4 > s_.size())
            fail("Invalid \\uXXXX escape", at - 1);
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = s_[at + k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("Invalid \\uXXXX escape", at - 1);
        }
        return v;
    }

    std::string parse_string()
    {
        const std::size_t start = pos_;
        ++pos_; // opening quote
        std::string out;
        for (;;) {
            if (at_end())
                fail("Unterminated string starting at", start);
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                fail("Invalid control character at");
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            const std::size_t esc = pos_;
            ++pos_;
            if (at_end())
                fail("Unterminated string starting at", start);
            const char e = s_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp = hex4(pos_);
                pos_ += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                    const unsigned low = hex4(pos_ + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        pos_ += 6;
                    }
                }
                // A lone surrogate has no UTF-8 form: it reads as U+FFFD.
                if (cp >= 0xD800 && cp <= 0xDFFF)
                    cp = 0xFFFD;
                append_utf8(out, cp);
                break;
            }
            default:
                fail("Invalid \\escape", esc);
            }
        }
    }

    Json parse_array(int depth)
    {
        ++pos_;
        Json arr = Json::array();
        skip_ws();
        if (peek() == ']') {
            ++pos_;
            return arr;
        }
        for (;;) {
            skip_ws();
            arr.push_back(parse_value(depth + 1));
            skip_ws();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return arr;
            }
            fail("Expecting ',' delimiter");
        }
    }

    Json parse_object(int depth)
    {
        ++pos_;
        Json obj = Json::object();
        skip_ws();
        if (peek() == '}') {
            ++pos_;
            return obj;
        }
        for (;;) {
            skip_ws();
            if (peek() != '"')
                fail("Expecting property name enclosed in double quotes");
            std::string key = parse_string();
            skip_ws();
            if (peek() != ':')
                fail("Expecting ':' delimiter");
            ++pos_;
            skip_ws();
            Json value = parse_value(depth + 1);
            obj[key] = std::move(value); // a repeated name: last value, first place
            skip_ws();
            if (peek() == ',') {
                ++pos_;
                skip_ws();
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return obj;
            }
            fail("Expecting ',' delimiter");
        }
    }
};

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
    return Parser(text).parse_document();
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
