// SPDX-License-Identifier: MIT
// The C-V results window of a real 41-point Schottky sweep: four read-only
// tabs holding the analysis texts, and a report that carries them.
#include "cv/cv_analysis.hpp"
#include "cv_sweep_fixture.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/window_state.hpp"
#include "gui/cv/cv_results_dialog.hpp"
#include "support/user_geometry.hpp"
#include "support/window_checks.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::gui;

namespace {
QString q(const std::string& s)
{
    return QString::fromUtf8(s.c_str());
}
} // namespace

class CVResultsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tabs_hold_the_analysis_texts();
    void report_carries_the_four_texts_and_the_request();
    void without_first_result_or_request();
    void reopens_where_the_user_left_it();
    void reads_at_its_minimum_size();
    void screenshot();

private:
    CVResult sweep_;
};

void CVResultsDialogTest::initTestCase()
{
    sweep_ = test_cv::schottky_sweep();
    QCOMPARE(sweep_.V.size(), std::size_t(41));
}

void CVResultsDialogTest::tabs_hold_the_analysis_texts()
{
    const SimulationInput sim = test_cv::schottky_request();
    const CVSettings s = test_cv::schottky_settings();
    CVResultsDialog dlg(nullptr, sweep_, s, sweep_.out0, sim);
    QCOMPARE(dlg.windowTitle(), QString::fromUtf8("C–V Results"));
    QVERIFY(!dlg.isModal());
    QCOMPARE(dlg.size(), QSize(900, 600));
    QCOMPARE(dlg.tabs->count(), 4);
    const QStringList titles = { "Summary", QString::fromUtf8("1/C² Analysis"), "Depletion / Field",
        "Raw Data" };
    for (int i = 0; i < 4; ++i)
        QCOMPARE(dlg.tabs->tabText(i), titles[i]);
    QCOMPARE(dlg.tabs->currentIndex(), 0);

    const auto texts = CVResultsAnalysis(sweep_, &s, sweep_.out0, &sim)._populate_all();
    QCOMPARE(dlg.txt_summary->toPlainText(), q(texts.summary));
    QCOMPARE(dlg.txt_analysis->toPlainText(), q(texts.analysis));
    QCOMPARE(dlg.txt_depl->toPlainText(), q(texts.depletion));
    QCOMPARE(dlg.txt_raw->toPlainText(), q(texts.raw));
    QVERIFY(dlg.txt_analysis->toPlainText().contains("Extracted doping concentration: 1.000e+17"));

    for (QTextEdit* t : { dlg.txt_summary, dlg.txt_analysis, dlg.txt_depl, dlg.txt_raw }) {
        QVERIFY(t->isReadOnly());
        QCOMPARE(t->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(t->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    QVERIFY(dlg.txt_raw->font().fixedPitch());
    QVERIFY(!dlg.txt_summary->font().fixedPitch());
}

void CVResultsDialogTest::report_carries_the_four_texts_and_the_request()
{
    const SimulationInput sim = test_cv::schottky_request();
    CVResultsDialog dlg(nullptr, sweep_, test_cv::schottky_settings(), sweep_.out0, sim);
    dlg.btn_copy->click();
    const QString report = QGuiApplication::clipboard()->text();
    QVERIFY(report.startsWith(QString::fromUtf8("C–V Results\n")));
    QVERIFY(report.endsWith(dlg.txt_raw->toPlainText().trimmed() + "\n"));
    const QString body = dlg.txt_summary->toPlainText() + "\n" + dlg.txt_analysis->toPlainText() + "\n"
        + dlg.txt_depl->toPlainText() + "\n" + dlg.txt_raw->toPlainText();
    QVERIFY(report.contains(body.trimmed()));
    QVERIFY(report.contains("GaAs"));

    QTemporaryDir dir;
    ScriptedPrompts p;
    ScopedPrompts use(p);
    p.file_answers.push_back(dir.filePath("sweep"));
    dlg.btn_save->click();
    QCOMPARE(p.records.at(0).kind, PromptKind::save_file);
    QVERIFY(p.records.at(0).text.endsWith("cv_results.txt"));
    QFile f(dir.filePath("sweep.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()).section('\n', 2),
        report.section('\n', 2)); // after the time stamp line
}

void CVResultsDialogTest::without_first_result_or_request()
{
    CVResultsDialog dlg(nullptr, sweep_, test_cv::schottky_settings());
    QVERIFY(!dlg.txt_summary->toPlainText().contains("Relative permittivity"));
    QVERIFY(dlg.txt_analysis->toPlainText().contains("not available"));
    QVERIFY(!dlg.txt_raw->toPlainText().isEmpty());
}

// A results window moved and resized by the user, then another one opened
// beside it and closed later: the next sweep's window opened at the other
// one's place, the last to close.
void CVResultsDialogTest::reopens_where_the_user_left_it()
{
    app_settings()->remove("cv_results_geometry");
    QWidget main;
    main.setGeometry(10, 10, 300, 300);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QRect chosen(220, 50, 560, 450);
    {
        auto* moved = new CVResultsDialog(&main, sweep_, test_cv::schottky_settings());
        moved->setAttribute(Qt::WA_DeleteOnClose);
        moved->show();
        QVERIFY(test::set_geometry_as_the_user(*moved, chosen));
        auto* later = new CVResultsDialog(&main, sweep_, test_cv::schottky_settings());
        later->setAttribute(Qt::WA_DeleteOnClose);
        later->show();
        QVERIFY(QTest::qWaitForWindowExposed(later));
        QVERIFY(later->geometry() != chosen);
        moved->close();
        QTest::qWait(20);
        later->close();
    }
    CVResultsDialog next(&main, sweep_, test_cv::schottky_settings());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry(), chosen);
    app_settings()->remove("cv_results_geometry");
}

void CVResultsDialogTest::reads_at_its_minimum_size()
{
    CVResultsDialog dlg(
        nullptr, sweep_, test_cv::schottky_settings(), sweep_.out0, test_cv::schottky_request());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.resize(0, 0);
    QCOMPARE(dlg.size(), dlg.minimumSizeHint().expandedTo(dlg.minimumSize()));
    QVERIFY(dlg.tabs->tabBar()->width() >= dlg.tabs->tabBar()->sizeHint().width());
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    for (int i = 0; i < dlg.tabs->count(); ++i) {
        dlg.tabs->setCurrentIndex(i);
        QApplication::processEvents();
        const std::string faults = test::window_text_problems(dlg);
        QVERIFY2(faults.empty(), faults.c_str());
        // A dozen lines of the analysis at a time, not four.
        const auto* text = static_cast<QTextEdit*>(dlg.tabs->currentWidget());
        QVERIFY(text->viewport()->height() >= 12 * text->fontMetrics().lineSpacing());
        if (!dir.isEmpty())
            QVERIFY(dlg.grab().save(
                dir + QString("/cv_results_minimum_%1_%2x%3.png").arg(i).arg(dlg.width()).arg(dlg.height())));
    }
}

void CVResultsDialogTest::screenshot()
{
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set QUORVANE_SCREENSHOT_DIR to write screenshots");
    const SimulationInput sim = test_cv::schottky_request();
    CVResultsDialog dlg(nullptr, sweep_, test_cv::schottky_settings(), sweep_.out0, sim);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    for (int i = 0; i < 4; ++i) {
        dlg.tabs->setCurrentIndex(i);
        QVERIFY(dlg.grab().save(dir + QString("/cv_results_%1.png").arg(i)));
    }
}

QTEST_MAIN(CVResultsDialogTest)
#include "cv_results_dialog_test.moc"
