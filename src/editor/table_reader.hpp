// SPDX-License-Identifier: MIT
// Reading the layer table: a snapshot of its cell texts goes in; the layer
// rows, the substrate record and the material notes come out, or the first
// problem found with the row at fault. The edits the read makes to the table
// (canonical material names, tool tips) come back as a list for the window
// to apply, also when the read stops at a problem.
#pragma once

#include "editor/cell_grammar.hpp"
#include "editor/repeat_blocks.hpp"
#include "model/materials_db.hpp"
#include "model/simulation_input.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::editor {

/// Column indexes of the layer table.
namespace column {
inline constexpr int material = 0;
inline constexpr int thickness = 1;
inline constexpr int fraction = 2;
inline constexpr int p_doping = 3;
inline constexpr int n_doping = 4;
inline constexpr int dopant_depth = 5;
inline constexpr int mobility = 6;
inline constexpr int contact_voltage = 7;
} // namespace column

/// The texts of the layer table's cells, row by row; a cell without an item
/// is the empty text, and a row may be shorter than the table is wide.
struct TableSnapshot {
    std::vector<std::vector<std::string>> cells {};

    int row_count() const { return static_cast<int>(cells.size()); }
    /// The cell's text as stored ("" outside the snapshot).
    const std::string& raw(int row, int col) const;
    /// The cell's text without surrounding white space.
    std::string text(int row, int col) const { return trimmed(raw(row, col)); }
};

/// What reading the table writes back into it.
struct TableEdits {
    struct CellText {
        int row;
        int column;
        std::string text;
        bool operator==(const CellText&) const = default;
    };
    struct ToolTip {
        int row;
        int column;
        std::string text;
        bool operator==(const ToolTip&) const = default;
    };
    std::vector<CellText> texts {}; ///< canonical material names typed differently
    std::vector<ToolTip> tool_tips {}; ///< substrate explanations and material notes
};

/// How the reader reaches the materials database; tests substitute their own.
struct MaterialsAccess {
    /// The alias map (default: the run's cached map of "materials.json").
    std::function<const AliasMap&()> alias_map = []() -> const AliasMap& {
        return _material_alias_map(MATERIALS_FILENAME);
    };
    /// A freshly loaded database (default: "materials.json").
    std::function<MaterialDB()> load_database = [] {
        return load_materials_database(MATERIALS_FILENAME);
    };
};

/// The fixed explanation that every cell of a substrate row carries as its tool tip.
std::string_view substrate_reference_note();

/// Whether a material cell's text makes its row a substrate row: "substrate"
/// or "substrate" followed by optional white space and a colon, in any case.
bool is_substrate_text(std::string_view material_text);

/// Outcome of one substrate row: nothing (a plain "substrate" marker), a
/// problem, or the rear reservoir record.
struct SubstrateIgnored {
    bool operator==(const SubstrateIgnored&) const = default;
};
using SubstrateOutcome = std::variant<SubstrateIgnored, Problem, SubstrateInput>;

/// Reads the substrate row `row` whose material cell holds `material_text`.
SubstrateOutcome _parse_substrate_row(
    const TableSnapshot& table, int row, std::string_view material_text, const MaterialsAccess& materials);

/// What a complete read of the table hands on.
struct TableRead {
    std::vector<LayerRow> rows {}; ///< layer and marker rows in table order
    std::optional<SubstrateInput> substrate {}; ///< the one substrate record
    std::optional<int> substrate_row {}; ///< the table row of that record
    std::vector<std::string> material_notes {}; ///< one note per material, first row's
};

/// The form state the table read depends on.
struct TableReadOptions {
    bool material_default_doping = true; ///< "Use material default doping"
    std::string barrier_text {}; ///< current surface-model text
};

struct TableReadOutcome {
    TableEdits edits {};
    std::variant<TableRead, Problem> result;
};

/// Walks the table from top to bottom and stops at the first problem.
TableReadOutcome read_layer_table(
    const TableSnapshot& table, const TableReadOptions& options, const MaterialsAccess& materials = {});

} // namespace quorvane::editor
