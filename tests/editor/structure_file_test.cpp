// SPDX-License-Identifier: MIT
#include "editor/structure_file.hpp"
#include "model/errors.hpp"
#include "support/decimal_comma_locale.hpp"
#include "support/fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace quorvane;
using namespace quorvane::structure_io;
using quorvane::fixtures::message_of;

namespace {

// The opening parenthesis is directly followed by the indentation and the text ends with a line
// break, so the next literal can start at "rows" without any glue. The order of the names is part
// of the expected bytes.
const std::string COLUMNS_BLOCK = R"(      "columns": [
        "material",
        "thickness_nm",
        "alloy_fraction",
        "Na_cm3",
        "Nd_cm3",
        "col5_unused",
        "mu_p",
        "mu_n"
      ],
)";

// Holds one value of each kind that has a spelling of its own, so the layout, round-trip and disk
// tests share the same hard cases. The form contains a NaN, which is unequal even to itself, so
// two results of this function cannot be compared as whole forms.
UIStructureDoc sample_doc()
{
    UIStructureDoc doc;
    doc.table_rows = { { "GaAs", " 10 ", "\xCF\x84\xC3\x97 \xF0\x9F\x98\x80" }, {},
        { "a\"b\\c/d\n\t\x01\x7f" } };
    doc.form = Json::object();
    doc.form["temperatureEdit"] = "300";
    doc.form["height"] = 180.0;
    doc.form["Nd"] = 1e20;
    doc.form["x"] = 1e-05;
    doc.form["big"] = 1e15;
    // Standard JSON has no spelling for this value or the next one. The writer uses the bare words
    // NaN and Infinity, and the reader has to accept them back.
    doc.form["nan"] = std::numeric_limits<double>::quiet_NaN();
    doc.form["inf"] = std::numeric_limits<double>::infinity();
    doc.form["neg"] = -0.02;
    doc.form["flag"] = true;
    doc.form["none"] = nullptr;
    doc.form["int"] = 77;
    doc.form["empty"] = Json::object();
    doc.form["list"] = Json::array();
    return doc;
}

// Gives the message of a refused text, or "<accepted>" when the text reads, so both outcomes
// compare as strings in one table of cases. An exception of another type passes through and fails
// the calling test.
std::string read_error(std::string_view text)
{
    try {
        read_structure_text(text);
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "<accepted>";
}

} // namespace

TEST(StructureFileWriter, BytesFollowTheFixedLayout)
{
    const std::string want = R"({
  "format": "tarvex-ui-structure",
  "version": 1,
  "ui": {
    "table": {
)" + COLUMNS_BLOCK
        + R"(      "rows": [
        [
          "GaAs",
          " 10 ",
          "\u03c4\u00d7 \ud83d\ude00"
        ],
        [],
        [
          "a\"b\\c/d\n\t\u0001\u007f"
        ]
      ]
    },
    "form": {
      "temperatureEdit": "300",
      "height": 180.0,
      "Nd": 1e+20,
      "x": 1e-05,
      "big": 1000000000000000.0,
      "nan": NaN,
      "inf": Infinity,
      "neg": -0.02,
      "flag": true,
      "none": null,
      "int": 77,
      "empty": {},
      "list": []
    }
  }
})";
    const std::string got = structure_file_text(sample_doc());
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.back(), '}'); // no final newline
    // The loop variable is unsigned because a plain char may be signed. A byte such as 0xCF would
    // then be negative and slip under the 0x80 limit.
    for (unsigned char c : got)
        ASSERT_LT(c, 0x80) << "the written file is pure ASCII";
}

TEST(StructureFileWriter, SavedDocumentReadsBackEqual)
{
    const UIStructureDoc doc = sample_doc();
    const UIStructureDoc back = read_structure_text(structure_file_text(doc));
    EXPECT_EQ(back.table_rows, doc.table_rows);
    // Member order and values survive; NaN compares unequal, so check it apart.
    std::vector<std::string> keys;
    // The names are collected in iteration order and compared as lists. A reader that sorted
    // members would put "Nd" ahead of "temperatureEdit" and fail here.
    for (const auto& [k, v] : back.form.items())
        keys.push_back(k);
    std::vector<std::string> want_keys;
    for (const auto& [k, v] : doc.form.items())
        want_keys.push_back(k);
    EXPECT_EQ(keys, want_keys);
    EXPECT_TRUE(std::isnan(back.form["nan"].get<double>()));
    EXPECT_EQ(back.form["height"].get<double>(), 180.0);
    // The type has to survive as well as the value: 77 has no point and returns as an integer,
    // while 180.0 returns as a float because the writer keeps the ".0".
    EXPECT_TRUE(back.form["int"].is_number_integer());
    EXPECT_TRUE(back.form["height"].is_number_float());
    EXPECT_EQ(back.form["inf"].get<double>(), std::numeric_limits<double>::infinity());
}

TEST(StructureFileWriter, NumberSpellings)
{
    struct Case {
        Json v;
        const char* want;
    };
    // A float is written out in full up to 1e15 and with an exponent from 1e16 on; at the small
    // end 0.0001 is still plain and 1e-05 is not. The exponent carries a sign and at least two
    // digits, so 1.5e-7 becomes 1.5e-07. Minus zero keeps its sign. The largest unsigned 64-bit
    // integer must print digit for digit, which a detour through a double or a signed integer
    // would spoil.
    const Case cases[] = {
        { 180.0, "180.0" },
        { -0.02, "-0.02" },
        { 1e20, "1e+20" },
        { 1e16, "1e+16" },
        { 1e15, "1000000000000000.0" },
        { 1e-05, "1e-05" },
        { 0.0001, "0.0001" },
        { 0.1, "0.1" },
        { -0.0, "-0.0" },
        { 1.5e-7, "1.5e-07" },
        { 5, "5" },
        { -12, "-12" },
        { std::uint64_t(18446744073709551615ull), "18446744073709551615" },
        { -std::numeric_limits<double>::infinity(), "-Infinity" },
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump_json(c.v), c.want) << c.want;
}

TEST(StructureFileWriter, ValueWithoutJsonTextFailsBeforeAnyOutput)
{
    UIStructureDoc doc;
    // Binary data has no counterpart in JSON text. As the text is built in memory and the throw
    // leaves no string behind, a caller that writes the result to disk has nothing half finished
    // to store.
    doc.form["blob"] = Json::binary({ 1, 2, 3 });
    EXPECT_THROW(structure_file_text(doc), InvalidValueError);
}

TEST(StructureFileReader, ChecksInOrderWithTheirMessages)
{
    struct Case {
        const char* text;
        const char* want;
    };
    // The cases follow the order of the checks: outer object, format, version, ui, table, rows,
    // form. The format must match in case and type. A version is reduced to a whole number before
    // it is reported: a missing one counts as 0, -0.5 is cut towards zero, " 007 " is trimmed and
    // read as 7, and 1e30 shows all digits of the nearest double. Rows or form given as null is an
    // error, although leaving either out is allowed.
    const Case cases[] = {
        { R"([1, 2])", "Invalid structure file" },
        { R"(5)", "Invalid structure file" },
        { R"({"format": "TARVEX-UI-STRUCTURE", "version": 1, "ui": {"table": {}}})",
            "Not a tarvex-ui-structure file" },
        { R"({"version": 1, "ui": {"table": {}}})", "Not a tarvex-ui-structure file" },
        { R"({"format": 7, "version": 1, "ui": {"table": {}}})", "Not a tarvex-ui-structure file" },
        { R"({"format": "tarvex-ui-structure", "version": 2, "ui": {"table": {}}})",
            "Unsupported structure version: 2" },
        { R"({"format": "tarvex-ui-structure", "ui": {"table": {}}})", "Unsupported structure version: 0" },
        { R"({"format": "tarvex-ui-structure", "version": -0.5, "ui": {"table": {}}})",
            "Unsupported structure version: 0" },
        { R"({"format": "tarvex-ui-structure", "version": " 007 ", "ui": {"table": {}}})",
            "Unsupported structure version: 7" },
        { R"({"format": "tarvex-ui-structure", "version": 1e30, "ui": {"table": {}}})",
            "Unsupported structure version: 1000000000000000019884624838656" },
        { R"({"format": "tarvex-ui-structure", "version": 1, "ui": []})", "Missing 'ui' section" },
        { R"({"format": "tarvex-ui-structure", "version": 1})", "Missing 'ui' section" },
        { R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"form": {}}})",
            "Missing 'ui.table' section" },
        { R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {"rows": null}}})",
            "ui.table.rows must be a list" },
        { R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {"rows": [["a"], "b"]}}})",
            "each table row must be a list" },
        { R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {}, "form": null}})",
            "ui.form must be a dict" },
        { R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {}, "form": [1]}})",
            "ui.form must be a dict" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_error(c.text), c.want) << c.text;
}

TEST(StructureFileReader, VersionSpellingsThatCountAsOne)
{
    // A number is cut to its whole part, so 1.9 still counts as version 1, and true counts as 1. A
    // string may carry blanks and a plus sign around its digits.
    for (const char* v : { "1", "1.0", "1.9", "\"1\"", "\" +1 \"", "true" }) {
        const std::string text =
            std::string(R"({"format": "tarvex-ui-structure", "version": )") + v + R"(, "ui": {"table": {}}})";
        EXPECT_EQ(read_error(text), "<accepted>") << v;
    }
    // Values that hold no whole number fail with an error of their own.
    for (const char* v : { "null", "[1]", "{}", "NaN", "Infinity", "\"1.0\"", "\"one\"", "\"\"" }) {
        // The spelling is pasted in without quotes of its own, so the list decides whether the
        // reader sees a number, a word or a string. That is how the string "1.0" can fail here
        // while the number 1.0 passes above.
        const std::string text =
            std::string(R"({"format": "tarvex-ui-structure", "version": )") + v + R"(, "ui": {"table": {}}})";
        const std::string msg = read_error(text);
        EXPECT_NE(msg, "<accepted>") << v;
        // Searching backwards from position 0 can match only at the very start, so npos means that
        // the message does not begin with "Unsupported".
        EXPECT_EQ(msg.rfind("Unsupported", 0), std::string::npos) << v << ": " << msg;
    }
}

TEST(StructureFileReader, MinimalDocumentAndCellNormalisation)
{
    // The table object must be present, but its rows and the form may be missing. They then read
    // as an empty list and an empty object rather than as null.
    const UIStructureDoc empty =
        read_structure_text(R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {}}})");
    EXPECT_TRUE(empty.table_rows.empty());
    EXPECT_TRUE(empty.form.is_object() && empty.form.empty());

    // The "columns" value is not checked and the unknown member "extra" is passed over, so neither
    // stops a file from loading.
    const UIStructureDoc doc = read_structure_text(R"({"format": "tarvex-ui-structure", "version": 1,
        "ui": {"table": {"columns": "whatever", "rows": [[null, 5, 2.50, true, false, 1e2, -7, NaN, "  x "], ["a"], [],
        [[1, "b"], {"k": 1.5}]]}, "form": {"k": {"nested": [1]}}}, "extra": 1})");
    // Cells that are not strings become text: null turns into an empty cell, booleans into True
    // and False, and numbers take the writer's spelling rather than the typed one, so 2.50 gives
    // 2.5 and 1e2 gives 100.0. A list or object becomes its JSON text on one line. String cells
    // keep their blanks.
    const std::vector<std::vector<std::string>> want = {
        { "", "5", "2.5", "True", "False", "100.0", "-7", "NaN", "  x " },
        { "a" },
        {},
        { "[1, \"b\"]", "{\"k\": 1.5}" },
    };
    EXPECT_EQ(doc.table_rows, want);
    EXPECT_EQ(doc.form["k"]["nested"][0].get<int>(), 1);
}

TEST(StructureFileReader, JsonDialect)
{
    // A later duplicate wins, at the first one's place; member order is kept.
    const Json v = parse_json(R"({"b": 1, "a": 2, "b": 3})");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v.begin().key(), "b");
    EXPECT_EQ(v["b"].get<int>(), 3);
    EXPECT_TRUE(std::isinf(parse_json("-Infinity").get<double>()));
    // The two surrogate escapes must join into one four-byte character, and the escaped slash
    // reads as a plain one.
    EXPECT_EQ(parse_json(R"("\ud83d\ude00\u00e9\/")").get<std::string>(), "\xF0\x9F\x98\x80\xC3\xA9/");
    // A number too large for a double becomes infinity instead of an error.
    EXPECT_EQ(parse_json("1e400").get<double>(), std::numeric_limits<double>::infinity());

    struct Bad {
        const char* text;
        const char* starts;
    };
    const Bad bad[] = {
        { "", "Invalid JSON: Expecting value: line 1 column 1 (char 0)" },
        { "{\"a\": 1,}", "Invalid JSON: Expecting property name" },
        { "[1 2]", "Invalid JSON: Expecting ',' delimiter: line 1 column 4" },
        { "{\"a\" 1}", "Invalid JSON: Expecting ':' delimiter" },
        { "\"abc", "Invalid JSON: Unterminated string" },
        { "\"a\nb\"", "Invalid JSON: Invalid control character" },
        { "\"\\x\"", "Invalid JSON: Invalid \\escape" },
        { "{} x", "Invalid JSON: Extra data: line 1 column 4" },
        { "01", "Invalid JSON: Extra data" },
        { "nan", "Invalid JSON: Expecting value" },
        { "[\n  1,\n  ?]", "Invalid JSON: Expecting value: line 3 column 3 (char 9)" },
    };
    for (const auto& b : bad) {
        try {
            parse_json(b.text);
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const InvalidValueError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(b.starts, 0), 0u) << b.text << " -> " << e.what();
        }
    }
    // Deep nesting is refused rather than overflowing the stack.
    EXPECT_THROW(parse_json(std::string(100000, '[')), InvalidValueError);
}

// The limit is the materials file's: 512 lists and objects one inside the
// other read, 513 do not (the document's own container counts).
TEST(StructureFileReader, NestingIsCappedAt512Containers)
{
    // Both builders close whatever they open, so depth is the one reason left for a refusal.
    const auto arrays = [](std::size_t containers) {
        return std::string(containers, '[') + std::string(containers, ']');
    };
    const auto objects = [](std::size_t containers) {
        std::string t;
        for (std::size_t k = 0; k < containers; ++k)
            t += "{\"a\": ";
        return t + "1" + std::string(containers, '}');
    };
    const std::string too_deep = "Invalid JSON: Nesting too deep";
    EXPECT_NO_THROW(parse_json(arrays(512)));
    EXPECT_NO_THROW(parse_json(objects(512)));
    // The error points at the bracket that goes over the limit: the 513th one, at column 513 and
    // offset 512.
    EXPECT_EQ(message_of([&] {
        parse_json(arrays(513));
    }),
        "Invalid JSON: Nesting too deep: line 1 column 513 (char 512)");
    // Only the start of the message is compared, because each object level takes six characters
    // and the position differs from the one for arrays.
    EXPECT_EQ(message_of([&] {
        parse_json(objects(513));
    }).rfind(too_deep, 0),
        0u);
    // A form value nested a million levels deep: refused, not a stack overflow.
    const std::string file =
        R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {}, "form": {"k": )"
        + std::string(1000000, '[');
    // The document, "ui" and "form" already count as three containers, so the 510th bracket is the
    // 513th level. Reading stops there, long before the missing closing brackets could matter.
    EXPECT_EQ(read_error(file).rfind(too_deep, 0), 0u);
}

TEST(StructureFileReader, LargeObjectKeepsFirstPlacesAndLastValues)
{
    // 3000 names, then every third one again in reverse order with a new value.
    constexpr int n = 3000;
    std::string text = "{";
    for (int k = 0; k < n; ++k)
        text += fmt::format("\"k{}\": {}, ", k, k);
    // Runs over 2999, 2996 and so on down to 2, which repeats 1000 names. The text then holds 4001
    // members with the closing "last", but the object must end up with 3001.
    for (int k = n - 1; k >= 0; k -= 3)
        text += fmt::format("\"k{}\": {}, ", k, -k);
    text += "\"last\": true}";
    const Json v = parse_json(text);
    ASSERT_EQ(v.size(), static_cast<std::size_t>(n + 1));
    int k = 0;
    for (const auto& [key, value] : v.items()) {
        // The value of "last" is a boolean, so the loop has to stop before it is read as an int.
        if (k == n) {
            EXPECT_EQ(key, "last");
            break;
        }
        ASSERT_EQ(key, fmt::format("k{}", k));
        // The repeated names are those a multiple of 3 below 2999: k2 must give -2, while k3 keeps
        // 3. The key check above shows that a repeat did not move its member.
        EXPECT_EQ(value.get<int>(), (n - 1 - k) % 3 == 0 ? -k : k) << key;
        ++k;
    }
    EXPECT_EQ(v.at("k2999").get<int>(), -2999); // the look-up of a read object finds the last value
}

TEST(StructureFileReader, NumbersReadTheSameUnderADecimalCommaLocale)
{
    fixtures::DecimalCommaLocale de;
    // Without the locale the conversions would run under the usual decimal point and prove
    // nothing, so the test reports a skip instead of a pass.
    if (!de.active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // A conversion that follows the locale would stop at the point and read 0.5 as 0. The two
    // middle values lie outside the range of a double, one too large and one too small, and must
    // still give a result.
    const Json v = parse_json("[0.5, 1.5e999, -1e-400, 2.5e-3]");
    EXPECT_EQ(v[0].get<double>(), 0.5);
    EXPECT_EQ(v[1].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(v[2].get<double>(), 0.0);
    // Minus zero equals zero in a comparison, so the sign that survives the underflow needs a
    // check of its own.
    EXPECT_TRUE(std::signbit(v[2].get<double>()));
    EXPECT_EQ(v[3].get<double>(), 2.5e-3);
}

TEST(StructureFileReader, BytesThatAreNotUtf8OrStartWithAByteOrderMark)
{
    const std::string good = R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {}}})";
    // The text after the three mark bytes is a valid document, so the mark alone causes the
    // refusal.
    EXPECT_NE(read_error("\xEF\xBB\xBF" + good), "<accepted>");
    EXPECT_NE(read_error("{\"format\": \"\xFF\"}"), "<accepted>");
    // These three bytes would decode to U+D800, which is half of a surrogate pair and not a
    // character.
    EXPECT_NE(read_error("{\"format\": \"\xED\xA0\x80\"}"), "<accepted>"); // an encoded surrogate
    // The two bytes would decode to the slash, which must be written as the single byte 0x2F.
    EXPECT_NE(read_error("{\"format\": \"\xC0\xAF\"}"), "<accepted>"); // an overlong form
}

TEST(StructureFileReader, LoadFromDiskNamesThePathOnFailure)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "quorvane_structure_file_test";
    // The directory name is the same in each run, so files left by a run that broke off are
    // cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "x.tjson";
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is loaded. Binary mode stops the platform from changing the line
        // breaks.
        std::ofstream(file, std::ios::binary) << structure_file_text(sample_doc());
    }
    EXPECT_EQ(load_structure(file).table_rows, sample_doc().table_rows);
    // Covers a file that does not exist and a path that exists but is a directory.
    for (const fs::path& p : { dir / "missing.tjson", dir }) {
        try {
            load_structure(p);
            ADD_FAILURE() << p;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
        }
    }
    fs::remove_all(dir);
}

TEST(StructureFileReader, ShippedExamplesAreWrittenInTheFileLayout)
{
    // Every example reads back, and writing it again gives its exact bytes, so
    // a hand edit that breaks the layout or the format shows up here.
    namespace fs = std::filesystem;
    const fs::path root = fs::path(QUORVANE_RESOURCE_DIR) / "structures";
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tjson")
            continue;
        ++count;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first argument keep the compiler from taking this line
        // for a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const UIStructureDoc doc = read_structure_text(bytes);
        EXPECT_FALSE(doc.table_rows.empty()) << entry.path();
        // The comparison covers every byte, so even a line break that an editor adds after the
        // closing brace fails, because the writer ends at that brace.
        EXPECT_EQ(structure_file_text(doc), bytes) << entry.path();
    }
    // Without a lower bound, a moved or empty folder would let the loop pass without checking a
    // single file.
    EXPECT_GE(count, 3);
}
