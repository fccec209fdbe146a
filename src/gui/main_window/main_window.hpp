// SPDX-License-Identifier: MIT
// The application's main window: the designed form completed in code, the
// layer table with its guidance, the boundary-condition panel, form reset and
// clear, and the solve request built from table and form.
//
// Construction runs in a fixed order (see the constructor); the steps that
// belong to structure documents, menus and run control are small methods
// that those parts fill in.
//
// Run control (run_control.cpp): Run builds the request and either solves it
// once under a wait cursor or, with "C-V sweep" on, asks for the C-V
// settings and runs the sweep under a window-modal "Stop" progress dialog.
// A single solve's results go to the band-diagram and Schrödinger windows
// (made once, reused) and to a new model-results window (result_routing.cpp);
// every sweep that kept a point opens a new C-V plot and C-V results window.
// Errors of the C-V road are shown as "CV error". A single solve that refuses
// the request as an invalid value shows its message in an "Invalid input"
// warning and leaves the result windows as they were; any other error of a
// single solve is not caught here and reaches the application's
// uncaught-error handling.
// Tests replace `solve_fn` and `cv_settings_prompt`.
#pragma once

#include "editor/solve_request.hpp"
#include "editor/structure_file.hpp"
#include "gui/band_diagram/plot_dialog.hpp"
#include "gui/documents/form_document.hpp"
#include "gui/documents/user_materials.hpp"
#include "gui/main_window/table_clipboard.hpp"
#include "gui/results/poisson_results_dialog.hpp"
#include "gui/schrodinger/schrodinger_dialog.hpp"
#include "gui/sweep/sweep_dialog.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "ui_main_window.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QMenu;
class QSettings;
class QCheckBox;
class QHBoxLayout;
class QProgressDialog;
class QWidget;

namespace quorvane::gui {

/// The designed form plus the widgets the window builds into it, so that
/// every part reaches the quantum-feedback switch through the form.
class MainWindowForm : public Ui_MainWindow {
public:
    QWidget* schFeedbackCell = nullptr; ///< cell in the Schrödinger switch row
    QHBoxLayout* schFeedbackCellLayout = nullptr; ///< its layout, margins 0
    QCheckBox* schFeedbackBox = nullptr; ///< "Quantum feedback"
};

class MainWindow : public QMainWindow, public TableClipboardMixin {
    Q_OBJECT

public:
    /// Base of the window title.
    static constexpr const char* APP_TITLE = "Quorvane";
    /// Mesh spacing selected at start-up and by the form reset.
    static constexpr const char* DEFAULT_MESH_DX_TEXT = "0.5 nm";

    MainWindow();
    ~MainWindow() override;

    /// The form; every widget by its object name.
    MainWindowForm ui;
    /// "Use material default doping" (held by the window, not the form).
    QCheckBox* material_doping_checkbox = nullptr;
    /// File > New (runs new_structure).
    QAction* action_new = nullptr;
    /// The bottom row of the central grid: Schrödinger and parameters panels side by side.
    QHBoxLayout* _bottom_frames_row = nullptr;

    /// How the table read reaches the materials database (tests replace it).
    editor::MaterialsAccess materials_access {};

    // ---- Settings keys ----
    static constexpr const char* RECENT_FILES_SETTINGS_KEY = "recent_structure_files";
    static constexpr const char* STRUCTURE_DIR_SETTINGS_KEY = "last_structure_dir";
    static constexpr const char* MAIN_WINDOW_POS_SETTINGS_KEY = "main_window_pos";
    static constexpr const char* UI_DEFAULTS_SETTINGS_KEY = "ui_defaults";
    static constexpr const char* CV_DEFAULTS_SETTINGS_KEY = "cv_defaults";
    static constexpr const char* MATERIALS_REVISION_SETTINGS_KEY = "materials_revision";
    /// Most entries of File > Open Recent.
    static constexpr int MAX_RECENT_FILES = 8;

    // ---- Document state (shared with structure files) ----
    std::optional<QString> _current_structure_path {};
    std::optional<QString> _template_source_name {};
    bool _loading_structure = false;
    /// Recent structure files, normalised, newest first.
    QStringList _recent_files {};
    /// File > "Open &Recent"; null until the menu is built.
    QMenu* _recent_menu = nullptr;
    /// File > "Open &Example...".
    QMenu* _examples_menu = nullptr;
    /// The last accepted C-V settings (from the store, a run or an opened structure).
    std::optional<CVSettings> _last_cv_settings {};

    /// Test seam: adjusts the per-user materials services before each use
    /// (set it before constructing the window to script the start-up checks).
    static inline std::function<void(UserMaterialsServices&)> materials_services_override {};

    // ---- Structure documents: File > Save, Save As, Open, Open Recent, Open Example ----
    /// Save: to the current file, else as Save As. True when the structure was written.
    bool save_structure_current();
    /// Save As: asks for a file name. True when the structure was written.
    bool save_structure_dialog();
    /// Writes the structure; a failure shows "Save failed" and returns false.
    bool _write_structure(const QString& path);
    void load_structure_dialog();
    /// Every way of opening a structure ends here; failures show a box and change nothing.
    void load_structure_from_path(const QString& path);
    static bool _is_bundled_example(const QString& path);
    static QString _bundled_structures_dir();
    /// The table and the form as a structure document.
    structure_io::UIStructureDoc build_ui_structure_doc() const;
    /// Puts a structure document into the table and the form.
    void apply_ui_structure_doc(const structure_io::UIStructureDoc& doc);
    /// The form's widgets behind the document and run-panel keys.
    FormWidgets form_widgets() const;

    // ---- Unsaved edits ----
    // The title's [*] (setWindowModified) marks a structure edited since it
    // was started, opened or saved: a table cell or row, or one of the sixteen
    // form fields, or C-V settings accepted for a run that differ from those
    // held (a structure with the C-V option on saves them). Material names
    // that a run writes back in their canonical spelling are no edit. New,
    // Clear Form, Open, Open Recent, Open Example, Exit and closing the window
    // ask Save / Discard / Cancel first, and only then.

    /// Whether the structure holds unsaved edits.
    bool has_unsaved_edits() const { return isWindowModified(); }
    /// Sets or clears the unsaved-edits mark of the title.
    void _set_unsaved_edits(bool edited);
    /// Before `going_on` ("opening another structure", ...) replaces or closes
    /// an edited structure: asks Save / Discard / Cancel. True when the action
    /// may go on: no edits, Discard, or a Save that wrote the file.
    bool _settle_unsaved_edits(const QString& going_on);
    /// File > New: clear_all once the unsaved edits are settled.
    void new_structure();
    /// The Clear Form button: likewise clear_all once the unsaved edits are settled.
    void clear_form();

    // ---- Recent files and last folder ----
    static std::shared_ptr<QSettings> _settings();
    static QString _normalise_path(const QString& path);
    void _save_recent_files();
    QString _last_structure_dir() const;
    void _remember_structure_dir(const QString& path);
    static QString _recent_file_label(int index, const QString& path);
    void _update_recent_files_menu();
    void _remember_recent_file(const QString& path);
    void _forget_recent_file(const QString& path);
    void clear_recent_files();

    // ---- Persisted defaults ----
    structure_io::Json _load_json_setting(const QString& key) const;
    void _save_json_setting(const QString& key, const structure_io::Json& value);
    static bool _bool_setting(const structure_io::Json& value, bool fallback = false);
    void _save_cv_defaults();
    void _save_ui_defaults();

    // ---- Per-user materials file ----
    void reveal_materials_file();
    void reset_materials_file();

    /// Photocathode edition: fills the lifetime-multiplier column before a run.
    void autofill_tau_multipliers_if_needed();

    // ---- Boundary-condition panel state ----
    /// Remembered boundary value per surface-model key.
    std::map<QString, QString> _bc_values {};
    /// Current surface-model key; unset until on_bc_changed first runs.
    std::optional<QString> _bc_current_key {};

    /// Shows a modal warning box with an OK button (through the prompts seam).
    static void warn(QWidget* parent, const QString& title, const QString& text);
    /// The fixed explanation of substrate rows.
    static QString _substrate_reference_note();

    /// The request built from table and form, or nullopt after one warning
    /// box that says what is wrong (and names the row of a faulty cell).
    std::optional<SimulationInput> build_sim_input();
    /// The table's cell texts (a cell without an item reads as "").
    editor::TableSnapshot table_snapshot() const;
    /// The form's widgets as the request reads them.
    editor::FormValues form_values() const;

    /// The trimmed text of a cell ("" without an item).
    QString _cell_text(int row, int column) const;
    /// Writes a cell, creating its item; a material cell beginning with
    /// "substrate" also gets the substrate explanation as tool tip.
    void _set_table_text(int row, int column, const QString& text) override;
    /// Every cell of every substrate row gets the substrate explanation.
    /// One pass over the table; an explicit call always runs.
    void _refresh_table_guidance() override;
    /// Runs `writes` (cell writes of a document, a table read's edits, an
    /// auto-fill) with the guidance that each written cell would start left
    /// to one pass at the end, so the work grows with the cells written, not
    /// with their product with the table's rows. Nested batches run one pass,
    /// at the end of the outermost; an exception still leaves the table
    /// guided before it goes on.
    void with_guidance_batch(const std::function<void()>& writes);
    /// Passes the guidance has made over the table (work count for tests).
    long long guidance_passes() const { return guidance_passes_; }
    /// The layer table, for the clipboard commands.
    QTableWidget* _tc_table() const override { return ui.tableWidget; }

    /// Fits the boundary bar to the surface model `text` and remembers the
    /// boundary value of the model it leaves.
    void on_bc_changed(const QString& text);
    /// The settings button: photoresponse settings are not in this build.
    void sets_clicked();
    /// Mesh spacing in nm from the mesh list (0.5 for anything unusable).
    double _selected_mesh_dx_nm() const;

    /// Every form field back to its default; the table is left alone.
    void _reset_form_to_defaults();
    /// A new, untitled structure: one "substrate" row and the default form.
    void clear_all();

    /// Row commands of the layer buttons.
    void add_lines();
    void insert_line() override;
    void delete_line();

    /// The Run button: builds the request and hands it to start_run().
    void run_simulation();

    void _update_window_title();

    // ---- Run control (run_control.cpp) ----

    /// One solve of a request (a single run and every C-V point).
    using SolveFn = std::function<SolveResult(SimulationInput& sim, const RunPoissonOptions& opt)>;
    /// The C-V settings dialog: (settings map or nothing, accepted).
    using CVSettingsPromptFn = std::function<std::pair<std::optional<nlohmann::ordered_json>, bool>(
        QWidget* parent, const std::optional<nlohmann::ordered_json>& defaults)>;
    /// run_poisson unless a test replaces it.
    SolveFn solve_fn;
    /// CVSettingsDialog::get_cv_settings unless a test replaces it.
    CVSettingsPromptFn cv_settings_prompt;

    /// The progress dialogs of the run in progress (null between runs).
    QPointer<QProgressDialog> _cv_progress {};
    QPointer<QProgressDialog> _spec_progress {};
    /// Progress of the C-V sweep: "<state> C-V point <i> of <total> at V = <v> V";
    /// processes pending events; false once Stop was pressed.
    bool cv_progress(int done, int total, double voltage, std::string_view state);
    /// Progress of a solve that reports wavelengths (photoresponse edition only).
    bool _spectral_progress(int done, int total);

    // ---- Warnings and message boxes (solver_warnings.cpp) ----

    /// Contact-bias warnings of a solve, joined by blank lines, with a
    /// "Don't show this again for this session" check box.
    void _show_contact_warnings(const std::vector<std::string>& warnings);
    /// Band-gap-narrowing warnings, likewise.
    void _show_bgn_warnings(const std::vector<std::string>& warnings);
    /// Why the quantum-feedback loop stopped short of its fixed point, and
    /// which iterate the result holds instead, likewise.
    void _show_feedback_warnings(const std::vector<std::string>& warnings);
    bool _suppress_contact_warnings = false;
    bool _suppress_bgn_warnings = false;
    bool _suppress_feedback_warnings = false;

    // ---- Result windows (result_routing.cpp) ----

    /// Band diagram of a result; the log-density switch is set without a redraw.
    void show_plot(const SolveResult& out, bool log_density_default = false);
    /// Schrödinger window, or the "Schrödinger error" box of a failed stage, or
    /// the "Schrödinger region" box when states were asked for and the solve
    /// could not use the region; in both an open window is cleared of the
    /// earlier run's states.
    void show_schrodinger(const SimulationInput& sim, const std::shared_ptr<const SolveResult>& out);
    /// A new model-results window in place of the previous one.
    void show_output(const SimulationInput& sim_input, const SolveResult& out);
    /// Photoresponse results exist only in the photocathode edition: returns at once.
    void show_photo_results(const SimulationInput& sim, const SolveResult& out);

    /// The reused band-diagram and Schrödinger windows (created by the first
    /// solve); their geometry is saved when the main window closes.
    QPointer<PlotDialog> plot_dlg {};
    QPointer<SchrodingerDialog> schr_dlg {};
    QPointer<PoissonResultsDialog> _results_dlg {};

    // ---- Menus, About and Licence (menus.cpp, about_box.cpp) ----

    /// File > Exit (not on macOS, whose application menu has Quit).
    QAction* action_quit = nullptr;
    /// File > "&Parameter Sweep...".
    QAction* action_sweep = nullptr;
    /// The one sweep window, made on first use.
    QPointer<SweepDialog> _sweep_dialog {};
    /// Shows the sweep window, making it the first time.
    void open_sweep_tool();
    /// The sweep entry stays enabled in every surface model.
    void _update_sweep_action_enabled(bool is_photo);
    /// Help > About: name, version and materials revision; "Licence" opens licence_box.
    void about_box();
    void licence_box();
    /// The About box's rich text; every inserted value is escaped.
    static QString about_text(const QString& long_name, const QString& version, const QString& revision);
    /// The Licence box's rich text.
    static QString licence_text();

private:
    /// Runs a built request (single solve or C-V sweep); the run control fills this in.
    void start_run(const SimulationInput& sim);

    // Construction, in order.
    void setup_table_header();
    void setup_bottom_row();
    void connect_table_and_buttons();
    void setup_boundary_bar_texts();
    void setup_schrodinger_panel();
    void connect_actions();
    void setup_file_menu();
    void setup_parameters_panel();
    void setup_surface_models();
    void setup_result_windows();

    void run_cv_sweep(const SimulationInput& sim, double dx_nm);
    void run_single_solve(SimulationInput sim, double dx_nm);

    // Steps that belong to structure documents, settings and menus.
    void _restore_main_window_position();
    void _load_recent_files();
    void _load_cv_defaults();
    void _ensure_user_materials();
    void _validate_user_materials();
    void _setup_examples_menu();
    void _setup_recent_files_menu();
    void _setup_materials_menu();
    void _setup_sweep_tool_menu();
    void _setup_new_action();
    void _setup_quit_action();
    void _apply_menu_mnemonics();
    /// Connects every table and form change to the unsaved-edits mark.
    void track_unsaved_edits();
    /// A change of the table or the form; ignored while that is paused.
    void on_structure_changed();
    void _restore_ui_defaults();

    /// The per-user materials services of this window (prompts, settings store).
    UserMaterialsServices user_materials_services();

protected:
    /// With unsaved edits asks Save / Discard / Cancel first (Cancel or a
    /// failed save keeps the window open); then saves the position, run-panel
    /// and C-V defaults and the result windows' geometry.
    void closeEvent(QCloseEvent* event) override;

private:
    /// Applies what reading the table writes back (names, tool tips).
    void apply_table_edits(const editor::TableEdits& edits);

    /// Photoresponse settings exist only in the photocathode edition; this
    /// flag marks that construction has got past the point where the
    /// edition would create them (the boundary handler waits for it).
    bool _illum_created = false;
    /// Guards _refresh_table_guidance against the itemChanged its own tool tips emit.
    bool refreshing_guidance_ = false;
    /// Depth of with_guidance_batch calls; while above 0 a cell change only
    /// marks the guidance as due.
    int guidance_batch_depth_ = 0;
    bool guidance_due_ = false;
    long long guidance_passes_ = 0;
    /// While on, table and form changes are no edit (a run's canonical names).
    bool edit_marks_paused_ = false;
    /// The guidance a changed cell starts, or marks as due inside a batch.
    void on_table_item_changed();
};

} // namespace quorvane::gui
