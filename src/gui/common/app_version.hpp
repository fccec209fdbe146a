// SPDX-License-Identifier: MIT
// The application's identity: name, version and the texts built from them.
// Everything that names or versions the program (window titles, About box,
// log start-up line, report provenance) reads it from here.
//
//   APP_NAME            "Quorvane"
//   APP_LONG_NAME       "Quorvane - 1D Semiconductor Solver"
//   VERSION             "1.0.0"
//   version_string()    "Version 1.0.0 (standard build)"
//   build_label()       "standard build" (or "photocathode build")
//   materials_revision()  revision of the shipped materials database as text,
//                         "0" when that file is missing or unreadable, "?" when
//                         it cannot be told at all
//   numeric_version()   "1.0.0" (bundle / file-version metadata)
//   artifact_suffix()   file-name-safe tag for build artefacts
//
// Every function computes afresh at each call (materials_revision rereads the
// file). Qt-free.
//
// VERSION is the project's version in the top CMakeLists.txt (project(...
// VERSION x.y.z)), handed in as QUORVANE_VERSION_TEXT; a release edits it
// there only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr std::string_view APP_NAME = "Quorvane";
inline constexpr std::string_view APP_LONG_NAME = "Quorvane - 1D Semiconductor Solver";
#ifndef QUORVANE_VERSION_TEXT
#error "QUORVANE_VERSION_TEXT comes from the build (quorvane_gui_common)"
#endif
inline constexpr std::string_view VERSION = QUORVANE_VERSION_TEXT;
inline constexpr std::string_view COPYRIGHT_YEAR = "2026";
inline constexpr std::string_view COPYRIGHT_HOLDER = "The Quorvane developers";

/// "photocathode build" when the edition switch is on, else "standard build"
/// (also when the switch cannot be read).
std::string build_label();
/// "Version " + VERSION + " (" + build_label() + ")".
std::string version_string();
/// Revision of the shipped materials database as decimal text (see header).
std::string materials_revision();
/// VERSION reduced to one to three dot-separated integers ("0" when none).
std::string numeric_version();
/// File-name-safe tag made from VERSION ("unversioned" when nothing is left).
std::string artifact_suffix();

namespace detail {

/// numeric_version of an arbitrary version text: cut at the first "-",
/// then at the first "+"; keep the all-digit parts; join the first three.
std::string numeric_version_of(std::string_view version);
/// artifact_suffix of an arbitrary version text.
std::string artifact_suffix_of(std::string_view version);

/// materials_revision with its sources injected: `shipped` is the materials
/// unit's revision of its shipped file (it may throw); only when it throws
/// are the `fallbacks` tried, the first existing one decides.
std::string materials_revision_from(
    const std::function<long long()>& shipped, const std::vector<std::filesystem::path>& fallbacks);

} // namespace detail

} // namespace quorvane
