// SPDX-License-Identifier: MIT
// Where the result of a single solve goes: the band-diagram and Schrödinger
// windows (made once, reused) and a new model-results window per run.
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/main_window/main_window.hpp"
#include "gui/results/poisson_results_dialog.hpp"
#include "gui/results/transport_warning.hpp"
#include "gui/schrodinger/schrodinger_dialog.hpp"
#include "model/value_texts.hpp"
#include "solver/pipeline/transport_report.hpp"

#include <QCheckBox>
#include <QSignalBlocker>

namespace quorvane::gui {
namespace {

void bring_forward(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

QString depth_text(double nm)
{
    return to_qstring(value_texts::format_spec(nm, "g")) + " nm";
}

/// Why a run with "Find quantised states" on has none: the solve only uses a
/// region whose stop lies deeper than its start and below the surface.
QString unusable_region_text(const SimulationOptions& o)
{
    return QString::fromUtf8("No quantised states were solved: the Schrödinger region from start ")
        + depth_text(o.schrodinger_start_nm) + " to stop " + depth_text(o.schrodinger_stop_nm)
        + " cannot be used. The stop depth must be greater than the start depth and greater than 0 nm.";
}

} // namespace

void MainWindow::show_plot(const SolveResult& out, bool log_density_default)
{
    // Every series but the depth is optional: a solve without quasi-Fermi
    // levels simply draws none.
    PlotBandsArgs args = plot_bands_args_from(out);
    if (!plot_dlg)
        plot_dlg = new PlotDialog(this);
    {
        const QSignalBlocker block(plot_dlg->chk_log_density);
        plot_dlg->chk_log_density->setChecked(log_density_default);
    }
    plot_dlg->plot_bands(args);
    bring_forward(plot_dlg);
}

void MainWindow::show_schrodinger(const SimulationInput& sim, const std::shared_ptr<const SolveResult>& out)
{
    if (!out || !out->schrodinger) {
        const SimulationOptions& o = sim.options;
        const bool states_asked_for = o.enable_schrodinger && (o.include_electrons || o.include_holes);
        QString title;
        QString reason;
        if (out && out->schrodinger_error) {
            title = QString::fromUtf8("Schrödinger error");
            reason = to_qstring(*out->schrodinger_error);
        } else if (states_asked_for) {
            // The solve skips a region it cannot use without a word.
            title = QString::fromUtf8("Schrödinger region");
            reason = unusable_region_text(o);
        }
        // An open window must not go on showing an earlier run's states as
        // this run's, not even behind the box.
        if (states_asked_for && schr_dlg)
            schr_dlg->clear_results(reason, sim);
        if (!title.isEmpty())
            prompts().warning(this, title, reason);
        return;
    }
    if (!schr_dlg)
        schr_dlg = new SchrodingerDialog(this);
    schr_dlg->set_results(out, sim);
    bring_forward(schr_dlg);
}

void MainWindow::show_output(const SimulationInput& sim_input, const SolveResult& out)
{
    if (_results_dlg) {
        _results_dlg->close();
        _results_dlg->deleteLater();
        _results_dlg.clear();
    }
    // Only the user's error warns; a fault of the report reaches the crash box.
    const std::optional<TransportReport> report = transport_report_or_warning(this, sim_input, out);
    auto* dlg = new PoissonResultsDialog(sim_input, out, report ? &*report : nullptr, this);
    dlg->setModal(false);
    _results_dlg = dlg;
    bring_forward(dlg);
}

void MainWindow::show_photo_results(const SimulationInput&, const SolveResult&)
{
    // The photoresponse results window belongs to the photocathode edition,
    // which this program does not contain.
}

} // namespace quorvane::gui
