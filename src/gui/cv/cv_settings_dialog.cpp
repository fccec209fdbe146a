// SPDX-License-Identifier: MIT
#include "gui/cv/cv_settings_dialog.hpp"

#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/cv/cv_settings_form.hpp"
#include "model/errors.hpp"
#include "ui_cv_settings_dialog.h"

namespace quorvane::gui {

namespace {
const char* const VOLTAGE_TIP = "Applied terminal voltage V = Vtop - Vrear.\n"
                                "Enter a positive step magnitude; the dialog chooses the\n"
                                "sign needed to move from start to stop.";
const char* const CONTACT_TIP = "Select the terminal model used for the sweep.\n"
                                "Schottky and MOS/MIS modes are normally interpreted in\n"
                                "reverse bias/depletion; ideal ohmic-ohmic is for pn-style\n"
                                "junctions.";
const char* const FLATBAND_TIP = "For n-type Schottky C-V only.\n"
                                 "Computes the electron barrier ΦBn = Ec - Ef for the neutral\n"
                                 "top semiconductor; p-type Schottky auto-barriers are not\n"
                                 "supported.";
const char* const BARRIER_TIP = "Conduction-band electron barrier at the top Schottky interface.\n"
                                "For p-type Schottky structures, enter the corresponding\n"
                                "electron barrier manually.";
} // namespace

CVSettingsDialog::CVSettingsDialog(QWidget* parent, const std::optional<Json>& defaults)
    : QDialog(parent)
    , ui(std::make_unique<Ui::CVSettingsDialog>())
{
    ui->setupUi(this);
    setModal(true);
    le_vstart = ui->le_vstart;
    le_vstop = ui->le_vstop;
    le_vstep = ui->le_vstep;
    combo_contact = ui->combo_contact;
    chk_flatband_auto = ui->chk_flatband_auto;
    le_schottky_Bn = ui->le_schottky_Bn;
    le_max_failures = ui->le_max_failures;
    le_max_seconds = ui->le_max_seconds;
    btn_run = ui->btn_run;
    btn_cancel = ui->btn_cancel;

    _work = defaults && defaults->is_object() ? *defaults : Json::object();

    const cv_settings_form::FieldTexts f = cv_settings_form::initial_fields(_work);
    le_vstart->setText(to_qstring(f.v_start));
    le_vstop->setText(to_qstring(f.v_stop));
    le_vstep->setText(to_qstring(f.v_step));
    for (const auto& item : cv_settings_form::CONTACT_ITEMS)
        combo_contact->addItem(QString::fromUtf8(item.text), QString::fromUtf8(item.key));
    combo_contact->setToolTip(QString::fromUtf8(CONTACT_TIP));
    if (const int idx = combo_contact->findData(to_qstring(f.contact_type)); idx >= 0)
        combo_contact->setCurrentIndex(idx);
    le_schottky_Bn->setText(to_qstring(f.schottky_Bn));
    chk_flatband_auto->setChecked(f.flatband_auto);
    chk_flatband_auto->setToolTip(QString::fromUtf8(FLATBAND_TIP));
    le_schottky_Bn->setToolTip(QString::fromUtf8(BARRIER_TIP));
    le_max_failures->setText(to_qstring(f.max_failures));
    le_max_seconds->setText(to_qstring(f.max_seconds));
    for (QLineEdit* le : { le_vstart, le_vstop, le_vstep })
        le->setToolTip(QString::fromUtf8(VOLTAGE_TIP));

    connect(btn_run, &QPushButton::clicked, this, &CVSettingsDialog::_on_run);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(combo_contact, &QComboBox::currentIndexChanged, this, &CVSettingsDialog::_update_enabled);
    connect(chk_flatband_auto, &QCheckBox::toggled, this, &CVSettingsDialog::_update_enabled);
    _update_enabled();
}

CVSettingsDialog::~CVSettingsDialog() = default;

double CVSettingsDialog::_float_from_line(
    const QLineEdit* line, std::string_view field, std::optional<double> dflt)
{
    return cv_settings_form::float_from_text(to_std(line->text()), field, dflt);
}

CVSettingsDialog::Json CVSettingsDialog::get_settings() const
{
    const cv_settings_form::FieldTexts f { .v_start = to_std(le_vstart->text()),
        .v_stop = to_std(le_vstop->text()),
        .v_step = to_std(le_vstep->text()),
        .contact_type = to_std(combo_contact->currentData().toString()),
        .flatband_auto = chk_flatband_auto->isChecked(),
        .schottky_Bn = to_std(le_schottky_Bn->text()),
        .max_failures = to_std(le_max_failures->text()),
        .max_seconds = to_std(le_max_seconds->text()) };
    return cv_settings_form::settings_from_fields(_work, f);
}

void CVSettingsDialog::_update_enabled()
{
    const auto s = cv_settings_form::enabled_state(
        to_std(combo_contact->currentData().toString()), chk_flatband_auto->isChecked());
    le_schottky_Bn->setEnabled(s.barrier_field);
    chk_flatband_auto->setEnabled(s.flatband_box);
}

void CVSettingsDialog::_on_run()
{
    Json d;
    try {
        d = get_settings();
    } catch (const InvalidValueError& e) {
        prompts().warning(
            this, QString::fromUtf8(cv_settings_form::INVALID_TITLE), QString::fromUtf8(e.what()));
        return;
    }
    _validated_settings = std::move(d);
    accept();
}

std::pair<std::optional<CVSettingsDialog::Json>, bool> CVSettingsDialog::get_cv_settings(
    QWidget* parent, const std::optional<Json>& defaults)
{
    CVSettingsDialog dlg(parent, defaults);
    if (dlg.exec() != QDialog::Accepted)
        return { std::nullopt, false };
    if (dlg._validated_settings && !dlg._validated_settings->empty())
        return { dlg._validated_settings, true };
    return { dlg.get_settings(), true };
}

} // namespace quorvane::gui
