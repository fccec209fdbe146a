// SPDX-License-Identifier: MIT
// Entry of every benchmark program: the process is set up as the program
// sets itself up before timing anything (one BLAS thread, freed solver
// memory kept), then Google Benchmark runs as its own main would.
#include "model/process_setup.hpp"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    quorvane::limit_blas_threads();
    quorvane::keep_freed_solver_memory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
