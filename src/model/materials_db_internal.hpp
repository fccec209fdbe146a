// SPDX-License-Identifier: MIT
// Key spelling, curve reading and file lookup behind the materials database.
#pragma once

#include "model/json_object_members.hpp"
#include "model/materials_db.hpp"

namespace quorvane::detail {

/// Canonical parameter name for `key`: an exact canonical name; a short file
/// key in any case; an alias as written or by its lower-case form (short
/// keys win over aliases). Surrounding blanks are ignored for the match; an
/// unknown key comes back unchanged, blanks included.
std::string _canon_key(std::string_view key);

/// Deepest nesting of lists and objects a materials file may have, the same
/// limit as for structure files: reading stops there, before a deeper value
/// is built.
inline constexpr std::size_t MATERIALS_MAX_DEPTH = JSON_MAX_DEPTH;

/// Parses the text of materials file `file` (named in errors) into an ordered
/// value: members in file order, a later duplicate key replacing the earlier
/// value in its place, and linear in the size of the text. Throws
/// InvalidValueError "{file}: not valid JSON (...)" (also for a NUL byte
/// anywhere, named by its line and column), or one naming the line and column
/// where the nesting passes MATERIALS_MAX_DEPTH.
nlohmann::ordered_json parse_materials_json(std::string_view text, const std::filesystem::path& file);

/// Curve from a JSON list of {"x": [xmin, xmax, ...], "coeffs": [a0, a1, a2, ...]}
/// segments in list order. Throws LookupError for a missing key or too few
/// numbers, InvalidValueError for a value that is no number.
PiecewiseQuadratic _piecewise_from_json(const nlohmann::ordered_json& segments);

/// Replaces binary "GaAs" and "SIGaAs" by copies whose Eg_eV is ternary
/// "AlGaAs"'s "eg" at x = 0 (no change without a ternary AlGaAs).
void _apply_material_consistency_overrides(MaterialDB& mats);

/// Up to three candidates for a relative path: beside the running executable,
/// beside the invoked program path, and in the shipped-resource folder.
std::vector<std::filesystem::path> _bundled_candidates(const std::filesystem::path& requested);

/// The path to open for `path` ("~" expanded; absolute kept; packaged: the
/// per-user copy for a name ending in "materials.json"; then the working
/// folder; then the shipped candidates; else unchanged).
std::filesystem::path _resolve_resource_path(const std::filesystem::path& path);

} // namespace quorvane::detail
