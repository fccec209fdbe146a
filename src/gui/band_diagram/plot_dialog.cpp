// SPDX-License-Identifier: MIT
#include "gui/band_diagram/plot_dialog.hpp"

#include "gui/band_diagram/band_rules.hpp"
#include "gui/band_diagram/schrodinger_channels.hpp"
#include "gui/plot/draggable_legend.hpp"
#include "gui/plot/navigation_toolbar.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/plot/reference_line.hpp"
#include "model/errors.hpp"
#include "model/feature_flags.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace quorvane {

namespace {
/// The edition switch, read once when first asked.
bool photocathode_edition()
{
    static const bool on = ENABLE_PHOTOCATHODE();
    return on;
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

const std::set<std::string, std::less<>>& always_on()
{
    static const std::set<std::string, std::less<>> s = { "Conduction band", "Valence band", "Quasi Fn",
        "Quasi Fp", "CB (dark)", "VB (dark)", "Electron density (cm⁻³)", "Hole density (cm⁻³)",
        "Generation G (cm⁻³ s⁻¹)" };
    return s;
}
const std::set<std::string, std::less<>>& default_off()
{
    static const std::set<std::string, std::less<>> s = { "Intrinsic level", "Fermi energy",
        "Electric field (V/cm)", "Intrinsic (dark)", "Fermi (dark)" };
    return s;
}

std::vector<double> scaled(const std::vector<double>& v, double factor)
{
    std::vector<double> out(v.size());
    std::transform(v.begin(), v.end(), out.begin(), [&](double x) {
        return x / factor;
    });
    return out;
}

/// Axis label font and tick label font in points.
constexpr double LABEL_PT = 10.0;
constexpr double TICK_PT = 9.0;
/// Default line width, points.
constexpr double LW = 1.5;
} // namespace

SchOut sch_out_of(const PlotBandsArgs& a)
{
    const auto given = [](const std::optional<std::vector<double>>& v) {
        return v ? &*v : nullptr;
    };
    return {
        .x_nm = &a.x_nm, .Ec_eV = given(a.Ec_eV), .Ev_eV = given(a.Ev_eV), .schrodinger = a.schrodinger.get()
    };
}

PlotBandsArgs plot_bands_args_from(const SolveResult& r)
{
    PlotBandsArgs a;
    a.x_nm = r.x_nm;
    a.Ec_eV = r.Ec_eV;
    a.Ev_eV = r.Ev_eV;
    a.Ei_eV = r.Ei_eV;
    a.Ef_eV = r.Ef_eV;
    a.Fn_eV = r.Fn_eV;
    a.Fp_eV = r.Fp_eV;
    a.dark_Ec_eV = r.dark_Ec_eV;
    a.dark_Ev_eV = r.dark_Ev_eV;
    a.Efield_Vpcm = r.Efield_Vpcm;
    a.n_m3 = r.n_m3;
    a.p_m3 = r.p_m3;
    const nlohmann::ordered_json* ill = r.illumination ? &**r.illumination : nullptr;
    if (ill && ill->is_object() && ill->contains("G_cm3ps")) {
        const auto& g = (*ill)["G_cm3ps"];
        if (g.is_array()) {
            std::vector<double> v;
            v.reserve(g.size());
            for (const auto& e : g)
                v.push_back(e.is_number() ? e.get<double>() : std::nan(""));
            a.G_cm3ps = std::move(v);
        }
    }
    a.schrodinger = r.schrodinger;
    return a;
}

PlotDialog::PlotDialog(QWidget* parent)
    : QDialog(parent)
    , gui::PersistentGeometryMixin(this)
    , show_diagnostic_lines(SHOW_DIAGNOSTIC_PLOT_LINES())
{
    geometry_settings_key = QStringLiteral("plot_geometry");
    setWindowTitle(QStringLiteral("Band Diagram"));
    if (!restore_persistent_geometry())
        resize(1200, 750);

    build_canvas();
    build_controls();
    build_layout();
}

PlotDialog::~PlotDialog() = default;

void PlotDialog::build_canvas()
{
    canvas = new plot::PlotCanvas(this);
    // The energy axis on the left and the density and field axes on the
    // right take some 290 px with their texts: this leaves a plotting area
    // of at least about 210 x 260 px, in which the bands and the legend
    // read, and the window (with its 260 px side column) fits an 800 px
    // wide screen.
    canvas->setMinimumSize(500, 360);
    canvas->set_fit_texts(true);
    axX = canvas->xAxis;
    axE = canvas->yAxis;
    // The plain right axis and the top axis only close the frame; the density
    // and field axes are further right axes placed by hand.
    canvas->yAxis2->setVisible(true);
    canvas->yAxis2->setTicks(false);
    canvas->yAxis2->setTickLabels(false);
    canvas->xAxis2->setVisible(true);
    canvas->xAxis2->setTicks(false);
    canvas->xAxis2->setTickLabels(false);
    axD = canvas->add_right_axis(0.0);
    axF = canvas->add_right_axis(70.0);
    for (QCPAxis* a : { axX, axE, axD, axF }) {
        QFont lf = font();
        lf.setPointSizeF(LABEL_PT);
        a->setLabelFont(lf);
        QFont tf = font();
        tf.setPointSizeF(TICK_PT);
        a->setTickLabelFont(tf);
        a->grid()->setVisible(false);
        a->setTickLengthIn(0);
        a->setTickLengthOut(5);
        a->setSubTickLengthIn(0);
        a->setSubTickLengthOut(3);
        a->setLabelPadding(4);
    }
    canvas->set_figure_margins({ .left = 0.08, .right = 0.80, .top = 0.90, .bottom = 0.10 });
}

void PlotDialog::build_controls()
{
    toolbar = new plot::NavigationToolBar(canvas, this);

    chk_schr_levels = new QCheckBox(QStringLiteral("Show quantised levels"));
    chk_schr_levels->setChecked(true);
    connect(chk_schr_levels, &QCheckBox::stateChanged, this, [this](int) {
        _replot_if_possible();
    });
    btn_copy = new QPushButton(QStringLiteral("Copy data"));
    connect(btn_copy, &QPushButton::clicked, this, [this](bool) {
        copy_plot_data();
    });

    btn_all_on = new QPushButton(QStringLiteral("Show all"));
    btn_all_off = new QPushButton(QStringLiteral("Hide all"));
    connect(btn_all_on, &QPushButton::clicked, this, [this](bool) {
        _set_all_lines(true);
    });
    connect(btn_all_off, &QPushButton::clicked, this, [this](bool) {
        _set_all_lines(false);
    });

    chk_log_density = new QCheckBox(photocathode_edition() ? QStringLiteral("Log scale: carriers / G")
                                                           : QStringLiteral("Log scale: carriers"));
    connect(chk_log_density, &QCheckBox::stateChanged, this, [this](int) {
        _replot_if_possible();
    });
    chk_symlog_field = new QCheckBox(QStringLiteral("Symlog scale: E-field"));
    connect(chk_symlog_field, &QCheckBox::stateChanged, this, [this](int) {
        _replot_if_possible();
    });
    chk_show_legend = new QCheckBox(QStringLiteral("Show legend"));
    chk_show_legend->setChecked(true);
    connect(chk_show_legend, &QCheckBox::toggled, this, [this](bool) {
        _rebuild_legend();
    });
    btn_fullscale = new QPushButton(QStringLiteral("Full scale"));
    connect(btn_fullscale, &QPushButton::clicked, this, [this](bool) {
        fullscale_plot();
    });

    lines_container = new QWidget;
    lines_layout = new QVBoxLayout(lines_container);
    lines_layout->setContentsMargins(4, 4, 4, 4);
    lines_layout->setSpacing(2);
    lines_layout->addStretch(1);
    scroll_lines = new QScrollArea;
    scroll_lines->setWidgetResizable(true);
    scroll_lines->setWidget(lines_container);
    scroll_lines->setMinimumWidth(260);
}

void PlotDialog::build_layout()
{
    auto* layout = new QVBoxLayout(this);
    auto* main = new QHBoxLayout;
    layout->addLayout(main);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    main->addLayout(left, 1);
    main->addLayout(right, 0);
    left->addWidget(toolbar);
    left->addWidget(canvas);
    right->addWidget(new QLabel(QStringLiteral("Lines")));
    auto* row = new QHBoxLayout;
    row->addWidget(btn_all_on);
    row->addWidget(btn_all_off);
    right->addLayout(row);
    right->addWidget(chk_schr_levels);
    right->addWidget(chk_log_density);
    right->addWidget(chk_symlog_field);
    right->addWidget(chk_show_legend);
    right->addWidget(btn_fullscale);
    right->addWidget(scroll_lines);
    right->addWidget(btn_copy);
}

// ================================================================ drawing

QCPAbstractPlottable* PlotDialog::draw_series(QCPAxis* axis, const std::vector<double>& y, const char* key,
    const std::string& color, const std::string& style, double width_pt, double alpha,
    const std::vector<double>* plotted)
{
    const std::vector<double>& x = _last_plot_kwargs->x_nm;
    if (y.size() != x.size())
        throw InvalidValueError(fmt::format("{} has {} values but x_nm has {}", key, y.size(), x.size()));
    QCPGraph* g = canvas->add_line(axX, axis, x, plotted ? *plotted : y,
        { .color = color, .style = style, .width_pt = width_pt, .alpha = alpha }, key);
    g->setName(QStringLiteral("_line%1").arg(unnamed_++));
    drawn_.push_back({ g, axis, x, y });
    return g;
}

QCPAbstractPlottable* PlotDialog::draw_hline(QCPAxis* axis, double value, const std::string& color,
    const std::string& style, double width_pt, double alpha)
{
    auto* line = new plot::ReferenceLine(axX, axis, value);
    line->setPen(
        canvas->make_pen({ .color = color, .style = style, .width_pt = width_pt, .alpha = alpha }, axis));
    line->setName(QStringLiteral("_line%1").arg(unnamed_++));
    const std::vector<double>& x = _last_plot_kwargs->x_nm;
    // A copy reports a horizontal line at the first and last depth of the mesh.
    std::vector<double> keys;
    if (!x.empty())
        keys = { x.front(), x.back() };
    line->set_nominal_keys(keys);
    drawn_.push_back({ line, axis, keys, std::vector<double>(keys.size(), value) });
    return line;
}

void PlotDialog::set_margins_and_field_offset(double right, double offset_pt)
{
    // Room in pixels for the labels of the axes in use on a small window.
    const int axis_px = static_cast<int>(std::lround(canvas->points_to_px(58.0)));
    const int right_px = right <= 0.8
        ? static_cast<int>(std::lround(canvas->points_to_px(offset_pt))) + axis_px
        : right < 0.92 ? axis_px
                       : 12;
    canvas->set_minimum_margins_px(
        { .left = axis_px, .top = 12, .right = right_px, .bottom = axis_px * 3 / 4 });
    canvas->set_figure_margins({ .left = 0.08, .right = right, .top = 0.9, .bottom = 0.1 });
    canvas->set_axis_offset_pt(axF, offset_pt);
}

void PlotDialog::plot_bands(const PlotBandsArgs& args_in)
{
    // 1. Store first: a failure below leaves the new arguments for a replot.
    if (!_last_plot_kwargs || &*_last_plot_kwargs != &args_in)
        _last_plot_kwargs = args_in;
    const PlotBandsArgs& a = *_last_plot_kwargs;

    clear_figure(); // 2
    const bool log_np = set_up_scale_switches(a); // 3-6
    _line_items.clear(); // 7
    draw_energy_lines(a); // 8-9
    if (a.n_m3 || a.p_m3 || a.G_cm3ps)
        draw_density_lines(a, log_np); // 10
    if (a.Efield_Vpcm)
        draw_field_line(*a.Efield_Vpcm); // 11
    if (chk_schr_levels->isChecked() && a.schrodinger)
        draw_quantised_levels(a); // 12
    finish_depth_and_energy_axes(); // 13

    // 14-16.
    _rebuild_line_selector();
    _refresh_visibility_dependent_ui();
    make_room_for_legend();
    canvas->draw_now();
}

void PlotDialog::clear_figure()
{
    // The three axes' lines go, and the legend with them.
    plot::remove_legend(canvas, legend_);
    _drag_leg.reset();
    canvas->clearPlottables();
    canvas->clearItems();
    canvas->reset_color_cycles();
    drawn_.clear();
    unnamed_ = 0;
    for (QCPAxis* ax : { axE, axD, axF })
        ax->setLabel(QString());
    axX->setLabel(QString());
    plot::set_linear_scale(axD);
    plot::set_linear_scale(axF);
}

bool PlotDialog::set_up_scale_switches(const PlotBandsArgs& a)
{
    const bool has_density = a.n_m3 || a.p_m3 || a.G_cm3ps;
    const bool has_field = a.Efield_Vpcm.has_value();
    chk_log_density->setEnabled(has_density);
    chk_log_density->setVisible(has_density);
    chk_symlog_field->setEnabled(has_field);
    chk_symlog_field->setVisible(has_field);

    // Margins by the presence of data; the refresh after drawing sets them again.
    if (has_density && has_field)
        set_margins_and_field_offset(0.84, 60.0);
    else
        set_margins_and_field_offset(has_density || has_field ? 0.88 : 0.92, 0.0);
    return has_density && chk_log_density->isChecked();
}

void PlotDialog::draw_energy_lines(const PlotBandsArgs& a)
{
    struct EnergySeries {
        const std::optional<std::vector<double>>* v;
        const char* key;
        const char* color;
        const char* style;
        double width;
        double alpha;
        const char* label;
    };
    auto energy = [&](const EnergySeries& s) {
        if (*s.v)
            _register_line(
                draw_series(axE, **s.v, s.key, s.color, s.style, s.width, s.alpha), s.label, "energy");
    };
    energy({ &a.Ec_eV, "Ec_eV", "blue", "-", LW, 1.0, "Conduction band" });
    energy({ &a.Ev_eV, "Ev_eV", "red", "-", LW, 1.0, "Valence band" });
    energy({ &a.Ei_eV, "Ei_eV", "", "--", LW, 1.0, "Intrinsic level" });
    if (a.Ef_eV && !a.Fn_eV && !a.Fp_eV)
        _register_line(draw_hline(axE, *a.Ef_eV, "black", "-", LW, 1.0), "Fermi energy", "energy");
    energy({ &a.Fn_eV, "Fn_eV", "purple", "--", LW, 1.0, "Quasi Fn" });
    energy({ &a.Fp_eV, "Fp_eV", "green", "--", LW, 1.0, "Quasi Fp" });
    energy({ &a.dark_Ec_eV, "dark_Ec_eV", "blue", ":", 1.4, 0.9, "CB (dark)" });
    energy({ &a.dark_Ev_eV, "dark_Ev_eV", "red", ":", 1.4, 0.9, "VB (dark)" });
    energy({ &a.dark_Ei_eV, "dark_Ei_eV", "", ":", 1.2, 1.0, "Intrinsic (dark)" });
    if (a.dark_Ef_eV)
        _register_line(draw_hline(axE, *a.dark_Ef_eV, "", ":", 1.2, 1.0), "Fermi (dark)", "energy");

    axX->setLabel(QStringLiteral("Depth (nm)"));
    axE->setLabel(QStringLiteral("Energy (eV)"));
}

void PlotDialog::draw_density_lines(const PlotBandsArgs& a, bool log_np)
{
    auto density = [&](const std::vector<double>& values, const char* key, const char* color,
                       const char* style, const char* label) {
        const std::vector<double> masked = log_np ? plot::mask_nonpositive(values) : std::vector<double> {};
        _register_line(draw_series(axD, values, key, color, style, LW, 1.0, log_np ? &masked : nullptr),
            label, "density");
    };
    if (a.n_m3)
        density(scaled(*a.n_m3, 1e6), "n_m3", "blue", "--", "Electron density (cm⁻³)");
    if (a.p_m3)
        density(scaled(*a.p_m3, 1e6), "p_m3", "red", "--", "Hole density (cm⁻³)");
    if (a.G_cm3ps) {
        std::vector<double> g = *a.G_cm3ps;
        for (double& v : g)
            if (!std::isnan(v))
                v = std::max(v, 1e-60);
        density(g, "G_cm3ps", "#17becf", ":", "Generation G (cm⁻³ s⁻¹)");
    }
    _ylabel_density = a.G_cm3ps ? "Carriers / Generation" : "Carrier density (cm⁻³)";
    axD->setLabel(qs(_ylabel_density));
    if (log_np)
        plot::set_log_scale(axD);
    else
        plot::set_linear_scale(axD);
    plot::autoscale(axD);
    _apply_density_axis_ticks();
}

void PlotDialog::draw_field_line(const std::vector<double>& E)
{
    const bool symlog = chk_symlog_field->isChecked();
    const std::vector<double> T =
        symlog ? plot::symlog_transform(E, FIELD_LINTHRESH_Vpcm) : std::vector<double> {};
    _register_line(draw_series(axF, E, "Efield_Vpcm", "#ff7f0e", "-", LW, 1.0, symlog ? &T : nullptr),
        "Electric field (V/cm)", "field");
    // Zero reference: no label, no check box, stays when the field line is hidden.
    draw_hline(axF, 0.0, "0.5", ":", 0.8, 1.0);
    axF->setLabel(qs(_ylabel_field));
    if (symlog) {
        plot::set_symlog_scale(axF, FIELD_LINTHRESH_Vpcm, band::_sci_compact);
        plot::autoscale(axF);
    } else {
        plot::set_formatted_linear_scale(axF, band::_sci_compact);
        if (auto lim = band::symmetric_field_limits(E))
            axF->setRange(lim->first, lim->second);
        else
            plot::autoscale(axF);
    }
}

void PlotDialog::draw_quantised_levels(const PlotBandsArgs& a)
{
    // Any failure here drops only the levels.
    try {
        const SchrodingerRegionResult& sr = *a.schrodinger;
        const std::size_t i0 = sr.i0, i1 = sr.i1;
        if (i0 >= i1 || i1 >= a.x_nm.size())
            return;
        const double x0 = a.x_nm[i0], x1 = a.x_nm[i1];
        const SchOut out = sch_out_of(a);
        for (const auto& [key, ch] : _iter_schrodinger_channels(a.schrodinger.get())) {
            const std::vector<double> levels = _sch_channel_abs_levels(key, ch, out);
            if (levels.empty())
                continue;
            const std::string color = _sch_channel_color(key);
            const std::string label = _sch_channel_label(key, ch) + " levels";
            QCPAbstractPlottable* first = nullptr;
            std::vector<QCPAbstractPlottable*> extra;
            for (double e : levels) {
                QCPGraph* g = canvas->add_line(axX, axE, { x0, x1 }, { e, e },
                    { .color = color, .style = "--", .width_pt = 1.0, .alpha = 0.9 });
                g->setName(QStringLiteral("_line%1").arg(unnamed_++));
                drawn_.push_back({ g, axE, { x0, x1 }, { e, e } });
                if (!first)
                    first = g;
                else
                    extra.push_back(g);
            }
            _register_line(first, label, "energy", extra);
        }
    } catch (const std::exception&) {
        // Levels that cannot be read are left out; the rest of the plot stands.
    }
}

void PlotDialog::finish_depth_and_energy_axes()
{
    // Automatic limits of depth and energy (hidden lines count too).
    plot::autoscale(axX, 0.0);
    plot::autoscale(axE, 0.05);
    // Grid of the energy axis only.
    axX->grid()->setVisible(true);
    axE->grid()->setVisible(true);
    for (QCPAxis* g : { axX, axE })
        g->grid()->setPen(QPen(QColor(176, 176, 176, 140), canvas->points_to_px(0.8)));
}

void PlotDialog::make_room_for_legend()
{
    if (!legend_ || !legend_->visible())
        return;
    // The legend at the size it is drawn with in this plotting area.
    canvas->fit_texts_now();
    const QRect area = canvas->plot_area_px();
    const QMargins gap = canvas->axisRect()->insetLayout()->margins();
    const QSize box = legend_->minimumOuterSizeHint();
    if (area.height() <= 0 || area.width() <= 0)
        return;
    // The legend's footprint in depth, and how far down from the top it reaches.
    const QCPRange xr = axX->range();
    const double x_a = xr.lower + xr.size() * gap.left() / area.width();
    const double x_b = xr.lower + xr.size() * (gap.left() + box.width()) / area.width();
    const double a = std::min(0.6, (gap.top() + box.height() + 6.0) / area.height());
    double ymax = -std::numeric_limits<double>::infinity();
    for (const DrawnLine& d : drawn_) {
        if (d.axis != axE || !d.line || !d.line->visible())
            continue;
        for (std::size_t i = 0; i < d.x.size(); ++i)
            if (d.x[i] >= x_a && d.x[i] <= x_b && std::isfinite(d.y[i]))
                ymax = std::max(ymax, d.y[i]);
    }
    const QCPRange er = axE->range();
    if (!std::isfinite(ymax) || er.upper - (er.upper - er.lower) * a >= ymax)
        return;
    // Raise the top so that the energy lines under the legend stay below its box.
    axE->setRange(er.lower, (ymax - a * er.lower) / (1.0 - a));
}

void PlotDialog::_replot_if_possible()
{
    if (!_last_plot_kwargs)
        return;
    try {
        const PlotBandsArgs args = *_last_plot_kwargs;
        plot_bands(args);
    } catch (const std::exception&) {
        // A redraw from a display option shows what it managed to draw.
    }
}

// ================================================================ registry and legend

bool PlotDialog::_line_is_diagnostic(const std::string& label)
{
    return label == "Fermi (dark)" || label == "Intrinsic (dark)";
}

bool PlotDialog::_default_line_visibility(const std::string& label)
{
    if (always_on().count(label))
        return true;
    return !default_off().count(label);
}

bool PlotDialog::is_selectable(const LineItem& item) const
{
    return !item.diagnostic || show_diagnostic_lines;
}

void PlotDialog::_register_line(QCPAbstractPlottable* line, const std::string& label, const std::string& axis,
    const std::vector<QCPAbstractPlottable*>& extra_lines)
{
    line->setName(qs(label));
    bool visible = _default_line_visibility(label);
    const bool diagnostic = _line_is_diagnostic(label);
    if (diagnostic && !show_diagnostic_lines)
        visible = false;
    line->setVisible(visible);
    LineItem item { .label = label, .line = line, .extra_lines = {}, .axis = axis, .diagnostic = diagnostic };
    for (QCPAbstractPlottable* e : extra_lines) {
        e->setVisible(visible);
        item.extra_lines.emplace_back(e);
    }
    _line_items.push_back(std::move(item));
}

std::vector<QCPAbstractPlottable*> PlotDialog::_item_lines(const LineItem& item)
{
    std::vector<QCPAbstractPlottable*> out;
    if (item.line)
        out.push_back(item.line);
    for (const auto& e : item.extra_lines)
        if (e)
            out.push_back(e);
    return out;
}

void PlotDialog::_rebuild_legend()
{
    plot::remove_legend(canvas, legend_);
    if (!chk_show_legend->isChecked()) {
        // The handler keeps a null legend pointer: a drag moves nothing.
        canvas->request_redraw();
        return;
    }
    std::vector<std::pair<QCPAbstractPlottable*, QString>> entries;
    for (const LineItem& it : _line_items)
        if (it.line && it.line->visible())
            entries.emplace_back(it.line, it.line->name());
    if (entries.empty()) {
        _drag_leg.reset();
        return;
    }
    legend_ = plot::make_legend(
        canvas, entries, { .font_pt = 8.0, .frame = true, .border_pad = 0.4, .label_spacing = 0.3 });
    _drag_leg = std::make_unique<plot::DraggableLegend>(canvas, legend_);
    canvas->request_redraw();
}

// ================================================================ axes

void PlotDialog::set_right_axis_shown(QCPAxis* axis, bool shown, const std::string& label)
{
    plot::set_axis_shown(axis, shown);
    axis->setLabel(shown ? qs(label) : QString());
}

void PlotDialog::_refresh_visibility_dependent_ui()
{
    bool density_visible = false, field_visible = false;
    for (const LineItem& it : _line_items) {
        const bool shown = it.line && it.line->visible();
        density_visible = density_visible || (shown && it.axis == "density");
        field_visible = field_visible || (shown && it.axis == "field");
    }
    if (density_visible) {
        _autoscale_density_axis();
        _apply_density_axis_ticks();
    }
    set_right_axis_shown(axD, density_visible, _ylabel_density);
    set_right_axis_shown(axF, field_visible, _ylabel_field);
    if (density_visible && field_visible)
        set_margins_and_field_offset(0.8, 65.0);
    else
        set_margins_and_field_offset(density_visible || field_visible ? 0.86 : 0.92, 0.0);
    _rebuild_legend();
}

void PlotDialog::_autoscale_density_axis()
{
    std::vector<const std::vector<double>*> values;
    for (const LineItem& it : _line_items) {
        if (it.axis != "density" || !it.line || !it.line->visible())
            continue;
        for (const DrawnLine& d : drawn_)
            if (d.line == it.line)
                values.push_back(&d.y);
    }
    if (values.empty())
        return;
    if (auto lim = band::density_limits(values, plot::is_log_scale(axD)))
        plot::set_axis_limits(axD, lim->first, lim->second);
}

void PlotDialog::_apply_density_axis_ticks()
{
    if (plot::is_log_scale(axD)) {
        plot::set_log_scale(axD);
        // Decade snapping works on the logical limits; the axis clamps what it cannot show.
        const auto [lo, hi] = band::snap_decades(axD->range().lower, axD->range().upper);
        plot::set_axis_limits(axD, lo, hi);
    } else {
        axD->setTicker(QSharedPointer<QCPAxisTicker>::create());
    }
}

void PlotDialog::fullscale_plot()
{
    plot::autoscale(axX, 0.02);
    plot::autoscale(axE, 0.05);
    plot::autoscale(axD, 0.05);
    plot::autoscale(axF, 0.05);
    canvas->request_redraw();
    toolbar->clear_history();
}

// ================================================================ copy

std::optional<std::string> PlotDialog::plot_data_text() const
{
    std::vector<band::CopyLine> lines;
    for (QCPAxis* ax : { axE, axD, axF }) {
        if (!ax || !ax->visible())
            continue;
        for (const DrawnLine& d : drawn_) {
            if (d.axis != ax || !d.line || !d.line->visible() || d.line->name().startsWith('_'))
                continue;
            lines.push_back({ d.line->name().toStdString(), d.x, d.y });
        }
    }
    const std::size_t mesh = _last_plot_kwargs ? _last_plot_kwargs->x_nm.size() : 0;
    return band::plot_data_text(lines, mesh);
}

void PlotDialog::copy_plot_data()
{
    if (auto text = plot_data_text())
        QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
}

// ================================================================ line selector

void PlotDialog::_rebuild_line_selector()
{
    _clear_line_selector();
    for (const LineItem& it : _line_items) {
        if (!is_selectable(it))
            continue;
        auto* box = new QCheckBox(qs(it.label));
        box->setChecked(it.line && it.line->visible());
        // The box holds its own copy of the entry; released lines read as null.
        connect(box, &QCheckBox::stateChanged, this, [this, item = it](int state) {
            _toggle_item(item, state);
        });
        lines_layout->insertWidget(lines_layout->count() - 1, box);
        _line_checkboxes.push_back(box);
    }
}

void PlotDialog::_clear_line_selector()
{
    _line_checkboxes.clear();
    while (lines_layout->count() > 1) {
        QLayoutItem* li = lines_layout->takeAt(0);
        if (QWidget* w = li->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete li;
    }
}

void PlotDialog::_toggle_item(const LineItem& item, int state)
{
    const bool visible = state != 0;
    for (QCPAbstractPlottable* l : _item_lines(item))
        l->setVisible(visible);
    _refresh_visibility_dependent_ui();
    canvas->request_redraw();
}

void PlotDialog::_set_all_lines(bool visible)
{
    for (const LineItem& it : _line_items)
        if (is_selectable(it))
            for (QCPAbstractPlottable* l : _item_lines(it))
                l->setVisible(visible);
    for (QCheckBox* box : _line_checkboxes) {
        const QSignalBlocker block(box);
        box->setChecked(visible);
    }
    _refresh_visibility_dependent_ui();
    canvas->request_redraw();
}

} // namespace quorvane
