// SPDX-License-Identifier: MIT
#include "app/crash_handler.hpp"

#include "app/rotating_log.hpp"
#include "gui/common/app_version.hpp"
#include "gui/common/prompts.hpp"
#include "gui/common/qt_strings.hpp"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace quorvane::app {

namespace fs = std::filesystem;

namespace {

std::recursive_mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;
fs::path g_path;
bool g_stderr = false;
bool g_installed = false;
bool g_reporting = false; // UI thread only
detail::CrashHandlerOverrides g_overrides;

fs::path temp_dir()
{
    if (g_overrides.temp_dir)
        return g_overrides.temp_dir();
    std::error_code ec;
    fs::path t = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : t;
}

[[noreturn]] void on_terminate() noexcept
{
    static std::atomic<bool> entered { false };
    if (!entered.exchange(true)) {
        try {
            const std::exception_ptr e = std::current_exception();
            ErrorInfo info = e
                ? describe_exception(e)
                : ErrorInfo { "std::terminate", "called without an active error", current_stack_trace() };
            setup_logging()->log(spdlog::level::critical, "{}", "Unhandled exception\n" + info.report());
            setup_logging()->flush();
        } catch (...) {
        }
    }
    std::abort();
}

void show_once(const ErrorInfo& info)
{
    // A modal box runs a nested event loop in which further handlers can
    // fail; those are logged but get no second box.
    if (g_reporting)
        return;
    g_reporting = true;
    struct Reset {
        ~Reset() { g_reporting = false; }
    } reset;
    _show_dialog(info);
}

} // namespace

std::string startup_line()
{
    if (g_overrides.startup_line)
        return g_overrides.startup_line();
    return fmt::format("{} {} | {} | materials revision {} | gcc {}.{}.{}", APP_NAME, VERSION, build_label(),
        materials_revision(), __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
}

std::vector<fs::path> _candidate_log_dirs()
{
    if (g_overrides.candidate_dirs)
        return g_overrides.candidate_dirs();
    std::vector<fs::path> dirs;
    try {
        // Before the application object exists the names are empty; they are
        // the ones the application start sets later.
        if (QCoreApplication::applicationName().isEmpty()) {
            QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
            QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
        }
        const QString local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (!local.isEmpty())
            dirs.push_back(gui::to_path(local) / "logs");
    } catch (...) {
    }
    const QString home = QDir::homePath();
    if (!home.isEmpty())
        dirs.push_back(gui::to_path(home) / ".tarvex" / "logs");
    dirs.push_back(temp_dir() / "tarvex-logs");
    return dirs;
}

fs::path _resolve_log_file_path()
{
    return resolve_log_file_path(_candidate_log_dirs(), temp_dir());
}

std::shared_ptr<spdlog::logger> setup_logging()
{
    std::lock_guard lock(g_mutex);
    if (g_logger)
        return g_logger;
    g_path = _resolve_log_file_path();
    spdlog::sink_ptr sink;
    try {
        sink = std::make_shared<RotatingLogSink>(g_path);
    } catch (const std::exception& e) {
        // An auxiliary log must not keep the program from starting.
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        sink->set_formatter(std::make_unique<LogLineFormatter>());
        g_stderr = true;
        std::fprintf(stderr, "Quorvane: cannot open the log file %s (%s); logging to standard error.\n",
            g_path.c_str(), e.what());
    }
    g_logger = std::make_shared<spdlog::logger>(LOG_NAME, sink);
    g_logger->set_level(spdlog::level::info);
    g_logger->flush_on(spdlog::level::info);
    std::string line;
    try {
        line = startup_line();
    } catch (...) {
        line = "Logging initialised (version unavailable)";
    }
    g_logger->log(spdlog::level::info, "{}", line);
    return g_logger;
}

fs::path log_file_path()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_path.empty())
            return g_path;
    }
    setup_logging();
    std::lock_guard lock(g_mutex);
    return g_path.empty() ? _resolve_log_file_path() : g_path;
}

bool logging_to_stderr()
{
    std::lock_guard lock(g_mutex);
    return g_stderr;
}

fs::path install()
{
    const fs::path path = log_file_path();
    std::lock_guard lock(g_mutex);
    if (g_installed)
        return path;
    setup_logging();
    gui::set_warning_log([](gui::LogLevel level, const std::string& line) {
        setup_logging()->log(
            level == gui::LogLevel::error ? spdlog::level::err : spdlog::level::warn, "{}", line);
    });
    enable_throw_traces();
    std::set_terminate(on_terminate);
    g_installed = true;
    return path;
}

void handle_unhandled_exception(const std::exception_ptr& exc)
{
    handle_unhandled_exception(describe_exception(exc));
}

void handle_unhandled_exception(const ErrorInfo& info)
{
    try {
        setup_logging()->log(spdlog::level::critical, "{}", "Unhandled exception\n" + info.report());
    } catch (...) {
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // No window is ever made on another thread.
        QMetaObject::invokeMethod(
            app,
            [info] {
                show_once(info);
            },
            Qt::QueuedConnection);
        return;
    }
    show_once(info);
}

void handle_thread_exception(const ThreadExceptionArgs& args)
{
    handle_unhandled_exception(args.exc);
}

void handle_unraisable_exception(const UnraisableArgs& args)
{
    try {
        const ErrorInfo info = describe_exception(args.exc);
        setup_logging()->log(
            spdlog::level::err, "{}", "Unraisable exception in " + args.object + "\n" + info.report());
    } catch (...) {
    }
}

void run_guarded_thread_body(const std::function<void()>& body) noexcept
{
    try {
        body();
    } catch (...) {
        handle_thread_exception({ .exc = std::current_exception() });
    }
}

void _show_dialog(const ErrorInfo& info)
{
    try {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        const QString where = logging_to_stderr()
            ? QStringLiteral("standard error (no log file could be opened)")
            : gui::to_qstring(log_file_path());
        gui::prompts().show_box(nullptr,
            { .kind = gui::PromptKind::critical,
                .title = QStringLiteral("Quorvane"),
                .text = QStringLiteral("An unexpected error occurred."),
                .informative_text = gui::to_qstring(info.message)
                    + QStringLiteral(
                        "\n\nThe simulation may be in an inconsistent state; save your work to a new "
                        "file rather than overwriting.\n\nDetails logged to:\n")
                    + where,
                .detailed_text = gui::to_qstring(info.report()),
                .buttons = QMessageBox::Ok });
    } catch (...) {
    }
}

namespace detail {

void set_overrides(CrashHandlerOverrides o)
{
    std::lock_guard lock(g_mutex);
    g_overrides = std::move(o);
}

void reset_for_tests()
{
    std::lock_guard lock(g_mutex);
    g_logger.reset();
    gui::set_warning_log({});
    g_path.clear();
    g_stderr = false;
    g_installed = false;
}

} // namespace detail

} // namespace quorvane::app
