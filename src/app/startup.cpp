// SPDX-License-Identifier: MIT
#include "app/startup.hpp"

#include "app/crash_handler.hpp"
#include "model/feature_flags.hpp"
#include "model/process_setup.hpp"
#include "sweep/sweep_vocabulary.hpp"

#include <stdlib.h>

#include <cstdio>
#include <exception>

namespace quorvane::app {

int main_public(int argc, char** argv, const RunAppFn& run_app)
{
    try {
        // The photoresponse edition is never part of this program, whatever
        // the user's environment says; nothing has read the switch yet.
        ::setenv("TARVEX_ENABLE_PHOTOCATHODE", "0", 1);
        (void)ENABLE_PHOTOCATHODE();
        (void)FOM_SPECS.size(); // the sweep tool and its figures of merit
        limit_blas_threads();
        keep_freed_solver_memory();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quorvane: start-up failed: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Quorvane: start-up failed.\n");
        return 1;
    }
    try {
        install();
        return run_app(argc, argv);
    } catch (...) {
        handle_unhandled_exception(std::current_exception());
        return 1;
    }
}

} // namespace quorvane::app
