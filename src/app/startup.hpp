// SPDX-License-Identifier: MIT
// The start-up entry. The executable's main is
//
//   int main(int argc, char** argv) { return quorvane::app::main_public(argc, argv, quorvane::run_app); }
//
// In order: TARVEX_ENABLE_PHOTOCATHODE is set to "0" before anything reads
// the edition switch; the switch is fixed and the sweep tool and figures of
// merit are brought in; OpenBLAS is limited to one thread and freed solver
// memory is kept for the next solve (model/process_setup.hpp); install() opens
// the log and the crash handling; then run_app(argc, argv) makes the
// Application, shows the main window and runs the event loop, and its result
// is the exit status. An error escaping run_app is handled like any uncaught
// error and gives exit status 1; an error before install() is reported on
// standard error and gives 1 as well.
#pragma once

#include <functional>

namespace quorvane::app {

/// Creates the application object and runs it; returns the exit status.
using RunAppFn = std::function<int(int argc, char** argv)>;

int main_public(int argc, char** argv, const RunAppFn& run_app);

} // namespace quorvane::app
