// SPDX-License-Identifier: MIT
// The designed form alone (before the main window's own changes): object
// names, grid cells, sizes, items, default texts and the palette.
#include "ui_main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the generated form on a bare QMainWindow and compares the result with tables of expected
// values. Each test makes its own Form, so nothing a test reads comes from another one. The tables
// hold pointers from `ui`, helper functions turn layouts and combo boxes into plain values, and
// loops compare them with the row's name printed on failure. Qt needs a QApplication before the
// first widget exists, so one must be running when a Form is made.
struct Form {
    // Declared before `ui`, so the window exists when the constructor body calls setupUi. The
    // widgets, layouts and actions that `ui` points to belong to this window and are deleted with
    // it, so no pointer taken from `ui` may outlive the Form.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    Ui_MainWindow ui;
    Form() { ui.setupUi(window.get()); }
};

/// Row, column, row span, column span of the layout item holding `what`
/// (a widget or a layout), or all -1 when the grid does not hold it.
std::array<int, 4> cell(QGridLayout* grid, QObject* what)
{
    // A plain search, because `what` may be a widget or a layout and a QObject pointer serves for
    // both. `what` must not be null: a spacer item returns null for both widget() and layout() and
    // would count as a match.
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem* item = grid->itemAt(i);
        if (item->widget() == what || item->layout() == what) {
            std::array<int, 4> c {};
            grid->getItemPosition(i, &c[0], &c[1], &c[2], &c[3]);
            return c;
        }
    }
    return { -1, -1, -1, -1 };
}

// Spacer items are no QObjects and have no object name, so cell() cannot take them. The grid is
// asked for the item's index instead, and a spacer it does not hold leaves the four values at -1.
std::array<int, 4> spacer_cell(QGridLayout* grid, QSpacerItem* spacer)
{
    const int i = grid->indexOf(spacer);
    std::array<int, 4> c { -1, -1, -1, -1 };
    if (i >= 0)
        grid->getItemPosition(i, &c[0], &c[1], &c[2], &c[3]);
    return c;
}

// The texts in index order, so a comparison checks the order of the choices as well as their
// wording.
QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

TEST(Form, EveryWidgetLayoutAndActionCarriesItsName)
{
    Form f;
    const char* names[] = { "actionOpen", "actionSave", "actionSaveAs", "actionAbout", "centralWidget",
        "gridLayout_8", "horizontalLayout", "label", "barrierBox", "setsButton", "label_2", "heightEdit",
        "label_3", "contactEdit", "tableWidget", "groupBox_2", "verticalLayout_2", "topControlsBox",
        "verticalLayout_top", "addButton", "insertButton", "deleteButton", "clearButton", "runControlsBox",
        "verticalLayout_run", "meshDxLabel", "meshDxCombo", "runButton", "groupBox_4", "gridLayout",
        "groupBox_5", "gridLayout_6", "schStartEdit", "label_5", "groupBox_6", "gridLayout_2", "schEndEdit",
        "label_8", "horizontalLayout_6", "schQuantBox", "directBox", "groupBox_7", "gridLayout_4",
        "schScaleBox", "schMeshEdit", "groupBox", "gridLayout_7", "horizontalLayout_2", "cvButton",
        "ionisedButton", "groupBox_8", "gridLayout_5", "carrierBox", "groupBox_9", "gridLayout_3",
        "temperatureEdit", "label_11", "menuBar", "menuFile", "menuHelp", "mainToolBar", "statusBar" };
    // findChild looks through all descendants by object name, and asking for QObject lets one loop
    // cover widgets, layouts and actions. The window itself is not among its own descendants, so
    // its name is compared separately.
    for (const char* n : names)
        EXPECT_NE(f.window->findChild<QObject*>(n), nullptr) << n;
    // The fifteen spacer items are checked in their layouts (GridCells, RowLayoutsInOrder).
    EXPECT_EQ(f.window->objectName(), "MainWindow");

    // A window that already has a name keeps it.
    QMainWindow named;
    named.setObjectName("Mine");
    // A second form on a window named beforehand: setupUi gives its own name just to a window that
    // has none.
    Ui_MainWindow ui;
    ui.setupUi(&named);
    EXPECT_EQ(named.objectName(), "Mine");
}

TEST(Form, FrameMenusAndActions)
{
    Form f;
    EXPECT_EQ(f.window->size(), QSize(960, 695));
    EXPECT_EQ(f.window->windowTitle(), "Device Structure");
    // A menu bar holds one action for each menu, and that action leads back to the menu, so the
    // order of the actions is the order on screen.
    const auto menus = f.ui.menuBar->actions();
    // Ends the test if the count differs, since both entries are indexed below.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->menu(), f.ui.menuFile);
    EXPECT_EQ(menus[1]->menu(), f.ui.menuHelp);
    // The complete list is compared, so a changed order or an added separator, which is an action
    // too, makes this fail.
    EXPECT_EQ(
        f.ui.menuFile->actions(), (QList<QAction*> { f.ui.actionOpen, f.ui.actionSave, f.ui.actionSaveAs }));
    EXPECT_EQ(f.ui.menuHelp->actions(), (QList<QAction*> { f.ui.actionAbout }));
    EXPECT_TRUE(f.ui.mainToolBar->actions().isEmpty());
    // A tool bar that was created but never added to the window would report no area here.
    EXPECT_EQ(f.window->toolBarArea(f.ui.mainToolBar), Qt::TopToolBarArea);
    EXPECT_TRUE(f.ui.statusBar->currentMessage().isEmpty());
    EXPECT_EQ(f.ui.actionOpen->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(f.ui.actionSave->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(f.ui.actionSaveAs->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_TRUE(f.ui.actionAbout->shortcut().isEmpty());
    // The role is what lets macOS move the entry to the application menu, whatever its text says.
    EXPECT_EQ(f.ui.actionAbout->menuRole(), QAction::AboutRole);
    EXPECT_EQ(f.ui.actionAbout->text(), "About Quorvane");
    EXPECT_EQ(f.ui.actionSaveAs->text(), "Save As...");
    // The designed menu bar is the window's own (not a stray bar in the central widget).
    EXPECT_EQ(f.window->menuBar(), f.ui.menuBar);
    // QMainWindow::statusBar() creates an empty bar when none has been set, so a null check would
    // prove nothing; comparing the pointers does.
    EXPECT_EQ(f.window->statusBar(), f.ui.statusBar);
}

TEST(Form, GridCells)
{
    Form f;
    using C = std::array<int, 4>;
    // One row for each widget or nested layout. The four numbers are row, column, row span and
    // column span, in the order cell() returns them.
    struct Case {
        const char* what;
        QGridLayout* grid;
        QObject* item;
        C cell;
    };
    // The spans have to fit together. In gridLayout_8 the bar covers columns 0 to 2 of row 0, the
    // table columns 0 and 1 of row 1, and the buttons column 2 beside it. In gridLayout_4 the
    // field takes rows 1 and 2 in columns 0 and 1, which leaves column 2 for the unit.
    const Case cases[] = {
        { "boundary bar", f.ui.gridLayout_8, f.ui.horizontalLayout, { 0, 0, 1, 3 } },
        { "table", f.ui.gridLayout_8, f.ui.tableWidget, { 1, 0, 1, 2 } },
        { "buttons", f.ui.gridLayout_8, f.ui.groupBox_2, { 1, 2, 1, 1 } },
        { "schrodinger", f.ui.gridLayout_8, f.ui.groupBox_4, { 2, 0, 1, 1 } },
        { "parameters", f.ui.gridLayout_8, f.ui.groupBox, { 2, 1, 1, 2 } },
        { "switch row", f.ui.gridLayout, f.ui.horizontalLayout_6, { 0, 0, 1, 3 } },
        { "start depth", f.ui.gridLayout, f.ui.groupBox_5, { 2, 0, 1, 1 } },
        { "stop depth", f.ui.gridLayout, f.ui.groupBox_6, { 2, 1, 1, 1 } },
        { "sch mesh box", f.ui.gridLayout, f.ui.groupBox_7, { 2, 2, 1, 1 } },
        { "mesh unit", f.ui.gridLayout_4, f.ui.schScaleBox, { 1, 2, 1, 1 } },
        { "mesh field", f.ui.gridLayout_4, f.ui.schMeshEdit, { 1, 0, 2, 2 } },
        { "start field", f.ui.gridLayout_6, f.ui.schStartEdit, { 0, 0, 1, 1 } },
        { "start unit", f.ui.gridLayout_6, f.ui.label_5, { 0, 1, 1, 1 } },
        { "stop field", f.ui.gridLayout_2, f.ui.schEndEdit, { 0, 0, 1, 1 } },
        { "switches", f.ui.gridLayout_7, f.ui.horizontalLayout_2, { 0, 1, 1, 3 } },
        { "carriers", f.ui.gridLayout_7, f.ui.groupBox_8, { 2, 1, 1, 1 } },
        { "temperature", f.ui.gridLayout_7, f.ui.groupBox_9, { 2, 3, 1, 1 } },
        { "carrier box", f.ui.gridLayout_5, f.ui.carrierBox, { 0, 0, 1, 1 } },
        { "temperature field", f.ui.gridLayout_3, f.ui.temperatureEdit, { 0, 0, 1, 1 } },
        { "kelvin", f.ui.gridLayout_3, f.ui.label_11, { 0, 1, 1, 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell(c.grid, c.item), c.cell) << c.what;
    // The five rows above that name gridLayout_8 are then all it holds; an extra item would pass
    // the loop but fail here.
    EXPECT_EQ(f.ui.gridLayout_8->count(), 5);
    EXPECT_EQ(f.ui.gridLayout_8->spacing(), 6);
    EXPECT_EQ(f.ui.gridLayout_8->contentsMargins(), QMargins(11, 11, 11, 11));

    // Spacers get a table of their own because they are looked up by spacer_cell() and have a size
    // hint to compare.
    struct SpacerCase {
        const char* what;
        QGridLayout* grid;
        QSpacerItem* spacer;
        C cell;
        QSize hint;
    };
    // In row 2 of gridLayout_7 the spacers sit in columns 0, 2 and 4, around the carrier box in
    // column 1 and the temperature box in column 3. Moving one of those boxes means moving its
    // neighbours as well.
    const SpacerCase spacers[] = {
        { "verticalSpacer_3", f.ui.gridLayout, f.ui.verticalSpacer_3, { 1, 0, 1, 1 }, { 20, 40 } },
        { "horizontalSpacer_9", f.ui.gridLayout_7, f.ui.horizontalSpacer_9, { 0, 0, 1, 1 }, { 59, 20 } },
        { "horizontalSpacer_10", f.ui.gridLayout_7, f.ui.horizontalSpacer_10, { 0, 4, 1, 1 }, { 40, 20 } },
        { "verticalSpacer_2", f.ui.gridLayout_7, f.ui.verticalSpacer_2, { 1, 1, 1, 1 }, { 20, 40 } },
        { "horizontalSpacer_8", f.ui.gridLayout_7, f.ui.horizontalSpacer_8, { 2, 0, 1, 1 }, { 59, 20 } },
        { "horizontalSpacer_5", f.ui.gridLayout_7, f.ui.horizontalSpacer_5, { 2, 2, 1, 1 }, { 88, 20 } },
        { "horizontalSpacer_6", f.ui.gridLayout_7, f.ui.horizontalSpacer_6, { 2, 4, 1, 1 }, { 58, 20 } },
    };
    for (const SpacerCase& s : spacers) {
        EXPECT_EQ(spacer_cell(s.grid, s.spacer), s.cell) << s.what;
        // A spacer's size hint is the size it was built with, so it does not depend on the window
        // being shown or laid out.
        EXPECT_EQ(s.spacer->sizeHint(), s.hint) << s.what;
    }
    // Row 1 of the parameters grid holds only its vertical spacer.
    for (int c : { 0, 2, 3, 4 })
        EXPECT_EQ(f.ui.gridLayout_7->itemAtPosition(1, c), nullptr) << c;
}

TEST(Form, RowLayoutsInOrder)
{
    Form f;
    // Turns a row or column layout into a list of names. A spacer has no name and shows as
    // "spacer"; a nested layout would show as "?", which none of the expected lists contains.
    const auto order = [](QLayout* l) {
        QStringList out;
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem* it = l->itemAt(i);
            out << (it->widget() ? it->widget()->objectName() : it->spacerItem() ? QString("spacer") : "?");
        }
        return out;
    };
    // Four spacers separate the label and field pairs and close the row. Their positions count,
    // since they decide where spare width goes.
    EXPECT_EQ(order(f.ui.horizontalLayout),
        (QStringList { "label", "spacer", "barrierBox", "setsButton", "spacer", "label_2", "heightEdit",
            "spacer", "label_3", "contactEdit", "spacer" }));
    EXPECT_EQ(order(f.ui.verticalLayout_top),
        (QStringList { "addButton", "insertButton", "deleteButton", "clearButton" }));
    EXPECT_EQ(order(f.ui.verticalLayout_2), (QStringList { "topControlsBox", "spacer", "runControlsBox" }));
    EXPECT_EQ(order(f.ui.verticalLayout_run),
        (QStringList { "meshDxLabel", "meshDxCombo", "spacer", "runButton" }));
    EXPECT_EQ(order(f.ui.horizontalLayout_6), (QStringList { "schQuantBox", "spacer", "directBox" }));
    EXPECT_EQ(order(f.ui.horizontalLayout_2), (QStringList { "cvButton", "spacer", "ionisedButton" }));
    EXPECT_EQ(f.ui.verticalLayout_top->contentsMargins(), QMargins(3, 3, 3, 3));
    EXPECT_EQ(f.ui.verticalLayout_run->contentsMargins(), QMargins(3, 3, 3, 3));
    EXPECT_EQ(f.ui.horizontalSpacer_2->sizeHint(), QSize(26, 18));
    EXPECT_EQ(f.ui.horizontalSpacer_3->sizeHint(), QSize(18, 13));
    EXPECT_EQ(f.ui.horizontalSpacer->sizeHint(), QSize(30, 18));
    EXPECT_EQ(f.ui.verticalSpacer->sizeHint(), QSize(117, 40));
    // This spacer takes up spare height, which pushes the run controls to the bottom of the
    // column, while meshRunSpacer below keeps a fixed gap of 10 pixels.
    EXPECT_EQ(f.ui.verticalSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(f.ui.meshRunSpacer->sizeHint(), QSize(0, 10));
    EXPECT_EQ(f.ui.meshRunSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

// Compares the minimum and maximum size of chosen widgets, then the policies and alignments that
// decide how they share the space.
TEST(Form, SizesAndLimits)
{
    Form f;
    struct Case {
        const char* what;
        QWidget* w;
        QSize min, max;
    };
    // Qt's value for "no maximum". In the table, M stands for a side without an upper limit and 0
    // for a side without a lower one.
    const int M = QWIDGETSIZE_MAX;
    // Both limits are listed even where the form sets just one, so a limit added by accident fails
    // too. Equal values fix a side: groupBox_7 has 210 as least and greatest width, while
    // groupBox_2 may vary between 130 and 140.
    const Case cases[] = {
        { "barrierBox", f.ui.barrierBox, { 0, 0 }, { 100, M } },
        { "heightEdit", f.ui.heightEdit, { 0, 0 }, { 100, 30 } },
        { "contactEdit", f.ui.contactEdit, { 0, 0 }, { 100, 30 } },
        { "tableWidget", f.ui.tableWidget, { 780, 350 }, { M, M } },
        { "groupBox_2", f.ui.groupBox_2, { 130, 0 }, { 140, M } },
        { "addButton", f.ui.addButton, { 0, 0 }, { M, 30 } },
        { "clearButton", f.ui.clearButton, { 0, 0 }, { M, 30 } },
        { "meshDxCombo", f.ui.meshDxCombo, { 0, 0 }, { M, 30 } },
        { "runButton", f.ui.runButton, { 0, 30 }, { M, M } },
        { "groupBox_4", f.ui.groupBox_4, { 0, 200 }, { 500, 220 } },
        { "groupBox_5", f.ui.groupBox_5, { 0, 0 }, { 120, M } },
        { "groupBox_6", f.ui.groupBox_6, { 0, 0 }, { 120, M } },
        { "groupBox_7", f.ui.groupBox_7, { 210, 0 }, { 210, M } },
        { "schMeshEdit", f.ui.schMeshEdit, { 0, 0 }, { 60, 30 } },
        { "schQuantBox", f.ui.schQuantBox, { 0, 20 }, { M, M } },
        { "groupBox", f.ui.groupBox, { 400, 200 }, { 420, 220 } },
        { "temperatureEdit", f.ui.temperatureEdit, { 0, 0 }, { 60, 30 } },
        { "groupBox_8", f.ui.groupBox_8, { 0, 0 }, { M, M } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.w->minimumSize(), c.min) << c.what;
        EXPECT_EQ(c.w->maximumSize(), c.max) << c.what;
    }
    EXPECT_EQ(f.ui.groupBox->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(f.ui.addButton->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(f.ui.addButton->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(f.ui.groupBox_4->alignment(), Qt::AlignCenter);
    // For a group box this places the title, here centred along the top edge.
    EXPECT_EQ(f.ui.groupBox_5->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_TRUE(f.ui.groupBox_7->isFlat());
    EXPECT_FALSE(f.ui.groupBox_4->isFlat());
    EXPECT_EQ(f.ui.meshDxLabel->alignment(), Qt::AlignCenter);
    // Word wrap lets the label break over several lines instead of forcing the narrow button
    // column to grow.
    EXPECT_TRUE(f.ui.meshDxLabel->wordWrap());
}

TEST(Form, TextsItemsAndDefaults)
{
    Form f;
    EXPECT_EQ(items(f.ui.barrierBox), (QStringList { "schottky", "ohmic", "pinned" }));
    EXPECT_EQ(f.ui.barrierBox->currentText(), "schottky");
    // The order matters here as well: index 0 is the default, so a fresh form starts with "0.05
    // nm".
    EXPECT_EQ(items(f.ui.meshDxCombo),
        (QStringList { "0.05 nm", "0.1 nm", "0.25 nm", "0.5 nm", "1.0 nm", "2.0 nm", "4.0 nm" }));
    EXPECT_EQ(f.ui.meshDxCombo->currentIndex(), 0);
    EXPECT_EQ(items(f.ui.schScaleBox), (QStringList { "Angstroms", "Nanometers" }));
    EXPECT_EQ(f.ui.schScaleBox->currentIndex(), 0);
    EXPECT_EQ(items(f.ui.carrierBox), (QStringList { "default", "no holes", "no electrons" }));

    // Labels, buttons, text fields and group boxes are read through different getters, so the
    // texts are fetched while the table is built and compared as plain strings afterwards.
    struct Text {
        const char* what;
        QString actual;
        QString expected;
    };
    // Empty entries are expectations too: those widgets must start without a text or title. The
    // numeric fields hold strings, so the temperature is compared with "300" and not with a
    // number.
    const Text texts[] = {
        { "label", f.ui.label->text(), "Surface Boundary Conditions" },
        { "label_2", f.ui.label_2->text(), "Barrier Height" },
        { "label_3", f.ui.label_3->text(), "Contact Voltage" },
        { "heightEdit", f.ui.heightEdit->toPlainText(), "v1" },
        { "contactEdit", f.ui.contactEdit->toPlainText(), "0.6" },
        { "setsButton", f.ui.setsButton->text(), "" },
        { "addButton", f.ui.addButton->text(), "Add Layer" },
        { "insertButton", f.ui.insertButton->text(), "Insert Layer" },
        { "deleteButton", f.ui.deleteButton->text(), "Delete Layer" },
        { "clearButton", f.ui.clearButton->text(), "Clear Form" },
        { "runButton", f.ui.runButton->text(), "Run Simulation" },
        { "meshDxLabel", f.ui.meshDxLabel->text(), "Mesh spacing" },
        { "groupBox_2", f.ui.groupBox_2->title(), "" },
        { "topControlsBox", f.ui.topControlsBox->title(), "" },
        { "groupBox_4", f.ui.groupBox_4->title(), "Schrodinger conditions" },
        { "groupBox_5", f.ui.groupBox_5->title(), "Start Depth" },
        { "groupBox_6", f.ui.groupBox_6->title(), "Stop Depth" },
        { "groupBox_7", f.ui.groupBox_7->title(), "Schrodinger Mesh" },
        { "label_5", f.ui.label_5->text(), "nm" },
        { "schQuantBox", f.ui.schQuantBox->text(), "Find Quantised States" },
        { "directBox", f.ui.directBox->text(), QString::fromUtf8("Γ-valley electron states") },
        { "schStartEdit", f.ui.schStartEdit->toPlainText(), "" },
        { "schMeshEdit", f.ui.schMeshEdit->toPlainText(), "" },
        { "groupBox", f.ui.groupBox->title(), "Simulation parameters" },
        { "cvButton", f.ui.cvButton->text(), "CV calculation" },
        { "ionisedButton", f.ui.ionisedButton->text(), "FullyIonised" },
        { "groupBox_8", f.ui.groupBox_8->title(), "Carrier Calculations" },
        { "groupBox_9", f.ui.groupBox_9->title(), "Temperature" },
        { "temperatureEdit", f.ui.temperatureEdit->toPlainText(), "300" },
        { "label_11", f.ui.label_11->text(), "Kelvin" },
    };
    for (const Text& t : texts)
        EXPECT_EQ(t.actual, t.expected) << t.what;

    // Switches: unchecked; the form leaves directBox auto-exclusive.
    for (QAbstractButton* b :
        { static_cast<QAbstractButton*>(f.ui.schQuantBox), static_cast<QAbstractButton*>(f.ui.directBox),
            static_cast<QAbstractButton*>(f.ui.cvButton), static_cast<QAbstractButton*>(f.ui.ionisedButton) })
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_FALSE(f.ui.schQuantBox->autoExclusive());
    // Auto-exclusive buttons with the same parent act as one group, where checking one unchecks
    // the others. A lone button of this kind cannot be unchecked by a click, so the setting
    // changes how directBox behaves.
    EXPECT_TRUE(f.ui.directBox->autoExclusive());
    EXPECT_FALSE(f.ui.cvButton->autoExclusive());
    EXPECT_FALSE(f.ui.ionisedButton->autoExclusive());
    // Needed besides the unchecked test above, because a button that cannot be checked also
    // reports false there.
    EXPECT_TRUE(f.ui.ionisedButton->isCheckable());

    // The layer table as the form leaves it.
    QTableWidget* t = f.ui.tableWidget;
    // Nine columns make 0 to 8 the valid column numbers used below, and two rows make 0 and 1 the
    // valid rows.
    EXPECT_EQ(t->columnCount(), 9);
    EXPECT_EQ(t->rowCount(), 2);
    // Stops before the next line dereferences the item.
    ASSERT_NE(t->item(0, 0), nullptr);
    EXPECT_EQ(t->item(0, 0)->text(), "");
    EXPECT_EQ(t->item(1, 0)->text(), "substrate");
    // Cells without an item return null rather than an empty text. The form fills the first column
    // alone in the cells tested here, so code that reads a fresh table must check for null first.
    EXPECT_EQ(t->item(0, 1), nullptr);
    EXPECT_EQ(t->item(1, 8), nullptr);
    EXPECT_EQ(t->horizontalHeaderItem(7)->text(), "Contact Voltage");
    EXPECT_EQ(t->horizontalHeaderItem(8)->text(), "Carrier lifetime");
    EXPECT_EQ(t->horizontalHeaderItem(3)->text(), "p-doping (cm-3)");
    EXPECT_FALSE(t->isSortingEnabled());
    EXPECT_FALSE(t->verticalHeader()->isVisible());
    // The vertical header is hidden, but its section size still sets the height of the rows.
    EXPECT_EQ(t->verticalHeader()->defaultSectionSize(), 25);
    // Nine columns of 85 pixels make 765, which is below the table's minimum width of 780. The
    // last column stretches over what remains, so no empty strip is left at the right.
    EXPECT_EQ(t->horizontalHeader()->defaultSectionSize(), 85);
    EXPECT_EQ(t->horizontalHeader()->minimumSectionSize(), 60);
    EXPECT_TRUE(t->horizontalHeader()->stretchLastSection());
    EXPECT_FALSE(t->horizontalHeader()->highlightSections());
    EXPECT_EQ(t->sizeAdjustPolicy(), QAbstractScrollArea::AdjustToContents);
    EXPECT_EQ(t->iconSize(), QSize(20, 20));
    EXPECT_TRUE(t->isCornerButtonEnabled());
}

// Checks the colours the form sets on the window for each colour group, then one role it leaves to
// the application and one widget that inherits from the window.
TEST(Form, Palette)
{
    Form f;
    using RGB = std::array<int, 3>;
    // One expected colour for a usable window and one for a disabled one. The active colour is
    // tested twice, since the inactive group must match it.
    struct Role {
        QPalette::ColorRole role;
        RGB active, disabled; // inactive equals active
    };
    const RGB black { 0, 0, 0 }, grey { 121, 121, 127 }, window { 242, 243, 255 }, white { 255, 255, 255 },
        mid { 248, 249, 255 };
    // Where the two colours differ, the disabled look changes: texts go from black to grey, and
    // the Base background goes from white to the window colour.
    const Role roles[] = {
        { QPalette::WindowText, black, grey },
        { QPalette::Button, window, window },
        { QPalette::Light, white, white },
        { QPalette::Midlight, mid, mid },
        { QPalette::Dark, grey, grey },
        { QPalette::Mid, { 161, 162, 170 }, { 161, 162, 170 } },
        { QPalette::Text, black, grey },
        { QPalette::BrightText, white, white },
        { QPalette::ButtonText, black, grey },
        { QPalette::Base, white, window },
        { QPalette::Window, window, window },
        { QPalette::Shadow, black, black },
        { QPalette::AlternateBase, mid, window },
        { QPalette::ToolTipBase, { 255, 255, 220 }, { 255, 255, 220 } },
        { QPalette::ToolTipText, black, black },
    };
    const QPalette p = f.window->palette();
    // Drops the alpha value, which is why the loops compare alpha on its own.
    const auto rgb = [](const QBrush& b) {
        return RGB { b.color().red(), b.color().green(), b.color().blue() };
    };
    for (const Role& r : roles) {
        // Each of the fifteen roles is tested in three groups. Inactive is paired with the active
        // colour, so a window that loses the focus keeps its look.
        for (auto [group, expected] : { std::pair { QPalette::Active, r.active },
                 std::pair { QPalette::Inactive, r.active }, std::pair { QPalette::Disabled, r.disabled } }) {
            const QBrush b = p.brush(group, r.role);
            EXPECT_EQ(rgb(b), expected) << r.role << " group " << group;
            EXPECT_EQ(b.color().alpha(), 255);
            EXPECT_EQ(b.style(), Qt::SolidPattern);
        }
    }
    // Placeholder text stands apart from the table because its brush differs: black at alpha 128,
    // about half transparent, with the style NoBrush instead of a solid pattern. The three groups
    // share these values.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const QBrush b = p.brush(group, QPalette::PlaceholderText);
        EXPECT_EQ(rgb(b), black);
        EXPECT_EQ(b.color().alpha(), 128);
        EXPECT_EQ(b.style(), Qt::NoBrush);
    }
    // The form sets no highlight colour, so the window must show the application's own. The
    // expected value is read at run time because it depends on the platform and its style.
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight),
        QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    // Widgets inside inherit it.
    EXPECT_EQ(f.ui.label->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(121, 121, 127));
}

} // namespace
