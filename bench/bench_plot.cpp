// SPDX-License-Identifier: MIT
// The band-diagram window drawing a 200 000-node result: one plot_bands
// call including its immediate redraw, and one redraw after a toggle. Runs
// offscreen; both should stay well under 100 ms.
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/plot/plot_canvas.hpp"

#include <QApplication>
#include <QCheckBox>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace quorvane;

PlotBandsArgs big_result(std::size_t n)
{
    PlotBandsArgs a;
    a.x_nm.resize(n);
    std::vector<double> ec(n), ev(n), ei(n), nn(n), pp(n), e(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 0.005 * static_cast<double>(i);
        a.x_nm[i] = x;
        ec[i] = 0.8 * std::exp(-x / 50.0) - 0.05 * std::sin(x / 7.0);
        ev[i] = ec[i] - 1.42;
        ei[i] = ec[i] - 0.71;
        nn[i] = 1e24 * std::exp(-ec[i] / 0.025);
        pp[i] = 1e10 * std::exp(ev[i] / 0.025 + 40.0);
        e[i] = 1e5 * std::exp(-x / 50.0) * std::cos(x / 30.0);
    }
    a.Ec_eV = ec;
    a.Ev_eV = ev;
    a.Ei_eV = ei;
    a.Ef_eV = 0.0;
    a.n_m3 = nn;
    a.p_m3 = pp;
    a.Efield_Vpcm = e;
    return a;
}

PlotDialog& window()
{
    static PlotDialog* dlg = [] {
        auto* d = new PlotDialog;
        d->show();
        QApplication::processEvents();
        return d;
    }();
    return *dlg;
}

void BM_plot_bands_200k(benchmark::State& state)
{
    const PlotBandsArgs args = big_result(200000);
    PlotDialog& dlg = window();
    dlg.chk_log_density->setChecked(state.range(0) != 0);
    for (auto _ : state)
        dlg.plot_bands(args); // ends with an immediate full redraw
}
BENCHMARK(BM_plot_bands_200k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_redraw_200k(benchmark::State& state)
{
    PlotDialog& dlg = window();
    dlg.chk_log_density->setChecked(state.range(0) != 0);
    dlg.plot_bands(big_result(200000));
    dlg._set_all_lines(true);
    for (auto _ : state)
        dlg.canvas->draw_now();
}
BENCHMARK(BM_redraw_200k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVEX_ENABLE_PHOTOCATHODE", "0");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
