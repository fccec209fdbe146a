// SPDX-License-Identifier: MIT
#include "gui/main_window/table_rows.hpp"

#include <QTableWidget>

namespace quorvane::gui {

void add_table_row_at_top(QTableWidget& table)
{
    table.insertRow(0);
    table.setCurrentCell(0, 0);
}

void insert_table_row_above_current(QTableWidget& table)
{
    int rowindex = table.currentRow();
    if (rowindex < 0)
        rowindex = 0;
    table.insertRow(rowindex);
    table.setCurrentCell(rowindex, 0);
}

void delete_current_table_row(QTableWidget& table)
{
    const int rowindex = table.currentRow();
    if (rowindex < 0)
        return;
    table.removeRow(rowindex);
}

void write_table_cell(
    QTableWidget& table, int row, int col, const QString& text, const QString& substrate_note)
{
    QTableWidgetItem* item = table.item(row, col);
    if (!item) {
        item = new QTableWidgetItem();
        table.setItem(row, col, item);
    }
    item->setText(text);
    if (col == 0 && text.trimmed().toLower().startsWith(QStringLiteral("substrate")))
        item->setToolTip(substrate_note);
}

} // namespace quorvane::gui
