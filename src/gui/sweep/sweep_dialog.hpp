// SPDX-License-Identifier: MIT
// The parameter sweep window: a non-modal dialog that sweeps one parameter of
// the structure entered in the main window and plots a figure of merit
// against it. It shows the structure's layers for reference, takes a typed
// sweep command, runs the sweep engine under a cancellable progress dialog,
// draws the chosen figure of merit, shows the numbers in a data window and
// saves the plot as PNG (130 dpi) and the data as CSV.
//
//   auto* w = new SweepDialog([mw] { return mw->build_sim_input(); }, mw);
//   w->show();
//
// The structure comes from the callable given at construction, asked when
// the window is built, on "Refresh from structure" and at the start of every
// run: a request, or nothing after the caller has told the user what is
// wrong. Failures the window handles are reported in its status line and
// logged as warnings; it opens no message box of its own. Any other error of a run (a solve that
// fails) hides the progress dialog, ends the run and is rethrown.
#pragma once

#include "model/simulation_input.hpp"
#include "sweep/sweep_engine.hpp"

#include <QDialog>
#include <QFont>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;

namespace quorvane::plot {
class NavigationToolBar;
class PlotCanvas;
} // namespace quorvane::plot

namespace quorvane::gui {

class SweepPlot;

/// The command line's initial text.
inline constexpr const char* SWEEP_EXAMPLE = "--layer 0 --param temperature --start 77 --stop 400 --num 12";
/// The flag summary above the command line (the decompose flag appears only
/// in the photocathode edition).
std::string sweep_hint();

/// Supplies the structure to sweep: a fresh request, or nothing after the
/// supplier has shown its own warning. May throw; the window reports it.
using SimInputSource = std::function<std::optional<SimulationInput>()>;

class SweepDialog : public QDialog {
    Q_OBJECT
public:
    explicit SweepDialog(SimInputSource current_sim, QWidget* parent = nullptr);
    ~SweepDialog() override;

    /// Sets the status line.
    void _status(const QString& msg);
    /// What the structure source returns.
    std::optional<SimulationInput> _current_sim();
    /// Fills the layer reference box.
    void _refresh_layers();
    /// Runs the sweep typed in the command line. A call while a sweep runs returns at once.
    void _run();
    /// Fills the figure-of-merit selector from a result, keeping the chosen figure when it has it.
    void _populate_fom_combo(const SweepResult& result);
    /// Draws the selected figure of merit of the stored result.
    void _replot();
    /// Opens (creating it once) and raises the data window.
    void _show_table();
    /// Refreshes the data window's text.
    void _update_table_window();
    /// File-name stem proposed by the save dialogs.
    QString _default_stem() const;
    /// Save the plot (PNG, 130 dpi) or the data (CSV) under a name asked for; a failed write is a
    /// warning "Save failed" naming the path and the reason, and the status keeps its text.
    void _save_png();
    void _save_csv();

    /// The progress label of point `i` (from 0) of `total`: "Point 1 of 12:  temperature = 77".
    static QString progress_label(int i, int total, const std::string& param, double value);

    // ---- engine seams (tests replace the solve; the window never sets them)
    std::string materials_path = "materials.json";
    SweepSolveFn solve_fn {}; ///< empty: the real solve
    SweepFomFn fom_fn {}; ///< empty: the real figure-of-merit extraction

    // ---- state
    const std::optional<SweepResult>& result() const { return _result; }
    bool running() const { return _running; }
    /// The progress dialog of the running sweep (null when idle).
    QProgressDialog* progress() const { return progress_; }
    /// What the last drawing drew (null before the first result).
    const SweepPlot* drawn() const { return drawn_.get(); }
    /// Times the plot has been drawn from a result.
    int replot_count() const { return replot_count_; }

    // ---- widgets
    QPlainTextEdit* layer_box = nullptr;
    QPushButton* btn_refresh = nullptr;
    QComboBox* fom_combo = nullptr;
    QLineEdit* cmd_edit = nullptr;
    QPushButton* run_btn = nullptr;
    QLabel* status = nullptr;
    plot::PlotCanvas* canvas = nullptr;
    plot::NavigationToolBar* toolbar = nullptr;
    QPushButton* btn_table = nullptr;
    QPushButton* btn_png = nullptr;
    QPushButton* btn_csv = nullptr;
    QPushButton* btn_close = nullptr;
    QDialog* _table_win = nullptr;
    QPlainTextEdit* _table_view = nullptr;

private:
    /// Keeps a finished sweep's result with the command's "log" and
    /// "decompose", and shows it (selector, plot, data window, status, buttons).
    void _show_result(SweepResult result, bool logx, bool decompose);

    SimInputSource current_sim_;
    std::optional<SweepResult> _result;
    bool _logx = false;
    bool _decompose = false;
    bool _running = false;
    QFont _mono;
    QProgressDialog* progress_ = nullptr;
    std::unique_ptr<SweepPlot> drawn_;
    int replot_count_ = 0;
};

} // namespace quorvane::gui
