// SPDX-License-Identifier: MIT
#include "editor/repeat_blocks.hpp"

#include "editor/cell_grammar.hpp"
#include "model/errors.hpp"

#include <fmt/format.h>

#include <cctype>
#include <limits>

namespace quorvane::editor {
namespace {

const char* const NOT_BALANCED = "Repeat markers not balanced (missing '}').";

enum class Kind : unsigned char { plain, open, close };

/// What the sizing pass learnt of one input row.
struct RowPlan {
    Kind kind = Kind::plain;
    std::size_t close = 0; ///< an opening row: index of its closing row
    std::size_t repeats = 0; ///< an opening row: copies to write; 0 when the block expands to nothing
};

/// A block open during the sizing pass.
struct OpenBlock {
    std::size_t index; ///< its opening row
    std::size_t count; ///< its repeat count
    std::size_t size; ///< rows of one repetition so far
};

/// Matches the markers and sizes every block and the whole result without
/// copying a row; refuses unbalanced markers and any level above the cap.
/// Every size it holds stays at most MAX_EXPANDED_ROWS, so the arithmetic
/// cannot overflow whatever the counts.
std::vector<RowPlan> plan_expansion(const std::vector<LayerRow>& rows, std::size_t& total)
{
    std::vector<RowPlan> plan(rows.size());
    std::vector<OpenBlock> open;
    total = 0;
    const auto level_size = [&]() -> std::size_t& {
        return open.empty() ? total : open.back().size;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LayerRow& row = rows[i];
        if (const auto count = repeat_open_count(row.material)) {
            plan[i].kind = Kind::open;
            open.push_back(OpenBlock { .index = i, .count = *count, .size = 0 });
            continue;
        }
        if (is_repeat_close(row.material)) {
            if (open.empty())
                throw RepeatBlockError(
                    fmt::format("Repeat markers not balanced (unmatched '}}' at row {}).", row.table_row + 1),
                    row.table_row);
            plan[i].kind = Kind::close;
            const OpenBlock inner = open.back();
            open.pop_back();
            std::size_t& outer = level_size();
            if (inner.size > 0) {
                if (inner.count > (MAX_EXPANDED_ROWS - outer) / inner.size) {
                    const int open_row = rows[inner.index].table_row;
                    throw RepeatBlockError(fmt::format("Row {}: repeat block expands to more than {} layers.",
                                               open_row + 1, MAX_EXPANDED_ROWS),
                        open_row);
                }
                outer += inner.count * inner.size;
            }
            plan[inner.index].close = i;
            plan[inner.index].repeats = inner.size > 0 ? inner.count : 0;
            continue;
        }
        std::size_t& level = level_size();
        if (level >= MAX_EXPANDED_ROWS)
            throw RepeatBlockError(
                fmt::format("Row {}: more than {} layers.", row.table_row + 1, MAX_EXPANDED_ROWS),
                row.table_row);
        ++level;
    }
    if (!open.empty())
        throw RepeatBlockError(NOT_BALANCED, rows[open.back().index].table_row);
    return plan;
}

/// A block being written: where its first repetition starts in the result.
struct WrittenBlock {
    std::size_t start;
    std::size_t repeats;
};

} // namespace

RepeatBlockError::RepeatBlockError(const std::string& message, int table_row)
    : InvalidValueError(message)
    , table_row_(table_row)
{
}

std::optional<int> RepeatBlockError::table_row() const
{
    return table_row_ >= 0 ? std::optional<int>(table_row_) : std::nullopt;
}

std::optional<std::size_t> repeat_open_count(std::string_view marker)
{
    // Digits, a star and an opening brace, with white space allowed around each.
    const std::string text = trimmed(marker);
    const std::size_t n = text.size();
    std::size_t i = 0;
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    std::size_t count = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        const auto digit = static_cast<std::size_t>(text[i] - '0');
        count = count > (max - digit) / 10 ? max : count * 10 + digit;
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    const auto skip_space = [&] {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
    };
    skip_space();
    if (i == n || text[i] != '*')
        return std::nullopt;
    ++i;
    skip_space();
    if (i == n || text[i] != '{' || i + 1 != n)
        return std::nullopt;
    return count;
}

bool is_repeat_close(std::string_view marker)
{
    return trimmed(marker) == "}";
}

std::vector<LayerRow> expand_repeat_rows(const std::vector<LayerRow>& rows, RepeatExpansionWork* work)
{
    std::size_t total = 0;
    const std::vector<RowPlan> plan = plan_expansion(rows, total);

    // Each block's first repetition is written from the input, the others
    // copy that stretch of the result: every row is copied once, and no
    // marker is looked at more than once. A block that writes nothing is
    // skipped whole. The stack of open blocks is explicit, so the nesting
    // depth is limited only by the number of rows.
    std::vector<LayerRow> out;
    out.reserve(total);
    std::vector<WrittenBlock> open;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        switch (plan[i].kind) {
        case Kind::open:
            if (plan[i].repeats == 0)
                i = plan[i].close;
            else
                open.push_back(WrittenBlock { .start = out.size(), .repeats = plan[i].repeats });
            break;
        case Kind::close: {
            const WrittenBlock block = open.back();
            open.pop_back();
            const std::size_t end = out.size();
            for (std::size_t k = 1; k < block.repeats; ++k)
                for (std::size_t j = block.start; j < end; ++j, ++copied)
                    out.push_back(out[j]); // capacity reserved: no reallocation
            break;
        }
        case Kind::plain:
            out.push_back(rows[i]);
            ++copied;
            break;
        }
    }
    if (work)
        work->rows_copied += copied;
    return out;
}

} // namespace quorvane::editor
