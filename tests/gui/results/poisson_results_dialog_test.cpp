// SPDX-License-Identifier: MIT
// The model-results window offscreen: the walk that turns layouts and tables
// into report lines, and the report of two real solves byte for byte.
#include "gui/common/prompts.hpp"
#include "gui/results/poisson_results_dialog.hpp"
#include "gui/results/results_content.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/terminal_bias.hpp"
#include "support/fixtures.hpp"
#include "support/user_geometry.hpp"
#include "support/window_checks.hpp"

#include <QApplication>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

using namespace quorvane;
using fixtures::input::layer;

namespace {

const std::string MATS = fixtures::shipped_materials_path();

std::string str(const QString& s)
{
    return s.toStdString();
}

std::vector<std::string> lines_of(const QStringList& l)
{
    std::vector<std::string> out;
    for (const auto& s : l)
        out.push_back(str(s));
    return out;
}

QLabel* label(const char* text)
{
    return new QLabel(QString::fromUtf8(text));
}

} // namespace

// ============================================================== layout walk

TEST(CollectText, FormRowsSpansAndEmptyTexts)
{
    QWidget page;
    auto* form = new QFormLayout(&page);
    form->addRow(label("Material note"), label(""));
    form->addRow(new QLabel, label("value only"));
    form->addRow(label("Edit"), new QLineEdit("not read"));
    form->addRow(label("two\nlines"));
    form->addRow(new QTableWidget(1, 1)); // a spanning table yields no line
    auto* nested = new QVBoxLayout;
    nested->addWidget(label("inside"));
    form->addRow(nested); // nor does a spanning layout
    form->addRow(label("Key"), label("Value"));

    QStringList lines;
    PoissonResultsDialog::_collect_text(form, lines);
    EXPECT_EQ(lines_of(lines),
        (std::vector<std::string> {
            "  Material note: ", "  value only", "  Edit: ", "  two\nlines", "  Key: Value" }));
    PoissonResultsDialog::_collect_text(nullptr, lines);
    EXPECT_EQ(lines.size(), 5);
}

TEST(CollectText, BoxLayoutsTablesAndNesting)
{
    QWidget page;
    auto* box = new QVBoxLayout(&page);
    box->addWidget(label("Heading"));
    box->addSpacing(10);
    auto* table = new QTableWidget(2, 2);
    table->setHorizontalHeaderLabels({ "Material", "Thickness\n(nm)" });
    table->setItem(0, 0, new QTableWidgetItem("GaAs"));
    table->setItem(0, 1, new QTableWidgetItem("10"));
    table->setItem(1, 1, new QTableWidgetItem("20")); // (1, 0) has no item
    box->addWidget(table);
    auto* holder = new QWidget; // a widget with a layout of its own
    auto* inner = new QFormLayout(holder);
    inner->addRow(label("A"), label("1"));
    box->addWidget(holder);
    auto* nested = new QVBoxLayout;
    nested->addWidget(label("nested"));
    box->addLayout(nested);
    box->addStretch();
    box->addWidget(new QLineEdit("ignored"));

    QStringList lines;
    PoissonResultsDialog::_collect_text(box, lines);
    EXPECT_EQ(lines_of(lines),
        (std::vector<std::string> {
            "  Heading", "  Material | Thickness (nm)", "  GaAs | 10", "   | 20", "  A: 1", "  nested" }));

    // No columns: a header of two spaces and one such line per row; no rows: the header alone.
    QTableWidget empty_cols(2, 0);
    QTableWidget empty_rows(0, 2);
    empty_rows.setHorizontalHeaderLabels({ "a", "b" });
    QStringList t;
    PoissonResultsDialog::_table_to_text(&empty_cols, t);
    PoissonResultsDialog::_table_to_text(&empty_rows, t);
    EXPECT_EQ(lines_of(t), (std::vector<std::string> { "  ", "  ", "  ", "  a | b" }));
}

// ============================================================== real solves

namespace {

/// Schottky diode on n-GaAs with partial ionisation, a material note and a
/// GaAs substrate row.
SimulationInput schottky_fixture()
{
    SimulationInput sim = fixtures::n_gaas_schottky(300.0, 1e17);
    sim.boundary.barrier_height_eV = 0.8;
    sim.boundary.contact_voltage_V = 0.0;
    sim.options.fully_ionized = false;
    sim.substrate = SubstrateInput { .material = "GaAs", .Nd_cm3 = 1e17 };
    sim.extensions["material_notes"] = { "GaAs: doping from the layer table" };
    return sim;
}

/// n+/n/n+ GaAs resistor with 0.05 V on the top terminal.
SimulationInput resistor_fixture()
{
    SimulationInput sim { .layers = { layer("GaAs", 50, 1e18), layer("GaAs", 400, 1e16),
                              layer("GaAs", 50, 1e18) },
        .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    sim.top_contact_V = 0.05;
    sim.bottom_contact_V = 0.0;
    return sim;
}

// Report bodies of the two fixtures as the window shows them, byte for byte.
const std::string SCHOTTKY_BODY =
    "== Electrostatics ==\n"
    "  All energies referenced to bulk Fermi level = 0 eV.\n"
    "  Lattice temperature (K): 300.0\n"
    "  Solution converged: Yes\n"
    "  Iterations (used / limit): 5 / 1000\n"
    "  Material note: GaAs: doping from the layer table\n"
    "  Applied bias, surface relative to rear (V): 0\n"
    "  Surface conduction band energy (eV): 0.8\n"
    "  Surface valence band energy (eV): -0.624\n"
    "  Surface band bending (eV): 0.7653\n"
    "\n"
    "== Boundary Conditions ==\n"
    "  Surface boundary condition: Schottky contact\n"
    "  Rear reference: GaAs; semi-infinite reference reservoir. It sets the rear bulk/contact reference "
    "but "
    "is not a meshed layer.\n"
    "  Schottky barrier height (eV): 0.8\n"
    "\n"
    "== Layer Transport ==\n"
    "  Structure sheet resistance: 392.2 Ω/sq\n"
    "  Material | Thickness (nm) | Electron sheet density (cm⁻²) | Hole sheet density (cm⁻²) | Electron "
    "mobility (cm²/V·s) | Hole mobility (cm²/V·s) | Current share (%) | Sheet resistance (Ω/sq) | "
    "Electron "
    "mobility source | Hole mobility source\n"
    "  GaAs | 300 | 1.872e+12 | 58.95 | 8500 | 400 | 100.0 | 392.2 | Database | Database\n"
    "\n"
    "== Derived ==\n"
    "  Maximum electron concentration (cm⁻³): 9.494e+16  at 300.0 nm (GaAs)\n"
    "  Maximum hole concentration (cm⁻³): 3.201e+08  at 0.0 nm (GaAs)\n"
    "  Peak electric field (V/cm): 1.435e+05  at 0.0 nm (GaAs)\n"
    "  Net space charge across structure (C/cm²): 1.644e-07\n"
    "  Net ionised + free charge per unit area. Near zero for a globally neutral structure; for a "
    "depleted "
    "surface it equals the charge balanced at the contact.";

const std::string RESISTOR_BODY =
    "== Electrostatics ==\n"
    "  All energies referenced to bulk Fermi level = 0 eV.\n"
    "  Lattice temperature (K): 300.0\n"
    "  Solution converged: Yes\n"
    "  Iterations (used / limit): 7 / 1000\n"
    "  Top contact voltage (V): 0.05\n"
    "  Rear contact voltage (V): 0\n"
    "  Potential drop across structure (V): -0.05\n"
    "  Surface conduction band energy (eV): -0.09596\n"
    "  Surface valence band energy (eV): -1.52\n"
    "\n"
    "== Boundary Conditions ==\n"
    "  Surface boundary condition: Two-terminal contact bias\n"
    "  Top contact: n-type\n"
    "  Rear contact: n-type\n"
    "\n"
    "== Layer Transport ==\n"
    "  Transport data not available.\n"
    "\n"
    "== Derived ==\n"
    "  Maximum electron concentration (cm⁻³): 2.327e+18  at 0.0 nm (GaAs)\n"
    "  Maximum hole concentration (cm⁻³): 4.387e-04  at 250.0 nm (GaAs)\n"
    "  Peak electric field (V/cm): 8.875e+04  at 0.0 nm (GaAs)\n"
    "  Net space charge across structure (C/cm²): -1.067e-07\n"
    "  Net ionised + free charge per unit area. Near zero for a globally neutral structure; for a "
    "depleted "
    "surface it equals the charge balanced at the contact.";

struct Solved {
    SimulationInput sim;
    SolveResult out;
};

Solved solve(SimulationInput sim)
{
    run_cache.clear();
    SolveResult out = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    return { std::move(sim), std::move(out) };
}

/// The report with its time-stamped provenance line (the third) replaced.
std::string report_without_time(const PoissonResultsDialog& dlg)
{
    QStringList lines = dlg.build_report_text().split(QLatin1Char('\n'));
    if (lines.size() > 2)
        lines[2] = QStringLiteral("<provenance>");
    return str(lines.join(QLatin1Char('\n')));
}

} // namespace

// A surface-model solve: every tab's rows, the transport table with its
// two-line titles joined by a space, the substrate's rear-reference text.
TEST(ResultsDialog, SchottkyDiodeReport)
{
    const auto [sim, out] = solve(schottky_fixture());
    const auto rep = compute_transport(sim, out, { .materials_path = MATS });
    PoissonResultsDialog dlg(sim, out, &rep);
    EXPECT_EQ(str(dlg._report_body()), SCHOTTKY_BODY);
    EXPECT_EQ(report_without_time(dlg),
        "Model Results\n"
        "\n"
        "<provenance>\n"
        "\n"
        "Layer structure (surface → rear)\n"
        "   1  GaAs                          300.0 nm   n-type 1e+17 cm⁻³\n"
        "  Rear reference: GaAs, n-type 1e+17 cm⁻³ (semi-infinite; not meshed)\n"
        "\n" + SCHOTTKY_BODY
            + "\n");

    // The sheet-resistance line is bold, the rest of the page in the normal font.
    const auto labels = dlg.tabs->widget(2)->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_TRUE(labels.front()->font().bold());
    EXPECT_FALSE(dlg.tabs->widget(0)->findChildren<QLabel*>().front()->font().bold());
}

// A terminal-bias solve shown without a transport report: the contact rows in
// place of the surface model, and a Layer Transport block of two lines.
TEST(ResultsDialog, ResistorReportWithoutTransport)
{
    const auto [sim, out] = solve(resistor_fixture());
    PoissonResultsDialog dlg(sim, out);
    EXPECT_EQ(str(dlg._report_body()), RESISTOR_BODY);
    EXPECT_EQ(report_without_time(dlg),
        "Model Results\n"
        "\n"
        "<provenance>\n"
        "\n"
        "Layer structure (surface → rear)\n"
        "   1  GaAs                           50.0 nm   n-type 1e+18 cm⁻³\n"
        "   2  GaAs                          400.0 nm   n-type 1e+16 cm⁻³\n"
        "   3  GaAs                           50.0 nm   n-type 1e+18 cm⁻³\n"
        "\n" + RESISTOR_BODY
            + "\n");
}

// Save proposes "poisson_results.txt" and writes the report shown.
TEST(ResultsDialog, SaveWritesTheReport)
{
    const auto [sim, out] = solve(resistor_fixture());
    PoissonResultsDialog dlg(sim, out);
    QTemporaryDir dir;
    gui::ScriptedPrompts prompts;
    gui::ScopedPrompts use(prompts);
    prompts.file_answers.push_back(dir.filePath("run"));
    dlg.btn_save->click();
    ASSERT_EQ(prompts.records.size(), 1u);
    EXPECT_EQ(str(prompts.records[0].text), "poisson_results.txt");
    QFile f(dir.filePath("run.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string saved = f.readAll().toStdString();
    EXPECT_THAT(saved, ::testing::StartsWith("Model Results\n\n"));
    EXPECT_THAT(saved, ::testing::EndsWith(RESISTOR_BODY + "\n"));
}

// Closing a window keeps its geometry; the next window opens with it instead
// of the default size.
TEST(ResultsDialog, NextWindowOpensAtTheClosedOnesGeometry)
{
    const auto [sim, out] = solve(resistor_fixture());
    {
        PoissonResultsDialog first(sim, out);
        EXPECT_EQ(first.size(), QSize(900, 600)); // the offscreen screen is narrower than the table
        first.show();
        ASSERT_TRUE(
            test::set_geometry_as_the_user(first, QRect(first.geometry().topLeft(), QSize(1000, 700))));
        first.close();
    }
    PoissonResultsDialog second(sim, out);
    EXPECT_EQ(second.size(), QSize(1000, 700));
}

// At its minimum size every tab's title, label and button is whole.
TEST(ResultsDialog, ReadsAtItsMinimumSize)
{
    const auto [sim, out] = solve(schottky_fixture());
    const auto rep = compute_transport(sim, out, { .materials_path = MATS });
    PoissonResultsDialog dlg(sim, out, &rep);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.resize(0, 0);
    ASSERT_EQ(dlg.size(), dlg.minimumSizeHint().expandedTo(dlg.minimumSize()));
    EXPECT_GE(dlg.tabs->tabBar()->width(), dlg.tabs->tabBar()->sizeHint().width());
    const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
    for (int i = 0; i < dlg.tabs->count(); ++i) {
        dlg.tabs->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(test::window_text_problems(dlg), "") << dlg.tabs->tabText(i).toStdString();
        if (dir)
            dlg.grab().save(QString("%1/results_minimum_tab%2_%3x%4.png")
                                .arg(dir)
                                .arg(i)
                                .arg(dlg.width())
                                .arg(dlg.height()));
    }
}

TEST(ResultsDialog, DefaultSizeWidensOnlyForTheTableAndWithinTheScreen)
{
    const struct {
        int hint, screen, width;
    } cases[] = {
        { 700, 1920, 900 }, // a narrow window keeps 900
        { 1069, 1920, 1069 }, // widened to show every column
        { 1069, 1000, 1000 }, // but not past the screen
        { 1069, 800, 900 }, // never below 900
    };
    for (const auto& c : cases)
        EXPECT_EQ(PoissonResultsDialog::default_size_for(c.hint, c.screen), QSize(c.width, 600))
            << c.hint << " " << c.screen;
}

// Renders every tab of a modulation-doped heterostructure's window to PNG
// files in $QUORVANE_SCREENSHOT_DIR, for looking at; on a screen wide enough
// the transport table shows every column without a scroll bar. Run under
//   xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp ...
TEST(ResultsDialog, Picture)
{
    const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP();
    SimulationInput sim = fixtures::modulation_doped_heterostructure();
    sim.options.fully_ionized = false;
    sim.substrate = SubstrateInput { .material = "GaAs", .alloy_fraction = {} };
    sim.extensions["material_notes"] = {
        "AlGaAs (x=0.30): band offsets, effective masses and the donor binding "
        "energy are interpolated in the alloy fraction; the DX-centre occupation "
        "is not modelled, so the supply layer's ionised donor density is an "
        "upper bound."
    };
    const auto out = run_poisson(sim, { .materials_path = MATS, .dx_nm = 0.5 });
    const auto rep = compute_transport(sim, out, { .materials_path = MATS });
    PoissonResultsDialog dlg(sim, out, &rep);
    dlg.show();
    for (int i = 0; i < dlg.tabs->count(); ++i) {
        dlg.tabs->setCurrentIndex(i);
        QApplication::processEvents();
        dlg.grab().save(QString("%1/results_tab%2.png").arg(dir).arg(i));
        if (i == 2) {
            const auto* table = dlg.tabs->widget(2)->findChild<QTableWidget*>();
            ASSERT_TRUE(table);
            if (dlg.screen()->availableGeometry().width() >= dlg.sizeHint().width()) {
                EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
            }
        }
    }
}
