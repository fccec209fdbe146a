// SPDX-License-Identifier: MIT
// The application's main window: the designed form completed in code, the
// layer table with its guidance, the boundary-condition panel, form reset and
// clear, and the solve request built from table and form.
//
// Construction runs in a fixed order (see the constructor); the steps that
// belong to structure documents, menus and run control are small methods
// that those parts fill in.
#pragma once

#include "editor/solve_request.hpp"
#include "gui/main_window/table_clipboard.hpp"
#include "model/simulation_input.hpp"
#include "ui_main_window.h"

#include <QMainWindow>
#include <QString>

#include <map>
#include <optional>

class QAction;
class QCheckBox;
class QHBoxLayout;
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
    /// File > New (runs clear_all).
    QAction* action_new = nullptr;
    /// The bottom row of the central grid: Schrödinger and parameters panels side by side.
    QHBoxLayout* _bottom_frames_row = nullptr;

    /// How the table read reaches the materials database (tests replace it).
    editor::MaterialsAccess materials_access {};

    // ---- Document state (shared with structure files) ----
    std::optional<QString> _current_structure_path {};
    std::optional<QString> _template_source_name {};
    bool _loading_structure = false;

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
    void _refresh_table_guidance() override;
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
    void _restore_ui_defaults();

    /// Applies what reading the table writes back (names, tool tips).
    void apply_table_edits(const editor::TableEdits& edits);

    /// Photoresponse settings exist only in the photocathode edition; this
    /// flag marks that construction has got past the point where the
    /// edition would create them (the boundary handler waits for it).
    bool _illum_created = false;
    /// Guards _refresh_table_guidance against the itemChanged its own tool tips emit.
    bool refreshing_guidance_ = false;
};

} // namespace quorvane::gui
