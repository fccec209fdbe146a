// SPDX-License-Identifier: MIT
#include "app/error_report.hpp"

#include <boost/stacktrace.hpp>
#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quorvane::app {

namespace {

struct Recorded {
    const void* object = nullptr;
    boost::stacktrace::stacktrace trace;
};

thread_local std::array<Recorded, 8> t_ring;
thread_local std::size_t t_next = 0;
thread_local bool t_busy = false;

} // namespace

/// Called by the throw wrapper (throw_traces.cpp) for every throw once
/// enable_throw_traces() has run.
void record_throw(const void* object) noexcept;
void record_throw(const void* object) noexcept
{
    if (t_busy)
        return;
    t_busy = true;
    try {
        // Skip this function and the throw entry itself.
        t_ring[t_next % t_ring.size()] = { object, boost::stacktrace::stacktrace(2, 64) };
        ++t_next;
    } catch (...) {
    }
    t_busy = false;
}

namespace detail {

std::string recorded_throw_trace(const void* object)
{
    for (std::size_t k = 0; k < t_ring.size() && k < t_next; ++k) {
        const Recorded& r = t_ring[(t_next - 1 - k) % t_ring.size()];
        if (r.object == object && !r.trace.empty())
            return boost::stacktrace::to_string(r.trace);
    }
    return {};
}

} // namespace detail

namespace {

std::string demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

/// The dynamic type of the exception being handled.
std::string current_kind()
{
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t ? demangle(t->name()) : std::string("unknown error");
}

} // namespace

std::string current_stack_trace()
{
    return boost::stacktrace::to_string(boost::stacktrace::stacktrace(1, 64));
}

std::string ErrorInfo::report() const
{
    std::string out = "Stack trace (most recent call first):\n" + trace;
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    out += kind;
    if (!message.empty())
        out += ": " + message;
    return out;
}

ErrorInfo describe_exception(const std::exception_ptr& e)
{
    ErrorInfo info;
    if (!e) {
        info.kind = "no error";
        info.trace = current_stack_trace();
        return info;
    }
    const void* object = nullptr;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        info.kind = current_kind();
        info.message = ex.what();
        object = dynamic_cast<const void*>(&ex); // the whole thrown object, as recorded
    } catch (...) {
        info.kind = current_kind();
    }
    info.trace = object ? detail::recorded_throw_trace(object) : std::string {};
    if (info.trace.empty())
        info.trace = current_stack_trace();
    return info;
}

} // namespace quorvane::app
