// SPDX-License-Identifier: MIT
// The texts of a result window's report, Qt-free:
//
//   report_provenance()          "Quorvane 1.0.0 (standard build)  ·  materials revision 3  ·  2026-03-14
//   09:05" format_layer_structure(&sim) "Layer structure (surface → rear)\n   1  GaAs   ...   50.0 nm n-type
//   1e+18 cm⁻³\n..." compose_report_text(title, provenance, structure, body)
//       the parts that are not empty, separated by one empty line, trailing
//       white space removed, one final line feed.
//
// Numbers (except thicknesses) use printf's ".3g"; a graded value reads
// "surface → rear". All texts are UTF-8.
#pragma once

#include "model/simulation_input.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

/// ".3g" text of `surf`, or "surf → end" when `end` is given and differs
/// (compared before rounding).
std::string _fmt_graded(double surf, std::optional<double> end);

/// "AlGaAs (x=0.3 → 0.1)"; the bare name without a surface-side fraction.
std::string _material_text(
    const std::string& material, std::optional<double> x_surf, std::optional<double> x_end);

/// "n-type 1e+18 cm⁻³", "p-type 5e+18 → 1e+16 cm⁻³" or "undoped"; only the
/// surface-side densities decide the type.
std::string _doping_text(
    double na_surf, std::optional<double> na_end, double nd_surf, std::optional<double> nd_end);

/// The layer structure of `sim`, lines joined by "\n" without a final one;
/// "" for no request.
std::string format_layer_structure(const SimulationInput* sim);
inline std::string format_layer_structure(const std::optional<SimulationInput>& sim)
{
    return format_layer_structure(sim ? &*sim : nullptr);
}

/// The provenance line at the current local time; the bare "Quorvane" when
/// any part of it cannot be had.
std::string report_provenance();

/// The whole report from its parts (see header).
std::string compose_report_text(
    std::string_view title, std::string_view provenance, std::string_view structure, std::string_view body);

namespace detail {
/// The provenance line for a given local time.
std::string report_provenance_at(const std::tm& local);
} // namespace detail

} // namespace quorvane
