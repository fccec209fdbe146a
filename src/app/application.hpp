// SPDX-License-Identifier: MIT
// The Qt application object of the program. Its notify() catches every
// error that escapes an event handler (a slot, an event override) and hands
// it to handle_unhandled_exception: logged with its stack trace, the crash box
// shown, and the event loop goes on.
//
//   quorvane::app::Application app(argc, argv);   // instead of QApplication
#pragma once

#include <QApplication>

namespace quorvane::app {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace quorvane::app
