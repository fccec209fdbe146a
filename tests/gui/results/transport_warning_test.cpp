// SPDX-License-Identifier: MIT
// The transport report of the model-results window inside the program's own
// application object: a materials file without a mobility curve a layer
// reads gives a warning naming the layer, the material and the curve; a
// fault of the report (arrays that do not fit together) is not caught there
// and reaches the crash box through the application's notify.
#include "app/application.hpp"
#include "app/crash_handler.hpp"
#include "gui/common/prompts.hpp"
#include "gui/results/transport_warning.hpp"
#include "support/event_loop.hpp"
#include "support/fixtures.hpp"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <optional>

using namespace quorvane;
using namespace quorvane::gui;

namespace {

using quorvane::test::run_in_event_loop;

LayerInput layer(std::string material, double t_nm, std::optional<double> x = {})
{
    LayerInput L;
    L.material = std::move(material);
    L.thickness_nm = t_nm;
    L.alloy_fraction = x;
    return L;
}

/// GaAs 10 nm over Al0.3GaAs 10 nm.
SimulationInput two_layers()
{
    return SimulationInput { .layers = { layer("GaAs", 10.0), layer("AlGaAs", 10.0, 0.3) },
        .boundary = BoundaryConditions(BoundaryType::OHMIC) };
}

/// Nodes every nm over 20 nm with 1e17 cm^-3 electrons.
SolveResult solved()
{
    SolveResult r;
    for (int i = 0; i <= 20; ++i) {
        r.x_nm.push_back(i);
        r.n_m3.push_back(1e23);
        r.p_m3.push_back(0.0);
    }
    return r;
}

} // namespace

class TransportWarningTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void a_missing_curve_warns_naming_the_layer_and_the_results_open_without_the_report();
    void a_fault_of_the_report_reaches_the_crash_box();
    void a_report_that_can_be_made_opens_without_a_box();

private:
    QTemporaryDir tmp_;
    std::string materials_;
    ScriptedPrompts prompts_;
    std::unique_ptr<ScopedPrompts> use_;
};

void TransportWarningTest::initTestCase()
{
    QVERIFY(tmp_.isValid());
    app::install();
    std::ifstream in(fixtures::shipped_materials_path());
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(in);
    for (auto& m : doc["materials"])
        if (m["name"] == "AlGaAs")
            m["curves"].erase("emo");
    materials_ = tmp_.filePath("materials.json").toStdString();
    std::ofstream(materials_) << doc.dump(1);
}

void TransportWarningTest::init()
{
    prompts_ = ScriptedPrompts {};
    use_ = std::make_unique<ScopedPrompts>(prompts_);
}

void TransportWarningTest::cleanup()
{
    use_.reset();
}

void TransportWarningTest::a_missing_curve_warns_naming_the_layer_and_the_results_open_without_the_report()
{
    std::optional<TransportReport> report = TransportReport {};
    run_in_event_loop([&] {
        report = transport_report_or_warning(nullptr, two_layers(), solved(), materials_);
    });
    QVERIFY(!report);
    QCOMPARE(prompts_.records.size(), std::size_t(1));
    QCOMPARE(prompts_.records[0].kind, PromptKind::warning);
    QCOMPARE(prompts_.records[0].title, QString("Transport report not available"));
    QCOMPARE(prompts_.records[0].text,
        QString("Layer 2 (AlGaAs): the materials file gives AlGaAs no curve 'emo' (the electron mobility), "
                "which the transport report reads for a layer without an entered mobility."));

    // An entered electron mobility needs no curve: the report is made.
    SimulationInput sim = two_layers();
    sim.layers[1].mu_n_cm2Vs = 2000.0;
    prompts_.records.clear();
    run_in_event_loop([&] {
        report = transport_report_or_warning(nullptr, sim, solved(), materials_);
    });
    QVERIFY(report);
    QCOMPARE(report->rows.size(), std::size_t(2));
    QCOMPARE(prompts_.records.size(), std::size_t(0));
}

void TransportWarningTest::a_fault_of_the_report_reaches_the_crash_box()
{
    struct Case {
        const char* what;
        std::function<void(SolveResult&)> edit;
        const char* message;
    };
    const Case cases[] = {
        { "unequal array lengths",
            [](SolveResult& r) {
                r.p_m3.pop_back();
            },
            "compute_transport: x_nm, n_m3 and p_m3 must have the same length (21, 21 and 20 values)" },
        { "no depth array",
            [](SolveResult& r) {
                r.x_nm.clear();
            },
            "compute_transport: the solve result has no 'x_nm'" },
        { "depths that do not rise",
            [](SolveResult& r) {
                std::swap(r.x_nm[4], r.x_nm[5]);
            },
            "compute_transport: the depths x_nm must rise from the surface (node 5 lies at 4.0 nm, node 4 at "
            "5.0 nm)" },
    };
    for (const Case& c : cases) {
        prompts_.records.clear();
        SolveResult out = solved();
        c.edit(out);
        bool returned = false;
        run_in_event_loop([&] {
            // The shipped file has every curve: only the fault can stop the report.
            transport_report_or_warning(nullptr, two_layers(), out, fixtures::shipped_materials_path());
            returned = true;
        });
        QVERIFY2(!returned, c.what);
        QCOMPARE(prompts_.records.size(), std::size_t(1));
        const auto& box = prompts_.records[0];
        QVERIFY2(box.kind == PromptKind::critical, c.what);
        QCOMPARE(box.text, QString("An unexpected error occurred."));
        QVERIFY2(
            box.informative_text.startsWith(QString::fromUtf8(c.message)), qPrintable(box.informative_text));
    }
}

void TransportWarningTest::a_report_that_can_be_made_opens_without_a_box()
{
    std::optional<TransportReport> report;
    run_in_event_loop([&] {
        report =
            transport_report_or_warning(nullptr, two_layers(), solved(), fixtures::shipped_materials_path());
    });
    QVERIFY(report);
    QCOMPARE(report->rows.size(), std::size_t(2));
    QCOMPARE(report->rows[1].mu_n_src, std::string("materials.json"));
    QCOMPARE(prompts_.records.size(), std::size_t(0));
}

int main(int argc, char** argv)
{
    app::Application application(argc, argv);
    TransportWarningTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "transport_warning_test.moc"
