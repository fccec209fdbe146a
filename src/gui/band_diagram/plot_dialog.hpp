// SPDX-License-Identifier: MIT
// The band-diagram window: one solve drawn on three vertical axes over one
// depth axis (energies left, carrier densities or the generation rate on the
// inner right axis, the electric field on the outer right axis), with the
// navigation tool bar, display options, a "Lines" panel of one check box per
// selectable line, a draggable legend, a full-scale view and a tab-separated
// copy of the visible data.
//
//   auto* dlg = new PlotDialog(main_window);                 // created once, reused
//   { QSignalBlocker b(dlg->chk_log_density); dlg->chk_log_density->setChecked(log); }
//   dlg->plot_bands(plot_bands_args_from(result));           // or designated members:
//   dlg->plot_bands({.x_nm = x, .Ec_eV = ec, .Ev_eV = ev, .Ef_eV = 0.0});
//   dlg->show(); dlg->raise(); dlg->activateWindow();
//
// Every drawing starts from scratch and gives each line its starting
// visibility; check boxes that change a scale redraw from the stored
// arguments. A series whose length differs from `x_nm` raises
// InvalidValueError naming the series (the arguments stay stored).
#pragma once

#include "gui/band_diagram/schrodinger_channels.hpp"
#include "gui/common/window_state.hpp"
#include "solver/schrodinger/region.hpp"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QCPAxis;
class QCPAbstractPlottable;
class QCPLegend;

namespace quorvane {

struct SolveResult;

namespace plot {
class PlotCanvas;
class NavigationToolBar;
class DraggableLegend;
} // namespace plot

/// The arguments of `plot_bands`, named like the solve-result keys. Only
/// `x_nm` is required; a series has one value per entry of `x_nm`.
struct PlotBandsArgs {
    std::vector<double> x_nm {}; ///< depth of each mesh node, nm
    std::optional<std::vector<double>> Ec_eV {}; ///< conduction-band edge, eV
    std::optional<std::vector<double>> Ev_eV {}; ///< valence-band edge, eV
    std::optional<std::vector<double>> Ei_eV {}; ///< intrinsic level, eV
    std::optional<double> Ef_eV {}; ///< Fermi level, eV (one number)
    std::optional<std::vector<double>> Fn_eV {}; ///< electron quasi-Fermi level, eV
    std::optional<std::vector<double>> Fp_eV {}; ///< hole quasi-Fermi level, eV
    std::optional<std::vector<double>> dark_Ec_eV {}; ///< conduction band without illumination, eV
    std::optional<std::vector<double>> dark_Ev_eV {}; ///< valence band without illumination, eV
    std::optional<std::vector<double>> dark_Ei_eV {}; ///< intrinsic level without illumination, eV
    std::optional<double> dark_Ef_eV {}; ///< Fermi level without illumination, eV
    std::optional<std::vector<double>> Efield_Vpcm {}; ///< electric field, V/cm
    std::optional<std::vector<double>> n_m3 {}; ///< electron density, m^-3
    std::optional<std::vector<double>> p_m3 {}; ///< hole density, m^-3
    std::optional<std::vector<double>> G_cm3ps {}; ///< optical generation rate, cm^-3 s^-1
    std::shared_ptr<const SchrodingerRegionResult> schrodinger {}; ///< null: not given
};

/// The mesh, band edges and Schrödinger solution of the arguments, as the
/// Schrödinger channel operations read them; `a` must outlive the view.
SchOut sch_out_of(const PlotBandsArgs& a);

/// The fourteen arguments the main window passes after a single solve
/// (everything but `dark_Ei_eV` and `dark_Ef_eV`), each not given when the
/// result lacks it; the generation rate comes from `illumination["G_cm3ps"]`.
PlotBandsArgs plot_bands_args_from(const SolveResult& r);

/// One entry of the line registry; its visibility is that of `line`.
struct LineItem {
    std::string label; ///< registered label: check box, legend and copied header
    QPointer<QCPAbstractPlottable> line; ///< primary line (null once the plot released it)
    std::vector<QPointer<QCPAbstractPlottable>> extra_lines; ///< siblings sharing the check box
    std::string axis; ///< "energy", "density" or "field"
    bool diagnostic = false; ///< "Fermi (dark)" or "Intrinsic (dark)"
};

class PlotDialog : public QDialog, public gui::PersistentGeometryMixin {
    Q_OBJECT
public:
    explicit PlotDialog(QWidget* parent = nullptr);
    ~PlotDialog() override;

    /// Draws one solve (see the file comment).
    void plot_bands(const PlotBandsArgs& args);
    /// Draws the stored arguments again; does nothing before the first
    /// drawing; a failing drawing is dropped silently.
    void _replot_if_possible();

    // ---- line registry and legend
    void _register_line(QCPAbstractPlottable* line, const std::string& label, const std::string& axis,
        const std::vector<QCPAbstractPlottable*>& extra_lines = {});
    static bool _line_is_diagnostic(const std::string& label);
    static bool _default_line_visibility(const std::string& label);
    static std::vector<QCPAbstractPlottable*> _item_lines(const LineItem& item);
    /// An entry has a check box and follows Show all / Hide all.
    bool is_selectable(const LineItem& item) const;
    void _rebuild_legend();

    // ---- axes
    void _refresh_visibility_dependent_ui();
    void _autoscale_density_axis();
    void _apply_density_axis_ticks();
    void fullscale_plot();

    // ---- data copy and line selector
    void copy_plot_data();
    /// The text copy_plot_data puts on the clipboard; nullopt with no shown line.
    std::optional<std::string> plot_data_text() const;
    void _rebuild_line_selector();
    void _clear_line_selector();
    void _toggle_item(const LineItem& item, int state);
    void _set_all_lines(bool visible);

    // ---- widgets and state (named as the window's attributes)
    plot::PlotCanvas* canvas = nullptr;
    QCPAxis* axE = nullptr; ///< energy (left)
    QCPAxis* axD = nullptr; ///< densities / generation (inner right)
    QCPAxis* axF = nullptr; ///< electric field (outer right)
    QCPAxis* axX = nullptr; ///< depth, shared
    plot::NavigationToolBar* toolbar = nullptr;
    QCheckBox* chk_schr_levels = nullptr;
    QPushButton* btn_copy = nullptr;
    QPushButton* btn_all_on = nullptr;
    QPushButton* btn_all_off = nullptr;
    QCheckBox* chk_log_density = nullptr;
    QCheckBox* chk_symlog_field = nullptr;
    QCheckBox* chk_show_legend = nullptr;
    QPushButton* btn_fullscale = nullptr;
    QWidget* lines_container = nullptr;
    QVBoxLayout* lines_layout = nullptr;
    QScrollArea* scroll_lines = nullptr;

    std::vector<LineItem> _line_items;
    std::vector<QCheckBox*> _line_checkboxes;
    std::unique_ptr<plot::DraggableLegend> _drag_leg;
    std::optional<PlotBandsArgs> _last_plot_kwargs;
    std::string _ylabel_density = "Carrier density (cm⁻³)";
    std::string _ylabel_field = "Electric field (V/cm)";

    /// Whether the diagnostic lines may be shown; SHOW_DIAGNOSTIC_PLOT_LINES() by default.
    bool show_diagnostic_lines;

    /// Linear threshold of the symmetric-log field axis, V/cm.
    static constexpr double FIELD_LINTHRESH_Vpcm = 100.0;

private:
    // ---- construction, in order
    /// The canvas with its depth, energy, density and field axes.
    void build_canvas();
    /// The tool bar, the switches, the buttons and the line list.
    void build_controls();
    /// Canvas and tool bar on the left, the controls on the right.
    void build_layout();

    /// A drawn line as the data copy reads it: the values in the unit of its
    /// axis before any scale transform.
    struct DrawnLine {
        QPointer<QCPAbstractPlottable> line;
        QCPAxis* axis = nullptr;
        std::vector<double> x;
        std::vector<double> y;
    };
    QCPAbstractPlottable* draw_series(QCPAxis* axis, const std::vector<double>& y, const char* key,
        const std::string& color, const std::string& style, double width_pt, double alpha,
        const std::vector<double>* plotted = nullptr);
    QCPAbstractPlottable* draw_hline(QCPAxis* axis, double value, const std::string& color,
        const std::string& style, double width_pt, double alpha);
    void set_margins_and_field_offset(double right, double offset_pt);

    // ---- the steps of plot_bands, in order
    /// Removes every line, reference line and the legend; clears the axis labels.
    void clear_figure();
    /// Shows the log and symlog switches for the data present, sets the
    /// margins; gives whether the densities go on a log scale.
    bool set_up_scale_switches(const PlotBandsArgs& a);
    /// Band edges, intrinsic and (quasi-)Fermi levels, dark lines; the depth and energy labels.
    void draw_energy_lines(const PlotBandsArgs& a);
    /// Electron, hole and generation densities on their own axis.
    void draw_density_lines(const PlotBandsArgs& a, bool log_np);
    /// The field with its zero line, linear (symmetric limits) or symmetric-log.
    void draw_field_line(const std::vector<double>& Efield_Vpcm);
    /// One dashed segment over the Schrödinger region per level and channel.
    void draw_quantised_levels(const PlotBandsArgs& a);
    /// Fits depth and energy to their lines and draws their grid.
    void finish_depth_and_energy_axes();
    void set_right_axis_shown(QCPAxis* axis, bool shown, const std::string& label);
    /// After a drawing: raises the energy axis's top when band lines would
    /// run under the legend in its starting corner.
    void make_room_for_legend();

    std::vector<DrawnLine> drawn_;
    QPointer<QCPLegend> legend_;
    int unnamed_ = 0;
};

} // namespace quorvane
