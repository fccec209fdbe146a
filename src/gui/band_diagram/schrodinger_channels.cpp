// SPDX-License-Identifier: MIT
#include "gui/band_diagram/schrodinger_channels.hpp"

#include "model/array_ops.hpp"
#include "model/decimal_number.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

namespace quorvane {

namespace {

// Turns an optional input into a required one: a null pointer raises LookupError carrying the key
// name. The returned reference points into the caller's vector, so it lasts only as long as that
// data.
const std::vector<double>& need(const std::vector<double>* v, const char* key)
{
    if (!v)
        throw LookupError(key);
    return *v;
}

/// Plain minimum / maximum: a NaN anywhere gives NaN.
double plain_extreme(const std::vector<double>& v, bool want_max)
{
    // Reading the first element requires a non-empty vector; _sch_channel_abs_levels checks this
    // before calling.
    double r = v.front();
    for (double x : v) {
        // NaN needs its own test because comparisons with it are false, so std::max and std::min
        // would keep r and hide the bad value.
        if (std::isnan(x))
            return std::numeric_limits<double>::quiet_NaN();
        r = want_max ? std::max(r, x) : std::min(r, x);
    }
    return r;
}
} // namespace

// The view holds bare pointers into r and takes no share in the Schrödinger result, so r must
// outlive it.
SchOut sch_out_of(const SolveResult& r)
{
    return { .x_nm = &r.x_nm, .Ec_eV = &r.Ec_eV, .Ev_eV = &r.Ev_eV, .schrodinger = r.schrodinger.get() };
}

// The record field keeps the address of c, so c must stay alive while that pointer is used.
SchChannel SchChannel::of(const SchrodingerChannelResult& c)
{
    return SchChannel { .label = c.label,
        .band_profile_eV_region = c.band_profile_eV_region,
        .E_levels_eV = c.E_levels_eV,
        .E_levels_abs_eV = c.E_levels_abs_eV,
        .warnings = c.warnings,
        .record = &c };
}

// Presents region-wide levels as one channel. The absent label and band profile send the label and
// profile helpers to their fallbacks.
SchChannel SchChannel::of_region(const SchrodingerRegionResult& r)
{
    return SchChannel { .label = std::nullopt,
        .band_profile_eV_region = std::nullopt,
        .E_levels_eV = r.E_levels_eV(),
        .E_levels_abs_eV = r.E_levels_abs_eV(),
        .warnings = r.warnings,
        .record = nullptr };
}

std::string _sch_channel_color(std::string_view key)
{
    if (key == "electron")
        return "#1f77b4";
    if (key == "heavy_hole")
        return "#8b1e3f";
    if (key == "light_hole")
        return "#c97b00";
    // An unknown key gives a plain number as text, not a # code, so users of this colour must
    // accept both forms.
    return "0.25";
}

std::string _sch_channel_default_label(std::string_view key)
{
    if (key == "electron")
        return "Electron";
    if (key == "heavy_hole")
        return "Heavy hole";
    if (key == "light_hole")
        return "Light hole";
    std::string s(key);
    std::replace(s.begin(), s.end(), '_', ' ');
    // Capitalises each letter that follows a non-letter and lowers the rest, so "split_off"
    // becomes "Split Off".
    bool prev_letter = false;
    for (char& c : s) {
        // The character functions are undefined for negative char values, hence the unsigned cast.
        const auto u = static_cast<unsigned char>(c);
        const bool letter = std::isalpha(u) != 0;
        if (letter)
            c = static_cast<char>(prev_letter ? std::tolower(u) : std::toupper(u));
        prev_letter = letter;
    }
    return s;
}

SchChannelList _iter_schrodinger_channels(const SchrodingerRegionResult* schrodinger)
{
    SchChannelList out;
    if (!schrodinger)
        return out;
    const SchrodingerChannelMap& chans = schrodinger->channels;
    // A result without separate channels still yields one entry, keyed as electron, so callers
    // need no special case.
    if (chans.empty()) {
        out.emplace_back("electron", SchChannel::of_region(*schrodinger));
        return out;
    }
    // The map iterates in display order: electron, heavy hole, light hole.
    for (const auto& [k, c] : chans)
        out.emplace_back(std::string(to_string(k)), SchChannel::of(c));
    return out;
}

std::string _sch_channel_label(std::string_view key, const SchChannel& channel)
{
    return channel.label ? *channel.label : _sch_channel_default_label(key);
}

std::vector<double> _sch_channel_band_profile(
    std::string_view key, const SchChannel& channel, const SchOut& out)
{
    if (channel.band_profile_eV_region && !channel.band_profile_eV_region->empty())
        return *channel.band_profile_eV_region;
    // This must be a named object that outlives xr, which may refer to it when there is no
    // Schrödinger result.
    const std::vector<double> none;
    const std::vector<double>& xr = out.schrodinger ? out.schrodinger->x_nm_region : none;
    const std::vector<double>& x = need(out.x_nm, "x_nm");
    // Every key other than electron reads the valence edge. A missing array raises here even when
    // the region is empty, whereas the length check below is reached only for a region with nodes.
    const std::vector<double>& band = key == "electron" ? need(out.Ec_eV, "Ec_eV") : need(out.Ev_eV, "Ev_eV");
    if (xr.empty())
        return {};
    if (x.empty() || x.size() != band.size())
        throw InvalidValueError(fmt::format("{} has {} values for {} mesh depths",
            key == "electron" ? "Ec_eV" : "Ev_eV", band.size(), x.size()));
    return arr::interp(xr, x, band);
}

std::vector<double> _sch_channel_abs_levels(
    std::string_view key, const SchChannel& channel, const SchOut& out)
{
    if (channel.E_levels_abs_eV)
        return *channel.E_levels_abs_eV;
    std::vector<double> levels = channel.E_levels_eV.value_or(std::vector<double> {});
    const std::vector<double> profile = _sch_channel_band_profile(key, channel, out);
    const bool electron = key == "electron";
    // Electron levels count upward from the lowest band value, others downward from the highest.
    // With an offset of 0.05, an electron minimum of 0.10 gives 0.15 and a hole maximum of -1.00
    // gives -1.05. An empty profile uses zero as reference; a NaN in the profile makes each level
    // NaN.
    const double ref = profile.empty() ? 0.0 : plain_extreme(profile, !electron);
    for (double& e : levels)
        e = electron ? ref + e : ref - e;
    return levels;
}

std::string _sch_warning_text(const SchrodingerRegionResult* schrodinger, const SchChannelList& channels)
{
    std::vector<std::string> texts;
    // Remembers texts already taken, while the vector keeps first-seen order. Repeats do occur:
    // the single-channel fallback carries the region's own warnings again.
    std::set<std::string, std::less<>> seen;
    auto add = [&](const std::vector<std::string>& ws) {
        for (const std::string& w : ws)
            if (seen.insert(w).second)
                texts.push_back(w);
    };
    if (schrodinger)
        add(schrodinger->warnings);
    for (const auto& [key, ch] : channels)
        if (ch.warnings)
            add(*ch.warnings);
    if (texts.empty())
        return "None";
    std::string s = texts.front();
    for (std::size_t i = 1; i < texts.size(); ++i)
        s += "; " + texts[i];
    return s;
}

std::string _sch_warning_text(const SchrodingerRegionResult* schrodinger)
{
    return _sch_warning_text(schrodinger, _iter_schrodinger_channels(schrodinger));
}

std::string _sch_format_sheet_density_cm2(std::optional<double> value_m2, std::string_view missing)
{
    if (!value_m2 || !std::isfinite(*value_m2))
        return std::string(missing);
    // One square metre is 10000 square centimetres, so 1.5e16 per m² prints as 1.50e+12.
    return fmt::format("{:.2e}", *value_m2 / 10000.0);
}

std::string _sch_format_sheet_density_cm2(std::string_view value_m2, std::string_view missing)
{
    // A number with blanks around it; a text that is none, or not finite, is missing.
    return _sch_format_sheet_density_cm2(
        read_number_text(value_m2, { .blanks_around = true, .non_finite = true }), missing);
}

} // namespace quorvane
