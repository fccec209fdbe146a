// SPDX-License-Identifier: MIT
#include "model/process_setup.hpp"

#include <dlfcn.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvane {

void limit_blas_threads()
{
    // Looked up rather than linked: the BLAS behind LAPACK is chosen by the
    // system, and only OpenBLAS has the call.
    using SetThreads = void (*)(int);
    if (auto f = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads")))
        f(1);
}

void keep_freed_solver_memory()
{
#if defined(__GLIBC__)
    // Setting either value also stops glibc from moving the thresholds by
    // itself as large blocks come and go.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
#endif
}

} // namespace quorvane
