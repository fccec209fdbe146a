// SPDX-License-Identifier: MIT
#include "gui/results/transport_warning.hpp"

#include "gui/common/prompts.hpp"
#include "model/errors.hpp"

#include <QString>

namespace quorvane::gui {

std::optional<TransportReport> transport_report_or_warning(
    QWidget* parent, const SimulationInput& sim, const SolveResult& out, const std::string& materials_path)
{
    // A materials file whose alloy lacks a mobility curve still solves; its
    // report cannot be made. That is the file's fault, not the program's:
    // say which layer reads which curve and show the rest of the results.
    try {
        return compute_transport(sim, out, { .materials_path = materials_path });
    } catch (const RequestValueError& e) {
        prompts().warning(parent, TRANSPORT_FAILED_TITLE, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

} // namespace quorvane::gui
