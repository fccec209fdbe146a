// SPDX-License-Identifier: MIT
// The application start inside the program's own application object: the
// icon search, the font pre-warm task, and a solve that fails from the Run
// button reaching the crash box through notify with the window left usable.
#include "app/application.hpp"
#include "app/crash_handler.hpp"
#include "app/run_app.hpp"
#include "gui/common/monospace_font.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/window_state.hpp"
#include "gui/main_window/main_window.hpp"
#include "model/errors.hpp"
#include "support/files.hpp"
#include "support/widget_test_main.hpp"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvane {
namespace {

using gui::PromptKind;

/// Writes an icon file (a real PNG, or bytes that are no image) under `dir`/assets.
void put_icon(const QString& dir, bool readable)
{
    QDir().mkpath(dir + "/assets");
    const QString path = dir + "/assets/tarvex_solver_icon_1024.png";
    if (readable) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(readable ? Qt::red : Qt::blue);
        ASSERT_TRUE(img.save(path));
    } else {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
}

TEST(AppIcon, FirstReadableCandidateWinsAndNothingWithoutOne)
{
    enum class Icon { none, readable, broken };
    struct Case {
        const char* what;
        Icon exe_icon, unit_icon;
        bool exe_known;
        std::optional<int> expected; ///< 0: the executable's folder, 1: the unit folder
    };
    const Case cases[] = {
        { "no icon anywhere", Icon::none, Icon::none, true, std::nullopt },
        { "both present: the executable's folder first", Icon::readable, Icon::readable, true, 0 },
        { "unreadable beside the executable: the next one", Icon::broken, Icon::readable, true, 1 },
        { "unreadable everywhere: no icon", Icon::broken, Icon::broken, true, std::nullopt },
        { "executable unknown: only the unit folder", Icon::readable, Icon::readable, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString exe_dir = tmp.path() + "/bin";
        const QString unit_dir = tmp.path() + "/unit";
        QDir().mkpath(exe_dir);
        QDir().mkpath(unit_dir);
        if (c.exe_icon != Icon::none)
            put_icon(exe_dir, c.exe_icon == Icon::readable);
        if (c.unit_icon != Icon::none)
            put_icon(unit_dir, c.unit_icon == Icon::readable);
        // Tell the two readable files apart by size.
        if (c.unit_icon == Icon::readable) {
            QImage big(48, 48, QImage::Format_ARGB32);
            big.fill(Qt::green);
            ASSERT_TRUE(big.save(unit_dir + "/assets/tarvex_solver_icon_1024.png"));
        }
        const auto icon = app_icon_from(c.exe_known ? exe_dir + "/quorvane" : QString(), unit_dir);
        ASSERT_EQ(icon.has_value(), c.expected.has_value());
        if (icon) {
            const QSize largest = icon->availableSizes().value(0);
            EXPECT_EQ(largest.width(), *c.expected == 0 ? 16 : 48);
        }
    }
}

TEST(FontPrewarm, FillsTheFontListsOnceOnItsOwnThreadAndIsJoinedOnDestruction)
{
    FontPrewarm::_warm(); // on this thread: no error escapes

    const std::thread::id ui_thread = std::this_thread::get_id();
    std::atomic<int> runs = 0;
    std::thread::id ran_on;
    QStringList families;
    {
        FontPrewarm warm([&] {
            ++runs;
            ran_on = std::this_thread::get_id();
            FontPrewarm::_warm();
            families = QFontDatabase::families(); // the lists as the warm left them
        });
        EXPECT_EQ(runs, 0) << "nothing runs before start";
        warm.start();
        warm.start(); // a second start changes nothing
    } // joined here, before the application object goes: the task has ended
    EXPECT_EQ(runs, 1);
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_NE(ran_on, ui_thread) << "the font lists are built off the user-interface thread";
    // The lists a first plot or report needs: the faces the windows draw with.
    ASSERT_FALSE(families.isEmpty());
    EXPECT_TRUE(families.contains(QFontInfo(QApplication::font()).family()))
        << QFontInfo(QApplication::font()).family().toStdString();
    EXPECT_TRUE(families.contains(QFontInfo(gui::monospace_font()).family()))
        << QFontInfo(gui::monospace_font()).family().toStdString();
}

TEST(RunFromTheButton, FailingSolveReachesTheCrashBoxAndTheWindowStaysUsable)
{
    QTemporaryDir settings;
    gui::set_settings_folder(settings.path());
    gui::ScriptedPrompts prompts;
    gui::ScopedPrompts use(prompts);
    app::install();

    gui::MainWindow w;
    w.ui.tableWidget->setRowCount(2);
    w.ui.tableWidget->setItem(0, 0, new QTableWidgetItem("GaAs"));
    w.ui.tableWidget->setItem(0, 1, new QTableWidgetItem("100"));
    w.ui.tableWidget->setItem(0, 4, new QTableWidgetItem("1e17"));
    w.ui.tableWidget->setItem(1, 0, new QTableWidgetItem("substrate: GaAs"));
    int solves = 0;
    w.solve_fn = [&solves](SimulationInput&, const RunPoissonOptions&) -> SolveResult {
        ++solves;
        throw Error("solve_tridiagonal: singular matrix (zero pivot in row 3)");
    };
    w.show();
    QTest::mouseClick(w.ui.runButton, Qt::LeftButton);

    EXPECT_EQ(solves, 1);
    ASSERT_EQ(prompts.records.size(), 1u);
    EXPECT_EQ(prompts.records[0].kind, PromptKind::critical);
    EXPECT_EQ(prompts.records[0].title, "Quorvane");
    EXPECT_EQ(prompts.records[0].text, "An unexpected error occurred.");
    EXPECT_TRUE(prompts.records[0].informative_text.contains("singular matrix (zero pivot in row 3)"))
        << prompts.records[0].informative_text.toStdString();
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_TRUE(w.findChildren<QProgressDialog*>().isEmpty());
    EXPECT_FALSE(w.plot_dlg);
    EXPECT_FALSE(w._results_dlg);

    // The window goes on: the next Run solves for real.
    w.solve_fn = {};
    QTest::mouseClick(w.ui.runButton, Qt::LeftButton);
    EXPECT_EQ(prompts.records.size(), 1u);
    EXPECT_TRUE(w.plot_dlg);

    // A request value the solve refuses is the user's mistake: a warning with
    // its reason, logged as a WARNING entry, never the crash box. (The log
    // keeps the entries of earlier runs: count what this part adds.)
    const auto entries = [](const std::string& what) {
        return test::count_of(test::read_file(app::log_file_path()), what);
    };
    const std::size_t warnings = entries("[WARNING]");
    const std::size_t refusals = entries("[WARNING] tarvex: Invalid input: The temperature (temperature_K)");
    const std::size_t faults = entries("[CRITICAL] tarvex: Unhandled exception");
    w.solve_fn = [](SimulationInput&, const RunPoissonOptions&) -> SolveResult {
        throw RequestValueError("The temperature (temperature_K) must be between 0.001 and 10000 K, got "
                                "1e+300.");
    };
    QTest::mouseClick(w.ui.runButton, Qt::LeftButton);
    ASSERT_EQ(prompts.records.size(), 2u);
    EXPECT_EQ(prompts.records[1].kind, PromptKind::warning);
    EXPECT_EQ(prompts.records[1].title, "Invalid input");
    EXPECT_TRUE(prompts.records[1].text.startsWith("The temperature (temperature_K)"))
        << prompts.records[1].text.toStdString();
    EXPECT_TRUE(w.plot_dlg);

    // An invalid-value error of the solver's own making is a fault of the
    // program, not the user's: the crash box and a CRITICAL entry.
    w.solve_fn = [](SimulationInput&, const RunPoissonOptions&) -> SolveResult {
        throw InvalidValueError("Schrodinger region index window is reversed (i0 9 > i1 3)");
    };
    QTest::mouseClick(w.ui.runButton, Qt::LeftButton);
    ASSERT_EQ(prompts.records.size(), 3u);
    EXPECT_EQ(prompts.records[2].kind, PromptKind::critical);
    EXPECT_EQ(prompts.records[2].text, "An unexpected error occurred.");
    EXPECT_TRUE(prompts.records[2].informative_text.contains("index window is reversed"));

    EXPECT_EQ(entries("[WARNING] tarvex: Invalid input: The temperature (temperature_K)"), refusals + 1);
    EXPECT_EQ(entries("[WARNING]"), warnings + 1);
    EXPECT_EQ(entries("[CRITICAL] tarvex: Unhandled exception"), faults + 1);
}

} // namespace
} // namespace quorvane

int main(int argc, char** argv)
{
    return quorvane::test::run_widget_tests<quorvane::app::Application>(argc, argv);
}
