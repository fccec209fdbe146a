// SPDX-License-Identifier: MIT
// Terminal charge of one solved C-V bias point: the solve-result entries the
// engine reads, and the reduction of a point to its charge, sheet totals and
// peak field under each contact model.
#pragma once

#include "cv/cv_records.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

/// The solve-result entries the C-V engine reads, as a non-owning view
/// (a null pointer or unset value stands for an absent key).
struct CVSolveFields {
    const std::vector<double>* x_nm = nullptr; ///< node depth, nm
    const std::vector<double>* phi_V = nullptr; ///< electrostatic potential, V
    const std::vector<double>* n_m3 = nullptr; ///< electron density, m⁻³
    const std::vector<double>* p_m3 = nullptr; ///< hole density, m⁻³
    const std::vector<double>* Efield_Vpcm = nullptr; ///< electric field, V/cm
    const std::vector<double>* eps_r = nullptr; ///< relative permittivity
    const std::vector<double>* ND_m3 = nullptr; ///< donor doping, m⁻³
    const std::vector<double>* NA_m3 = nullptr; ///< acceptor doping, m⁻³
    /// Ionised donors and acceptors of the solution, m⁻³; required (a point
    /// without them is refused, naming the array).
    const std::vector<double>* ND_ionized_m3 = nullptr;
    const std::vector<double>* NA_ionized_m3 = nullptr;
    const std::vector<std::uint8_t>* is_insulator = nullptr; ///< on at insulator nodes
    std::optional<double> residual_max; ///< largest Poisson residual; unset counts as +∞
    std::string flag; ///< the solve's own flag text (none from run_poisson)
};

/// The entries of a solve result that the engine reads (valid while `out` lives).
/// An empty per-node array (other than `x_nm`) counts as an absent key.
CVSolveFields cv_solve_fields(const SolveResult& out);

namespace detail {

/// Terminal charge, sheet totals, peak field and flag of one solved point.
CVPoint _extract_point(const CVSolveFields& out, double V, const CVSettings& settings);

CVPoint _extract_point(const SolveResult& out, double V, const CVSettings& settings);

} // namespace detail

} // namespace quorvane
