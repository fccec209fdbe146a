// SPDX-License-Identifier: MIT
// The helpers behind the C-V analysis texts: number format and contact
// labels, array masks, the 1/C² window search, the surface permittivity, the
// oxide series capacitance, the doped-region walk and the junction model.
#pragma once

#include "cv/cv_analysis.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::detail {

/// Display label of a contact model ("unknown" when not given).
std::string _contact_type_label(std::optional<CVContactType> ct);
/// Fixed point with `ndp` decimals, or ".3e" for a non-zero magnitude below 0.001 or from 10000.
std::string _fmt(double x, int ndp = 3);
/// A number, truth value or numeric text is formatted; anything else comes back as its text form.
std::string _fmt(const nlohmann::ordered_json& x, int ndp = 3);

/// On where every array holds a finite value. Arrays of unequal length are refused.
std::vector<std::uint8_t> _finite_mask(
    std::initializer_list<std::reference_wrapper<const std::vector<double>>> arrs);
/// Runs (start, end), end included, of consecutive on flags.
std::vector<std::pair<int, int>> _true_runs(const std::vector<std::uint8_t>& mask);
/// Widest window of (Vw ascending, yw) on a straight line with R² ≥ r2_min; unset when none passes.
std::optional<OneOverC2Window> _fit_1overc2_window(
    const std::vector<double>& Vw, const std::vector<double>& yw, const Fit1OverC2WindowOptions& opt);

std::optional<double> _infer_epsr_top(const std::optional<CVProfileView>& out0);
OxideSeries _mos_surface_series(const std::optional<CVProfileView>& out0);

std::optional<DopedRegion> _nearest_doped_region(const std::vector<double>& net_cm3, long start_idx,
    int direction, const NearestDopedRegionOptions& opt = {});
JunctionModelInference _infer_ideal_ohmic_analysis_mode(const std::optional<CVProfileView>& out0);

std::string _build_raw_text(
    const std::vector<double>& V, const std::vector<double>& C, const std::vector<double>& Q);

} // namespace quorvane::detail
