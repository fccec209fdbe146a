// SPDX-License-Identifier: MIT
// The main window's form and layer table as a structure document and back,
// the run-panel values kept between sessions, and the saved window position.
//
// The window hands its widgets over as a FormWidgets record; the functions
// here read and write them, so they are tested on plain widgets:
//
//   UIStructureDoc doc = build_ui_structure_doc(form_widgets(), _last_cv_settings);
//   apply_ui_structure_doc(form_widgets(), doc, hooks);
#pragma once

#include "editor/structure_file.hpp"
#include "model/simulation_input.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QPlainTextEdit;
class QTableWidget;
class QWidget;

namespace quorvane::gui {

/// The widgets behind the sixteen form keys, and the layer table.
struct FormWidgets {
    QTableWidget* table = nullptr;
    QComboBox* barrierBox = nullptr;
    QPlainTextEdit* heightEdit = nullptr;
    QPlainTextEdit* contactEdit = nullptr;
    QPlainTextEdit* temperatureEdit = nullptr;
    QComboBox* carrierBox = nullptr;
    QAbstractButton* ionisedButton = nullptr;
    QAbstractButton* material_doping_checkbox = nullptr;
    QAbstractButton* cvButton = nullptr;
    QAbstractButton* schQuantBox = nullptr;
    QAbstractButton* schFeedbackBox = nullptr;
    QAbstractButton* directBox = nullptr;
    QPlainTextEdit* schStartEdit = nullptr;
    QPlainTextEdit* schEndEdit = nullptr;
    QPlainTextEdit* schMeshEdit = nullptr;
    QComboBox* schScaleBox = nullptr;
    QComboBox* meshDxCombo = nullptr;
};

/// Every table cell (hidden columns included, untrimmed; "" without an item),
/// the sixteen form values, and "cv_settings" while the C-V option is on and
/// settings are held.
structure_io::UIStructureDoc build_ui_structure_doc(
    const FormWidgets& w, const std::optional<CVSettings>& last_cv_settings);

/// What applying a document needs of the window besides its widgets.
struct ApplyDocumentHooks {
    std::function<void()> reset_form; ///< the sixteen fields to their defaults
    std::function<void(int row, int col, const QString& text)> set_table_text;
    std::function<void()> refresh_table_guidance;
    std::function<void(const QString& title, const QString& text)> warn;
    bool* loading_structure = nullptr; ///< on while the document is applied
    std::optional<CVSettings>* last_cv_settings = nullptr;
};

/// Puts a document into the window: form reset, cells written (when the
/// document has rows), C-V settings taken when usable, the form keys applied,
/// the guidance refreshed, and one warning listing combo values that match no
/// item. The loading flag is cleared on every way out. A document that the
/// reader accepts cannot make this throw.
void apply_ui_structure_doc(
    const FormWidgets& w, const structure_io::UIStructureDoc& doc, const ApplyDocumentHooks& hooks);

/// Selects the item whose text is exactly `value` (trimmed); an empty value
/// is skipped; an unknown one keeps the current item and adds
/// `label: “value”` to `unknown`.
void _combo_set_or_report(
    QComboBox* combo, const structure_io::Json& value, const QString& label, QStringList& unknown);

/// Text form of a form value for a plain-text field: a text unchanged,
/// numbers and true/false as table cells read them, not given as "None".
QString form_value_text(const structure_io::Json& value);
/// Truth of a form value for a toggle: false, null, 0, "", [] and {} are off.
bool form_value_truth(const structure_io::Json& value);

// ---- run-panel values kept between sessions

/// The 13-member run-panel map ("boundary", "temperature", ...), with
/// "photoresponse" saved as "schottky" outside the photocathode edition.
structure_io::Json ui_defaults_map(const FormWidgets& w, bool photocathode_edition = false);
/// Restores what a stored run-panel map holds; unknown combo texts and
/// absent members leave their widgets alone.
void restore_ui_defaults(const FormWidgets& w, const structure_io::Json& map);

// ---- window position

/// "x,y" of a window position.
QString window_position_text(const QWidget& window);
/// Moves the window to a stored "x,y"; a value that is not two whole numbers
/// is ignored; a position whose frame centre lies on no screen is replaced by
/// the centre of the primary screen.
void restore_window_position(QWidget& window, const QString& stored);

} // namespace quorvane::gui
