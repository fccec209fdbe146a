// SPDX-License-Identifier: MIT
// Copy and save of a result window's report through the mixin.
#include "gui/common/prompts.hpp"
#include "gui/common/report_export.hpp"

#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::gui;

namespace {

class ReportHost : public QDialog, public ReportExportMixin {
public:
    ReportHost()
        : ReportExportMixin(this)
    {
        setWindowTitle("Model Results");
        report_basename = "poisson_results";
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(make_export_button_row());
    }
    QString body = "\n  Surface potential: 0.8 V\n";

protected:
    QString _report_body() const override { return body; }
};

QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class ReportExportTest : public QObject {
    Q_OBJECT
private slots:
    void button_row_holds_copy_then_save_at_the_right();
    void copy_puts_the_current_report_on_the_clipboard();
    void save_naming_rules();
    void save_asks_before_replacing_a_file_the_suffix_names();
    void cancelled_dialog_writes_nothing();
    void failed_write_warns_with_the_path_and_the_reason();
};

void ReportExportTest::button_row_holds_copy_then_save_at_the_right()
{
    ReportHost host;
    QVERIFY(host.btn_copy && host.btn_save);
    QCOMPARE(host.btn_copy->text(), QString("Copy Report"));
    QCOMPARE(host.btn_save->text(), QString::fromUtf8("Save Results\u2026"));
    auto* row = qobject_cast<QHBoxLayout*>(host.layout()->itemAt(0)->layout());
    QVERIFY(row);
    QCOMPARE(row->count(), 3);
    QVERIFY(row->itemAt(0)->spacerItem() != nullptr);
    QCOMPARE(row->stretch(0), 1);
    QCOMPARE(row->itemAt(1)->widget(), host.btn_copy);
    QCOMPARE(row->itemAt(2)->widget(), host.btn_save);
}

void ReportExportTest::copy_puts_the_current_report_on_the_clipboard()
{
    ReportHost host;
    SimulationInput sim { .boundary = BoundaryType::SCHOTTKY };
    LayerInput L;
    L.material = "GaAs";
    L.thickness_nm = 50;
    L.Nd_cm3 = 1e18;
    sim.layers = { L };
    host._report_sim = sim;

    host.btn_copy->click();
    const QString text = QGuiApplication::clipboard()->text();
    QVERIFY2(text.startsWith("Model Results\n\nQuorvane 1.0.0 ("), qPrintable(text));
    QVERIFY(text.contains(QString::fromUtf8("Layer structure (surface \u2192 rear)\n   1  GaAs")));
    QVERIFY(text.endsWith("\n\nSurface potential: 0.8 V\n"));

    // A reused window: the next copy shows the new request and body, untitled.
    host.setWindowTitle("");
    host._report_sim.reset();
    host.body = "new body";
    host.copy_report();
    const QString again = QGuiApplication::clipboard()->text();
    QVERIFY2(again.startsWith("Quorvane 1.0.0 ("), qPrintable(again));
    QVERIFY(!again.contains("Layer structure"));
    QVERIFY(again.endsWith("\n\nnew body\n"));
}

void ReportExportTest::save_naming_rules()
{
    QTemporaryDir dir;
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = { { "run", "run.txt" }, { "run.TXT", "run.TXT" }, { "run.csv", "run.csv.txt" },
        { "a.txt", "a.txt" } };
    for (const auto& c : cases) {
        ReportHost host;
        ScriptedPrompts p;
        ScopedPrompts use(p);
        p.file_answers = { dir.filePath(c.chosen) };
        host.btn_save->click();

        QCOMPARE(p.records.size(), std::size_t(1));
        QCOMPARE(p.records[0].kind, PromptKind::save_file);
        QCOMPARE(p.records[0].title, QString("Save Results"));
        QCOMPARE(p.records[0].text, QString("poisson_results.txt"));
        QCOMPARE(p.records[0].filter, QString("Text files (*.txt);;All files (*)"));
        QCOMPARE(p.records[0].default_suffix, QString("txt"));
        const QByteArray bytes = read_all(dir.filePath(c.written));
        QVERIFY2(bytes.startsWith("Model Results\n\nQuorvane"), c.chosen);
        QVERIFY(bytes.endsWith("Surface potential: 0.8 V\n"));
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    }
    QVERIFY(!QFile::exists(dir.filePath("run.csv")));
}

void ReportExportTest::save_asks_before_replacing_a_file_the_suffix_names()
{
    // Typing "run" must not silently replace an existing "run.txt": the
    // dialog's own overwrite check only saw "run".
    QTemporaryDir dir;
    const QString target = dir.filePath("run.txt");
    write_file(target, "keep me");
    ReportHost host;
    ScriptedPrompts p;
    ScopedPrompts use(p);

    p.file_answers = { dir.filePath("run") };
    p.button_answers = { QMessageBox::No };
    host.save_report();
    QCOMPARE(read_all(target), QByteArray("keep me"));
    QCOMPARE(p.of_kind(PromptKind::question).size(), std::size_t(1));
    QVERIFY(p.of_kind(PromptKind::question)[0].text.contains("run.txt already exists"));

    p.file_answers = { dir.filePath("run") };
    p.button_answers = { QMessageBox::Yes };
    host.save_report();
    QVERIFY(read_all(target).startsWith("Model Results\n"));

    // A name the dialog already checked is not asked about again.
    p.records.clear();
    p.file_answers = { target };
    host.save_report();
    QCOMPARE(p.of_kind(PromptKind::question).size(), std::size_t(0));
}

void ReportExportTest::cancelled_dialog_writes_nothing()
{
    QTemporaryDir dir;
    ReportHost host;
    ScriptedPrompts p;
    ScopedPrompts use(p);
    host.save_report(); // no scripted answer: cancelled
    QCOMPARE(p.records.size(), std::size_t(1));
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A failed write reached the crash box ("An unexpected error occurred ... inconsistent state").
void ReportExportTest::failed_write_warns_with_the_path_and_the_reason()
{
    QTemporaryDir dir;
    ReportHost host;
    ScriptedPrompts p;
    ScopedPrompts use(p);

    // A folder where the file should go, and a path under a missing folder.
    QVERIFY(QDir(dir.path()).mkdir("taken.txt"));
    const QString missing = dir.filePath("no/such/folder/run.txt");
    std::vector<std::string> logged;
    set_warning_log([&logged](LogLevel, const std::string& line) {
        logged.push_back(line);
    });
    struct Case {
        QString chosen;
        const char* reason;
    };
    for (const Case& c :
        { Case { dir.filePath("taken.txt"), "directory" }, Case { missing, "No such file or directory" } }) {
        p.records.clear();
        p.file_answers = { c.chosen };
        host.save_report();
        const auto warnings = p.of_kind(PromptKind::warning);
        QCOMPARE(warnings.size(), std::size_t(1));
        QCOMPARE(p.records.size(), std::size_t(2)); // the file dialog, then the warning
        QCOMPARE(warnings[0].title, QString("Save failed"));
        QVERIFY2(warnings[0].text.startsWith("Could not save the report to " + c.chosen + ": "),
            qPrintable(warnings[0].text));
        QVERIFY2(warnings[0].text.contains(c.reason, Qt::CaseInsensitive), qPrintable(warnings[0].text));
        QCOMPARE(warnings[0].parent, static_cast<QWidget*>(&host));
        // One log entry with the box's title, the path and the reason.
        QCOMPARE(logged.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(logged[0]), "Save failed: " + warnings[0].text);
        logged.clear();
    }
    set_warning_log({});
    QVERIFY(QFileInfo(dir.filePath("taken.txt")).isDir());
    QVERIFY(!QFileInfo::exists(dir.filePath("no")));
}

QTEST_MAIN(ReportExportTest)
#include "report_export_test.moc"
