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

/// One open level of the expansion: its rows so far, its count and the
/// table row of its opening marker.
struct Level {
    std::vector<LayerRow> rows;
    std::size_t count = 1;
    int open_row = -1;
};

} // namespace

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

std::vector<LayerRow> expand_repeat_rows(const std::vector<LayerRow>& rows)
{
    // An explicit stack of open levels: nesting depth is limited only by the
    // number of rows. Every level holds at most MAX_EXPANDED_ROWS rows, so
    // neither the counts nor the sizes can overflow.
    std::vector<Level> stack(1);
    for (const LayerRow& row : rows) {
        if (const auto count = repeat_open_count(row.material)) {
            stack.push_back(Level { .rows = {}, .count = *count, .open_row = row.table_row });
            continue;
        }
        if (is_repeat_close(row.material)) {
            if (stack.size() == 1)
                throw InvalidValueError(NOT_BALANCED);
            Level inner = std::move(stack.back());
            stack.pop_back();
            std::vector<LayerRow>& outer = stack.back().rows;
            if (!inner.rows.empty()) {
                const std::size_t room = MAX_EXPANDED_ROWS - outer.size();
                if (inner.count > room / inner.rows.size())
                    throw InvalidValueError(
                        fmt::format("Row {}: repeat block expands to more than {} layers.",
                            inner.open_row + 1, MAX_EXPANDED_ROWS));
                outer.reserve(outer.size() + inner.count * inner.rows.size());
                for (std::size_t k = 0; k < inner.count; ++k)
                    outer.insert(outer.end(), inner.rows.begin(), inner.rows.end());
            }
            continue;
        }
        std::vector<LayerRow>& level = stack.back().rows;
        if (level.size() >= MAX_EXPANDED_ROWS)
            throw InvalidValueError(
                fmt::format("Row {}: more than {} layers.", row.table_row + 1, MAX_EXPANDED_ROWS));
        level.push_back(row);
    }
    if (stack.size() != 1)
        throw InvalidValueError(NOT_BALANCED);
    return std::move(stack.front().rows);
}

} // namespace quorvane::editor
