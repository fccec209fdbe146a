// SPDX-License-Identifier: MIT
// Help > About and the Licence box, and the frame's File-menu entries
// (Parameter Sweep, Exit). Both texts are rich text built into the
// program, so an installation missing its files still shows its terms; every
// value inserted into them is escaped (the materials revision comes from a
// file the user may edit).
#include "gui/common/app_version.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/main_window/main_window.hpp"
#include "gui/sweep/sweep_dialog.hpp"
#include "model/feature_flags.hpp"

namespace quorvane::gui {
namespace {

QString esc(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toHtmlEscaped();
}

/// The revision of the materials database in use, as text ("?" when it cannot be told).
std::string revision_in_use()
{
    std::string (*revision)() = &quorvane::materials_revision;
    return revision();
}

/// The eight terms of the Licence box, in order.
const char* const LICENCE_TERMS[] = {
    "The source code of this program is licensed under the MIT licence: permission is granted, free of "
    "charge, to any person obtaining a copy to use, copy, modify, merge, publish, distribute, sublicense "
    "and/or sell copies of it, and to permit persons to whom it is furnished to do so.",
    "The copyright notice and this permission notice shall be included in all copies or substantial "
    "portions of the software.",
    "The software is provided \"as is\", without warranty of any kind, express or implied, including but "
    "not limited to the warranties of merchantability, fitness for a particular purpose and "
    "non-infringement.",
    "In no event shall the authors or copyright holders be liable for any claim, damages or other "
    "liability, whether in an action of contract, tort or otherwise, arising from, out of or in connection "
    "with the software or the use or other dealings in the software.",
    "The application as built links QCustomPlot, which is licensed under the GNU General Public License "
    "version 3, so the program as distributed (the executable and its packaged folder) is covered by the "
    "GPL-3.0 (the file COPYING.GPL-3).",
    "Under the GPL-3.0 you may redistribute and modify the distributed program, provided that you pass on "
    "the same rights and make the complete corresponding source code available.",
    "The libraries it uses keep their own licences: Qt 6 (LGPL-3.0), QCustomPlot (GPL-3.0), LAPACK and "
    "OpenBLAS (BSD-3-Clause), nlohmann/json, {fmt} and spdlog (MIT) and Boost (Boost Software License "
    "1.0); see THIRD_PARTY_NOTICES.md.",
    "The material parameters in materials.json are published values; each entry names its source.",
};

} // namespace

QString MainWindow::about_text(const QString& long_name, const QString& version, const QString& revision)
{
    return "<center><b><u>" + long_name.toHtmlEscaped() + "</u></b><br><br>" + version.toHtmlEscaped()
        + "<br>Materials database revision " + revision.toHtmlEscaped()
        + QString::fromUtf8("<br><br>Written using C++© and Qt©") + QString::fromUtf8("<br><br>© ")
        + esc(COPYRIGHT_YEAR) + " " + esc(COPYRIGHT_HOLDER)
        + "<br>Sources under the MIT licence; the program as distributed is under the GNU GPL version 3."
          "</center>";
}

QString MainWindow::licence_text()
{
    QString items;
    for (const char* term : LICENCE_TERMS)
        items += "<li>" + QString::fromUtf8(term).toHtmlEscaped() + "</li>";
    return "<b>" + esc(APP_LONG_NAME) + "</b><br>" + esc(version_string())
        + QString::fromUtf8("<br><br>Copyright © ") + esc(COPYRIGHT_YEAR) + " " + esc(COPYRIGHT_HOLDER)
        + "<ol>" + items + "</ol>";
}

void MainWindow::about_box()
{
    bool licence = false;
    prompts().show_box(this,
        { .kind = PromptKind::information,
            .title = "About " + to_qstring(APP_NAME),
            .text = about_text(
                to_qstring(APP_LONG_NAME), to_qstring(version_string()), to_qstring(revision_in_use())),
            .buttons = QMessageBox::Close,
            .text_format = Qt::RichText,
            .action_button_text = "Licence",
            .action_button_clicked = &licence });
    if (licence)
        licence_box();
}

void MainWindow::licence_box()
{
    prompts().show_box(this,
        { .kind = PromptKind::information,
            .title = "Licence",
            .text = licence_text(),
            .buttons = QMessageBox::Close,
            .text_format = Qt::RichText });
}

// ---- File-menu entries of the frame ----

void MainWindow::_setup_quit_action()
{
#if !defined(Q_OS_MACOS)
    // macOS has Quit in its application menu already.
    ui.menuFile->addSeparator();
    action_quit = new QAction("E&xit", this);
    action_quit->setObjectName("action_quit");
    action_quit->setShortcut(QKeySequence::Quit);
    action_quit->setMenuRole(QAction::QuitRole);
    action_quit->setStatusTip("Close the window and quit");
    // Closing the window is what saves its position and form values.
    connect(action_quit, &QAction::triggered, this, &QWidget::close);
    ui.menuFile->addAction(action_quit);
#endif
}

void MainWindow::_setup_sweep_tool_menu()
{
    ui.menuFile->addSeparator();
    action_sweep = new QAction("&Parameter Sweep...", this);
    action_sweep->setObjectName("action_sweep");
    const QString tip = QString("Sweep a parameter (thickness, doping, Al, temperature) against a figure of "
                                "merit (sheet resistance, sheet density")
        + (ENABLE_PHOTOCATHODE() ? ", QE)" : ")");
    action_sweep->setStatusTip(tip);
    action_sweep->setToolTip(tip);
    connect(action_sweep, &QAction::triggered, this, [this](bool) {
        open_sweep_tool();
    });
    ui.menuFile->addAction(action_sweep);
}

void MainWindow::open_sweep_tool()
{
    if (_sweep_dialog) {
        _sweep_dialog->show();
        _sweep_dialog->raise();
        _sweep_dialog->activateWindow();
        return;
    }
    // The sweep reads the structure afresh from the table each time it asks.
    _sweep_dialog = new SweepDialog(
        [this] {
            return build_sim_input();
        },
        this);
    _sweep_dialog->show();
}

void MainWindow::_update_sweep_action_enabled(bool)
{
    // The sweep reports whatever the solve produces, in every surface model.
}

} // namespace quorvane::gui
