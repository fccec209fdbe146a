// SPDX-License-Identifier: MIT
// Records of a capacitance-voltage sweep: one bias point (`CVPoint`) and the
// whole sweep (`CVResult`), with the residual limits by which the runner
// judges a point. Plain data; nothing checks the values given to them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct SolveResult;

/// Module constants of the C-V engine.
namespace cv {
/// A point whose solve residual ("residual_max") is at least this gets the marginal-residual flag.
inline constexpr double CV_RESIDUAL_WARN = 1e-06;
/// A point whose residual is at least this, or not finite, counts as not converged.
inline constexpr double CV_RESIDUAL_FAIL = 2e-06;
/// Mesh spacing (nm) at and above which the two residual limits hold as
/// written (the main window's default spacing).
inline constexpr double CV_RESIDUAL_REF_DX_NM = 0.5;

/// A residual limit at the mesh spacing `dx_nm`. The residual a converged
/// solve reaches has a round-off floor that grows as 1/dx^2 (the Poisson
/// operator's eps/dx^2 times the potential), so the limit grows with it
/// below the reference spacing; at and above it the limit is `limit` as
/// written. A spacing that is not finite and > 0 keeps `limit`.
inline double cv_residual_limit(double limit, double dx_nm)
{
    if (!(dx_nm > 0.0) || !(dx_nm < CV_RESIDUAL_REF_DX_NM))
        return limit;
    const double r = CV_RESIDUAL_REF_DX_NM / dx_nm;
    return limit * r * r;
}
} // namespace cv

/// One bias point of a sweep.
struct CVPoint {
    double V = 0.0; ///< bias, top terminal minus rear terminal, V
    double Qtop_Cpcm2 = 0.0; ///< free charge per area on the top terminal side, C/cm²; NaN for an error point
    std::optional<double>
        Ns_total_cmpcm2; ///< electron sheet total of the mesh, cm⁻²; unset for an error point
    std::optional<double> Np_total_cmpcm2; ///< hole sheet total of the mesh, cm⁻²; unset for an error point
    std::optional<double> Emax_Vpcm; ///< largest field magnitude, V/cm; unset for an error point
    bool converged = true; ///< the point counts as converged
    std::string flag; ///< bracketed flags in the order added, separated by single blanks
};

/// Full solve results kept by a sweep, keyed by the point's index in the planned bias list.
using CVKeptResults = std::map<int, std::shared_ptr<const SolveResult>>;

/// One C-V sweep. The per-point arrays and `flags` have one entry per attempted
/// point, in ascending order of bias.
struct CVResult {
    std::vector<double> V; ///< biases, V
    std::vector<double> Qtop_Cpcm2; ///< terminal charge per area, C/cm²
    std::vector<double> C_Fpcm2; ///< capacitance |dQ/dV| per area, F/cm², ≥ 0 or NaN
    std::optional<std::vector<double>> Ns_total_cmpcm2; ///< electron sheet totals, cm⁻²
    std::optional<std::vector<double>> Np_total_cmpcm2; ///< hole sheet totals, cm⁻²
    std::optional<std::vector<double>> Emax_Vpcm; ///< peak field magnitudes, V/cm
    std::vector<std::string> flags; ///< the points' flag texts ("" for none)
    std::shared_ptr<const SolveResult>
        out0; ///< result of the first point whose solve returned; null when none
    std::optional<CVKeptResults> outs_kept; ///< further kept results; unset when none was kept
    bool aborted = false; ///< the sweep stopped before its planned end
    std::string abort_reason; ///< why it stopped; empty when it did not
    int attempted_points = 0; ///< number of points held, failed ones included
    int total_points = 0; ///< number of planned points

    /// On when the sweep ran to its end and no point carries an accumulation flag
    /// (case-insensitive "accumulation" in any flag text).
    bool valid() const;
};

} // namespace quorvane
