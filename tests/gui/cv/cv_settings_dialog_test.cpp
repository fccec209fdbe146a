// SPDX-License-Identifier: MIT
// The C-V settings dialog as the user meets it: initial fields, enabled
// states, the warning of the first invalid entry, and the map it returns.
#include "gui/common/prompts.hpp"
#include "gui/cv/cv_settings_dialog.hpp"
#include "model/simulation_input.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::gui;
using Json = nlohmann::ordered_json;

class CVSettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void opens_with_the_fallbacks_and_runs_at_once();
    void opens_with_stored_settings();
    void unreadable_stored_step_does_not_block_the_dialog();
    void barrier_field_and_flatband_box_follow_the_contact_model();
    void invalid_entries_are_warned_one_at_a_time();
    void get_cv_settings_returns_the_map_or_nothing();
    void return_in_a_field_presses_run();
    void screenshot();
};

void CVSettingsDialogTest::opens_with_the_fallbacks_and_runs_at_once()
{
    CVSettingsDialog dlg;
    QCOMPARE(dlg.windowTitle(), QString("C-V Sweep Settings"));
    QVERIFY(dlg.isModal());
    QCOMPARE(dlg.le_vstart->text(), QString("0.0"));
    QCOMPARE(dlg.le_vstop->text(), QString("-2.0"));
    QCOMPARE(dlg.le_vstep->text(), QString("0.02"));
    QCOMPARE(dlg.combo_contact->currentText(), QString::fromUtf8("Schottky–Ohmic"));
    QCOMPARE(dlg.combo_contact->count(), 3);
    QCOMPARE(dlg.combo_contact->itemData(2).toString(), QString("hf_mos_mis"));
    QVERIFY(!dlg.chk_flatband_auto->isChecked());
    QCOMPARE(dlg.le_schottky_Bn->text(), QString("0.8"));
    QCOMPARE(dlg.le_max_failures->text(), QString("3"));
    QCOMPARE(dlg.le_max_seconds->text(), QString("180.0"));
    QVERIFY(dlg.le_schottky_Bn->isEnabled());
    QVERIFY(dlg.chk_flatband_auto->isEnabled());
    QVERIFY(dlg.le_vstep->toolTip().startsWith("Applied terminal voltage V = Vtop - Vrear.\n"));

    dlg.btn_run->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const Json& m = *dlg.validated_settings();
    QCOMPARE(m.size(), std::size_t(10));
    QCOMPARE(m["v_step"].get<double>(), -0.02);
    QCOMPARE(m["contact_type"].get<std::string>(), std::string("schottky_ohmic"));
    QVERIFY(m["max_consecutive_failures"].is_number_integer());
    QCOMPARE(m["max_sweep_seconds"].get<double>(), 180.0);
}

void CVSettingsDialogTest::opens_with_stored_settings()
{
    Json d = CVSettings {}.to_dict();
    d["contact_type"] = "hf_mos_mis";
    d["flatband_auto_barrier"] = true;
    d["cap_method"] = "finite_diff";
    const Json before = d;
    CVSettingsDialog dlg(nullptr, d);
    QCOMPARE(dlg.le_vstop->text(), QString("-1.0"));
    QCOMPARE(dlg.le_vstep->text(), QString("0.02"));
    QCOMPARE(dlg.combo_contact->currentIndex(), 2);
    QVERIFY(dlg.chk_flatband_auto->isChecked());
    dlg.btn_run->click();
    const Json& m = *dlg.validated_settings();
    QCOMPARE(m["flatband_auto_barrier"].get<bool>(), true); // kept while the box is disabled
    QCOMPARE(m["cap_method"].get<std::string>(), std::string("finite_diff"));
    QCOMPARE(m["v_stop"].get<double>(), -1.0);
    QVERIFY(d == before);

    // A contact key in another letter case matches no item: the first stays selected.
    CVSettingsDialog upper(nullptr, Json { { "contact_type", "HF_MOS_MIS" } });
    QCOMPARE(upper.combo_contact->currentIndex(), 0);
    upper.btn_run->click();
    QCOMPARE(
        upper.validated_settings()->at("contact_type").get<std::string>(), std::string("schottky_ohmic"));
}

// A stored step that could not be read made the dialog throw while opening, so every later
// C-V run failed the same way.
void CVSettingsDialogTest::unreadable_stored_step_does_not_block_the_dialog()
{
    Json d = CVSettings {}.to_dict();
    d["v_step"] = "fast";
    CVSettingsDialog dlg(nullptr, d);
    QCOMPARE(dlg.le_vstep->text(), QString("0.02"));
    dlg.btn_run->click();
    QCOMPARE(dlg.validated_settings()->at("v_step").get<double>(), -0.02);
}

void CVSettingsDialogTest::barrier_field_and_flatband_box_follow_the_contact_model()
{
    CVSettingsDialog dlg;
    dlg.chk_flatband_auto->setChecked(true);
    QVERIFY(!dlg.le_schottky_Bn->isEnabled());
    QVERIFY(dlg.chk_flatband_auto->isEnabled());
    dlg.combo_contact->setCurrentIndex(1);
    QVERIFY(!dlg.le_schottky_Bn->isEnabled());
    QVERIFY(!dlg.chk_flatband_auto->isEnabled());
    QVERIFY(dlg.chk_flatband_auto->isChecked()); // state kept while disabled
    dlg.combo_contact->setCurrentIndex(0);
    dlg.chk_flatband_auto->setChecked(false);
    QVERIFY(dlg.le_schottky_Bn->isEnabled());
}

void CVSettingsDialogTest::invalid_entries_are_warned_one_at_a_time()
{
    struct Case {
        const char* what;
        QLineEdit* CVSettingsDialog::*field;
        const char* text;
        const char* message;
    };
    const std::vector<Case> cases = {
        { "empty start", &CVSettingsDialog::le_vstart, " ", "V start not entered." },
        { "comma", &CVSettingsDialog::le_vstop, "-1,5", "V stop must be a number (got '-1,5')." },
        { "zero step", &CVSettingsDialog::le_vstep, "-0", "V step must be non-zero." },
        { "barrier", &CVSettingsDialog::le_schottky_Bn, " 0.8 eV ",
            "Schottky barrier Phi_Bn must be a number (got '0.8 eV')." },
        { "failures", &CVSettingsDialog::le_max_failures, "nan",
            "Stop after failed points must be a finite number (got 'nan')." },
        { "time", &CVSettingsDialog::le_max_seconds, "x", "Max sweep time must be a number (got 'x')." },
    };
    for (const auto& c : cases) {
        ScriptedPrompts p;
        ScopedPrompts use(p);
        CVSettingsDialog dlg;
        dlg.combo_contact->setCurrentIndex(1); // a disabled barrier field is still checked
        (dlg.*c.field)->setText(c.text);
        dlg.btn_run->click();
        QVERIFY2(p.records.size() == 1, c.what);
        QCOMPARE(p.records[0].kind, PromptKind::warning);
        QCOMPARE(p.records[0].title, QString("Invalid C-V setting"));
        QCOMPARE(p.records[0].text, QString::fromUtf8(c.message));
        QCOMPARE(p.records[0].parent, static_cast<QWidget*>(&dlg));
        QVERIFY2(dlg.result() != QDialog::Accepted, c.what);
        QVERIFY2(!dlg.validated_settings(), c.what);
        QCOMPARE((dlg.*c.field)->text(), QString::fromUtf8(c.text)); // entries stay as typed
    }
}

void CVSettingsDialogTest::get_cv_settings_returns_the_map_or_nothing()
{
    const Json defaults = CVSettings {}.to_dict();
    const auto press = [](const char* button) {
        QTimer::singleShot(0, [button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = qobject_cast<CVSettingsDialog*>(w); dlg && dlg->isVisible()) {
                    if (QString(button) == "run")
                        dlg->btn_run->click();
                    else
                        dlg->reject();
                }
        });
    };
    press("run");
    auto [map, ok] = CVSettingsDialog::get_cv_settings(nullptr, defaults);
    QVERIFY(ok);
    QVERIFY(map);
    QCOMPARE(CVSettings::from_dict(*map), CVSettings {});

    press("cancel");
    auto [none, accepted] = CVSettingsDialog::get_cv_settings(nullptr, defaults);
    QVERIFY(!accepted);
    QVERIFY(!none);
    QVERIFY(defaults == CVSettings {}.to_dict());
}

// Both buttons had auto-default off and none was the default, so Return in a field did nothing.
void CVSettingsDialogTest::return_in_a_field_presses_run()
{
    {
        CVSettingsDialog dlg;
        QVERIFY(dlg.btn_run->isDefault());
        QVERIFY(!dlg.btn_cancel->isDefault());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.le_vstop->setFocus();
        dlg.le_vstop->setText("-1.5");
        QTest::keyClick(dlg.le_vstop, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.validated_settings()->at("v_stop").get<double>(), -1.5);
    }
    {
        // The keypad's Enter presses Run too; an invalid entry is warned and the dialog stays open.
        ScriptedPrompts p;
        ScopedPrompts use(p);
        CVSettingsDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.le_max_seconds->setFocus();
        dlg.le_max_seconds->setText("soon");
        QTest::keyClick(dlg.le_max_seconds, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(p.records.size(), std::size_t(1));
        QCOMPARE(p.records[0].text, QString("Max sweep time must be a number (got 'soon')."));
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.validated_settings());
        dlg.le_max_seconds->setText("60");
        QTest::keyClick(dlg.le_max_seconds, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.validated_settings()->at("max_sweep_seconds").get<double>(), 60.0);
    }
}

void CVSettingsDialogTest::screenshot()
{
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set QUORVANE_SCREENSHOT_DIR to write screenshots");
    CVSettingsDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(dlg.grab().save(dir + "/cv_settings.png"));
}

QTEST_MAIN(CVSettingsDialogTest)
#include "cv_settings_dialog_test.moc"
