// SPDX-License-Identifier: MIT
// The value fields of the main window's form (barrier, boundary value,
// temperature, Schrödinger start, stop and mesh) are plain-text edits kept to
// one line: Return and Enter type nothing, Tab moves the focus on, and a paste
// or a drop keeps only the first cell of its text, as the layer table keeps
// the cells of a pasted spreadsheet block apart ("1\t5" pastes "1"). A value
// loaded from a file or the stored defaults goes through one_line_text too,
// so a value saved with a line break by an earlier build ("300\n") loads as
// its number.
//
//   auto* field = new OneLineField(parent);     // or promoted in the form
//   field->setPlainText(one_line_text(stored));
#pragma once

#include <QPlainTextEdit>
#include <QString>

class QKeyEvent;
class QMimeData;
class QWidget;

namespace quorvane::gui {

/// What a one-line field keeps of `text`: the first cell that is not blank,
/// cells being parted by tabs and by line breaks (every line break counts:
/// \n, \r, \v, \f, U+0085, U+2028, U+2029); spaces are kept. "1\t5\n" gives
/// "1", "\t5" gives "5", "\n300" gives "300".
QString one_line_text(const QString& text);

/// A QPlainTextEdit that holds one line. It adds no signals or slots (no
/// Q_OBJECT), so its meta-object still reports QPlainTextEdit.
class OneLineField : public QPlainTextEdit {
public:
    explicit OneLineField(QWidget* parent = nullptr);

protected:
    /// Return and Enter, with any modifier, are left to the parent.
    void keyPressEvent(QKeyEvent* event) override;
    /// Pastes, drops and middle-click pastes insert one_line_text of the text.
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace quorvane::gui
