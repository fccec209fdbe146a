// SPDX-License-Identifier: MIT
// The Schrödinger window with real solve results of a GaAs/AlGaAs quantum
// well: panels, summary, states table, report and the two switches.
#include "gui/common/report_text.hpp"
#include "gui/common/window_state.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/schrodinger/schrodinger_dialog.hpp"
#include "quantum_well_fixture.hpp"
#include "support/axis_text_checks.hpp"
#include "support/user_geometry.hpp"
#include "support/window_checks.hpp"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <fmt/format.h>

using namespace quorvane;
using namespace quorvane::gui;

namespace {
const QString NOTE =
    "Confinement energy is measured from the band edge; absolute energy from the bulk Fermi level (0 eV).";
const QString HEADER_LINE = QString::fromUtf8(
    "  Channel | Level | Confinement energy (eV) | Absolute energy (eV) | Sheet density (cm⁻²)");

QStringList titles(QCustomPlot* canvas)
{
    QStringList t;
    for (int i = 0; i < canvas->itemCount(); ++i)
        if (auto* text = qobject_cast<QCPItemText*>(canvas->item(i)))
            t << text->text();
    return t;
}

int named_graphs(QCustomPlot* canvas, const QString& name)
{
    int n = 0;
    for (int i = 0; i < canvas->graphCount(); ++i)
        n += canvas->graph(i)->name() == name;
    return n;
}

QString cell(const QTableWidget* t, int r, int c)
{
    return t->item(r, c) ? t->item(r, c)->text() : QString("<none>");
}
} // namespace

class SchrodingerDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opens_empty();
    void quantum_well_in_three_panels();
    void report_text_byte_for_byte();
    void switches_rebuild_from_the_kept_result();
    void contact_bias_omits_occupation();
    void result_without_solution();
    void axis_titles_whole_at_narrow_widths_data();
    void axis_titles_whole_at_narrow_widths();
    void screenshots();

private:
    SimulationInput sim_ = test_schrodinger::quantum_well();
    std::shared_ptr<const SolveResult> out_;
};

void SchrodingerDialogTest::initTestCase()
{
    out_ = test_schrodinger::solve(sim_);
    QVERIFY(out_->schrodinger);
    const auto& ch = out_->schrodinger->channels;
    QCOMPARE(ch.size(), std::size_t(3));
    for (const auto& entry : ch)
        QVERIFY2(!entry.second.E_levels_eV.empty(), entry.second.key.c_str());
}

void SchrodingerDialogTest::opens_empty()
{
    SchrodingerDialog w;
    QCOMPARE(w.windowTitle(), QString::fromUtf8("Schrödinger Region"));
    QCOMPARE(w.size(), QSize(1120, 900));
    QVERIFY(w.chk_split_channels->isChecked());
    QVERIFY(w.chk_state_envelopes->isChecked());
    QCOMPARE(w.table->rowCount(), 0);
    QCOMPARE(w.table->columnCount(), 5);
    QCOMPARE(w.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(w.table->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(w.table->verticalHeader()->defaultSectionSize(), 22);
    QVERIFY(w.table->verticalHeader()->isHidden());
    QCOMPARE(w.table->minimumWidth(), 315);
    QCOMPARE(w.report_basename, QString("schrodinger_results"));

    w.chk_split_channels->setChecked(false); // no result yet: nothing happens
    QVERIFY(!w.last_out());
    QCOMPARE(w.canvas->plottableCount(), 0);
    w.chk_split_channels->setChecked(true);

    const QStringList lines = w.build_report_text().split('\n');
    QCOMPARE(lines.at(0), QString::fromUtf8("Schrödinger Region"));
    QCOMPARE(lines.mid(4).join('\n'), "States and sheet density\n" + HEADER_LINE + "\n\n" + NOTE + "\n");

    // On its first show it was made to fit the screen's available area; a
    // window the user resized leaves its geometry for the next one.
    w.resize(1000, 700);
    w.show();
    QVERIFY(w.screen()->availableGeometry().contains(w.frameGeometry()));
    QVERIFY(test::set_geometry_as_the_user(w, QRect(w.geometry().topLeft(), w.size() - QSize(20, 10))));
    const QSize left = w.size();
    w.close();
    SchrodingerDialog again;
    QCOMPARE(again.size(), left);
    app_settings()->remove("schrodinger_geometry");
}

void SchrodingerDialogTest::quantum_well_in_three_panels()
{
    SchrodingerDialog w;
    w.set_results(out_, sim_);
    QCOMPARE(w.panels().size(), std::size_t(3));
    QCOMPARE(w.ax, w.panels().front());
    QCOMPARE(titles(w.canvas),
        QStringList(
            { "Electron: 2 bound states", "Heavy hole: 4 bound states", "Light hole: 2 bound states" }));
    QCOMPARE(w.panels().back()->axis(QCPAxis::atBottom)->label(), QString("Depth (nm)"));
    QVERIFY(w.panels().front()->axis(QCPAxis::atBottom)->label().isEmpty());
    QVERIFY(!w.panels().front()->axis(QCPAxis::atBottom)->tickLabels());
    QCOMPARE(named_graphs(w.canvas, "Ec"), 1);
    QCOMPARE(named_graphs(w.canvas, "Ev"), 2); // one per hole panel
    QCOMPARE(named_graphs(w.canvas, "Heavy hole levels"), 1);

    const QStringList summary = w.summary_label->text().split('\n');
    QCOMPARE(summary.at(0), QString::fromUtf8("Region 5–43 nm · 381 points · T 300 K"));
    QCOMPARE(summary.at(1), QString::fromUtf8("States: Electron 2 · Heavy hole 4 · Light hole 2"));
    QVERIFY(summary.at(2).startsWith("Sheet density: Electron "));
    QCOMPARE(w.table_label->text(), QString("States and sheet density"));

    QCOMPARE(w.table->rowCount(), 8);
    const auto& hh = *out_->schrodinger->get_channel("heavy_hole");
    QCOMPARE(cell(w.table, 2, 0), QString("Heavy hole"));
    QCOMPARE(cell(w.table, 2, 1), QString("1"));
    QCOMPARE(cell(w.table, 2, 2), QString::fromStdString(fmt::format("{:.4f}", hh.E_levels_eV[0])));
    QCOMPARE(cell(w.table, 2, 3), QString::fromStdString(fmt::format("{:.4f}", hh.E_levels_abs_eV[0])));
    QCOMPARE(cell(w.table, 2, 4),
        QString::fromStdString(fmt::format("{:.2e}", (*hh.sheet_density_by_level_m2)[0] / 1e4)));
    QCOMPARE(cell(w.table, 7, 0), QString("Light hole"));
    QCOMPARE(cell(w.table, 7, 1), QString("2"));

    // Every panel's energy range shows its band edge and levels.
    for (QCPAxisRect* p : w.panels()) {
        const QCPRange r = p->axis(QCPAxis::atLeft)->range();
        for (QCPAbstractPlottable* g : p->plottables()) {
            bool ok = false;
            const QCPRange v = g->getValueRange(ok);
            QVERIFY(!ok || (r.contains(v.lower) && r.contains(v.upper)));
        }
    }
}

void SchrodingerDialogTest::report_text_byte_for_byte()
{
    SchrodingerDialog w;
    w.set_results(out_, sim_);
    std::string body = w.summary_label->text().toStdString() + "\n\nStates and sheet density\n"
        + HEADER_LINE.toStdString() + "\n";
    const char* order[] = { "electron", "heavy_hole", "light_hole" };
    for (const char* key : order) {
        const auto& c = *out_->schrodinger->get_channel(key);
        for (std::size_t i = 0; i < c.E_levels_eV.size(); ++i)
            body += fmt::format("  {} | {} | {:.4f} | {:.4f} | {:.2e}\n", c.label, i + 1, c.E_levels_eV[i],
                c.E_levels_abs_eV[i], (*c.sheet_density_by_level_m2)[i] / 1e4);
    }
    body += "\n" + NOTE.toStdString();
    const std::string expected =
        compose_report_text("Schrödinger Region", report_provenance(), format_layer_structure(&sim_), body);
    const QString report = w.build_report_text();
    // The provenance line holds the minute of writing; everything else is compared byte for byte.
    QCOMPARE(report.section('\n', 0, 0), QString::fromUtf8("Schrödinger Region"));
    QCOMPARE(report.section('\n', 3), QString::fromStdString(expected).section('\n', 3));
    QVERIFY(report.contains("AlGaAs"));
}

void SchrodingerDialogTest::switches_rebuild_from_the_kept_result()
{
    SchrodingerDialog w;
    w.set_results(out_, sim_);
    const int with_envelopes = w.canvas->plottableCount();
    w.chk_split_channels->setChecked(false);
    QCOMPARE(w.panels().size(), std::size_t(1));
    QCOMPARE(titles(w.canvas), QStringList({ "Schrodinger region: bound states by channel" }));
    QCOMPARE(named_graphs(w.canvas, "Ev"), 1);
    QCOMPARE(w.panels().front()->axis(QCPAxis::atBottom)->label(), QString("Depth (nm)"));
    w.chk_state_envelopes->setChecked(false);
    // Band edges (Ec, Ev) and 8 level lines.
    QCOMPARE(w.canvas->plottableCount(), 2 + 8);
    w.chk_split_channels->setChecked(true);
    QCOMPARE(w.panels().size(), std::size_t(3));
    QCOMPARE(w.canvas->plottableCount(), 3 + 8);
    w.chk_state_envelopes->setChecked(true);
    QCOMPARE(w.canvas->plottableCount(), with_envelopes);
    // The rebuilt report still heads with the request given with the result.
    QVERIFY(w.build_report_text().contains(QString::fromStdString(format_layer_structure(&sim_))));
    QCOMPARE(w.table->rowCount(), 8);
}

void SchrodingerDialogTest::contact_bias_omits_occupation()
{
    const SimulationInput bias = test_schrodinger::quantum_well(true);
    const auto out = test_schrodinger::solve(bias);
    QVERIFY(out->schrodinger_density_omitted.value_or(false));
    SchrodingerDialog w;
    w.set_results(out, bias);
    QCOMPARE(w.table_label->text(), QString("States (occupation omitted)"));
    QCOMPARE(w.table->horizontalHeaderItem(4)->text(), QString("Occupation"));
    QVERIFY(w.table->rowCount() > 0);
    for (int r = 0; r < w.table->rowCount(); ++r)
        QCOMPARE(cell(w.table, r, 4), QString("omitted"));
    QVERIFY(w.summary_label->text().contains("Sheet density: not calculated in contact-bias mode"));
    QVERIFY(w._report_sim);
}

void SchrodingerDialogTest::result_without_solution()
{
    SchrodingerDialog w;
    w.set_results(out_, sim_);
    SimulationInput plain = sim_;
    plain.options.enable_schrodinger = false;
    const auto none = test_schrodinger::solve(plain);
    QVERIFY(!none->schrodinger);
    w.set_results(none);
    QCOMPARE(w.summary_label->text(), QString::fromUtf8("No Schrödinger results available."));
    QCOMPARE(w.table->rowCount(), 0);
    QCOMPARE(w.panels().size(), std::size_t(1));
    QCOMPARE(w.canvas->plottableCount(), 0);
    QCOMPARE(w.table_label->text(), QString("States and sheet density")); // caption kept
    QCOMPARE(w.last_out(), none);
    QVERIFY(w._report_sim); // kept from the earlier call
    w.chk_state_envelopes->setChecked(false); // a redraw shows the same again
    QCOMPARE(w.summary_label->text(), QString::fromUtf8("No Schrödinger results available."));
}

void SchrodingerDialogTest::axis_titles_whole_at_narrow_widths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("split");
    // 0: the window's minimum; 773 px: where the program places it on a
    // 2560 px screen.
    for (const int w : { 0, 773, 998, 1120 })
        for (const int h : { 0, 620, 900 })
            for (const bool split : { true, false })
                QTest::addRow("%d x %d%s", w, h, split ? ", panels" : ", shared") << w << h << split;
}

// At 773 px and at the minimum "Energy (eV)" was cut on one panel and
// missing on the other two. At the minimum height (226 px) each of the three
// panels was about 8 px high: tick labels overprinted, the energy titles lay
// on each other, the panel titles over the plots, the summary was cut.
void SchrodingerDialogTest::axis_titles_whole_at_narrow_widths()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, split);
    SchrodingerDialog w;
    w.chk_split_channels->setChecked(split);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.set_results(out_, sim_);
    w.resize(std::max(width, 1), height);
    const QSize minimum = w.minimumSizeHint().expandedTo(w.minimumSize());
    QCOMPARE(w.width(), std::max(width, minimum.width()));
    QCOMPARE(w.height(), std::max(height, minimum.height()));
    QApplication::processEvents();
    w.canvas->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(w.panels().size(), std::size_t(split ? 3 : 1));
    const std::string window = test::window_text_problems(w);
    QVERIFY2(window.empty(), window.c_str());
    // The states table shows its column titles whole and a row or more.
    const QHeaderView* header = w.table->horizontalHeader();
    QVERIFY(header->height() >= header->sizeHint().height());
    QVERIFY2(w.table->viewport()->height() >= 2 * w.table->verticalHeader()->defaultSectionSize(),
        qPrintable(QString::number(w.table->viewport()->height())));
    const QRect canvas = w.canvas->rect();
    std::vector<QRect> titles;
    for (int i = 0; i < w.canvas->itemCount(); ++i)
        if (auto* t = qobject_cast<QCPItemText*>(w.canvas->item(i)))
            titles.push_back(
                QRect(t->topLeft->pixelPosition().toPoint(), t->bottomRight->pixelPosition().toPoint()));
    QCOMPARE(titles.size(), w.panels().size());
    for (std::size_t i = 0; i < w.panels().size(); ++i) {
        QCPAxisRect* p = w.panels()[i];
        const QString name = QStringLiteral("panel %1").arg(i + 1);
        QCPAxis* energy = p->axis(QCPAxis::atLeft);
        QCOMPARE(energy->label(), QString("Energy (eV)"));
        const std::string faults = test::axis_text_problems(energy, name + " energy");
        QVERIFY2(faults.empty(), faults.c_str());
        // Enough ticks to read an energy off the panel.
        QVERIFY2(plot::axis_texts(energy).labels.size() >= 3, qPrintable(name));
        if (i + 1 == w.panels().size()) {
            const std::string depth = test::axis_text_problems(p->axis(QCPAxis::atBottom), name + " depth");
            QVERIFY2(depth.empty(), depth.c_str());
        }
        // The panel's title is whole above its panel, clear of the panel above.
        const QRect title = titles[i];
        QVERIFY2(canvas.contains(title), qPrintable(name + " title " + test::rect_text(title)));
        QVERIFY2(title.bottom() <= p->rect().top(), qPrintable(name + " title " + test::rect_text(title)));
        if (i > 0)
            QVERIFY2(title.top() > w.panels()[i - 1]->rect().bottom(),
                qPrintable(name + " title " + test::rect_text(title) + " runs into the panel above"));
        // The energy titles line up down the column.
        QCOMPARE(p->rect().left(), w.panels().front()->rect().left());
    }
}

void SchrodingerDialogTest::screenshots()
{
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set QUORVANE_SCREENSHOT_DIR to write screenshots");
    SchrodingerDialog w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.set_results(out_, sim_);
    QTest::qWait(50);
    QVERIFY(w.grab().save(dir + "/schrodinger_split.png"));
    w.chk_split_channels->setChecked(false);
    QTest::qWait(50);
    QVERIFY(w.grab().save(dir + "/schrodinger_shared.png"));
    w.chk_split_channels->setChecked(true);
    for (const int width : { 773, 0 }) {
        w.resize(width, 900);
        QTest::qWait(50);
        QVERIFY(w.grab().save(dir + QStringLiteral("/schrodinger_split_%1.png").arg(w.width())));
    }
    w.resize(0, 620);
    QTest::qWait(50);
    QVERIFY(w.grab().save(dir + QStringLiteral("/schrodinger_split_%1x620.png").arg(w.width())));
    for (const bool split : { true, false }) {
        w.chk_split_channels->setChecked(split);
        w.resize(0, 0);
        QTest::qWait(50);
        QVERIFY(w.grab().save(dir
            + QStringLiteral("/schrodinger_%1_minimum_%2x%3.png")
                  .arg(split ? "split" : "shared")
                  .arg(w.width())
                  .arg(w.height())));
    }
}

QTEST_MAIN(SchrodingerDialogTest)
#include "schrodinger_dialog_test.moc"
