// SPDX-License-Identifier: MIT
// Repeat-block expansion: nesting, independent copies, balance, and the cap
// on the expanded size.
#include "editor/repeat_blocks.hpp"
#include "model/errors.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace quorvane::editor {
namespace {

using fixtures::message_of;

/// Rows from a compact spelling: markers as typed, any other word a layer
/// of that material; table rows count from 0.
std::vector<LayerRow> rows_of(const std::vector<std::string>& words)
{
    std::vector<LayerRow> rows;
    for (const std::string& w : words) {
        const int r = static_cast<int>(rows.size());
        const bool marker = w.find('{') != std::string::npos || w.find('}') != std::string::npos;
        if (marker)
            rows.push_back({ w, std::nullopt, r });
        else
            rows.push_back({ w, LayerInput { .material = w, .thickness_nm = 1.0 }, r });
    }
    return rows;
}

std::string names(const std::vector<LayerRow>& rows)
{
    std::ostringstream s;
    for (const LayerRow& r : rows)
        s << (s.tellp() > 0 ? " " : "") << r.material;
    return s.str();
}

TEST(RepeatBlocks, Expansion)
{
    struct Case {
        std::vector<std::string> rows;
        const char* expanded;
    };
    const Case cases[] = {
        { {}, "" }, { { "A", "B" }, "A B" }, { { "2*{", "A", "}" }, "A A" },
        { { "0*{", "A", "}", "B" }, "B" }, { { "1*{", "}" }, "" },
        { { "2*{", "A", "3*{", "B", "}", "C", "}" }, "A B B B C A B B B C" },
        { { " 3 * { ", "A", "  }  " }, "A A A" }, { { "007*{", "A", "}" }, "A A A A A A A" },
        { { "2*{", "2*{", "2*{", "A", "}", "}", "}" }, "A A A A A A A A" },
        { { "{", "A" }, "{ A" }, // no count: a plain row here
        { { "}}", "A" }, "}} A" }, // two braces: a plain row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rows));
        EXPECT_EQ(names(expand_repeat_rows(rows_of(c.rows))), c.expanded);
    }
}

TEST(RepeatBlocks, CopiesAreIndependentAndTheInputIsKept)
{
    const auto input = rows_of({ "2*{", "A", "}" });
    auto out = expand_repeat_rows(input);
    ASSERT_EQ(out.size(), 2u);
    out[0].layer->thickness_nm = 99.0;
    EXPECT_EQ(out[1].layer->thickness_nm, 1.0);
    EXPECT_EQ(input, rows_of({ "2*{", "A", "}" }));
    EXPECT_EQ(out[1].table_row, 1); // copies keep the table row they came from
}

TEST(RepeatBlocks, UnbalancedMarkersAndOversizedExpansionsAreRefused)
{
    struct Case {
        std::vector<std::string> rows;
        const char* message;
    };
    const char* unbalanced = "Repeat markers not balanced (missing '}').";
    const Case cases[] = {
        { { "A", "}" }, unbalanced },
        { { "2*{", "A" }, unbalanced },
        { { "2*{", "3*{", "A", "}" }, unbalanced },
        { { "}", "2*{" }, unbalanced },
        { { "B", "99999999*{", "A", "}" }, "Row 2: repeat block expands to more than 100000 layers." },
        { { "99999999999999999999*{", "A", "}" }, "Row 1: repeat block expands to more than 100000 layers." },
        // Nested counts multiply: 1000 x 1000 layers.
        { { "1000*{", "1000*{", "A", "}", "}" }, "Row 1: repeat block expands to more than 100000 layers." },
        { { "50001*{", "A", "B", "}" }, "Row 1: repeat block expands to more than 100000 layers." },
        // An oversized inner block is refused even inside a block of count 0.
        { { "0*{", "99999999999999999999999*{", "A", "}", "}" },
            "Row 2: repeat block expands to more than 100000 layers." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rows));
        EXPECT_THROW(expand_repeat_rows(rows_of(c.rows)), InvalidValueError);
        EXPECT_EQ(message_of([&] {
            expand_repeat_rows(rows_of(c.rows));
        }),
            c.message);
    }
    // The cap itself is allowed.
    EXPECT_EQ(expand_repeat_rows(rows_of({ "50000*{", "A", "B", "}" })).size(), MAX_EXPANDED_ROWS);
}

TEST(RepeatBlocks, MarkerRecognition)
{
    EXPECT_EQ(repeat_open_count("4*{"), 4u);
    EXPECT_EQ(repeat_open_count("0 *{"), 0u);
    for (const char* no : { "{", "3x{", "*{", "-2*{", "2.5*{", "4*{ x", "4*" }) {
        SCOPED_TRACE(no);
        EXPECT_EQ(repeat_open_count(no), std::nullopt);
    }
    EXPECT_EQ(repeat_open_count(std::string(300000, '9') + "*{"), std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(repeat_open_count("2" + std::string(300000, ' ') + "*{"), 2u);
    EXPECT_TRUE(is_repeat_close(" } "));
    EXPECT_FALSE(is_repeat_close("}}"));
}

} // namespace
} // namespace quorvane::editor
