// SPDX-License-Identifier: MIT
#include "gui/sweep/sweep_plot_rules.hpp"

#include "model/decimal_number.hpp"
#include "model/value_texts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorvane::sweep_plot {

namespace {

std::string g(double v)
{
    return value_texts::format_spec(v, "g");
}

std::vector<double> column_or_nan(const std::vector<SweepRow>& rows, std::string_view key)
{
    std::vector<double> out;
    out.reserve(rows.size());
    for (const SweepRow& r : rows)
        out.push_back(r.get_or_nan(key));
    return out;
}

/// The figure of every row; a row without it is an error (the QE views need all three).
std::vector<double> column_required(const std::vector<SweepRow>& rows, std::string_view key)
{
    std::vector<double> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto v = rows[i].get(key);
        if (!v)
            throw LookupError(
                "sweep row " + std::to_string(i + 1) + " has no '" + std::string(key) + "' entry");
        out.push_back(*v);
    }
    return out;
}

/// Exponent and mantissa text of a tick label: 3e11 -> "3e11", 2.5e-3 -> "2.5e-3".
std::string power_label(double v)
{
    int k = static_cast<int>(std::floor(std::log10(v)));
    double m = v / std::pow(10.0, k);
    // 9.9999999 must read 1e(k+1), not 10e(k). The rounded mantissa is read
    // back locale-independently (the text always has a decimal point).
    const std::string rounded = value_texts::format_spec(m, ".4g");
    double back = 0.0;
    read_double(rounded.data(), rounded.data() + rounded.size(), back);
    if (back >= 10.0) {
        ++k;
        m /= 10.0;
    }
    return value_texts::format_spec(m, ".4g") + "e" + std::to_string(k);
}

/// Plain decimals read at a glance from 0.001 to 99999; beyond, the power
/// form is shorter.
bool plain_decimals_read(const std::vector<double>& values)
{
    for (double v : values) {
        const double k = std::floor(std::log10(std::abs(v)) + 1e-9);
        if (!(k >= -3.0 && k <= 4.0))
            return false;
    }
    return !values.empty();
}

/// Labels of the values: plain decimals, all with the digits after the point
/// that `step` (the spacing of the labelled values) needs, where those read
/// at a glance ("16.90", "16.95", "17.00"; "20", "30"), else the power form.
std::vector<std::string> tick_labels(const std::vector<double>& values, double step)
{
    std::vector<std::string> out;
    if (!plain_decimals_read(values)) {
        for (double v : values)
            out.push_back(power_label(v));
        return out;
    }
    // The digits after the point that the step needs: 0.05 -> 2, 0.025 -> 3, 20 -> 0.
    int digits = 0;
    while (digits < 12) {
        const double scaled = step * std::pow(10.0, digits);
        if (std::abs(scaled - std::round(scaled)) <= 1e-6 * scaled)
            break;
        ++digits;
    }
    for (double v : values)
        out.push_back(value_texts::format_spec(v, "." + std::to_string(digits) + "f"));
    return out;
}

bool segment_hits_box(double x0, double y0, double x1, double y1, const Box& b)
{
    // Liang-Barsky clipping: does any part of the segment lie in the box?
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    const std::array<double, 4> p = { -dx, dx, -dy, dy };
    const std::array<double, 4> q = { x0 - b.left, b.right() - x0, y0 - b.top, b.bottom() - y0 };
    for (std::size_t i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

bool inside(double x, double y, const Box& b)
{
    return x >= b.left && x <= b.right() && y >= b.top && y <= b.bottom();
}

} // namespace

std::string x_label(const SweepResult& result)
{
    if (detail::is_global_param(result.param))
        return result.label;
    return "Layer " + std::to_string(result.layer_index) + " (" + result.layer_material + ") " + result.label;
}

PlotSpec plot_spec(const SweepResult& result, const PlotResultOptions& opt)
{
    PlotSpec spec;
    const std::vector<SweepRow>& rows = result.rows;
    for (const SweepRow& r : rows)
        spec.x.push_back(r.get_or_nan("value"));
    const SweepRow ref = rows.empty() ? SweepRow {} : rows.front();
    const std::string fom = opt.fom ? *opt.fom : default_fom(result);
    const std::string prefix = opt.device.empty() ? std::string() : opt.device + ": ";
    const std::string param(to_string(result.param));
    spec.x_label = x_label(result);
    spec.x_log = opt.logx;

    const bool has_qe = ref.has("QE_ext");
    if (opt.decompose && has_qe) {
        spec.view = View::decomposition;
        spec.curves.push_back({ .label = "Absorbed (total)",
            .y = column_required(rows, "absorbed_fraction"),
            .marker = Marker::square,
            .style = "--",
            .color = AMBER });
        spec.curves.push_back(
            { .label = "Absorbed in swept layer (L" + std::to_string(result.layer_index) + ")",
                .y = column_or_nan(rows, "absorbed_swept"),
                .marker = Marker::diamond,
                .style = "-.",
                .color = TEAL });
        spec.curves.push_back({ .label = "Internal QE (emitted / absorbed)",
            .y = column_required(rows, "QE_internal"),
            .marker = Marker::triangle_up,
            .style = ":",
            .color = INK });
        std::vector<double> qe = column_required(rows, "QE_ext");
        if (!qe.empty()) {
            // Move on only to a strictly larger value: the first of equal maxima wins.
            std::size_t best = 0;
            for (std::size_t i = 1; i < qe.size(); ++i)
                if (qe[i] > qe[best])
                    best = i;
            spec.peak = PeakMark {
                .index = best, .x = spec.x[best], .y = qe[best], .text = "peak " + g(spec.x[best])
            };
        }
        spec.curves.push_back({ .label = "External QE (emitted / incident)",
            .y = std::move(qe),
            .marker = Marker::circle,
            .style = "-",
            .color = BLUE,
            .width_pt = 2.0 });
        spec.y_label = "Quantum efficiency";
        spec.title = prefix + "QE decomposition vs " + param;
        return spec;
    }
    if (fom == "QE_ext" && has_qe) {
        spec.view = View::qe;
        spec.curves.push_back({ .label = "External QE (emitted / incident)",
            .y = column_required(rows, "QE_ext"),
            .marker = Marker::circle,
            .style = "-",
            .color = BLUE });
        spec.curves.push_back({ .label = "Internal QE (emitted / absorbed)",
            .y = column_required(rows, "QE_internal"),
            .marker = Marker::square,
            .style = "--",
            .color = AMBER });
        spec.y_label = "Quantum efficiency";
        spec.title = prefix + "QE vs " + param;
        return spec;
    }

    spec.view = View::single;
    const FomSpec* fs = find_fom_spec(fom);
    const std::string label = fs ? std::string(fs->label) : fom;
    const std::string unit = fs ? std::string(fs->unit) : std::string();
    spec.y_log = fs && fs->scale == "log";
    spec.curves.push_back({ .label = label, .y = column_or_nan(rows, fom) });
    spec.y_label = unit.empty() ? label : label + " (" + unit + ")";
    spec.title = prefix + label + " vs " + param;
    return spec;
}

// ---------------------------------------------------------------------------
// Drawing arithmetic
// ---------------------------------------------------------------------------

std::optional<std::pair<double, double>> data_limits(const std::vector<double>& values, bool log)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : values) {
        if (!std::isfinite(v) || (log && !(v > 0.0)))
            continue;
        const double t = log ? std::log10(v) : v;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    if (!(lo <= hi))
        return std::nullopt;
    double pad = 0.05 * (hi - lo);
    if (pad == 0.0)
        pad = log ? 0.5 : (lo == 0.0 ? 1.0 : 0.05 * std::abs(lo));
    lo -= pad;
    hi += pad;
    if (log)
        return std::pair { std::pow(10.0, lo), std::pow(10.0, hi) };
    return std::pair { lo, hi };
}

LogTicks log_ticks(double lo, double hi)
{
    LogTicks t;
    if (!(lo > 0.0) || !(hi > lo) || !std::isfinite(hi))
        return t;
    // A hair of tolerance keeps a limit that is a power of ten in range.
    const double eps = 1e-9;
    const double a = std::log10(lo), b = std::log10(hi);
    const int k_lo = static_cast<int>(std::ceil(a - eps));
    const int k_hi = static_cast<int>(std::floor(b + eps));
    const auto in_range = [&](double v) {
        return v >= lo * (1 - eps) && v <= hi * (1 + eps);
    };

    if (k_hi - k_lo + 1 >= 2) {
        const int decades = k_hi - k_lo + 1;
        const int every = (decades + 7) / 8; // at most eight labelled decades
        for (int k = static_cast<int>(std::floor(a)); k <= k_hi; ++k) {
            const double p = std::pow(10.0, k);
            if (in_range(p)) {
                if (k % every == 0) {
                    t.major.push_back(p);
                    t.labels.push_back("1e" + std::to_string(k));
                } else {
                    t.minor.push_back(p);
                }
            }
            if (every == 1)
                for (int m = 2; m <= 9; ++m)
                    if (in_range(m * p))
                        t.minor.push_back(m * p);
        }
        return t;
    }

    std::vector<std::pair<int, double>> multiples; // (mantissa, value)
    for (int k = static_cast<int>(std::floor(a)); k <= static_cast<int>(std::floor(b)); ++k)
        for (int m = 1; m <= 9; ++m) {
            const double v = m * std::pow(10.0, k);
            if (in_range(v))
                multiples.emplace_back(m, v);
        }
    if (multiples.size() >= 3) {
        const bool thin = multiples.size() > 8;
        for (const auto& [m, v] : multiples) {
            if (!thin || m == 1 || m == 2 || m == 5)
                t.major.push_back(v);
            else
                t.minor.push_back(v);
        }
        // Whole multiples of the smallest power of ten shown: no digits after it.
        t.labels = tick_labels(t.major, std::pow(10.0, std::floor(std::log10(t.major.front()) + 1e-9)));
        return t;
    }

    // Less than one step of the multiples: round values evenly spaced.
    const double raw = (hi - lo) / 5.0;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10.0 * mag;
    for (double f : { 1.0, 2.0, 2.5, 5.0 })
        if (f * mag >= raw) {
            step = f * mag;
            break;
        }
    for (double n = std::ceil(lo / step); n * step <= hi * (1 + eps); n += 1.0)
        t.major.push_back(n * step);
    t.labels = tick_labels(t.major, step);
    return t;
}

Box legend_box(LegendSpot spot, const Box& area, double w, double h)
{
    const double l = area.left, r = area.right() - w, c = area.left + (area.width - w) / 2.0;
    const double top = area.top, bot = area.bottom() - h, mid = area.top + (area.height - h) / 2.0;
    switch (spot) {
    case LegendSpot::upper_right:
        return { r, top, w, h };
    case LegendSpot::upper_left:
        return { l, top, w, h };
    case LegendSpot::lower_left:
        return { l, bot, w, h };
    case LegendSpot::lower_right:
        return { r, bot, w, h };
    case LegendSpot::center_right:
        return { r, mid, w, h };
    case LegendSpot::center_left:
        return { l, mid, w, h };
    case LegendSpot::lower_center:
        return { c, bot, w, h };
    case LegendSpot::upper_center:
        return { c, top, w, h };
    case LegendSpot::center:
        return { c, mid, w, h };
    }
    return { r, top, w, h };
}

LegendSpot best_legend_spot(
    const std::vector<std::vector<std::pair<double, double>>>& lines, const Box& area, double w, double h)
{
    constexpr std::array<LegendSpot, 9> order = { LegendSpot::upper_right, LegendSpot::upper_left,
        LegendSpot::lower_left, LegendSpot::lower_right, LegendSpot::center_right, LegendSpot::center_left,
        LegendSpot::lower_center, LegendSpot::upper_center, LegendSpot::center };
    LegendSpot best = order.front();
    long best_badness = std::numeric_limits<long>::max();
    for (LegendSpot spot : order) {
        const Box box = legend_box(spot, area, w, h);
        long badness = 0;
        for (const auto& line : lines) {
            for (std::size_t i = 0; i < line.size(); ++i) {
                const auto [x, y] = line[i];
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                if (inside(x, y, box))
                    ++badness;
                if (i + 1 < line.size()) {
                    const auto [x1, y1] = line[i + 1];
                    if (std::isfinite(x1) && std::isfinite(y1) && segment_hits_box(x, y, x1, y1, box))
                        ++badness;
                }
            }
        }
        if (badness < best_badness) {
            best_badness = badness;
            best = spot;
        }
    }
    return best;
}

} // namespace quorvane::sweep_plot
