// SPDX-License-Identifier: MIT
// The report of an error: where it was thrown (stack trace) and what it says.
//
//   ErrorInfo info = describe_exception(std::current_exception());
//   info.report()   // "Stack trace (most recent call first):\n 0# ...\nquorvane::InvalidValueError: bad"
//
// Once enable_throw_traces() has run (crash handling does it at install), every
// throw records the thrower's stack, so the report shows where the error
// arose rather than where it was caught. Without a recorded stack the trace is
// that of the describing call.
#pragma once

#include <exception>
#include <string>

namespace quorvane::app {

struct ErrorInfo {
    std::string kind; ///< the error's type, demangled ("quorvane::InvalidValueError")
    std::string message; ///< what() of the error; empty when it has none
    std::string trace; ///< stack trace, one frame a line, most recent first

    /// Stack trace, then a line "kind: message" (or "kind" for an empty message).
    std::string report() const;
};

/// Describes a thrown error (nullptr: "no error").
ErrorInfo describe_exception(const std::exception_ptr& e);

/// The current stack as text (frames below the caller).
std::string current_stack_trace();

/// Starts recording the stack of every throw (per thread, last few).
void enable_throw_traces();

namespace detail {
/// The stack recorded when `object` (the thrown object's address) was
/// thrown on this thread; empty when none is known.
std::string recorded_throw_trace(const void* object);
} // namespace detail

} // namespace quorvane::app
