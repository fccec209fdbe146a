// SPDX-License-Identifier: MIT
// The parameter sweep window with the solve replaced by a stand-in: the
// status line and log entry of every failure, one sweep per Return (also when events
// arrive while the progress dialog comes up), Cancel between points, the
// figure-of-merit choice across runs, the data window, and the PNG and CSV
// files.
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/sweep/sweep_dialog.hpp"
#include "gui/sweep/sweep_plot.hpp"
#include "sweep/sweep_tables.hpp"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::gui;

namespace {

SimulationInput two_layers()
{
    SimulationInput sim { .layers = {}, .boundary = BoundaryType::SCHOTTKY, .options = {} };
    LayerInput cap { .material = "GaAs", .thickness_nm = 20.0 };
    cap.Nd_cm3 = 1e18;
    LayerInput buffer { .material = "GaAs", .thickness_nm = 500.0 };
    sim.layers = { cap, buffer };
    return sim;
}

std::vector<double> graph_values(const QCPGraph* g)
{
    std::vector<double> v;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        v.push_back(it->value);
    return v;
}

std::vector<double> column(const SweepResult& r, const char* key)
{
    std::vector<double> v;
    for (const auto& row : r.rows)
        v.push_back(row.get_or_nan(key));
    return v;
}

} // namespace

class SweepDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void builds_its_widgets_and_layer_listing();
    void status_line_names_each_failure();
    void return_runs_exactly_one_sweep();
    void cancel_stops_at_the_next_point_and_keeps_the_previous_result();
    void a_solve_failure_ends_the_run_and_goes_on();
    void figure_choice_survives_a_run_and_redraws_on_change();
    void plot_result_draws_the_chosen_figure();
    void data_window_shows_the_latest_result();
    void saves_png_at_130_dpi_and_csv_bytes();

private:
    /// A window on `source` whose solve is the stand-in below.
    std::unique_ptr<SweepDialog> make(SimInputSource source = {});

    int solves_ = 0; ///< stand-in solves since init()
    int source_calls_ = 0;
    std::vector<QString> labels_; ///< the progress label at each solve
    std::function<void(int)> on_solve_; ///< called with the solve's number (0 first) in the run
    double scale_ = 1.0; ///< multiplies every figure, to tell runs apart
    std::vector<double> dx_seen_; ///< the mesh spacing of every solve
};

void SweepDialogTest::initTestCase()
{
    // As at start-up: this build has no photocathode edition.
    qputenv("TARVEX_ENABLE_PHOTOCATHODE", "0");
}

void SweepDialogTest::init()
{
    solves_ = 0;
    source_calls_ = 0;
    labels_.clear();
    on_solve_ = {};
    scale_ = 1.0;
    dx_seen_.clear();
}

std::unique_ptr<SweepDialog> SweepDialogTest::make(SimInputSource source)
{
    if (!source)
        source = [this] {
            ++source_calls_;
            return std::optional<SimulationInput>(two_layers());
        };
    auto w = std::make_unique<SweepDialog>(std::move(source));
    SweepDialog* raw = w.get();
    w->solve_fn = [this, raw](SimulationInput&, const std::string&, double dx_nm) {
        dx_seen_.push_back(dx_nm);
        labels_.push_back(raw->progress() ? raw->progress()->labelText() : QString("(no progress dialog)"));
        const int n = solves_++;
        if (on_solve_)
            on_solve_(n);
        return SolveResult {};
    };
    w->fom_fn = [this](const SimulationInput& sim, const SolveResult&, int layer, const std::string&) {
        const double T = sim.options.temperature_K;
        const double t = sim.layers.at(static_cast<std::size_t>(layer)).thickness_nm;
        FomValues f;
        f.set("Rsheet_ohm_sq", scale_ * (100.0 + T + t));
        f.set("nsheet_cm2", scale_ * 1e14 / T);
        f.set("peak_field_Vpcm", scale_ * 1e3 * (T + t));
        f.set("ionised_fraction_swept", 0.9);
        return f;
    };
    return w;
}

void SweepDialogTest::builds_its_widgets_and_layer_listing()
{
    auto w = make();
    QCOMPARE(w->windowTitle(), QString("Parameter Sweep"));
    QCOMPARE(w->size(), QSize(840, 760));
    QCOMPARE(source_calls_, 1); // read once at construction
    QCOMPARE(w->layer_box->toPlainText(), to_qstring(layer_table_text(two_layers().layers)));
    QCOMPARE(w->cmd_edit->text(), QString("--layer 0 --param temperature --start 77 --stop 400 --num 12"));
    QVERIFY(w->status->text().isEmpty());
    QVERIFY(!w->fom_combo->isEnabled());
    for (QPushButton* b : { w->btn_table, w->btn_png, w->btn_csv })
        QVERIFY(!b->isEnabled());
    // No button may take the Return of the command line.
    const auto buttons = w->findChildren<QPushButton*>();
    QVERIFY(buttons.size() >= 6);
    for (QPushButton* b : buttons) {
        QVERIFY2(!b->autoDefault() && !b->isDefault(), qPrintable(b->text()));
    }
    const QString hint =
        QString("Flags:  --param thickness|doping|x|temperature  --start X  --stop Y  [--layer N]  "
                "[--num K]  [--log]  [--dx nm]  (temperature sweeps the whole structure; add "
                "--layer for a per-layer report. Doping follows the layer's own type.)");
    bool hint_found = false;
    for (QLabel* l : w->findChildren<QLabel*>())
        hint_found = hint_found || l->text() == hint;
    QVERIFY(hint_found);
    QVERIFY(!w->canvas->xAxis->visible() && !w->canvas->yAxis->visible()); // an empty figure
    QCOMPARE(w->canvas->plottableCount(), 0);
    QCOMPARE(w->_default_stem(), QString("qe_sweep"));
    // Without a result, saving and the data window do nothing.
    w->_save_png();
    w->_show_table();
    QVERIFY(!w->_table_win);

    SweepDialog none([] {
        return std::optional<SimulationInput>();
    });
    QCOMPARE(none.layer_box->toPlainText(),
        QString(
            "(no structure loaded -- build a device in the main window, then press Refresh from structure)"));
    SweepDialog failing([]() -> std::optional<SimulationInput> {
        throw InvalidValueError("row 2: bad");
    });
    QCOMPARE(failing.layer_box->toPlainText(), QString("(could not read the structure: row 2: bad)"));

    // Refresh reads the structure again; runs do not.
    std::vector<LayerInput> layers = two_layers().layers;
    SweepDialog refreshing([&] {
        SimulationInput s = two_layers();
        s.layers = layers;
        return std::optional<SimulationInput>(s);
    });
    layers.pop_back();
    QVERIFY(refreshing.layer_box->toPlainText() != to_qstring(layer_table_text(layers)));
    refreshing.btn_refresh->click();
    QCOMPARE(refreshing.layer_box->toPlainText(), to_qstring(layer_table_text(layers)));
}

void SweepDialogTest::status_line_names_each_failure()
{
    struct Case {
        const char* command;
        SimInputSource source; ///< empty: a good structure
        QString status;
        bool reads_structure;
        /// The refusal is logged as a warning. No structure is not: the main
        /// window's own box has said (and logged) what is wrong with the table.
        bool logged = true;
    };
    const SimInputSource no_request = [] {
        return std::optional<SimulationInput>();
    };
    const SimInputSource no_layers = [] {
        SimulationInput s = two_layers();
        s.layers.clear();
        return std::optional<SimulationInput>(s);
    };
    const SimInputSource throwing = []() -> std::optional<SimulationInput> {
        throw InvalidValueError("Row 1: thickness is not a number ('abc')");
    };
    const QString no_structure =
        "No structure loaded -- build a device in the main window first, then Refresh from structure.";
    const std::vector<Case> cases = {
        { "", {}, "Command error: ", false },
        { "--param colour --start 1 --stop 2", {}, "Command error: ", false },
        { "--layer 0 --param thickness --start 1 --stop 2", throwing,
            "Could not read the structure: Row 1: thickness is not a number ('abc')", true },
        { "--layer 0 --param thickness --start 1 --stop 2", no_request, no_structure, true, false },
        { "--layer 0 --param thickness --start 1 --stop 2", no_layers, no_structure, true, false },
        { "--layer 0 --param thickness --start 1 --stop 2 --num 1", {},
            "Range error: number of points must be >= 2", true },
        { "--layer 0 --param thickness --start 0 --stop 2 --log", {},
            "Range error: log spacing needs positive start and stop", true },
        { "--layer 7 --param thickness --start 1 --stop 2", {}, "Sweep error: layer 7 out of range", true },
        { "--layer 1 --param doping --start 1e15 --stop 1e16", {}, "Sweep error: layer 'GaAs' is undoped",
            true },
    };
    for (const Case& c : cases) {
        init();
        int reads = 0;
        SimInputSource source = c.source ? c.source : SimInputSource([] {
            return std::optional(two_layers());
        });
        auto w = make([&reads, source] {
            ++reads;
            return source();
        });
        reads = 0;
        w->status->setText("previous");
        w->cmd_edit->setText(c.command);
        std::vector<std::string> logged;
        set_warning_log([&logged](LogLevel level, const std::string& line) {
            QCOMPARE(level, LogLevel::warning);
            logged.push_back(line);
        });
        w->_run();
        set_warning_log({});
        const QString got = w->status->text();
        QVERIFY2(got.startsWith(c.status), qPrintable(QString(c.command) + " -> " + got));
        if (c.logged) {
            QCOMPARE(logged.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(logged[0]), "Parameter Sweep: " + got);
        } else {
            QVERIFY2(logged.empty(), logged.empty() ? "" : logged[0].c_str());
        }
        if (c.status == "Command error: ")
            QVERIFY2(got.size() > c.status.size(), qPrintable(got)); // the grammar's own message follows
        QCOMPARE(reads, c.reads_structure ? 1 : 0);
        QCOMPARE(solves_, 0);
        QVERIFY(!w->result());
        QVERIFY(!w->running());
        QVERIFY(!w->progress());
        QVERIFY(!w->btn_png->isEnabled());
    }
}

void SweepDialogTest::return_runs_exactly_one_sweep()
{
    auto w = make();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Events that arrive while the progress dialog comes up and between points
    // (Return, a click on Run, one posted before the run) start nothing.
    QTimer::singleShot(0, w->run_btn, &QPushButton::click);
    on_solve_ = [&](int n) {
        if (n == 1) {
            w->run_btn->click();
            w->cmd_edit->returnPressed();
            QTimer::singleShot(0, w->run_btn, &QPushButton::click);
        }
    };
    w->cmd_edit->setFocus();
    QTest::keyClick(w->cmd_edit, Qt::Key_Return);
    QCOMPARE(solves_, 12);
    // The Return pressed no button either (an auto-default one would re-read the structure).
    QCOMPARE(source_calls_, 2); // construction and the run
    QCOMPARE(labels_.front(), QString("Point 1 of 12:  temperature = 77"));
    QCOMPARE(labels_.back(), QString("Point 12 of 12:  temperature = 400"));
    QVERIFY(!w->running());
    QVERIFY(!w->progress());
    QVERIFY(w->result());
    QCOMPARE(w->result()->rows.size(), std::size_t(12));
    // The default request holds dopants fully ionised: the engine's note follows "Done.".
    QVERIFY2(w->status->text().startsWith("Done.  Note: "), qPrintable(w->status->text()));
    QVERIFY(w->btn_table->isEnabled() && w->btn_png->isEnabled() && w->btn_csv->isEnabled());
    // The stray events queued during the run find it finished: they are runs of their own, one each.
    on_solve_ = {};
    solves_ = 0;
    QCoreApplication::processEvents();
    QCOMPARE(solves_, 0);
    QVERIFY(w->isVisible());
    // Without --dx every point is meshed at the grammar's 1 nm.
    QCOMPARE(dx_seen_, std::vector<double>(12, 1.0));

    // A run without a note says only "Done.".
    w->cmd_edit->setText("--layer 0 --param thickness --start 10 --stop 30 --num 3");
    dx_seen_.clear();
    w->cmd_edit->setText(w->cmd_edit->text() + " --dx 0.25");
    w->_run();
    QCOMPARE(w->status->text(), QString("Done."));
    QCOMPARE(dx_seen_, std::vector<double>(3, 0.25));
    QCOMPARE(SweepDialog::progress_label(0, 3, "doping", 1e18), QString("Point 1 of 3:  doping = 1e+18"));
}

void SweepDialogTest::cancel_stops_at_the_next_point_and_keeps_the_previous_result()
{
    auto w = make();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->_run();
    QVERIFY(w->result());
    const SweepResult first = *w->result();
    const std::vector<double> plotted = graph_values(w->drawn()->lines.at(0));
    const int replots = w->replot_count();

    solves_ = 0;
    scale_ = 3.0;
    on_solve_ = [&](int n) {
        if (n == 1) { // the user presses Cancel while point 2 is solved
            QVERIFY(w->progress() && w->progress()->isVisible());
            QCOMPARE(w->progress()->windowModality(), Qt::WindowModal);
            auto* cancel = w->progress()->findChild<QPushButton*>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QString("Cancel"));
            cancel->click();
        }
    };
    w->_run();
    QCOMPARE(solves_, 2); // point 2 finished, point 3 never started
    QCOMPARE(w->status->text(), QString("Sweep cancelled."));
    QVERIFY(!w->running());
    QVERIFY(!w->progress());
    QVERIFY(w->result());
    QCOMPARE(column(*w->result(), "Rsheet_ohm_sq"), column(first, "Rsheet_ohm_sq"));
    QCOMPARE(w->replot_count(), replots);
    QCOMPARE(graph_values(w->drawn()->lines.at(0)), plotted);
    QVERIFY(w->fom_combo->isEnabled() && w->btn_png->isEnabled() && w->btn_csv->isEnabled());

    // A cancel during the last point does not stop the sweep.
    solves_ = 0;
    on_solve_ = [&](int n) {
        if (n == 11)
            w->progress()->cancel();
    };
    w->_run();
    QVERIFY(w->status->text().startsWith("Done."));
    QCOMPARE(w->result()->rows.at(0).get("Rsheet_ohm_sq"), std::optional(3.0 * (100.0 + 77.0 + 20.0)));
}

void SweepDialogTest::a_solve_failure_ends_the_run_and_goes_on()
{
    auto w = make();
    w->_run();
    const SweepResult first = *w->result();
    w->status->setText("kept");
    solves_ = 0;
    on_solve_ = [](int n) {
        if (n == 2)
            throw std::runtime_error("out of solver memory");
    };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w->_run());
    QVERIFY(!w->running());
    QVERIFY(!w->progress());
    QCOMPARE(w->status->text(), QString("kept"));
    QCOMPARE(column(*w->result(), "nsheet_cm2"), column(first, "nsheet_cm2"));
    // The window is usable again at once.
    on_solve_ = {};
    w->_run();
    QVERIFY(w->status->text().startsWith("Done."));

    // A value the solve refuses ends the run with the point named in the
    // status line, logged as a warning; the previous result stays.
    const SweepResult second = *w->result();
    solves_ = 0;
    on_solve_ = [](int n) {
        if (n == 1)
            throw RequestValueError(
                "Layer 1 (GaAs): the thickness (thickness_nm) must be 0 nm or more, got -5.0.");
    };
    std::vector<std::string> logged;
    set_warning_log([&](LogLevel, const std::string& line) {
        logged.push_back(line);
    });
    w->_run();
    QVERIFY(!w->running());
    QVERIFY(!w->progress());
    QVERIFY2(w->status->text().startsWith("Sweep error at point 2 of 12 (temperature = "),
        qPrintable(w->status->text()));
    QVERIFY(w->status->text().endsWith(
        ": Layer 1 (GaAs): the thickness (thickness_nm) must be 0 nm or more, got -5.0."));
    QCOMPARE(column(*w->result(), "nsheet_cm2"), column(second, "nsheet_cm2"));
    QCOMPARE(logged.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(logged[0]), "Parameter Sweep: " + w->status->text());

    // An invalid-value error of the program's own making is no refusal of
    // the user's values: it is not caught here, and nothing is logged as a warning.
    w->status->setText("kept");
    solves_ = 0;
    on_solve_ = [](int n) {
        if (n == 1)
            throw InvalidValueError("Schrodinger region index window is reversed (i0 9 > i1 3)");
    };
    QVERIFY_THROWS_EXCEPTION(InvalidValueError, w->_run());
    QVERIFY(!w->running());
    QVERIFY(!w->progress());
    QCOMPARE(w->status->text(), QString("kept"));
    QCOMPARE(logged.size(), std::size_t(1));
    set_warning_log({});
}

void SweepDialogTest::figure_choice_survives_a_run_and_redraws_on_change()
{
    auto w = make();
    w->_run();
    // First run: the sheet resistance; the entries carry the keys.
    QCOMPARE(w->fom_combo->currentData().toString(), QString("Rsheet_ohm_sq"));
    QCOMPARE(w->fom_combo->count(), 4);
    QCOMPARE(w->fom_combo->itemText(3), QString("Ionised fraction (swept layer)"));
    QCOMPARE(w->replot_count(), 1); // filling the selector drew nothing by itself

    const int field = w->fom_combo->findData("peak_field_Vpcm");
    w->fom_combo->setCurrentIndex(field);
    QCOMPARE(w->replot_count(), 2);
    QCOMPARE(w->canvas->yAxis->label(), QString("Peak electric field (V/cm)"));
    QVERIFY(plot::is_log_scale(w->canvas->yAxis));
    w->fom_combo->setCurrentIndex(w->fom_combo->findData("ionised_fraction_swept"));
    QVERIFY(!plot::is_log_scale(w->canvas->yAxis));
    QCOMPARE(w->canvas->yAxis->label(), QString("Ionised fraction (swept layer)"));
    w->fom_combo->setCurrentIndex(field);

    // A new run (with other numbers and another command) keeps the choice and draws once.
    scale_ = 2.0;
    w->cmd_edit->setText("--layer 1 --param thickness --start 100 --stop 900 --num 5");
    const int before = w->replot_count();
    w->_run();
    QCOMPARE(w->replot_count(), before + 1);
    QCOMPARE(w->fom_combo->currentData().toString(), QString("peak_field_Vpcm"));
    QCOMPARE(w->canvas->yAxis->label(), QString("Peak electric field (V/cm)"));
    QCOMPARE(graph_values(w->drawn()->lines.at(0)), column(*w->result(), "peak_field_Vpcm"));
    QCOMPARE(w->canvas->xAxis->label(), QString("Layer 1 (GaAs) thickness (nm)"));
    QCOMPARE(w->_default_stem(), QString("qe_sweep_L1_thickness"));

    // A result without the chosen figure falls back to the default.
    w->fom_fn = [](const SimulationInput&, const SolveResult&, int, const std::string&) {
        FomValues f;
        f.set("nsheet_cm2", 1e12);
        f.set("Rsheet_ohm_sq", 300.0);
        return f;
    };
    w->_run();
    QCOMPARE(w->fom_combo->currentData().toString(), QString("Rsheet_ohm_sq"));
}

void SweepDialogTest::plot_result_draws_the_chosen_figure()
{
    auto w = make();
    w->resize(840, 760);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->_run(); // temperature, 77..400 K
    const SweepPlot* d = w->drawn();
    QVERIFY(d);
    QCOMPARE(w->canvas->xAxis->label(), QString("temperature (K)"));
    QCOMPARE(w->canvas->yAxis->label(), QString::fromUtf8("Sheet resistance (Ω/sq)"));
    QCOMPARE(d->title->text(), QString("Sheet resistance vs temperature"));
    QVERIFY(plot::is_log_scale(w->canvas->yAxis));
    QVERIFY(!plot::is_log_scale(w->canvas->xAxis));
    QCOMPARE(w->canvas->plottableCount(), 1);
    QVERIFY(d->legend);
    QCOMPARE(d->legend->itemCount(), 1);
    QCOMPARE(d->lines.at(0)->name(), QString("Sheet resistance"));
    QCOMPARE(d->lines.at(0)->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    QVERIFY(w->canvas->yAxis->grid()->subGridVisible());
    // Every point lies inside the axis ranges.
    const auto& r = *w->result();
    for (const auto& row : r.rows) {
        QVERIFY(w->canvas->xAxis->range().contains(row.value()));
        QVERIFY(w->canvas->yAxis->range().contains(*row.get("Rsheet_ohm_sq")));
    }
    // The curve rises to the upper right: the legend goes elsewhere.
    w->canvas->draw_now();
    QVERIFY(d->legend_spot != sweep_plot::LegendSpot::upper_right);
    // The margins hold the labels: the plotting area starts right of the y tick labels.
    const QRect area = w->canvas->plot_area_px();
    QVERIFY(area.left() > 40 && area.bottom() < w->canvas->height() - 30 && area.top() > 15);
}

void SweepDialogTest::data_window_shows_the_latest_result()
{
    auto w = make();
    w->_run();
    w->btn_table->click();
    QVERIFY(w->_table_win && w->_table_win->isVisible());
    QCOMPARE(w->_table_win->windowTitle(), QString("Parameter Sweep - Data"));
    QCOMPARE(w->_table_win->size(), QSize(560, 380));
    QVERIFY(w->_table_view->isReadOnly());
    QCOMPARE(w->_table_view->toPlainText(), to_qstring(format_table(*w->result())));
    QDialog* win = w->_table_win;
    win->close();

    scale_ = 5.0;
    w->cmd_edit->setText("--layer 0 --param thickness --start 5 --stop 50 --num 4");
    w->_run();
    // Refreshed while hidden; opening it again shows the new table and the same window.
    QCOMPARE(w->_table_view->toPlainText(), to_qstring(format_table(*w->result())));
    w->_show_table();
    QCOMPARE(w->_table_win, win);
    QVERIFY(win->isVisible());

    // Close only hides the window; shown again it keeps what it had.
    w->show();
    const QString status = w->status->text();
    w->btn_close->click();
    QVERIFY(!w->isVisible());
    w->show();
    QCOMPARE(w->status->text(), status);
    QVERIFY(w->result() && w->drawn() && w->btn_csv->isEnabled());
    QCOMPARE(w->cmd_edit->text(), QString("--layer 0 --param thickness --start 5 --stop 50 --num 4"));
}

void SweepDialogTest::saves_png_at_130_dpi_and_csv_bytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto w = make();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->_run();

    ScriptedPrompts p;
    ScopedPrompts use(p);
    // Cancelled dialogs change nothing, the status line included.
    w->status->setText("before");
    w->btn_png->click();
    w->btn_csv->click();
    QCOMPARE(w->status->text(), QString("before"));
    QCOMPARE(p.records.size(), std::size_t(2));
    QCOMPARE(p.records[0].kind, PromptKind::save_file);
    QCOMPARE(p.records[0].title, QString("Save plot"));
    QCOMPARE(p.records[0].text, QString("qe_sweep_L0_temperature.png"));
    QCOMPARE(p.records[0].filter, QString("PNG image (*.png)"));
    QCOMPARE(p.records[1].title, QString("Save data"));
    QCOMPARE(p.records[1].text, QString("qe_sweep_L0_temperature.csv"));
    QCOMPARE(p.records[1].filter, QString("CSV (*.csv)"));

    const QString png = dir.filePath("plot.png");
    p.file_answers.push_back(png);
    w->btn_png->click();
    QCOMPARE(w->status->text(), "Saved plot to " + png);
    const QImage img(png);
    QVERIFY(!img.isNull());
    QCOMPARE(img.dotsPerMeterX(), 5118);
    QCOMPARE(img.dotsPerMeterY(), 5118);
    // 130 dpi of the canvas as shown.
    QCOMPARE(img.width(), qRound(w->canvas->width() * 130.0 / w->canvas->logicalDpiX()));

    // The CSV replaces an existing file with exactly the table's bytes; no extension is added.
    const QString csv = dir.filePath("data");
    {
        QFile old(csv);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    p.file_answers.push_back(csv);
    w->btn_csv->click();
    QCOMPARE(w->status->text(), "Saved data to " + csv);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::string expected = csv_text(*w->result());
    QCOMPARE(f.readAll(), QByteArray(expected.data(), static_cast<qsizetype>(expected.size())));

    // A folder that does not exist (this raised the crash box): a warning names the path and the
    // reason, one log entry says the same, and the status keeps its text.
    std::vector<std::string> logged;
    set_warning_log([&logged](LogLevel, const std::string& line) {
        logged.push_back(line);
    });
    for (const char* name : { "missing/plot.png", "missing/data.csv" }) {
        logged.clear();
        const QString bad = dir.filePath(name);
        p.records.clear();
        p.file_answers.push_back(bad);
        if (bad.endsWith(".png"))
            w->btn_png->click();
        else
            w->btn_csv->click();
        const auto warnings = p.of_kind(PromptKind::warning);
        QCOMPARE(warnings.size(), std::size_t(1));
        QCOMPARE(warnings[0].title, QString("Save failed"));
        QVERIFY2(warnings[0].text.contains(bad) && warnings[0].text.contains("No such file or directory"),
            qPrintable(warnings[0].text));
        QCOMPARE(warnings[0].parent, static_cast<QWidget*>(w.get()));
        QCOMPARE(logged.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(logged[0]), "Save failed: " + warnings[0].text);
        QCOMPARE(w->status->text(), "Saved data to " + csv);
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    }
    set_warning_log({});
}

QTEST_MAIN(SweepDialogTest)
#include "sweep_dialog_test.moc"
