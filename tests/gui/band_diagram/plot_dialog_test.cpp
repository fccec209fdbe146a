// SPDX-License-Identifier: MIT
// The band-diagram window offscreen, drawn from a real solve of a
// modulation-doped heterostructure with its Schrödinger stage, and from
// small hand-made argument sets where a case needs exact numbers.
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/band_diagram/schrodinger_channels.hpp"
#include "gui/common/window_state.hpp"
#include "gui/plot/draggable_legend.hpp"
#include "gui/plot/image_export.hpp"
#include "gui/plot/navigation_toolbar.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/plot/reference_line.hpp"
#include "heterostructure.hpp"
#include "model/errors.hpp"
#include "support/axis_text_checks.hpp"
#include "support/user_geometry.hpp"
#include "support/window_checks.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace quorvane {
namespace {

using fixtures::heterostructure_result;

std::vector<std::string> labels(const PlotDialog& d)
{
    std::vector<std::string> out;
    for (const auto& it : d._line_items)
        out.push_back(it.label);
    return out;
}
std::vector<std::string> box_texts(const PlotDialog& d)
{
    std::vector<std::string> out;
    for (QCheckBox* b : d._line_checkboxes)
        out.push_back(b->text().toStdString());
    return out;
}
const LineItem& item(const PlotDialog& d, const std::string& label)
{
    for (const auto& it : d._line_items)
        if (it.label == label)
            return it;
    throw std::runtime_error("no item " + label);
}
bool shown(const PlotDialog& d, const std::string& label)
{
    return item(d, label).line->visible();
}
std::vector<std::string> legend_texts(const PlotDialog& d)
{
    std::vector<std::string> out;
    if (!d._drag_leg || !d._drag_leg->legend())
        return out;
    QCPLegend* leg = d._drag_leg->legend();
    for (int i = 0; i < leg->itemCount(); ++i)
        if (auto* pi = qobject_cast<QCPPlottableLegendItem*>(leg->item(i)))
            out.push_back(pi->plottable()->name().toStdString());
    return out;
}
QCheckBox* box(const PlotDialog& d, const std::string& label)
{
    for (QCheckBox* b : d._line_checkboxes)
        if (b->text().toStdString() == label)
            return b;
    return nullptr;
}
/// Redraws of the canvas while `f` runs and pending events are processed.
int redraws_during(PlotDialog& d, auto&& f)
{
    QApplication::processEvents();
    int n = 0;
    auto c = QObject::connect(d.canvas, &QCustomPlot::afterReplot, [&] {
        ++n;
    });
    f();
    QApplication::processEvents();
    QApplication::processEvents();
    QObject::disconnect(c);
    return n;
}

struct Window : ::testing::Test {
    PlotDialog dlg;
    void SetUp() override
    {
        dlg.show_diagnostic_lines = false;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    void plot_result() { dlg.plot_bands(plot_bands_args_from(heterostructure_result())); }
};

TEST_F(Window, FrameBeforeAnyPlot)
{
    EXPECT_EQ(dlg.windowTitle(), "Band Diagram");
    // Its default size, as far as the screen's available area allows.
    const QSize frame = dlg.frameGeometry().size() - dlg.size();
    const QSize room = dlg.screen()->availableGeometry().size() - frame;
    EXPECT_EQ(dlg.size(), QSize(1200, 750).boundedTo(room).expandedTo(dlg.minimumSizeHint()));
    EXPECT_TRUE(dlg.screen()->availableGeometry().contains(dlg.frameGeometry()));
    EXPECT_EQ(dlg.chk_log_density->text(), "Log scale: carriers");
    EXPECT_TRUE(dlg.chk_schr_levels->isChecked());
    EXPECT_TRUE(dlg.chk_show_legend->isChecked());
    EXPECT_FALSE(dlg.chk_symlog_field->isChecked());
    // Toggling the display options and the two buttons before a plot does nothing.
    dlg.chk_log_density->setChecked(true);
    dlg.chk_symlog_field->setChecked(true);
    dlg.chk_schr_levels->setChecked(false);
    dlg.btn_all_on->click();
    dlg.btn_all_off->click();
    dlg.btn_copy->click();
    EXPECT_FALSE(dlg._last_plot_kwargs);
    EXPECT_TRUE(dlg._line_items.empty());
    EXPECT_EQ(dlg.lines_layout->count(), 1);
    EXPECT_EQ(dlg.canvas->plottableCount(), 0);
}

TEST(WindowGeometry, ClosingSavesAndTheNextWindowOpensAsStored)
{
    {
        PlotDialog first;
        first.show();
        ASSERT_TRUE(
            test::set_geometry_as_the_user(first, QRect(first.geometry().topLeft(), QSize(900, 640))));
        first.close();
    }
    PlotDialog second;
    EXPECT_EQ(second.size(), QSize(900, 640));
    // The other tests expect the default size again.
    gui::app_settings()->remove("plot_geometry");
}

TEST_F(Window, RegistryOrderAndStartingVisibilityOfARealSolve)
{
    const SolveResult& r = heterostructure_result();
    ASSERT_TRUE(r.schrodinger) << r.schrodinger_error.value_or("");
    ASSERT_FALSE(r.Fn_eV);
    // The 2DEG binds electrons; the hole channels are solved but hold no level, so they get no entry.
    ASSERT_FALSE(r.schrodinger->channels.at(ChannelKey::ELECTRON).E_levels_abs_eV.empty());
    ASSERT_TRUE(r.schrodinger->channels.at(ChannelKey::HEAVY_HOLE).E_levels_abs_eV.empty());
    plot_result();
    EXPECT_EQ(labels(dlg),
        (std::vector<std::string> { "Conduction band", "Valence band", "Intrinsic level", "Fermi energy",
            "Electron density (cm⁻³)", "Hole density (cm⁻³)", "Electric field (V/cm)", "Electron levels" }));
    EXPECT_EQ(box_texts(dlg), labels(dlg));
    for (const auto& [label, on] : std::vector<std::pair<std::string, bool>> { { "Conduction band", true },
             { "Intrinsic level", false }, { "Fermi energy", false }, { "Electron density (cm⁻³)", true },
             { "Electric field (V/cm)", false }, { "Electron levels", true } }) {
        EXPECT_EQ(shown(dlg, label), on) << label;
        EXPECT_EQ(box(dlg, label)->isChecked(), on) << label;
    }
    // The drawn levels are the channel operations' absolute levels of the solve.
    const auto chans = _iter_schrodinger_channels(r.schrodinger.get());
    EXPECT_EQ(_sch_channel_abs_levels("electron", chans.at(0).second, sch_out_of(r)),
        r.schrodinger->channels.at(ChannelKey::ELECTRON).E_levels_abs_eV);
    // One check box stands for all levels of a channel, each a segment over the region.
    const LineItem& lv = item(dlg, "Electron levels");
    const auto& ch = r.schrodinger->channels.at(ChannelKey::ELECTRON);
    EXPECT_EQ(lv.extra_lines.size() + 1, ch.E_levels_abs_eV.size());
    auto* g = qobject_cast<QCPGraph*>(lv.line.data());
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->data()->at(0)->key, r.x_nm[r.schrodinger->i0]);
    EXPECT_DOUBLE_EQ(g->data()->at(1)->key, r.x_nm[r.schrodinger->i1]);
    EXPECT_DOUBLE_EQ(g->data()->at(0)->value, ch.E_levels_abs_eV[0]);
    // Legend: the visible lines in registry order; field hidden so its axis is bare.
    EXPECT_EQ(legend_texts(dlg),
        (std::vector<std::string> { "Conduction band", "Valence band", "Electron density (cm⁻³)",
            "Hole density (cm⁻³)", "Electron levels" }));
    EXPECT_TRUE(dlg.axD->visible());
    EXPECT_FALSE(dlg.axF->visible());
    EXPECT_EQ(dlg.canvas->figure_margins().right, 0.86);
    EXPECT_EQ(dlg.axF->offset(), 0);
    // The same call again gives the same registry with every line back at its start.
    dlg._set_all_lines(true);
    plot_result();
    EXPECT_FALSE(shown(dlg, "Electric field (V/cm)"));
    EXPECT_EQ(dlg._line_checkboxes.size(), 8u);
    EXPECT_EQ(dlg.lines_layout->count(), 9); // boxes and the trailing stretch
    EXPECT_TRUE(dlg.lines_layout->itemAt(8)->spacerItem());
}

TEST_F(Window, LevelsFollowTheirCheckBoxAndCanBeSwitchedOff)
{
    plot_result();
    const std::size_t legend_before = legend_texts(dlg).size();
    box(dlg, "Electron levels")->setChecked(false);
    for (QCPAbstractPlottable* l : PlotDialog::_item_lines(item(dlg, "Electron levels")))
        EXPECT_FALSE(l->visible());
    EXPECT_EQ(legend_texts(dlg).size(), legend_before - 1);
    dlg.chk_schr_levels->setChecked(false); // replots without levels
    for (const auto& l : labels(dlg))
        EXPECT_EQ(l.find(" levels"), std::string::npos) << l;
}

TEST_F(Window, DiagnosticLinesHiddenUnlessTheSwitchIsOn)
{
    PlotBandsArgs a {
        .x_nm = { 0, 1, 2 }, .Ec_eV = { { 1, 1, 1 } }, .dark_Ei_eV = { { 0.5, 0.5, 0.5 } }, .dark_Ef_eV = 0.1
    };
    for (bool sw : { false, true }) {
        dlg.show_diagnostic_lines = sw;
        dlg.plot_bands(a);
        EXPECT_EQ(labels(dlg),
            (std::vector<std::string> { "Conduction band", "Intrinsic (dark)", "Fermi (dark)" }));
        EXPECT_FALSE(shown(dlg, "Fermi (dark)"));
        EXPECT_EQ(box(dlg, "Fermi (dark)") != nullptr, sw);
        dlg.btn_all_on->click();
        EXPECT_EQ(shown(dlg, "Fermi (dark)"), sw) << sw;
        EXPECT_EQ(shown(dlg, "Intrinsic (dark)"), sw) << sw;
        const auto leg = legend_texts(dlg);
        EXPECT_EQ(std::find(leg.begin(), leg.end(), "Fermi (dark)") != leg.end(), sw);
    }
}

TEST_F(Window, ShowAllAndHideAllRedrawOnceAndDriveTheLegend)
{
    plot_result();
    int toggles = 0;
    for (QCheckBox* b : dlg._line_checkboxes)
        QObject::connect(b, &QCheckBox::stateChanged, [&] {
            ++toggles;
        });
    EXPECT_EQ(redraws_during(dlg,
                  [&] {
                      dlg.btn_all_off->click();
                  }),
        1);
    EXPECT_EQ(toggles, 0);
    for (QCheckBox* b : dlg._line_checkboxes)
        EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(dlg._drag_leg, nullptr);
    EXPECT_FALSE(dlg.axD->visible());
    EXPECT_FALSE(dlg.axF->visible());
    EXPECT_EQ(dlg.canvas->figure_margins().right, 0.92);

    EXPECT_EQ(redraws_during(dlg,
                  [&] {
                      dlg.btn_all_on->click();
                  }),
        1);
    EXPECT_EQ(legend_texts(dlg), labels(dlg)); // every line, registry order
    EXPECT_TRUE(dlg.axD->visible() && dlg.axF->visible());
    EXPECT_EQ(dlg.canvas->figure_margins().right, 0.8);
    EXPECT_EQ(dlg.axF->offset(), static_cast<int>(std::lround(dlg.canvas->points_to_px(65.0))));
    EXPECT_EQ(dlg.axD->label(), "Carrier density (cm⁻³)");
    EXPECT_EQ(dlg.axF->label(), "Electric field (V/cm)");

    // Only the field shown: it stands at the plot's edge; the density axis is bare.
    dlg.btn_all_off->click();
    box(dlg, "Electric field (V/cm)")->setChecked(true);
    EXPECT_TRUE(dlg.axF->visible());
    EXPECT_FALSE(dlg.axD->visible());
    EXPECT_EQ(dlg.axD->label(), "");
    EXPECT_EQ(dlg.axF->offset(), 0);
    EXPECT_EQ(dlg.canvas->figure_margins().right, 0.86);
}

TEST_F(Window, DensityAxisLimitsOnBothScales)
{
    PlotBandsArgs a { .x_nm = { 0, 1, 2 },
        .Ec_eV = { { 1, 1, 1 } },
        .n_m3 = { { 1e16, 1e20, 1e24 } },
        .p_m3 = { { 0, 0, 0 } } };
    dlg.chk_log_density->setChecked(true); // before a plot: no redraw, no error
    dlg.plot_bands(a);
    EXPECT_TRUE(plot::is_log_scale(dlg.axD));
    EXPECT_NEAR(std::log10(dlg.axD->range().lower), 9.0, 1e-9);
    EXPECT_NEAR(std::log10(dlg.axD->range().upper), 19.0, 1e-9);
    // Zeros are gaps on the log axis, but the copy keeps them.
    auto* p = qobject_cast<QCPGraph*>(item(dlg, "Hole density (cm⁻³)").line.data());
    EXPECT_TRUE(std::isnan(p->data()->at(0)->value));
    dlg.chk_log_density->setChecked(false); // replot on the linear scale
    EXPECT_FALSE(plot::is_log_scale(dlg.axD));
    EXPECT_NEAR(dlg.axD->range().lower, -0.05 * 1e18, 1e9);
    EXPECT_NEAR(dlg.axD->range().upper, 1.05 * 1e18, 1e9);
    // A zoomed view is put back by any toggle while a density line is shown.
    dlg.axD->setRange(5, 6);
    box(dlg, "Hole density (cm⁻³)")->setChecked(false);
    EXPECT_NEAR(dlg.axD->range().upper, 1.05 * 1e18, 1e9);
    // Full scale counts hidden lines.
    box(dlg, "Electron density (cm⁻³)")->setChecked(false);
    dlg.toolbar->push_current();
    dlg.btn_fullscale->click();
    EXPECT_EQ(dlg.toolbar->history_size(), 0u);
    EXPECT_GE(dlg.axD->range().upper, 1e18);
}

TEST_F(Window, GenerationFromTheResultIsFlooredAndRelabelsTheAxis)
{
    SolveResult r;
    r.x_nm = { 0, 1, 2 };
    r.Ec_eV = { 1, 1, 1 };
    r.Ev_eV = { 0, 0, 0 };
    r.Ei_eV = { 0.5, 0.5, 0.5 };
    r.n_m3 = { 1e24, 1e24, 1e24 };
    r.p_m3 = { 1, 1, 1 };
    r.Efield_Vpcm = { 0, 0, 0 };
    r.illumination = nlohmann::ordered_json { { "G_cm3ps", { 0.0, -1.0, 5e20 } } };
    const PlotBandsArgs a = plot_bands_args_from(r);
    ASSERT_TRUE(a.G_cm3ps);
    EXPECT_FALSE(a.dark_Ei_eV || a.dark_Ef_eV);
    EXPECT_EQ(a.Ef_eV, 0.0);
    dlg.plot_bands(a);
    EXPECT_EQ(dlg._ylabel_density, "Carriers / Generation");
    EXPECT_EQ(dlg.axD->label(), "Carriers / Generation");
    auto* g = qobject_cast<QCPGraph*>(item(dlg, "Generation G (cm⁻³ s⁻¹)").line.data());
    EXPECT_EQ(g->data()->at(0)->value, 1e-60);
    EXPECT_EQ(g->data()->at(1)->value, 1e-60);
    EXPECT_EQ(g->data()->at(2)->value, 5e20);
    // n of 1e24 m^-3 is drawn at 1e18 cm^-3; a shown generation line alone keeps the axis.
    auto* n = qobject_cast<QCPGraph*>(item(dlg, "Electron density (cm⁻³)").line.data());
    EXPECT_DOUBLE_EQ(n->data()->at(0)->value, 1e18);
    box(dlg, "Electron density (cm⁻³)")->setChecked(false);
    box(dlg, "Hole density (cm⁻³)")->setChecked(false);
    EXPECT_TRUE(dlg.axD->visible());
    // Without generation the label is the carrier one again.
    r.illumination.reset();
    dlg.plot_bands(plot_bands_args_from(r));
    EXPECT_EQ(dlg.axD->label(), "Carrier density (cm⁻³)");
}

TEST_F(Window, FieldAxisSymmetricOnLinearAndTransformedOnSymlog)
{
    PlotBandsArgs a { .x_nm = { 0, 1, 2 }, .Ec_eV = { { 1, 1, 1 } }, .Efield_Vpcm = { { -2000, NAN, 500 } } };
    dlg.plot_bands(a);
    EXPECT_DOUBLE_EQ(dlg.axF->range().lower, -2100.0);
    EXPECT_DOUBLE_EQ(dlg.axF->range().upper, 2100.0);
    EXPECT_FALSE(dlg.chk_log_density->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.chk_symlog_field->isVisibleTo(&dlg));
    // The hidden field line leaves the zero reference drawn.
    EXPECT_FALSE(shown(dlg, "Electric field (V/cm)"));
    int zero_lines = 0;
    for (QCPAbstractPlottable* pl : dlg.axF->plottables())
        if (auto* ref = qobject_cast<plot::ReferenceLine*>(pl); ref && ref->visible() && ref->value() == 0.0)
            ++zero_lines;
    EXPECT_EQ(zero_lines, 1);
    dlg.chk_symlog_field->setChecked(true);
    auto* g = qobject_cast<QCPGraph*>(item(dlg, "Electric field (V/cm)").line.data());
    EXPECT_NEAR(g->data()->at(0)->value, -(1.0 + std::log10(20.0)), 1e-12);
    EXPECT_TRUE(dlg.axF->ticker().dynamicCast<plot::SymlogTicker>());
    // The copy reports the raw field.
    box(dlg, "Electric field (V/cm)")->setChecked(true);
    box(dlg, "Conduction band")->setChecked(false);
    EXPECT_EQ(dlg.plot_data_text().value(), "x\tElectric field (V/cm)\n0\t-2000\n1\tnan\n2\t500\n");
    // No density data: the log box is disabled and hidden, its state kept.
    EXPECT_FALSE(dlg.chk_log_density->isEnabled());
}

TEST_F(Window, CopiedTextOfAThreeNodeResult)
{
    dlg.plot_bands({ .x_nm = { 0, 0.5, 1 }, .Ec_eV = { { 0.85, 0.5, -0.125 } }, .Ef_eV = 0.0 });
    dlg.copy_plot_data();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
        "x\tConduction band\n0\t0.85\n0.5\t0.5\n1\t-0.125\n");
    // The Fermi line beside the band edge changes nothing.
    box(dlg, "Fermi energy")->setChecked(true);
    dlg.copy_plot_data();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
        "x\tConduction band\n0\t0.85\n0.5\t0.5\n1\t-0.125\n");
    // Nothing shown: the clipboard keeps what it had.
    QGuiApplication::clipboard()->setText("kept");
    dlg.btn_all_off->click();
    dlg.btn_copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(Window, CopyKeepsMeshLinesWhenOnlyTheFermiLineIsShownOnTheEnergyAxis)
{
    // Regression: the two-point Fermi line came first and reduced the table to two rows.
    dlg.plot_bands({ .x_nm = { 0, 0.5, 1 },
        .Ec_eV = { { 1, 1, 1 } },
        .Ef_eV = 0.0,
        .Efield_Vpcm = { { 10, 20, 30 } },
        .n_m3 = { { 1e22, 2e22, 3e22 } } });
    box(dlg, "Conduction band")->setChecked(false);
    box(dlg, "Valence band"); // not given: no box
    box(dlg, "Fermi energy")->setChecked(true);
    box(dlg, "Electric field (V/cm)")->setChecked(true);
    EXPECT_EQ(dlg.plot_data_text().value(),
        "x\tElectron density (cm⁻³)\tElectric field (V/cm)\n0\t1e+16\t10\n0.5\t2e+16\t20\n1\t3e+16\t30\n");
    // With only the Fermi line left, it reports the mesh's first and last depth.
    box(dlg, "Electron density (cm⁻³)")->setChecked(false);
    box(dlg, "Electric field (V/cm)")->setChecked(false);
    EXPECT_EQ(dlg.plot_data_text().value(), "x\tFermi energy\n0\t0\n1\t0\n");
}

/// The solve's Schrödinger result with a heavy-hole channel holding two stored levels.
std::shared_ptr<const SchrodingerRegionResult> with_heavy_hole_levels(const SchrodingerRegionResult& sr)
{
    SchrodingerChannelMap m;
    m.emplace(ChannelKey::ELECTRON, sr.channels.at(ChannelKey::ELECTRON));
    const std::size_t n = sr.x_nm_region.size();
    m.emplace(ChannelKey::HEAVY_HOLE,
        SchrodingerChannelResult { .key = "heavy_hole",
            .label = "Heavy hole",
            .band_kind = "valence",
            .band_label = "Ev",
            .reference_label = "relative to max(Ev)",
            .reference_abs_eV = -1.5,
            .barrier_eV = 0.2,
            .E_levels_eV = { 0.1, 0.15 },
            .E_levels_abs_eV = { -1.6, -1.65 },
            .psi = WaveFunctions(2, n),
            .band_profile_eV_region = std::vector<double>(n, -1.5),
            .density_m3_region = std::nullopt,
            .sheet_density_m2 = std::nullopt,
            .sheet_density_by_level_m2 = std::nullopt,
            .warnings = {} });
    return std::make_shared<SchrodingerRegionResult>(sr.x_nm_region, sr.i0, sr.i1, std::move(m), sr.warnings);
}

TEST_F(Window, CopyOfLevelSegmentsAlone)
{
    PlotBandsArgs a = plot_bands_args_from(heterostructure_result());
    a.schrodinger = with_heavy_hole_levels(*a.schrodinger);
    dlg.plot_bands(a);
    ASSERT_EQ(item(dlg, "Heavy hole levels").extra_lines.size(), 1u);
    dlg.btn_all_off->click();
    box(dlg, "Electron levels")->setChecked(true);
    box(dlg, "Heavy hole levels")->setChecked(true);
    const SolveResult& r = heterostructure_result();
    const auto& sr = *a.schrodinger;
    const std::string text = dlg.plot_data_text().value();
    const std::string e0 = plot::format_general(sr.channels.at(ChannelKey::ELECTRON).E_levels_abs_eV[0]);
    const std::string h0 = plot::format_general(sr.channels.at(ChannelKey::HEAVY_HOLE).E_levels_abs_eV[0]);
    const std::string x0 = plot::format_general(r.x_nm[sr.i0]), x1 = plot::format_general(r.x_nm[sr.i1]);
    EXPECT_EQ(text,
        "x\tElectron levels\tHeavy hole levels\n" + x0 + "\t" + e0 + "\t" + h0 + "\n" + x1 + "\t" + e0 + "\t"
            + h0 + "\n");
    // With the band edges shown as well, the segments stay out of the table.
    box(dlg, "Conduction band")->setChecked(true);
    const std::string with_bands = dlg.plot_data_text().value();
    EXPECT_EQ(with_bands.substr(0, with_bands.find('\n')), "x\tConduction band");
    EXPECT_EQ(std::count(with_bands.begin(), with_bands.end(), '\n'), static_cast<long>(r.x_nm.size()) + 1);
}

void mouse(plot::PlotCanvas* c, QEvent::Type type, QPointF pos)
{
    QMouseEvent ev(type, pos, c->mapToGlobal(pos), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &ev);
}

TEST_F(Window, LegendDragsAndARemovedLegendIsNeverTouched)
{
    plot_result();
    ASSERT_TRUE(dlg._drag_leg);
    QCPLegend* leg = dlg._drag_leg->legend();
    const QRect box0 = leg->outerRect();
    const QPointF grab = QPointF(box0.topLeft()) + QPointF(10, 5);
    mouse(dlg.canvas, QEvent::MouseButtonPress, grab);
    mouse(dlg.canvas, QEvent::MouseMove, grab + QPointF(30, 20));
    mouse(dlg.canvas, QEvent::MouseButtonRelease, grab + QPointF(30, 20));
    dlg.canvas->draw_now();
    EXPECT_LE((leg->outerRect().topLeft() - (box0.topLeft() + QPoint(30, 20))).manhattanLength(),
        2); // pixel rounding of the placement

    // "Show legend" off: the legend goes, a drag where it stood moves nothing and nothing crashes.
    dlg.chk_show_legend->setChecked(false);
    ASSERT_TRUE(dlg._drag_leg);
    EXPECT_EQ(dlg._drag_leg->legend(), nullptr);
    const QPointF where = QPointF(box0.center()) + QPointF(30, 20);
    mouse(dlg.canvas, QEvent::MouseButtonPress, where);
    mouse(dlg.canvas, QEvent::MouseMove, where + QPointF(50, 50));
    mouse(dlg.canvas, QEvent::MouseButtonRelease, where);
    dlg.canvas->draw_now();
    box(dlg, "Valence band")->setChecked(false); // toggles rebuild no legend while it is off
    int legends = 0;
    QCPLayoutInset* inset = dlg.canvas->axisRect()->insetLayout();
    for (int i = 0; i < inset->elementCount(); ++i)
        legends += inset->elementAt(i) != dlg.canvas->legend; // the canvas's own, never shown
    EXPECT_EQ(legends, 0);
    // On again: a fresh legend of the lines visible now, back in the corner.
    dlg.chk_show_legend->setChecked(true);
    ASSERT_TRUE(dlg._drag_leg && dlg._drag_leg->legend());
    dlg.canvas->draw_now();
    EXPECT_EQ(dlg._drag_leg->legend()->outerRect().topLeft(), box0.topLeft());
    const auto leg_now = legend_texts(dlg);
    EXPECT_EQ(std::find(leg_now.begin(), leg_now.end(), "Valence band"), leg_now.end());
}

TEST_F(Window, LengthMismatchIsRefusedAfterStoringTheArguments)
{
    plot_result();
    const PlotBandsArgs bad { .x_nm = { 0, 1, 2 }, .Ec_eV = { { 1, 2 } } };
    try {
        dlg.plot_bands(bad);
        ADD_FAILURE() << "no error";
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Ec_eV has 2 values but x_nm has 3");
    }
    ASSERT_TRUE(dlg._last_plot_kwargs);
    EXPECT_EQ(dlg._last_plot_kwargs->x_nm.size(), 3u);
    EXPECT_EQ(dlg.canvas->plottableCount(), 0); // axes were cleared first
    // A replot from a display option drops the same error silently.
    EXPECT_NO_THROW(dlg.chk_symlog_field->setChecked(!dlg.chk_symlog_field->isChecked()));
}

TEST_F(Window, BrokenRegionIndicesDrawNoLevelsAndNoMessage)
{
    const SolveResult& r = heterostructure_result();
    const auto& sr = *r.schrodinger;
    for (auto [i0, i1] : std::vector<std::pair<std::size_t, std::size_t>> {
             { 100, r.x_nm.size() }, { 300, 300 }, { 400, 200 } }) {
        PlotBandsArgs a = plot_bands_args_from(r);
        a.schrodinger =
            std::make_shared<SchrodingerRegionResult>(sr.x_nm_region, i0, i1, sr.channels, sr.warnings);
        dlg.plot_bands(a);
        EXPECT_EQ(labels(dlg).back(), "Electric field (V/cm)") << i0 << " " << i1;
    }
}

// At 688 px the depth ticks ran together ("0100200300…") and the density
// title was cut, on screen and in the exports.
TEST_F(Window, AxisTextsReadRightAtEveryWidthAndInExports)
{
    plot_result();
    dlg.chk_log_density->setChecked(true);
    box(dlg, "Electric field (V/cm)")->setChecked(true);
    struct Case {
        int width; // 0: the window's minimum
        bool log_density;
        bool symlog_field;
    };
    const Case cases[] = { { 0, true, false }, { 0, false, true }, { 317, true, true }, { 688, true, false },
        { 688, false, false }, { 688, true, true }, { 1200, true, false }, { 1200, false, true } };
    for (const Case& c : cases) {
        dlg.chk_log_density->setChecked(c.log_density);
        dlg.chk_symlog_field->setChecked(c.symlog_field);
        box(dlg, "Electric field (V/cm)")->setChecked(true);
        dlg.resize(std::max(c.width, 1), 750);
        const int minimum = dlg.minimumSizeHint().expandedTo(dlg.minimumSize()).width();
        SCOPED_TRACE(::testing::Message()
            << c.width << " px (window " << dlg.width() << ", minimum " << minimum << "), log "
            << c.log_density << ", symlog " << c.symlog_field);
        ASSERT_EQ(dlg.width(), std::max(c.width, minimum));
        QApplication::processEvents();
        dlg.canvas->draw_now();
        ASSERT_TRUE(dlg.axD->visible() && dlg.axF->visible());
        const auto check = [&] {
            for (const auto& [axis, name] : { std::pair { dlg.axX, "depth" }, { dlg.axE, "energy" },
                     { dlg.axD, "density" }, { dlg.axF, "field" } })
                EXPECT_EQ(test::axis_text_problems(axis, name), "");
            // The field axis stands clear of the density axis's texts.
            const plot::AxisTexts d = plot::axis_texts(dlg.axD);
            const plot::AxisTexts f = plot::axis_texts(dlg.axF);
            for (const QRect& r : f.label_rects)
                EXPECT_FALSE(r.intersects(d.title_rect));
            // The legend lies in the plotting area, clear of every tick label
            // (at 688 px it covered the density axis's "10¹⁶").
            ASSERT_TRUE(dlg._drag_leg && dlg._drag_leg->legend());
            const QRect legend = dlg._drag_leg->legend()->outerRect();
            EXPECT_TRUE(dlg.canvas->axisRect()->rect().contains(legend))
                << test::rect_text(legend).toStdString() << " outside "
                << test::rect_text(dlg.canvas->axisRect()->rect()).toStdString();
        };
        check();
        if (c.width == 688) {
            // Exports draw the layout of the canvas's size: the same texts.
            QTemporaryDir out;
            for (const char* name : { "band.png", "band.pdf" }) {
                ASSERT_NO_THROW(plot::save_figure_image(dlg.canvas, out.filePath(name), { .dpi = 150 }));
                EXPECT_GT(QFileInfo(out.filePath(name)).size(), 0) << name;
                check();
            }
        }
    }
}

// At its minimum size, with every axis in use: the texts whole, the ticks
// apart, the tool bar's actions in view and a plotting area to read.
TEST_F(Window, ReadsAtItsMinimumSize)
{
    plot_result();
    for (const bool log_density : { true, false }) {
        dlg.chk_log_density->setChecked(log_density);
        dlg.chk_symlog_field->setChecked(!log_density);
        box(dlg, "Electric field (V/cm)")->setChecked(true);
        dlg.resize(0, 0);
        SCOPED_TRACE(
            ::testing::Message() << "log " << log_density << " at " << dlg.width() << "x" << dlg.height());
        ASSERT_EQ(dlg.size(), dlg.minimumSizeHint().expandedTo(dlg.minimumSize()));
        QApplication::processEvents();
        dlg.canvas->draw_now();
        EXPECT_EQ(test::window_text_problems(dlg), "");
        for (const auto& [axis, name] : { std::pair { dlg.axX, "depth" }, { dlg.axE, "energy" },
                 { dlg.axD, "density" }, { dlg.axF, "field" } })
            EXPECT_EQ(test::axis_text_problems(axis, name), "");
        const QRect area = dlg.canvas->plot_area_px();
        EXPECT_TRUE(area.width() >= 200 && area.height() >= 200) << test::rect_text(area).toStdString();
        ASSERT_TRUE(dlg._drag_leg && dlg._drag_leg->legend());
        EXPECT_TRUE(dlg.canvas->axisRect()->rect().contains(dlg._drag_leg->legend()->outerRect()));
    }
}

/// Pictures for looking at the window: set QUORVANE_SCREENSHOT_DIR.
TEST_F(Window, Screenshots)
{
    const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
    auto shot = [&](const char* name) {
        QApplication::processEvents();
        dlg.canvas->draw_now();
        dlg.grab().save(QDir(dir).filePath(name));
    };
    plot_result();
    shot("band_linear.png");
    dlg.chk_log_density->setChecked(true);
    shot("band_log.png");
    box(dlg, "Electric field (V/cm)")->setChecked(true);
    shot("band_log_field.png");
    dlg.chk_symlog_field->setChecked(true);
    box(dlg, "Electric field (V/cm)")->setChecked(true);
    box(dlg, "Fermi energy")->setChecked(true);
    shot("band_symlog.png");
    dlg.resize(800, 500);
    shot("band_small.png");
    dlg.resize(688, 600);
    shot("band_688.png");
    plot::save_figure_image(dlg.canvas, QDir(dir).filePath("band_688_export.png"), { .dpi = 150 });
    dlg.resize(0, 0);
    shot(QStringLiteral("band_minimum_%1x%2.png").arg(dlg.width()).arg(dlg.height()).toUtf8().constData());
}

} // namespace
} // namespace quorvane
