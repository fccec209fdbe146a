// SPDX-License-Identifier: MIT
// A real sweep through the window: the spacer of a modulation-doped
// AlGaAs/GaAs heterostructure from 2 to 42 nm in 11 points, solved by the
// pipeline, plotted (sheet resistance, then sheet electron density on a log
// axis that keeps its tick labels over less than a decade) and exported.
// Set QUORVANE_SCREENSHOT_DIR to also write pictures of the window.
#include "gui/common/prompts.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/sweep/sweep_dialog.hpp"
#include "gui/sweep/sweep_plot.hpp"
#include "support/axis_text_checks.hpp"
#include "support/fixtures.hpp"
#include "support/window_checks.hpp"
#include "sweep/sweep_tables.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::gui;

class SweepWindowRealTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("TARVEX_ENABLE_PHOTOCATHODE", "0"); }
    void spacer_sweep_of_a_modulation_doped_heterostructure();
};

void SweepWindowRealTest::spacer_sweep_of_a_modulation_doped_heterostructure()
{
    SweepDialog w([] {
        return std::optional(fixtures::capped_spacer_heterostructure());
    });
    w.materials_path = fixtures::shipped_materials_path();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.layer_box->toPlainText().contains("AlGaAs"));
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(w.grab().save(dir + "/sweep_window_empty.png"));

    w.cmd_edit->setText("--layer 2 --param thickness --start 2 --stop 42 --num 11 --dx 0.5");
    QTest::keyClick(w.cmd_edit, Qt::Key_Return);
    QCOMPARE(w.status->text(), QString("Done."));
    QVERIFY(w.result());
    const SweepResult& r = *w.result();
    QCOMPARE(r.rows.size(), std::size_t(11));
    QCOMPARE(r.layer_material, std::string("AlGaAs"));
    // A wider spacer holds the donors farther from the channel: fewer electrons, more resistance.
    for (std::size_t i = 1; i < r.rows.size(); ++i) {
        QVERIFY(*r.rows[i].get("nsheet_cm2") < *r.rows[i - 1].get("nsheet_cm2"));
        QVERIFY(*r.rows[i].get("Rsheet_ohm_sq") > *r.rows[i - 1].get("Rsheet_ohm_sq"));
    }
    QVERIFY(*r.rows.front().get("nsheet_cm2") > 2e11 && *r.rows.front().get("nsheet_cm2") < 2e12);

    // Default figure: the sheet resistance on a log axis.
    QCOMPARE(w.fom_combo->currentData().toString(), QString("Rsheet_ohm_sq"));
    QCOMPARE(w.canvas->xAxis->label(), QString("Layer 2 (AlGaAs) thickness (nm)"));
    QCOMPARE(w.canvas->yAxis->label(), QString::fromUtf8("Sheet resistance (Ω/sq)"));
    QVERIFY(plot::is_log_scale(w.canvas->yAxis));
    QCoreApplication::processEvents(); // the layout follows the filled selector
    w.canvas->draw_now();
    if (!dir.isEmpty())
        QVERIFY(w.grab().save(dir + "/sweep_window_rsheet.png"));

    // The sheet density: a log axis over less than a decade still has labelled ticks.
    w.fom_combo->setCurrentIndex(w.fom_combo->findData("nsheet_cm2"));
    w.canvas->draw_now();
    QCOMPARE(w.canvas->yAxis->label(), QString::fromUtf8("Sheet electron density (cm⁻²)"));
    QVERIFY(plot::is_log_scale(w.canvas->yAxis));
    QVERIFY(w.canvas->yAxis->tickVectorLabels().size() >= 3);
    QVERIFY(w.drawn()->legend && w.drawn()->legend->itemCount() == 1);
    std::vector<double> plotted;
    for (auto it = w.drawn()->lines.at(0)->data()->constBegin();
         it != w.drawn()->lines.at(0)->data()->constEnd(); ++it)
        plotted.push_back(it->value);
    QCOMPARE(plotted.size(), std::size_t(11));
    QCOMPARE(plotted.front(), *r.rows.front().get("nsheet_cm2"));
    if (!dir.isEmpty()) {
        QVERIFY(w.grab().save(dir + "/sweep_window_nsheet.png"));
        w._show_table();
        QVERIFY(w._table_win->grab().save(dir + "/sweep_data_window.png"));
    }

    // At its minimum size (436 x 384 px) the plot was about 70 px high, the
    // y title cut to "sistance (Ω", the legend over the "300" tick and
    // "Refresh from structure" over the "Plot:" label. Every figure of merit
    // reads there, the longest titles too.
    w.resize(0, 0);
    QCOMPARE(w.size(), w.minimumSizeHint().expandedTo(w.minimumSize()));
    for (int i = 0; i < w.fom_combo->count(); ++i) {
        w.fom_combo->setCurrentIndex(i);
        QApplication::processEvents();
        w.canvas->draw_now();
        const QString fom = w.fom_combo->currentData().toString();
        const std::string window = test::window_text_problems(w);
        QVERIFY2(window.empty(), window.c_str());
        for (QCPAxis* axis : { w.canvas->xAxis, w.canvas->yAxis }) {
            const std::string faults = test::axis_text_problems(axis, fom);
            QVERIFY2(faults.empty(), faults.c_str());
        }
        const QRect area = w.canvas->plot_area_px();
        QVERIFY2(area.width() >= 240 && area.height() >= 160, qPrintable(fom + " " + test::rect_text(area)));
        QVERIFY2(w.canvas->axisRect()->rect().contains(w.drawn()->legend->outerRect()), qPrintable(fom));
        const QRect title(w.drawn()->title->topLeft->pixelPosition().toPoint(),
            w.drawn()->title->bottomRight->pixelPosition().toPoint());
        if (!dir.isEmpty())
            QVERIFY(w.grab().save(dir
                + QStringLiteral("/sweep_window_minimum_%1_%2x%3.png")
                      .arg(fom)
                      .arg(w.width())
                      .arg(w.height())));
        QVERIFY2(w.canvas->rect().contains(title), qPrintable(fom + " title " + test::rect_text(title)));
    }

    // Exported.
    QTemporaryDir tmp;
    ScriptedPrompts p;
    ScopedPrompts use(p);
    p.file_answers = { tmp.filePath("spacer.png"), tmp.filePath("spacer.csv") };
    w.btn_png->click();
    w.btn_csv->click();
    QCOMPARE(p.records.at(0).text, QString("qe_sweep_L2_thickness.png"));
    QCOMPARE(w.status->text(), "Saved data to " + tmp.filePath("spacer.csv"));
    QCOMPARE(QImage(tmp.filePath("spacer.png")).dotsPerMeterX(), 5118);
    QFile f(tmp.filePath("spacer.csv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.toStdString(), csv_text(r));
    QCOMPARE(bytes.count("\r\n"), 12); // header and 11 points
    if (!dir.isEmpty())
        QFile::copy(tmp.filePath("spacer.png"), dir + "/sweep_export.png");
}

QTEST_MAIN(SweepWindowRealTest)
#include "sweep_window_real_test.moc"
