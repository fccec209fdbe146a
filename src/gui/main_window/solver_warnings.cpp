// SPDX-License-Identifier: MIT
// The non-fatal findings of a solve, one box per kind, each with a check box
// that silences that kind for the rest of the session.
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"
#include "gui/main_window/main_window.hpp"

namespace quorvane::gui {
namespace {

constexpr const char* SESSION_OPT_OUT_TEXT = "Don't show this again for this session";

void show_solver_warnings(QWidget* parent, const std::vector<std::string>& warnings, PromptKind kind,
    const QString& title, bool& suppress)
{
    if (warnings.empty() || suppress)
        return;
    QStringList lines;
    for (const std::string& w : warnings)
        lines << to_qstring(w);
    bool silence = false;
    if (kind == PromptKind::warning)
        log_warning(title, lines.join("\n\n"));
    prompts().show_box(parent,
        { .kind = kind,
            .title = title,
            .text = lines.join("\n\n"),
            .check_box_text = SESSION_OPT_OUT_TEXT,
            .check_box_checked = &silence });
    if (silence)
        suppress = true;
}

} // namespace

void MainWindow::_show_contact_warnings(const std::vector<std::string>& warnings)
{
    show_solver_warnings(
        this, warnings, PromptKind::warning, "Biased contacts need a junction", _suppress_contact_warnings);
}

void MainWindow::_show_bgn_warnings(const std::vector<std::string>& warnings)
{
    show_solver_warnings(
        this, warnings, PromptKind::information, "Band-gap narrowing not modelled", _suppress_bgn_warnings);
}

void MainWindow::_show_feedback_warnings(const std::vector<std::string>& warnings)
{
    show_solver_warnings(
        this, warnings, PromptKind::warning, "Quantum feedback did not settle", _suppress_feedback_warnings);
}

} // namespace quorvane::gui
