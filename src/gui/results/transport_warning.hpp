// SPDX-License-Identifier: MIT
// The transport report a model-results window is opened with: made for the
// window, or a warning when the materials file lacks what a layer reads.
//
//   const auto report = transport_report_or_warning(this, sim, out);
//   new PoissonResultsDialog(sim, out, report ? &*report : nullptr, this);
#pragma once

#include "model/materials_db.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "solver/pipeline/transport_report.hpp"

#include <optional>
#include <string>

class QWidget;

namespace quorvane::gui {

/// Title of the warning shown when the report cannot be made.
inline constexpr const char* TRANSPORT_FAILED_TITLE = "Transport report not available";

/// `compute_transport` of the solve. A materials file that lacks a curve a
/// layer reads (the user's error, naming the layer, the material and the
/// curve) gives a "Transport report not available" warning over `parent`
/// and nullopt: the results open without the report. Every other error is a
/// fault of the program and passes on, to the crash handling.
std::optional<TransportReport> transport_report_or_warning(QWidget* parent, const SimulationInput& sim,
    const SolveResult& out, const std::string& materials_path = std::string(MATERIALS_FILENAME));

} // namespace quorvane::gui
