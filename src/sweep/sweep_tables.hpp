// SPDX-License-Identifier: MIT
// Text outputs of a sweep: the layer reference listing, the fixed-width
// table and the CSV file.
#pragma once

#include "sweep/sweep_vocabulary.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// ---------------------------------------------------------------------------
// Tables and CSV
// ---------------------------------------------------------------------------

/// Reference listing of the layers with the indices that --layer takes.
std::string layer_table_text(const std::vector<LayerInput>& layers);

/// Figure-of-merit keys present in the rows, in first-seen order.
std::vector<std::string> fom_columns(const SweepResult& result);

/// Fixed-width text table of a sweep; lines joined by "\n", no final newline.
std::string format_table(const SweepResult& result, std::string_view device = "");

/// The CSV records of a sweep, each ended by "\r\n" (what write_csv writes).
std::string csv_text(const SweepResult& result);

/// Writes the CSV file through a temporary file in the same folder that replaces
/// `path` once complete, so a failure leaves an existing file unchanged. Throws
/// std::filesystem::filesystem_error (an I/O error naming the path) when the
/// file cannot be created, written, closed or put in place.
void write_csv(const SweepResult& result, const std::filesystem::path& path);

} // namespace quorvane
