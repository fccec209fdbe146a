// SPDX-License-Identifier: MIT
// Whether a window reads right at its size: every tool bar shows all its
// actions (none behind the extension button), no two widgets side by side
// cover each other, and every label, button and check box has the room its
// text needs (a word-wrapped label its height for its width).
//
//   w.resize(0, 0);  // to the window's minimum size
//   const std::string faults = test::window_text_problems(w);
//   QVERIFY2(faults.empty(), faults.c_str());
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

#include <string>

namespace quorvane::test {

inline QString widget_text(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return QStringLiteral("label '%1'").arg(l->text().left(40));
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return QStringLiteral("button '%1'").arg(b->text());
    return QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
}

inline QString size_text(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

/// True when `w` is an item of `layout` or of a layout inside it.
inline bool laid_out_by(const QLayout* layout, const QWidget* w)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || laid_out_by(item->layout(), w))
            return true;
    }
    return false;
}

/// The actions of `bar` that are hidden behind its extension button.
inline QStringList hidden_tool_bar_actions(const QToolBar& bar)
{
    QStringList hidden;
    for (QAction* a : bar.actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const QWidget* button = bar.widgetForAction(a);
        if (!button || !button->isVisible())
            hidden << a->text();
    }
    return hidden;
}

/// The faults of the window's texts and tool bars, one per line; empty when
/// it reads right.
inline std::string window_text_problems(const QWidget& window)
{
    QStringList faults;
    for (const QToolBar* bar : window.findChildren<QToolBar*>())
        if (bar->isVisible())
            if (const QStringList hidden = hidden_tool_bar_actions(*bar); !hidden.isEmpty())
                faults << "tool bar hides " + hidden.join(", ") + " at " + size_text(bar->size());
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow())
            continue;
        const auto* label = qobject_cast<const QLabel*>(w);
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        if (label && !label->text().isEmpty()) {
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            if (label->height() < needed
                || (!label->wordWrap() && label->width() < label->sizeHint().width()))
                faults << widget_text(w) + " cut: " + size_text(w->size()) + " for "
                        + size_text(
                            QSize(label->wordWrap() ? label->width() : label->sizeHint().width(), needed));
        } else if (button && !button->text().isEmpty() && !qobject_cast<const QToolBar*>(w->parentWidget())) {
            if (button->width() < button->minimumSizeHint().width())
                faults << widget_text(w) + " cut: " + size_text(w->size()) + " for "
                        + size_text(button->minimumSizeHint());
        }
        // Widgets laid out side by side never cover each other.
        const QLayout* layout = w->parentWidget() ? w->parentWidget()->layout() : nullptr;
        if (!laid_out_by(layout, w))
            continue;
        for (const QObject* o : w->parentWidget()->children()) {
            const auto* other = qobject_cast<const QWidget*>(o);
            if (!other || other == w || !other->isVisible() || other->isWindow()
                || !laid_out_by(layout, other))
                continue;
            if (other < w && other->geometry().intersects(w->geometry()))
                faults << widget_text(w) + " overlaps " + widget_text(other);
        }
    }
    return faults.join('\n').toStdString();
}

} // namespace quorvane::test
