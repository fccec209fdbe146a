// SPDX-License-Identifier: MIT
// The non-modal window of one solve's Schrödinger solution: channel plots on
// the left (one panel per channel sharing the depth axis, or one shared axis;
// band edges, dashed levels, |ψ|² envelopes), a summary and the table of bound
// states on the right, and the report buttons below.
//
//   auto* w = new SchrodingerDialog(main_window);   // once, reused
//   w->set_results(result, sim);
//   w->show(); w->raise(); w->activateWindow();
#pragma once

#include "gui/common/report_export.hpp"
#include "gui/common/window_state.hpp"
#include "model/simulation_input.hpp"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QCPAxisRect;
class QCPItemText;
class QLabel;
class QSplitter;
class QTableWidget;

namespace quorvane {
struct SolveResult;
}

namespace quorvane::plot {
class NavigationToolBar;
class PlotCanvas;
} // namespace quorvane::plot

namespace quorvane::schrodinger_view {
struct FigurePlan;
}

namespace quorvane::gui {

class SchrodingerDialog : public QDialog, public ReportExportMixin, public PersistentGeometryMixin {
    Q_OBJECT
public:
    explicit SchrodingerDialog(QWidget* parent = nullptr);
    ~SchrodingerDialog() override;

    /// Shows a solve result: summary, states table and channel plots. `sim`, when given, becomes
    /// the request whose layer structure heads the report (a call without it keeps the last one).
    void set_results(
        std::shared_ptr<const SolveResult> out, std::optional<SimulationInput> sim = std::nullopt);
    /// A run that asked for quantised states and has none: no states, no
    /// plot, and a summary that says so and why (`reason`, may be empty), so
    /// that an earlier run's states are not shown as this run's. `sim`, when
    /// given, heads the report as in set_results; last_out() becomes null.
    void clear_results(const QString& reason, std::optional<SimulationInput> sim = std::nullopt);

    plot::PlotCanvas* canvas = nullptr;
    /// The top panel (split layout) or the single axis of the last drawing.
    QCPAxisRect* ax = nullptr;
    plot::NavigationToolBar* toolbar = nullptr;
    QLabel* summary_label = nullptr;
    QTableWidget* table = nullptr;
    QLabel* table_label = nullptr;
    QLabel* table_note = nullptr;
    QCheckBox* chk_split_channels = nullptr;
    QCheckBox* chk_state_envelopes = nullptr;
    QSplitter* splitter = nullptr;

    const std::shared_ptr<const SolveResult>& last_out() const { return _last_out; }
    /// The panels of the last drawing, top first.
    const std::vector<QCPAxisRect*>& panels() const { return panels_; }

public slots:
    /// Draws the last result again with the switches' current states; nothing before the first.
    void _replot_if_possible();

protected:
    QString _report_body() const override;

private:
    void clear_figure();
    /// Summary, table and figure of a window without states.
    void show_no_results(const QString& reason);
    /// The summary text, whole at every width the table pane may have.
    void set_summary(const QString& text);
    void draw(const schrodinger_view::FigurePlan& plan);
    void place_panels();

    std::shared_ptr<const SolveResult> _last_out;
    std::vector<QCPAxisRect*> panels_;
    std::vector<QPointer<QCPItemText>> titles_; ///< one per panel, in panel order
    double hspace_ = 0.0;
};

} // namespace quorvane::gui
