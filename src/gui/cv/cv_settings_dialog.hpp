// SPDX-License-Identifier: MIT
// The modal dialog that sets up a C-V sweep: bias range, contact model,
// Schottky barrier or its flat-band estimate, and the two sweep guards. "Run"
// validates the entries (the first invalid one is reported in a warning box
// titled "Invalid C-V setting") and hands back the settings map. "Run" is the
// default button: Return in any field presses it.
#pragma once

#include <QDialog>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class CVSettingsDialog;
}

namespace quorvane::gui {

class CVSettingsDialog : public QDialog {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    /// Builds the dialog from `defaults` (the map form of the last settings; unset or empty: the
    /// dialog's own fallbacks). Does not show it; the caller's map is never changed.
    explicit CVSettingsDialog(QWidget* parent = nullptr, const std::optional<Json>& defaults = std::nullopt);
    ~CVSettingsDialog() override;

    /// Runs a new dialog modally: (the settings map, true) when accepted, (nothing, false) otherwise.
    static std::pair<std::optional<Json>, bool> get_cv_settings(
        QWidget* parent = nullptr, const std::optional<Json>& defaults = std::nullopt);

    /// Reads and validates every field; throws InvalidValueError with the message to show.
    Json get_settings() const;
    /// A number from a line edit; see cv_settings_form::float_from_text.
    static double _float_from_line(
        const QLineEdit* line, std::string_view field, std::optional<double> default_value = std::nullopt);

    // Widgets of the form, by role.
    QLineEdit* le_vstart;
    QLineEdit* le_vstop;
    QLineEdit* le_vstep;
    QComboBox* combo_contact;
    QCheckBox* chk_flatband_auto;
    QLineEdit* le_schottky_Bn;
    QLineEdit* le_max_failures;
    QLineEdit* le_max_seconds;
    QPushButton* btn_run;
    QPushButton* btn_cancel;

    /// The map of the last successful Run; unset until then.
    const std::optional<Json>& validated_settings() const { return _validated_settings; }

public slots:
    /// Enables the barrier field and the flat-band box for the Schottky model only (the field also
    /// not while the flat-band estimate is on). Changes no state or text.
    void _update_enabled();
    /// "Run": validates; accepts with the settings, or warns and stays open.
    void _on_run();

private:
    std::unique_ptr<Ui::CVSettingsDialog> ui;
    Json _work;
    std::optional<Json> _validated_settings;
};

} // namespace quorvane::gui
