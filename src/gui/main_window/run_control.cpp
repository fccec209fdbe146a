// SPDX-License-Identifier: MIT
// The Run action: a single solve under a wait cursor, or the C-V sweep under
// a window-modal progress dialog with a Stop button.
#include "cv/cv_runner.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/common/window_state.hpp"
#include "gui/cv/cv_plot_dialog.hpp"
#include "gui/cv/cv_results_dialog.hpp"
#include "gui/cv/cv_settings_dialog.hpp"
#include "gui/main_window/main_window.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"

#include <QApplication>
#include <QProgressDialog>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace quorvane::gui {
namespace {

/// Title of the box that shows why the solve refused the request.
constexpr const char* SOLVE_REFUSED_TITLE = "Invalid input";

constexpr const char* CV_STOPPED_DEFAULT_REASON =
    "C-V sweep was stopped before all voltage points completed.";

/// Restores the override cursor and closes the progress dialog on every way
/// out of a solve, in that order.
class SolveGuard {
public:
    explicit SolveGuard(QPointer<QProgressDialog>& progress)
        : progress_(progress)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~SolveGuard()
    {
        QApplication::restoreOverrideCursor();
        if (progress_) {
            progress_->close();
            delete progress_.data();
        }
    }
    SolveGuard(const SolveGuard&) = delete;
    SolveGuard& operator=(const SolveGuard&) = delete;

private:
    QPointer<QProgressDialog>& progress_;
};

QProgressDialog* make_progress(
    QWidget* parent, const QString& label, const QString& title, int min_duration_ms)
{
    auto* p = new QProgressDialog(label, "Stop", 0, 1, parent);
    p->setWindowTitle(title);
    p->setWindowModality(Qt::WindowModal);
    p->setMinimumDuration(min_duration_ms);
    p->setValue(0);
    return p;
}

void close_and_release(QPointer<QProgressDialog>& p)
{
    if (!p)
        return;
    p->close();
    delete p.data();
}

QString plain_number(long long v)
{
    return QString::number(v);
}

} // namespace

void MainWindow::start_run(const SimulationInput& sim)
{
    // The editor always fills the mesh spacing; 0.5 nm stands in for one that is unusable.
    const double dx = sim.options.mesh_dx_nm > 0.0 ? sim.options.mesh_dx_nm : 0.5;
    if (ui.cvButton->isChecked())
        run_cv_sweep(sim, dx);
    else
        run_single_solve(sim, dx);
}

// ---- C-V road ----

void MainWindow::run_cv_sweep(const SimulationInput& sim, double dx_nm)
{
    CVResult cv;
    std::optional<CVSettings> settings;
    try {
        std::optional<nlohmann::ordered_json> defaults;
        if (_last_cv_settings)
            defaults = _last_cv_settings->to_dict();
        auto [map, accepted] = cv_settings_prompt ? cv_settings_prompt(this, defaults)
                                                  : CVSettingsDialog::get_cv_settings(this, defaults);
        if (!accepted || !map)
            return;
        settings = CVSettings::from_dict(*map);
        // The structure saves the settings it holds (the C-V option is on
        // here): settings that differ are an edit of it.
        if (_last_cv_settings != settings)
            on_structure_changed();
        _last_cv_settings = settings;
        _save_cv_defaults();

        const SolveFn solve = solve_fn;
        CVRunner runner(
            [solve](const SimulationInput& s, const std::string& materials_path, double dx) {
                SimulationInput copy = s;
                const RunPoissonOptions opt { .materials_path = materials_path, .dx_nm = dx };
                return solve ? solve(copy, opt) : run_poisson(copy, opt);
            },
            std::string(MATERIALS_FILENAME), dx_nm);
        _cv_progress = make_progress(this, "Running C-V sweep...", "C-V Sweep", 0);
        cv = runner.run(sim, *settings, [this](int done, int total, double v, std::string_view state) {
            return cv_progress(done, total, v, state);
        });
        if (_cv_progress)
            _cv_progress->setValue(_cv_progress->maximum());
        close_and_release(_cv_progress);
    } catch (const std::exception& e) {
        close_and_release(_cv_progress);
        prompts().warning(this, "CV error", QString::fromUtf8(e.what()));
        return;
    }

    // Reporting the outcome and opening the windows are not guarded: an error
    // here is a fault of the program and goes to the uncaught-error handling.
    const QString completed = "\n\nCompleted " + plain_number(cv.attempted_points) + " of "
        + plain_number(cv.total_points) + " requested points.";
    // A point counts once its solve gave a terminal charge; failed points
    // stay in the arrays with a NaN charge and their error flag.
    const bool kept_a_point = std::any_of(cv.Qtop_Cpcm2.begin(), cv.Qtop_Cpcm2.end(), [](double q) {
        return std::isfinite(q);
    });
    if (cv.aborted) {
        const QString reason =
            cv.abort_reason.empty() ? QString(CV_STOPPED_DEFAULT_REASON) : to_qstring(cv.abort_reason);
        prompts().information(this, "C-V sweep stopped", reason + completed);
        if (!kept_a_point)
            return;
    } else if (!kept_a_point) {
        // A sweep that ran to its end without one solved point has nothing to plot.
        QString text = "The C-V sweep kept no voltage point: every point failed." + completed;
        const auto flag = std::find_if(cv.flags.begin(), cv.flags.end(), [](const std::string& f) {
            return !f.empty();
        });
        if (flag != cv.flags.end())
            text += "\n\nFirst failure: " + to_qstring(*flag);
        prompts().information(this, "C-V sweep", text);
        return;
    }

    auto* plot = new CVPlotDialog(this);
    plot->setAttribute(Qt::WA_DeleteOnClose);
    plot->plot_cv({ .V = cv.V, .C_Fpcm2 = cv.C_Fpcm2, .Qtop_Cpcm2 = cv.Qtop_Cpcm2, .title = "CV sweep" });
    plot->show();

    std::shared_ptr<const SolveResult> out0 = cv.out0;
    auto* results = new CVResultsDialog(this, std::move(cv), settings, out0, sim);
    results->setAttribute(Qt::WA_DeleteOnClose);
    results->show();
}

bool MainWindow::cv_progress(int done, int total, double voltage, std::string_view state)
{
    if (!_cv_progress)
        return true;
    const int maximum = std::max(total, 1);
    _cv_progress->setMaximum(maximum);
    _cv_progress->setValue(std::min(done, maximum));
    const int display_index = std::min(state == "Done" ? done : done + 1, total);
    _cv_progress->setLabelText(to_qstring(std::string(state)) + " C-V point " + QString::number(display_index)
        + " of " + QString::number(total) + " at V = " + to_qstring(value_texts::format_spec(voltage, ".4g"))
        + " V");
    QApplication::processEvents();
    return !(_cv_progress && _cv_progress->wasCanceled());
}

// ---- Single solve ----

void MainWindow::run_single_solve(SimulationInput sim, double dx_nm)
{
    // The solve downgrades ill-posed gradings of `sim` in place; the result
    // windows show the request as solved.
    std::shared_ptr<SolveResult> out;
    std::optional<QString> refused;
    {
        _spec_progress =
            make_progress(this, QString::fromUtf8("Computing spectral response…"), "Spectral response", 400);
        SolveGuard guard(_spec_progress);
        const RunPoissonOptions opt { .materials_path = std::string(MATERIALS_FILENAME),
            .dx_nm = dx_nm,
            .progress_cb = [this](int done, int total) {
                return _spectral_progress(done, total);
            } };
        try {
            out = std::make_shared<SolveResult>(solve_fn ? solve_fn(sim, opt) : run_poisson(sim, opt));
        } catch (const RequestValueError& e) {
            // A request value the solve cannot mean is the user's to mend, not
            // a fault of the program: say why, after the cursor is back. Every
            // other error is a fault and reaches the uncaught-error handling.
            refused = QString::fromUtf8(e.what());
        }
    }
    if (refused) {
        prompts().warning(this, SOLVE_REFUSED_TITLE, *refused);
        return;
    }

    _show_contact_warnings(out->contact_warnings.value_or(std::vector<std::string> {}));
    _show_bgn_warnings(out->bgn_warnings.value_or(std::vector<std::string> {}));
    _show_feedback_warnings(out->quantum_feedback_warnings.value_or(std::vector<std::string> {}));
    show_plot(*out, false);
    if (_bc_current_key == QStringLiteral("photoresponse")) {
        show_photo_results(sim, *out);
        return;
    }
    show_schrodinger(sim, out);
    show_output(sim, *out);
}

bool MainWindow::_spectral_progress(int done, int total)
{
    if (!_spec_progress)
        return true;
    const int maximum = std::max(total, 1);
    _spec_progress->setMaximum(maximum);
    _spec_progress->setValue(std::min(done, maximum));
    _spec_progress->setLabelText(QString::fromUtf8("Computing spectral response… wavelength ")
        + QString::number(done) + " of " + QString::number(total));
    QApplication::processEvents();
    return !(_spec_progress && _spec_progress->wasCanceled());
}

} // namespace quorvane::gui
