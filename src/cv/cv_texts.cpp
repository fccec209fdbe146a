// SPDX-License-Identifier: MIT
// The four texts of the C-V results window: summary, 1/C² analysis,
// depletion width and raw data. Lines are joined with "\n" and every text
// ends with one more "\n". Conditions under which a value cannot be given are
// lines of the text, not errors.
#include "cv/cv_analysis.hpp"
#include "cv/cv_analysis_internal.hpp"
#include "model/constants.hpp"
#include "model/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>

namespace quorvane {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string join_lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    out += '\n';
    return out;
}

/// General form with 12 significant digits; "nan" for every NaN.
std::string g12(double v)
{
    if (std::isnan(v))
        return "nan";
    return fmt::format("{:.12g}", v);
}

void check_same_length(const std::vector<double>& V, const std::vector<double>& other, const char* name)
{
    if (other.size() != V.size())
        throw InvalidValueError(
            fmt::format("C-V arrays must have one entry per bias point: V has {}, {} has {}.", V.size(), name,
                other.size()));
}

} // namespace

CVContactType detail::CVAnalysisState::contact_type_key() const
{
    return _settings ? _settings->contact_type : CVContactType::SCHOTTKY_OHMIC;
}

CVResultsTexts CVResultsAnalysis::_populate_all() const
{
    const auto& V = _cv.V;
    const auto& C = _cv.C_Fpcm2;
    const auto& Q = _cv.Qtop_Cpcm2;
    const auto epsr_top = detail::_infer_epsr_top(_out0);
    CVResultsTexts t;
    t.summary = _build_summary_text(V, C, Q, epsr_top);
    t.analysis = _build_1overc2_text(V, C, epsr_top);
    t.depletion = _build_depletion_text(V, C, Q, epsr_top);
    t.raw = detail::_build_raw_text(V, C, Q);
    return t;
}

// ---------------------------------------------------------------------------------------------
// Summary

std::string detail::CVAnalysisState::_build_summary_text(const std::vector<double>& V,
    const std::vector<double>& C, const std::vector<double>& Q, std::optional<double> epsr_top) const
{
    const auto finite = _finite_mask({ V, C, Q });
    const std::size_t N = V.size();
    std::vector<std::string> lines { "C–V sweep summary", "" };
    lines.push_back(fmt::format("Number of points: {}", N));
    if (_cv.aborted) {
        lines.push_back(fmt::format(
            "Status: stopped early ({} of {} requested points)", _cv.attempted_points, _cv.total_points));
        std::string reason = _cv.abort_reason;
        const auto a = reason.find_first_not_of(" \t\n\r\f\v");
        reason =
            a == std::string::npos ? "" : reason.substr(a, reason.find_last_not_of(" \t\n\r\f\v") - a + 1);
        if (!reason.empty())
            lines.push_back("Stop reason: " + reason);
    }
    if (N == 0)
        return join_lines(lines);

    const std::string start = _settings ? _fmt(_settings->v_start) : _fmt(V.front());
    const std::string stop = _settings ? _fmt(_settings->v_stop) : _fmt(V.back());
    const std::string step = _settings ? _fmt(_settings->v_step) : _fmt(N > 1 ? V[1] - V[0] : 0.0);
    lines.push_back("Bias start / stop / step (V): " + start + "  " + stop + "  " + step);
    lines.push_back("Contact configuration: "
        + _contact_type_label(
            _settings ? std::optional<CVContactType>(_settings->contact_type) : std::nullopt));
    lines.push_back("Minority carriers: frozen for C-V");
    if (epsr_top)
        lines.push_back("Relative permittivity: " + _fmt(*epsr_top, 3));

    std::optional<std::size_t> hi, lo;
    for (std::size_t i = 0; i < N; ++i) {
        if (!finite[i])
            continue;
        if (!hi || V[i] > V[*hi])
            hi = i;
        if (!lo || V[i] < V[*lo])
            lo = i;
    }
    if (!hi)
        return join_lines(lines);
    lines.emplace_back();
    for (const auto i : { *hi, *lo })
        lines.push_back(
            "Capacitance (@ " + _fmt(V[i], 2) + " V): " + _fmt(C[i] * units::F_TO_NF) + " nF/cm²");
    lines.emplace_back();
    for (const auto i : { *hi, *lo })
        lines.push_back("Free charge density (@ " + _fmt(V[i], 2) + " V): " + _fmt(Q[i]) + " C/cm²");
    return join_lines(lines);
}

// ---------------------------------------------------------------------------------------------
// 1/C² analysis

namespace {

/// The text of a structure with a surface insulator: no 1/C² extraction.
std::vector<std::string> mos_refusal_lines()
{
    return {
        "1/C² analysis",
        "Not applied to MOS / MIS structures.",
        "",
        "The 1/C² slope-to-doping and intercept-to-built-in extraction assumes a",
        "depleted semiconductor surface, which is not valid in this case.",
        "",
        "For this structure use instead:",
        "  - the oxide capacitance C_ox, from the accumulation end (Summary tab);",
        "  - the semiconductor depletion width (Depletion / Field tab).",
    };
}

/// The junction model of the extraction and the heading and notes that describe it.
struct JunctionNotes {
    std::string analysis_mode = "one_sided"; ///< "one_sided" or "symmetric"
    std::vector<std::string> lines;
};

JunctionNotes junction_notes(CVContactType ct, const std::optional<CVProfileView>& out0)
{
    JunctionNotes j;
    if (ct != CVContactType::IDEAL_OHMIC_OHMIC) {
        j.lines = {
            "1/C² analysis",
            "Assumes depletion mostly occurs in one uniformly doped semiconductor region",
            "E.g. metal–semiconductor or strongly asymmetric junctions.",
            "",
            "Notes:",
            "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.",
            "  - The effective doping concentration is extracted from the fitted slope.",
            "  - The built-in potential (equilibrium band bending) is the intercept plus kT/q.",
            "",
        };
        return j;
    }
    const auto inf = detail::_infer_ideal_ohmic_analysis_mode(out0);
    j.analysis_mode = inf.mode;
    j.lines = { "1/C² analysis", inf.message, "",
        "Notes:", "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region." };
    if (j.analysis_mode == "symmetric") {
        j.lines.push_back("  - The effective doping concentration is extracted from the fitted slope "
                          "(symmetric pn junction).");
        j.lines.push_back("  - The built-in potential is the intercept plus 2·kT/q (both sides deplete).");
    } else {
        j.lines.push_back("  - The effective doping concentration is extracted from the fitted slope "
                          "(one-sided depletion).");
        j.lines.push_back("  - The built-in potential is the intercept plus kT/q.");
    }
    j.lines.emplace_back();
    return j;
}

/// The points of the fit (finite, C > 0) by ascending bias, and the window limits.
struct FitInputs {
    std::vector<double> Vw, yw; ///< bias (V) and 1/C² (cm⁴/F²)
    Fit1OverC2WindowOptions limits;
};

/// Unset when fewer than five points are usable.
std::optional<FitInputs> fit_inputs(const std::vector<double>& V, const std::vector<double>& C)
{
    const auto finite = detail::_finite_mask({ V, C });
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < V.size(); ++i)
        if (finite[i] && C[i] > 0.0)
            usable.push_back(i);
    const std::size_t N = usable.size();
    if (N < 5)
        return std::nullopt;
    // Usable biases are finite, so the ordering is total.
    std::stable_sort(usable.begin(), usable.end(), [&](std::size_t a, std::size_t b) {
        return V[a] < V[b];
    });
    FitInputs in { std::vector<double>(N), std::vector<double>(N), {} };
    for (std::size_t k = 0; k < N; ++k) {
        in.Vw[k] = V[usable[k]];
        in.yw[k] = 1.0 / (C[usable[k]] * C[usable[k]]);
    }
    const double span = in.Vw.back() - in.Vw.front();
    in.limits = { .min_pts = std::max(8, static_cast<int>(0.12 * static_cast<double>(N))),
        .min_span = 0.15 * span,
        .expected_sign = cv::ONE_OVER_C2_EXPECTED_SLOPE_SIGN,
        .r2_min = 0.9995 };
    return in;
}

/// The window of a negative slope, else of any slope; `expected_sign` tells which.
struct WindowSearch {
    std::optional<OneOverC2Window> fit;
    bool expected_sign = false;
};

WindowSearch two_pass_window(const FitInputs& in)
{
    WindowSearch w;
    w.fit = detail::_fit_1overc2_window(in.Vw, in.yw, in.limits);
    w.expected_sign = w.fit.has_value();
    if (!w.fit) {
        Fit1OverC2WindowOptions any_sign = in.limits;
        any_sign.expected_sign = 0;
        w.fit = detail::_fit_1overc2_window(in.Vw, in.yw, any_sign);
    }
    return w;
}

std::vector<std::string> fit_lines(const OneOverC2Window& fit, const std::vector<double>& Vw)
{
    using detail::_fmt;
    const double v_lo = Vw[static_cast<std::size_t>(fit.i0)];
    const double v_hi = Vw[static_cast<std::size_t>(fit.i1)];
    return {
        "Fit window: " + _fmt(v_lo, 3) + " V to " + _fmt(v_hi, 3) + " V",
        "Slope = " + _fmt(fit.m_fit, 6) + "  (cm⁴/F²/V)",
        "Intercept = " + _fmt(fit.b_fit, 6) + "  (cm⁴/F²)",
        "R² = " + _fmt(fit.r2, 6),
    };
}

/// Doping from the slope and built-in potential from the intercept of a
/// negative-slope window, with the permittivity in F/cm and kT/q in V.
std::vector<std::string> extraction_lines(
    const OneOverC2Window& fit, const std::string& analysis_mode, double eps, double kT_q)
{
    using detail::_fmt;
    const double V_bi_intercept = fit.b_fit / (-fit.m_fit);
    const int sides = analysis_mode == "symmetric" ? 2 : 1;
    const double s = static_cast<double>((V_bi_intercept > 0.0) - (V_bi_intercept < 0.0));
    const double V_bi = V_bi_intercept + s * sides * kT_q;
    const double N_eff_cm3 = (analysis_mode == "symmetric" ? -4.0 : -2.0) / (phys::q_C * eps * fit.m_fit);
    // The correction widens the intercept's magnitude; for a negative intercept it was subtracted.
    const char* op = V_bi_intercept < 0.0 ? " V − " : " V + ";
    return {
        "",
        "Extracted doping concentration: " + _fmt(N_eff_cm3, 3) + " cm⁻³",
        "Built-in potential: " + _fmt(V_bi, 3) + " V  (intercept " + _fmt(V_bi_intercept, 3) + op
            + std::to_string(sides) + "·kT/q)",
    };
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
}

} // namespace

std::string detail::CVAnalysisState::_build_1overc2_text(
    const std::vector<double>& V, const std::vector<double>& C, std::optional<double> epsr_top) const
{
    if (_mos_surface_series(_out0).C_ox)
        return join_lines(mos_refusal_lines());

    JunctionNotes notes = junction_notes(contact_type_key(), _out0);
    std::vector<std::string>& lines = notes.lines;
    if (!epsr_top) {
        lines.push_back("Relative permittivity not available → cannot extract doping or built-in potential.");
        return join_lines(lines);
    }
    const auto in = fit_inputs(V, C);
    if (!in) {
        lines.push_back("Not enough valid C>0 points for 1/C² fit.");
        return join_lines(lines);
    }
    const WindowSearch w = two_pass_window(*in);
    if (!w.fit) {
        lines.push_back("Auto-fit failed to find a sufficiently linear window.");
        return join_lines(lines);
    }
    if (w.fit->m_fit == 0.0) {
        lines.push_back("Fit slope is 0 → cannot extract.");
        return join_lines(lines);
    }
    append(lines, fit_lines(*w.fit, in->Vw));
    if (!w.expected_sign) {
        append(lines,
            { "", "Extraction skipped: fitted 1/C² slope is positive.",
                "The depletion extraction used here expects a negative slope as the applied bias (surface "
                "relative to rear) increases.",
                "This avoids reporting a negative doping concentration for a wrong-polarity or "
                "reversed-orientation fit." });
        return join_lines(lines);
    }
    append(lines, extraction_lines(*w.fit, notes.analysis_mode, phys::eps0_Fpcm * *epsr_top, _kt_over_q_V()));
    return join_lines(lines);
}

// ---------------------------------------------------------------------------------------------
// Depletion width

namespace {

/// The range of the terminal charge over the usable points.
std::string charge_range_line(const std::vector<double>& Q, const std::vector<std::size_t>& usable)
{
    double qmin = Q[usable.front()], qmax = qmin;
    for (const auto i : usable) {
        qmin = std::min(qmin, Q[i]);
        qmax = std::max(qmax, Q[i]);
    }
    return "Swept terminal free charge density range: " + detail::_fmt(qmin) + " to " + detail::_fmt(qmax)
        + " C/cm²";
}

/// What the depletion widths assume.
std::string depletion_note(bool is_mos, bool symmetric_junction)
{
    if (is_mos)
        return "Note: MOS/MIS — the semiconductor depletion width, de-embedded from the oxide capacitance in "
               "series (C_ox from the surface insulator). Accumulation points (C ≥ C_ox) show no "
               "depletion.\n";
    if (symmetric_junction)
        return "Note: Depletion width is estimated from the capacitance assuming a symmetric pn junction "
               "(both sides deplete).\n";
    return "Note: Depletion width is estimated from the capacitance assuming a simple one-sided "
           "depletion model.\n";
}

} // namespace

std::string detail::CVAnalysisState::_build_depletion_text(const std::vector<double>& V,
    const std::vector<double>& C, const std::vector<double>& Q, std::optional<double> epsr_top) const
{
    const CVContactType ct = contact_type_key();
    std::string analysis_mode = "one_sided";
    if (ct == CVContactType::IDEAL_OHMIC_OHMIC)
        analysis_mode = _infer_ideal_ohmic_analysis_mode(_out0).mode;
    // C = ε/W holds for the total width of any one-dimensional depletion region,
    // one-sided or symmetric alike, so ε/C is the whole width in every case.
    const double width_factor = 1.0;

    std::vector<std::string> lines { "Depletion width estimate (from capacitance)\n" };
    const auto finite = _finite_mask({ V, C, Q });
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < V.size(); ++i)
        if (finite[i])
            usable.push_back(i);
    if (usable.size() < 2) {
        lines.push_back("Not enough valid points.");
        return join_lines(lines);
    }

    const OxideSeries mos = _mos_surface_series(_out0);
    const std::optional<double> eps_s_mos = mos.eps_s;
    const std::optional<double> C_ox = mos.C_ox;
    const bool is_mos = C_ox.has_value();

    const std::string charge_line = charge_range_line(Q, usable);

    if (!epsr_top && !is_mos) {
        lines.push_back("Relative permittivity not available → cannot estimate depletion width.");
        lines.push_back(charge_line);
        return join_lines(lines);
    }

    const auto width_nm = [&](std::size_t i) {
        double W_cm = NaN;
        if (is_mos) {
            const double eps = phys::eps0_Fpcm * *eps_s_mos;
            const double inv = 1.0 / C[i] - 1.0 / *C_ox;
            const double C_dep = inv > 0.0 ? 1.0 / inv : NaN;
            W_cm = std::isfinite(C_dep) ? eps / C_dep : NaN;
        } else {
            const double eps = phys::eps0_Fpcm * *epsr_top;
            W_cm = C[i] > 0.0 ? (width_factor * eps) / C[i] : NaN;
        }
        return W_cm * units::CM_TO_NM;
    };
    const auto wtxt = [](double w) {
        if (!std::isfinite(w))
            return std::string("— (accumulation, no depletion)");
        return "≈ " + _fmt(w, 0) + " nm";
    };

    double Vmax = V[usable.front()], Vmin = Vmax;
    for (const auto i : usable) {
        Vmax = std::max(Vmax, V[i]);
        Vmin = std::min(Vmin, V[i]);
    }
    const auto nearest = [&](double target) {
        std::size_t best = usable.front();
        for (const auto i : usable)
            if (std::fabs(V[i] - target) < std::fabs(V[best] - target))
                best = i;
        return best;
    };
    const std::size_t i0 = nearest(Vmax);
    const std::size_t i1 = nearest(Vmin);
    lines.push_back("Estimated depletion width (@ " + _fmt(Vmax, 2) + " V) " + wtxt(width_nm(i0)));
    lines.push_back("Estimated depletion width (@ " + _fmt(Vmin, 2) + " V) " + wtxt(width_nm(i1)));
    lines.emplace_back();
    lines.push_back(
        depletion_note(is_mos, ct == CVContactType::IDEAL_OHMIC_OHMIC && analysis_mode == "symmetric"));
    lines.push_back(charge_line);
    return join_lines(lines);
}

// ---------------------------------------------------------------------------------------------
// Raw data

std::string detail::_build_raw_text(
    const std::vector<double>& V, const std::vector<double>& C, const std::vector<double>& Q)
{
    check_same_length(V, C, "C_Fpcm2");
    check_same_length(V, Q, "Qtop_Cpcm2");
    std::vector<std::string> lines { "V (V)\tCapacitance (F/cm^2)\tFree charge (C/cm^2)\t1/C^2 (cm^4/F^2)" };
    lines.reserve(V.size() + 1);
    for (std::size_t i = 0; i < V.size(); ++i) {
        const double inv = (std::isfinite(C[i]) && C[i] != 0.0) ? 1.0 / (C[i] * C[i]) : NaN;
        lines.push_back(g12(V[i]) + "\t" + g12(C[i]) + "\t" + g12(Q[i]) + "\t" + g12(inv));
    }
    return join_lines(lines);
}

} // namespace quorvane
