// SPDX-License-Identifier: MIT
// How a Schrödinger solution is presented, shared by the band diagram and the
// Schrödinger window: the channels in display order (electron, heavy hole,
// light hole, then any other), a colour and a label per channel, the band
// profile on the region grid, the level energies on the band-diagram scale
// (bulk Fermi level at 0 eV), one warning line and the sheet-density text.
// Window-free; none of these keeps state or changes its inputs.
//
//   const SchOut out = sch_out_of(result);                 // a SolveResult
//   for (const auto& [key, ch] : _iter_schrodinger_channels(out.schrodinger)) {
//       std::vector<double> levels = _sch_channel_abs_levels(key, ch, out);
//       std::string colour = _sch_channel_color(key);      // "#1f77b4", ... or "0.25"
//       std::string label = _sch_channel_label(key, ch);
//   }
//
// A channel is read through `SchChannel`, whose fields may each be missing
// (a missing field takes the default the operation states); `record` points
// at the full solver record when there is one.
#pragma once

#include "solver/schrodinger/region.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

struct SolveResult;

/// The channel fields the presentation reads; each may be missing.
struct SchChannel {
    std::optional<std::string> label {};
    std::optional<std::vector<double>> band_profile_eV_region {};
    std::optional<std::vector<double>> E_levels_eV {};
    std::optional<std::vector<double>> E_levels_abs_eV {};
    std::optional<std::vector<std::string>> warnings {};
    /// The solver's record of this channel; null in the single-channel form
    /// (the region result standing as the electron channel) and in tests.
    const SchrodingerChannelResult* record = nullptr;

    /// Every field of a solver channel record.
    static SchChannel of(const SchrodingerChannelResult& c);
    /// The region result standing as its electron channel: levels and
    /// warnings of the region, no label and no band profile.
    static SchChannel of_region(const SchrodingerRegionResult& r);
};

using SchChannelList = std::vector<std::pair<std::string, SchChannel>>;

/// The result map the operations read: the mesh depths, the band edges and
/// the Schrödinger solution. A null pointer is a missing key.
struct SchOut {
    const std::vector<double>* x_nm = nullptr;
    const std::vector<double>* Ec_eV = nullptr;
    const std::vector<double>* Ev_eV = nullptr;
    const SchrodingerRegionResult* schrodinger = nullptr;
};

/// The four entries of a solve result; the result must outlive the view.
/// (The band diagram's arguments give theirs with `sch_out_of` of plot_dialog.hpp.)
SchOut sch_out_of(const SolveResult& r);

/// "#1f77b4" electron, "#8b1e3f" heavy hole, "#c97b00" light hole, "0.25" (dark grey) any other key.
std::string _sch_channel_color(std::string_view key);
/// "Electron", "Heavy hole", "Light hole"; any other key with "_" as blanks,
/// title-cased ("split_off_band" -> "Split Off Band", "hh2x" -> "Hh2X").
std::string _sch_channel_default_label(std::string_view key);
/// The channels in display order (electron, heavy hole, light hole, each
/// when solved); a result without channels gives ("electron", the result
/// itself); no result gives an empty list. The other operations take any
/// key text, so a further channel kind presents itself by its key.
SchChannelList _iter_schrodinger_channels(const SchrodingerRegionResult* schrodinger);
/// The channel's label, else the key's default label.
std::string _sch_channel_label(std::string_view key, const SchChannel& channel);
/// The stored band profile when it has values; otherwise Ec (electron) or Ev
/// (other keys) of `out` interpolated at the region depths of
/// `out.schrodinger` (end values held outside the mesh; no region: empty).
/// Throws LookupError "x_nm", "Ec_eV" or "Ev_eV" when the derivation needs a
/// missing entry.
std::vector<double> _sch_channel_band_profile(
    std::string_view key, const SchChannel& channel, const SchOut& out);
/// Stored absolute levels as they are (also when empty); otherwise the
/// relative levels added to the profile's minimum (electron) or subtracted
/// from its maximum (other keys); 0 as reference for an empty profile; a NaN
/// in the profile makes every derived level NaN.
std::vector<double> _sch_channel_abs_levels(
    std::string_view key, const SchChannel& channel, const SchOut& out);
/// The result's warnings, then each channel's, each text once, joined with
/// "; "; "None" when there is none.
std::string _sch_warning_text(const SchrodingerRegionResult* schrodinger);
std::string _sch_warning_text(const SchrodingerRegionResult* schrodinger, const SchChannelList& channels);
/// A sheet density in m^-2 shown in cm^-2 with two decimals ("2.50e+12");
/// `missing` for a value not given or not finite.
std::string _sch_format_sheet_density_cm2(std::optional<double> value_m2, std::string_view missing = "n/a");
/// As above for a value given as text: a number text converts, any other text gives `missing`.
std::string _sch_format_sheet_density_cm2(std::string_view value_m2, std::string_view missing = "n/a");

} // namespace quorvane
