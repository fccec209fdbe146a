// SPDX-License-Identifier: MIT
#include "gui/schrodinger/schrodinger_view.hpp"

#include "gui/band_diagram/schrodinger_channels.hpp"
#include "model/value_texts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace quorvane::schrodinger_view {

using value_texts::format_spec;

std::string general_form(double v)
{
    return format_spec(v, "g");
}

std::string exp2_form(double v)
{
    return format_spec(v, ".2e");
}

std::string fixed4_form(double v)
{
    return format_spec(v, ".4f");
}

// --- summary ------------------------------------------------------------------------------------

std::string temperature_text(std::optional<double> T_K)
{
    return T_K ? general_form(*T_K) + " K" : "?";
}

std::string states_text(const std::vector<ChannelView>& channels)
{
    std::string s;
    for (const auto& ch : channels) {
        if (!s.empty())
            s += " · ";
        s += ch.name;
        s += ch.E_levels_eV.empty() ? std::string(" none") : " " + std::to_string(ch.E_levels_eV.size());
    }
    return s;
}

namespace {
/// The channel's sheet value in m⁻²: the total when given, else the NaN-ignoring sum of the
/// per-level values; nothing when neither is given or the value is not a number.
std::optional<double> sheet_value_m2(const ChannelView& ch)
{
    std::optional<double> v;
    if (ch.sheet_density_m2) {
        v = *ch.sheet_density_m2;
    } else if (ch.sheet_density_by_level_m2) {
        double sum = 0.0;
        for (double x : *ch.sheet_density_by_level_m2)
            if (!std::isnan(x))
                sum += x;
        v = sum;
    }
    if (v && std::isnan(*v))
        return std::nullopt;
    return v;
}
} // namespace

std::string sheet_density_text(const std::vector<ChannelView>& channels, bool density_omitted)
{
    if (density_omitted)
        return "not calculated in contact-bias mode";
    std::vector<std::pair<std::string, double>> pairs;
    for (const auto& ch : channels) {
        if (ch.E_levels_eV.empty())
            continue;
        if (auto v = sheet_value_m2(ch))
            pairs.emplace_back(ch.name, std::abs(*v) / 1e4);
    }
    if (pairs.empty())
        return "n/a";
    double d_max = 0.0;
    for (const auto& p : pairs)
        d_max = std::max(d_max, p.second);
    std::string significant, negligible;
    for (const auto& [name, d] : pairs) {
        if (d_max > 0.0 && d >= 0.001 * d_max) {
            if (!significant.empty())
                significant += "; ";
            significant += name + " " + exp2_form(d) + " cm⁻²";
        } else {
            if (!negligible.empty())
                negligible += ", ";
            negligible += name;
        }
    }
    std::string text = significant.empty() ? "n/a" : significant;
    if (!negligible.empty())
        text += "  (" + negligible + " negligible)";
    return text;
}

std::optional<std::string> feedback_text(const std::optional<QuantumFeedbackInfo>& qf)
{
    if (!qf || !qf->enabled)
        return std::nullopt;
    const std::string status = qf->converged.value_or(false) ? "converged" : "not converged";
    const std::string iters = qf->iterations ? std::to_string(*qf->iterations) : "?";
    return status + ", " + iters + " iterations";
}

std::optional<std::string> warnings_text(const std::string& joined)
{
    if (joined.empty() || joined == "None")
        return std::nullopt;
    static const std::string head = "No bound ";
    static const std::string tail = " states found in the specified Schr";
    std::vector<std::string> kinds, others;
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = joined.find("; ", start);
        const std::string piece =
            joined.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        std::size_t end = std::string::npos;
        if (piece.rfind(head, 0) == 0 && piece.size() > head.size())
            end = piece.find(tail, head.size() + 1);
        if (end != std::string::npos)
            kinds.push_back(piece.substr(head.size(), end - head.size()));
        else
            others.push_back(piece);
        if (sep == std::string::npos)
            break;
        start = sep + 2;
    }
    std::vector<std::string> items;
    if (!kinds.empty()) {
        std::string item = "no bound ";
        for (std::size_t i = 0; i < kinds.size(); ++i)
            item += (i ? ", " : "") + kinds[i];
        items.push_back(item + " states in the region");
    }
    items.insert(items.end(), others.begin(), others.end());
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? "; " : "") + items[i];
    return text;
}

std::string summary_text(const SummaryInput& in)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double first = in.x_nm_region.empty() ? nan : in.x_nm_region.front();
    const double last = in.x_nm_region.empty() ? nan : in.x_nm_region.back();
    std::string s = "Region " + general_form(first) + "–" + general_form(last) + " nm · "
        + std::to_string(in.x_nm_region.size()) + " points · T " + in.temperature;
    s += "\nStates: " + in.states;
    s += "\nSheet density: " + in.sheet_density;
    if (in.feedback)
        s += "\nFeedback: " + *in.feedback;
    if (in.warnings)
        s += "\nWarnings: " + *in.warnings;
    return s;
}

std::vector<ChannelView> channel_views(const SolveResult& out)
{
    std::vector<ChannelView> views;
    const SchrodingerRegionResult* region = out.schrodinger.get();
    if (!region)
        return views;
    const SchOut sch_out = sch_out_of(out);
    for (const auto& [key, ch] : _iter_schrodinger_channels(region)) {
        ChannelView v;
        v.key = key;
        v.name = _sch_channel_label(key, ch);
        v.colour = _sch_channel_color(key);
        const SchrodingerChannelResult* rec = ch.record;
        v.band_label = rec ? rec->band_label : (key == "electron" ? "Ec" : "Ev");
        v.conduction = rec && rec->band_kind == "conduction";
        v.E_levels_eV = ch.E_levels_eV.value_or(std::vector<double> {});
        v.abs_levels_eV = _sch_channel_abs_levels(key, ch, sch_out);
        v.band_profile_eV = _sch_channel_band_profile(key, ch, sch_out);
        v.psi = rec ? &rec->psi : &region->psi();
        if (rec) {
            v.sheet_density_m2 = rec->sheet_density_m2;
            v.sheet_density_by_level_m2 = rec->sheet_density_by_level_m2;
            if (rec->sheet_density_by_level_m2)
                for (double d : *rec->sheet_density_by_level_m2)
                    v.level_sheet_texts.push_back(_sch_format_sheet_density_cm2(d));
        }
        views.push_back(std::move(v));
    }
    return views;
}

std::string summary_for(const SolveResult& out, const std::vector<ChannelView>& channels)
{
    const bool omitted = out.schrodinger_density_omitted.value_or(false);
    const std::string warnings = _sch_warning_text(out.schrodinger.get());
    return summary_text(
        { .x_nm_region = out.schrodinger ? out.schrodinger->x_nm_region : std::vector<double> {},
            .temperature = temperature_text(out.temperature_K),
            .states = states_text(channels),
            .sheet_density = sheet_density_text(channels, omitted),
            .feedback = feedback_text(out.quantum_feedback),
            .warnings = warnings_text(warnings) });
}

// --- states table -------------------------------------------------------------------------------

std::string table_caption(bool density_omitted)
{
    return density_omitted ? "States (occupation omitted)" : "States and sheet density";
}

std::array<std::string, 5> table_headers(bool density_omitted)
{
    return { "Channel", "Level", "Confinement\nenergy (eV)", "Absolute\nenergy (eV)",
        density_omitted ? "Occupation" : "Sheet density\n(cm⁻²)" };
}

std::vector<TableRow> table_rows(const std::vector<ChannelView>& channels, bool density_omitted)
{
    std::vector<TableRow> rows;
    for (const auto& ch : channels) {
        for (std::size_t i = 0; i < ch.E_levels_eV.size(); ++i) {
            std::string sheet;
            if (density_omitted)
                sheet = "omitted";
            else if (ch.sheet_density_by_level_m2 && i < ch.level_sheet_texts.size())
                sheet = ch.level_sheet_texts[i];
            else
                sheet = "n/a";
            rows.push_back({ ch.name, std::to_string(i + 1), fixed4_form(ch.E_levels_eV[i]),
                i < ch.abs_levels_eV.size() ? fixed4_form(ch.abs_levels_eV[i]) : std::string("nan"), sheet });
        }
    }
    return rows;
}

// --- report -------------------------------------------------------------------------------------

namespace {
std::string strip(const std::string& s)
{
    const char* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string table_line(const std::vector<std::string>& cells)
{
    std::string line = "  ";
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += (i ? " | " : "") + cells[i];
    return line;
}
} // namespace

std::string report_body(const std::string& summary, const std::string& caption,
    const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
    const std::string& note)
{
    std::vector<std::string> lines;
    if (const std::string s = strip(summary); !s.empty()) {
        lines.push_back(s);
        lines.emplace_back();
    }
    lines.push_back(caption);
    std::vector<std::string> head;
    for (std::string h : headers) {
        std::replace(h.begin(), h.end(), '\n', ' ');
        head.push_back(h);
    }
    lines.push_back(table_line(head));
    for (const auto& r : rows)
        lines.push_back(table_line(r));
    if (const std::string n = strip(note); !n.empty()) {
        lines.emplace_back();
        lines.push_back(n);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

// --- channel figure -----------------------------------------------------------------------------

double envelope_amplitude(double local_span_eV, const std::vector<double>& levels_eV)
{
    std::vector<double> finite;
    for (double E : levels_eV)
        if (std::isfinite(E))
            finite.push_back(E);
    std::sort(finite.begin(), finite.end());
    double amp = 0.04 * std::max(local_span_eV, 1e-6);
    double min_spacing = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < finite.size(); ++i) {
        const double d = finite[i] - finite[i - 1];
        if (d > 1e-6)
            min_spacing = std::min(min_spacing, d);
    }
    if (std::isfinite(min_spacing))
        amp = std::min(amp, 0.28 * min_spacing);
    return std::max(0.003, amp);
}

int envelope_count(std::size_t psi_rows, std::size_t n_levels)
{
    return static_cast<int>(std::min({ psi_rows, n_levels, static_cast<std::size_t>(MAX_ENVELOPES) }));
}

std::vector<double> normalised_probability(std::span<const double> psi_row)
{
    std::vector<double> p(psi_row.size());
    double peak = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < psi_row.size(); ++j) {
        p[j] = psi_row[j] * psi_row[j];
        if (p[j] > peak)
            peak = p[j];
    }
    for (double& v : p)
        v /= peak + 1e-300;
    return p;
}

namespace {
/// NaN-ignoring extremes; nothing when no value is a number.
std::optional<std::pair<double, double>> nan_extremes(const std::vector<double>& y)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    bool any = false;
    for (double v : y) {
        if (std::isnan(v))
            continue;
        any = true;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!any)
        return std::nullopt;
    return std::make_pair(lo, hi);
}
} // namespace

std::optional<std::pair<double, double>> y_limits(const std::vector<double>& y, double pad_floor)
{
    const auto ext = nan_extremes(y);
    if (!ext || !std::isfinite(ext->first) || !std::isfinite(ext->second))
        return std::nullopt;
    const auto [lo, hi] = *ext;
    const double pad = std::max(pad_floor, 0.08 * std::max(hi - lo, 1e-6));
    return std::make_pair(lo - pad, hi + pad);
}

std::string panel_title(const std::string& name, std::size_t n_levels)
{
    return name + ": " + std::to_string(n_levels) + " bound state" + (n_levels == 1 ? "" : "s");
}

namespace {
/// One channel on one axis: band edge (once per band label on the axis), dashed levels,
/// envelopes with their fills. Returns the values the limits follow.
std::vector<double> plot_channel(Panel& panel, const std::vector<double>& x_r, const ChannelView& ch,
    std::set<std::string>& plotted_bands, bool show_envelopes)
{
    std::vector<double> yvals;
    if (!plotted_bands.contains(ch.band_label)) {
        panel.lines.push_back({ .x = x_r,
            .y = ch.band_profile_eV,
            .colour = ch.colour,
            .width = 1.4,
            .dashed = false,
            .alpha = 1.0,
            .label = ch.band_label });
        plotted_bands.insert(ch.band_label);
        for (double v : ch.band_profile_eV)
            if (std::isfinite(v))
                yvals.push_back(v);
    }
    const std::vector<double>& levels = ch.abs_levels_eV;
    const double x0 = x_r.empty() ? std::numeric_limits<double>::quiet_NaN() : x_r.front();
    const double x1 = x_r.empty() ? std::numeric_limits<double>::quiet_NaN() : x_r.back();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        panel.lines.push_back({ .x = { x0, x1 },
            .y = { levels[i], levels[i] },
            .colour = ch.colour,
            .width = 1.0,
            .dashed = true,
            .alpha = 1.0,
            .label = i == 0 ? ch.name + " levels" : std::string() });
        yvals.push_back(levels[i]);
    }
    if (!show_envelopes || !ch.psi || ch.psi->rows() == 0 || levels.empty())
        return yvals;
    const auto ext = nan_extremes(yvals);
    const double span = ext ? ext->second - ext->first : 0.0;
    const double amp = envelope_amplitude(span, levels);
    const double direction = ch.conduction ? 1.0 : -1.0;
    const int n_env = envelope_count(ch.psi->rows(), levels.size());
    for (int i = 0; i < n_env; ++i) {
        const double E = levels[i];
        const std::vector<double> prob = normalised_probability(ch.psi->row(i));
        std::vector<double> y_env(prob.size());
        for (std::size_t j = 0; j < prob.size(); ++j)
            y_env[j] = E + direction * amp * prob[j];
        panel.lines.push_back({ .x = x_r,
            .y = y_env,
            .colour = ch.colour,
            .width = 1.0,
            .dashed = false,
            .alpha = 0.75,
            .label = {} });
        panel.fills.push_back({ .x = x_r, .y = y_env, .base = E, .colour = ch.colour, .alpha = 0.1 });
        for (double v : y_env)
            if (std::isfinite(v))
                yvals.push_back(v);
    }
    return yvals;
}
} // namespace

FigurePlan plan_figure(
    const std::vector<double>& x_r, const std::vector<ChannelView>& channels, bool split, bool show_envelopes)
{
    FigurePlan plan;
    plan.split = split && channels.size() > 1;
    if (plan.split) {
        plan.margins = { 0.13, 0.96, 0.94, 0.08 };
        plan.hspace = 0.34;
        for (const auto& ch : channels) {
            Panel panel;
            std::set<std::string> plotted_bands;
            panel.yvals = plot_channel(panel, x_r, ch, plotted_bands, show_envelopes);
            panel.title = panel_title(ch.name, ch.E_levels_eV.size());
            panel.small_title = true;
            panel.ylim = y_limits(panel.yvals, PANEL_PAD_FLOOR_eV);
            plan.panels.push_back(std::move(panel));
        }
        plan.panels.back().depth_label = true;
    } else {
        plan.margins = { 0.13, 0.96, 0.91, 0.1 };
        Panel panel;
        std::set<std::string> plotted_bands;
        for (const auto& ch : channels) {
            const auto y = plot_channel(panel, x_r, ch, plotted_bands, show_envelopes);
            panel.yvals.insert(panel.yvals.end(), y.begin(), y.end());
        }
        panel.title = SHARED_TITLE;
        panel.depth_label = true;
        panel.ylim = y_limits(panel.yvals, SHARED_PAD_FLOOR_eV);
        plan.panels.push_back(std::move(panel));
    }
    return plan;
}

} // namespace quorvane::schrodinger_view
