// SPDX-License-Identifier: MIT
#include "app/application.hpp"

#include "app/crash_handler.hpp"

namespace quorvane::app {

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handle_unhandled_exception(std::current_exception());
        return false;
    }
}

} // namespace quorvane::app
