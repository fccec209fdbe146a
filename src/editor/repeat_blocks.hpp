// SPDX-License-Identifier: MIT
// Repeat blocks of the layer table: a row "N*{" opens a block that appears N
// times, a row "}" closes it; blocks nest. The expansion turns the rows read
// from the table into the plain list of physical layers of a request.
#pragma once

#include "model/simulation_input.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::editor {

/// Most layers a table may expand to; a larger expansion is refused.
inline constexpr std::size_t MAX_EXPANDED_ROWS = 100000;

/// One row read from the layer table: a layer with every field of its
/// request record, or a repeat marker that carries only its text.
struct LayerRow {
    std::string material; ///< canonical material name, or the marker text ("4*{", "}")
    std::optional<LayerInput> layer; ///< the layer's fields; nullopt for a marker row
    int table_row = -1; ///< 0-based row of the layer table it came from

    bool operator==(const LayerRow&) const = default;
};

/// The repeat count of an opening marker ("4*{", " 007 * { "), or nullopt
/// when `marker` is no opening marker. A count beyond the range of size_t
/// reads as the largest size_t.
std::optional<std::size_t> repeat_open_count(std::string_view marker);
/// Whether `marker` is a closing marker ("}" with optional white space).
bool is_repeat_close(std::string_view marker);

/// Replaces every repeat block by its copies, innermost first; rows that are
/// neither opening nor closing markers are copied as they are. `rows` is left
/// unchanged. Throws InvalidValueError "Repeat markers not balanced (missing
/// '}')." for an unclosed block or a stray closing row, and "Row <N>: repeat
/// block expands to more than 100000 layers." (N the opening row, 1-based)
/// when the result would exceed MAX_EXPANDED_ROWS.
std::vector<LayerRow> expand_repeat_rows(const std::vector<LayerRow>& rows);

} // namespace quorvane::editor
