// SPDX-License-Identifier: MIT
// Row commands of the layer table and the one cell writer. The row commands
// create rows without items; the writer creates a cell's item on demand and
// gives a material cell that begins with "substrate" the substrate note as
// its tool tip (never removing one). None of them blocks the table's signals.
#pragma once

#include <QString>

class QTableWidget;

namespace quorvane::gui {

/// Inserts an empty row at index 0 and makes cell (0, 0) current.
void add_table_row_at_top(QTableWidget& table);
/// Inserts an empty row above the current row (at 0 without a current cell)
/// and makes column 0 of the new row current.
void insert_table_row_above_current(QTableWidget& table);
/// Removes the current row only; nothing without a current cell.
void delete_current_table_row(QTableWidget& table);
/// Writes `text` exactly as given into (row, col), creating the item when the
/// cell has none. A column-0 text that, trimmed and lower-cased, begins with
/// "substrate" also gets `substrate_note` as tool tip.
void write_table_cell(
    QTableWidget& table, int row, int col, const QString& text, const QString& substrate_note);

} // namespace quorvane::gui
