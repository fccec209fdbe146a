// SPDX-License-Identifier: MIT
// Where the result windows of shipped examples open on a real X server with
// a window manager, with a fresh profile and the main window where it opens
// first (centred): the positions are read after the window manager has
// framed and placed each window, which the offscreen platform (no frames, no
// window manager, every position taken as given) cannot show. Run through
// scripts/with-window-manager at several screen sizes.
// Set QUORVANE_SCREENSHOT_DIR to also write the screen as the user sees it.
#include "gui/common/prompts.hpp"
#include "gui/common/window_state.hpp"
#include "gui/cv/cv_plot_dialog.hpp"
#include "gui/cv/cv_results_dialog.hpp"
#include "gui/main_window/main_window.hpp"
#include "gui/sweep/sweep_dialog.hpp"
#include "model/simulation_input.hpp"
#include "support/user_geometry.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane::gui {
namespace {

QString geometry_text(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

/// Lets the window manager frame and place what was shown: until no window
/// moved for a while (at most two seconds).
void settle(const QWidget& main)
{
    QList<QRect> before;
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(100);
        QList<QRect> now;
        for (const QWidget* o : main.findChildren<QWidget*>())
            if (o->isWindow() && o->isVisible())
                now << o->frameGeometry();
        now << main.frameGeometry();
        if (i >= 3 && now == before)
            return;
        before = now;
    }
}

std::vector<QWidget*> result_windows(const MainWindow& w)
{
    std::vector<QWidget*> out;
    for (QWidget* o : w.findChildren<QWidget*>())
        if (o->isWindow() && o->isVisible())
            out.push_back(o);
    return out;
}

/// Every result window on the screen's available area, no larger than it,
/// no narrower than its contents need (its minimum size hint) and apart from
/// every other: no two title bars at the same place.
void expect_apart_and_on_screen(const MainWindow& w, const char* what)
{
    SCOPED_TRACE(what);
    const QRect avail = w.screen()->availableGeometry();
    const int title = std::max(12, w.geometry().top() - w.frameGeometry().top());
    const std::vector<QWidget*> windows = result_windows(w);
    ASSERT_FALSE(windows.empty());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const QRect f = windows[i]->frameGeometry();
        const std::string name = windows[i]->windowTitle().toStdString() + " "
            + geometry_text(f).toStdString() + " on " + geometry_text(avail).toStdString();
        EXPECT_TRUE(avail.contains(f)) << name;
        EXPECT_LE(windows[i]->width(), avail.width()) << name;
        EXPECT_LE(windows[i]->height(), avail.height()) << name;
        EXPECT_GE(windows[i]->width(), windows[i]->minimumSizeHint().width()) << name;
        EXPECT_GE(windows[i]->height(), windows[i]->minimumSizeHint().height()) << name;
        for (std::size_t j = 0; j < i; ++j) {
            const QRect g = windows[j]->frameGeometry();
            EXPECT_TRUE(std::abs(f.left() - g.left()) >= title || std::abs(f.top() - g.top()) >= title)
                << name << " stands on " << windows[j]->windowTitle().toStdString()
                << geometry_text(g).toStdString();
        }
    }
}

void screenshot(const char* name)
{
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QScreen* s = QGuiApplication::primaryScreen();
    EXPECT_TRUE(s->grabWindow(0).save(dir + "/" + name
        + QStringLiteral("_%1x%2.png").arg(s->geometry().width()).arg(s->geometry().height())));
}

struct FreshProfile : ::testing::Test {
    QTemporaryDir settings;
    ScriptedPrompts prompts;
    ScopedPrompts use { prompts };
    std::unique_ptr<MainWindow> w;

    void SetUp() override
    {
        set_settings_folder(settings.path());
        w = std::make_unique<MainWindow>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        settle(*w);
    }
    void open(const char* example)
    {
        w->load_structure_from_path(MainWindow::_bundled_structures_dir() + "/" + example);
        ASSERT_TRUE(prompts.records.empty()) << prompts.records[0].text.toStdString();
    }
};

TEST_F(FreshProfile, QuantumWellResultWindowsStandApart)
{
    open("quantum_devices/gaas_algaas_qw.tjson");
    QTest::mouseClick(w->ui.runButton, Qt::LeftButton);
    ASSERT_TRUE(prompts.records.empty()) << prompts.records[0].text.toStdString();
    ASSERT_TRUE(w->plot_dlg && w->schr_dlg && w->_results_dlg);
    settle(*w);
    expect_apart_and_on_screen(*w, "quantum well");
    screenshot("quantum_well");
}

struct CVSweeps : FreshProfile {
    void SetUp() override
    {
        FreshProfile::SetUp();
        prepare();
    }
    /// The shipped Schottky profile with "C-V sweep" ticked, the settings accepted as given.
    void prepare()
    {
        open("cv_devices/gaas_schottky_cv_profile.tjson");
        w->ui.cvButton->setChecked(true);
        w->cv_settings_prompt = [](QWidget*, const std::optional<nlohmann::ordered_json>&) {
            CVSettings s;
            s.v_start = 0.0;
            s.v_step = -0.25;
            s.v_stop = -1.0;
            s.max_sweep_seconds = 0.0;
            return std::pair { std::optional(s.to_dict()), true };
        };
    }
    void sweep()
    {
        QTest::mouseClick(w->ui.runButton, Qt::LeftButton);
        ASSERT_TRUE(prompts.records.empty()) << prompts.records[0].text.toStdString();
        settle(*w);
    }
    std::vector<CVPlotDialog*> open_plots() const
    {
        std::vector<CVPlotDialog*> out;
        for (CVPlotDialog* p : w->findChildren<CVPlotDialog*>())
            if (p->isVisible())
                out.push_back(p);
        return out;
    }
};

// Four in a row: on a screen with little room beside the main window each
// further window was narrowed by one step, down to a sliver with its text cut.
TEST_F(CVSweeps, EachSweepOpensItsWindowsApartFromTheOthersAtTheirSize)
{
    const std::string sweeps[] = { "first sweep", "second sweep", "third sweep", "fourth sweep" };
    for (const std::string& name : sweeps) {
        sweep();
        expect_apart_and_on_screen(*w, name.c_str());
    }
    EXPECT_EQ(open_plots().size(), 4);
    EXPECT_EQ(w->findChildren<CVResultsDialog*>().size(), 4);
    for (const CVResultsDialog* r : w->findChildren<CVResultsDialog*>())
        EXPECT_GE(r->tabs->width(), r->tabs->tabBar()->sizeHint().width())
            << "page titles cut off at " << geometry_text(r->frameGeometry()).toStdString();
    screenshot("cv_sweeps");
}

// The remembered place of a C-V plot opened every later plot exactly on the
// one before.
TEST_F(CVSweeps, ARememberedPlaceServesTheFirstWindowOfItsKindOnly)
{
    sweep();
    ASSERT_EQ(open_plots().size(), 1);
    CVPlotDialog* moved = open_plots().front();
    const QRect avail = w->screen()->availableGeometry();
    const QSize frame = moved->frameGeometry().size();
    // Where the next window has room for one step down and right.
    const QPoint there = avail.topLeft()
        + QPoint(std::min(avail.width() / 8, avail.width() - frame.width() - 48),
            std::min(avail.height() / 14, avail.height() - frame.height() - 48));
    ASSERT_TRUE(test::set_geometry_as_the_user(*moved,
        QRect(there + (moved->geometry().topLeft() - moved->frameGeometry().topLeft()), moved->size())));
    settle(*w);
    const QRect remembered = moved->frameGeometry();
    moved->close();
    for (CVResultsDialog* r : w->findChildren<CVResultsDialog*>())
        r->close();
    settle(*w);

    sweep();
    sweep();
    expect_apart_and_on_screen(*w, "two sweeps after the move");
    const std::vector<CVPlotDialog*> plots = open_plots();
    ASSERT_EQ(plots.size(), 2);
    EXPECT_EQ(plots[0]->frameGeometry(), remembered);
    // One title bar down and right of it, as windows opened one after another step.
    const QPoint step = plots[1]->frameGeometry().topLeft() - remembered.topLeft();
    EXPECT_EQ(step.x(), step.y()) << step.x() << ", " << step.y();
    EXPECT_GE(step.x(), 12);
    EXPECT_LE(step.x(), 48);
    EXPECT_EQ(plots[1]->size(), plots[0]->size());
    screenshot("cv_remembered");
}

// Two sweeps, the first results window moved and resized by the user, the
// program quit with both open: the next start opened the results where the
// untouched second window had stood, the last to close.
TEST_F(CVSweeps, TheResultsWindowTheUserMovedOpensThereNextTime)
{
    sweep();
    sweep();
    std::vector<CVResultsDialog*> results;
    for (CVResultsDialog* r : w->findChildren<CVResultsDialog*>())
        results.push_back(r);
    ASSERT_EQ(results.size(), 2u);
    CVResultsDialog* first = results.front();
    const QRect avail = w->screen()->availableGeometry();
    const QRect chosen(avail.topLeft() + QPoint(avail.width() * 7 / 16, avail.height() / 20),
        QSize(std::min(700, avail.width() / 2), std::min(450, avail.height() / 2)));
    ASSERT_TRUE(test::set_geometry_as_the_user(*first, chosen, 2));
    settle(*w);
    EXPECT_TRUE(first->placed_by_user_last());
    const QRect left_there = first->geometry();
    prompts.button_answers.push_back(QMessageBox::Discard);
    w->close();
    w.reset();
    prompts.records.clear(); // the question about the unsaved structure

    w = std::make_unique<MainWindow>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    settle(*w);
    prepare();
    sweep();
    const QList<CVResultsDialog*> again = w->findChildren<CVResultsDialog*>();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.front()->geometry(), left_there)
        << geometry_text(again.front()->geometry()).toStdString() << " instead of "
        << geometry_text(left_there).toStdString();
    screenshot("cv_results_remembered");
}

// At 1024 x 768 the window opened 840 x 760 below the top edge, its frame
// taller than the screen and its bottom row of buttons cut off.
TEST_F(FreshProfile, SweepWindowAndItsDataWindowFitTheScreen)
{
    open("cv_devices/gaas_schottky_cv_profile.tjson");
    w->open_sweep_tool();
    ASSERT_TRUE(w->_sweep_dialog);
    SweepDialog& sweep = *w->_sweep_dialog;
    settle(*w);
    sweep.cmd_edit->setText("--param temperature --start 300 --stop 310 --num 2");
    sweep.run_btn->click();
    ASSERT_TRUE(sweep.result().has_value()) << sweep.status->text().toStdString();
    sweep.btn_table->click();
    ASSERT_TRUE(sweep._table_win);
    settle(*w);
    const QRect avail = w->screen()->availableGeometry();
    for (QWidget* window : std::initializer_list<QWidget*> { &sweep, sweep._table_win }) {
        const QRect f = window->frameGeometry();
        EXPECT_TRUE(avail.contains(f))
            << window->windowTitle().toStdString() << " " << geometry_text(f).toStdString() << " on "
            << geometry_text(avail).toStdString();
        EXPECT_GE(window->width(), window->minimumSizeHint().width());
        EXPECT_GE(window->height(), window->minimumSizeHint().height());
    }
    const QRect close_button(sweep.btn_close->mapToGlobal(QPoint(0, 0)), sweep.btn_close->size());
    EXPECT_TRUE(avail.contains(close_button)) << geometry_text(close_button).toStdString();
    screenshot("sweep_window");
}

} // namespace
} // namespace quorvane::gui

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "needs a real X server with a window manager (scripts/with-window-manager)\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
