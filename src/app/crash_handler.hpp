// SPDX-License-Identifier: MIT
// The log file and the handling of errors that no part of the program
// catches.
//
//   install();   // once, first thing at start-up (before the QApplication)
//
// opens the log "tarvex.log" (first usable of: <AppLocalData>/logs,
// ~/.tarvex/logs, <tmp>/tarvex-logs, else <tmp>/tarvex.log; when not even
// that opens, standard error, said once), writes the start-up line, starts
// recording throw sites and hooks std::terminate. Afterwards:
//
//   - Application::notify hands every error escaping an event handler to
//     handle_unhandled_exception(std::current_exception()): CRITICAL entry
//     "Unhandled exception" with the stack trace, then the critical box
//     (title "Quorvane", "An unexpected error occurred.", message, advice,
//     log path; the trace as detail text), one box at a time, then the event
//     loop goes on.
//   - A thread other than the UI thread runs its body through
//     run_guarded_thread_body(...) (or calls handle_thread_exception in its
//     catch): logged on that thread, the box queued to the UI thread.
//   - A destructor that catches an error it cannot pass on calls
//     handle_unraisable_exception({.object = "...", .exc = std::current_exception()}):
//     ERROR entry, no box.
//
// Boxes go through prompts() (gui/common/prompts.hpp), so tests record them.
#pragma once

#include "app/error_report.hpp"

#include <spdlog/logger.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::app {

inline constexpr const char* LOG_NAME = "tarvex";

/// Sets up the log (first call) and registers the handlers once; every call
/// returns the log file's path.
std::filesystem::path install();

/// Opens the log and writes the start-up line, only when not done yet.
/// Never throws: without any usable file the log goes to standard error.
std::shared_ptr<spdlog::logger> setup_logging();

/// The log file's path (setting the log up first when needed).
std::filesystem::path log_file_path();

/// True when no log file could be opened and entries go to standard error.
bool logging_to_stderr();

/// Logs the error (CRITICAL) and shows the crash box on the UI thread.
void handle_unhandled_exception(const std::exception_ptr& exc);
void handle_unhandled_exception(const ErrorInfo& info);

struct ThreadExceptionArgs {
    std::exception_ptr exc; ///< the error that ended the thread
};
/// For an error that ends a non-UI thread: logged here, box queued to the UI thread.
void handle_thread_exception(const ThreadExceptionArgs& args);

struct UnraisableArgs {
    std::string object {}; ///< what was being cleaned up (developer-readable)
    std::exception_ptr exc; ///< the error
};
/// ERROR entry "Unraisable exception in <object>" with the report; no box.
void handle_unraisable_exception(const UnraisableArgs& args);

/// Runs `body`; an error escaping it goes to handle_thread_exception.
void run_guarded_thread_body(const std::function<void()>& body) noexcept;

/// The log folder candidates, in order of preference.
std::vector<std::filesystem::path> _candidate_log_dirs();
/// The first candidate that works, else <tmp>/tarvex.log.
std::filesystem::path _resolve_log_file_path();
/// Shows the crash box (UI thread only; nothing without a QApplication). Never throws.
void _show_dialog(const ErrorInfo& info);

/// The start-up line: "Quorvane 1.0.0 | standard build | materials revision 3 | gcc 12.2.0".
std::string startup_line();

namespace detail {
/// Test seams. Unset members use the real ones.
struct CrashHandlerOverrides {
    std::function<std::vector<std::filesystem::path>()> candidate_dirs {};
    std::function<std::filesystem::path()> temp_dir {};
    std::function<std::string()> startup_line {}; ///< may throw, as a failing identity would
};
void set_overrides(CrashHandlerOverrides o);
/// Closes the log and forgets install(), so a test can start again.
void reset_for_tests();
} // namespace detail

} // namespace quorvane::app
