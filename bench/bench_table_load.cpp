// SPDX-License-Identifier: MIT
// Opening a structure file of many rows in the main window (offscreen, the
// window shown): reading the file, writing every cell and the table guidance;
// and pasting as many rows. Two sizes each, so the ratio of the times shows
// how the work grows with the rows; a linear open stays below 0.2 s at
// 2 000 rows and 10 s at 100 000.
#include "editor/structure_file.hpp"
#include "gui/common/window_state.hpp"
#include "gui/main_window/main_window.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace quorvane;

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

/// A structure of `rows` rows: a GaAs/AlGaAs stack whose every tenth row is
/// graded, over a substrate row (written once per size).
std::string structure_file(int rows)
{
    static std::map<int, std::string> made;
    if (const auto it = made.find(rows); it != made.end())
        return it->second;
    structure_io::UIStructureDoc doc;
    for (int r = 0; r + 1 < rows; ++r) {
        if (r % 10 == 9)
            doc.table_rows.push_back({ "AlGaAs", "5", "30/10 lin", "", "1e17/1e16", "", "", "" });
        else if (r % 2 == 0)
            doc.table_rows.push_back({ "GaAs", "10", "", "", "1e17", "", "", "" });
        else
            doc.table_rows.push_back({ "AlGaAs", "3", "30", "1e16", "", "", "", "" });
    }
    doc.table_rows.push_back({ "substrate: GaAs", "", "", "", "1e17", "", "", "" });
    const std::string path =
        QDir(scratch().path()).filePath(QString("rows_%1.tjson").arg(rows)).toStdString();
    std::ofstream(path, std::ios::binary) << structure_io::structure_file_text(doc);
    return made[rows] = path;
}

gui::MainWindow& window()
{
    static gui::MainWindow* w = [] {
        auto* m = new gui::MainWindow;
        m->show();
        QApplication::processEvents();
        return m;
    }();
    return *w;
}

void BM_open_structure_rows(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const QString path = QString::fromStdString(structure_file(rows));
    gui::MainWindow& w = window();
    for (auto _ : state) {
        w.load_structure_from_path(path);
        QApplication::processEvents(); // the table's repaint
    }
    if (w.ui.tableWidget->rowCount() != rows)
        state.SkipWithError("the table does not hold the file's rows");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_open_structure_rows)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// Pasting `rows` whole rows above the first row of a one-row table.
void BM_paste_rows(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    QStringList lines;
    for (int r = 0; r < rows; ++r)
        lines << (r % 2 ? "AlGaAs\t3\t30\t1e16\t\t\t\t" : "GaAs\t10\t\t\t1e17\t\t\t");
    QApplication::clipboard()->setText(lines.join('\n'));
    gui::MainWindow& w = window();
    for (auto _ : state) {
        state.PauseTiming();
        w.clear_all();
        state.ResumeTiming();
        w._table_paste();
        QApplication::processEvents();
    }
    if (w.ui.tableWidget->rowCount() != rows + 1)
        state.SkipWithError("the table does not hold the pasted rows");
}
BENCHMARK(BM_paste_rows)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVEX_ENABLE_PHOTOCATHODE", "0");
    // A private home: the window reads and writes settings and the per-user materials copy.
    const QByteArray home = scratch().path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    QApplication app(argc, argv);
    gui::set_settings_folder(scratch().path() + "/settings");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
