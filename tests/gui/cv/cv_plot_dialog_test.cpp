// SPDX-License-Identifier: MIT
// The C-V plot window with a real 41-point Schottky sweep: both views, the
// charge axis, the legend and the toggle round trip.
#include "cv_sweep_fixture.hpp"
#include "gui/common/window_state.hpp"
#include "gui/cv/cv_plot_curves.hpp"
#include "gui/cv/cv_plot_dialog.hpp"
#include "gui/plot/draggable_legend.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "model/errors.hpp"
#include "support/axis_text_checks.hpp"
#include "support/user_geometry.hpp"
#include "support/window_checks.hpp"

#include <QCheckBox>
#include <QSettings>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::gui;

namespace {
std::vector<double> values(QCPGraph* g)
{
    std::vector<double> v;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        v.push_back(it->value);
    return v;
}

bool same(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}
} // namespace

class CVPlotDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opens_empty_at_its_default_size();
    void capacitance_view_with_charge_axis();
    void inverse_square_view_and_round_trip();
    void charge_hidden_or_not_given();
    void unequal_lengths_raise_and_are_kept();
    void axis_texts_read_right_at_every_width_data();
    void axis_texts_read_right_at_every_width();
    void reads_at_its_minimum_size();
    void screenshots();

private:
    CVPlotArgs args() const
    {
        return {
            .V = sweep_.V, .C_Fpcm2 = sweep_.C_Fpcm2, .Qtop_Cpcm2 = sweep_.Qtop_Cpcm2, .title = "CV sweep"
        };
    }
    CVResult sweep_;
};

void CVPlotDialogTest::initTestCase()
{
    sweep_ = test_cv::schottky_sweep();
    QCOMPARE(sweep_.V.size(), std::size_t(41));
}

void CVPlotDialogTest::opens_empty_at_its_default_size()
{
    {
        CVPlotDialog w;
        QCOMPARE(w.windowTitle(), QString("CV Plot"));
        QCOMPARE(w.size(), QSize(900, 650));
        QVERIFY(!w.chk_invC2->isChecked());
        QVERIFY(w.chk_showQ->isChecked());
        w.chk_invC2->setChecked(true); // nothing to redraw yet
        QCOMPARE(w.canvas->plottableCount(), 0);
        QVERIFY(!w.last());
        w.show();
        QVERIFY(test::set_geometry_as_the_user(w, QRect(w.geometry().topLeft(), QSize(700, 500))));
        w.close();
    }
    CVPlotDialog again;
    QCOMPARE(again.size(), QSize(700, 500));
    app_settings()->remove("cv_plot_geometry");
}

void CVPlotDialogTest::capacitance_view_with_charge_axis()
{
    CVPlotDialog w;
    w.plot_cv(args());
    QCOMPARE(w.canvas->xAxis->label(), QString("Applied Voltage (V)"));
    QCOMPARE(w.axC->label(), QString::fromUtf8("C/A (F/cm²)"));
    QCOMPARE(w.axQ->label(), QString::fromUtf8("Free charge density (C/cm²)"));
    QVERIFY(w.axQ->tickLabels());
    QCOMPARE(w.canvas->plottableCount(), 2);
    QVERIFY(same(values(w.capacitance_graph()), sweep_.C_Fpcm2));
    QVERIFY(same(values(w.charge_graph()), sweep_.Qtop_Cpcm2));
    QCOMPARE(w.charge_graph()->valueAxis(), w.axQ);
    QVERIFY(w.charge_graph()->pen().style() == Qt::CustomDashLine);
    QCOMPARE(w.title_item()->text(), QString("CV sweep"));
    const QCPLegend* leg = w.drag_legend()->legend();
    QCOMPARE(leg->itemCount(), 2);
    QCOMPARE(static_cast<QCPPlottableLegendItem*>(leg->item(0))->plottable()->name(), QString("Capacitance"));
    QCOMPARE(static_cast<QCPPlottableLegendItem*>(leg->item(1))->plottable()->name(),
        QString("Free charge density"));
    // Both axes cover their data.
    QVERIFY(
        w.axC->range().contains(sweep_.C_Fpcm2.front()) && w.axC->range().contains(sweep_.C_Fpcm2.back()));
    QVERIFY(w.axQ->range().contains(sweep_.Qtop_Cpcm2.front()));
    QCOMPARE(w.canvas->figure_margins().left, 0.11);
}

void CVPlotDialogTest::inverse_square_view_and_round_trip()
{
    CVPlotDialog w;
    w.plot_cv(args());
    const std::vector<double> first = values(w.capacitance_graph());
    w.chk_invC2->setChecked(true);
    QCOMPARE(w.axC->label(), QString::fromUtf8("1/C² (cm⁴/F²)"));
    QCOMPARE(w.capacitance_graph()->name(), QString::fromUtf8("1/C²(V)"));
    QVERIFY(same(values(w.capacitance_graph()), cv_plot::inverse_c2_curve(sweep_.C_Fpcm2).y));
    QCOMPARE(w.drag_legend()->legend()->itemCount(), 2);
    QCOMPARE(w.canvas->plottableCount(), 2);
    w.chk_invC2->setChecked(false);
    QVERIFY(same(values(w.capacitance_graph()), first));
    QCOMPARE(w.axC->label(), QString::fromUtf8("C/A (F/cm²)"));
    QCOMPARE(w.canvas->plottableCount(), 2);
}

void CVPlotDialogTest::charge_hidden_or_not_given()
{
    CVPlotDialog w;
    w.plot_cv(args());
    w.chk_showQ->setChecked(false);
    QVERIFY(!w.charge_graph());
    QVERIFY(!w.axQ->ticks());
    QVERIFY(!w.axQ->tickLabels());
    QVERIFY(w.axQ->label().isEmpty());
    QCOMPARE(w.drag_legend()->legend()->itemCount(), 1);

    CVPlotDialog bare;
    bare.plot_cv({ .V = sweep_.V, .C_Fpcm2 = sweep_.C_Fpcm2 });
    QVERIFY(!bare.charge_graph());
    QVERIFY(!bare.title_item());
    QCOMPARE(bare.drag_legend()->legend()->itemCount(), 1);
    bare.plot_cv({ .V = {}, .C_Fpcm2 = {}, .Qtop_Cpcm2 = std::vector<double> {}, .title = "" });
    QVERIFY(!bare.title_item());
    QCOMPARE(bare.drag_legend()->legend()->itemCount(), 2);
}

void CVPlotDialogTest::unequal_lengths_raise_and_are_kept()
{
    CVPlotDialog w;
    CVPlotArgs bad = args();
    bad.C_Fpcm2.pop_back();
    QVERIFY_THROWS_EXCEPTION(InvalidValueError, w.plot_cv(bad));
    QCOMPARE(w.last()->C_Fpcm2.size(), std::size_t(40));
    QVERIFY_THROWS_EXCEPTION(InvalidValueError, w._replot_if_possible());
}

void CVPlotDialogTest::axis_texts_read_right_at_every_width_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("inverse_square");
    // 0: the window's minimum; 317 px: beside a centred main window on a
    // 1600 px screen.
    for (const int w : { 0, 317, 637, 688, 900, 1200 })
        for (const bool inv : { false, true })
            QTest::addRow("%d px%s", w, inv ? ", 1/C²" : "") << w << inv;
}

// At narrow widths the capacitance labels lost their mantissas off the left
// edge ("10⁻⁷, 10⁻⁷, 10⁻⁸"), the axis titles went missing and the charge
// labels were cut on the right.
void CVPlotDialogTest::axis_texts_read_right_at_every_width()
{
    QFETCH(int, width);
    QFETCH(bool, inverse_square);
    CVPlotDialog w;
    w.chk_invC2->setChecked(inverse_square);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.plot_cv(args());
    const int minimum = w.minimumSizeHint().expandedTo(w.minimumSize()).width();
    w.resize(std::max(width, 1), 650);
    QCOMPARE(w.width(), std::max(width, minimum));
    QApplication::processEvents();
    w.canvas->draw_now();
    for (const auto& [axis, name] : { std::pair { w.canvas->xAxis, "V" }, { w.axC, "C" }, { w.axQ, "Q" } }) {
        const std::string faults = test::axis_text_problems(axis, name);
        QVERIFY2(faults.empty(), faults.c_str());
    }
    // The legend lies in the plotting area, clear of the tick labels (at
    // the minimum it covered the charge axis's "-1.5·10⁻⁷").
    const QCPLegend* leg = w.drag_legend()->legend();
    QVERIFY(leg && leg->visible());
    QVERIFY2(w.canvas->axisRect()->rect().contains(leg->outerRect()),
        qPrintable(
            test::rect_text(leg->outerRect()) + " outside " + test::rect_text(w.canvas->axisRect()->rect())));
    // The title sits above the plotting area, inside the canvas.
    QVERIFY(w.title_item());
    const int title_height = QFontMetrics(w.title_item()->font()).height();
    QVERIFY(w.canvas->plot_area_px().top() >= title_height + w.title_item()->padding().bottom());
}

// Four sweeps at 1600 x 1000 narrowed each window to 317 px: a plot 125 px
// wide and Save behind the tool bar's extension button.
void CVPlotDialogTest::reads_at_its_minimum_size()
{
    for (const bool inverse_square : { false, true }) {
        CVPlotDialog w;
        w.chk_invC2->setChecked(inverse_square);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.plot_cv(args());
        w.resize(0, 0);
        QCOMPARE(w.size(), w.minimumSizeHint().expandedTo(w.minimumSize()));
        QApplication::processEvents();
        w.canvas->draw_now();
        const std::string window = test::window_text_problems(w);
        QVERIFY2(window.empty(), window.c_str());
        for (const auto& [axis, name] :
            { std::pair { w.canvas->xAxis, "V" }, { w.axC, "C" }, { w.axQ, "Q" } }) {
            const std::string faults = test::axis_text_problems(axis, name);
            QVERIFY2(faults.empty(), faults.c_str());
        }
        const QRect area = w.canvas->plot_area_px();
        QVERIFY2(area.width() >= 240 && area.height() >= 200, qPrintable(test::rect_text(area)));
        QVERIFY(w.canvas->axisRect()->rect().contains(w.drag_legend()->legend()->outerRect()));
        const QRect title(w.title_item()->topLeft->pixelPosition().toPoint(),
            w.title_item()->bottomRight->pixelPosition().toPoint());
        QVERIFY2(w.canvas->rect().contains(title), qPrintable(test::rect_text(title)));
    }
}

void CVPlotDialogTest::screenshots()
{
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set QUORVANE_SCREENSHOT_DIR to write screenshots");
    CVPlotDialog w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.plot_cv(args());
    QTest::qWait(50);
    QVERIFY(w.grab().save(dir + "/cv_plot_C.png"));
    w.chk_invC2->setChecked(true);
    QTest::qWait(50);
    QVERIFY(w.grab().save(dir + "/cv_plot_invC2.png"));
    w.chk_invC2->setChecked(false);
    for (const int width : { 0, 637 }) {
        w.resize(width, 650);
        QTest::qWait(50);
        QVERIFY(w.grab().save(dir + QStringLiteral("/cv_plot_%1.png").arg(w.width())));
    }
    for (const bool inverse_square : { false, true }) {
        w.chk_invC2->setChecked(inverse_square);
        w.resize(0, 0);
        QTest::qWait(50);
        QVERIFY(w.grab().save(dir
            + QStringLiteral("/cv_plot_minimum%1_%2x%3.png")
                  .arg(inverse_square ? "_invC2" : "")
                  .arg(w.width())
                  .arg(w.height())));
    }
}

QTEST_MAIN(CVPlotDialogTest)
#include "cv_plot_dialog_test.moc"
