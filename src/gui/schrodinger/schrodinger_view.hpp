// SPDX-License-Identifier: MIT
// What the Schrödinger window shows, without any widget: the summary lines,
// the states table, the report body, and the plan of the channel figure
// (band edges, dashed levels, |ψ|² envelopes and the vertical limits of each
// panel). The window turns a solve result into `ChannelView`s with the shared
// channel operations and draws the plan as it stands.
#pragma once

#include "solver/pipeline/solve_result.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::schrodinger_view {

// --- number forms ------------------------------------------------------------------------------

/// Six significant digits, trailing zeros dropped, exponent form below 1e-4 and from 1e6 ("300", "12.5").
std::string general_form(double v);
/// One digit, point, two decimals, exponent with sign and two digits at least ("2.50e+12").
std::string exp2_form(double v);
/// Four decimals; a NaN reads "nan".
std::string fixed4_form(double v);

// --- one channel as the window presents it ------------------------------------------------------

/// One channel of a Schrödinger result, read through the shared channel operations.
struct ChannelView {
    std::string key; ///< "electron", "heavy_hole", "light_hole" or another key
    std::string name; ///< display name ("Heavy hole")
    std::string colour; ///< colour text ("#1f77b4", or a grey level such as "0.25")
    std::string band_label; ///< "Ec", "Ec (Γ)", "Ev"
    bool conduction = false; ///< band kind "conduction": envelopes hang upwards
    std::vector<double> E_levels_eV; ///< confinement energies from the band extremum, eV
    std::vector<double> abs_levels_eV; ///< the same levels on the band-diagram scale, eV
    std::vector<double> band_profile_eV; ///< band edge at each region node, eV
    const WaveFunctions* psi = nullptr; ///< levels × nodes, or null when the channel has none
    std::optional<double> sheet_density_m2; ///< total bound sheet density, m⁻²
    std::optional<std::vector<double>> sheet_density_by_level_m2; ///< per level, m⁻²
    /// Per-level sheet-density cell texts (cm⁻²), one per entry of the per-level list.
    std::vector<std::string> level_sheet_texts;
};

// --- summary ------------------------------------------------------------------------------------

/// "300 K"-style text of a temperature; "?" when not given.
std::string temperature_text(std::optional<double> T_K);
/// "Electron 2 · Heavy hole none" (names with their level counts, " · " between).
std::string states_text(const std::vector<ChannelView>& channels);
/// Sheet densities of the channels with levels, in cm⁻²: the significant ones (at least 1e-3 of the
/// largest), then the negligible names in parentheses; "not calculated in contact-bias mode" when
/// occupation was omitted.
std::string sheet_density_text(const std::vector<ChannelView>& channels, bool density_omitted);
/// "converged, 7 iterations" when feedback ran; nothing when it was not requested or not applied.
std::optional<std::string> feedback_text(const std::optional<QuantumFeedbackInfo>& qf);
/// The joined warning line shortened for the summary: the "No bound … states found …" pieces become
/// one "no bound …, … states in the region" item first; nothing for "" or "None".
std::optional<std::string> warnings_text(const std::string& joined_warnings);

struct SummaryInput {
    std::vector<double> x_nm_region; ///< region mesh depths, nm
    std::string temperature; ///< temperature text
    std::string states; ///< states text
    std::string sheet_density; ///< sheet-density text
    std::optional<std::string> feedback;
    std::optional<std::string> warnings;
};
/// The summary lines joined by line breaks (no break after the last).
std::string summary_text(const SummaryInput& in);

/// The channels of the result's Schrödinger solution in display order, read through the shared
/// channel operations (the region result stands as its electron channel when it has no channel
/// map). Empty without a solution. The views point into `out`, which must outlive them.
std::vector<ChannelView> channel_views(const SolveResult& out);
/// The summary of a result that holds a Schrödinger solution.
std::string summary_for(const SolveResult& out, const std::vector<ChannelView>& channels);

// --- states table -------------------------------------------------------------------------------

inline constexpr const char* NO_RESULTS_TEXT = "No Schrödinger results available.";
inline constexpr const char* TABLE_NOTE =
    "Confinement energy is measured from the band edge; absolute energy from the bulk Fermi level (0 eV).";

std::string table_caption(bool density_omitted);
std::array<std::string, 5> table_headers(bool density_omitted);
using TableRow = std::array<std::string, 5>;
/// One row per bound level, channels in order, levels in stored order.
std::vector<TableRow> table_rows(const std::vector<ChannelView>& channels, bool density_omitted);

// --- report -------------------------------------------------------------------------------------

/// The body of the window's report: summary and an empty line (when the summary is not blank),
/// caption, "  "-indented header and rows joined by " | " (line breaks in headers become blanks),
/// then an empty line and the note (when the note is not blank).
std::string report_body(const std::string& summary, const std::string& caption,
    const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
    const std::string& note);

// --- channel figure -----------------------------------------------------------------------------

/// Panel limits get at least this pad, eV.
inline constexpr double PANEL_PAD_FLOOR_eV = 0.015;
/// The shared axis gets at least this pad, eV.
inline constexpr double SHARED_PAD_FLOOR_eV = 0.02;
/// At most this many states of a channel get an envelope.
inline constexpr int MAX_ENVELOPES = 6;
inline constexpr const char* SHARED_TITLE = "Schrodinger region: bound states by channel";

/// Height (eV) of the |ψ|² envelopes of one channel: 4 % of the span of what the channel put on
/// its axis, at most 0.28 of the closest level spacing above 1e-6 eV, never below 3 meV.
double envelope_amplitude(double local_span_eV, const std::vector<double>& levels_eV);
/// Number of envelopes: rows of ψ, levels and the cap of six, whichever is smallest.
int envelope_count(std::size_t psi_rows, std::size_t n_levels);
/// ψ² of one state scaled to peak at 1 (an all-zero state stays 0).
std::vector<double> normalised_probability(std::span<const double> psi_row);
/// Limits of a panel: NaN-ignoring extremes padded by max(floor, 8 % of the span); nothing when
/// no value is finite.
std::optional<std::pair<double, double>> y_limits(const std::vector<double>& y, double pad_floor);
/// "Heavy hole: 2 bound states", "Electron: 1 bound state".
std::string panel_title(const std::string& name, std::size_t n_levels);

struct PlotLine {
    std::vector<double> x, y;
    std::string colour;
    double width = 1.0;
    bool dashed = false;
    double alpha = 1.0;
    std::string label; ///< empty: no label
};
/// Area between the constant `base` and `y` over `x`.
struct PlotFill {
    std::vector<double> x, y;
    double base = 0.0;
    std::string colour;
    double alpha = 0.1;
};
struct Panel {
    std::vector<PlotLine> lines; ///< band edges, levels, envelopes in drawing order
    std::vector<PlotFill> fills; ///< one per envelope
    std::string title;
    bool small_title = false; ///< 10 pt panel titles; the shared title keeps the default size
    bool depth_label = false; ///< "Depth (nm)" under this panel
    std::vector<double> yvals; ///< what the limits follow
    std::optional<std::pair<double, double>> ylim;
};
struct Margins {
    double left, right, top, bottom;
};
struct FigurePlan {
    bool split = false;
    Margins margins {};
    double hspace = 0.0; ///< gap between panels, fraction of the mean panel height
    std::vector<Panel> panels; ///< top first
};

/// The figure: one panel per channel when `split` is asked and there is more than one channel,
/// else one shared axis on which each band edge is drawn once.
FigurePlan plan_figure(const std::vector<double>& x_r, const std::vector<ChannelView>& channels, bool split,
    bool show_envelopes);

} // namespace quorvane::schrodinger_view
