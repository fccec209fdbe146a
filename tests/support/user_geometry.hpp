// SPDX-License-Identifier: MIT
// A window moved or resized as the user does it: through the window system
// (the window's QWindow, as a window manager's drag or xdotool would), once
// the window has been placed, and not through QWidget::setGeometry, which is
// the program's own placement.
//
//   ASSERT_TRUE(test::set_geometry_as_the_user(*dialog, QRect(700, 50, 700, 450)));
#pragma once

#include "gui/common/window_state.hpp"

#include <QRect>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace quorvane::test {

/// Waits until the window's placement has settled, then gives it the client
/// geometry `client` through the window system and waits until the widget
/// has it (the window manager may adjust it: a real one within `slack_px`).
/// False when the window is no persistent-geometry window or never got there.
inline bool set_geometry_as_the_user(QWidget& w, const QRect& client, int slack_px = 0)
{
    const auto* mixin = dynamic_cast<const gui::PersistentGeometryMixin*>(&w);
    if (!mixin || !w.windowHandle())
        return false;
    if (!QTest::qWaitFor(
            [&] {
                return mixin->placement_settled();
            },
            5000))
        return false;
    w.windowHandle()->setGeometry(client);
    const auto near = [&] {
        const QRect g = w.geometry();
        return std::abs(g.left() - client.left()) <= slack_px && std::abs(g.top() - client.top()) <= slack_px
            && std::abs(g.width() - client.width()) <= slack_px
            && std::abs(g.height() - client.height()) <= slack_px;
    };
    return QTest::qWaitFor(near, 5000);
}

} // namespace quorvane::test
