// SPDX-License-Identifier: MIT
#include "gui/common/prompts.hpp"

#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>

namespace quorvane::gui {

namespace {

Prompts* g_installed = nullptr;
WarningLog g_warning_log;

QMessageBox::Icon icon_of(PromptKind k)
{
    switch (k) {
    case PromptKind::warning:
        return QMessageBox::Warning;
    case PromptKind::critical:
        return QMessageBox::Critical;
    case PromptKind::question:
        return QMessageBox::Question;
    default:
        return QMessageBox::Information;
    }
}

} // namespace

const char* to_string(PromptKind k)
{
    switch (k) {
    case PromptKind::warning:
        return "warning";
    case PromptKind::critical:
        return "critical";
    case PromptKind::information:
        return "information";
    case PromptKind::question:
        return "question";
    case PromptKind::open_file:
        return "open_file";
    case PromptKind::save_file:
        return "save_file";
    }
    return "?";
}

void set_warning_log(WarningLog log)
{
    g_warning_log = std::move(log);
}

namespace {

void log_box(LogLevel level, const QString& title, const QString& text)
{
    if (g_warning_log)
        g_warning_log(level, (title + QStringLiteral(": ") + text).toStdString());
}

} // namespace

void log_warning(const QString& title, const QString& text)
{
    log_box(LogLevel::warning, title, text);
}

void Prompts::warning(QWidget* parent, const QString& title, const QString& text)
{
    log_warning(title, text);
    show_box(parent, { .kind = PromptKind::warning, .title = title, .text = text });
}

void Prompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    log_box(LogLevel::error, title, text);
    show_box(parent, { .kind = PromptKind::critical, .title = title, .text = text });
}

void Prompts::information(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, { .kind = PromptKind::information, .title = title, .text = text });
}

QMessageBox::StandardButton Prompts::question(QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    return show_box(parent,
        { .kind = PromptKind::question,
            .title = title,
            .text = text,
            .buttons = buttons,
            .default_button = default_button });
}

Prompts& prompts()
{
    static WidgetPrompts production;
    return g_installed ? *g_installed : production;
}

void set_prompts(Prompts* p)
{
    g_installed = p;
}

// ---- production ----

QMessageBox::StandardButton WidgetPrompts::show_box(QWidget* parent, const MessageBoxSpec& box)
{
    QMessageBox mb(icon_of(box.kind), box.title, box.text, box.buttons, parent);
    mb.setTextFormat(box.text_format);
    if (!box.informative_text.isEmpty())
        mb.setInformativeText(box.informative_text);
    if (!box.detailed_text.isEmpty())
        mb.setDetailedText(box.detailed_text);
    QCheckBox* check = nullptr;
    if (!box.check_box_text.isEmpty()) {
        check = new QCheckBox(box.check_box_text, &mb);
        mb.setCheckBox(check);
    }
    QPushButton* action = nullptr;
    if (!box.action_button_text.isEmpty()) {
        action = mb.addButton(box.action_button_text, QMessageBox::ActionRole);
    }
    if (box.default_button != QMessageBox::NoButton)
        mb.setDefaultButton(box.default_button);
    const auto answer = static_cast<QMessageBox::StandardButton>(mb.exec());
    if (box.check_box_checked)
        *box.check_box_checked = check && check->isChecked();
    if (box.action_button_clicked)
        *box.action_button_clicked = action && mb.clickedButton() == action;
    return answer;
}

QString WidgetPrompts::open_file_name(QWidget* parent, const FileDialogSpec& spec)
{
    return QFileDialog::getOpenFileName(parent, spec.caption, spec.dir, spec.filter);
}

QString WidgetPrompts::save_file_name(QWidget* parent, const FileDialogSpec& spec)
{
    // An instance rather than the static helper: only an instance takes a
    // default suffix, which the dialog adds before its own overwrite question.
    QFileDialog dlg(parent, spec.caption);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!spec.filter.isEmpty())
        dlg.setNameFilter(spec.filter);
    if (!spec.default_suffix.isEmpty())
        dlg.setDefaultSuffix(spec.default_suffix);
    if (!spec.dir.isEmpty())
        dlg.selectFile(spec.dir);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dlg.selectedFiles();
    return files.isEmpty() ? QString {} : files.first();
}

// ---- scripted ----

QMessageBox::StandardButton ScriptedPrompts::show_box(QWidget* parent, const MessageBoxSpec& box)
{
    records.push_back({ .kind = box.kind,
        .title = box.title,
        .text = box.text,
        .informative_text = box.informative_text,
        .detailed_text = box.detailed_text,
        .filter = {},
        .default_suffix = {},
        .parent = parent,
        .thread = QThread::currentThread(),
        .text_format = box.text_format,
        .check_box_text = box.check_box_text,
        .action_button_text = box.action_button_text });
    const auto next_flag = [](std::deque<bool>& answers) {
        if (answers.empty())
            return false;
        const bool b = answers.front();
        answers.pop_front();
        return b;
    };
    if (!box.check_box_text.isEmpty()) {
        const bool checked = next_flag(check_box_answers);
        if (box.check_box_checked)
            *box.check_box_checked = checked;
    }
    if (!box.action_button_text.isEmpty()) {
        const bool clicked = next_flag(action_button_answers);
        if (box.action_button_clicked)
            *box.action_button_clicked = clicked;
    }
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (!button_answers.empty()) {
        answer = button_answers.front();
        button_answers.pop_front();
    } else if (box.default_button != QMessageBox::NoButton) {
        answer = box.default_button;
    } else {
        for (auto b : { QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel }) {
            if (box.buttons.testFlag(b)) {
                answer = b;
                break;
            }
        }
        if (answer == QMessageBox::NoButton) {
            for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
                if (box.buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit))) {
                    answer = static_cast<QMessageBox::StandardButton>(bit);
                    break;
                }
            }
        }
    }
    if (on_box)
        on_box(records.back());
    return answer;
}

namespace {

QString next_file(std::deque<QString>& answers)
{
    if (answers.empty())
        return {};
    QString f = answers.front();
    answers.pop_front();
    return f;
}

} // namespace

QString ScriptedPrompts::file_prompt(PromptKind kind, QWidget* parent, const FileDialogSpec& spec)
{
    records.push_back({ .kind = kind,
        .title = spec.caption,
        .text = spec.dir,
        .informative_text = {},
        .detailed_text = {},
        .filter = spec.filter,
        .default_suffix = spec.default_suffix,
        .parent = parent,
        .thread = QThread::currentThread() });
    return next_file(file_answers);
}

QString ScriptedPrompts::open_file_name(QWidget* parent, const FileDialogSpec& spec)
{
    return file_prompt(PromptKind::open_file, parent, spec);
}

QString ScriptedPrompts::save_file_name(QWidget* parent, const FileDialogSpec& spec)
{
    return file_prompt(PromptKind::save_file, parent, spec);
}

std::vector<ScriptedPrompts::Record> ScriptedPrompts::of_kind(PromptKind k) const
{
    std::vector<Record> out;
    for (const auto& r : records)
        if (r.kind == k)
            out.push_back(r);
    return out;
}

ScopedPrompts::ScopedPrompts(Prompts& p)
    : previous_(g_installed)
{
    g_installed = &p;
}

ScopedPrompts::~ScopedPrompts()
{
    g_installed = previous_;
}

} // namespace quorvane::gui
