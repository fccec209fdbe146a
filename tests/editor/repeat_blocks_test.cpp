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

/// The message and table row of a refused expansion.
struct Refusal {
    std::string message;
    std::optional<int> row;
    bool operator==(const Refusal&) const = default;
};
Refusal refusal_of(const std::vector<LayerRow>& rows, RepeatExpansionWork* work = nullptr)
{
    try {
        expand_repeat_rows(rows, work);
    } catch (const RepeatBlockError& e) {
        return { e.what(), e.table_row() };
    }
    return { "(accepted)", std::nullopt };
}

TEST(RepeatBlocks, UnbalancedMarkersAndOversizedExpansionsAreRefusedWithTheirRow)
{
    struct Case {
        std::vector<std::string> rows;
        Refusal refusal;
    };
    const std::string missing = "Repeat markers not balanced (missing '}').";
    const std::string cap = "repeat block expands to more than 100000 layers.";
    const Case cases[] = {
        { { "A", "}" }, { "Repeat markers not balanced (unmatched '}' at row 2).", 1 } },
        { { "}", "2*{" }, { "Repeat markers not balanced (unmatched '}' at row 1).", 0 } },
        { { "2*{", "A", "}", "}", "A" }, { "Repeat markers not balanced (unmatched '}' at row 4).", 3 } },
        { { "2*{", "A" }, { missing, 0 } },
        { { "2*{", "3*{", "A", "}" }, { missing, 0 } },
        // The innermost block left open is named.
        { { "2*{", "A", "}", "3*{", "4*{", "B", "}" }, { missing, 3 } },
        { { "B", "99999999*{", "A", "}" }, { "Row 2: " + cap, 1 } },
        { { "99999999999999999999*{", "A", "}" }, { "Row 1: " + cap, 0 } },
        // Nested counts multiply: 1000 x 1000 layers.
        { { "1000*{", "1000*{", "A", "}", "}" }, { "Row 1: " + cap, 0 } },
        { { "50001*{", "A", "B", "}" }, { "Row 1: " + cap, 0 } },
        // An oversized inner block is refused even inside a block of count 0.
        { { "0*{", "99999999999999999999999*{", "A", "}", "}" }, { "Row 2: " + cap, 1 } },
        // The first layer past the cap, after a block that fills it.
        { { "100000*{", "A", "}", "B" }, { "Row 4: more than 100000 layers.", 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rows));
        EXPECT_THROW(expand_repeat_rows(rows_of(c.rows)), InvalidValueError);
        const Refusal r = refusal_of(rows_of(c.rows));
        EXPECT_EQ(r.message, c.refusal.message);
        EXPECT_EQ(r.row, c.refusal.row);
    }
    // The cap itself is allowed.
    EXPECT_EQ(expand_repeat_rows(rows_of({ "50000*{", "A", "B", "}" })).size(), MAX_EXPANDED_ROWS);
}

/// `levels` blocks "1*{ 100000*{ A } ...inner... }" inside one another.
std::vector<std::string> nested_full_blocks(int levels)
{
    std::vector<std::string> words;
    for (int k = 0; k < levels; ++k)
        words.insert(words.end(), { "1*{", "100000*{", "A", "}" });
    words.insert(words.end(), static_cast<std::size_t>(levels), "}");
    return words;
}

TEST(RepeatBlocks, EachRowIsCopiedOnceAndOversizedNestingIsRefusedBeforeAnyCopy)
{
    // 200 blocks of count 1 around a full block: 403 rows giving the cap.
    std::vector<std::string> deep(200, "1*{");
    deep.insert(deep.end(), { "100000*{", "A", "}" });
    deep.insert(deep.end(), 200, "}");
    RepeatExpansionWork work;
    const auto out = expand_repeat_rows(rows_of(deep), &work);
    EXPECT_EQ(out.size(), MAX_EXPANDED_ROWS);
    EXPECT_EQ(work.rows_copied, MAX_EXPANDED_ROWS);

    work = {};
    EXPECT_EQ(names(expand_repeat_rows(rows_of({ "2*{", "A", "3*{", "B", "}", "C", "}" }), &work)),
        "A B B B C A B B B C");
    EXPECT_EQ(work.rows_copied, 10u);

    // Full blocks one after another, and full blocks inside one another: both
    // are refused at the second one, before a single row is written.
    std::vector<std::string> in_turn;
    for (int k = 0; k < 40; ++k)
        in_turn.insert(in_turn.end(), { "1*{", "100000*{", "A", "}", "}" });
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        Refusal refusal;
    };
    const Case cases[] = {
        { "in turn", in_turn, { "Row 6: repeat block expands to more than 100000 layers.", 5 } },
        { "nested", nested_full_blocks(40),
            { "Row 157: repeat block expands to more than 100000 layers.", 156 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        work = {};
        EXPECT_EQ(refusal_of(rows_of(c.rows), &work), c.refusal);
        EXPECT_EQ(work.rows_copied, 0u);
    }

    // Blocks that expand to nothing write nothing, however large their count.
    work = {};
    EXPECT_TRUE(
        expand_repeat_rows(rows_of({ "99999999999999*{", "}", "99999999999*{", "0*{", "A", "}", "}" }), &work)
            .empty());
    EXPECT_EQ(work.rows_copied, 0u);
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
