// SPDX-License-Identifier: MIT
// Lifetime-multiplier auto-fill of the photocathode edition: before a run in
// photoresponse mode with auto-fill on, each layer row's multiplier column
// gets the multiplier of its doping (and, for AlGaAs, its aluminium
// fraction), "sub/surf ln" for a graded row. The standard build has neither
// the column nor the lifetime model, so the switch ends it at once there.
#pragma once

#include "editor/cell_grammar.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::editor {

/// Column of the multiplier in the photocathode edition's table.
inline constexpr int TAU_MULTIPLIER_COLUMN = 8;

using GradientParser = std::function<GradedValue(std::string_view text, std::string_view default_mode)>;
/// The edition's lifetime model: (doping cm^-3, reference lifetime s, Al mole
/// fraction, AlGaAs lifetime s or not given) -> multiplier.
using TauModel =
    std::function<double(double N_cm3, double tau_ref_s, double x_al, std::optional<double> tau_algaas_s)>;

/// The illumination settings the fill reads.
struct TauAutofillSettings {
    std::optional<bool> auto_fill_tau_from_doping {};
    std::optional<double> tau_eff_s {}; ///< reference lifetime; not given or 0: 3.3e-08 s
    std::optional<double> tau_srh_algaas_s {};
};

struct TauAutofillContext {
    bool photocathode_edition = false; ///< ENABLE_PHOTOCATHODE
    std::optional<TauAutofillSettings> illumination {}; ///< the window's settings, when it holds any
    std::string barrier_text {}; ///< surface-model box's current text
    int row_count = 0;
    std::function<std::string(int row, int col)> cell_text; ///< trimmed; "" without an item
    std::function<void(int row, int col, const std::string& text)> set_table_text;
    GradientParser parse_gradient = [](std::string_view t, std::string_view mode) {
        return _parse_gradient_text(t, mode);
    };
    std::function<TauModel()> lifetime_model; ///< asked only when a fill happens
};

/// Fills the multiplier column when the edition, the mode and the switch ask
/// for it; otherwise changes nothing. Unparsable doping or fraction cells
/// count as empty; errors of the lifetime model reach the caller.
void autofill_tau_multipliers_if_needed(const TauAutofillContext& ctx);

} // namespace quorvane::editor
