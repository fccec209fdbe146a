// SPDX-License-Identifier: MIT
// The main window's documents and memory on an offscreen window: save and
// open round trips, failed saves and opens, recent files, examples as
// templates that solve, persisted defaults, the materials menu, and the
// layer table's clipboard.
#include "editor/solve_request.hpp"
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/common/window_state.hpp"
#include "gui/documents/recent_files.hpp"
#include "gui/documents/structure_save.hpp"
#include "gui/documents/user_materials.hpp"
#include "gui/main_window/main_window.hpp"
#include "gui/schrodinger/schrodinger_dialog.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/files.hpp"
#include "support/shown_title.hpp"
#include "support/user_geometry.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

namespace quorvane::gui {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the home folder. Whatever an earlier run left
// there is removed first, so the name must differ between tests that may run at the same time. The
// path is returned in canonical form because the window stores resolved paths, and the tests
// compare against them text for text.
fs::path scratch(const std::string& name)
{
    const fs::path p = fs::path(to_std(QDir::homePath())) / ("docs_" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return fs::canonical(p);
}

using test::read_file;

/// A settings store of this test's own: ctest runs the cases of this file as
/// parallel processes, which must not share one store.
void isolate_settings()
{
    // The folder is built from the suite and test names, for example
    // settings/WindowDocuments_FirstCloseWritesWhatItHas. Two windows made in one test therefore
    // share a store, which the restart tests depend on, while different tests do not.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString dir = QDir::homePath() + "/settings/" + info->test_suite_name() + "_" + info->name();
    QDir().mkpath(dir);
    set_settings_folder(dir);
}

/// A window on an empty settings store, with scripted prompts.
struct Window {
    // The order of these three members matters. They are destroyed in reverse, so the window goes
    // first, while the scripted prompts are still installed to answer anything it asks.
    ScriptedPrompts prompts_;
    ScopedPrompts use { prompts_ };
    std::unique_ptr<MainWindow> w;

    // Pass false to keep what the store already holds: either settings the test wrote by hand, or
    // those an earlier window of the same test left behind.
    explicit Window(bool clear_settings = true)
    {
        isolate_settings();
        if (clear_settings)
            app_settings()->clear();
        // The window is made last because it takes its recent files and defaults from the store as
        // it starts.
        w = std::make_unique<MainWindow>();
    }
    MainWindowForm& ui() { return w->ui; }
    QTableWidget* table() { return w->ui.tableWidget; }
    void fill(const std::vector<std::vector<QString>>& rows)
    {
        // Dropping to zero rows first deletes the old items. Without it, a short new row would
        // keep the older texts in the columns it does not mention.
        table()->setRowCount(0);
        table()->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
                table()->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    QString cell(int r, int c)
    {
        // An absent item and an item with empty text are different states of the table, so they
        // give different results here.
        return table()->item(r, c) ? table()->item(r, c)->text() : QString("<none>");
    }
    QStringList boxes() const
    {
        // File dialogs are left out, so a test can expect an empty list after a clean save or
        // open. Each remaining prompt becomes "kind|title|text", in the order shown.
        QStringList out;
        for (const auto& r : prompts_.records)
            if (r.kind != PromptKind::open_file && r.kind != PromptKind::save_file)
                out << QString(to_string(r.kind)) + "|" + r.title + "|" + r.text;
        return out;
    }
    QStringList recent_menu_texts()
    {
        // The menu is flattened to one string per entry: "|" for a separator, and " [off]" after
        // the text of a disabled entry.
        QStringList out;
        for (QAction* a : w->_recent_menu->actions())
            out << (a->isSeparator() ? QString("|") : a->text() + (a->isEnabled() ? "" : " [off]"));
        return out;
    }
    void save_as(const fs::path& p)
    {
        // The answer has to be queued before the dialog opens, since the scripted prompt replies
        // from this list. A dialog that finds no answer counts as cancelled.
        prompts_.file_answers.push_back(to_qstring(p));
        w->save_structure_dialog();
    }
    void open(const fs::path& p)
    {
        prompts_.file_answers.push_back(to_qstring(p));
        w->load_structure_dialog();
    }
};

} // namespace

TEST(WindowDocuments, SaveClearOpenGivesBackRowsAndForm)
{
    Window win;
    const fs::path dir = scratch("roundtrip");
    // The blanks around the first material, the graded "30/10 lin" and the doping on the substrate
    // row are there to show that cells come back exactly as typed, not tidied or reinterpreted.
    win.fill({ { " GaAs ", "100", "", "", "1e17", "", "", "" },
        { "AlGaAs", "20", "30/10 lin", "", "", "", "", "" },
        { "substrate: GaAs", "", "", "", "1e18", "", "", "" } });
    win.ui().barrierBox->setCurrentText("pinned");
    win.ui().contactEdit->setPlainText("0.65");
    win.ui().temperatureEdit->setPlainText("77 ");
    win.ui().carrierBox->setCurrentText("freeze minority");
    win.ui().schQuantBox->setChecked(true);
    win.ui().schFeedbackBox->setChecked(true);
    win.ui().schStartEdit->setPlainText("5");
    win.ui().schEndEdit->setPlainText("60");
    win.ui().meshDxCombo->setCurrentText("0.25 nm");
    win.w->material_doping_checkbox->setChecked(false);
    // Taken before any save, so it describes what the user entered rather than what a save or load
    // may have made of it.
    const auto before = win.w->build_ui_structure_doc();

    win.w->save_structure_current(); // untitled: asks for a name
    // No answer was scripted, so this dialog is cancelled and leaves a single record. The text of
    // a file prompt's record is the path it proposes.
    ASSERT_EQ(win.prompts_.records.size(), 1u);
    EXPECT_EQ(win.prompts_.records[0].kind, PromptKind::save_file);
    EXPECT_EQ(win.prompts_.records[0].title, "Save structure as");
    EXPECT_TRUE(win.prompts_.records[0].text.endsWith("/untitled.tjson"))
        << to_std(win.prompts_.records[0].text);
    win.save_as(dir / "stack"); // no extension added
    ASSERT_TRUE(fs::exists(dir / "stack"));
    EXPECT_EQ(test::shown_title(*win.w), QString(MainWindow::APP_TITLE) + " - stack");

    win.w->clear_all();
    // The cleared table has one row against the three filled in above, so the rows checked after
    // the open can only have come from the file.
    EXPECT_EQ(win.table()->rowCount(), 1);
    win.open(dir / "stack");
    EXPECT_TRUE(win.boxes().isEmpty()) << to_std(win.boxes().join("\n"));
    // The two documents are compared whole. The widget checks that follow are still needed: a
    // field that the document builder left out would be missing on both sides and go unnoticed
    // here.
    EXPECT_EQ(win.w->build_ui_structure_doc(), before);
    EXPECT_EQ(win.cell(0, 0), " GaAs ");
    EXPECT_EQ(win.ui().contactEdit->toPlainText(), "0.65");
    EXPECT_EQ(win.w->_current_structure_path, to_qstring(dir / "stack"));
    EXPECT_FALSE(win.w->_loading_structure);
    EXPECT_EQ(win.table()->item(2, 4)->toolTip(), MainWindow::_substrate_reference_note())
        << "the guidance ran over the restored rows";

    // Save now writes the same file without asking.
    win.ui().temperatureEdit->setPlainText("300");
    // An unchanged record count rules out both a file dialog and an error box.
    const auto records = win.prompts_.records.size();
    win.w->save_structure_current();
    EXPECT_EQ(win.prompts_.records.size(), records);
    // This searches the raw text of the file, so it also depends on the writer putting one space
    // after the colon.
    EXPECT_NE(read_file(dir / "stack").find("\"temperatureEdit\": \"300\""), std::string::npos);
}

/// Every cell's tool tip, "<none>" for a cell without an item.
QStringList tool_tips(const QTableWidget& t)
{
    // Cells are listed row by row, so two equal lists mean that every tip sits on the same cell,
    // given tables of the same shape.
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        for (int c = 0; c < t.columnCount(); ++c)
            out << (t.item(r, c) ? t.item(r, c)->toolTip() : QString("<none>"));
    return out;
}

// Opening a document and applying a table read write many cells; the
// guidance then runs once over the table, not once per written cell, and
// leaves the tool tips that writing the cells one at a time (the guidance
// after each) leaves.
TEST(WindowDocuments, BulkWritesGuideTheTableOnceAsCellByCellWritesDo)
{
    // The rows vary in case, in the blanks around the colon and in length. Length matters because
    // the note goes only on cells that have an item: a three-cell substrate row gets three notes,
    // not eight.
    const std::vector<std::vector<std::string>> rows = {
        { "gaas", "100", "", "", "1e17" },
        { "substrate: GaAs", "", "", "", "1e18", "", "", "" },
        { " Substrate : AlGaAs", "", "30" },
        { "substrates", "1" }, // not a substrate row
        { "AlGaAs", "20", "30/10 lin", "", "", "", "", "" },
        { "", "5" },
        { "SUBSTRATE" },
    };
    structure_io::UIStructureDoc doc;
    // Thirty copies of seven rows make 210 rows, so a pass per cell or even per row could not be
    // mistaken for the single pass expected.
    for (int copy = 0; copy < 30; ++copy)
        doc.table_rows.insert(doc.table_rows.end(), rows.begin(), rows.end());
    const int n = static_cast<int>(doc.table_rows.size());

    Window bulk;
    // All eight cells of this old row carry the substrate note. If the bulk write left any of
    // those tips behind, the comparison with the other window would show it.
    bulk.fill({ { "substrate", "1", "2", "3", "4", "5", "6", "7" } }); // tips of an older table go
    const long long before = bulk.w->guidance_passes();
    bulk.w->apply_ui_structure_doc(doc);
    // The counter runs for the life of the window, so only the difference from the value read just
    // before tells what this call cost.
    EXPECT_EQ(bulk.w->guidance_passes(), before + 1);

    // This second window is the reference: the same texts go in through the single-cell writer,
    // with the guidance following each write.
    Window by_cell;
    by_cell.table()->setRowCount(n);
    for (int r = 0; r < n; ++r)
        for (std::size_t c = 0; c < doc.table_rows[r].size(); ++c)
            by_cell.w->_set_table_text(r, static_cast<int>(c), to_qstring(doc.table_rows[r][c]));
    EXPECT_GE(by_cell.w->guidance_passes(), n) << "a single edit still guides the table at once";
    const QStringList tips = tool_tips(*bulk.table());
    // Equal lists alone could mean that neither window got any notes, so the count below pins the
    // number: 8 + 3 + 1 + 1 = 13 per copy, times 30 copies, is 390.
    ASSERT_EQ(tips, tool_tips(*by_cell.table()));
    // The cells of the three substrate rows, and the writer's own tip on the
    // material cell "substrates" (it begins with "substrate").
    EXPECT_EQ(tips.count(MainWindow::_substrate_reference_note()), 30 * (8 + 3 + 1 + 1));

    // The table read's write-backs (canonical names, explanations) likewise.
    const editor::BuildOutcome read =
        editor::build_sim_input(bulk.w->table_snapshot(), bulk.w->form_values(), bulk.w->materials_access);
    // If the read had nothing to write back, the pass count and the comparison below would prove
    // nothing.
    ASSERT_FALSE(read.edits.texts.empty());
    // The read above worked on a snapshot and left the table alone. The window's own build now
    // applies the same edits, and they must cost one pass together.
    const long long before_read = bulk.w->guidance_passes();
    bulk.w->build_sim_input();
    EXPECT_EQ(bulk.w->guidance_passes(), before_read + 1);
    // The edits are replayed in the reference window, texts first and explanations after. Each
    // text write runs the guidance, which sets tool tips itself and could replace an explanation
    // put there earlier.
    for (const auto& e : read.edits.texts)
        by_cell.w->_set_table_text(e.row, e.column, to_qstring(e.text));
    for (const auto& tip : read.edits.tool_tips)
        if (QTableWidgetItem* item = by_cell.table()->item(tip.row, tip.column))
            item->setToolTip(to_qstring(tip.text));
    EXPECT_EQ(tool_tips(*bulk.table()), tool_tips(*by_cell.table()));
    // The first row was typed as "gaas", so this shows that the write-back really reached the
    // table.
    EXPECT_EQ(bulk.cell(0, 0), "GaAs");
}

TEST(WindowDocuments, UnknownValuesGiveOneBoxInOrder)
{
    Window win;
    const fs::path dir = scratch("unknown");
    // Three of the values are not among the choices of their boxes. The temperature is a JSON
    // number instead of a string, which is accepted and must not be listed with the other three.
    std::ofstream(dir / "u.tjson")
        << R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {"rows": [["GaAs", "10"]]},
        "form": {"barrierBox": "photoresponse", "carrierBox": "all", "meshDxCombo": "0.3 nm", "temperatureEdit": 77}}})";
    win.w->load_structure_from_path(to_qstring(dir / "u.tjson"));
    const QStringList boxes = win.boxes();
    // Three unknown values, one box: they are gathered during the load and reported together.
    ASSERT_EQ(boxes.size(), 1);
    // The message names each field by a readable label instead of its key in the file, and quotes
    // the stored value so the user can pick a replacement.
    EXPECT_EQ(boxes[0],
        "warning|Unrecognised settings in file|This structure was saved with settings this version does not "
        "recognise, so the defaults were used instead:\n\n  Surface boundary condition: "
        "\u201Cphotoresponse\u201D\n"
        "  Carrier calculations: \u201Call\u201D\n  Mesh spacing: \u201C0.3 nm\u201D\n\nCheck these before "
        "trusting "
        "the result.");
    // An unknown choice falls back to the default, while the number 77 turns up as the text "77".
    EXPECT_EQ(win.ui().barrierBox->currentText(), "schottky");
    EXPECT_EQ(win.ui().temperatureEdit->toPlainText(), "77");
}

TEST(WindowDocuments, FailedSaveChangesNothing)
{
    Window win;
    const fs::path dir = scratch("failsave");
    win.fill({ { "GaAs", "100" } });
    win.save_as(dir / "a.tjson");
    // The bytes, the recent list and the title are recorded after one good save. They are the
    // state that every failure below has to leave as it was.
    const std::string old_bytes = read_file(dir / "a.tjson");
    const auto recent = win.w->_recent_files;
    const QString title = win.w->windowTitle();

    win.ui().temperatureEdit->setPlainText("4");
    detail::save_structure_calls.fsync = [](int) {
        errno = ENOSPC;
        return -1;
    }; // a full disk
    // Two different paths fail under the same hook: Save As to a new name, and plain Save over the
    // existing a.tjson.
    win.save_as(dir / "b.tjson");
    win.w->save_structure_current();
    // The hook is shared by every save in the process. It is put back before the third attempt so
    // that the missing folder, and not the fake fsync, is what makes that one fail.
    detail::save_structure_calls = {};
    win.save_as(dir / "missing" / "c.tjson");
    const QStringList boxes = win.boxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0],
        "critical|Save failed|Could not write " + to_qstring(dir / "b.tjson") + ": No space left on device");
    EXPECT_EQ(boxes[1],
        "critical|Save failed|Could not write " + to_qstring(dir / "a.tjson") + ": No space left on device");
    EXPECT_EQ(boxes[2],
        "critical|Save failed|Could not write " + to_qstring(dir / "missing" / "c.tjson")
            + ": No such file or directory");
    // The old file must survive byte for byte and the new name must not appear, so a failed write
    // never shows under the target name.
    EXPECT_EQ(read_file(dir / "a.tjson"), old_bytes);
    EXPECT_FALSE(fs::exists(dir / "b.tjson"));
    EXPECT_EQ(win.w->_current_structure_path, to_qstring(dir / "a.tjson"));
    EXPECT_EQ(win.w->_recent_files, recent);
    // The raw title is compared, not the shown one. The temperature was edited in between, but the
    // mark for edits is not part of this string, so it should still be equal.
    EXPECT_EQ(win.w->windowTitle(), title);
    EXPECT_TRUE(win.w->has_unsaved_edits()) << "a failed save keeps the edits marked";
}

TEST(WindowDocuments, FailedOpenKeepsTheWindow)
{
    Window win;
    const fs::path dir = scratch("failopen");
    win.fill({ { "GaAs", "100" } });
    win.save_as(dir / "good.tjson");
    // This is valid JSON with the wrong format name, so the load gets past parsing and is refused
    // for its content.
    std::ofstream(dir / "bad.tjson") << R"({"format": "other"})";
    // Both go into the recent list, though gone.tjson is never created. The list now reads gone,
    // bad, good, newest first.
    win.w->_remember_recent_file(to_qstring(dir / "bad.tjson"));
    win.w->_remember_recent_file(to_qstring(dir / "gone.tjson"));
    win.prompts_.records.clear();

    win.w->load_structure_from_path(to_qstring(dir / "bad.tjson"));
    win.w->load_structure_from_path(to_qstring(dir / "gone.tjson"));
    const QStringList boxes = win.boxes();
    ASSERT_EQ(boxes.size(), 2);
    // An unreadable file is a critical failure, while a recent file that has vanished is only a
    // warning and takes its entry off the list.
    EXPECT_EQ(boxes[0], "critical|Load failed|Not a tarvex-ui-structure file");
    EXPECT_EQ(boxes[1],
        "warning|Recent file missing|The recent structure file could not be found:\n"
            + to_qstring(dir / "gone.tjson"));
    EXPECT_EQ(
        win.w->_recent_files, (QStringList { to_qstring(dir / "bad.tjson"), to_qstring(dir / "good.tjson") }))
        << "the missing file left the list, the unreadable one stayed";
    EXPECT_EQ(win.cell(0, 0), "GaAs");
    // Save after a failed open must still go to the file whose content is on screen.
    EXPECT_EQ(win.w->_current_structure_path, to_qstring(dir / "good.tjson"));
}

TEST(WindowDocuments, CancelledDialogsAndLinkedPaths)
{
    Window win;
    const fs::path dir = scratch("cancel");
    win.fill({ { "GaAs", "100" } });
    win.w->save_structure_dialog(); // cancelled: no answer scripted
    win.w->load_structure_dialog();
    // A cancelled dialog leaves no trace: no current path, no recent entry and no remembered
    // folder.
    EXPECT_FALSE(win.w->_current_structure_path);
    EXPECT_TRUE(win.w->_recent_files.isEmpty());
    EXPECT_FALSE(app_settings()->contains("last_structure_dir"));

    // Opened through a link: the resolved path is current and recent.
    win.save_as(dir / "real.tjson");
    fs::create_directories(dir / "links");
    // The link points back at the test's own folder, so links/to_dir/./real.tjson and real.tjson
    // are one file under two names.
    fs::create_symlink(dir, dir / "links" / "to_dir");
    win.w->load_structure_from_path(to_qstring(dir / "links" / "to_dir" / "." / "real.tjson"));
    EXPECT_EQ(win.w->_current_structure_path, to_qstring(dir / "real.tjson"));
    // The file was already listed by the save. Resolving the path before comparing is what keeps
    // it from being listed twice.
    EXPECT_EQ(win.w->_recent_files, QStringList { to_qstring(dir / "real.tjson") });
    // The remembered folder is the resolved one as well, not the link the file was reached
    // through.
    EXPECT_EQ(app_settings()->value("last_structure_dir").toString(), to_qstring(dir));
}

namespace {
/// A window whose cell writer fails on request, standing for any step of a
/// restore that fails.
class FailingWriterWindow : public MainWindow {
public:
    // Off at first, so the window can be filled and saved normally before the failure is switched
    // on.
    bool fail = false;
    void _set_table_text(int row, int column, const QString& text) override
    {
        // Throwing before the base call leaves the cell untouched. This reaches the restore only
        // because the window writes its cells through the virtual function.
        if (fail)
            throw std::runtime_error("cell write failed");
        MainWindow::_set_table_text(row, column, text);
    }
};
} // namespace

TEST(WindowDocuments, FailedRestoreNeverLeavesTheOldPathOnMixedContent)
{
    // The Window helper makes a plain MainWindow, so its steps are repeated by hand here, with the
    // prompts declared before the window so that they outlive it.
    isolate_settings();
    app_settings()->clear();
    ScriptedPrompts prompts;
    ScopedPrompts use(prompts);
    const fs::path dir = scratch("halfapplied");
    FailingWriterWindow w;
    w.ui.tableWidget->setRowCount(1);
    w.ui.tableWidget->setItem(0, 0, new QTableWidgetItem("GaAs"));
    prompts.file_answers.push_back(to_qstring(dir / "old.tjson"));
    // This gives the window a current path, the one that would become dangerous if it outlived the
    // failed restore.
    w.save_structure_dialog();
    const std::string old_bytes = read_file(dir / "old.tjson");
    ASSERT_EQ(w._current_structure_path, to_qstring(dir / "old.tjson"));
    std::ofstream(dir / "new.tjson")
        << R"({"format": "tarvex-ui-structure", "version": 1, "ui": {"table": {"rows": [["Si", "5"]]}}})";

    w.fail = true;
    // The exception reaches the caller. On its way out the loading flag must be cleared, or the
    // window would go on behaving as if a load were still running.
    EXPECT_THROW(w.load_structure_from_path(to_qstring(dir / "new.tjson")), std::runtime_error);
    EXPECT_FALSE(w._loading_structure);
    EXPECT_FALSE(w._current_structure_path) << "Save must not write the half-applied form over the old file";
    w.fail = false;
    prompts.records.clear();
    // With the path forgotten, plain Save has to ask for a name. No answer is scripted, so it ends
    // there and old.tjson keeps its bytes.
    w.save_structure_current();
    ASSERT_FALSE(prompts.records.empty());
    EXPECT_EQ(prompts.records[0].kind, PromptKind::save_file);
    EXPECT_EQ(read_file(dir / "old.tjson"), old_bytes);
}

TEST(WindowDocuments, RecentFilesMenuAndStore)
{
    const fs::path dir = scratch("recent");
    const QString home = QDir::homePath();
    // The "&" in the folder name is deliberate: menus read a single one as a shortcut mark.
    fs::create_directories(dir / "R&D");
    std::ofstream(dir / "R&D" / "gate stack.tjson") << "x";
    isolate_settings();
    app_settings()->clear();
    // The first two entries are the same path once "~" is expanded, so three stored entries give a
    // list of two.
    app_settings()->setValue("recent_structure_files",
        QString("[\"~/x.tjson\", \"%1/x.tjson\", \"%2\"]")
            .arg(home, to_qstring(dir / "R&D" / "gate stack.tjson")));
    // The helper selects the same store again but must not clear it, or the entries written above
    // would be lost.
    Window win(false);
    EXPECT_EQ(win.w->_recent_files,
        (QStringList { home + "/x.tjson", to_qstring(dir / "R&D" / "gate stack.tjson") }));
    // "&1" and "&2" are keyboard shortcuts, the folder's name follows in brackets, and "R&D" is
    // doubled to "R&&D" so that the menu shows one ampersand.
    EXPECT_EQ(win.recent_menu_texts(),
        (QStringList { "&1 x.tjson (" + QFileInfo(home).fileName() + ")", "&2 gate stack.tjson (R&&D)", "|",
            "Clear Recent Files" }));
    // The tool tip carries the full path, which the shortened menu text leaves out.
    EXPECT_EQ(win.w->_recent_menu->actions().at(1)->toolTip(), to_qstring(dir / "R&D" / "gate stack.tjson"));

    // Nine new files on top of two make eleven, and the list keeps eight: f8 down to f1. The two
    // original entries and f0 fall off the end.
    for (int i = 0; i < 9; ++i)
        win.w->_remember_recent_file(to_qstring(dir / ("f" + std::to_string(i) + ".tjson")));
    EXPECT_EQ(win.w->_recent_files.size(), 8);
    EXPECT_EQ(win.w->_recent_files.front(), to_qstring(dir / "f8.tjson"));
    const QStringList stored = recent_files_from_setting(app_settings()->value("recent_structure_files"));
    EXPECT_EQ(stored, win.w->_recent_files);

    win.w->clear_recent_files();
    // Clearing stores an empty list instead of removing the key. The menu is then a single
    // disabled line, without the separator or the clear command.
    EXPECT_EQ(app_settings()->value("recent_structure_files").toString(), "[]");
    EXPECT_EQ(win.recent_menu_texts(), QStringList { "(No recent files) [off]" });
}

TEST(WindowDocuments, BadStoredRecentEntryDoesNotStopTheWindow)
{
    const fs::path dir = scratch("loop");
    // The two links point at each other, so a path through either of them cannot be resolved and
    // the attempt ends in an error.
    fs::create_symlink(dir / "b", dir / "a");
    fs::create_symlink(dir / "a", dir / "b");
    isolate_settings();
    app_settings()->clear();
    // The bad entry comes first on purpose: the good one after it is kept only if the error is
    // confined to its own entry.
    app_settings()->setValue(
        "recent_structure_files", QString("[\"%1\", \"/ok.tjson\"]").arg(to_qstring(dir / "a" / "x.tjson")));
    Window win(false);
    EXPECT_EQ(win.w->_recent_files, QStringList { "/ok.tjson" });
}

TEST(WindowDocuments, ExamplesOpenAsTemplatesAndSolve)
{
    Window win;
    QMenu* examples = nullptr;
    for (QAction* a : win.ui().menuFile->actions())
        if (a->menu() && a->text() == "Open &Example...")
            examples = a->menu();
    ASSERT_NE(examples, nullptr);
    QStringList files;
    // The lambda calls itself for submenus, so it needs a named std::function captured by
    // reference; an auto variable could not be used inside its own initialiser.
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (a->menu())
                walk(a->menu());
            else if (a->isEnabled())
                files << a->toolTip();
        }
    };
    walk(examples);
    // Without this floor, an empty menu would let the loop below pass without checking anything.
    ASSERT_GE(files.size(), 3);
    const std::string materials = std::string(QUORVANE_RESOURCE_DIR) + "/materials.json";
    for (const QString& f : files) {
        SCOPED_TRACE(to_std(f));
        // Records are cleared for each example, so that the boxes printed on a failure belong to
        // the one named in the trace.
        win.prompts_.records.clear();
        win.w->load_structure_from_path(f);
        EXPECT_TRUE(win.boxes().isEmpty()) << to_std(win.boxes().join("\n"));
        // An example opens without a current path, which is what keeps plain Save from overwriting
        // the installed file.
        EXPECT_FALSE(win.w->_current_structure_path);
        EXPECT_EQ(test::shown_title(*win.w),
            QString(MainWindow::APP_TITLE) + " - Untitled (from " + QFileInfo(f).fileName() + ")");
        EXPECT_TRUE(win.w->_recent_files.isEmpty()) << "examples stay out of Open Recent";
        auto sim = win.w->build_sim_input();
        ASSERT_TRUE(sim) << to_std(win.boxes().join("\n"));
        // The solve uses the mesh spacing that the example itself selected, so it covers the
        // settings in the file as well as the layers.
        const SolveResult out =
            run_poisson(*sim, { .materials_path = materials, .dx_nm = win.w->_selected_mesh_dx_nm() });
        EXPECT_TRUE(out.converged);
    }

    // Save on a template asks for a new file.
    win.prompts_.records.clear();
    win.w->save_structure_current();
    ASSERT_FALSE(win.prompts_.records.empty());
    EXPECT_EQ(win.prompts_.records[0].kind, PromptKind::save_file);
    EXPECT_TRUE(win.prompts_.records[0].text.endsWith("/untitled.tjson"));
}

TEST(WindowDocuments, DefaultsAndPositionSurviveARestart)
{
    {
        // The inner scope destroys the first window before the second is made, so whatever the
        // second one shows can only have come through the store.
        Window win;
        win.ui().barrierBox->setCurrentText("ohmic");
        // The blanks do not survive: the next window shows "77".
        win.ui().temperatureEdit->setPlainText("  77 ");
        win.ui().cvButton->setChecked(true);
        win.ui().meshDxCombo->setCurrentText("1.0 nm");
        win.w->_last_cv_settings = CVSettings { .v_stop = -2.5 };
        win.w->move(120, 80);
        // The changes above count as unsaved edits, so closing asks. Discard gives up the
        // structure, yet the form values are still kept as defaults for the next start.
        win.prompts_.button_answers.push_back(QMessageBox::Discard); // the edits are not kept
        win.w->close();
    }
    EXPECT_EQ(app_settings()->value("main_window_pos").toString(), "120,80");
    Window again(false);
    EXPECT_EQ(again.ui().barrierBox->currentText(), "ohmic");
    EXPECT_EQ(again.ui().temperatureEdit->toPlainText(), "77");
    EXPECT_TRUE(again.ui().cvButton->isChecked());
    EXPECT_EQ(again.ui().meshDxCombo->currentText(), "1.0 nm");
    // This must stop the test when nothing was restored, since the next line looks inside the
    // optional.
    ASSERT_TRUE(again.w->_last_cv_settings);
    EXPECT_EQ(again.w->_last_cv_settings->v_stop, -2.5);
    EXPECT_EQ(again.w->pos(), QPoint(120, 80));
}

TEST(WindowDocuments, FirstCloseWritesWhatItHas)
{
    {
        Window win;
        // The window was never shown or edited, so no question is asked and no answer needs
        // scripting.
        win.w->close();
    }
    EXPECT_TRUE(app_settings()->contains("main_window_pos"));
    EXPECT_TRUE(app_settings()->contains("ui_defaults"));
    EXPECT_FALSE(app_settings()->contains("cv_defaults")) << "no C-V settings accepted yet";
    EXPECT_FALSE(app_settings()->contains("plot_geometry")) << "no result window was made";
    {
        // The result windows, one of them hidden: the place the user gave
        // each is kept, one only placed by the program keeps nothing.
        Window win(false);
        // Both dialogs are children of the window and are deleted with it, so the test does not
        // free them. Closing finds them through the two pointers set below.
        auto* plot = new PlotDialog(win.w.get());
        auto* schr = new SchrodingerDialog(win.w.get());
        win.w->plot_dlg = plot;
        win.w->schr_dlg = schr;
        plot->show();
        // Moving the dialog by 20 pixels the way a user would is what makes its place worth
        // keeping. The other dialog is only shown, never moved.
        ASSERT_TRUE(test::set_geometry_as_the_user(*plot, plot->geometry().translated(20, 20)));
        plot->hide();
        // The key is removed after the dialog is hidden, so if it is there at the end, it was
        // written later, although the dialog was no longer visible.
        app_settings()->remove("plot_geometry");
        schr->show();
        // Waiting until the dialog is really on screen makes the check at the end meaningful: even
        // a fully shown dialog stores nothing unless the user placed it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(schr));
        win.w->close();
    }
    EXPECT_TRUE(app_settings()->contains("plot_geometry"));
    EXPECT_FALSE(app_settings()->contains("schrodinger_geometry"));
}

TEST(WindowDocuments, MaterialsMenuOnlyInThePackagedApplication)
{
    const auto texts = [](MainWindow& w) {
        QStringList out;
        for (QAction* a : w.ui.menuFile->actions())
            out << a->text();
        return out;
    };
    {
        // With no override in place the test program counts as a development build, so the entry
        // must be absent.
        Window dev;
        EXPECT_FALSE(texts(*dev.w).contains("Reveal &Materials File"));
    }
    int seeded = 0;
    // The override is static and takes effect while a window is being constructed, so it has to be
    // set before the packaged window is made.
    MainWindow::materials_services_override = [&](UserMaterialsServices& s) {
        s.is_frozen = [] {
            return true;
        };
        // The fake returns a fixed result and touches no files. The counter shows how often
        // start-up asks for the materials to be put in place.
        s.seed = [&](bool) {
            ++seeded;
            return SeedUserMaterialsResult { .path = "/u/materials.json", .action = "created" };
        };
        s.load_count = [] {
            return std::size_t(5);
        };
    };
    Window packaged;
    // Reset straight after construction: the override is shared by all windows and refers to the
    // local counter, which is gone once the test ends.
    MainWindow::materials_services_override = {};
    const QStringList t = texts(*packaged.w);
    ASSERT_TRUE(t.contains("Reveal &Materials File"));
    EXPECT_EQ(t.indexOf("Reset Materials to &Defaults..."), t.indexOf("Reveal &Materials File") + 1);
    // Start-up seeds exactly once, and the outcome "created" is not worth a message box.
    EXPECT_EQ(seeded, 1);
    EXPECT_TRUE(packaged.boxes().isEmpty());
}

// ---------------------------------------------------------------- unsaved edits

namespace {

/// The thickness of the first layer as the file at `p` holds it.
std::string stored_thickness(const fs::path& p)
{
    // The value is read back from disk, so it shows what was really saved, not what the window
    // displays. The at() calls throw if the row or cell is missing.
    return structure_io::load_structure(p).table_rows.at(0).at(1);
}

/// The first example of the Open Example menu.
QAction* first_example(QMenu* menu)
{
    // The search goes depth first. A submenu without an enabled entry gives null and the search
    // moves on to the next action.
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = first_example(a->menu()))
                return found;
        } else if (a->isEnabled()) {
            return a;
        }
    }
    return nullptr;
}

} // namespace

// Every way of replacing or closing the structure asks Save / Discard / Cancel
// when it holds unsaved edits, and asks nothing otherwise.
TEST(UnsavedEdits, ReplacingOrClosingTheStructureAsksOnlyAfterEdits)
{
    const fs::path dir = scratch("unsaved");
    const fs::path base = dir / "base.tjson";
    const fs::path other = dir / "other.tjson";

    enum class Action { new_structure, clear_form, open, open_recent, open_example, quit, close_window };
    const std::pair<Action, const char*> actions[] = { { Action::new_structure, "New" },
        { Action::clear_form, "Clear Form" }, { Action::open, "Open" },
        { Action::open_recent, "Open Recent" }, { Action::open_example, "Open Example" },
        { Action::quit, "Exit" }, { Action::close_window, "closing the window" } };
    enum class State { unedited, discard, cancel, save };
    const std::pair<State, const char*> states[] = { { State::unedited, "unedited" },
        { State::discard, "edited + Discard" }, { State::cancel, "edited + Cancel" },
        { State::save, "edited + Save" } };

    // Seven actions times four states give 28 runs, each on a new window with both files written
    // afresh, so no run inherits edits or answers from another.
    for (const auto& [action, action_name] : actions) {
        for (const auto& [state, state_name] : states) {
            SCOPED_TRACE(std::string(action_name) + ", " + state_name);
            Window win;
            // The thickness tells the files apart: 250 in other.tjson, 100 in base.tjson, and 120
            // for the unsaved edit.
            win.fill({ { "GaAs", "250" }, { "substrate: GaAs" } });
            win.save_as(other);
            win.fill({ { "GaAs", "100" }, { "substrate: GaAs" } });
            win.save_as(base); // Open Recent now lists base, then other
            ASSERT_EQ(win.w->_recent_files.size(), 2);
            ASSERT_FALSE(win.w->has_unsaved_edits());
            // The window has to be visible, or the later isVisible() check could not tell a close
            // that happened from one that was stopped.
            win.w->show();
            // This drops the two Save As dialogs of the set-up, so that only the prompts of the
            // action are counted.
            win.prompts_.records.clear();

            const bool edited = state != State::unedited;
            if (edited) {
                win.table()->item(0, 1)->setText("120");
                ASSERT_TRUE(win.w->has_unsaved_edits());
                EXPECT_EQ(test::shown_title(*win.w), "Quorvane - base.tjson*");
                win.prompts_.button_answers.push_back(state == State::discard ? QMessageBox::Discard
                        : state == State::cancel                              ? QMessageBox::Cancel
                                                                              : QMessageBox::Save);
            }

            switch (action) {
            case Action::new_structure:
                win.w->action_new->trigger();
                break;
            case Action::clear_form:
                win.ui().clearButton->click();
                break;
            case Action::open:
                // The file answer is queued in every state, Cancel included. In that case it must
                // stay unused, which the check on open_file prompts confirms further down.
                win.prompts_.file_answers.push_back(to_qstring(other));
                win.ui().actionOpen->trigger();
                break;
            case Action::open_recent:
                // The newest entry comes first, so base is at index 0 and other at index 1. The
                // tool tip is checked first so that a change of order fails clearly here.
                ASSERT_EQ(win.w->_recent_menu->actions().at(1)->toolTip(), to_qstring(other));
                win.w->_recent_menu->actions().at(1)->trigger();
                break;
            case Action::open_example: {
                QAction* example = first_example(win.w->_examples_menu);
                ASSERT_TRUE(example);
                example->trigger();
                break;
            }
            case Action::quit:
                win.w->action_quit->trigger();
                break;
            case Action::close_window:
                win.w->close();
                break;
            }

            const auto questions = win.prompts_.of_kind(PromptKind::question);
            // One question after an edit and none without, whichever way the action was started.
            ASSERT_EQ(questions.size(), edited ? 1u : 0u);
            if (edited) {
                EXPECT_EQ(questions[0].title, "Unsaved changes");
                EXPECT_EQ(questions[0].text,
                    QString::fromUtf8("The structure “base.tjson” has changes that are not saved."));
            }
            // Cancel is the only answer that stops the action; Save writes the edit first.
            const bool goes_on = state != State::cancel;
            bool replaced_or_closed = false;
            switch (action) {
            case Action::new_structure:
            case Action::clear_form:
                // The structure had two rows and a path. A fresh one has a single row and no path,
                // so both conditions tell the two apart.
                replaced_or_closed = !win.w->_current_structure_path && win.table()->rowCount() == 1;
                break;
            case Action::open:
            case Action::open_recent:
                replaced_or_closed = win.w->_current_structure_path == to_qstring(other);
                break;
            case Action::open_example:
                replaced_or_closed = win.w->_template_source_name.has_value();
                break;
            case Action::quit:
            case Action::close_window:
                replaced_or_closed = !win.w->isVisible();
                break;
            }
            EXPECT_EQ(replaced_or_closed, goes_on);
            // Only the Save answer may change base.tjson on disk. Discard and Cancel both leave
            // 100 there.
            EXPECT_EQ(stored_thickness(base), state == State::save ? "120" : "100");
            EXPECT_EQ(stored_thickness(other), "250");
            // Quit and close are left out because the window is gone from view and its edit state
            // no longer matters. After the other actions, the new content must start out unedited.
            if (goes_on && action != Action::quit && action != Action::close_window) {
                EXPECT_FALSE(win.w->has_unsaved_edits());
            } else if (!goes_on) {
                EXPECT_EQ(win.cell(0, 1), "120");
                EXPECT_TRUE(win.w->has_unsaved_edits());
                EXPECT_TRUE(win.w->isVisible());
                EXPECT_EQ(win.w->_current_structure_path, to_qstring(base));
                EXPECT_TRUE(win.prompts_.of_kind(PromptKind::open_file).empty()) << "asked before the dialog";
            }
            // The structure already has a file, so Save from the question writes straight to it
            // without a dialog.
            EXPECT_TRUE(win.prompts_.of_kind(PromptKind::save_file).empty()) << "Save went to base.tjson";
            EXPECT_TRUE(win.prompts_.of_kind(PromptKind::critical).empty());
        }
    }
}

// Save from the question on a structure without a file is Save As; when that
// is cancelled or fails, the window and its edits stay.
TEST(UnsavedEdits, SaveThatIsCancelledOrFailsKeepsTheWindow)
{
    const fs::path dir = scratch("unsaved_save");
    Window win;
    win.w->show();
    win.table()->setItem(0, 0, new QTableWidgetItem("GaAs"));
    ASSERT_TRUE(win.w->has_unsaved_edits());
    EXPECT_EQ(test::shown_title(*win.w), "Quorvane - Untitled*");

    struct Try {
        const char* what;
        QString file_answer; ///< "" cancels the Save As dialog
        bool closes;
    };
    // All three tries run on the same window, so their order matters: the first two must leave it
    // open and edited for the next, and only the last may close it.
    const Try tries[] = {
        { "Save As cancelled", "", false },
        { "Save As into a folder that is not there", to_qstring(dir / "missing" / "a.tjson"), false },
        { "Save As that writes", to_qstring(dir / "a.tjson"), true },
    };
    for (const Try& t : tries) {
        SCOPED_TRACE(t.what);
        win.prompts_.records.clear();
        win.prompts_.button_answers.push_back(QMessageBox::Save);
        win.prompts_.file_answers.push_back(t.file_answer);
        win.w->close();
        // The question and the Save As dialog make two records. The missing folder adds an error
        // box, which makes three.
        ASSERT_EQ(win.prompts_.records.size(), t.file_answer.contains("missing") ? 3u : 2u);
        EXPECT_EQ(win.prompts_.records[0].text,
            QString::fromUtf8("The untitled structure has changes that are not saved."));
        EXPECT_EQ(win.prompts_.records[0].informative_text, "Save them before closing?");
        EXPECT_EQ(win.prompts_.records[1].kind, PromptKind::save_file);
        EXPECT_EQ(win.w->isVisible(), !t.closes);
        EXPECT_EQ(win.w->has_unsaved_edits(), !t.closes);
    }
    // The records are cleared at the start of each try, so this covers only the last one, the save
    // that worked.
    EXPECT_EQ(win.prompts_.of_kind(PromptKind::critical).size(), 0u);
    EXPECT_EQ(structure_io::load_structure(dir / "a.tjson").table_rows.at(0).at(0), "GaAs");

    // An edited example is named by the example it came from.
    win.w->load_structure_from_path(QUORVANE_RESOURCE_DIR "/structures/quantum_devices/gaas_algaas_qw.tjson");
    // The window object still exists after closing, so it can be used again. The edit is needed
    // because an untouched example would raise no question.
    win.table()->item(0, 1)->setText("5");
    win.prompts_.records.clear();
    win.prompts_.button_answers.push_back(QMessageBox::Cancel);
    win.w->action_new->trigger();
    ASSERT_EQ(win.prompts_.records.size(), 1u);
    EXPECT_EQ(win.prompts_.records[0].text,
        QString::fromUtf8(
            "The untitled structure (from “gaas_algaas_qw.tjson”) has changes that are not saved."));
    EXPECT_EQ(win.prompts_.records[0].informative_text, "Save them before starting a new structure?");
    // Cancel must leave the edited example exactly where it was.
    EXPECT_EQ(win.cell(0, 1), "5");
}

// What marks the structure as edited: a cell, a row, any of the sixteen form
// fields, C-V settings accepted for a run that differ from those the structure
// holds. What does not: tool tips, canonical names written back by a run,
// accepting the settings held, cancelling the C-V settings, opening, saving
// and starting anew.
TEST(UnsavedEdits, WhatCountsAsAnEdit)
{
    const fs::path dir = scratch("what_edits");
    Window win;
    // The material is typed in lower case on purpose, so that the run has a name to write back.
    win.fill({ { "gaas", "100", "", "", "1e17" }, { "substrate: GaAs", "", "", "", "1e17" } });
    win.save_as(dir / "s.tjson");
    ASSERT_FALSE(win.w->has_unsaved_edits());

    // A run writes the material back as "GaAs" and sets tool tips: no edit.
    ASSERT_TRUE(win.w->build_sim_input()) << to_std(win.boxes().join("\n"));
    EXPECT_EQ(win.cell(0, 0), "GaAs");
    win.w->_refresh_table_guidance();
    win.table()->item(0, 1)->setToolTip("a note");
    EXPECT_FALSE(win.w->has_unsaved_edits());

    // A C-V sweep whose settings dialog answers `answer`; every point fails at once.
    const auto run_cv = [&](std::optional<structure_io::Json> answer) {
        // The replacement dialog returns the settings together with a flag for acceptance, so an
        // empty answer means that the user cancelled.
        win.w->cv_settings_prompt = [answer](QWidget*, const std::optional<nlohmann::ordered_json>&) {
            return std::make_pair(answer, answer.has_value());
        };
        // Throwing at once keeps the sweep quick. Only accepting the settings matters here, not
        // the result.
        win.w->solve_fn = [](SimulationInput&, const RunPoissonOptions&) -> SolveResult {
            throw InvalidValueError("no convergence");
        };
        win.w->run_simulation();
    };
    // A structure with the C-V option on, which saves the settings it holds.
    CVSettings held;
    // Start and stop are equal in the held settings, and the other set differs from them only in
    // its stop value. That one difference must be enough to count as an edit.
    held.v_start = 0.0;
    held.v_stop = 0.0;
    held.v_step = 0.05;
    CVSettings other = held;
    other.v_stop = -1.0;
    win.w->save_structure_current(); // "GaAs" as the run wrote it
    // Switching C-V on is an edit in itself. The save that follows makes it part of the file, so
    // the runs below start from an unedited structure.
    win.ui().cvButton->setChecked(true);
    win.w->_last_cv_settings = held;
    win.save_as(dir / "cv.tjson");
    // The file must really hold the settings, since the last edit in the table below loads them
    // from here.
    ASSERT_EQ(structure_io::load_structure(dir / "cv.tjson").form.at("cv_settings"), held.to_dict());
    for (const auto& [what, answer] : { std::pair { "the same settings", std::optional(held.to_dict()) },
             std::pair { "cancelled", std::optional<structure_io::Json>() } }) {
        SCOPED_TRACE(what);
        run_cv(answer);
        EXPECT_FALSE(win.w->has_unsaved_edits());
        EXPECT_EQ(win.w->_last_cv_settings, held);
    }

    MainWindowForm& ui = win.ui();
    // Each entry makes one change to a freshly loaded s.tjson. Typed values have to differ from
    // what the file holds, while toggles change the state whatever it was.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        { "cell text",
            [&] {
                win.table()->item(0, 1)->setText("90");
            } },
        { "new cell",
            [&] {
                win.table()->setItem(0, 2, new QTableWidgetItem("30"));
            } },
        { "Add row",
            [&] {
                win.w->add_lines();
            } },
        { "Delete row",
            [&] {
                // Deleting acts on the current row, so a cell has to be made current first.
                win.table()->setCurrentCell(0, 0);
                win.w->delete_line();
            } },
        { "barrier",
            [&] {
                ui.heightEdit->setPlainText("0.9");
            } },
        { "boundary value",
            [&] {
                ui.contactEdit->setPlainText("0.1");
            } },
        { "temperature",
            [&] {
                ui.temperatureEdit->setPlainText("77");
            } },
        { "Schrödinger start",
            [&] {
                ui.schStartEdit->setPlainText("5");
            } },
        { "Schrödinger stop",
            [&] {
                ui.schEndEdit->setPlainText("50");
            } },
        { "Schrödinger mesh",
            [&] {
                ui.schMeshEdit->setPlainText("1");
            } },
        { "surface model",
            [&] {
                ui.barrierBox->setCurrentText("ohmic");
            } },
        { "carriers",
            [&] {
                ui.carrierBox->setCurrentText("no holes");
            } },
        { "mesh unit",
            [&] {
                ui.schScaleBox->setCurrentText("Nanometers");
            } },
        { "mesh spacing",
            [&] {
                ui.meshDxCombo->setCurrentText("0.25 nm");
            } },
        { "fully ionised",
            [&] {
                ui.ionisedButton->toggle();
            } },
        { "material doping",
            [&] {
                win.w->material_doping_checkbox->toggle();
            } },
        { "C-V",
            [&] {
                ui.cvButton->toggle();
            } },
        { "quantised states",
            [&] {
                ui.schQuantBox->toggle();
            } },
        { "quantum feedback",
            [&] {
                ui.schFeedbackBox->toggle();
            } },
        { "Γ states",
            [&] {
                ui.directBox->toggle();
            } },
        { "accepted C-V settings",
            [&] {
                // This entry replaces s.tjson with cv.tjson, since C-V has to be on and settings
                // have to be held before a run can accept different ones. An ASSERT in here leaves
                // only the lambda, not the whole test.
                win.w->load_structure_from_path(to_qstring(dir / "cv.tjson"));
                ASSERT_EQ(win.w->_last_cv_settings, held);
                ASSERT_FALSE(win.w->has_unsaved_edits());
                run_cv(other.to_dict());
                EXPECT_EQ(win.w->_last_cv_settings, other);
            } },
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        // Reloading before each edit keeps them independent: without it, the first edit would mark
        // the window for all that follow.
        win.w->load_structure_from_path(to_qstring(dir / "s.tjson"));
        ASSERT_FALSE(win.w->has_unsaved_edits());
        edit();
        EXPECT_TRUE(win.w->has_unsaved_edits());
    }
    // Saving, New and the Clear Form button leave a structure without edits.
    win.w->save_structure_current();
    // The last edit left accepted C-V settings unsaved, so this shows that saving clears that kind
    // of change too.
    EXPECT_FALSE(win.w->has_unsaved_edits());
    win.ui().temperatureEdit->setPlainText("4");
    win.w->clear_all();
    EXPECT_FALSE(win.w->has_unsaved_edits());
    EXPECT_EQ(test::shown_title(*win.w), "Quorvane - Untitled");
}

TEST(WindowClipboard, CopyPasteCutOnTheLayerTable)
{
    Window win;
    win.fill({ { "GaAs", "10", "", "", "1e17", "", "", "" }, { "AlGaAs", "20", "30", "", "", "", "", "" },
        { "GaAs", "30", "", "", "", "", "", "" }, { "substrate: GaAs", "", "", "", "", "", "", "" } });
    QTableWidget* t = win.table();

    // Two disjoint ranges: the bounding box with empty fields between.
    t->clearSelection();
    // The selection is (0,0) and (1,2), so the box around it covers rows 0 to 1 and columns 0 to
    // 2. Only the selected cells give text: "GaAs" and two empty fields, then two empty fields and
    // "30".
    t->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    t->setRangeSelected(QTableWidgetSelectionRange(1, 2, 1, 2), true);
    win.w->_table_copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "GaAs\t\t\n\t\t30");

    // A spreadsheet block overwrites from the current cell.
    QApplication::clipboard()->setText("a\tb\r\nc\td\r\n");
    t->clearSelection();
    // The block lands with "a" at (1,5), "b" at (1,6), "c" at (2,5) and "d" at (2,6). The line
    // break at its end must not count as a third row, so the table stays at four rows.
    t->setCurrentCell(1, 5);
    win.w->_table_paste();
    EXPECT_EQ(win.cell(1, 5), "a");
    EXPECT_EQ(win.cell(2, 6), "d");
    EXPECT_EQ(t->rowCount(), 4);

    // Cut whole rows 1..2, paste above row 0: moved.
    t->clearSelection();
    // The selection has to span every column. That makes it a cut of whole rows, which removes
    // them instead of only emptying their cells.
    t->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, t->columnCount() - 1), true);
    win.w->_table_cut();
    EXPECT_EQ(t->rowCount(), 2);
    t->clearSelection();
    t->setCurrentCell(0, 0);
    win.w->_table_paste();
    QStringList order;
    for (int r = 0; r < t->rowCount(); ++r)
        order << win.cell(r, 0);
    // The cut left GaAs and the substrate. Pasting whole rows inserts them above the current row
    // instead of overwriting it, which gives AlGaAs, GaAs, GaAs, substrate.
    EXPECT_EQ(order, (QStringList { "AlGaAs", "GaAs", "GaAs", "substrate: GaAs" }));
    // The "a" pasted earlier into column 5 has moved with its row, so the rows travel with all
    // their cells and not just the material.
    EXPECT_EQ(win.cell(0, 5), "a");

    // Signals are live again: a typed substrate row gets its note on every cell.
    t->item(1, 0)->setText("substrate: Si");
    EXPECT_EQ(t->item(1, 1)->toolTip(), MainWindow::_substrate_reference_note());
}

} // namespace quorvane::gui
