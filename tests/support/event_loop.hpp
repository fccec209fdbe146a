// SPDX-License-Identifier: MIT
// Widget-test helper: running a function from the event loop, as a slot runs.
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace quorvane::test {

/// Runs `f` from the event loop, as a slot would, and lets the loop settle.
inline void run_in_event_loop(const std::function<void()>& f)
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&ran, f] {
        ran = true;
        f();
    });
    QTRY_VERIFY(ran);
    QCoreApplication::processEvents();
}

} // namespace quorvane::test
