// SPDX-License-Identifier: MIT
// Process-wide settings the solvers' speed depends on. The program calls
// them once at start, before any solve, and so do the benchmarks, so that
// what they time is what a user gets.
#pragma once

namespace quorvane {

/// Limits OpenBLAS (when it is the BLAS in use) to one thread: every solve
/// runs on one thread and the threaded default only burns CPU.
void limit_blas_threads();

/// Keeps memory the solvers free inside the process for the next solve.
/// A solve allocates and frees a few hundred node arrays; with the C
/// library's defaults the freed top of the heap goes back to the system
/// after every solve and the next one takes it again page by page, which
/// costs about a fifth of a 2000-node solve. With glibc the heap is trimmed
/// only above 64 MiB free and blocks up to 16 MiB come from the heap;
/// elsewhere this does nothing.
void keep_freed_solver_memory();

} // namespace quorvane
