// SPDX-License-Identifier: MIT
// Analysis of a finished C-V sweep, as the C-V results window shows it: the
// shared number format and contact labels, the 1/C² straight-window search,
// the surface permittivity, the oxide capacitance in series, kT/q, the
// junction-model inference of ohmic–ohmic sweeps and the four report texts
// (summary, 1/C² analysis, depletion, raw data).
//
// No window code: the Qt results window holds a `CVResultsAnalysis` and puts
// the texts of `_populate_all` into its views.
#pragma once

#include "cv/cv_records.hpp"
#include "model/simulation_input.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

namespace cv {
/// Doping ratio (larger side over smaller side) below which an ohmic–ohmic junction counts as symmetric.
inline constexpr double SYMMETRIC_JUNCTION_RATIO_MAX = 3.0;
/// Expected sign of the slope of 1/C² against the applied bias (reverse bias is negative).
inline constexpr int ONE_OVER_C2_EXPECTED_SLOPE_SIGN = -1;
} // namespace cv

/// The per-node entries of a first solve result that the analysis reads.
/// An unset member stands for an absent key.
struct CVProfileView {
    std::optional<std::vector<double>> eps_r; ///< relative permittivity
    std::optional<std::vector<double>> x_nm; ///< node depth, nm
    std::optional<std::vector<double>> ND_m3; ///< donor doping, m⁻³
    std::optional<std::vector<double>> NA_m3; ///< acceptor doping, m⁻³
    std::optional<std::vector<std::uint8_t>> is_insulator; ///< on at insulator nodes
};

/// The entries of `out` that the analysis reads (null: no profile).
std::optional<CVProfileView> cv_profile_view(const SolveResult* out);

/// Best straight window of 1/C² against bias: points i0..i1 of the sorted input, both included.
struct OneOverC2Window {
    double vspan = 0.0; ///< Vw[i1] − Vw[i0], V
    int npts = 0; ///< i1 − i0 + 1
    double r2 = 0.0; ///< coefficient of determination of the fit
    int i0 = 0;
    int i1 = 0;
    double m_fit = 0.0; ///< slope, cm⁴/F²/V
    double b_fit = 0.0; ///< intercept at 0 V, cm⁴/F²
};

/// Limits of the window search.
struct Fit1OverC2WindowOptions {
    int min_pts = 8; ///< least i1 − i0 (a window holds at least min_pts + 1 points), ≥ 1
    double min_span = 0.0; ///< least accepted span, V
    int expected_sign = 0; ///< required slope sign −1 or +1; 0 accepts any
    double r2_min = 0.9995; ///< least accepted R²
};

/// Oxide capacitance in series of a surface-insulator structure; both unset when not MOS/MIS.
struct OxideSeries {
    std::optional<double> eps_s; ///< relative permittivity of the first semiconductor node
    std::optional<double> C_ox; ///< insulator capacitance per area, F/cm²
};

/// A doped region reached from a node: median |net doping| (cm⁻³) and type (+1 n, −1 p).
struct DopedRegion {
    double magnitude = 0.0;
    int sign = 1;
};

struct NearestDopedRegionOptions {
    const std::vector<std::uint8_t>* insulator_mask = nullptr; ///< one flag per node; null: none insulating
    double threshold_cm3 = 1e14; ///< least |net doping| of a doped node
    double jump_limit = 20.0; ///< largest factor against the running median within one region
};

/// Junction model of an ideal ohmic–ohmic sweep: "symmetric" or "one_sided", with a note
/// that begins "Junction model: ".
struct JunctionModelInference {
    std::string mode;
    std::string message;
};

/// The four texts of the results window.
struct CVResultsTexts {
    std::string summary;
    std::string analysis;
    std::string depletion;
    std::string raw;
};

namespace detail {

/// What a CVResultsAnalysis holds, and the parts of its texts that depend on
/// it. Tests reach it through `CVResultsAnalysis::state()`.
struct CVAnalysisState {
    CVResult _cv;
    std::optional<CVSettings> _settings; ///< unset: not given
    std::optional<CVProfileView> _out0;
    std::optional<double> _report_temperature_K; ///< unset: no request

    /// The contact model of the settings (schottky_ohmic when not given).
    CVContactType contact_type_key() const;
    /// kT/q in V at the request's temperature (300 K without a request).
    double _kt_over_q_V() const;

    /// Bias range and contact lines come from the settings; without settings
    /// the range is read from the data and the contact is "unknown".
    std::string _build_summary_text(const std::vector<double>& V, const std::vector<double>& C,
        const std::vector<double>& Q, std::optional<double> epsr_top) const;
    std::string _build_1overc2_text(
        const std::vector<double>& V, const std::vector<double>& C, std::optional<double> epsr_top) const;
    std::string _build_depletion_text(const std::vector<double>& V, const std::vector<double>& C,
        const std::vector<double>& Q, std::optional<double> epsr_top) const;
};

} // namespace detail

/// The analysis of one finished sweep. Holds copies of what it is given and
/// never changes them; every text is a pure function of that state.
class CVResultsAnalysis : private detail::CVAnalysisState {
public:
    /// `settings`: the sweep's settings, or unset when not given; `out0`: the
    /// first solve result's profile, or unset; `temperature_K`: the request's
    /// temperature, or unset when there is no request (300 K is used).
    CVResultsAnalysis(CVResult cv, std::optional<CVSettings> settings, std::optional<CVProfileView> out0,
        std::optional<double> temperature_K);
    /// As the results window opens it: the sweep, its settings, the first solve
    /// result (null: not given) and the request (null: not given).
    CVResultsAnalysis(CVResult cv, const CVSettings& settings, std::shared_ptr<const SolveResult> out0,
        const SimulationInput* sim);
    /// As above, with settings that may be missing (null: not given).
    CVResultsAnalysis(CVResult cv, const CVSettings* settings, std::shared_ptr<const SolveResult> out0,
        const SimulationInput* sim);

    /// Builds the four texts: summary, 1/C² analysis, depletion, raw data.
    CVResultsTexts _populate_all() const;

    const CVResult& cv() const { return _cv; }
    /// What the analysis holds (tests).
    const detail::CVAnalysisState& state() const { return *this; }
};

} // namespace quorvane
