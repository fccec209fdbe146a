// SPDX-License-Identifier: MIT
// Spreadsheet-style copy, cut and paste for the layer table, with its
// right-click menu. A plain base class of the main window (not a QObject):
//
//   class MainWindow : public QMainWindow, public TableClipboardMixin {
//       QTableWidget* _tc_table() const override { return ui.tableWidget; }
//       void _set_table_text(int row, int col, const QString& text) override;
//       void _refresh_table_guidance() override;
//       void insert_line() override;
//   };
//   ... in the constructor, once: _install_table_clipboard();
//
// Clipboard text: one line per table row of the block, top row first, lines
// joined by "\n" with none after the last, fields joined by "\t", hidden
// columns left out, cell texts exactly as stored. Paste also takes "\r\n" and
// "\r" line ends and one final line end. A block as wide as the visible
// columns is inserted as new rows above the current row; a narrower block
// overwrites cells from the current cell on. Nothing here shows a message.
#pragma once

#include <QList>
#include <QString>
#include <QTableWidgetSelectionRange>

#include <optional>
#include <vector>

class QMenu;
class QAction;
class QPoint;
class QTableWidget;

namespace quorvane::gui {

class TableClipboardMixin {
public:
    virtual ~TableClipboardMixin() = default;

    /// Bounding box of the selection (inclusive bounds, hidden columns not
    /// taken out) and the ranges it was made of.
    struct SelectionBox {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
        QList<QTableWidgetSelectionRange> ranges {};
    };

    /// The entries of the table's context menu.
    struct ContextMenuActions {
        QAction* copy = nullptr;
        QAction* cut = nullptr;
        QAction* paste = nullptr;
        QAction* insert_row = nullptr;
        QAction* delete_rows = nullptr;
    };

    // ---- host members the clipboard uses
    virtual QTableWidget* _tc_table() const = 0;
    virtual void _set_table_text(int row, int col, const QString& text) = 0;
    virtual void _refresh_table_guidance() = 0;
    virtual void insert_line() = 0;

    // ---- selection
    std::vector<int> _tc_visible_cols() const;
    std::optional<SelectionBox> _tc_selected_bbox() const;
    static bool _tc_in_ranges(int row, int col, const QList<QTableWidgetSelectionRange>& ranges);
    bool _tc_selection_spans_full_rows() const;

    // ---- commands
    void _table_copy();
    void _table_paste();
    void _table_cut();
    void _table_delete_selected_rows();
    void _table_context_menu(const QPoint& pos);

    /// Copy, Cut and Paste standard-key shortcuts bound to the table alone,
    /// and the custom context menu. Call once.
    void _install_table_clipboard();

    using Grid = std::vector<std::vector<QString>>;
    void _tc_paste_insert(const Grid& grid, int target_row, const std::vector<int>& vis);
    void _tc_paste_overwrite(const Grid& grid, int start_row, int start_idx, const std::vector<int>& vis);
    void _tc_select_pasted(int top, int left, const Grid& grid, const std::vector<int>& vis, bool whole_row);

    /// Fills `menu` with the five entries, enabled as the table and the
    /// clipboard stand now.
    ContextMenuActions _tc_build_context_menu(QMenu& menu);
    /// Runs the command of a chosen entry (nothing for nullptr).
    void _tc_run_menu_choice(const ContextMenuActions& actions, QAction* chosen);

    /// Splits clipboard text into the pasted grid ("\r\n" and "\r" read as
    /// "\n", one final line end dropped). Empty text gives an empty grid.
    static Grid _tc_parse_clipboard_text(QString text);
};

} // namespace quorvane::gui
