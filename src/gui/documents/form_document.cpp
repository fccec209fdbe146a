// SPDX-License-Identifier: MIT
#include "gui/documents/form_document.hpp"

#include "gui/common/qt_strings.hpp"
#include "gui/common/window_state.hpp"
#include "gui/documents/one_line_field.hpp"
#include "gui/documents/settings_json.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QWidget>

#include <cmath>

namespace quorvane::gui {

using structure_io::Json;

namespace {

/// Clears the flag when the restore ends, whichever way it ends.
class FlagGuard {
public:
    explicit FlagGuard(bool* flag)
        : flag_(flag)
    {
        if (flag_)
            *flag_ = true;
    }
    ~FlagGuard()
    {
        if (flag_)
            *flag_ = false;
    }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool* flag_;
};

enum class Rule { combo, text, flag };

struct FormKey {
    const char* key;
    Rule rule;
    const char* label; ///< combo rule only
};

constexpr FormKey FORM_KEYS[] = {
    { "barrierBox", Rule::combo, "Surface boundary condition" },
    { "heightEdit", Rule::text, nullptr },
    { "contactEdit", Rule::text, nullptr },
    { "temperatureEdit", Rule::text, nullptr },
    { "carrierBox", Rule::combo, "Carrier calculations" },
    { "ionisedButton", Rule::flag, nullptr },
    { "materialDopingCheckbox", Rule::flag, nullptr },
    { "cvButton", Rule::flag, nullptr },
    { "schQuantBox", Rule::flag, nullptr },
    { "schFeedbackBox", Rule::flag, nullptr },
    { "directBox", Rule::flag, nullptr },
    { "schStartEdit", Rule::text, nullptr },
    { "schEndEdit", Rule::text, nullptr },
    { "schMeshEdit", Rule::text, nullptr },
    { "schScaleBox", Rule::combo, "Schrodinger mesh units" },
    { "meshDxCombo", Rule::combo, "Mesh spacing" },
};

QComboBox* combo_for(const FormWidgets& w, std::string_view key)
{
    if (key == "barrierBox")
        return w.barrierBox;
    if (key == "carrierBox")
        return w.carrierBox;
    if (key == "schScaleBox")
        return w.schScaleBox;
    if (key == "meshDxCombo")
        return w.meshDxCombo;
    return nullptr;
}

QPlainTextEdit* edit_for(const FormWidgets& w, std::string_view key)
{
    if (key == "heightEdit")
        return w.heightEdit;
    if (key == "contactEdit")
        return w.contactEdit;
    if (key == "temperatureEdit")
        return w.temperatureEdit;
    if (key == "schStartEdit")
        return w.schStartEdit;
    if (key == "schEndEdit")
        return w.schEndEdit;
    if (key == "schMeshEdit")
        return w.schMeshEdit;
    return nullptr;
}

QAbstractButton* button_for(const FormWidgets& w, std::string_view key)
{
    if (key == "ionisedButton")
        return w.ionisedButton;
    if (key == "materialDopingCheckbox")
        return w.material_doping_checkbox;
    if (key == "cvButton")
        return w.cvButton;
    if (key == "schQuantBox")
        return w.schQuantBox;
    if (key == "schFeedbackBox")
        return w.schFeedbackBox;
    if (key == "directBox")
        return w.directBox;
    return nullptr;
}

} // namespace

QString form_value_text(const Json& value)
{
    if (value.is_null())
        return QStringLiteral("None");
    return to_qstring(structure_io::cell_text(value));
}

bool form_value_truth(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0; // NaN counts as true
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

structure_io::UIStructureDoc build_ui_structure_doc(
    const FormWidgets& w, const std::optional<CVSettings>& last_cv)
{
    structure_io::UIStructureDoc doc;
    const int rows = w.table->rowCount();
    const int cols = w.table->columnCount();
    for (int r = 0; r < rows; ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < cols; ++c) {
            const QTableWidgetItem* item = w.table->item(r, c);
            cells.push_back(item ? to_std(item->text()) : std::string());
        }
        doc.table_rows.push_back(std::move(cells));
    }
    Json form = Json::object();
    for (const auto& k : FORM_KEYS) {
        switch (k.rule) {
        case Rule::combo:
            form[k.key] = to_std(combo_for(w, k.key)->currentText());
            break;
        case Rule::text:
            form[k.key] = to_std(edit_for(w, k.key)->toPlainText());
            break;
        case Rule::flag:
            form[k.key] = button_for(w, k.key)->isChecked();
            break;
        }
    }
    if (w.cvButton->isChecked() && last_cv) {
        try {
            form["cv_settings"] = last_cv->to_dict();
        } catch (const std::exception&) {
            // left out without a message
        }
    }
    doc.form = std::move(form);
    return doc;
}

void _combo_set_or_report(QComboBox* combo, const Json& value, const QString& label, QStringList& unknown)
{
    const QString text = (value.is_null() ? QStringLiteral("None") : form_value_text(value)).trimmed();
    if (text.isEmpty())
        return;
    const int idx = combo->findText(text);
    if (idx >= 0) {
        combo->setCurrentIndex(idx);
        return;
    }
    unknown << label + QStringLiteral(": \u201C") + text + QStringLiteral("\u201D");
}

void apply_ui_structure_doc(
    const FormWidgets& w, const structure_io::UIStructureDoc& doc, const ApplyDocumentHooks& h)
{
    QStringList unknown_settings;
    {
        const FlagGuard loading(h.loading_structure);
        if (h.reset_form)
            h.reset_form();
        if (!doc.table_rows.empty()) {
            w.table->clearContents();
            w.table->setRowCount(static_cast<int>(doc.table_rows.size()));
            const int cols = w.table->columnCount();
            for (std::size_t r = 0; r < doc.table_rows.size(); ++r) {
                const auto& row = doc.table_rows[r];
                for (int c = 0; c < cols && c < static_cast<int>(row.size()); ++c)
                    h.set_table_text(static_cast<int>(r), c, to_qstring(row[static_cast<std::size_t>(c)]));
            }
        }
        const Json& form = doc.form.is_object() ? doc.form : Json::object();
        if (const auto it = form.find("cv_settings");
            it != form.end() && it->is_object() && h.last_cv_settings) {
            try {
                *h.last_cv_settings = CVSettings::from_dict(*it);
            } catch (const std::exception&) {
                // unusable settings: the previous ones stay
            }
        }
        for (const auto& k : FORM_KEYS) {
            const auto it = form.find(k.key);
            if (it == form.end())
                continue;
            switch (k.rule) {
            case Rule::combo:
                _combo_set_or_report(combo_for(w, k.key), *it, QString::fromUtf8(k.label), unknown_settings);
                break;
            case Rule::text:
                // Earlier builds let Return and pastes put line breaks into these fields.
                edit_for(w, k.key)->setPlainText(one_line_text(form_value_text(*it)));
                break;
            case Rule::flag:
                button_for(w, k.key)->setChecked(form_value_truth(*it));
                break;
            }
        }
    }
    if (h.refresh_table_guidance)
        h.refresh_table_guidance();
    if (!unknown_settings.isEmpty() && h.warn) {
        QStringList lines;
        for (const QString& u : unknown_settings)
            lines << QStringLiteral("  ") + u;
        h.warn(QStringLiteral("Unrecognised settings in file"),
            QStringLiteral("This structure was saved with settings this version does not recognise, so the "
                           "defaults were used instead:\n\n")
                + lines.join(QLatin1Char('\n'))
                + QStringLiteral("\n\nCheck these before trusting the result."));
    }
}

// ---- run-panel values

namespace {

struct PanelMember {
    const char* name;
    const char* form_key; ///< widget, by its form key
    Rule rule;
    bool fallback; ///< flags: default when stored as null
};

constexpr PanelMember PANEL[] = {
    { "boundary", "barrierBox", Rule::combo, false },
    { "temperature", "temperatureEdit", Rule::text, false },
    { "carrier", "carrierBox", Rule::combo, false },
    { "material_default_doping", "materialDopingCheckbox", Rule::flag, true },
    { "cv_enabled", "cvButton", Rule::flag, false },
    { "schrodinger_enabled", "schQuantBox", Rule::flag, false },
    { "direct_gap", "directBox", Rule::flag, false },
    { "quantum_feedback", "schFeedbackBox", Rule::flag, false },
    { "sch_start", "schStartEdit", Rule::text, false },
    { "sch_stop", "schEndEdit", Rule::text, false },
    { "sch_mesh", "schMeshEdit", Rule::text, false },
    { "sch_scale", "schScaleBox", Rule::combo, false },
    { "mesh_dx", "meshDxCombo", Rule::combo, false },
};

} // namespace

Json ui_defaults_map(const FormWidgets& w, bool photocathode_edition)
{
    Json m = Json::object();
    for (const auto& p : PANEL) {
        switch (p.rule) {
        case Rule::combo:
            m[p.name] = to_std(combo_for(w, p.form_key)->currentText());
            break;
        case Rule::text:
            m[p.name] = to_std(edit_for(w, p.form_key)->toPlainText());
            break;
        case Rule::flag:
            m[p.name] = button_for(w, p.form_key)->isChecked();
            break;
        }
    }
    if (m["boundary"] == "photoresponse" && !photocathode_edition)
        m["boundary"] = "schottky";
    return m;
}

void restore_ui_defaults(const FormWidgets& w, const Json& map)
{
    if (!map.is_object() || map.empty())
        return;
    for (const auto& p : PANEL) {
        const auto it = map.find(p.name);
        const Json value = it == map.end() ? Json(nullptr) : *it;
        switch (p.rule) {
        case Rule::combo: {
            const QString text = setting_text(value).trimmed();
            if (text.isEmpty()
                || (std::string_view(p.name) == "boundary" && text == QLatin1String("photoresponse")))
                break;
            QComboBox* combo = combo_for(w, p.form_key);
            if (const int idx = combo->findText(text); idx >= 0)
                combo->setCurrentIndex(idx);
            break;
        }
        case Rule::text: {
            const QString text = one_line_text(setting_text(value)).trimmed();
            if (!text.isEmpty())
                edit_for(w, p.form_key)->setPlainText(text);
            break;
        }
        case Rule::flag:
            if (it != map.end())
                button_for(w, p.form_key)->setChecked(bool_setting(value, p.fallback));
            break;
        }
    }
}

// ---- window position

QString window_position_text(const QWidget& window)
{
    return QStringLiteral("%1,%2").arg(window.pos().x()).arg(window.pos().y());
}

void restore_window_position(QWidget& window, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char(','));
    if (parts.size() != 2)
        return;
    int xy[2] = { 0, 0 };
    for (int i = 0; i < 2; ++i) {
        const QString piece = parts[i].trimmed();
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
        bool ok = false;
        xy[i] = piece.toInt(&ok);
        if (!ok || !whole.match(piece).hasMatch())
            return;
    }
    window.move(xy[0], xy[1]);
    if (point_is_visible(window.frameGeometry().center()))
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window.move(screen->availableGeometry().center() - window.rect().center());
}

} // namespace quorvane::gui
