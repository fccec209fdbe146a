// SPDX-License-Identifier: MIT
#include "gui/main_window/table_clipboard.hpp"
#include "gui/main_window/table_rows.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane::gui;

namespace {

const QString NOTE = QStringLiteral("substrate note");

/// A layer table carrying the clipboard, as the main window does.
class Host : public TableClipboardMixin {
public:
    QTableWidget table;
    int guidance_runs = 0;
    int item_changes = 0;
    bool signals_blocked_in_guidance = false;

    explicit Host(int rows = 4, int cols = 8)
        : table(rows, cols)
    {
        QObject::connect(&table, &QTableWidget::itemChanged, [this] {
            ++item_changes;
            _refresh_table_guidance();
        });
        _install_table_clipboard();
    }
    QTableWidget* _tc_table() const override { return const_cast<QTableWidget*>(&table); }
    void _set_table_text(int row, int col, const QString& text) override
    {
        write_table_cell(table, row, col, text, NOTE);
    }
    void _refresh_table_guidance() override
    {
        ++guidance_runs;
        signals_blocked_in_guidance = signals_blocked_in_guidance || table.signalsBlocked();
    }
    void insert_line() override { insert_table_row_above_current(table); }

    /// Fills rows with "r<row>c<col>" texts.
    void fill()
    {
        for (int r = 0; r < table.rowCount(); ++r)
            for (int c = 0; c < table.columnCount(); ++c)
                table.setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
        guidance_runs = item_changes = 0;
    }
    QString text(int r, int c) const
    {
        const QTableWidgetItem* it = table.item(r, c);
        return it ? it->text() : QStringLiteral("<none>");
    }
    void select(int top, int left, int bottom, int right)
    {
        table.setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    }
    void select_rows(int top, int bottom) { select(top, 0, bottom, table.columnCount() - 1); }
};

QString clip()
{
    return QApplication::clipboard()->text();
}
void set_clip(const QString& s)
{
    QApplication::clipboard()->setText(s);
}

QList<QTableWidgetSelectionRange> one(int t, int l, int b, int r)
{
    return { QTableWidgetSelectionRange(t, l, b, r) };
}

} // namespace

TEST(TableClipboardSelection, MembershipBoxAndWholeRows)
{
    EXPECT_TRUE(TableClipboardMixin::_tc_in_ranges(3, 4, one(1, 1, 3, 4)));
    EXPECT_FALSE(TableClipboardMixin::_tc_in_ranges(4, 4, one(1, 1, 3, 4)));
    EXPECT_FALSE(TableClipboardMixin::_tc_in_ranges(3, 5, one(1, 1, 3, 4)));
    EXPECT_FALSE(TableClipboardMixin::_tc_in_ranges(0, 0, {}));

    Host h(8, 8);
    EXPECT_FALSE(h._tc_selected_bbox());
    EXPECT_FALSE(h._tc_selection_spans_full_rows());
    h.select_rows(1, 1);
    h.select_rows(5, 5);
    EXPECT_TRUE(h._tc_selection_spans_full_rows()) << "two whole rows apart";
    h.select(3, 2, 3, 2);
    EXPECT_FALSE(h._tc_selection_spans_full_rows()) << "a whole row and a single cell";
    const auto box = h._tc_selected_bbox();
    ASSERT_TRUE(box);
    EXPECT_EQ((std::vector<int> { box->top, box->bottom, box->left, box->right }),
        (std::vector<int> { 1, 5, 0, 7 }));

    h.table.clearSelection();
    h.table.setColumnHidden(6, true);
    h.table.setColumnHidden(7, true);
    h.select(2, 0, 2, 5);
    EXPECT_TRUE(h._tc_selection_spans_full_rows()) << "hidden columns after the span do not count";
}

TEST(TableClipboardCopy, BlocksAsTabSeparatedLines)
{
    Host h(4, 3);
    h.fill();
    h.table.item(1, 1)->setText(QString());
    delete h.table.takeItem(2, 0);

    h.select(1, 0, 2, 1);
    h._table_copy();
    EXPECT_EQ(clip(), QStringLiteral("r1c0\t\n\tr2c1")) << "empty item and missing item give empty fields";

    // Two disjoint ranges: the bounding box, unselected positions empty.
    h.table.clearSelection();
    h.select(0, 0, 0, 0);
    h.select(2, 2, 2, 2);
    h._table_copy();
    EXPECT_EQ(clip(), QStringLiteral("r0c0\t\t\n\t\t\n\t\tr2c2"));

    // Nothing selected: the current cell alone, its text verbatim.
    h.table.clearSelection();
    h.table.item(3, 0)->setText(QStringLiteral("GaAs "));
    h.table.setCurrentCell(3, 0, QItemSelectionModel::NoUpdate);
    h.table.clearSelection();
    h._table_copy();
    EXPECT_EQ(clip(), QStringLiteral("GaAs "));

    // No selection and no current cell: the clipboard keeps its text.
    h.table.setCurrentCell(-1, -1);
    h.table.clearSelection();
    set_clip(QStringLiteral("keep"));
    h._table_copy();
    EXPECT_EQ(clip(), QStringLiteral("keep"));
}

TEST(TableClipboardCopy, HiddenColumnsAreLeftOut)
{
    Host h(3, 4);
    h.fill();
    h.table.setColumnHidden(2, true);
    h.select_rows(0, 1);
    h._table_copy();
    EXPECT_EQ(clip(), QStringLiteral("r0c0\tr0c1\tr0c3\nr1c0\tr1c1\tr1c3"));

    h.table.clearSelection();
    h.select(0, 2, 1, 2); // only the hidden column
    set_clip(QStringLiteral("keep"));
    h._table_copy();
    EXPECT_EQ(clip(), QStringLiteral("keep"));
    EXPECT_FALSE(h._tc_selection_spans_full_rows());
}

TEST(TableClipboardPaste, OverwriteInsertAndLineEnds)
{
    struct Case {
        const char* name;
        QString clip;
        int rows, cols, cur_row, cur_col;
        std::vector<std::vector<QString>> want; // the table afterwards, "<none>" for no item
    };
    const QString N = QStringLiteral("<none>");
    const std::vector<Case> cases = {
        { "spreadsheet block overwrites from the current cell", "a\tb\r\nc\td\r\n", 3, 3, 1, 1,
            { { "r0c0", "r0c1", "r0c2" }, { "r1c0", "a", "b" }, { "r2c0", "c", "d" } } },
        { "a second line end adds an empty line", "a\n\n", 2, 3, 0, 1,
            { { "r0c0", "a", "r0c2" }, { "r1c0", "", "r1c2" } } },
        { "only a line end empties the current cell", "\n", 1, 3, 0, 2, { { "r0c0", "r0c1", "" } } },
        { "past the last row rows are appended", "x\ny\nz", 2, 2, 1, 1,
            { { "r0c0", "r0c1" }, { "r1c0", "x" }, { N, "y" }, { N, "z" } } },
        { "past the last column cells are dropped", "x\ty\tz", 1, 4, 0, 3,
            { { "r0c0", "r0c1", "r0c2", "x" } } },
        { "no current cell: appended from the first column", "x", 1, 2, -1, -1,
            { { "r0c0", "r0c1" }, { "x", N } } },
        { "full-width block inserts above the current row", "A\tB\nC\tD", 2, 2, 1, 0,
            { { "r0c0", "r0c1" }, { "A", "B" }, { "C", "D" }, { "r1c0", "r1c1" } } },
        { "wider block: extra cells dropped", "A\tB\tC", 1, 2, 0, 1, { { "A", "B" }, { "r0c0", "r0c1" } } },
        { "ragged block as wide as the table inserts every line", "A\tB\nC", 1, 2, 0, 0,
            { { "A", "B" }, { "C", N }, { "r0c0", "r0c1" } } },
        { "full-width block, no current row: appended", "A\tB", 1, 2, -1, -1,
            { { "r0c0", "r0c1" }, { "A", "B" } } },
        { "trailing tab counts toward the width", "A\t", 1, 2, 0, 0, { { "A", "" }, { "r0c0", "r0c1" } } },
    };
    for (const auto& c : cases) {
        Host h(c.rows, c.cols);
        h.fill();
        h.table.setCurrentCell(c.cur_row, c.cur_col);
        set_clip(c.clip);
        h._table_paste();
        ASSERT_EQ(h.table.rowCount(), static_cast<int>(c.want.size())) << c.name;
        for (int r = 0; r < h.table.rowCount(); ++r)
            for (int col = 0; col < h.table.columnCount(); ++col)
                EXPECT_EQ(h.text(r, col), c.want[r][col]) << c.name << " at " << r << "," << col;
        EXPECT_EQ(h.guidance_runs, 1) << c.name << ": one refresh, none per cell";
        EXPECT_EQ(h.item_changes, 0) << c.name << ": signals blocked while writing";
        EXPECT_FALSE(h.table.signalsBlocked()) << c.name;
    }
}

TEST(TableClipboardPaste, SelectionAfterPasteAndUnblockedSignals)
{
    Host h(3, 4);
    h.fill();
    h.table.setColumnHidden(1, true);
    h.table.setCurrentCell(0, 2);
    set_clip(QStringLiteral("a\tb\tc\nd")); // 3 wide, 3 visible: insert
    h._table_paste();
    auto ranges = h.table.selectedRanges();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].topRow(), 0);
    EXPECT_EQ(ranges[0].bottomRow(), 1);
    EXPECT_EQ(ranges[0].leftColumn(), 0);
    EXPECT_EQ(ranges[0].rightColumn(), 3);
    EXPECT_EQ(h.table.currentRow(), 0);
    EXPECT_EQ(h.table.currentColumn(), 0);
    EXPECT_EQ(h.text(0, 1), QStringLiteral("<none>")) << "hidden column is not written";
    EXPECT_EQ(h.text(0, 2), QStringLiteral("b"));

    // A narrow block at the last visible column is clipped to that column.
    h.table.clearSelection();
    h.table.setCurrentCell(3, 3);
    set_clip(QStringLiteral("x\ty\nz\tw"));
    h._table_paste();
    ranges = h.table.selectedRanges();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].leftColumn(), 3);
    EXPECT_EQ(ranges[0].rightColumn(), 3);
    EXPECT_EQ(ranges[0].bottomRow(), 4);

    // The guidance runs again on a later edit: signals were unblocked.
    const int before = h.guidance_runs;
    h.table.item(0, 0)->setText(QStringLiteral("edited"));
    EXPECT_EQ(h.guidance_runs, before + 1);

    // Empty clipboard or no text: nothing changes.
    auto* image_only = new QMimeData;
    image_only->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    QApplication::clipboard()->setMimeData(image_only);
    const int rows = h.table.rowCount();
    h._table_paste();
    EXPECT_EQ(h.table.rowCount(), rows);
}

TEST(TableClipboardPaste, SubstrateRowGetsItsNote)
{
    Host h(1, 3);
    h.table.setCurrentCell(0, 0);
    set_clip(QStringLiteral("substrate: GaAs\t\t1e18"));
    h._table_paste();
    EXPECT_EQ(h.table.item(0, 0)->toolTip(), NOTE);
    EXPECT_TRUE(h.table.item(0, 2)->toolTip().isEmpty()) << "the rest of the row is the guidance's business";
}

TEST(TableClipboardCut, WholeRowsMoveAndPartialBlocksEmpty)
{
    { // Cut whole rows 2..4, paste above row 0: a move.
        Host h(6, 2);
        h.fill();
        h.select_rows(2, 4);
        h._table_cut();
        EXPECT_EQ(clip(), QStringLiteral("r2c0\tr2c1\nr3c0\tr3c1\nr4c0\tr4c1"));
        ASSERT_EQ(h.table.rowCount(), 3);
        EXPECT_EQ(h.text(2, 0), QStringLiteral("r5c0"));
        EXPECT_EQ(h.guidance_runs, 1);
        EXPECT_EQ(h.item_changes, 0);
        h.table.clearSelection();
        h.table.setCurrentCell(0, 0);
        h._table_paste();
        QStringList order;
        for (int r = 0; r < h.table.rowCount(); ++r)
            order << h.text(r, 0);
        EXPECT_EQ(order, (QStringList { "r2c0", "r3c0", "r4c0", "r0c0", "r1c0", "r5c0" }));
    }
    { // Two whole-row ranges with a gap: the gap's rows stay, copied as empty lines.
        Host h(8, 2);
        h.fill();
        h.select_rows(1, 2);
        h.select_rows(5, 6);
        h._table_cut();
        EXPECT_EQ(clip(), QStringLiteral("r1c0\tr1c1\nr2c0\tr2c1\n\t\n\t\nr5c0\tr5c1\nr6c0\tr6c1"));
        QStringList left;
        for (int r = 0; r < h.table.rowCount(); ++r)
            left << h.text(r, 0);
        EXPECT_EQ(left, (QStringList { "r0c0", "r3c0", "r4c0", "r7c0" }));
    }
    { // Partial ranges: only their cells empty; item-less cells stay item-less; the gap keeps its text.
        Host h(3, 3);
        h.fill();
        delete h.table.takeItem(0, 1);
        h.table.item(0, 0)->setToolTip(QStringLiteral("tip"));
        h.select(0, 0, 0, 1);
        h.select(2, 2, 2, 2);
        h._table_cut();
        EXPECT_EQ(h.table.rowCount(), 3);
        EXPECT_EQ(h.text(0, 0), QString());
        EXPECT_EQ(h.table.item(0, 0)->toolTip(), QStringLiteral("tip"));
        EXPECT_EQ(h.text(0, 1), QStringLiteral("<none>"));
        EXPECT_EQ(h.text(1, 1), QStringLiteral("r1c1"));
        EXPECT_EQ(h.text(2, 2), QString());
    }
    { // No selection: nothing, even with a current cell.
        Host h(2, 2);
        h.fill();
        h.table.setCurrentCell(1, 1, QItemSelectionModel::NoUpdate);
        h.table.clearSelection();
        set_clip(QStringLiteral("keep"));
        h._table_cut();
        EXPECT_EQ(clip(), QStringLiteral("keep"));
        EXPECT_EQ(h.text(1, 1), QStringLiteral("r1c1"));
    }
}

TEST(TableClipboardRows, DeleteSelectedRowsAndTheMenu)
{
    Host h(5, 3);
    h.fill();
    h.select(1, 1, 1, 1);
    h.select(3, 2, 3, 2);
    set_clip(QStringLiteral("keep"));
    h._table_delete_selected_rows();
    QStringList left;
    for (int r = 0; r < h.table.rowCount(); ++r)
        left << h.text(r, 0);
    EXPECT_EQ(left, (QStringList { "r0c0", "r2c0", "r4c0" }));
    EXPECT_EQ(clip(), QStringLiteral("keep"));

    h.table.clearSelection();
    h.table.setCurrentCell(-1, -1);
    h.guidance_runs = 0;
    h._table_delete_selected_rows();
    EXPECT_EQ(h.table.rowCount(), 3);
    EXPECT_EQ(h.guidance_runs, 1) << "the guidance is refreshed even when no row goes";

    // Menu: enabled states, and the chosen entry runs.
    QApplication::clipboard()->clear();
    QMenu menu;
    auto a = h._tc_build_context_menu(menu);
    EXPECT_FALSE(a.copy->isEnabled());
    EXPECT_FALSE(a.cut->isEnabled());
    EXPECT_FALSE(a.paste->isEnabled());
    EXPECT_TRUE(a.insert_row->isEnabled());
    EXPECT_TRUE(a.delete_rows->isEnabled());
    QStringList texts;
    for (QAction* act : menu.actions())
        texts << (act->isSeparator() ? QStringLiteral("|") : act->text());
    EXPECT_EQ(texts, (QStringList { "Copy", "Cut", "Paste", "|", "Insert row above", "Delete row(s)" }));

    h._tc_run_menu_choice(a, a.insert_row); // no current row: at the top
    EXPECT_EQ(h.table.rowCount(), 4);
    EXPECT_EQ(h.text(0, 0), QStringLiteral("<none>"));
    h._tc_run_menu_choice(a, nullptr); // closed without a choice
    EXPECT_EQ(h.table.rowCount(), 4);

    h.select(1, 0, 1, 0);
    set_clip(QStringLiteral("x"));
    QMenu menu2;
    auto b = h._tc_build_context_menu(menu2);
    EXPECT_TRUE(b.copy->isEnabled());
    EXPECT_TRUE(b.paste->isEnabled());
}

TEST(TableRows, RowCommandsAndTheCellWriter)
{
    QTableWidget t(0, 8);
    add_table_row_at_top(t);
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.currentRow(), 0);
    EXPECT_EQ(t.item(0, 0), nullptr) << "new rows have no items";

    t.setRowCount(6);
    write_table_cell(t, 5, 0, QStringLiteral("last"), NOTE);
    t.setCurrentCell(5, 3);
    add_table_row_at_top(t);
    EXPECT_EQ(t.item(6, 0)->text(), QStringLiteral("last"));
    EXPECT_EQ(t.currentRow(), 0);

    t.setCurrentCell(3, 4);
    write_table_cell(t, 3, 0, QStringLiteral("three"), NOTE);
    insert_table_row_above_current(t);
    EXPECT_EQ(t.currentRow(), 3);
    EXPECT_EQ(t.currentColumn(), 0);
    EXPECT_EQ(t.item(4, 0)->text(), QStringLiteral("three"));

    t.setCurrentCell(-1, -1);
    insert_table_row_above_current(t);
    EXPECT_EQ(t.currentRow(), 0);

    const int rows = t.rowCount();
    t.setCurrentCell(-1, -1);
    delete_current_table_row(t);
    EXPECT_EQ(t.rowCount(), rows);
    t.setCurrentCell(2, 0);
    t.setRangeSelected(QTableWidgetSelectionRange(2, 0, 4, 7), true);
    delete_current_table_row(t);
    EXPECT_EQ(t.rowCount(), rows - 1) << "only the current row goes";

    QTableWidget one_row(1, 2);
    one_row.setCurrentCell(0, 0);
    delete_current_table_row(one_row);
    EXPECT_EQ(one_row.rowCount(), 0);

    // The writer.
    write_table_cell(t, 2, 1, QStringLiteral("1e18"), NOTE);
    QTableWidgetItem* item = t.item(2, 1);
    write_table_cell(t, 2, 1, QStringLiteral("2e18"), NOTE);
    EXPECT_EQ(t.item(2, 1), item) << "the same item is retexted";
    EXPECT_EQ(item->text(), QStringLiteral("2e18"));
    write_table_cell(t, 0, 0, QStringLiteral("  SUBSTRATE: open"), NOTE);
    EXPECT_EQ(t.item(0, 0)->text(), QStringLiteral("  SUBSTRATE: open"));
    EXPECT_EQ(t.item(0, 0)->toolTip(), NOTE);
    write_table_cell(t, 4, 1, QStringLiteral("substrate"), NOTE);
    EXPECT_TRUE(t.item(4, 1)->toolTip().isEmpty()) << "only the material column";
    write_table_cell(t, 0, 0, QStringLiteral("GaAs"), NOTE);
    EXPECT_EQ(t.item(0, 0)->toolTip(), NOTE) << "a tool tip is never removed";
    write_table_cell(t, 1, 2, QString(), NOTE);
    ASSERT_NE(t.item(1, 2), nullptr);
    EXPECT_EQ(t.item(1, 2)->text(), QString());
}

TEST(TableClipboardKeys, CopyKeyActsOnTheTableNotOnAnOpenEditor)
{
    Host h(2, 2);
    h.fill();
    h.table.show();
    h.table.activateWindow();
    h.table.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.table));
    h.select(0, 0, 1, 0);
    QTest::keyClick(&h.table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clip(), QStringLiteral("r0c0\nr1c0"));

    // With a cell editor open the key belongs to the editor.
    set_clip(QStringLiteral("keep"));
    h.table.setCurrentCell(1, 1);
    h.table.editItem(h.table.item(1, 1));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, &h.table);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clip(), QStringLiteral("r1c1")) << "the editor copied its own selected text";
}
