// SPDX-License-Identifier: MIT
// Repeat blocks of the layer table: a row "N*{" opens a block that appears N
// times, a row "}" closes it; blocks nest. The expansion turns the rows read
// from the table into the plain list of physical layers of a request.
#pragma once

#include "model/errors.hpp"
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

/// A refusal of the repeat expansion, with the layer-table row at fault.
class RepeatBlockError : public InvalidValueError {
public:
    RepeatBlockError(const std::string& message, int table_row);
    /// 0-based row of the layer table, or nullopt for a row read from no table.
    std::optional<int> table_row() const;

private:
    int table_row_;
};

/// The work of one expansion, for checks that it grows with what it produces.
struct RepeatExpansionWork {
    std::size_t rows_copied = 0; ///< rows written into the result
};

/// Replaces every repeat block by its copies, innermost first; rows that are
/// neither opening nor closing markers are copied as they are. `rows` is left
/// unchanged. The size of the result is known before any row is copied, and
/// each row of the result is copied once. Throws RepeatBlockError:
/// - "Repeat markers not balanced (missing '}')." for an unclosed block (the
///   row of the innermost unclosed opening marker);
/// - "Repeat markers not balanced (unmatched '}' at row <N>)." for a closing
///   row with no open block;
/// - "Row <N>: repeat block expands to more than 100000 layers." (N the
///   opening row) and "Row <N>: more than 100000 layers." (N the first layer
///   row past the cap) when the result, or any block, would exceed
///   MAX_EXPANDED_ROWS.
/// N counts table rows from 1.
std::vector<LayerRow> expand_repeat_rows(
    const std::vector<LayerRow>& rows, RepeatExpansionWork* work = nullptr);

} // namespace quorvane::editor
