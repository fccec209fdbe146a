// SPDX-License-Identifier: MIT
#include "gui/sweep/sweep_dialog.hpp"

#include "gui/common/file_save.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/common/window_state.hpp"
#include "gui/plot/image_export.hpp"
#include "gui/plot/navigation_toolbar.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/sweep/sweep_plot.hpp"
#include "model/feature_flags.hpp"
#include "model/value_texts.hpp"
#include "sweep/sweep_command.hpp"
#include "sweep/sweep_tables.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvane::gui {

namespace {

const char* const NO_STRUCTURE_STATUS =
    "No structure loaded -- build a device in the main window first, then Refresh from structure.";
const char* const NO_STRUCTURE_BOX =
    "(no structure loaded -- build a device in the main window, then press Refresh from structure)";

/// The smallest canvas on which a figure of merit and its axes read.
constexpr QSize CANVAS_MINIMUM(480, 300);

/// Resolution of the saved plot, dots per inch.
constexpr double PNG_DPI = 130.0;

QString qs(const std::exception& e)
{
    return to_qstring(e.what());
}

QPushButton* plain_button(const QString& text, QWidget* parent)
{
    // In a dialog a default or auto-default button would also fire on the
    // Return that runs the command line.
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

std::string sweep_hint()
{
    std::string s =
        "Flags:  --param thickness|doping|x|temperature  --start X  --stop Y  [--layer N]  [--num K]  "
        "[--log]  [--dx nm]  ";
    if (ENABLE_PHOTOCATHODE())
        s += "[--decompose]  ";
    s += "(temperature sweeps the whole structure; add --layer for a per-layer report. Doping follows the "
         "layer's own type.)";
    return s;
}

SweepDialog::SweepDialog(SimInputSource current_sim, QWidget* parent)
    : QDialog(parent)
    , current_sim_(std::move(current_sim))
{
    setWindowTitle("Parameter Sweep");
    resize(840, 760);
    // Shrunk (down to what its contents need) where the screen is smaller.
    fit_on_first_show(this);
    _mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel("Current structure (layer index is 0-based from the surface):", this));

    layer_box = new QPlainTextEdit(this);
    layer_box->setReadOnly(true);
    layer_box->setFont(_mono);
    layer_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    layer_box->setFixedHeight(120);
    lay->addWidget(layer_box);

    auto* row1 = new QHBoxLayout;
    btn_refresh = plain_button("Refresh from structure", this);
    btn_refresh->setToolTip("Re-read the layer table after editing the main window.");
    row1->addWidget(btn_refresh);
    row1->addStretch(1);
    row1->addWidget(new QLabel("Plot:", this));
    fom_combo = new QComboBox(this);
    fom_combo->setEnabled(false);
    fom_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row1->addWidget(fom_combo);
    lay->addLayout(row1);

    auto* hint = new QLabel(to_qstring(sweep_hint()), this);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    lay->addWidget(hint);

    auto* row2 = new QHBoxLayout;
    cmd_edit = new QLineEdit(SWEEP_EXAMPLE, this);
    row2->addWidget(cmd_edit, 1);
    run_btn = plain_button("Run", this);
    row2->addWidget(run_btn);
    lay->addLayout(row2);

    status = new QLabel(QString(), this);
    status->setWordWrap(true);
    status->setTextFormat(Qt::PlainText);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(status);

    canvas = new plot::PlotCanvas(this);
    blank_sweep_figure(canvas); // empty until the first result
    // A plotting area of at least about 250 x 180 px inside the axis texts.
    canvas->setMinimumSize(CANVAS_MINIMUM);
    toolbar = new plot::NavigationToolBar(canvas, this);
    lay->addWidget(toolbar);
    lay->addWidget(canvas, 1);

    auto* row3 = new QHBoxLayout;
    btn_table = plain_button("Data table...", this);
    btn_table->setToolTip("Show the sweep numbers in a separate window");
    btn_png = plain_button("Save Plot (PNG)...", this);
    btn_csv = plain_button("Save Data (CSV)...", this);
    btn_close = plain_button("Close", this);
    for (QPushButton* b : { btn_table, btn_png, btn_csv }) {
        b->setEnabled(false);
        row3->addWidget(b);
    }
    row3->addStretch(1);
    row3->addWidget(btn_close);
    lay->addLayout(row3);

    connect(btn_refresh, &QPushButton::clicked, this, &SweepDialog::_refresh_layers);
    connect(fom_combo, &QComboBox::currentIndexChanged, this, &SweepDialog::_replot);
    connect(cmd_edit, &QLineEdit::returnPressed, this, &SweepDialog::_run);
    connect(run_btn, &QPushButton::clicked, this, &SweepDialog::_run);
    connect(btn_table, &QPushButton::clicked, this, &SweepDialog::_show_table);
    connect(btn_png, &QPushButton::clicked, this, &SweepDialog::_save_png);
    connect(btn_csv, &QPushButton::clicked, this, &SweepDialog::_save_csv);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::close);

    _refresh_layers();
    // The flag summary and the status line wrap: the window keeps them whole.
    hold_wrapped_texts(this);
}

SweepDialog::~SweepDialog()
{
    // The drawing's hooks go before the canvas they watch.
    drawn_.reset();
}

void SweepDialog::_status(const QString& msg)
{
    status->setText(msg);
}

std::optional<SimulationInput> SweepDialog::_current_sim()
{
    if (!current_sim_)
        return std::nullopt;
    return current_sim_();
}

void SweepDialog::_refresh_layers()
{
    std::optional<SimulationInput> sim;
    try {
        sim = _current_sim();
    } catch (const std::exception& e) {
        layer_box->setPlainText("(could not read the structure: " + qs(e) + ")");
        return;
    }
    if (!sim || sim->layers.empty()) {
        layer_box->setPlainText(NO_STRUCTURE_BOX);
        return;
    }
    layer_box->setPlainText(to_qstring(layer_table_text(sim->layers)));
}

QString SweepDialog::progress_label(int i, int total, const std::string& param, double value)
{
    return QStringLiteral("Point %1 of %2:  %3 = %4")
        .arg(i + 1)
        .arg(total)
        .arg(to_qstring(param), to_qstring(value_texts::format_spec(value, "g")));
}

namespace {

/// What a sweep runs on: the parsed command, the structure and the values.
struct RunRequest {
    SweepSettings settings;
    SimulationInput sim;
    std::vector<double> values;
};

/// A refusal shows in the status line and goes to the log as a warning, as
/// every warning shown does.
void refuse(SweepDialog& w, const QString& text)
{
    log_warning("Parameter Sweep", text);
    w._status(text);
}

/// The command line parsed, the structure read and the values made, or
/// nothing after the status line has said why not.
std::optional<RunRequest> read_run_request(SweepDialog& w)
{
    SweepSettings settings;
    try {
        settings = parse_sweep_command(to_std(w.cmd_edit->text().trimmed()));
    } catch (const SweepError& e) {
        refuse(w, "Command error: " + qs(e));
        return std::nullopt;
    }
    std::optional<SimulationInput> sim;
    try {
        sim = w._current_sim();
    } catch (const std::exception& e) {
        refuse(w, "Could not read the structure: " + qs(e));
        return std::nullopt;
    }
    if (!sim || sim->layers.empty()) {
        // Not logged here: the main window has shown (and logged) its own
        // warning box about the table.
        w._status(NO_STRUCTURE_STATUS);
        return std::nullopt;
    }
    std::vector<double> values;
    try {
        values = make_values(settings.start, settings.stop, settings.num, settings.log);
    } catch (const SweepError& e) {
        refuse(w, "Range error: " + qs(e));
        return std::nullopt;
    }
    return RunRequest { .settings = settings, .sim = std::move(*sim), .values = std::move(values) };
}

} // namespace

void SweepDialog::_run()
{
    if (_running)
        return;
    std::optional<RunRequest> request = read_run_request(*this);
    if (!request)
        return;
    const SweepSettings& settings = request->settings;
    const int n = static_cast<int>(request->values.size());

    // On before the progress dialog exists: showing it processes events, and
    // a second Return or click arriving there must find the guard set.
    _running = true;
    auto* dlg = new QProgressDialog("Running sweep...", "Cancel", 0, n, this);
    progress_ = dlg;
    // Every way out (success, cancellation, a sweep error, any other error)
    // hides and drops the progress dialog and ends the run.
    struct RunEnd {
        SweepDialog* w;
        void finish_progress()
        {
            if (w->progress_) {
                w->progress_->hide();
                w->progress_->deleteLater();
                w->progress_ = nullptr;
            }
        }
        ~RunEnd()
        {
            finish_progress();
            w->_running = false;
        }
    } run_end { this };

    dlg->setWindowTitle("Parameter Sweep");
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setMinimumDuration(0);
    dlg->setValue(0);

    const std::string param(to_string(settings.param));
    SweepOptions opt;
    opt.dx_nm = settings.dx;
    opt.materials_path = materials_path;
    opt.solve_fn = solve_fn;
    opt.fom_fn = fom_fn;
    // The point being solved, so that a refusal of its request names it.
    QString point;
    opt.progress_cb = [this, param, &point](int i, int total, double value) {
        point = QStringLiteral("point %1 of %2 (%3 = %4)")
                    .arg(i + 1)
                    .arg(total)
                    .arg(to_qstring(param), to_qstring(value_texts::format_spec(value, "g")));
        if (!progress_)
            return;
        progress_->setLabelText(progress_label(i, total, param, value));
        progress_->setValue(i);
        QCoreApplication::processEvents();
        if (progress_->wasCanceled())
            throw SweepCancelled();
    };

    SweepResult result;
    try {
        result = sweep_qe_from_sim(request->sim, settings.layer, param, request->values, opt);
    } catch (const SweepCancelled&) {
        run_end.finish_progress();
        _status("Sweep cancelled.");
        return;
    } catch (const SweepError& e) {
        run_end.finish_progress();
        refuse(*this, "Sweep error: " + qs(e));
        return;
    } catch (const RequestValueError& e) {
        // A value the solve refuses at one point (a layer swept out of its
        // range, say) is an input error of that point, not a program fault;
        // any other error of the solve is one and is not caught here.
        run_end.finish_progress();
        refuse(*this, "Sweep error at " + point + ": " + qs(e));
        return;
    }
    run_end.finish_progress();
    _show_result(std::move(result), settings.log, settings.decompose);
}

void SweepDialog::_show_result(SweepResult result, bool logx, bool decompose)
{
    _result = std::move(result);
    _logx = logx;
    _decompose = decompose;
    _populate_fom_combo(*_result);
    _replot();
    _update_table_window();
    if (_result->warning && !_result->warning->empty())
        _status("Done.  Note: " + to_qstring(*_result->warning));
    else
        _status("Done.");
    btn_table->setEnabled(true);
    btn_png->setEnabled(true);
    btn_csv->setEnabled(true);
}

void SweepDialog::_populate_fom_combo(const SweepResult& result)
{
    std::optional<QString> previous;
    if (fom_combo->currentIndex() >= 0)
        previous = fom_combo->currentData().toString();
    {
        const QSignalBlocker block(fom_combo);
        fom_combo->clear();
        for (const std::string& key : fom_columns(result)) {
            const FomSpec* spec = find_fom_spec(key);
            fom_combo->addItem(to_qstring(spec ? std::string(spec->label) : key), to_qstring(key));
        }
        int idx = previous ? fom_combo->findData(*previous) : -1;
        if (idx < 0)
            idx = fom_combo->findData(to_qstring(default_fom(result)));
        if (idx >= 0)
            fom_combo->setCurrentIndex(idx);
        fom_combo->setEnabled(fom_combo->count() > 0);
    }
}

void SweepDialog::_replot()
{
    if (!_result)
        return;
    std::optional<std::string> key;
    if (fom_combo->currentIndex() >= 0)
        key = to_std(fom_combo->currentData().toString());
    const bool decompose = _decompose && key == "QE_ext";

    drawn_.reset();
    clear_sweep_figure(canvas);
    drawn_ = plot_result(canvas, *_result, { .logx = _logx, .decompose = decompose, .fom = key });
    tight_layout(canvas, drawn_->title);
    toolbar->clear_history();
    canvas->request_redraw();
    ++replot_count_;
}

void SweepDialog::_show_table()
{
    if (!_result)
        return;
    if (!_table_win) {
        _table_win = new QDialog(this);
        _table_win->setWindowTitle("Parameter Sweep - Data");
        _table_win->resize(560, 380);
        fit_on_first_show(_table_win);
        auto* lay = new QVBoxLayout(_table_win);
        _table_view = new QPlainTextEdit(_table_win);
        _table_view->setReadOnly(true);
        _table_view->setFont(_mono);
        _table_view->setLineWrapMode(QPlainTextEdit::NoWrap);
        lay->addWidget(_table_view);
    }
    _update_table_window();
    _table_win->show();
    _table_win->raise();
    _table_win->activateWindow();
}

void SweepDialog::_update_table_window()
{
    if (!_table_win || !_result)
        return;
    _table_view->setPlainText(to_qstring(format_table(*_result)));
}

QString SweepDialog::_default_stem() const
{
    if (!_result)
        return "qe_sweep";
    return QStringLiteral("qe_sweep_L%1_%2")
        .arg(_result->layer_index)
        .arg(to_qstring(to_string(_result->param)));
}

void SweepDialog::_save_png()
{
    if (!_result)
        return;
    const QString path = prompts().save_file_name(
        this, { .caption = "Save plot", .dir = _default_stem() + ".png", .filter = "PNG image (*.png)" });
    if (path.isEmpty())
        return;
    try {
        plot::save_png(canvas, path, PNG_DPI);
    } catch (const Error& e) {
        prompts().warning(this, "Save failed", qs(e));
        return;
    }
    _status("Saved plot to " + path);
}

void SweepDialog::_save_csv()
{
    if (!_result)
        return;
    const QString path = prompts().save_file_name(
        this, { .caption = "Save data", .dir = _default_stem() + ".csv", .filter = "CSV (*.csv)" });
    if (path.isEmpty())
        return;
    // Through a temporary file in the same folder: a failed write leaves an existing file whole.
    const std::string text = csv_text(*_result);
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (const std::optional<QString> why = save_file_contents(path, bytes)) {
        prompts().warning(this, "Save failed", "Could not save the data to " + path + ": " + *why);
        return;
    }
    _status("Saved data to " + path);
}

} // namespace quorvane::gui
