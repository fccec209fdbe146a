// SPDX-License-Identifier: MIT
// The error kinds of the computational core. Every failure carries a fixed
// English message with the offending name, value or path inserted; there are
// no numeric codes.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvane {

/// Common base of every error the core raises on purpose.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An invalid value, request or document (the common kind).
class InvalidValueError : public Error {
public:
    using Error::Error;
};

/// A value of a solve request that the model cannot mean (a temperature,
/// voltage, barrier, thickness or doping outside any physical range, a
/// material that has no band gap at the temperature asked for, or a material
/// value the solve cannot compute with): the user's to mend, refused before
/// the solve and shown to the user as a warning.
/// Every other InvalidValueError of a solve is a fault of the program.
class RequestValueError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
};

/// Lookup of a material or parameter that does not exist.
class LookupError : public Error {
public:
    using Error::Error;
};

/// A shipped or named file that is not there.
class MissingFileError : public Error {
public:
    using Error::Error;
};

} // namespace quorvane
