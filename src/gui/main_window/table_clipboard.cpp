// SPDX-License-Identifier: MIT
#include "gui/main_window/table_clipboard.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <set>

namespace quorvane::gui {

std::vector<int> TableClipboardMixin::_tc_visible_cols() const
{
    const QTableWidget* t = _tc_table();
    std::vector<int> out;
    for (int c = 0; c < t->columnCount(); ++c)
        if (!t->isColumnHidden(c))
            out.push_back(c);
    return out;
}

std::optional<TableClipboardMixin::SelectionBox> TableClipboardMixin::_tc_selected_bbox() const
{
    const QList<QTableWidgetSelectionRange> ranges = _tc_table()->selectedRanges();
    if (ranges.isEmpty())
        return std::nullopt;
    SelectionBox box { ranges.front().topRow(), ranges.front().bottomRow(), ranges.front().leftColumn(),
        ranges.front().rightColumn(), ranges };
    for (const auto& r : ranges) {
        box.top = std::min(box.top, r.topRow());
        box.bottom = std::max(box.bottom, r.bottomRow());
        box.left = std::min(box.left, r.leftColumn());
        box.right = std::max(box.right, r.rightColumn());
    }
    return box;
}

bool TableClipboardMixin::_tc_in_ranges(int row, int col, const QList<QTableWidgetSelectionRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const QTableWidgetSelectionRange& r) {
        return r.topRow() <= row && row <= r.bottomRow() && r.leftColumn() <= col && col <= r.rightColumn();
    });
}

bool TableClipboardMixin::_tc_selection_spans_full_rows() const
{
    const auto box = _tc_selected_bbox();
    if (!box)
        return false;
    const auto vis = _tc_visible_cols();
    if (vis.empty())
        return false;
    const int first = vis.front();
    const int last = vis.back();
    return std::all_of(box->ranges.begin(), box->ranges.end(), [&](const QTableWidgetSelectionRange& r) {
        return r.leftColumn() <= first && r.rightColumn() >= last;
    });
}

void TableClipboardMixin::_table_copy()
{
    QTableWidget* t = _tc_table();
    const auto box = _tc_selected_bbox();
    int first_row = 0, last_row = 0;
    std::vector<int> cols;
    QList<QTableWidgetSelectionRange> ranges;
    bool single_cell = false;
    if (!box) {
        const int r = t->currentRow();
        const int c = t->currentColumn();
        if (r < 0 || c < 0)
            return;
        first_row = last_row = r;
        cols = { c };
        single_cell = true;
    } else {
        for (int c : _tc_visible_cols())
            if (box->left <= c && c <= box->right)
                cols.push_back(c);
        if (cols.empty())
            return;
        first_row = box->top;
        last_row = box->bottom;
        ranges = box->ranges;
    }
    QStringList lines;
    for (int r = first_row; r <= last_row; ++r) {
        QStringList fields;
        for (int c : cols) {
            const bool selected = single_cell || _tc_in_ranges(r, c, ranges);
            const QTableWidgetItem* item = t->item(r, c);
            fields << ((selected && item) ? item->text() : QString());
        }
        lines << fields.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

TableClipboardMixin::Grid TableClipboardMixin::_tc_parse_clipboard_text(QString text)
{
    Grid grid;
    if (text.isEmpty())
        return grid;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        std::vector<QString> cells;
        for (const QString& cell : line.split(QLatin1Char('\t')))
            cells.push_back(cell);
        grid.push_back(std::move(cells));
    }
    return grid;
}

void TableClipboardMixin::_table_paste()
{
    QTableWidget* t = _tc_table();
    const Grid grid = _tc_parse_clipboard_text(QApplication::clipboard()->text());
    if (grid.empty())
        return;
    std::size_t width = 0;
    for (const auto& line : grid)
        width = std::max(width, line.size());
    const std::vector<int> vis = _tc_visible_cols();
    if (vis.empty())
        return;
    int target_row = t->currentRow();
    if (target_row < 0)
        target_row = t->rowCount();
    const bool whole_row = width >= vis.size();

    int anchor_col = vis.front();
    {
        const QSignalBlocker block(t);
        if (whole_row) {
            _tc_paste_insert(grid, target_row, vis);
        } else {
            const auto it = std::find(vis.begin(), vis.end(), t->currentColumn());
            const int start_idx = it == vis.end() ? 0 : static_cast<int>(it - vis.begin());
            anchor_col = vis[static_cast<std::size_t>(start_idx)];
            _tc_paste_overwrite(grid, target_row, start_idx, vis);
        }
    }
    _refresh_table_guidance();
    _tc_select_pasted(target_row, anchor_col, grid, vis, whole_row);
}

void TableClipboardMixin::_tc_paste_insert(const Grid& grid, int target_row, const std::vector<int>& vis)
{
    QTableWidget* t = _tc_table();
    // All new rows in one step: a row inserted at a time moves every row below it again.
    t->model()->insertRows(target_row, static_cast<int>(grid.size()));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const int r = target_row + static_cast<int>(i);
        for (std::size_t j = 0; j < grid[i].size() && j < vis.size(); ++j)
            _set_table_text(r, vis[j], grid[i][j]);
    }
}

void TableClipboardMixin::_tc_paste_overwrite(
    const Grid& grid, int start_row, int start_idx, const std::vector<int>& vis)
{
    QTableWidget* t = _tc_table();
    // Rows the block runs past the end of the table, added in one step.
    const int needed = start_row + static_cast<int>(grid.size());
    if (needed > t->rowCount())
        t->setRowCount(needed);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const int r = start_row + static_cast<int>(i);
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            const std::size_t pos = static_cast<std::size_t>(start_idx) + j;
            if (pos >= vis.size())
                break;
            _set_table_text(r, vis[pos], grid[i][j]);
        }
    }
}

void TableClipboardMixin::_tc_select_pasted(
    int top, int left, const Grid& grid, const std::vector<int>& vis, bool whole_row)
{
    QTableWidget* t = _tc_table();
    const int height = static_cast<int>(grid.size());
    std::size_t width = 0;
    for (const auto& line : grid)
        width = std::max(width, line.size());
    int right = vis.back();
    if (!whole_row) {
        const auto it = std::find(vis.begin(), vis.end(), left);
        const std::size_t p = it == vis.end() ? 0 : static_cast<std::size_t>(it - vis.begin());
        right = vis[std::min(p + width - 1, vis.size() - 1)];
    }
    t->clearSelection();
    t->setRangeSelected(QTableWidgetSelectionRange(top, left, top + height - 1, right), true);
    t->setCurrentCell(top, left, QItemSelectionModel::NoUpdate);
}

void TableClipboardMixin::_table_cut()
{
    QTableWidget* t = _tc_table();
    const auto box = _tc_selected_bbox();
    if (!box)
        return;
    _table_copy();
    {
        const QSignalBlocker block(t);
        if (_tc_selection_spans_full_rows()) {
            std::set<int> rows;
            for (const auto& r : box->ranges)
                for (int row = r.topRow(); row <= r.bottomRow(); ++row)
                    rows.insert(row);
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                t->removeRow(*it);
        } else {
            const auto vis = _tc_visible_cols();
            for (int r = box->top; r <= box->bottom; ++r)
                for (int c : vis) {
                    if (c < box->left || c > box->right || !_tc_in_ranges(r, c, box->ranges))
                        continue;
                    if (QTableWidgetItem* item = t->item(r, c))
                        item->setText(QString());
                }
        }
    }
    _refresh_table_guidance();
}

void TableClipboardMixin::_table_delete_selected_rows()
{
    QTableWidget* t = _tc_table();
    std::set<int> rows;
    for (const auto& r : t->selectedRanges())
        for (int row = r.topRow(); row <= r.bottomRow(); ++row)
            rows.insert(row);
    if (rows.empty() && t->currentRow() >= 0)
        rows.insert(t->currentRow());
    {
        const QSignalBlocker block(t);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            t->removeRow(*it);
    }
    _refresh_table_guidance();
}

TableClipboardMixin::ContextMenuActions TableClipboardMixin::_tc_build_context_menu(QMenu& menu)
{
    const bool has_selection = !_tc_table()->selectedRanges().isEmpty();
    const bool has_text = !QApplication::clipboard()->text().isEmpty();
    ContextMenuActions a;
    a.copy = menu.addAction(QStringLiteral("Copy"));
    a.cut = menu.addAction(QStringLiteral("Cut"));
    a.paste = menu.addAction(QStringLiteral("Paste"));
    menu.addSeparator();
    a.insert_row = menu.addAction(QStringLiteral("Insert row above"));
    a.delete_rows = menu.addAction(QStringLiteral("Delete row(s)"));
    a.copy->setEnabled(has_selection);
    a.cut->setEnabled(has_selection);
    a.paste->setEnabled(has_text);
    return a;
}

void TableClipboardMixin::_tc_run_menu_choice(const ContextMenuActions& a, QAction* chosen)
{
    if (!chosen)
        return;
    if (chosen == a.copy)
        _table_copy();
    else if (chosen == a.cut)
        _table_cut();
    else if (chosen == a.paste)
        _table_paste();
    else if (chosen == a.insert_row)
        insert_line();
    else if (chosen == a.delete_rows)
        _table_delete_selected_rows();
}

void TableClipboardMixin::_table_context_menu(const QPoint& pos)
{
    QTableWidget* t = _tc_table();
    QMenu menu(t);
    const ContextMenuActions actions = _tc_build_context_menu(menu);
    QAction* chosen = menu.exec(t->viewport()->mapToGlobal(pos));
    _tc_run_menu_choice(actions, chosen);
}

void TableClipboardMixin::_install_table_clipboard()
{
    QTableWidget* t = _tc_table();
    const std::pair<QKeySequence::StandardKey, void (TableClipboardMixin::*)()> keys[] = {
        { QKeySequence::Copy, &TableClipboardMixin::_table_copy },
        { QKeySequence::Cut, &TableClipboardMixin::_table_cut },
        { QKeySequence::Paste, &TableClipboardMixin::_table_paste },
    };
    for (const auto& [key, op] : keys) {
        auto* sc = new QShortcut(key, t); // every binding the platform gives the action
        sc->setContext(Qt::WidgetShortcut);
        QObject::connect(sc, &QShortcut::activated, t, [this, op = op] {
            (this->*op)();
        });
    }
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(t, &QTableWidget::customContextMenuRequested, t, [this](const QPoint& pos) {
        _table_context_menu(pos);
    });
}

} // namespace quorvane::gui
