// SPDX-License-Identifier: MIT
#include "gui/cv/cv_plot_dialog.hpp"

#include "gui/common/qt_strings.hpp"
#include "gui/cv/cv_plot_curves.hpp"
#include "gui/plot/data_range.hpp"
#include "gui/plot/draggable_legend.hpp"
#include "gui/plot/navigation_toolbar.hpp"
#include "gui/plot/plot_canvas.hpp"

#include <QCheckBox>
#include <QVBoxLayout>

#include <cmath>

namespace quorvane::gui {

namespace {
/// Fits the axis to its data with 5 % of the span added on both sides; a
/// single value gets 5 % of its size (0.05 around zero).
void autoscale(QCPAxis* axis)
{
    if (const auto r = plot::data_range(axis))
        plot::set_padded_range(axis, *r, 0.05, r->lower == 0.0 ? 0.05 : 0.05 * std::abs(r->lower));
}

QFont point_font(const QFont& base, double pt)
{
    QFont f = base;
    f.setPointSizeF(pt);
    return f;
}
} // namespace

CVPlotDialog::CVPlotDialog(QWidget* parent)
    : QDialog(parent)
    , PersistentGeometryMixin(this)
{
    geometry_settings_key = "cv_plot_geometry";
    setWindowTitle("CV Plot");
    if (!restore_persistent_geometry())
        resize(900, 650);

    canvas = new plot::PlotCanvas(this);
    axC = canvas->yAxis;
    axQ = canvas->yAxis2;
    canvas->set_figure_margins({ .left = 0.1, .right = 0.84, .top = 0.92, .bottom = 0.12 });
    canvas->set_fit_texts(true);
    // The two value axes with their titles take some 200 px of the width:
    // this leaves a plotting area of at least about 250 x 200 px, in which a
    // C-V curve and its ticks read.
    canvas->setMinimumSize(460, 300);
    toolbar = new plot::NavigationToolBar(canvas, this);

    chk_invC2 = new QCheckBox(QString::fromUtf8("Plot 1/C² vs V"), this);
    chk_invC2->setChecked(false);
    chk_showQ = new QCheckBox("Top electrode free charge Q(V)", this);
    chk_showQ->setChecked(true);
    connect(chk_invC2, &QCheckBox::stateChanged, this, &CVPlotDialog::_replot_if_possible);
    connect(chk_showQ, &QCheckBox::stateChanged, this, &CVPlotDialog::_replot_if_possible);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(chk_invC2);
    layout->addWidget(chk_showQ);
    layout->addWidget(canvas, 1);
}

CVPlotDialog::~CVPlotDialog() = default;

void CVPlotDialog::plot_cv(const CVPlotArgs& args)
{
    _last = args;
    const std::vector<double>& V = args.V;
    const std::vector<double>& C = args.C_Fpcm2;

    // Start from an empty figure: the legend and its handler first, then curves, labels, title.
    _drag_leg.reset();
    for (int i = canvas->axisRect()->insetLayout()->elementCount() - 1; i >= 0; --i)
        if (auto* leg = qobject_cast<QCPLegend*>(canvas->axisRect()->insetLayout()->elementAt(i)))
            plot::remove_legend(canvas, leg);
    canvas->clearPlottables();
    canvas->clearItems();
    canvas->reset_color_cycles();
    graph_C_ = graph_Q_ = nullptr;
    title_ = nullptr;
    axC->setLabel({});
    axQ->setLabel({});

    canvas->set_figure_margins({ .left = 0.11, .right = 0.84, .top = 0.92, .bottom = 0.12 });
    QCPAxis* axV = canvas->xAxis;
    axV->setLabel("Applied Voltage (V)");
    axQ->setVisible(true);
    canvas->xAxis2->setVisible(true);
    canvas->xAxis2->setTicks(false);
    canvas->xAxis2->setTickLabels(false);

    if (chk_invC2->isChecked()) {
        const cv_plot::InverseC2Curve curve = cv_plot::inverse_c2_curve(C);
        graph_C_ = canvas->add_line(axV, axC, V, curve.y, {}, "1/C²");
        graph_C_->setName(QString::fromUtf8("1/C²(V)"));
        axC->setLabel(QString::fromUtf8("1/C² (cm⁴/F²)"));
    } else {
        graph_C_ = canvas->add_line(axV, axC, V, C, {}, "C_Fpcm2");
        graph_C_->setName("Capacitance");
        axC->setLabel(QString::fromUtf8("C/A (F/cm²)"));
    }
    std::vector<std::pair<QCPAbstractPlottable*, QString>> handles { { graph_C_, graph_C_->name() } };

    if (chk_showQ->isChecked() && args.Qtop_Cpcm2) {
        graph_Q_ = canvas->add_line(axV, axQ, V, *args.Qtop_Cpcm2, { .style = "--" }, "Qtop_Cpcm2");
        graph_Q_->setName("Free charge density");
        axQ->setLabel(QString::fromUtf8("Free charge density (C/cm²)"));
        axQ->setTicks(true);
        axQ->setTickLabels(true);
        handles.emplace_back(graph_Q_, graph_Q_->name());
    } else {
        axQ->setTicks(false);
        axQ->setTickLabels(false);
    }

    if (args.title && !args.title->empty()) {
        title_ = new QCPItemText(canvas);
        title_->setClipToAxisRect(false);
        title_->position->setType(QCPItemPosition::ptAxisRectRatio);
        title_->position->setAxisRect(canvas->axisRect());
        title_->position->setCoords(0.5, 0.0);
        title_->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        title_->setPadding(QMargins(0, 0, 0, 6));
        title_->setFont(point_font(canvas->font(), 12.0));
        title_->setText(to_qstring(*args.title));
    }
    // Room above the plotting area for the title at every height.
    canvas->set_minimum_margins_px(
        { .top = title_ ? QFontMetrics(title_->font()).height() + title_->padding().bottom() + 2 : 0 });

    autoscale(axV);
    autoscale(axC);
    if (graph_Q_)
        autoscale(axQ);

    QCPLegend* leg = plot::make_legend(canvas, handles, { .font_pt = 9.0 });
    _drag_leg = std::make_unique<plot::DraggableLegend>(canvas, leg);
    toolbar->clear_history();
    canvas->request_redraw();
}

void CVPlotDialog::_replot_if_possible()
{
    if (_last) {
        const CVPlotArgs args = *_last;
        plot_cv(args);
    }
}

} // namespace quorvane::gui
