// SPDX-License-Identifier: MIT
// The application start: the application object with its names, the
// "Fusion" style and the window icon, the main window shown, the font
// pre-warm thread, and the event loop, whose exit code is returned.
//
//   int main(int argc, char** argv) { return quorvane::app::main_public(argc, argv, quorvane::run_app); }
#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QWidget;

namespace quorvane {

/// Runs the whole application; returns the event loop's exit code. An error
/// while the application is set up or the main window is built is handled
/// while the application object still exists (logged, crash box shown) and
/// gives 1.
int run_app(int argc, char** argv);

namespace detail {
/// Builds the main window; called once the application object exists.
using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;
/// run_app with the main window made by `make_main_window` (tests hand in
/// their own window, or one whose construction fails).
int run_app_with(int argc, char** argv, const MainWindowFactory& make_main_window);
} // namespace detail

/// The icon "assets/tarvex_solver_icon_1024.png" beside the executable, else
/// beside the program's own resources; nothing when neither is a readable image.
std::optional<QIcon> _app_icon();
/// The same search over given folders: `executable_path` (empty: unknown),
/// then `unit_dir`; the first regular file that loads as an icon wins.
std::optional<QIcon> app_icon_from(const QString& executable_path, const QString& unit_dir);

/// Gives the process its own application identity on Windows; nothing elsewhere.
void _set_windows_app_id();

/// The font pre-warm thread: fills the font database off the user-interface
/// thread so that the first plot does not pay for it. Only thread-safe font
/// database calls; errors are swallowed. Joined when the object goes away,
/// which must happen before the application object does.
class FontPrewarm {
public:
    /// `task` is what the thread runs: `_warm` (tests hand in their own).
    explicit FontPrewarm(std::function<void()> task = &FontPrewarm::_warm);
    ~FontPrewarm();
    FontPrewarm(const FontPrewarm&) = delete;
    FontPrewarm& operator=(const FontPrewarm&) = delete;

    /// Starts the thread (once).
    void start();
    /// The task itself (also run directly by tests).
    static void _warm();

private:
    std::function<void()> task_;
    std::thread thread_;
};

} // namespace quorvane
