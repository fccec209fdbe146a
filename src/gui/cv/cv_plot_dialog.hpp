// SPDX-License-Identifier: MIT
// The non-modal window that plots one C-V sweep: C/A or 1/C² against the
// applied voltage, with the free charge of the top electrode on a right-hand
// axis. Two check boxes switch the view; the window redraws itself from the
// arguments of its last drawing.
//
//   auto* w = new CVPlotDialog(main_window);
//   w->plot_cv({.V = r.V, .C_Fpcm2 = r.C_Fpcm2, .Qtop_Cpcm2 = r.Qtop_Cpcm2, .title = "CV sweep"});
//   w->show();
#pragma once

#include "gui/common/window_state.hpp"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QCPAxis;
class QCPGraph;
class QCPItemText;

namespace quorvane::plot {
class DraggableLegend;
class NavigationToolBar;
class PlotCanvas;
} // namespace quorvane::plot

namespace quorvane::gui {

/// The arguments of one drawing.
struct CVPlotArgs {
    std::vector<double> V; ///< applied voltage, V
    std::vector<double> C_Fpcm2; ///< capacitance per area, F/cm²
    std::optional<std::vector<double>> Qtop_Cpcm2 {}; ///< free charge of the top electrode, C/cm²
    std::optional<std::string> title {};
};

class CVPlotDialog : public QDialog, public PersistentGeometryMixin {
    Q_OBJECT
public:
    explicit CVPlotDialog(QWidget* parent = nullptr);
    ~CVPlotDialog() override;

    /// Draws the sweep in the view the check boxes choose. Arrays of unequal length throw
    /// InvalidValueError (the arguments are kept first, so a toggle repeats the same call).
    void plot_cv(const CVPlotArgs& args);

    plot::PlotCanvas* canvas = nullptr;
    QCPAxis* axC = nullptr; ///< capacitance axis (left)
    QCPAxis* axQ = nullptr; ///< charge axis (right), same voltage axis
    plot::NavigationToolBar* toolbar = nullptr;
    QCheckBox* chk_invC2 = nullptr;
    QCheckBox* chk_showQ = nullptr;

    const std::optional<CVPlotArgs>& last() const { return _last; }
    plot::DraggableLegend* drag_legend() const { return _drag_leg.get(); }
    /// The curves of the last drawing: capacitance (or 1/C²) and charge (null when not drawn).
    QCPGraph* capacitance_graph() const { return graph_C_; }
    QCPGraph* charge_graph() const { return graph_Q_; }
    /// The title text of the last drawing (null without title).
    QCPItemText* title_item() const { return title_; }

public slots:
    /// Repeats the last drawing; nothing before the first.
    void _replot_if_possible();

private:
    std::optional<CVPlotArgs> _last;
    std::unique_ptr<plot::DraggableLegend> _drag_leg;
    QCPGraph* graph_C_ = nullptr;
    QCPGraph* graph_Q_ = nullptr;
    QCPItemText* title_ = nullptr;
};

} // namespace quorvane::gui
