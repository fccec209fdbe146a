// SPDX-License-Identifier: MIT
// The model-results window of one single solve: four tab pages
// (Electrostatics, Boundary Conditions, Layer Transport, Derived) and a text
// report read back from the pages' own widgets, so the report always says
// what the window shows. "Copy Report" and "Save Results…" sit at the bottom
// right; the geometry is kept under "poisson_results_geometry".
//
//   auto* dlg = new PoissonResultsDialog(sim, out, &report, main_window);
//   dlg->show();
#pragma once

#include "gui/common/report_export.hpp"
#include "gui/common/window_state.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "solver/pipeline/transport_report.hpp"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>

#include <string>

class QLayout;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace quorvane {

class PoissonResultsDialog : public QDialog,
                             public gui::ReportExportMixin,
                             public gui::PersistentGeometryMixin {
    Q_OBJECT

public:
    /// Settings key of the window's geometry.
    static constexpr const char* GEOMETRY_SETTINGS_KEY = "poisson_results_geometry";

    /// Builds the whole window (not shown). `transport_report` may be null:
    /// the Layer Transport page then says that no transport data is at hand.
    /// Errors of the page builders propagate; no window is made then.
    PoissonResultsDialog(const SimulationInput& sim, const SolveResult& out,
        const TransportReport* transport_report = nullptr, QWidget* parent = nullptr);

    /// The report body: one block per tab, "== <title> ==" and the lines of
    /// its page, blocks separated by one empty line, no final line break.
    QString _report_body() const override;

    /// Appends the report lines of `layout` (recursively) to `lines`, each
    /// beginning with two spaces.
    static void _collect_text(const QLayout* layout, QStringList& lines);
    /// Appends a header line and one line per row of `table`, cells joined with " | ".
    static void _table_to_text(const QTableWidget* table, QStringList& lines);

    /// Size of a window without a usable saved geometry: 900 x 600, wider when the
    /// transport table needs it to show every column (never wider than the screen).
    QSize default_size() const;
    /// The rule of default_size for a size-hint width and an available screen width.
    static QSize default_size_for(int hint_width, int screen_width);
    static constexpr int DEFAULT_WIDTH = 900;
    static constexpr int DEFAULT_HEIGHT = 600;

    /// The four tab pages.
    QTabWidget* tabs = nullptr;

private:
    void _build_electrostatics_tab(const SimulationInput& sim, const SolveResult& out);
    void _build_boundary_tab(const SimulationInput& sim, const SolveResult& out);
    void _build_transport_tab(const TransportReport* transport_report);
    void _build_derived_tab(const SimulationInput& sim, const SolveResult& out);
};

} // namespace quorvane
