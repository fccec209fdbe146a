// SPDX-License-Identifier: MIT
#include "gui/documents/one_line_field.hpp"

#include <QKeyEvent>
#include <QMimeData>

namespace quorvane::gui {
namespace {

bool is_line_break(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085: // next line
    case 0x2028: // line separator (Shift+Return in a text edit)
    case 0x2029: // paragraph separator (what a text edit's Return inserts)
        return true;
    default:
        return false;
    }
}

} // namespace

QString one_line_text(const QString& text)
{
    // Lines, and tab-separated cells within a line, as a spreadsheet copies
    // them: the first cell that is not blank is the value.
    qsizetype begin = 0;
    const qsizetype n = text.size();
    while (begin < n) {
        qsizetype end = begin;
        while (end < n && !is_line_break(text[end]) && text[end] != QLatin1Char('\t'))
            ++end;
        const QString cell = text.mid(begin, end - begin);
        if (!cell.trimmed().isEmpty())
            return cell;
        begin = end + 1;
    }
    return {};
}

OneLineField::OneLineField(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // Tab would otherwise type a tab into the value.
    setTabChangesFocus(true);
}

void OneLineField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void OneLineField::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    const QString text = one_line_text(source->text());
    if (!text.isEmpty())
        insertPlainText(text);
}

} // namespace quorvane::gui
