// SPDX-License-Identifier: MIT
// Records the stack at each throw by wrapping the C++ runtime's throw entry.
// Deliberately free of every C++ runtime header, whose declaration of the
// entry would clash with this definition.
//
// enable_throw_traces() lives here on purpose: install() calls it, so every
// program that records throws links this file. A static library's file is
// only linked for a symbol that is still undefined, and a runtime placed
// first on the link line may already define __cxa_throw (AddressSanitizer's
// does); a file holding nothing but the wrapper would then be left out
// without a word, and every trace would be that of the catch.
#include <dlfcn.h>

namespace std {
class type_info;
}

namespace quorvane::app {
void record_throw(const void* object) noexcept; // error_report.cpp
void enable_throw_traces(); // error_report.hpp

namespace {
bool g_enabled = false; // read and written atomically only
} // namespace

void enable_throw_traces()
{
    __atomic_store_n(&g_enabled, true, __ATOMIC_RELAXED);
}
} // namespace quorvane::app

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*))
{
    static const ThrowFn real = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (__atomic_load_n(&quorvane::app::g_enabled, __ATOMIC_RELAXED))
        quorvane::app::record_throw(object);
    real(object, type, destroy);
    __builtin_unreachable();
}
