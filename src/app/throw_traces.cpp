// SPDX-License-Identifier: MIT
// Records the stack at each throw by wrapping the C++ runtime's throw entry.
// Deliberately free of every C++ runtime header, whose declaration of the
// entry would clash with this definition.
#include <dlfcn.h>

namespace std {
class type_info;
}

namespace quorvane::app {
void record_throw(const void* object) noexcept; // error_report.cpp
}

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*))
{
    static const ThrowFn real = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    quorvane::app::record_throw(object);
    real(object, type, destroy);
    __builtin_unreachable();
}
