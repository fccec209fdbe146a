// SPDX-License-Identifier: MIT
// The Run action and where its results go: single solves routed to the
// reused band-diagram and Schrödinger windows and one model-results window,
// the failure paths of a single solve, the C-V road (cancel, run, stop,
// errors, a sweep that kept nothing, progress labels), the solver-warning
// boxes with their session opt-out, the window title, the frame's menu
// entries, the About and Licence boxes, and a shipped example solved end to
// end (pictures of the windows with QUORVANE_SCREENSHOT_DIR set).
#include "cv/cv_runner.hpp"
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/common/app_version.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/common/window_state.hpp"
#include "gui/cv/cv_plot_dialog.hpp"
#include "gui/cv/cv_results_dialog.hpp"
#include "gui/documents/settings_json.hpp"
#include "gui/main_window/main_window.hpp"
#include "gui/results/poisson_results_dialog.hpp"
#include "gui/schrodinger/schrodinger_dialog.hpp"
#include "gui/sweep/sweep_dialog.hpp"
#include "model/errors.hpp"
#include "support/shown_title.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace quorvane::gui {
namespace {

using Rows = std::vector<std::vector<QString>>;
using Json = nlohmann::ordered_json;

/// A 100 nm n-GaAs layer under a 0.8 eV Schottky contact: solves in a few milliseconds.
const Rows SCHOTTKY_ROWS = {
    { "GaAs", "100", "", "", "1e17" },
    { "substrate: GaAs", "", "", "", "1e17" },
};

/// Every test process runs the standard edition, as the program does, and
/// gets a settings store of its own (tests run in parallel under one home).
bool private_settings()
{
    // A function-local static lives until the process ends, so the folder named to the settings
    // store still exists for the last test and is removed at exit.
    static QTemporaryDir dir;
    // The static initialiser runs the body on the first call and not again. Settings written by
    // one test are therefore still there for the next one in the same process, which is why tests
    // that store something remove their key at the end.
    static const bool once = [] {
        qputenv("TARVEX_ENABLE_PHOTOCATHODE", "0");
        set_settings_folder(dir.path());
        return true;
    }();
    return once;
}

/// A constructed window with scripted prompts that records every box.
struct Window {
    // Members are initialised in the order they are declared: the settings folder and the
    // environment variable come first, then the scripted prompts, and the main window last. Moving
    // `w` up would construct it before the private store and the prompts are in place. Destruction
    // runs the other way, so the window goes while its prompts still exist.
    bool settings_ready = private_settings();
    ScriptedPrompts prompts_;
    ScopedPrompts use { prompts_ };
    std::unique_ptr<MainWindow> w = std::make_unique<MainWindow>();
    // A shortcut into the window owned by `w`. It has to be declared after `w`, and it would
    // dangle if a test replaced that window.
    MainWindowForm& ui = w->ui;
    // Counted by the hook that solve_with() installs. A test that assigns `solve_fn` itself has to
    // count for itself.
    int solves = 0;

    // Leaves a structure that can be run at once: the given rows under a Schottky contact with a
    // 0.8 eV barrier. Both inputs are set after construction, so they override whatever surface
    // model the window restored from the settings.
    explicit Window(const Rows& rows = SCHOTTKY_ROWS)
    {
        fill(rows);
        ui.barrierBox->setCurrentText("schottky");
        ui.heightEdit->setPlainText("0.8");
    }
    void fill(const Rows& rows)
    {
        // Going through zero rows drops the old items first. Setting only the new count would keep
        // earlier texts in cells that the new rows leave empty, because empty strings are skipped
        // below and get no item.
        ui.tableWidget->setRowCount(0);
        ui.tableWidget->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
                if (!rows[r][c].isEmpty())
                    ui.tableWidget->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    /// Every solve runs the real pipeline, then `edit` changes its result.
    void solve_with(std::function<void(SolveResult&)> edit)
    {
        // `edit` is captured by value because the hook outlives this call. The count goes up
        // before the solve, so a solve that throws is counted too, and `edit` already sees the
        // number of the current solve. A null `edit` leaves the real result as it is.
        w->solve_fn = [this, edit](SimulationInput& sim, const RunPoissonOptions& opt) {
            ++solves;
            SolveResult out = run_poisson(sim, opt);
            if (edit)
                edit(out);
            return out;
        };
    }
    // One "title: text" entry per recorded box, streamed into failure messages so that an
    // unexpected box can be read in the test log.
    QStringList boxes() const
    {
        QStringList out;
        for (const auto& r : prompts_.records)
            out << r.title + ": " + r.text;
        return out;
    }
    // Counts the windows of one type that belong directly to the main window; a dialog owned by
    // another dialog is not included.
    template <class T>
    int count_children()
    {
        // An object released with deleteLater() stays a child until its deferred delete is
        // delivered, and no event loop runs between these checks. Without this flush, windows
        // already replaced or closed would still be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return static_cast<int>(w->findChildren<T*>(Qt::FindDirectChildrenOnly).size());
    }
};

// The legend texts of the curves in the band diagram, in the order the dialog keeps them. Tests
// use them to tell which curves a run has drawn.
std::vector<std::string> line_labels(const PlotDialog& dlg)
{
    std::vector<std::string> out;
    for (const auto& item : dlg._line_items)
        out.push_back(item.label);
    return out;
}

// Compares whole labels: "Fermi" does not match "Fermi energy".
bool has(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// ---------------------------------------------------------------- construction and menus

TEST(RunControlFrame, ConstructionStartsWithoutResultWindowsAndCompletesTheMenus)
{
    Window f;
    MainWindow& w = *f.w;
    EXPECT_FALSE(w.plot_dlg);
    EXPECT_FALSE(w.schr_dlg);
    EXPECT_FALSE(w._results_dlg);
    EXPECT_FALSE(w._suppress_contact_warnings);
    EXPECT_FALSE(w._suppress_bgn_warnings);
    EXPECT_FALSE(w._last_cv_settings);

    // File: New first, Exit last (with the platform's Quit key); Help: About.
    const QList<QAction*> file = f.ui.menuFile->actions();
    // Fatal on purpose: first() and last() below must not be called on an empty list.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(file.first(), w.action_new);
    ASSERT_TRUE(w.action_quit);
    EXPECT_EQ(file.last(), w.action_quit);
    EXPECT_EQ(w.action_quit->text(), "E&xit");
    // Compared with the standard key rather than a literal such as Ctrl+Q, since the binding
    // differs between platforms.
    EXPECT_EQ(w.action_quit->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(f.ui.actionAbout->text(), "&About Quorvane");

    // Exit closes the window (closing is what saves its state); the fixture's
    // rows are unsaved edits, which are let go.
    w.show();
    // The answer has to be queued before the action is triggered, because the question comes up,
    // and is answered from the script, inside trigger().
    f.prompts_.button_answers.push_back(QMessageBox::Discard);
    w.action_quit->trigger();
    EXPECT_FALSE(w.isVisible());
}

// Writes saved interface defaults straight into the settings store, constructs a window and checks
// that the surface model, its contact field and the mesh spacing agree with each other.
TEST(RunControlFrame, RestoredSurfaceModelIsSetUpOnceForThatMode)
{
    struct Case {
        const char* boundary;
        const char* mesh;
        QString model, mesh_shown;
        bool contact_enabled;
    };
    // Each row holds the stored boundary and mesh, then the model and mesh expected on screen and
    // whether the contact field is enabled. In the second row "3 nm" is stored and "0.5 nm" is
    // shown; in the third the stored model gives way to "schottky".
    const Case cases[] = {
        { "contact bias", "0.25 nm", "contact bias", "0.25 nm", false },
        { "surface charge", "3 nm", "surface charge", "0.5 nm",
            true }, // a spacing not in the list is skipped
        { "photoresponse", "0.5 nm", "schottky", "0.5 nm", true }, // not offered in this build
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boundary);
        // Needed here although Window calls it as well: the next statement writes to the store
        // before a Window exists, and the store must already be the private one.
        private_settings();
        app_settings()->setValue(MainWindow::UI_DEFAULTS_SETTINGS_KEY,
            settings_json_text(Json { { "boundary", c.boundary }, { "mesh_dx", c.mesh } }));
        Window f;
        // Window() switches to Schottky for the run tests; look at what construction left.
        auto w = std::make_unique<MainWindow>();
        EXPECT_EQ(w->ui.barrierBox->currentText(), c.model);
        // An unset key becomes an empty string, which matches none of the expected models, so it
        // is reported as a plain mismatch instead of an exception.
        EXPECT_EQ(w->_bc_current_key.value_or(""), c.model);
        EXPECT_EQ(w->ui.contactEdit->isEnabled(), c.contact_enabled);
        EXPECT_EQ(w->ui.meshDxCombo->currentText(), c.mesh_shown);
        EXPECT_FALSE(w->plot_dlg);
        // The store is shared by the tests of this process; a default left behind would be
        // restored by the next window built.
        app_settings()->remove(MainWindow::UI_DEFAULTS_SETTINGS_KEY);
    }
}

// Opens the sweep tool, closes it and opens it again: the second opening has to bring back the
// same dialog object rather than build another one.
TEST(RunControlFrame, ParameterSweepEntryOpensOneSweepWindow)
{
    Window f;
    QAction* sweep = f.w->action_sweep;
    ASSERT_TRUE(sweep);
    const QList<QAction*> file = f.ui.menuFile->actions();
    EXPECT_EQ(file.indexOf(sweep), file.indexOf(f.w->action_quit) - 2); // separator, then Exit
    EXPECT_TRUE(sweep->statusTip().endsWith("sheet density)"));
    EXPECT_EQ(sweep->toolTip(), sweep->statusTip());
    // The entry has to stay enabled under each of these surface models, not only under the one the
    // fixture selects.
    for (const char* model : { "ohmic", "contact bias", "schottky" }) {
        f.ui.barrierBox->setCurrentText(model);
        EXPECT_TRUE(sweep->isEnabled()) << model;
    }

    sweep->trigger();
    // A QPointer becomes null when its dialog is destroyed, so the checks after close() also show
    // that closing only hid the window.
    QPointer<SweepDialog> first = f.w->_sweep_dialog;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    first->close();
    sweep->trigger();
    EXPECT_EQ(f.w->_sweep_dialog, first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(f.count_children<SweepDialog>(), 1);
    EXPECT_TRUE(f.prompts_.records.empty());
}

// Sets the fields behind the title directly, so the paths in the table need not exist on disk. The
// table also fixes the precedence: with both a path and a template name set, the file name is
// shown and the template is not mentioned.
TEST(RunControlFrame, WindowTitleFollowsTheDocument)
{
    struct Case {
        std::optional<QString> path;
        std::optional<QString> template_name;
        bool edited;
        QString title;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, false, "Quorvane - Untitled" },
        { std::nullopt, "gaas_schottky_diode.tjson", false,
            "Quorvane - Untitled (from gaas_schottky_diode.tjson)" },
        { std::nullopt, "", false, "Quorvane - Untitled (from )" }, // set but empty still names a template
        { "/tmp/work/hemt.tjson", "gaas_schottky_diode.tjson", false, "Quorvane - hemt.tjson" },
        // Unsaved edits show as a star after the name.
        { "/tmp/work/hemt.tjson", std::nullopt, true, "Quorvane - hemt.tjson*" },
        { std::nullopt, std::nullopt, true, "Quorvane - Untitled*" },
    };
    Window f;
    for (const Case& c : cases) {
        f.w->_current_structure_path = c.path;
        f.w->_template_source_name = c.template_name;
        f.w->_update_window_title();
        // Set in each case, also to false, so that the star of one case does not carry over to the
        // next. With "hemt.tjson" and true the title ends in "hemt.tjson*".
        f.w->_set_unsaved_edits(c.edited);
        EXPECT_EQ(test::shown_title(*f.w), c.title);
    }
}

// ---------------------------------------------------------------- single solve and routing

TEST(RunControlSingleSolve, ResultsGoToReusedWindowsAndOneModelResultsWindow)
{
    Window f;
    // Surface-model solves carry no quasi-Fermi levels: the band diagram
    // must open all the same, with the Fermi level drawn instead.
    f.solve_with([](SolveResult& out) {
        // Both are optionals; emptying them after a real solve gives the band diagram a result
        // without quasi-Fermi levels while the rest stays physically consistent.
        out.Fn_eV.reset();
        out.Fp_eV.reset();
    });
    f.w->run_simulation();
    // run_simulation() returns only after the solve, so the count can be checked straight away. If
    // the input was refused instead, the message lists the boxes that said why.
    ASSERT_EQ(f.solves, 1) << f.boxes().join("\n").toStdString();
    EXPECT_TRUE(f.prompts_.records.empty()) << f.boxes().join("\n").toStdString();
    QPointer<PlotDialog> plot = f.w->plot_dlg;
    ASSERT_TRUE(plot);
    EXPECT_TRUE(plot->isVisible());
    EXPECT_EQ(plot->parent(), f.w.get());
    const auto labels = line_labels(*plot);
    EXPECT_TRUE(has(labels, "Conduction band"));
    EXPECT_TRUE(has(labels, "Fermi energy"));
    EXPECT_FALSE(has(labels, "Quasi Fn"));
    // No Schrödinger stage was asked for: no Schrödinger window.
    EXPECT_FALSE(f.w->schr_dlg);
    ASSERT_TRUE(f.w->_results_dlg);
    // The results window must not block the main window, since the user goes on to change inputs
    // and run again beside it.
    EXPECT_FALSE(f.w->_results_dlg->isModal());

    // The user switches the log scale on; the next runs switch it off again
    // and fill the same window object.
    plot->chk_log_density->setChecked(true);
    f.w->run_simulation();
    f.w->run_simulation();
    EXPECT_EQ(f.solves, 3);
    EXPECT_EQ(f.w->plot_dlg, plot);
    EXPECT_FALSE(plot->chk_log_density->isChecked());
    EXPECT_EQ(f.count_children<PlotDialog>(), 1);
    // The model-results window is made anew on each run, unlike the band diagram, so three runs
    // must still leave one. The count flushes deferred deletes first, so a replaced window that
    // was only scheduled for deletion is not held against it.
    EXPECT_EQ(f.count_children<PoissonResultsDialog>(), 1);
    // The one window left has to be the one the main window points to, not a survivor of an
    // earlier run.
    EXPECT_EQ(f.w->findChild<PoissonResultsDialog*>(), f.w->_results_dlg.data());
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_EQ(f.count_children<QProgressDialog>(), 0);
}

// Runs twice in one window, first with a real Schrödinger stage and then with a stage made to
// fail, to see what the second run does to the window the first one opened.
TEST(RunControlSingleSolve, SchrodingerWindowReusedAndAFailedStageWarns)
{
    Window f;
    f.ui.schQuantBox->setChecked(true);
    // The region runs from 0 to 60 nm in steps of 1 nm, inside the fixture's 100 nm layer, so the
    // first run has a region it can solve.
    f.ui.schStartEdit->setPlainText("0");
    f.ui.schEndEdit->setPlainText("60");
    f.ui.schMeshEdit->setPlainText("1");
    // Captured by reference in the hook, so setting it to true later changes the next run without
    // installing another hook.
    bool fail_stage = false;
    f.solve_with([&fail_stage](SolveResult& out) {
        if (fail_stage) {
            // A failed stage is modelled as the run reports it: no Schrödinger result, a message
            // in its place, and the Poisson part of the result left intact.
            out.schrodinger.reset();
            out.schrodinger_error = "InvalidValueError: the Schrödinger window lies outside the structure";
        }
    });
    f.w->run_simulation();
    ASSERT_TRUE(f.prompts_.records.empty()) << f.boxes().join("\n").toStdString();
    QPointer<SchrodingerDialog> schr = f.w->schr_dlg;
    ASSERT_TRUE(schr);
    EXPECT_TRUE(schr->isVisible());
    QPointer<PoissonResultsDialog> first_results = f.w->_results_dlg;

    fail_stage = true;
    f.w->run_simulation();
    ASSERT_EQ(f.prompts_.records.size(), 1u);
    EXPECT_EQ(f.prompts_.records[0].kind, PromptKind::warning);
    EXPECT_EQ(f.prompts_.records[0].title, QString::fromUtf8("Schrödinger error"));
    EXPECT_EQ(f.prompts_.records[0].text,
        QString::fromUtf8("InvalidValueError: the Schrödinger window lies outside the structure"));
    // The open Schrödinger window is reused but no longer shows the earlier
    // run's states; a new model-results window still opens.
    EXPECT_EQ(f.w->schr_dlg, schr);
    EXPECT_FALSE(schr->last_out());
    EXPECT_EQ(schr->table->rowCount(), 0);
    EXPECT_EQ(schr->summary_label->text(),
        QString::fromUtf8("No Schrödinger results available.\n\nInvalidValueError: the Schrödinger window "
                          "lies outside the structure"));
    ASSERT_TRUE(f.w->_results_dlg);
    // The old pointer may be null by now if its window has been deleted. The check before this one
    // makes sure the new pointer is not null, so the two cannot compare equal by both being empty.
    EXPECT_NE(f.w->_results_dlg, first_results);
}

// With "Find quantised states" on, a region the solve cannot use is skipped
// by the solve: the run says so, naming start and stop, and the Schrödinger
// window stops showing the last run's states. With the option off nothing is
// said and the window keeps what it showed.
TEST(RunControlSingleSolve, UnusableSchrodingerRegionWarnsAndClearsTheStates)
{
    struct Case {
        const char* start;
        const char* stop;
        bool states_on;
        QString message; ///< empty: no box
    };
    const QString tail =
        " cannot be used. The stop depth must be greater than the start depth and greater than 0 nm.";
    // The three refused regions each break the rule differently: 110 to 85 runs backwards, 85 to
    // 85 has no width, and -20 to 0 runs forwards but its stop is not greater than 0 nm. The last
    // row repeats the first with the option off, where the same numbers must pass without a word.
    const Case cases[] = {
        { "110", "85", true,
            QString::fromUtf8("No quantised states were solved: the Schrödinger region from start 110 nm to "
                              "stop 85 nm")
                + tail },
        { "85", "85", true,
            QString::fromUtf8("No quantised states were solved: the Schrödinger region from start 85 nm to "
                              "stop 85 nm")
                + tail },
        { "-20", "0", true,
            QString::fromUtf8("No quantised states were solved: the Schrödinger region from start -20 nm to "
                              "stop 0 nm")
                + tail },
        { "110", "85", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " to " + c.stop + (c.states_on ? "" : ", states off"));
        Window f;
        // No change to the result; the hook is installed only to count the solves.
        f.solve_with(nullptr);
        // The shipped quantum well: bound states in its region 80-120 nm.
        f.w->load_structure_from_path(
            QUORVANE_RESOURCE_DIR "/structures/quantum_devices/gaas_algaas_qw.tjson");
        ASSERT_TRUE(f.ui.schQuantBox->isChecked());
        f.w->run_simulation();
        ASSERT_TRUE(f.prompts_.records.empty()) << f.boxes().join("\n").toStdString();
        QPointer<SchrodingerDialog> schr = f.w->schr_dlg;
        ASSERT_TRUE(schr && schr->last_out());
        const int states = schr->table->rowCount();
        // The later check for zero rows means something only if this first run did list states.
        ASSERT_GT(states, 0);
        const QString summary = schr->summary_label->text();
        QPointer<PoissonResultsDialog> first_results = f.w->_results_dlg;

        f.ui.schQuantBox->setChecked(c.states_on);
        f.ui.schStartEdit->setPlainText(c.start);
        f.ui.schEndEdit->setPlainText(c.stop);
        // A row count cannot be -1, so if no box shows, the value stays at -1 and the check for 0
        // fails instead of passing by accident.
        int states_behind_the_box = -1;
        // Samples the table at the moment a box is recorded. Looking after run_simulation() could
        // not tell whether the old states were cleared before the box or only once it had been
        // closed.
        f.prompts_.on_box = [&](const ScriptedPrompts::Record&) {
            states_behind_the_box = schr->table->rowCount();
        };
        f.w->run_simulation();
        // One solve for the good run and one for this run: the unusable region drops only the
        // quantum stage, and the structure is still solved.
        EXPECT_EQ(f.solves, 2);
        ASSERT_TRUE(f.w->_results_dlg);
        EXPECT_NE(f.w->_results_dlg, first_results) << "the run itself went on";
        EXPECT_EQ(f.w->schr_dlg, schr);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(f.prompts_.records.empty()) << f.boxes().join("\n").toStdString();
            // With the option off, the second run must not touch the window: same number of rows
            // and the same summary as after the first run.
            EXPECT_EQ(schr->table->rowCount(), states);
            EXPECT_EQ(schr->summary_label->text(), summary);
            continue;
        }
        ASSERT_EQ(f.prompts_.records.size(), 1u) << f.boxes().join("\n").toStdString();
        EXPECT_EQ(f.prompts_.records[0].kind, PromptKind::warning);
        EXPECT_EQ(f.prompts_.records[0].title, QString::fromUtf8("Schrödinger region"));
        EXPECT_EQ(f.prompts_.records[0].text, c.message);
        EXPECT_EQ(states_behind_the_box, 0) << "cleared before the box shows";
        EXPECT_FALSE(schr->last_out());
        EXPECT_EQ(schr->table->rowCount(), 0);
        EXPECT_EQ(schr->summary_label->text(),
            QString::fromUtf8("No Schrödinger results available.\n\n") + c.message);
        // Nor does the report: the earlier run's "Region … nm · … points" line is gone.
        const QString region_line = summary.section('\n', 0, 0);
        EXPECT_TRUE(region_line.startsWith("Region ")) << region_line.toStdString();
        EXPECT_FALSE(schr->build_report_text().contains(region_line));
        // Toggling a plot switch redraws nothing old.
        schr->chk_split_channels->toggle();
        EXPECT_EQ(schr->table->rowCount(), 0);
    }
}

// A fault of the program inside the solve is not the user's to mend: it goes
// on to the uncaught-error handling, after the cursor and the progress dialog.
TEST(RunControlSingleSolve, FailingSolveRestoresCursorClosesProgressAndPropagates)
{
    // Each entry pairs a name for the failure message with a function that throws one kind of
    // exception; the test expects the same clean-up and the same passing on of the exception for
    // all of them.
    const std::vector<std::pair<const char*, std::function<void()>>> faults = {
        { "core error",
            [] {
                throw Error("solve_tridiagonal: singular matrix (zero pivot in row 3)");
            } },
        { "lookup",
            [] {
                throw LookupError("GaAs: no parameter 'me'");
            } },
        { "library",
            [] {
                throw std::runtime_error("vector::_M_range_check");
            } },
        // The solver raises invalid-value errors of its own making too: they
        // are faults of the program, not refusals of the user's values.
        { "invalid value of the program",
            [] {
                throw InvalidValueError("channel solve: LAPACK dstevr failed (info 3)");
            } },
    };
    for (const auto& [what, raise] : faults) {
        Window f;
        bool progress_seen = false;
        // `raise` is a structured binding, which a C++17 lambda cannot capture by reference
        // default, hence the explicit copy. Throwing from the hook puts the fault where a real one
        // would arise, with the progress dialog and the wait cursor already up.
        f.w->solve_fn = [&, raise = raise](SimulationInput&, const RunPoissonOptions&) -> SolveResult {
            // Recorded from inside the solve: the checks that the cursor and dialog are gone
            // afterwards count only if both were there in the first place. The cursor pointer is
            // tested before its shape is read.
            progress_seen = f.w->_spec_progress && QApplication::overrideCursor()
                && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            raise();
            // Not reached, since each entry throws; it only gives the lambda the value its return
            // type asks for.
            return {};
        };
        EXPECT_THROW(f.w->run_simulation(), std::exception) << what;
        EXPECT_TRUE(progress_seen) << what;
        EXPECT_FALSE(QApplication::overrideCursor()) << what;
        EXPECT_FALSE(f.w->_spec_progress) << what;
        EXPECT_EQ(f.count_children<QProgressDialog>(), 0) << what;
        EXPECT_TRUE(f.prompts_.records.empty()) << what;
        EXPECT_FALSE(f.w->plot_dlg) << what;
        EXPECT_FALSE(f.w->_results_dlg) << what;
    }
}

// A request value the solve refuses is an input mistake: one warning with
// the solve's message, logged once as a warning, the cursor back and the progress dialog
// gone before it shows, no solver-warning box, and the windows of the last
// good run kept as they were.
TEST(RunControlSingleSolve, RefusedRequestWarnsAndKeepsTheEarlierWindows)
{
    Window f;
    // Switches the hook: while it is empty the real solver runs, and once it holds a text the
    // solve throws a RequestValueError with that text.
    std::optional<std::string> refusal;
    bool cursor_back_at_box = false;
    f.w->solve_fn = [&](SimulationInput& sim, const RunPoissonOptions& opt) {
        if (refusal)
            throw RequestValueError(*refusal);
        SolveResult out = run_poisson(sim, opt);
        // Makes the good run raise a solver-warning box. The refused runs must then show exactly
        // one box, so a contact warning repeated there would be noticed.
        out.contact_warnings = std::vector<std::string> { "contact note" };
        return out;
    };
    f.prompts_.on_box = [&](const ScriptedPrompts::Record&) {
        // Both must be gone while the box is open, not merely after the run: a wait cursor or
        // progress dialog over the message would get in the user's way.
        cursor_back_at_box = !QApplication::overrideCursor() && !f.w->_spec_progress;
    };
    f.w->run_simulation();
    ASSERT_TRUE(f.w->plot_dlg && f.w->_results_dlg) << f.boxes().join("\n").toStdString();
    const QPointer<PlotDialog> plot = f.w->plot_dlg;
    const QPointer<PoissonResultsDialog> results = f.w->_results_dlg;
    // The curve and the report of the good run are copied as values, so a window refilled in place
    // would show up as a difference even though its pointer stayed the same.
    const auto drawn = plot->_last_plot_kwargs->Ec_eV;
    const QString report = results->_report_body();
    // Drops the contact-warning box of the good run so that the loop can expect exactly one record
    // per refused run.
    f.prompts_.records.clear();

    std::vector<std::string> logged;
    // Diverts the program's warning log into `logged` for the loop. Comparing the whole list with
    // one entry checks the wording and also that the line is not written twice.
    set_warning_log([&](LogLevel, const std::string& line) {
        logged.push_back(line);
    });
    for (const char* message :
        { "Layer 2 (GaAs): the thickness (thickness_nm) must be 0 nm or more, got -50.0.",
            "Layer 1 (GaAs): at the temperature (temperature_K) of 5000.0 K the band gap is -1.076 eV; a "
            "layer's band gap must stay above 0 eV at the temperature of the solve. Use a lower "
            "temperature." }) {
        refusal = message;
        cursor_back_at_box = false;
        logged.clear();
        ASSERT_NO_THROW(f.w->run_simulation()) << message;
        EXPECT_EQ(logged, std::vector<std::string> { std::string("Invalid input: ") + message });
        ASSERT_EQ(f.prompts_.records.size(), 1u) << f.boxes().join("\n").toStdString();
        EXPECT_EQ(f.prompts_.records[0].kind, PromptKind::warning);
        EXPECT_EQ(f.prompts_.records[0].title, "Invalid input");
        EXPECT_EQ(f.prompts_.records[0].text, QString::fromUtf8(message));
        EXPECT_TRUE(cursor_back_at_box) << message;
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_EQ(f.count_children<QProgressDialog>(), 0);
        EXPECT_EQ(f.w->plot_dlg, plot);
        EXPECT_EQ(f.w->_results_dlg, results);
        EXPECT_EQ(plot->_last_plot_kwargs->Ec_eV, drawn);
        EXPECT_EQ(results->_report_body(), report);
        f.prompts_.records.clear();
    }
    // Removes the collector, which holds a reference to the local `logged` and must not be called
    // after this test has returned.
    set_warning_log({});
}

// A materials file whose alloy has no mobility curves solves, but its
// transport report cannot be made: a warning names the layer and the curve
// (the run used to say so in the crash box), and the results open.
TEST(RunControlSingleSolve, AlloyWithoutMobilityCurvesWarnsAndStillOpensTheResults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // Takes the shipped materials file and removes one curve from one alloy. The rest of the
        // database stays complete, so the solve itself still works and only the transport report
        // lacks something.
        std::ifstream in(std::string(QUORVANE_RESOURCE_DIR) + "/materials.json");
        Json db = Json::parse(in);
        for (Json& m : db["materials"])
            if (m["name"] == "AlGaAs")
                m["curves"].erase("emo");
        // The stream is a temporary: it is closed, and the file fully written, at the end of this
        // statement, before the window below needs the data.
        std::ofstream(dir.filePath("materials.json").toStdString()) << db.dump(2);
    }
    const QString before = QDir::currentPath();
    // The run is made from the folder that holds the edited file. The current folder belongs to
    // the whole process, so the former one is noted first.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    Window f(Rows { { "AlGaAs", "100", "30", "", "1e17" }, { "substrate: GaAs", "", "", "", "1e17" } });
    ASSERT_NO_THROW(f.w->run_simulation());
    // Put back before the checks below, which may leave the test early. Later tests would
    // otherwise run in a folder that is deleted together with `dir`.
    QDir::setCurrent(before);
    ASSERT_EQ(f.prompts_.records.size(), 1u) << f.boxes().join("\n").toStdString();
    EXPECT_EQ(f.prompts_.records[0].kind, PromptKind::warning);
    EXPECT_EQ(f.prompts_.records[0].title, "Transport report not available");
    EXPECT_EQ(f.prompts_.records[0].text,
        "Layer 1 (AlGaAs): the materials file gives AlGaAs no curve 'emo' (the electron mobility), which the "
        "transport report reads for a layer without an entered mobility.");
    ASSERT_TRUE(f.w->plot_dlg);
    ASSERT_TRUE(f.w->_results_dlg);
}

// The thickness "abc" is no number, so reading the table has to fail before a solve, a wait cursor
// or a result window comes up. The message counts rows from 1, as the user sees them.
TEST(RunControlSingleSolve, BadTableStopsBeforeAnyDialog)
{
    Window f(Rows { { "GaAs", "abc" } });
    f.w->solve_fn = [&](SimulationInput&, const RunPoissonOptions&) -> SolveResult {
        // Records the failure without leaving the function: the ASSERT macros return void and
        // cannot be used in a lambda that returns a SolveResult.
        ADD_FAILURE() << "no solve expected";
        return {};
    };
    f.w->run_simulation();
    ASSERT_EQ(f.prompts_.records.size(), 1u);
    EXPECT_TRUE(f.prompts_.records[0].text.contains("Row 1")) << f.prompts_.records[0].text.toStdString();
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_FALSE(f.w->plot_dlg);
}

// ---------------------------------------------------------------- solver warnings

TEST(SolverWarnings, JoinedByBlankLinesWithASessionOptOutPerKind)
{
    Window f;
    MainWindow& w = *f.w;
    auto& p = f.prompts_;

    // A run without warnings passes empty lists, which must not bring up an empty box.
    w._show_contact_warnings({});
    w._show_bgn_warnings({});
    EXPECT_TRUE(p.records.empty());

    w._show_contact_warnings({ "only one" });
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].text, "only one");
    EXPECT_EQ(p.records[0].kind, PromptKind::warning);
    EXPECT_EQ(p.records[0].title, "Biased contacts need a junction");
    EXPECT_EQ(p.records[0].check_box_text, "Don't show this again for this session");
    EXPECT_FALSE(w._suppress_contact_warnings); // closed unchecked: shown again next time

    // The scripted user ticks the check box on the next prompt. From then on contact warnings are
    // dropped: the call with "silenced" leaves the count at 2.
    p.check_box_answers = { true };
    w._show_contact_warnings({ "a", "b", "c" });
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[1].text, "a\n\nb\n\nc");
    EXPECT_TRUE(w._suppress_contact_warnings);
    w._show_contact_warnings({ "silenced" });
    EXPECT_EQ(p.records.size(), 2u);

    // The other kind keeps its own switch.
    w._show_bgn_warnings({ "Band-gap narrowing not modelled for InP (peak 1e19 cm^-3)" });
    ASSERT_EQ(p.records.size(), 3u);
    EXPECT_EQ(p.records[2].kind, PromptKind::information);
    EXPECT_EQ(p.records[2].title, "Band-gap narrowing not modelled");
    w._show_feedback_warnings({ "feedback" });
    ASSERT_EQ(p.records.size(), 4u);
    // The feedback box has a title of its own and still shows although contact warnings are
    // switched off.
    EXPECT_EQ(p.records[3].title, "Quantum feedback did not settle");
}

// Puts all three kinds of warning into one real result and checks the order of their boxes, and
// that the first comes before the band diagram exists.
TEST(SolverWarnings, ARunShowsContactBandGapAndFeedbackWarningsBeforeTheWindows)
{
    Window f;
    f.solve_with([](SolveResult& out) {
        out.contact_warnings = std::vector<std::string> { "contact one", "contact two" };
        out.bgn_warnings = std::vector<std::string> { "bgn one" };
        out.quantum_feedback_warnings = std::vector<std::string> { "feedback one" };
    });
    // Starts as true so that the check fails if the hook is not called, rather than passing
    // because nothing was observed.
    bool windows_open_at_first_box = true;
    f.prompts_.on_box = [&](const ScriptedPrompts::Record&) {
        // Only the first box is sampled; later ones leave the flag alone.
        if (f.prompts_.records.size() == 1)
            windows_open_at_first_box = static_cast<bool>(f.w->plot_dlg);
    };
    f.w->run_simulation();
    ASSERT_EQ(f.prompts_.records.size(), 3u);
    EXPECT_EQ(f.prompts_.records[0].title, "Biased contacts need a junction");
    EXPECT_EQ(f.prompts_.records[0].text, "contact one\n\ncontact two");
    EXPECT_EQ(f.prompts_.records[1].title, "Band-gap narrowing not modelled");
    EXPECT_EQ(f.prompts_.records[2].title, "Quantum feedback did not settle");
    EXPECT_EQ(f.prompts_.records[2].kind, PromptKind::warning);
    EXPECT_EQ(f.prompts_.records[2].text, "feedback one");
    EXPECT_FALSE(windows_open_at_first_box);
    EXPECT_TRUE(f.w->plot_dlg);
}

// ---------------------------------------------------------------- C-V road

/// Settings of a short sweep: 0, -0.05, ... `n` points.
Json sweep_map(int n, double step = -0.05)
{
    CVSettings s;
    s.v_start = 0.0;
    s.v_step = step;
    // The end voltage of `n` equally spaced points: n = 3 with a step of -0.05 stops at -0.1 and
    // visits 0, -0.05 and -0.1. A step of 0 gives a stop of 0, which the error test uses to have
    // the sweep refused.
    s.v_stop = step * (n - 1);
    s.max_sweep_seconds = 0.0;
    return s.to_dict();
}

// The run window switched to C-V. The settings dialog is replaced by queued answers, and the
// progress text is noted at each solve, so a whole sweep runs without a user.
struct CVWindow : Window {
    // One entry for each time the settings dialog would have opened: what it was offered as
    // starting values, empty when nothing is remembered.
    std::vector<std::optional<Json>> defaults_seen;
    // What the user enters and whether the dialog was accepted, used in order. A test must queue
    // one answer for each run it starts, since front() on an empty deque is undefined.
    std::deque<std::pair<std::optional<Json>, bool>> answers;
    QStringList labels;

    CVWindow()
    {
        ui.cvButton->setChecked(true);
        w->cv_settings_prompt = [this](QWidget* parent, const std::optional<Json>& defaults) {
            EXPECT_EQ(parent, w.get());
            defaults_seen.push_back(defaults);
            auto a = answers.front();
            answers.pop_front();
            return a;
        };
        // Runs after each point's solve but before the sweep reports the point as done, so the
        // label read is the one the user saw while the point was being solved. A test that calls
        // solve_with() again replaces this and collects no labels.
        solve_with([this](SolveResult&) {
            if (w->_cv_progress)
                labels << w->_cv_progress->labelText();
        });
    }
};

// Cancelling must leave no trace: no solve, no box, no window and nothing remembered for the next
// dialog.
TEST(RunControlCV, CancelledSettingsDialogDoesNothing)
{
    CVWindow f;
    f.answers.push_back({ std::nullopt, false });
    f.w->run_simulation();
    ASSERT_EQ(f.defaults_seen.size(), 1u);
    EXPECT_FALSE(f.defaults_seen[0]); // no remembered settings: the dialog's own defaults
    EXPECT_EQ(f.solves, 0);
    EXPECT_TRUE(f.prompts_.records.empty());
    EXPECT_FALSE(f.w->_last_cv_settings);
    // Holds only because the tests that store this key also remove it; they share one settings
    // store.
    EXPECT_FALSE(app_settings()->contains("cv_defaults"));
    EXPECT_EQ(f.count_children<CVPlotDialog>(), 0);
}

TEST(RunControlCV, CompletedSweepsOpenANewWindowPairEachAndRememberTheSettings)
{
    CVWindow f;
    f.answers.push_back({ sweep_map(3), true });
    f.w->run_simulation();
    ASSERT_TRUE(f.prompts_.records.empty()) << f.boxes().join("\n").toStdString();
    // One solve for each voltage point.
    EXPECT_EQ(f.solves, 3);
    EXPECT_EQ(f.labels,
        QStringList({ "Solving C-V point 1 of 3 at V = 0 V", "Solving C-V point 2 of 3 at V = -0.05 V",
            "Solving C-V point 3 of 3 at V = -0.1 V" }));
    EXPECT_FALSE(f.w->_cv_progress);
    EXPECT_EQ(f.count_children<QProgressDialog>(), 0);
    EXPECT_EQ(f.count_children<CVPlotDialog>(), 1);
    EXPECT_EQ(f.count_children<CVResultsDialog>(), 1);
    ASSERT_TRUE(f.w->_last_cv_settings);
    // The stop value comes from -0.05 * 2, so it is compared within floating-point rounding.
    EXPECT_DOUBLE_EQ(f.w->_last_cv_settings->v_stop, -0.1);
    EXPECT_TRUE(app_settings()->contains("cv_defaults"));
    // The C-V road leaves the single-solve windows alone.
    EXPECT_FALSE(f.w->plot_dlg);
    EXPECT_FALSE(f.w->_results_dlg);

    // The next dialog starts from the remembered settings; a second sweep adds a second pair.
    f.answers.push_back({ sweep_map(3), true });
    f.w->run_simulation();
    ASSERT_EQ(f.defaults_seen.size(), 2u);
    ASSERT_TRUE(f.defaults_seen[1]);
    // Compared as whole settings, so a field lost on the way back into the dialog would be noticed
    // as well.
    EXPECT_EQ(*f.defaults_seen[1], f.w->_last_cv_settings->to_dict());
    // Sweeps keep their earlier windows so that they can be compared, where a single solve reuses
    // or replaces its own.
    EXPECT_EQ(f.count_children<CVPlotDialog>(), 2);
    EXPECT_EQ(f.count_children<CVResultsDialog>(), 2);
    app_settings()->remove("cv_defaults");
}

TEST(RunControlCV, StopEndsTheSweepAtTheNextPointAndShowsWhatItHas)
{
    CVWindow f;
    f.answers.push_back({ sweep_map(5), true });
    // Replaces the fixture's hook. The counter is raised before this runs, so 2 means the second
    // point has been solved but not yet reported.
    f.solve_with([&f](SolveResult&) {
        if (f.solves == 2 && f.w->_cv_progress)
            f.w->_cv_progress->cancel(); // the user presses Stop during the second point
    });
    f.w->run_simulation();
    // Cancelling does not interrupt the solve in progress; the sweep notices it when it next
    // reports progress. Two of the five points are therefore solved and a third is not started.
    EXPECT_EQ(f.solves, 2);
    ASSERT_EQ(f.prompts_.records.size(), 1u);
    const auto& box = f.prompts_.records[0];
    EXPECT_EQ(box.kind, PromptKind::information);
    EXPECT_EQ(box.title, "C-V sweep stopped");
    // The text is checked from both ends, which leaves the number of completed points between them
    // open.
    EXPECT_TRUE(box.text.startsWith("Stopped by user.\n\nCompleted ")) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(" of 5 requested points.")) << box.text.toStdString();
    EXPECT_EQ(f.count_children<CVPlotDialog>(), 1);
    EXPECT_EQ(f.count_children<CVResultsDialog>(), 1);
    app_settings()->remove("cv_defaults");
}

// Two errors at different stages. The text "zero" as a voltage fails while the settings are
// converted, before they are remembered. A step of 0 converts, is remembered, and is refused only
// when the sweep starts.
TEST(RunControlCV, ErrorsAreShownAsCVErrorAndOpenNoWindow)
{
    struct Case {
        const char* what;
        Json map;
        QString message;
        bool remembered; ///< the settings were accepted before the error
    };
    Json bad_number = sweep_map(3);
    bad_number["v_start"] = "zero";
    const Case cases[] = {
        { "settings that do not convert", bad_number, "", false },
        { "a sweep that raises", sweep_map(3, 0.0), "v_step must be non-zero.", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVWindow f;
        f.answers.push_back({ c.map, true });
        f.w->run_simulation();
        ASSERT_EQ(f.prompts_.records.size(), 1u);
        EXPECT_EQ(f.prompts_.records[0].kind, PromptKind::warning);
        EXPECT_EQ(f.prompts_.records[0].title, "CV error");
        // An empty expected message stands for wording that is not fixed here; it is enough that
        // the text names the field at fault.
        if (!c.message.isEmpty())
            EXPECT_EQ(f.prompts_.records[0].text, c.message);
        else
            EXPECT_TRUE(f.prompts_.records[0].text.contains("v_start"))
                << f.prompts_.records[0].text.toStdString();
        EXPECT_EQ(static_cast<bool>(f.w->_last_cv_settings), c.remembered);
        // The stored settings have to agree with the ones in memory: either both are kept or
        // neither is.
        EXPECT_EQ(app_settings()->contains("cv_defaults"), c.remembered);
        EXPECT_EQ(f.count_children<QProgressDialog>(), 0);
        EXPECT_EQ(f.count_children<CVPlotDialog>(), 0);
        EXPECT_EQ(f.count_children<CVResultsDialog>(), 0);
        app_settings()->remove("cv_defaults");
    }
}

TEST(RunControlCV, SweepThatKeptNoPointShowsAnInformationBoxNotEmptyWindows)
{
    CVWindow f;
    Json map = sweep_map(2);
    map["max_consecutive_failures"] = 10; // every point fails, but the sweep runs to its end
    f.answers.push_back({ map, true });
    // The same exception type leaves run_simulation() in a single solve, but within a sweep it
    // counts as one failed point. The sweep goes on to the next voltage and quotes the first
    // failure at the end.
    f.w->solve_fn = [&f](SimulationInput&, const RunPoissonOptions&) -> SolveResult {
        ++f.solves;
        throw InvalidValueError("no convergence at this bias");
    };
    f.w->run_simulation();
    // Both points were tried: a limit of 10 failures in a row cannot be reached with two points.
    EXPECT_EQ(f.solves, 2);
    ASSERT_EQ(f.prompts_.records.size(), 1u) << f.boxes().join("\n").toStdString();
    EXPECT_EQ(f.prompts_.records[0].kind, PromptKind::information);
    EXPECT_EQ(f.prompts_.records[0].title, "C-V sweep");
    EXPECT_EQ(f.prompts_.records[0].text,
        "The C-V sweep kept no voltage point: every point failed.\n\nCompleted 2 of 2 requested points."
        "\n\nFirst failure: [ERROR InvalidValueError: no convergence at this bias]");
    EXPECT_EQ(f.count_children<CVPlotDialog>(), 0);
    EXPECT_EQ(f.count_children<CVResultsDialog>(), 0);
    app_settings()->remove("cv_defaults");
}

TEST(RunControlCV, ProgressLabelsAndRange)
{
    struct Case {
        int done, total;
        double v;
        const char* state;
        int maximum, value;
        const char* label;
    };
    // While solving, the label names the point after the finished ones, so 50 done of 51 reads
    // "point 51"; once done, it names the finished count itself. Voltages keep four significant
    // digits: 1.23456 becomes 1.235 and 12345.6 becomes 1.235e+04. With a total of 0 the maximum
    // is 1, because a range of 0 to 0 would turn the bar into a busy indicator.
    const Case cases[] = {
        { 0, 51, 0.0, "Solving", 51, 0, "Solving C-V point 1 of 51 at V = 0 V" },
        { 3, 51, -0.04, "Done", 51, 3, "Done C-V point 3 of 51 at V = -0.04 V" },
        // At its maximum the dialog resets itself (value -1), as the last point ends.
        { 51, 51, -1.0, "Done", 51, -1, "Done C-V point 51 of 51 at V = -1 V" },
        { 50, 51, 1.23456, "Solving", 51, 50, "Solving C-V point 51 of 51 at V = 1.235 V" },
        { 0, 3, 12345.6, "Solving", 3, 0, "Solving C-V point 1 of 3 at V = 1.235e+04 V" },
        { 0, 0, 0.0, "Solving", 1, 0, "Solving C-V point 0 of 0 at V = 0 V" }, // never past the total
    };
    Window f;
    // Stands in for the dialog a sweep would have made, so that cv_progress() can be called
    // directly without solving.
    f.w->_cv_progress = new QProgressDialog("Running C-V sweep...", "Stop", 0, 1, f.w.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // True tells the sweep to go on; after cancel() below the same call returns false, and
        // that is how Stop reaches the sweep.
        EXPECT_TRUE(f.w->cv_progress(c.done, c.total, c.v, c.state));
        EXPECT_EQ(f.w->_cv_progress->maximum(), c.maximum);
        EXPECT_EQ(f.w->_cv_progress->value(), c.value);
        EXPECT_EQ(f.w->_cv_progress->labelText(), c.label);
    }
    f.w->_cv_progress->cancel();
    EXPECT_FALSE(f.w->cv_progress(1, 3, 0.0, "Solving"));
    delete f.w->_cv_progress.data();
}

// ---------------------------------------------------------------- About and Licence

TEST(AboutBox, EveryInsertedValueIsEscaped)
{
    // The revision text holds markup on purpose. The box shows rich text, so an unescaped value
    // would be rendered as an image tag instead of being read as characters.
    const QString text = MainWindow::about_text(
        "Quorvane - 1D Semiconductor Solver", "Version 1.0.0 (standard build)", "<img src=x onerror=1>&7");
    EXPECT_TRUE(text.contains("Materials database revision &lt;img src=x onerror=1&gt;&amp;7"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("<img"));
    EXPECT_TRUE(text.startsWith("<center><b><u>Quorvane - 1D Semiconductor Solver</u></b><br><br>"
                                "Version 1.0.0 (standard build)<br>"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("© 2026 The Quorvane developers")));
    // The program name goes through the same escaping as the revision.
    EXPECT_TRUE(MainWindow::about_text("a<b", "v", "r").contains("a&lt;b"));
}

TEST(AboutBox, LicenceButtonOpensTheLicenceBoxAndCloseOpensNothing)
{
    Window f;
    auto& p = f.prompts_;
    f.ui.actionAbout->trigger(); // closed with Close
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].title, "About Quorvane");
    EXPECT_EQ(p.records[0].text_format, Qt::RichText);
    EXPECT_EQ(p.records[0].action_button_text, "Licence");
    EXPECT_TRUE(
        p.records[0].text.contains(to_qstring(version_string()) + "<br>Materials database revision "));

    // Presses the extra button on the next box. The second About box and the licence box it opens
    // add two records to the first one, so the licence text is at index 2.
    p.action_button_answers = { true };
    f.w->about_box();
    ASSERT_EQ(p.records.size(), 3u);
    EXPECT_EQ(p.records[2].title, "Licence");
    EXPECT_EQ(p.records[2].text_format, Qt::RichText);
    const QString licence = p.records[2].text;
    EXPECT_TRUE(licence.contains("MIT licence"));
    EXPECT_TRUE(licence.contains("GNU General Public License"));
    EXPECT_TRUE(licence.contains(QString::fromUtf8("Copyright © 2026 The Quorvane developers")));
    // The exact number of entries in the licence list: adding or dropping one in the box means
    // changing it here too.
    EXPECT_EQ(licence.count("<li>"), 8);
    EXPECT_TRUE(licence.contains("provided &quot;as is&quot;"));
}

// ---------------------------------------------------------------- end to end

TEST(EndToEnd, ShippedSchottkyDiodeRunsThroughTheRealSolverIntoItsWindows)
{
    // Called directly because this test does not use the Window fixture, whose rows and barrier
    // would stand in the way of the shipped file. It has to come before the main window is
    // constructed.
    private_settings();
    ScriptedPrompts prompts;
    ScopedPrompts use(prompts);
    MainWindow w;
    w.resize(1100, 720);
    w.show();
    w.load_structure_from_path(
        MainWindow::_bundled_structures_dir() + "/semiconductor_devices/gaas_schottky_diode.tjson");
    // The streamed text is evaluated only when the assertion fails, so records[0] is not read from
    // an empty list.
    ASSERT_TRUE(prompts.records.empty()) << prompts.records[0].text.toStdString();
    EXPECT_EQ(test::shown_title(w), "Quorvane - Untitled (from gaas_schottky_diode.tjson)");
    EXPECT_EQ(w.ui.barrierBox->currentText(), "schottky");
    // Goes through the real button rather than run_simulation(), so the connection from the button
    // to the run is tested too.
    QTest::mouseClick(w.ui.runButton, Qt::LeftButton);
    ASSERT_TRUE(prompts.records.empty()) << prompts.records[0].text.toStdString();

    ASSERT_TRUE(w.plot_dlg);
    const auto labels = line_labels(*w.plot_dlg);
    for (const char* l : { "Conduction band", "Valence band", "Intrinsic level", "Electron density (cm⁻³)",
             "Hole density (cm⁻³)", "Electric field (V/cm)" })
        EXPECT_TRUE(has(labels, l)) << l;
    // An n-type Schottky diode: the conduction band stands 0.8 eV above the Fermi level at the metal.
    ASSERT_TRUE(w.plot_dlg->_last_plot_kwargs && w.plot_dlg->_last_plot_kwargs->Ec_eV);
    // The first mesh point lies at the metal contact. The 0.02 eV tolerance leaves room for the
    // discretisation instead of asking for the barrier exactly.
    EXPECT_NEAR(w.plot_dlg->_last_plot_kwargs->Ec_eV->front(), 0.8, 0.02);

    ASSERT_TRUE(w._results_dlg);
    const QString report = w._results_dlg->_report_body();
    for (const char* block : { "== Electrostatics ==", "== Boundary Conditions ==", "== Layer Transport ==" })
        EXPECT_TRUE(report.contains(block)) << block << "\n" << report.toStdString();
    EXPECT_TRUE(report.contains("schottky", Qt::CaseInsensitive)) << report.toStdString();

    // Pictures of what the user sees after the run: set QUORVANE_SCREENSHOT_DIR.
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Lets pending layout and paint events finish, so that the pictures show the final windows.
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(dir + "/run_main_window.png"));
    EXPECT_TRUE(w.plot_dlg->grab().save(dir + "/run_band_diagram.png"));
    EXPECT_TRUE(w._results_dlg->grab().save(dir + "/run_model_results.png"));
    // On a real (virtual) X server, the whole screen with every window in its place.
    // (No window manager places them there: lay them out side by side.)
    if (QGuiApplication::platformName() == "xcb") {
        w.move(0, 0);
        // Placed from the frame of the main window, including its decoration: the band diagram 20
        // pixels to its right, the results 20 pixels below it, so that none covers another.
        w.plot_dlg->move(w.frameGeometry().right() + 20, 0);
        w._results_dlg->move(0, w.frameGeometry().bottom() + 20);
        // Moves reach the X server asynchronously; grabbing at once could catch the windows at
        // their old places.
        QTest::qWait(300);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/run_screen.png"));
    }
}

// The counterpart with the quantum stage on: the shipped well has to load with its option ticked
// and end with bound states in the Schrödinger table, beside the usual two windows.
TEST(EndToEnd, ShippedQuantumWellFillsTheSchrodingerWindow)
{
    private_settings();
    ScriptedPrompts prompts;
    ScopedPrompts use(prompts);
    MainWindow w;
    w.show();
    w.load_structure_from_path(
        MainWindow::_bundled_structures_dir() + "/quantum_devices/gaas_algaas_qw.tjson");
    ASSERT_TRUE(prompts.records.empty()) << prompts.records[0].text.toStdString();
    // Checks the loaded file rather than the run: with the option off, an empty Schrödinger table
    // further down would be misleading.
    ASSERT_TRUE(w.ui.schQuantBox->isChecked());
    QTest::mouseClick(w.ui.runButton, Qt::LeftButton);
    for (const auto& r : prompts.records) // only solver warnings may appear, never an error box
        EXPECT_NE(r.kind, PromptKind::critical) << r.text.toStdString();
    ASSERT_TRUE(w.schr_dlg);
    EXPECT_TRUE(w.schr_dlg->isVisible());
    EXPECT_GT(w.schr_dlg->table->rowCount(), 0); // bound states listed
    ASSERT_TRUE(w.plot_dlg && w._results_dlg);
    if (const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QApplication::processEvents();
        EXPECT_TRUE(w.schr_dlg->grab().save(dir + "/run_schrodinger.png"));
    }
}

} // namespace
} // namespace quorvane::gui
