// SPDX-License-Identifier: MIT
// The one seam for modal interaction: message boxes and file-name dialogs.
// Windows never call QMessageBox/QFileDialog themselves; they call
//
//   prompts().warning(this, "Bad value", "Row 2: ...");
//   prompts().critical(this, "Save failed", text);
//   prompts().information(this, "Sweep", "Sweep finished.");
//   if (prompts().question(this, "Replace?", text) == QMessageBox::Yes) ...
//   QString f = prompts().open_file_name(this, {.caption = "Open", .dir = d, .filter = "*.tjson"});
//   QString g = prompts().save_file_name(this, {.caption = "Save", .dir = "run.txt",
//                                               .filter = "Text files (*.txt)", .default_suffix = "txt"});
//
// and prompts().show_box(parent, box) for a fully described box (detail text,
// rich text, a check box under the text, an extra action button). In production these are
// QMessageBox/QFileDialog. A test installs a ScriptedPrompts (RAII: ScopedPrompts) that records every call as
// (kind, title, text, ...) and answers from a script, so no test ever blocks
// on a modal box:
//
//   ScriptedPrompts p;  ScopedPrompts use(p);
//   p.file_answers.push_back(dir + "/run");      // next file dialog answers this
//   p.button_answers.push_back(QMessageBox::No); // next box answers No
//   ... act ...
//   QCOMPARE(p.records.at(0).kind, PromptKind::critical);
//
// All functions run on the user-interface thread.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QThread>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quorvane::gui {

enum class PromptKind {
    warning, ///< QMessageBox::Warning box
    critical, ///< QMessageBox::Critical box
    information, ///< QMessageBox::Information box
    question, ///< QMessageBox::Question box
    open_file, ///< open-file dialog
    save_file, ///< save-file dialog
};

/// Text of a kind ("warning", "critical", ...), for test messages.
const char* to_string(PromptKind k);

/// A message box, fully described.
struct MessageBoxSpec {
    PromptKind kind = PromptKind::information; ///< one of the four box kinds
    QString title {};
    QString text {};
    QString informative_text {}; ///< second paragraph (empty: none)
    QString detailed_text {}; ///< expandable, copyable detail area (empty: none)
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    Qt::TextFormat text_format = Qt::PlainText; ///< of `text`; rich text only where a box needs it
    QString check_box_text {}; ///< an unchecked check box under the text (empty: none)
    bool* check_box_checked = nullptr; ///< receives the check box's state once the box has closed
    QString
        action_button_text {}; ///< a push button with the action role before the standard ones (empty: none)
    bool* action_button_clicked = nullptr; ///< receives whether that button closed the box
};

/// A file-name dialog request.
struct FileDialogSpec {
    QString caption {};
    QString dir {}; ///< start folder, or proposed file name (with or without folder)
    QString filter {}; ///< "Text files (*.txt);;All files (*)"
    QString default_suffix {}; ///< save dialogs: added by the dialog to a name without suffix ("txt")
};

/// The interface. Implement show_box, open_file_name and save_file_name.
class Prompts {
public:
    virtual ~Prompts() = default;

    /// Shows the box modally; returns the button pressed (Escape/close: the
    /// box's escape button, as QMessageBox::exec gives it).
    virtual QMessageBox::StandardButton show_box(QWidget* parent, const MessageBoxSpec& box) = 0;
    /// Empty when cancelled.
    virtual QString open_file_name(QWidget* parent, const FileDialogSpec& spec) = 0;
    /// Empty when cancelled. The dialog asks before replacing an existing file.
    virtual QString save_file_name(QWidget* parent, const FileDialogSpec& spec) = 0;

    void warning(QWidget* parent, const QString& title, const QString& text);
    void critical(QWidget* parent, const QString& title, const QString& text);
    void information(QWidget* parent, const QString& title, const QString& text);
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton default_button = QMessageBox::NoButton);
};

/// Where warnings and failures shown to the user are recorded: the application installs a
/// function that writes one entry to its log (WARNING, or ERROR for a failure shown in a
/// critical box); until then (and in tests that install none) nothing is recorded.
/// `warning()` and `critical()` record their box; a caller that shows a warning through
/// `show_box` calls `log_warning` itself.
enum class LogLevel { warning, error };
using WarningLog = std::function<void(LogLevel level, const std::string& line)>;
void set_warning_log(WarningLog log);
/// Records "<title>: <text>" (line breaks kept) through the installed log, as a warning.
void log_warning(const QString& title, const QString& text);

/// The prompts in use: the installed ones, else the QMessageBox/QFileDialog ones.
Prompts& prompts();
/// Installs `p` (nullptr: back to the production prompts). Not owned.
void set_prompts(Prompts* p);

/// Production implementation (QMessageBox, QFileDialog).
class WidgetPrompts final : public Prompts {
public:
    QMessageBox::StandardButton show_box(QWidget* parent, const MessageBoxSpec& box) override;
    QString open_file_name(QWidget* parent, const FileDialogSpec& spec) override;
    QString save_file_name(QWidget* parent, const FileDialogSpec& spec) override;
};

/// Test implementation: records every call and answers from scripts.
class ScriptedPrompts final : public Prompts {
public:
    struct Record {
        PromptKind kind;
        QString title; ///< box title or dialog caption
        QString text; ///< box text, or the dialog's proposed dir/name
        QString informative_text; ///< boxes only
        QString detailed_text; ///< boxes only
        QString filter; ///< dialogs only
        QString default_suffix; ///< dialogs only
        QWidget* parent = nullptr;
        QThread* thread = nullptr; ///< the thread the call ran on
        Qt::TextFormat text_format = Qt::PlainText; ///< boxes only
        QString check_box_text {}; ///< boxes only
        QString action_button_text {}; ///< boxes only
    };

    std::vector<Record> records;
    /// Answers of boxes, first first; when empty, a box answers its default
    /// button, else Ok for a box with Ok, else No / Cancel, else the first button.
    std::deque<QMessageBox::StandardButton> button_answers;
    /// Answers of file dialogs, first first; when empty, a dialog is cancelled ("").
    std::deque<QString> file_answers;
    /// States of the check boxes of boxes that have one, first first; when empty, unchecked.
    std::deque<bool> check_box_answers;
    /// For boxes with an action button: whether it is the one pressed, first first; when
    /// empty, it is not (the box answers from button_answers as usual).
    std::deque<bool> action_button_answers;
    /// Called inside show_box after recording (e.g. to raise a second error
    /// while the "box" is open).
    std::function<void(const Record&)> on_box;

    QMessageBox::StandardButton show_box(QWidget* parent, const MessageBoxSpec& box) override;
    QString open_file_name(QWidget* parent, const FileDialogSpec& spec) override;
    QString save_file_name(QWidget* parent, const FileDialogSpec& spec) override;

    /// Records of one kind.
    std::vector<Record> of_kind(PromptKind k) const;

private:
    /// Records a file dialog of `kind` and gives the next scripted file answer.
    QString file_prompt(PromptKind kind, QWidget* parent, const FileDialogSpec& spec);
};

/// Installs prompts for the lifetime of the object, restoring the previous ones.
class ScopedPrompts {
public:
    explicit ScopedPrompts(Prompts& p);
    ~ScopedPrompts();
    ScopedPrompts(const ScopedPrompts&) = delete;
    ScopedPrompts& operator=(const ScopedPrompts&) = delete;

private:
    Prompts* previous_;
};

} // namespace quorvane::gui
