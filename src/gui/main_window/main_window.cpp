// SPDX-License-Identifier: MIT
#include "gui/main_window/main_window.hpp"

#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/main_window/table_rows.hpp"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QTableWidgetItem>

#include <utility>

namespace quorvane::gui {
namespace {

/// Layer-table headers, column 0 to 8 (column 8 is removed again in this build).
const char* const HEADER_LABELS[] = { "Material", "Thickness\n(nm)", "Fraction\n(%)", "p-doping\n(cm⁻³)",
    "n-doping\n(cm⁻³)", "Dopant\ndepth (eV)", "Mobility\n(cm²/Vs)", "Contact\nVoltage (V)",
    "Lifetime\nmultiplier (τ×)" };

const char* const CONTACT_VOLTAGE_TIP =
    "Electrical terminal voltage.\nFor pn structures, forward bias means the "
    "p-side contact\nis positive relative to the n-side contact.";

/// Header tool tips of columns 0 to 6.
const char* const HEADER_TIPS[] = {
    "Layer material name from materials.json.\nUse 'substrate: Material' for an optional rear reference "
    "reservoir.",
    "Finite layer thickness in nm. A plain substrate row is not meshed.",
    "Alloy mole fraction x in percent.\nGradients may be entered as substrate/surface, e.g. 20/35.",
    "Acceptor concentration in cm^-3. Gradients may be entered as substrate/surface, e.g. 1e18/1e17.\nLeave "
    "blank to use the material's default doping (when 'Use material default doping' is on).\nEnter 0 to "
    "force "
    "an undoped (intrinsic) layer, overriding any material default.",
    "Donor concentration in cm^-3. Do not enter both p- and n-doping in the same layer.\nLeave blank to use "
    "the "
    "material's default doping (when 'Use material default doping' is on).\nEnter 0 to force an undoped "
    "(intrinsic) layer, overriding any material default.",
    "Optional dopant binding energy/depth in eV.\nLeave blank for the material default/fully-ionised "
    "setting.",
    "Carrier mobility used by photoresponse/transport reporting where applicable.\nBlank uses the material "
    "model/default.",
};

/// What the boundary bar shows for one surface model; nullptr: left as it is.
struct BoundaryMode {
    const char* key;
    const char* contact_label;
    const char* height_label;
    const char* contact_placeholder;
    const char* height_text;
    const char* contact_tip;
    bool contact_enabled;
    const char* height_tip;
    bool height_enabled;
};

const BoundaryMode BOUNDARY_MODES[] = {
    { "pinned", "Surface pinning (eV):", "N/A:", "e.g. 0.0", nullptr,
        "Surface pinning relative to the intrinsic level:\n(Ef - Ei) at the surface, in eV.\nPositive values "
        "drive the surface Fermi level toward the\nconduction band (more downward band bending); "
        "negative\nvalues toward the valence band.",
        true, "Not used for pinned-boundary calculations.", false },
    { "schottky", "Contact bias, top − rear (V):", "Schottky barrier height (eV):", "e.g. 0.0", "0.7",
        "Electrical top-contact voltage relative to the\nrear/substrate contact.\nPositive bias lowers the "
        "semiconductor bands at the Schottky\ninterface (forward/flat-band direction for n-type); "
        "negative\nbias increases depletion.",
        true, "Electron barrier Phi_Bn = Ec - metal Fermi level\nat the Schottky contact, in eV.", true },
    { "ohmic", "N/A:", "N/A:", "ignored", nullptr,
        "Ohmic sets boundary by charge neutrality; this value is ignored.", false,
        "Not used for ohmic-boundary calculations.", false },
    { "surface charge", "Surface electron sheet density (cm⁻²):", "N/A:", nullptr, nullptr,
        "Fixed surface sheet charge entered as an electron sheet density in cm^-2.\nPositive values add "
        "negative surface charge.",
        true, "Not used for fixed-surface-charge calculations.", false },
    { "contact bias", "N/A:", "N/A:", "ignored", nullptr,
        "In contact-bias mode, terminal voltages are read from the\nfirst and last physical layers or from "
        "the "
        "substrate row.\nThis box is ignored.",
        false, "Not used for contact-bias calculations.", false },
};

QString from_utf8(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr)
{
    ui.setupUi(this);
    _restore_main_window_position();
    _current_structure_path.reset();
    _template_source_name.reset();
    _load_recent_files();
    _load_cv_defaults();
    _update_window_title();
    setup_table_header();
    setup_bottom_row();
    connect_table_and_buttons();
    _install_table_clipboard();
    setup_boundary_bar_texts();
    setup_schrodinger_panel();
    connect_actions();
    _ensure_user_materials();
    _validate_user_materials();
    setup_file_menu();
    setup_parameters_panel();
    ui.tableWidget->setCurrentCell(0, 0);
    _illum_created = true; // the photocathode edition's settings would be made here
    _bc_values = { { "schottky", "0.0" }, { "ohmic", "0.0" }, { "pinned", "0.0" } };
    setup_surface_models();
    ui.meshDxCombo->setCurrentText(DEFAULT_MESH_DX_TEXT);
    _restore_ui_defaults();
    connect(ui.barrierBox, &QComboBox::currentTextChanged, this, &MainWindow::on_bc_changed);
    on_bc_changed(ui.barrierBox->currentText());
    connect(ui.setsButton, &QPushButton::clicked, this, &MainWindow::sets_clicked);
    ui.setsButton->setVisible(false);
    setup_result_windows();
    _refresh_table_guidance();
    track_unsaved_edits();
    _set_unsaved_edits(false);
}

MainWindow::~MainWindow() = default;

// ---- Construction steps ----

void MainWindow::setup_table_header()
{
    QTableWidget* t = ui.tableWidget;
    QStringList labels;
    for (const char* l : HEADER_LABELS)
        labels << from_utf8(l);
    t->setHorizontalHeaderLabels(labels);
    if (QTableWidgetItem* h = t->horizontalHeaderItem(7))
        h->setToolTip(from_utf8(CONTACT_VOLTAGE_TIP));
    for (int c = 0; c < 7; ++c)
        if (QTableWidgetItem* h = t->horizontalHeaderItem(c))
            h->setToolTip(from_utf8(HEADER_TIPS[c]));
    // The lifetime column belongs to the photocathode edition.
    t->removeColumn(8);
    t->setMinimumWidth(770);
    setMinimumWidth(950);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void MainWindow::setup_bottom_row()
{
    ui.gridLayout_8->removeWidget(ui.groupBox_4);
    ui.gridLayout_8->removeWidget(ui.groupBox);
    for (QGroupBox* box : { ui.groupBox_4, ui.groupBox }) {
        box->setMaximumWidth(QWIDGETSIZE_MAX);
        QSizePolicy p = box->sizePolicy();
        p.setHorizontalPolicy(QSizePolicy::Expanding);
        box->setSizePolicy(p);
    }
    _bottom_frames_row = new QHBoxLayout;
    _bottom_frames_row->setObjectName("_bottom_frames_row");
    _bottom_frames_row->setSpacing(6);
    _bottom_frames_row->addWidget(ui.groupBox_4, 1);
    _bottom_frames_row->addWidget(ui.groupBox, 1);
    ui.gridLayout_8->addLayout(_bottom_frames_row, 2, 0, 1, 3);
}

void MainWindow::connect_table_and_buttons()
{
    connect(ui.addButton, &QPushButton::clicked, this, &MainWindow::add_lines);
    connect(ui.deleteButton, &QPushButton::clicked, this, &MainWindow::delete_line);
    connect(ui.insertButton, &QPushButton::clicked, this, &MainWindow::insert_line);
    connect(ui.runButton, &QPushButton::clicked, this, &MainWindow::run_simulation);
    connect(ui.clearButton, &QPushButton::clicked, this, &MainWindow::clear_form);
    connect(ui.tableWidget, &QTableWidget::itemChanged, this, [this] {
        on_table_item_changed();
    });
}

void MainWindow::setup_boundary_bar_texts()
{
    ui.heightEdit->setPlainText("0.6");
    ui.heightEdit->setToolTip(
        "Boundary-specific energy input.\nIn Schottky mode this is the electron barrier Phi_Bn in eV.");
    ui.contactEdit->setPlainText("0.0");
    ui.barrierBox->setToolTip("Select how the surface boundary condition is imposed.");
}

void MainWindow::setup_schrodinger_panel()
{
    ui.groupBox_4->setTitle(from_utf8("Schrödinger conditions"));
    ui.schQuantBox->setText("Find quantised\nstates");
    ui.schQuantBox->setToolTip("Solve bound states in the selected depth range after the Poisson solution.");
    ui.directBox->setAutoExclusive(false);
    ui.directBox->setText(from_utf8("Use Γ states"));
    ui.directBox->setToolTip(
        from_utf8("Use the Γ conduction-band profile for electron Schrödinger levels.\nUseful "
                  "for optically active Γ-like states,\nincluding in indirect-gap compositions."));

    ui.schFeedbackCell = new QWidget(ui.groupBox_4);
    ui.schFeedbackCell->setObjectName("schFeedbackCell");
    ui.schFeedbackCellLayout = new QHBoxLayout(ui.schFeedbackCell);
    ui.schFeedbackCellLayout->setObjectName("schFeedbackCellLayout");
    ui.schFeedbackCellLayout->setContentsMargins(0, 0, 0, 0);
    ui.schFeedbackBox = new QCheckBox("Quantum\nfeedback", ui.schFeedbackCell);
    ui.schFeedbackBox->setObjectName("schFeedbackBox");
    ui.schFeedbackBox->setToolTip(
        "Iterate Poisson self-consistently with the bound-state charge\nfrom the "
        "selected Schrödinger region.\nUse for equilibrium quantum wells and 2DEGs; "
        "ignored for\ncontact-bias transport mode.");
    ui.schFeedbackBox->setChecked(false);
    ui.schFeedbackCellLayout->addWidget(ui.schFeedbackBox, 0, Qt::AlignCenter);
    ui.horizontalLayout_6->addWidget(ui.schFeedbackCell, 1);
}

void MainWindow::connect_actions()
{
    connect(ui.actionSave, &QAction::triggered, this, [this](bool) {
        save_structure_current();
    });
    connect(ui.actionSaveAs, &QAction::triggered, this, [this](bool) {
        save_structure_dialog();
    });
    connect(ui.actionOpen, &QAction::triggered, this, [this](bool) {
        if (_settle_unsaved_edits("opening another structure"))
            load_structure_dialog();
    });
    connect(ui.actionAbout, &QAction::triggered, this, [this](bool) {
        about_box();
    });
}

void MainWindow::setup_file_menu()
{
    _setup_examples_menu();
    _setup_recent_files_menu();
    _setup_materials_menu();
    _setup_sweep_tool_menu();
    _setup_new_action();
    _setup_quit_action();
    _apply_menu_mnemonics();
}

void MainWindow::setup_parameters_panel()
{
    ui.ionisedButton->setChecked(false);
    ui.ionisedButton->setText("Fully ionised\ndopants");
    ui.ionisedButton->setToolTip("Treat dopants as fully ionised rather than using dopant binding energies.");

    material_doping_checkbox = new QCheckBox("Use material\ndefault doping");
    material_doping_checkbox->setObjectName("material_doping_checkbox");
    material_doping_checkbox->setChecked(true);
    material_doping_checkbox->setToolTip(from_utf8(
        "When a layer's p- and n-doping cells are both blank, apply\nthe material's built-in native doping "
        "(e.g. an as-grown\np-type layer).\nAn explicit entry — including 0 for a deliberately "
        "intrinsic\nlayer — always overrides it."));
    ui.horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui.horizontalLayout_2->addWidget(material_doping_checkbox);

    ui.cvButton->setText("C-V sweep");
    ui.cvButton->setToolTip("Run a capacitance-voltage sweep using the current layer stack.");
    if (ui.carrierBox->findText("freeze minority", Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        ui.carrierBox->addItem("freeze minority");
    ui.carrierBox->setToolTip(from_utf8("Carrier-population mode for the solve:\n  default — both electrons "
                                        "and holes\n  no holes / no electrons — "
                                        "omit that carrier entirely\n  freeze minority — both carriers, but "
                                        "the minority carrier is\n    frozen in "
                                        "each doped layer (holes in n-type, electrons in\n    p-type): the "
                                        "high-frequency / isolated-region limit. "
                                        "Use when\n    a blocking barrier keeps a region from equilibrating "
                                        "with a\n    far reservoir (e.g. a hole "
                                        "gas that would otherwise fill from\n    a buried p-layer). It "
                                        "suppresses minority injection, so don't\n "
                                        "   use it where minority injection is real."));
    ui.schScaleBox->setToolTip(from_utf8(
        "Units for the Schrödinger mesh spacing only.\nThe Start and Stop depths are always in nm."));
    ui.schStartEdit->setToolTip(
        from_utf8("Start of the Schrödinger region, as a depth from the surface, in nm."));
    ui.schEndEdit->setToolTip(
        from_utf8("End of the Schrödinger region, as a depth from the surface, in nm."));
    ui.schMeshEdit->setToolTip("Grid spacing for the Schrödinger solve, in the units chosen alongside.");
}

void MainWindow::setup_surface_models()
{
    ui.barrierBox->addItems({ "surface charge", "contact bias" });
    ui.barrierBox->setMinimumWidth(130);
}

// Steps owned by structure documents, settings, menus and run control. Each
// is called from the constructor at its place in the order; until its part
// is built it does nothing.

// Window position, recent files, C-V and run-panel defaults, the per-user
// materials file and the Open Example / Open Recent menus: main_window_documents.cpp.

// The reused result windows and the warning opt-outs start empty.
void MainWindow::setup_result_windows()
{
    plot_dlg.clear();
    schr_dlg.clear();
    _results_dlg.clear();
    _suppress_contact_warnings = false;
    _suppress_bgn_warnings = false;
    _suppress_feedback_warnings = false;
}

void MainWindow::_setup_new_action()
{
    action_new = new QAction("&New", this);
    action_new->setObjectName("action_new");
    action_new->setShortcut(QKeySequence::New);
    action_new->setStatusTip("Start a new, empty structure");
    ui.menuFile->insertAction(ui.actionOpen, action_new);
    connect(action_new, &QAction::triggered, this, &MainWindow::new_structure);
}

void MainWindow::_apply_menu_mnemonics()
{
    ui.menuFile->setTitle("&File");
    ui.menuHelp->setTitle("&Help");
    ui.actionOpen->setText("&Open");
    ui.actionSave->setText("&Save");
    ui.actionSaveAs->setText("Save &As...");
    ui.actionAbout->setText(QString("&About ") + APP_TITLE);
}

// ---- Services ----

void MainWindow::warn(QWidget* parent, const QString& title, const QString& text)
{
    prompts().warning(parent, title, text);
}

QString MainWindow::_substrate_reference_note()
{
    return to_qstring(editor::substrate_reference_note());
}

void MainWindow::_update_window_title()
{
    QString title = APP_TITLE;
    if (_current_structure_path)
        title += " - " + QFileInfo(*_current_structure_path).fileName();
    else if (_template_source_name)
        title += " - Untitled (from " + *_template_source_name + ")";
    else
        title += " - Untitled";
    // Shown as "*" while the structure holds unsaved edits.
    setWindowTitle(title + "[*]");
}

QString MainWindow::_cell_text(int row, int column) const
{
    const QTableWidgetItem* item = ui.tableWidget->item(row, column);
    return item ? item->text().trimmed() : QString();
}

void MainWindow::_set_table_text(int row, int column, const QString& text)
{
    write_table_cell(*ui.tableWidget, row, column, text, _substrate_reference_note());
}

void MainWindow::on_table_item_changed()
{
    // Our own tool tips emit itemChanged; the pass that sets them covers every cell.
    if (refreshing_guidance_)
        return;
    if (guidance_batch_depth_ > 0) {
        guidance_due_ = true;
        return;
    }
    _refresh_table_guidance();
}

void MainWindow::with_guidance_batch(const std::function<void()>& writes)
{
    const auto end_batch = [this] {
        if (--guidance_batch_depth_ == 0 && guidance_due_)
            _refresh_table_guidance();
    };
    ++guidance_batch_depth_;
    try {
        writes();
    } catch (...) {
        end_batch();
        throw;
    }
    end_batch();
}

void MainWindow::_refresh_table_guidance()
{
    if (refreshing_guidance_)
        return;
    const QScopedValueRollback<bool> refreshing(refreshing_guidance_, true);
    guidance_due_ = false;
    ++guidance_passes_;
    const QString note = _substrate_reference_note();
    QTableWidget* t = ui.tableWidget;
    for (int row = 0; row < t->rowCount(); ++row) {
        QTableWidgetItem* material = t->item(row, 0);
        if (!material || !editor::is_substrate_text(to_std(material->text())))
            continue;
        for (int col = 0; col < t->columnCount(); ++col)
            if (QTableWidgetItem* item = t->item(row, col); item && item->toolTip() != note)
                item->setToolTip(note);
    }
}

// ---- Boundary-condition panel ----

void MainWindow::on_bc_changed(const QString& text)
{
    if (!_illum_created)
        return;
    ui.setsButton->setEnabled(false);
    const QString key = text.trimmed().toLower();
    if (_bc_current_key) {
        const QString value = ui.contactEdit->toPlainText();
        if (!value.isEmpty())
            _bc_values[*_bc_current_key] = value;
        else if (!_bc_values.contains(*_bc_current_key))
            _bc_values[*_bc_current_key] = "0.0";
    }
    _bc_current_key = key;
    if (const auto it = _bc_values.find(key); it != _bc_values.end())
        ui.contactEdit->setPlainText(it->second);
    ui.label_2->setText("N/A:");

    if (key.startsWith("photoresponse")) {
        warn(this, "Unavailable", "Photoresponse mode is not included in this build.");
        ui.barrierBox->setCurrentText("surface charge");
        return;
    }
    for (const BoundaryMode& m : BOUNDARY_MODES) {
        if (key != QLatin1String(m.key))
            continue;
        ui.label_3->setText(from_utf8(m.contact_label));
        ui.label_2->setText(from_utf8(m.height_label));
        if (m.contact_placeholder)
            ui.contactEdit->setPlaceholderText(m.contact_placeholder);
        if (m.height_text)
            ui.heightEdit->setPlainText(m.height_text);
        ui.contactEdit->setToolTip(from_utf8(m.contact_tip));
        ui.contactEdit->setEnabled(m.contact_enabled);
        ui.heightEdit->setToolTip(from_utf8(m.height_tip));
        ui.heightEdit->setEnabled(m.height_enabled);
        return;
    }
    ui.label_3->setText("Boundary value:");
    ui.contactEdit->setEnabled(true);
    ui.heightEdit->setEnabled(true);
}

void MainWindow::sets_clicked()
{
    prompts().information(this, "Unavailable", "Photoresponse settings are not included in this build.");
}

double MainWindow::_selected_mesh_dx_nm() const
{
    return editor::mesh_dx_from_text(to_std(ui.meshDxCombo->currentText()));
}

// ---- Form reset and clear ----

void MainWindow::_reset_form_to_defaults()
{
    ui.barrierBox->setCurrentText("schottky");
    ui.heightEdit->setPlainText("0.7");
    ui.contactEdit->setPlainText("0.0");
    ui.temperatureEdit->setPlainText("300");
    ui.carrierBox->setCurrentText("default");
    ui.ionisedButton->setChecked(false);
    material_doping_checkbox->setChecked(true);
    ui.cvButton->setChecked(false);
    ui.schQuantBox->setChecked(false);
    ui.schFeedbackBox->setChecked(false);
    ui.schStartEdit->setPlainText("0");
    ui.schEndEdit->setPlainText("0");
    ui.schMeshEdit->setPlainText("0");
    ui.schScaleBox->setCurrentText("Angstroms");
    ui.directBox->setChecked(false);
    ui.meshDxCombo->setCurrentText(DEFAULT_MESH_DX_TEXT);
}

void MainWindow::clear_all()
{
    _current_structure_path.reset();
    _template_source_name.reset();
    _update_window_title();
    ui.tableWidget->setRowCount(0);
    ui.tableWidget->insertRow(0);
    _set_table_text(0, 0, "substrate");
    ui.tableWidget->setCurrentCell(0, 0);
    _reset_form_to_defaults();
    _set_unsaved_edits(false);
}

// ---- Row commands ----

void MainWindow::add_lines()
{
    add_table_row_at_top(*ui.tableWidget);
}

void MainWindow::insert_line()
{
    insert_table_row_above_current(*ui.tableWidget);
}

void MainWindow::delete_line()
{
    delete_current_table_row(*ui.tableWidget);
}

// ---- The solve request ----

editor::TableSnapshot MainWindow::table_snapshot() const
{
    const QTableWidget* t = ui.tableWidget;
    editor::TableSnapshot s;
    s.cells.resize(static_cast<std::size_t>(t->rowCount()));
    for (int row = 0; row < t->rowCount(); ++row) {
        auto& cells = s.cells[static_cast<std::size_t>(row)];
        cells.resize(static_cast<std::size_t>(t->columnCount()));
        for (int col = 0; col < t->columnCount(); ++col)
            if (const QTableWidgetItem* item = t->item(row, col))
                cells[static_cast<std::size_t>(col)] = to_std(item->text());
    }
    return s;
}

editor::FormValues MainWindow::form_values() const
{
    return editor::FormValues {
        .barrier_text = to_std(ui.barrierBox->currentText()),
        .bc_current_key = to_std(_bc_current_key.value_or(QString())),
        .height_text = to_std(ui.heightEdit->toPlainText()),
        .contact_text = to_std(ui.contactEdit->toPlainText()),
        .cv_enabled = ui.cvButton->isChecked(),
        .schrodinger_enabled = ui.schQuantBox->isChecked(),
        .sch_start_text = to_std(ui.schStartEdit->toPlainText()),
        .sch_stop_text = to_std(ui.schEndEdit->toPlainText()),
        .sch_mesh_text = to_std(ui.schMeshEdit->toPlainText()),
        .sch_scale_index = ui.schScaleBox->currentIndex(),
        .direct_gap = ui.directBox->isChecked(),
        .quantum_feedback = ui.schFeedbackBox->isChecked(),
        .carrier_text = to_std(ui.carrierBox->currentText()),
        .temperature_text = to_std(ui.temperatureEdit->toPlainText()),
        .fully_ionised = ui.ionisedButton->isChecked(),
        .mesh_dx_nm = _selected_mesh_dx_nm(),
        .material_default_doping = material_doping_checkbox->isChecked(),
    };
}

void MainWindow::apply_table_edits(const editor::TableEdits& edits)
{
    // Canonical material names say what the cells said: no edit of the structure.
    const QScopedValueRollback<bool> not_an_edit(edit_marks_paused_, true);
    with_guidance_batch([&] {
        for (const auto& e : edits.texts)
            _set_table_text(e.row, e.column, to_qstring(e.text));
        for (const auto& tip : edits.tool_tips)
            if (QTableWidgetItem* item = ui.tableWidget->item(tip.row, tip.column))
                item->setToolTip(to_qstring(tip.text));
    });
}

std::optional<SimulationInput> MainWindow::build_sim_input()
{
    editor::BuildOutcome outcome = editor::build_sim_input(table_snapshot(), form_values(), materials_access);
    apply_table_edits(outcome.edits);
    if (const auto* p = std::get_if<editor::Problem>(&outcome.result)) {
        warn(this, to_qstring(p->title), to_qstring(p->text));
        return std::nullopt;
    }
    return std::move(std::get<SimulationInput>(outcome.result));
}

void MainWindow::run_simulation()
{
    autofill_tau_multipliers_if_needed();
    const std::optional<SimulationInput> sim = build_sim_input();
    if (!sim)
        return;
    start_run(*sim);
}

} // namespace quorvane::gui
