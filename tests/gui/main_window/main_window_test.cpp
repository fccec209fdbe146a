// SPDX-License-Identifier: MIT
// The constructed main window: what construction adds and changes, the
// boundary-condition panel, reset and clear, table guidance, the request
// built through the widgets (one box per fault), a solve end to end, and a
// picture of the window.
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/main_window/main_window.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "support/fixtures.hpp"
#include "support/shown_title.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::gui {
namespace {

using Rows = std::vector<std::vector<QString>>;

/// A constructed window with scripted prompts that records every box.
struct Window {
    // Member order matters: the scripted prompts are in use before the window is built, and since
    // members are destroyed in reverse, the window goes first and the records last.
    ScriptedPrompts prompts_;
    ScopedPrompts use { prompts_ };
    std::unique_ptr<MainWindow> w = std::make_unique<MainWindow>();
    // A reference into *w, so w must not be reset or replaced while the fixture is in use.
    MainWindowForm& ui = w->ui;

    /// Replaces the table with these rows, as typed into the cells
    /// (cells "" are left without item).
    void fill(const Rows& rows)
    {
        // Going through zero rows drops every old item; resizing alone would keep the cells of the
        // rows that remain.
        ui.tableWidget->setRowCount(0);
        ui.tableWidget->setRowCount(static_cast<int>(rows.size()));
        // A row may be shorter than the table, and the cells it doesn't mention stay without item
        // too. The table takes ownership of each item set here.
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
                if (!rows[r][c].isEmpty())
                    ui.tableWidget->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    /// The boxes shown so far, as "title: text".
    QStringList boxes() const
    {
        // Kind and parent of a box are left out of this text; tests that care about them read
        // prompts_.records directly.
        QStringList out;
        for (const auto& r : prompts_.records)
            out << r.title + ": " + r.text;
        return out;
    }
    std::optional<SimulationInput> build()
    {
        // Dropping earlier records makes boxes() afterwards list just what this one build showed.
        // Checks on older boxes must therefore come before the call.
        prompts_.records.clear();
        return w->build_sim_input();
    }
};

TEST(MainWindowConstruction, CompletesTheForm)
{
    Window f;
    MainWindow& w = *f.w;
    EXPECT_EQ(test::shown_title(w), "Quorvane - Untitled");
    EXPECT_EQ(w.minimumWidth(), 950);
    QTableWidget* t = f.ui.tableWidget;
    EXPECT_EQ(t->columnCount(), 8);
    EXPECT_EQ(t->minimumWidth(), 770);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "Material");
    EXPECT_EQ(t->horizontalHeaderItem(3)->text(), QString::fromUtf8("p-doping\n(cm⁻³)"));
    EXPECT_EQ(t->horizontalHeaderItem(7)->text(), "Contact\nVoltage (V)");
    EXPECT_TRUE(t->horizontalHeaderItem(7)->toolTip().startsWith("Electrical terminal voltage."));
    EXPECT_TRUE(t->horizontalHeaderItem(1)->toolTip().startsWith("Finite layer thickness in nm."));
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch) << c;
    EXPECT_EQ(t->currentRow(), 0);
    EXPECT_EQ(t->currentColumn(), 0);

    // The two bottom panels side by side in one row across the grid.
    auto* row = w.findChild<QHBoxLayout*>("_bottom_frames_row");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 6);
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(row->itemAt(0)->widget(), f.ui.groupBox_4);
    EXPECT_EQ(row->itemAt(1)->widget(), f.ui.groupBox);
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(f.ui.groupBox->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(f.ui.groupBox_4->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    int r, c, rs, cs;
    // indexOf gives -1 for a layout that is not in the grid. The assertion below stops the test
    // then, because getItemPosition would leave r, c, rs and cs unset.
    const int i = f.ui.gridLayout_8->indexOf(row);
    ASSERT_GE(i, 0);
    f.ui.gridLayout_8->getItemPosition(i, &r, &c, &rs, &cs);
    // Grid row 2, column 0, spanning one row and three columns.
    EXPECT_EQ((std::array { r, c, rs, cs }), (std::array { 2, 0, 1, 3 }));

    // Surface models, carriers, mesh, switches.
    QStringList models;
    for (int k = 0; k < f.ui.barrierBox->count(); ++k)
        models << f.ui.barrierBox->itemText(k);
    EXPECT_EQ(models, (QStringList { "schottky", "ohmic", "pinned", "surface charge", "contact bias" }));
    EXPECT_EQ(f.ui.barrierBox->minimumWidth(), 130);
    EXPECT_EQ(f.ui.carrierBox->count(), 4);
    EXPECT_EQ(f.ui.carrierBox->itemText(3), "freeze minority");
    EXPECT_EQ(f.ui.meshDxCombo->currentText(), "0.5 nm");
    // The window has not been shown, so isVisible() would be false for any child. isVisibleTo()
    // asks whether the button would appear once the window does.
    EXPECT_FALSE(f.ui.setsButton->isVisibleTo(&w));
    ASSERT_NE(f.ui.schFeedbackBox, nullptr);
    EXPECT_EQ(f.ui.schFeedbackBox->text(), "Quantum\nfeedback");
    EXPECT_FALSE(f.ui.schFeedbackBox->isChecked());
    EXPECT_EQ(f.ui.schFeedbackCell->parent(), f.ui.groupBox_4);
    EXPECT_GE(f.ui.horizontalLayout_6->indexOf(f.ui.schFeedbackCell), 0);
    ASSERT_NE(w.material_doping_checkbox, nullptr);
    EXPECT_TRUE(w.material_doping_checkbox->isChecked());
    EXPECT_EQ(f.ui.horizontalLayout_2->indexOf(w.material_doping_checkbox), 4);
    EXPECT_EQ(f.ui.groupBox_4->title(), QString::fromUtf8("Schrödinger conditions"));
    EXPECT_EQ(f.ui.cvButton->text(), "C-V sweep");
    EXPECT_EQ(f.ui.ionisedButton->text(), "Fully ionised\ndopants");
    EXPECT_FALSE(f.ui.ionisedButton->isChecked());
    // The four switches toggle on their own, like check boxes.
    const std::initializer_list<QAbstractButton*> switches { f.ui.schQuantBox, f.ui.directBox, f.ui.cvButton,
        f.ui.ionisedButton };
    // The first click must check this button and leave the other three off. The second must
    // release it again, which a button in an exclusive group would refuse to do.
    for (QAbstractButton* b : switches) {
        b->click();
        for (QAbstractButton* other : switches)
            EXPECT_EQ(other->isChecked(), other == b) << b->objectName().toStdString();
        b->click();
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    }
    EXPECT_EQ(w._bottom_frames_row, row);

    // The boundary handler ran once for "schottky".
    EXPECT_EQ(w._bc_current_key, "schottky");
    EXPECT_EQ(f.ui.heightEdit->toPlainText(), "0.7");
    EXPECT_EQ(f.ui.contactEdit->toPlainText(), "0.0");
    EXPECT_EQ(f.ui.label_2->text(), "Schottky barrier height (eV):");
    // Not all five models start with a remembered value. "pinned" has one, while "surface charge"
    // has none, as the boundary panel test shows.
    EXPECT_EQ(w._bc_values.size(), 3u);

    // Menus: New before Open; mnemonics.
    EXPECT_EQ(f.ui.menuFile->actions().first(), w.action_new);
    EXPECT_EQ(w.action_new->shortcut(), QKeySequence(QKeySequence::New));
    EXPECT_EQ(f.ui.menuFile->title(), "&File");
    EXPECT_EQ(f.ui.actionAbout->text(), "&About Quorvane");

    // The form's substrate row got its explanation.
    EXPECT_EQ(t->item(1, 0)->toolTip(), MainWindow::_substrate_reference_note());
    // Nothing on the way through construction may open a box.
    EXPECT_TRUE(f.prompts_.records.empty());
}

TEST(BoundaryPanel, RemembersValuesPerModel)
{
    Window f;
    auto& ui = f.ui;
    // Both values are typed under "schottky", the model selected at start, and are followed
    // through the switch to "pinned" and back.
    ui.contactEdit->setPlainText("0.25");
    ui.heightEdit->setPlainText("0.9");
    ui.barrierBox->setCurrentText("pinned");
    // "pinned" brings its own starting value "0.0", so the 0.25 leaves the field; it is stored
    // under "schottky" and comes back below.
    EXPECT_EQ(ui.contactEdit->toPlainText(), "0.0");
    EXPECT_EQ(ui.label_3->text(), "Surface pinning (eV):");
    EXPECT_FALSE(ui.heightEdit->isEnabled());
    ui.contactEdit->setPlainText("-0.1");
    ui.barrierBox->setCurrentText("schottky");
    EXPECT_EQ(ui.contactEdit->toPlainText(), "0.25");
    // The contact value is kept per model but the barrier height is not: the 0.9 typed above is
    // gone and 0.7 is set again.
    EXPECT_EQ(ui.heightEdit->toPlainText(), "0.7");
    EXPECT_EQ(f.w->_bc_values.at("pinned"), "-0.1");

    // A first visit keeps what the field holds; the placeholder stays.
    ui.barrierBox->setCurrentText("pinned");
    // Passing through "pinned" first puts -0.1 into the field. "surface charge" has nothing
    // remembered, so that text simply stays when it is selected.
    ui.barrierBox->setCurrentText("surface charge");
    EXPECT_EQ(ui.contactEdit->toPlainText(), "-0.1");
    EXPECT_EQ(ui.contactEdit->placeholderText(), "e.g. 0.0");
    EXPECT_EQ(ui.label_3->text(), QString::fromUtf8("Surface electron sheet density (cm⁻²):"));

    // A cleared field keeps what was remembered, or "0.0" for a model
    // that had nothing yet.
    ui.contactEdit->setPlainText("");
    // Leaving a model is what stores its field. "surface charge" was never left before, so the
    // empty field is stored as "0.0" and not as an empty string.
    ui.barrierBox->setCurrentText("ohmic");
    EXPECT_EQ(f.w->_bc_values.at("surface charge"), "0.0");
    ui.contactEdit->setPlainText("");
    ui.barrierBox->setCurrentText("pinned");
    EXPECT_EQ(f.w->_bc_values.at("ohmic"), "0.0");
    EXPECT_EQ(ui.contactEdit->toPlainText(), "-0.1");
    // "pinned" already holds -0.1, so leaving it with an empty field changes nothing, unlike the
    // two models above that had no value and got "0.0".
    ui.contactEdit->setPlainText("");
    ui.barrierBox->setCurrentText("ohmic");
    EXPECT_EQ(f.w->_bc_values.at("pinned"), "-0.1");
    EXPECT_FALSE(ui.contactEdit->isEnabled());
    EXPECT_EQ(ui.label_3->text(), "N/A:");
    EXPECT_EQ(ui.label_2->text(), "N/A:");
    EXPECT_EQ(ui.contactEdit->placeholderText(), "ignored");

    // Keys are trimmed and lower-cased; unknown keys enable both fields.
    f.w->on_bc_changed("  Contact Bias ");
    EXPECT_EQ(f.w->_bc_current_key, "contact bias");
    EXPECT_FALSE(ui.heightEdit->isEnabled());
    f.w->on_bc_changed("");
    EXPECT_EQ(ui.label_3->text(), "Boundary value:");
    EXPECT_TRUE(ui.heightEdit->isEnabled());
    EXPECT_TRUE(ui.contactEdit->isEnabled());
    EXPECT_TRUE(f.prompts_.records.empty());

    // Called directly, since the button for it is hidden in this window. No box was shown before,
    // so the list below holds this one alone.
    f.w->sets_clicked();
    EXPECT_EQ(
        f.boxes(), QStringList { "Unavailable: Photoresponse settings are not included in this build." });
}

TEST(FormReset, ClearAllLeavesOneSubstrateRowAndDefaults)
{
    Window f;
    auto& ui = f.ui;
    // The path is set by hand and the test creates no such file. The title shows the last path
    // component only, and the test updates it explicitly after the change.
    f.w->_current_structure_path = "/tmp/some/stack.tjson";
    f.w->_update_window_title();
    EXPECT_EQ(test::shown_title(*f.w), "Quorvane - stack.tjson");
    // Fields are moved off their defaults so that the checks after clear_all can tell a reset from
    // a field nobody touched. schEndEdit and schMeshEdit keep their starting text here.
    ui.barrierBox->setCurrentText("pinned");
    ui.contactEdit->setPlainText("-0.1");
    ui.temperatureEdit->setPlainText("77");
    ui.carrierBox->setCurrentText("no holes");
    ui.ionisedButton->setChecked(true);
    f.w->material_doping_checkbox->setChecked(false);
    ui.cvButton->setChecked(true);
    ui.schQuantBox->setChecked(true);
    ui.schFeedbackBox->setChecked(true);
    ui.directBox->setChecked(true);
    ui.schStartEdit->setPlainText("5");
    ui.schScaleBox->setCurrentText("Nanometers");
    ui.meshDxCombo->setCurrentText("0.05 nm");

    // No answer is scripted for this call: clear_all itself asks nothing. The question about edits
    // belongs to the button and the menu entry further down.
    f.w->clear_all();
    EXPECT_EQ(test::shown_title(*f.w), "Quorvane - Untitled");
    EXPECT_FALSE(f.w->_current_structure_path);
    QTableWidget* t = ui.tableWidget;
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->item(0, 0)->text(), "substrate");
    EXPECT_EQ(t->item(0, 0)->toolTip(), MainWindow::_substrate_reference_note());
    // The remaining cells have no item at all, which is stricter than having an empty text.
    for (int c = 1; c < t->columnCount(); ++c)
        EXPECT_EQ(t->item(0, c), nullptr);
    EXPECT_EQ(t->currentRow(), 0);
    EXPECT_EQ(ui.barrierBox->currentText(), "schottky");
    EXPECT_EQ(ui.contactEdit->toPlainText(), "0.0");
    EXPECT_EQ(ui.heightEdit->toPlainText(), "0.7");
    EXPECT_EQ(ui.temperatureEdit->toPlainText(), "300");
    EXPECT_EQ(ui.carrierBox->currentText(), "default");
    EXPECT_EQ(ui.schStartEdit->toPlainText(), "0");
    EXPECT_EQ(ui.schEndEdit->toPlainText(), "0");
    EXPECT_EQ(ui.schMeshEdit->toPlainText(), "0");
    EXPECT_EQ(ui.schScaleBox->currentText(), "Angstroms");
    EXPECT_EQ(ui.meshDxCombo->currentText(), "0.5 nm");
    EXPECT_TRUE(f.w->material_doping_checkbox->isChecked());
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*> {
             ui.ionisedButton, ui.cvButton, ui.schQuantBox, ui.schFeedbackBox, ui.directBox })
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    // The pinned value was remembered when the reset changed the model.
    ui.barrierBox->setCurrentText("pinned");
    EXPECT_EQ(ui.contactEdit->toPlainText(), "-0.1");

    // Reset on "schottky" does not run the handler, yet the barrier ends at 0.7.
    ui.barrierBox->setCurrentText("schottky");
    ui.heightEdit->setPlainText("0.8");
    // QComboBox sends no change signal when it is set to the entry it already shows, so the reset
    // has to write the barrier height itself to get from 0.8 back to 0.7.
    f.w->clear_all();
    EXPECT_EQ(ui.heightEdit->toPlainText(), "0.7");
    // The Clear Form button and File > New do the same, once they have asked about the edits.
    f.fill({ { "GaAs", "1" }, { "GaAs", "2" } });
    // The answer must be queued before the click, because the question is asked and answered while
    // click() runs.
    f.prompts_.button_answers.push_back(QMessageBox::Discard);
    f.ui.clearButton->click();
    EXPECT_EQ(t->rowCount(), 1);
    f.fill({ { "GaAs", "1" }, { "GaAs", "2" } });
    f.prompts_.button_answers.push_back(QMessageBox::Discard);
    f.w->action_new->trigger();
    EXPECT_EQ(t->rowCount(), 1);
    // One question for each of the two routes and none for the direct clear_all calls. This has to
    // be counted before build(), which empties the records.
    EXPECT_EQ(f.prompts_.of_kind(PromptKind::question).size(), 2u);
    // A single substrate row is no structure.
    EXPECT_FALSE(f.build());
    EXPECT_EQ(f.boxes(), QStringList { "Missing structure: No physical layers were entered." });
}

TEST(TableGuidance, EveryCellOfASubstrateRowAndLaterItems)
{
    Window f;
    // Row 1 counts as a substrate row despite the leading space, the capital letter and the space
    // before the colon. Row 3 does not: "substrates" merely begins with the word.
    f.fill({ { "GaAs", "10" }, { " Substrate : GaAs", "", "", "1e17" }, { "", "5" }, { "substrates", "1" } });
    QTableWidget* t = f.ui.tableWidget;
    const QString note = MainWindow::_substrate_reference_note();
    EXPECT_EQ(t->item(1, 0)->toolTip(), note);
    EXPECT_EQ(t->item(1, 3)->toolTip(), note);
    // The guidance goes on existing items only; no empty item is made just to carry a tip.
    EXPECT_EQ(t->item(1, 1), nullptr);
    EXPECT_TRUE(t->item(0, 0)->toolTip().isEmpty());
    EXPECT_TRUE(t->item(2, 1)->toolTip().isEmpty());
    EXPECT_TRUE(t->item(3, 0)->toolTip().isEmpty());
    // A cell typed later gets it through the change signal.
    t->setItem(1, 5, new QTableWidgetItem("0.01"));
    EXPECT_EQ(t->item(1, 5)->toolTip(), note);
    // The row stops being a substrate row: its tips stay.
    t->item(1, 0)->setText("GaAs");
    EXPECT_EQ(t->item(1, 3)->toolTip(), note);
}

TEST(BuildSimInputOnTheWindow, OneBoxPerFaultWithRowNumbers)
{
    // Input rows and the complete text of the single box they must produce; a second box for the
    // same fault fails the comparison.
    struct Case {
        const char* what;
        Rows rows;
        QString box;
    };
    // Row numbers in the texts are table indexes plus one. In the first case the "x" sits at index
    // 3, after a blank, a substrate and a marker row, and is reported as row 4. The huge count is
    // refused by its expanded size, 99999999 times one layer against a limit of 100000.
    const Case cases[] = {
        { "row numbers count blank, marker and substrate rows",
            { {}, { "substrate" }, { "2*{" }, { "GaAs", "x" }, { "}" } },
            "Bad value: Row 4: Thickness (nm) must be a number (got 'x')." },
        { "unbalanced markers", { { "2*{" }, { "GaAs", "1" } },
            "Bad value: Repeat markers not balanced (missing '}')." },
        { "brace without count", { { "{" }, { "GaAs", "1" }, { "}" } },
            "Bad value: Row 1: '{' is not a repeat marker. A repeat block opens with a count, a star and a "
            "brace, "
            "e.g. '4*{', and closes with '}'." },
        { "huge repeat count", { { "99999999*{" }, { "GaAs", "1" }, { "}" } },
            "Bad value: Row 1: repeat block expands to more than 100000 layers." },
        { "nan thickness", { { "GaAs", "nan" } },
            "Bad value: Row 1: Thickness (nm) must be a number (got 'nan')." },
        { "p and n", { {}, { "GaAs", "1", "", "1e18", "1e17" } },
            "Warning: Row 2: Simultaneous n and p doping not possible" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case keeps tool tips, rewritten names and records of one case out
        // of the next.
        Window f;
        f.fill(c.rows);
        EXPECT_FALSE(f.build());
        EXPECT_EQ(f.boxes(), QStringList { c.box });
        EXPECT_EQ(f.prompts_.records.at(0).kind, PromptKind::warning);
        // The box must belong to the main window, not float without a parent.
        EXPECT_EQ(f.prompts_.records.at(0).parent, f.w.get());
    }
    // The Run button goes through the same request.
    {
        Window f;
        f.fill({ { "GaAs", "" } });
        // The click bypasses the fixture's build(), so nothing clears the records; the exact list
        // also shows that no box came up earlier.
        f.ui.runButton->click();
        EXPECT_EQ(f.boxes(), QStringList { "Missing value: Row 1: Thickness (nm) not entered." });
    }
    // Both doping cells survive the refusal.
    Window f;
    f.fill({ { "GaAs", "1", "", "1e18", "1e17" } });
    // A refused build must not clear either of the conflicting entries, so the user can decide
    // which one to remove.
    EXPECT_FALSE(f.build());
    EXPECT_EQ(f.ui.tableWidget->item(0, 3)->text(), "1e18");
    EXPECT_EQ(f.ui.tableWidget->item(0, 4)->text(), "1e17");
}

TEST(BuildSimInputOnTheWindow, FormFieldsAndTemperature)
{
    Window f;
    // Alloy content is the third column. The substrate row ends up in its own member of the
    // request, which is why three rows give two layers below.
    f.fill({ { "gaas", "20", "", "", "1e17" }, { "InGaAs", "10", "20" },
        { "substrate: GaAs", "", "", "", "1e17" } });
    auto& ui = f.ui;
    ui.schQuantBox->setChecked(true);
    ui.schFeedbackBox->setChecked(true);
    ui.schStartEdit->setPlainText("0");
    ui.schEndEdit->setPlainText("25");
    ui.schMeshEdit->setPlainText("5");
    ui.meshDxCombo->setCurrentText("0.25 nm");
    ui.carrierBox->setCurrentText("freeze minority");
    std::optional<SimulationInput> s = f.build();
    // On failure the message lists the boxes shown, which name the reason the request was refused.
    ASSERT_TRUE(s) << f.boxes().join("\n").toStdString();
    EXPECT_TRUE(f.boxes().isEmpty());
    // The mesh field holds 5 and the scale is still at its default, Angstroms, so 5 Å arrives as
    // 0.5 nm.
    EXPECT_DOUBLE_EQ(s->options.schrodinger_mesh_nm, 0.5); // Å -> nm
    EXPECT_TRUE(s->options.quantum_self_consistent);
    EXPECT_EQ(s->options.mesh_dx_nm, 0.25);
    EXPECT_TRUE(s->boundary.freeze_minority);
    EXPECT_EQ(s->boundary.barrier_height_eV, 0.7);
    EXPECT_EQ(s->layers.size(), 2u);
    EXPECT_EQ(s->extensions->size(), 1u);
    ASSERT_TRUE(s->substrate);
    // The canonical name was written back, the note became a tool tip.
    EXPECT_EQ(ui.tableWidget->item(0, 0)->text(), "GaAs");
    EXPECT_TRUE(ui.tableWidget->item(1, 0)->toolTip().startsWith("Material note:"));

    ui.schScaleBox->setCurrentText("Nanometers");
    // The same 5 in the mesh field is now read as nanometres and passes through unscaled.
    EXPECT_DOUBLE_EQ(f.build()->options.schrodinger_mesh_nm, 5.0);

    // Non-finite, zero and negative temperatures are all refused. build() clears the records on
    // each pass, so the count stays at one box per value.
    for (const char* bad : { "nan", "0", "-4", "inf" }) {
        ui.temperatureEdit->setPlainText(bad);
        EXPECT_FALSE(f.build()) << bad;
        EXPECT_EQ(f.boxes().size(), 1) << bad;
    }
    // An empty field gets its own message, saying that the value is missing, while the rest of the
    // form stays valid.
    ui.temperatureEdit->setPlainText("");
    EXPECT_FALSE(f.build());
    EXPECT_EQ(f.boxes(), QStringList { "Missing value: Temperature (K) not entered." });
}

TEST(BuildSimInputOnTheWindow, DefaultDopingFollowsTheCheckBox)
{
    Window f;
    // A material whose record carries a native acceptor density.
    auto db = std::make_shared<MaterialDB>(load_materials_database(fixtures::shipped_materials_path()));
    db->set(
        "PGaAs", std::make_shared<BinaryMaterial>(BinaryMaterialFields { .name = "PGaAs", .NA_cm3 = 3e16 }));
    // Built after the new record is set, because the typed name "pgaas" can be resolved only if
    // the map was made from a database that has it.
    auto alias = std::make_shared<editor::AliasMap>(editor::build_alias_map(*db));
    // Each callback captures its shared pointer by value, so the data lives as long as the window
    // holds the callback. alias_map returns a reference into that data and needs the explicit
    // return type; load_database hands out a copy.
    f.w->materials_access = { .alias_map = [alias]() -> const editor::AliasMap& {
                                 return *alias;
                             },
        .load_database =
            [db] {
                return *db;
            } };
    f.fill({ { "pgaas", "10" } });
    // The doping cells are empty and the check box is on by default, so the layer takes the 3e16
    // of the material record.
    EXPECT_EQ(f.build()->layers.at(0).Na_cm3, 3e16);
    f.w->material_doping_checkbox->setChecked(false);
    // With the box off, the same empty cell means no doping at all.
    EXPECT_EQ(f.build()->layers.at(0).Na_cm3, 0.0);
}

TEST(BuildSimInputOnTheWindow, StaleMaterialIsAWarningNotACrash)
{
    Window f;
    // The alias map lists "gone" while the database loaded below has no record "Gone". The name
    // therefore passes the first lookup and fails at the second.
    auto alias =
        std::make_shared<editor::AliasMap>(editor::AliasMap { { "gaas", "GaAs" }, { "gone", "Gone" } });
    f.w->materials_access.alias_map = [alias]() -> const editor::AliasMap& {
        return *alias;
    };
    f.w->materials_access.load_database = [] {
        return load_materials_database(fixtures::shipped_materials_path());
    };
    f.fill({ { "gone", "10" } });
    EXPECT_FALSE(f.build());
    ASSERT_EQ(f.boxes().size(), 1);
    // The message quotes the name as typed, not the canonical "Gone".
    EXPECT_TRUE(f.boxes()[0].startsWith("Unknown material: Material 'gone' not recognised."));

    // Now the typed name is a good one and loading the database is what fails. The build must
    // still come back empty with one box, and no exception may reach the test.
    f.w->materials_access.load_database = []() -> MaterialDB {
        return load_materials_database("/nonexistent/materials.json");
    };
    f.fill({ { "GaAs", "10" } });
    EXPECT_FALSE(f.build());
    ASSERT_EQ(f.prompts_.records.size(), 1u);
    EXPECT_EQ(f.prompts_.records[0].title, "Materials database");
}

TEST(EndToEnd, ModulationDopedHeterostructureSolves)
{
    Window f;
    // GaAs cap, n-doped AlGaAs donor layer, undoped AlGaAs spacer, GaAs channel and buffer.
    f.fill({
        { "GaAs", "5", "", "", "3e18" },
        { "algaas", "30", "30", "", "2e18", "", "2000" },
        { "AlGaAs", "10", "30" },
        { "GaAs", "200", "", "1e15" },
        { "substrate: GaAs", "", "", "1e15" },
    });
    f.ui.barrierBox->setCurrentText("schottky");
    f.ui.heightEdit->setPlainText("0.8");
    std::optional<SimulationInput> sim = f.build();
    ASSERT_TRUE(sim) << f.boxes().join("\n").toStdString();
    // Five rows were entered; the substrate row is not counted among the layers.
    ASSERT_EQ(sim->layers.size(), 4u);
    EXPECT_EQ(sim->layers[1].material, "AlGaAs");
    // Alloy content is typed in percent, so 30 becomes the fraction 0.3.
    EXPECT_DOUBLE_EQ(*sim->layers[1].alloy_fraction, 0.3);
    EXPECT_EQ(sim->layers[1].mu_n_cm2Vs, 2000.0);
    EXPECT_EQ(sim->layers[3].Na_cm3, 1e15);

    // The solver gets the materials path and the mesh step as separate arguments, so the step
    // chosen in the form has to be passed on from the request here.
    const SolveResult out = run_poisson(
        *sim, { .materials_path = fixtures::shipped_materials_path(), .dx_nm = sim->options.mesh_dx_nm });
    EXPECT_TRUE(out.converged);
    // Electrons gather in the GaAs channel just below the spacer (at 45 nm),
    // far above their density deep in the p-type buffer.
    ASSERT_EQ(out.x_nm.size(), out.n_m3.size());
    // Returns the density at the first grid point at or beyond x. This needs x_nm in ascending
    // order and x not past the last point; 47 and 150 both lie well inside the 245 nm of layers.
    const auto n_at = [&](double x) {
        const auto it = std::lower_bound(out.x_nm.begin(), out.x_nm.end(), x);
        return out.n_m3[static_cast<std::size_t>(it - out.x_nm.begin())];
    };
    // The layers above the channel add up to 5 + 30 + 10 = 45 nm, so 47 is 2 nm inside it.
    // Densities come back per cubic metre: 1e22 there equals 1e16 per cubic centimetre, the unit
    // of the doping columns.
    EXPECT_GT(n_at(47.0), 1e22);
    EXPECT_GT(n_at(47.0), 1e4 * n_at(150.0));
}

// Tab typed a tab character into these fields, which then went into the
// structure file and the stored defaults ("310\t").
TEST(ValueFields, TabMovesTheFocusAndTypesNothing)
{
    Window f;
    // Keyboard focus exists only in an active window, so the window is shown, activated and waited
    // for before any hasFocus() check.
    f.w->show();
    QApplication::setActiveWindow(f.w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.w.get()));
    f.ui.temperatureEdit->setPlainText("310");
    f.ui.temperatureEdit->setFocus();
    // setPlainText leaves the cursor at the start. At the end, a Tab that got typed would give
    // exactly "310\t".
    f.ui.temperatureEdit->moveCursor(QTextCursor::End);
    ASSERT_TRUE(f.ui.temperatureEdit->hasFocus());
    QTest::keyClick(f.ui.temperatureEdit, Qt::Key_Tab);
    EXPECT_EQ(f.ui.temperatureEdit->toPlainText(), "310");
    EXPECT_FALSE(f.ui.temperatureEdit->hasFocus());

    for (QPlainTextEdit* field : { f.ui.heightEdit, f.ui.contactEdit, f.ui.temperatureEdit, f.ui.schStartEdit,
             f.ui.schEndEdit, f.ui.schMeshEdit }) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Some boundary models disable one or both of the boundary fields, and a disabled widget
        // cannot take the focus.
        field->setEnabled(true);
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        const QString before = field->toPlainText();
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_EQ(field->toPlainText(), before);
        EXPECT_FALSE(field->hasFocus());
        // The Tab above moved the focus away, so it is set again before the reverse direction is
        // tried. Shift+Tab reaches a widget as Key_Backtab with the shift modifier.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(field->toPlainText(), before);
        EXPECT_FALSE(field->hasFocus());
    }
}

// Return typed a line break into these fields: the value scrolled out of
// sight and was saved as "300\n". A paste of several lines kept them too, and
// a pasted spreadsheet row ran its cells together ("1\t5" became 15).
TEST(ValueFields, ReturnTypesNothingAndAPasteKeepsItsFirstCell)
{
    Window f;
    f.w->show();
    // No focus is checked here; QTest::keyClick sends its events straight to the field it is
    // given.
    for (QPlainTextEdit* field : { f.ui.heightEdit, f.ui.contactEdit, f.ui.temperatureEdit, f.ui.schStartEdit,
             f.ui.schEndEdit, f.ui.schMeshEdit }) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->setEnabled(true);
        field->setPlainText("300");
        field->moveCursor(QTextCursor::End);
        // Return and keypad Enter are different keys, and Shift+Return in a plain text edit would
        // insert a line separator inside the block, so each variant is tried.
        for (const auto& [key, modifiers] :
            { std::pair { Qt::Key_Return, Qt::NoModifier }, std::pair { Qt::Key_Enter, Qt::KeypadModifier },
                std::pair { Qt::Key_Return, Qt::ShiftModifier },
                std::pair { Qt::Key_Return, Qt::ControlModifier } })
            QTest::keyClick(field, key, modifiers);
        // The text check catches both kinds of line break, since toPlainText turns a line
        // separator into a newline as well; the block count alone would miss that one.
        EXPECT_EQ(field->toPlainText(), "300");
        EXPECT_EQ(field->document()->blockCount(), 1);

        // Pasted at the cursor: the first cell of the first row, as the layer table parts them.
        field->setPlainText("15");
        QTextCursor c = field->textCursor();
        // Position 1 is between the two digits of "15". The clipboard's first cell is "3", so the
        // result is "135"; the cell "00" and the line end must not arrive.
        c.setPosition(1);
        field->setTextCursor(c);
        QApplication::clipboard()->setText("3\t00\n");
        // This paste goes through the keyboard shortcut, the ones below call paste() directly, so
        // both ways in are covered.
        QTest::keySequence(field, QKeySequence::Paste);
        EXPECT_EQ(field->toPlainText(), "135");
        // A selection is replaced as a whole. In the last pair the row starts with an empty cell,
        // and the first cell that holds something, "5", is taken.
        for (const auto& [clip, want] : { std::pair { "1\t5", "1" },
                 std::pair { "0.25\t7\r\n3\t4\r\n", "0.25" }, std::pair { "\t5\t6", "5" } }) {
            field->selectAll();
            QApplication::clipboard()->setText(clip);
            field->paste();
            EXPECT_EQ(field->toPlainText(), want) << clip;
        }
        field->selectAll();
        // The same goes for lines: the empty first line is skipped, "77" is taken without its
        // carriage return, and "200" is dropped.
        QApplication::clipboard()->setText("\n77\r\n200");
        field->paste();
        EXPECT_EQ(field->toPlainText(), "77");
        EXPECT_EQ(field->document()->blockCount(), 1);
    }
    // What is saved is the one line.
    EXPECT_EQ(f.w->build_ui_structure_doc().form["temperatureEdit"], "77");
}

TEST(Screenshot, DefaultSizeIsReadable)
{
    Window f;
    f.fill({
        { "GaAs", "5", "", "", "3e18" },
        { "AlGaAs", "30", "30", "", "2e18" },
        { "AlGaAs", "10", "30" },
        { "InGaAs", "12", "20" },
        { "GaAs", "200", "", "1e15" },
        { "substrate: GaAs", "", "", "1e15" },
    });
    // Layouts settle their geometry when the window is shown, so the widths below mean nothing
    // before this call.
    f.w->show();
    // Pictures for looking at the window: set QUORVANE_SCREENSHOT_DIR.
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    // Without the variable no picture is written and the size checks still run. With it, a
    // directory that cannot be written to fails the test.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(f.w->grab().save(dir + "/main_window.png"));
    }
    // Nothing is squeezed below its size hint at the default size.
    for (QWidget* wdg :
        std::initializer_list<QWidget*> { f.ui.runButton, f.ui.addButton, f.ui.groupBox, f.ui.groupBox_4,
            f.ui.label_2, f.ui.label_3, f.w->material_doping_checkbox, f.ui.schFeedbackBox })
        EXPECT_GE(wdg->width(), wdg->minimumSizeHint().width()) << wdg->objectName().toStdString();

    // The longest boundary label still fits beside its field.
    f.ui.barrierBox->setCurrentText("surface charge");
    // Selecting the model changes the label's text; the pending layout events have to run before
    // the width is measured or grabbed.
    QApplication::processEvents();
    if (!dir.isEmpty()) {
        EXPECT_TRUE(f.w->grab().save(dir + "/main_window_surface_charge.png"));
    }
    // Compared with the full size hint rather than the minimum one used above, because the whole
    // label text has to be readable.
    EXPECT_GE(f.ui.label_3->width(), f.ui.label_3->sizeHint().width());
}

} // namespace
} // namespace quorvane::gui
