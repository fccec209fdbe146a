// SPDX-License-Identifier: MIT
// Where the result windows of a run open on a wide screen: beside the main
// window, leaving "Run Simulation" in view, unless a geometry is stored.
// Set QUORVANE_SCREENSHOT_DIR to also write a picture of the screen.
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/window_state.hpp"
#include "gui/main_window/main_window.hpp"
#include "gui/results/poisson_results_dialog.hpp"
#include "support/user_geometry.hpp"
#include "support/wide_screen.hpp"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane::gui {
namespace {

struct RunOnTheWindow {
    ScriptedPrompts prompts;
    ScopedPrompts use { prompts };
    MainWindow w;

    RunOnTheWindow()
    {
        w.ui.tableWidget->setRowCount(2);
        w.ui.tableWidget->setItem(0, 0, new QTableWidgetItem("GaAs"));
        w.ui.tableWidget->setItem(0, 1, new QTableWidgetItem("100"));
        w.ui.tableWidget->setItem(0, 4, new QTableWidgetItem("1e17"));
        w.ui.tableWidget->setItem(1, 0, new QTableWidgetItem("substrate: GaAs"));
        const QRect a = w.screen()->availableGeometry();
        w.move(a.topLeft() + QPoint(20, 20));
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    void run()
    {
        QTest::mouseClick(w.ui.runButton, Qt::LeftButton);
        ASSERT_TRUE(w.plot_dlg);
        ASSERT_TRUE(w._results_dlg);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.plot_dlg));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w._results_dlg));
    }
    QRect run_button() const
    {
        return QRect(w.ui.runButton->mapToGlobal(QPoint(0, 0)), w.ui.runButton->size());
    }
};

/// The screen as the user would see it: every visible window at its place,
/// later windows above earlier ones, each outlined.
QImage screen_picture(const std::vector<QWidget*>& windows)
{
    const QRect a = QGuiApplication::primaryScreen()->geometry();
    QImage img(a.size(), QImage::Format_RGB32);
    img.fill(QColor(70, 80, 90));
    QPainter p(&img);
    for (QWidget* w : windows) {
        const QPoint at = w->geometry().topLeft() - a.topLeft();
        p.drawPixmap(at, w->grab());
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(QRect(at, w->size()));
    }
    return img;
}

TEST(ResultPlacement, FirstRunOpensBesideTheMainWindowThenStoredGeometryWins)
{
    QTemporaryDir settings;
    set_settings_folder(settings.path());
    {
        RunOnTheWindow r;
        r.run();
        const QRect main = r.w.frameGeometry();
        for (QWidget* result : std::vector<QWidget*> { r.w.plot_dlg.data(), r.w._results_dlg.data() }) {
            SCOPED_TRACE(result->windowTitle().toStdString());
            EXPECT_FALSE(result->frameGeometry().intersects(main));
            EXPECT_FALSE(result->frameGeometry().intersects(r.run_button()));
            EXPECT_GE(result->frameGeometry().left(), main.right() + 1);
            EXPECT_TRUE(r.w.screen()->availableGeometry().contains(result->frameGeometry()));
        }
        // The band diagram beside the main window; the model results, opened
        // after it, one step down and right, so that both titles show.
        const QRect plot = r.w.plot_dlg->frameGeometry();
        const QRect results = r.w._results_dlg->frameGeometry();
        EXPECT_EQ(plot.left(), main.right() + 1);
        EXPECT_GT(results.top(), plot.top());
        EXPECT_EQ(results.left() - plot.left(), results.top() - plot.top());
        EXPECT_EQ(r.w.plot_dlg->size(), QSize(1200, 750));

        const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            const QImage shot = screen_picture({ &r.w, r.w.plot_dlg.data(), r.w._results_dlg.data() });
            EXPECT_TRUE(shot.save(dir + "/result_placement.png"));
        }

        // Where the user puts the band diagram is where it opens next time.
        ASSERT_TRUE(
            test::set_geometry_as_the_user(*r.w.plot_dlg, QRect(QPoint(400, 300), r.w.plot_dlg->size())));
        r.prompts.button_answers.push_back(QMessageBox::Discard); // the run's rows are not kept
        r.w.close();
    }
    RunOnTheWindow again;
    again.run();
    EXPECT_EQ(again.w.plot_dlg->geometry().topLeft(), QPoint(400, 300));
}

} // namespace
} // namespace quorvane::gui

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!quorvane::test::use_wide_offscreen_screen(config))
        return 2;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
