// SPDX-License-Identifier: MIT
// The main window's structure documents and memory: Save, Save As, Open,
// Open Recent and Open Example, the document <-> form conversion, the
// remembered folder and recent files, the run-panel defaults and window
// position, and the per-user materials file.
#include "editor/tau_autofill.hpp"
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/common/window_state.hpp"
#include "gui/documents/examples_menu.hpp"
#include "gui/documents/recent_files.hpp"
#include "gui/documents/settings_json.hpp"
#include "gui/documents/structure_save.hpp"
#include "gui/documents/user_materials.hpp"
#include "gui/main_window/main_window.hpp"
#include "gui/schrodinger/schrodinger_dialog.hpp"
#include "model/errors.hpp"
#include "model/feature_flags.hpp"
#include "model/materials_db.hpp"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QUrl>

namespace quorvane::gui {

using structure_io::UIStructureDoc;

// ---- settings store and paths

std::shared_ptr<QSettings> MainWindow::_settings()
{
    // Static, so the settings store can also be reached by callbacks that hold no window, such as
    // the revision hooks in user_materials_services().
    return app_settings();
}

QString MainWindow::_normalise_path(const QString& path)
{
    return normalise_path(path);
}

FormWidgets MainWindow::form_widgets() const
{
    // Filled by position: the order here must match the members of FormWidgets. Several neighbours
    // share a type, so two swapped edits or check boxes would still compile and then save and load
    // under each other's keys.
    return { ui.tableWidget, ui.barrierBox, ui.heightEdit, ui.contactEdit, ui.temperatureEdit, ui.carrierBox,
        ui.ionisedButton, material_doping_checkbox, ui.cvButton, ui.schQuantBox, ui.schFeedbackBox,
        ui.directBox, ui.schStartEdit, ui.schEndEdit, ui.schMeshEdit, ui.schScaleBox, ui.meshDxCombo };
}

// ---- document <-> form

UIStructureDoc MainWindow::build_ui_structure_doc() const
{
    // The gui:: prefix picks the free function; without it the name would find this method, which
    // takes no arguments. The C-V settings are passed separately because the window holds them and
    // no widget does.
    return gui::build_ui_structure_doc(form_widgets(), _last_cv_settings);
}

void MainWindow::apply_ui_structure_doc(const UIStructureDoc& doc)
{
    ApplyDocumentHooks hooks;
    hooks.reset_form = [this] {
        _reset_form_to_defaults();
    };
    hooks.set_table_text = [this](int r, int c, const QString& t) {
        // Cells go through the window's own writer, so a missing item is created and a "substrate"
        // material gets its tool tip, just as for other writes.
        _set_table_text(r, c, t);
    };
    hooks.refresh_table_guidance = [this] {
        _refresh_table_guidance();
    };
    hooks.warn = [this](const QString& title, const QString& text) {
        warn(this, title, text);
    };
    // Both pointers lead straight to the window's members, so the conversion can change the
    // loading flag and the held C-V settings in place. The hooks live only for the length of this
    // call.
    hooks.loading_structure = &_loading_structure;
    hooks.last_cv_settings = &_last_cv_settings;
    // The guidance runs once, through the hook, after every cell is written.
    with_guidance_batch([&] {
        gui::apply_ui_structure_doc(form_widgets(), doc, hooks);
    });
}

// ---- Save and Open

bool MainWindow::save_structure_current()
{
    // A new structure and an opened example both have no path, so Save asks for a name for them
    // and a bundled example is not overwritten by plain Save.
    if (!_current_structure_path)
        return save_structure_dialog();
    return _write_structure(*_current_structure_path);
}

bool MainWindow::save_structure_dialog()
{
    // Proposes the current file if there is one, else "untitled.tjson" in the last used folder.
    const QString proposed = _current_structure_path
        ? *_current_structure_path
        : to_qstring(to_path(_last_structure_dir()) / "untitled.tjson");
    const QString path = prompts().save_file_name(this,
        { .caption = "Save structure as",
            .dir = proposed,
            .filter = "Tarvex structure (*.tjson);;JSON (*.json);;All files (*.*)" });
    // An empty name means the dialog was cancelled. The false travels back through
    // save_structure_current() to _settle_unsaved_edits(), which then holds back the action that
    // was about to discard the edits.
    if (path.isEmpty())
        return false;
    return _write_structure(path);
}

bool MainWindow::_write_structure(const QString& path)
{
    const UIStructureDoc doc = build_ui_structure_doc();
    try {
        // Everything that records success comes after this call. If it throws, the path, the
        // title, the unsaved mark and the recent list stay as they were, and the user can try
        // another place.
        save_structure(path, doc);
    } catch (const std::exception& e) {
        prompts().critical(this, "Save failed", to_qstring(e.what()));
        return false;
    }
    _current_structure_path = path;
    _update_window_title();
    _set_unsaved_edits(false);
    _remember_structure_dir(path);
    _remember_recent_file(path);
    return true;
}

void MainWindow::load_structure_dialog()
{
    const QString path = prompts().open_file_name(this,
        { .caption = "Load structure",
            .dir = _last_structure_dir(),
            .filter = "Tarvex structure (*.tjson *.json);;All files (*.*)" });
    if (path.isEmpty())
        return;
    load_structure_from_path(path);
}

void MainWindow::load_structure_from_path(const QString& path)
{
    const QString normalised = _normalise_path(path);
    UIStructureDoc doc;
    try {
        // Reads into a local document first, so a file that cannot be read or parsed leaves the
        // table and the form untouched.
        doc = structure_io::load_structure(to_path(normalised));
    } catch (const std::exception& e) {
        // Existence is tested only once loading has failed, to tell a vanished file from an
        // unreadable one. The vanished one is dropped from the recent list; the unreadable one
        // keeps its entry and shows the loader's message.
        if (!QFileInfo::exists(normalised)) {
            warn(this, "Recent file missing", "The recent structure file could not be found:\n" + normalised);
            _forget_recent_file(normalised);
        } else {
            prompts().critical(this, "Load failed", to_qstring(e.what()));
        }
        return;
    }
    try {
        apply_ui_structure_doc(doc);
    } catch (...) {
        // The form may be half applied: never let Save write it over the old file.
        _current_structure_path.reset();
        _update_window_title();
        throw;
    }
    // An example is opened as a template: it gets no path, only its file name for the title and
    // prompts, and it enters neither the recent list nor the remembered folder. Exactly one of
    // path and template name is set after either branch.
    if (_is_bundled_example(normalised)) {
        _current_structure_path.reset();
        _template_source_name = QFileInfo(normalised).fileName();
    } else {
        _current_structure_path = normalised;
        _template_source_name.reset();
        _remember_structure_dir(normalised);
        _remember_recent_file(normalised);
    }
    _update_window_title();
    // Must come after the document is applied: writing cells and fields fires the signals
    // connected in track_unsaved_edits(), which would otherwise leave a freshly opened structure
    // marked as edited.
    _set_unsaved_edits(false);
}

bool MainWindow::_is_bundled_example(const QString& path)
{
    return is_bundled_example(path, _bundled_structures_dir());
}

QString MainWindow::_bundled_structures_dir()
{
    return bundled_structures_dir();
}

// ---- unsaved edits

void MainWindow::track_unsaved_edits()
{
    // Takes no arguments, so the one lambda fits all the signals below; Qt drops the signal
    // arguments that a slot does not accept.
    const auto changed = [this] {
        on_structure_changed();
    };
    const QAbstractItemModel* cells = ui.tableWidget->model();
    // Listens to the model because its signal carries the changed roles, which the table widget's
    // itemChanged does not. An empty role list means that any role may have changed, so it counts
    // as an edit.
    connect(cells, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // The substrate guidance and a run's notes change only tool tips.
            if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
                on_structure_changed();
        });
    // Row changes are edits of their own: adding or deleting an empty row alters no existing cell
    // and would not arrive through dataChanged.
    connect(cells, &QAbstractItemModel::rowsInserted, this, changed);
    connect(cells, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(cells, &QAbstractItemModel::rowsMoved, this, changed);
    connect(cells, &QAbstractItemModel::modelReset, this, changed);

    // The three loops below cover six text fields, four lists and six switches, every member but
    // the table, which the model signals above handle. A new form field must be added here too, or
    // its edits would be lost without a question.
    const FormWidgets w = form_widgets();
    for (QPlainTextEdit* field :
        { w.heightEdit, w.contactEdit, w.temperatureEdit, w.schStartEdit, w.schEndEdit, w.schMeshEdit })
        connect(field, &QPlainTextEdit::textChanged, this, changed);
    for (QComboBox* combo : { w.barrierBox, w.carrierBox, w.schScaleBox, w.meshDxCombo })
        connect(combo, &QComboBox::currentTextChanged, this, changed);
    // toggled also fires when code changes a switch, not only on a click. Loading or resetting
    // therefore sets the mark as well, and whoever does so has to clear it afterwards.
    for (QAbstractButton* button : { w.ionisedButton, w.material_doping_checkbox, w.cvButton, w.schQuantBox,
             w.schFeedbackBox, w.directBox })
        connect(button, &QAbstractButton::toggled, this, changed);
}

void MainWindow::on_structure_changed()
{
    // This only ever sets the mark; typing the old value back does not clear it. Clearing is left
    // to _set_unsaved_edits().
    if (!edit_marks_paused_)
        setWindowModified(true);
}

void MainWindow::_set_unsaved_edits(bool edited)
{
    setWindowModified(edited);
}

bool MainWindow::_settle_unsaved_edits(const QString& going_on)
{
    if (!has_unsaved_edits())
        return true;
    QString what = QStringLiteral("The untitled structure");
    // The path wins over the template name. For "/work/diode.tjson" the box speaks of The
    // structure “diode.tjson”; for an example "diode.tjson" it says The untitled structure (from
    // “diode.tjson”).
    if (_current_structure_path)
        what = QStringLiteral("The structure \u201C%1\u201D")
                   .arg(QFileInfo(*_current_structure_path).fileName());
    else if (_template_source_name)
        what += QStringLiteral(" (from \u201C%1\u201D)").arg(*_template_source_name);
    const QMessageBox::StandardButton answer = prompts().show_box(this,
        { .kind = PromptKind::question,
            .title = "Unsaved changes",
            .text = what + " has changes that are not saved.",
            .informative_text = "Save them before " + going_on + "?",
            .buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
            .default_button = QMessageBox::Save });
    switch (answer) {
    case QMessageBox::Save:
        // Choosing Save is not enough to go on: a cancelled file dialog or a failed write returns
        // false, and the edited structure stays open.
        return save_structure_current();
    case QMessageBox::Discard:
        return true;
    // Any answer besides Save and Discard counts as Cancel, so edits are given up only on an
    // explicit Discard.
    default:
        return false;
    }
}

void MainWindow::new_structure()
{
    if (_settle_unsaved_edits("starting a new structure"))
        clear_all();
}

void MainWindow::clear_form()
{
    if (_settle_unsaved_edits("clearing the form"))
        clear_all();
}

// ---- recent files and last folder

void MainWindow::_load_recent_files()
{
    _recent_files = recent_files_from_setting(_settings()->value(RECENT_FILES_SETTINGS_KEY, QString()));
    // Null makes _update_recent_files_menu() do nothing until the menu exists. This has to run
    // before _setup_recent_files_menu(); run later, it would drop the pointer and the visible menu
    // would no longer follow the list.
    _recent_menu = nullptr;
}

void MainWindow::_save_recent_files()
{
    _settings()->setValue(RECENT_FILES_SETTINGS_KEY, recent_files_setting_text(_recent_files));
}

QString MainWindow::_last_structure_dir() const
{
    return last_structure_dir(
        _settings()->value(STRUCTURE_DIR_SETTINGS_KEY, QString()), _current_structure_path);
}

void MainWindow::_remember_structure_dir(const QString& path)
{
    _settings()->setValue(STRUCTURE_DIR_SETTINGS_KEY, structure_dir_to_remember(path));
}

QString MainWindow::_recent_file_label(int index, const QString& path)
{
    return recent_file_label(index, path);
}

void MainWindow::_setup_recent_files_menu()
{
    _recent_menu = new QMenu("Open &Recent", this);
    // Menu and separator both go directly in front of Save, giving Open Recent, separator, Save.
    // Anything inserted before Save later lands between separator and Save, so the order of the
    // set-up calls decides the layout.
    ui.menuFile->insertMenu(ui.actionSave, _recent_menu);
    ui.menuFile->insertSeparator(ui.actionSave);
    _update_recent_files_menu();
}

void MainWindow::_update_recent_files_menu()
{
    if (!_recent_menu)
        return;
    // The menu is rebuilt from scratch on each change, since the labels depend on an entry's place
    // in the list.
    _recent_menu->clear();
    if (_recent_files.isEmpty()) {
        QAction* none = _recent_menu->addAction("(No recent files)");
        none->setEnabled(false);
        return;
    }
    // Shows at most MAX_RECENT_FILES entries: of ten stored paths, those at index 0 to 7 appear.
    for (int i = 0; i < _recent_files.size() && i < MAX_RECENT_FILES; ++i) {
        // A copy, captured by value below: opening the entry reorders _recent_files, so a
        // reference or an index could point at another file by then.
        const QString path = _recent_files[i];
        QAction* a = _recent_menu->addAction(_recent_file_label(i, path));
        a->setToolTip(path);
        connect(a, &QAction::triggered, this, [this, path](bool) {
            if (_settle_unsaved_edits("opening another structure"))
                load_structure_from_path(path);
        });
    }
    _recent_menu->addSeparator();
    QAction* clear = _recent_menu->addAction("Clear Recent Files");
    connect(clear, &QAction::triggered, this, [this](bool) {
        clear_recent_files();
    });
}

void MainWindow::_remember_recent_file(const QString& path)
{
    _recent_files = with_recent_file(_recent_files, _normalise_path(path));
    _save_recent_files();
    _update_recent_files_menu();
}

void MainWindow::_forget_recent_file(const QString& path)
{
    const QString key = _normalise_path(path);
    const qsizetype before = _recent_files.size();
    _recent_files = without_recent_file(_recent_files, key);
    // An unchanged size means the path was not in the list, as when a missing file was picked in
    // the Load dialog; the store and the menu are then left alone.
    if (_recent_files.size() == before)
        return;
    _save_recent_files();
    _update_recent_files_menu();
}

void MainWindow::clear_recent_files()
{
    _recent_files.clear();
    _save_recent_files();
    _update_recent_files_menu();
}

// ---- examples

void MainWindow::_setup_examples_menu()
{
    _examples_menu = new QMenu("Open &Example...", this);
    ui.menuFile->insertMenu(ui.actionSave, _examples_menu);
    populate_examples_root(
        _examples_menu, _bundled_structures_dir(), this,
        [this](const QString& path) {
            if (_settle_unsaved_edits("opening the example"))
                load_structure_from_path(path);
        },
        ENABLE_PHOTOCATHODE());
}

// ---- run-panel defaults, C-V defaults, window position

structure_io::Json MainWindow::_load_json_setting(const QString& key) const
{
    return settings_json_map(_settings()->value(key, QString()));
}

void MainWindow::_save_json_setting(const QString& key, const structure_io::Json& value)
{
    _settings()->setValue(key, settings_json_text(value));
}

bool MainWindow::_bool_setting(const structure_io::Json& value, bool fallback)
{
    return bool_setting(value, fallback);
}

void MainWindow::_load_cv_defaults()
{
    // Cleared first, so missing, empty or unusable stored settings all end the same way, with no
    // C-V settings held.
    _last_cv_settings.reset();
    const structure_io::Json m = _load_json_setting(CV_DEFAULTS_SETTINGS_KEY);
    if (m.empty())
        return;
    try {
        _last_cv_settings = CVSettings::from_dict(m);
    } catch (const std::exception&) {
        // unusable stored settings: none at start
    }
}

void MainWindow::_save_cv_defaults()
{
    // With nothing held, the stored settings stay as they are; they are not erased.
    if (!_last_cv_settings)
        return;
    // This runs while the window closes; an exception let through here would cut closeEvent()
    // short before the window geometry is saved.
    try {
        _save_json_setting(CV_DEFAULTS_SETTINGS_KEY, _last_cv_settings->to_dict());
    } catch (const std::exception&) {
    }
}

void MainWindow::_restore_ui_defaults()
{
    restore_ui_defaults(form_widgets(), _load_json_setting(UI_DEFAULTS_SETTINGS_KEY));
}

void MainWindow::_save_ui_defaults()
{
    _save_json_setting(UI_DEFAULTS_SETTINGS_KEY, ui_defaults_map(form_widgets(), ENABLE_PHOTOCATHODE()));
    _save_cv_defaults();
}

void MainWindow::_restore_main_window_position()
{
    const QVariant stored = _settings()->value(MAIN_WINDOW_POS_SETTINGS_KEY);
    // Nothing is stored before the first regular close, so the window then keeps its default
    // place.
    if (!stored.isValid())
        return;
    try {
        restore_window_position(*this, stored.toString());
    } catch (const std::exception&) {
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Asked before anything is written: on Cancel or a failed save the event is ignored, the
    // window stays open and no setting has changed.
    if (!_settle_unsaved_edits("closing")) {
        event->ignore();
        return;
    }
    const std::shared_ptr<QSettings> settings = _settings(); // the file is written once, when it goes
    settings->setValue(MAIN_WINDOW_POS_SETTINGS_KEY, window_position_text(*this));
    _save_ui_defaults();
    // The result windows, shown or hidden, go with this window without a
    // close of their own: each keeps the place the user gave it (a window
    // only placed by the program keeps nothing).
    save_user_geometry_of_windows(this);
    QMainWindow::closeEvent(event);
}

// ---- per-user materials file

UserMaterialsServices MainWindow::user_materials_services()
{
    UserMaterialsServices s;
    s.load_count = [] {
        return load_materials_database(MATERIALS_FILENAME).size();
    };
    s.stored_revision = [] {
        return revision_from_text(
            to_std(_settings()->value(MATERIALS_REVISION_SETTINGS_KEY, QString()).toString()));
    };
    s.store_revision = [](long long v) {
        _settings()->setValue(MATERIALS_REVISION_SETTINGS_KEY, v);
    };
    // This hook, like ask and inform, captures the window, so the returned bundle must not outlive
    // it. The callers here build a fresh one for each use.
    s.warn = [this](const std::string& t, const std::string& x) {
        warn(this, to_qstring(t), to_qstring(x));
    };
    s.ask = [this](const MaterialsQuestion& q) {
        // A standard question uses the plain prompt, so warning_icon and default_yes have no
        // effect on it; they count only for the box built below.
        if (q.standard_question)
            return prompts().question(this, to_qstring(q.title), to_qstring(q.text)) == QMessageBox::Yes;
        MessageBoxSpec box;
        box.kind = q.warning_icon ? PromptKind::warning : PromptKind::question;
        box.title = to_qstring(q.title);
        box.text = to_qstring(q.text);
        box.buttons = QMessageBox::Yes | QMessageBox::No;
        box.default_button = q.default_yes ? QMessageBox::Yes : QMessageBox::No;
        // Only an explicit Yes agrees; any other result is taken as No.
        return prompts().show_box(this, box) == QMessageBox::Yes;
    };
    s.inform = [this](const std::string& t, const std::string& x) {
        prompts().information(this, to_qstring(t), to_qstring(x));
    };
    s.open_folder = [](const std::filesystem::path& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(to_qstring(folder)));
    };
    // Runs last, so a test can replace any hook set above and also those left at their defaults.
    if (materials_services_override)
        materials_services_override(s);
    return s;
}

void MainWindow::_ensure_user_materials()
{
    ensure_user_materials(user_materials_services());
}

void MainWindow::_validate_user_materials()
{
    validate_user_materials(user_materials_services());
}

void MainWindow::_setup_materials_menu()
{
    // Both entries appear only when the services report a frozen application; otherwise the File
    // menu gets neither them nor the separator.
    if (!user_materials_services().is_frozen())
        return;
    ui.menuFile->addSeparator();
    QAction* reveal = new QAction("Reveal &Materials File", this);
    connect(reveal, &QAction::triggered, this, [this](bool) {
        reveal_materials_file();
    });
    ui.menuFile->addAction(reveal);
    QAction* reset = new QAction("Reset Materials to &Defaults...", this);
    connect(reset, &QAction::triggered, this, [this](bool) {
        reset_materials_file();
    });
    ui.menuFile->addAction(reset);
}

void MainWindow::reveal_materials_file()
{
    gui::reveal_materials_file(user_materials_services());
}

void MainWindow::reset_materials_file()
{
    gui::reset_materials_file(user_materials_services());
}

// ---- lifetime-multiplier auto-fill

void MainWindow::autofill_tau_multipliers_if_needed()
{
    editor::TauAutofillContext ctx;
    ctx.photocathode_edition = ENABLE_PHOTOCATHODE();
    // The window holds no illumination settings in this build, so the fill stops here.
    ctx.illumination = std::nullopt;
    ctx.barrier_text = to_std(ui.barrierBox->currentText());
    ctx.row_count = ui.tableWidget->rowCount();
    // The fill reads and writes through the window's cell methods, which trim the text, read a
    // cell without an item as "" and create items when writing.
    ctx.cell_text = [this](int r, int c) {
        return to_std(_cell_text(r, c));
    };
    ctx.set_table_text = [this](int r, int c, const std::string& t) {
        _set_table_text(r, c, to_qstring(t));
    };
    ctx.lifetime_model = []() -> editor::TauModel {
        throw Error(
            "The lifetime model belongs to the photocathode edition, which is not part of this build.");
    };
    with_guidance_batch([&] {
        editor::autofill_tau_multipliers_if_needed(ctx);
    });
}

} // namespace quorvane::gui
