// SPDX-License-Identifier: MIT
// The stages of `run_poisson`, for the pipeline and its tests: the dark solve,
// the warm start of cold solves, the quantum feedback loop and the
// Schrödinger stage.
#pragma once

#include "solver/pipeline/run_poisson.hpp"
#include "solver/pipeline/solver_layers.hpp"
#include "solver/pipeline/surface_model_solve.hpp"
#include "solver/pipeline/terminal_bias.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

namespace detail {
inline constexpr double WARM_START_MAX_T_K = 150.0; ///< cold solves at or below this are warm-started
inline constexpr double WARM_START_REF_T_K = 300.0; ///< temperature of the warm-start reference solve

inline constexpr int QUANTUM_FB_MAX_ITER = 20;
/// Previous iterates combined by the Anderson mixing of the feedback correction.
inline constexpr std::size_t QUANTUM_FB_ANDERSON_DEPTH = 5;
inline constexpr double QUANTUM_FB_MIX = 0.35;
inline constexpr double QUANTUM_FB_TOL_PHI_V = 1e-4;
/// Smallest weight the step control of the feedback loop halves the mixing
/// weight down to before it stops (0.35 / 16).
inline constexpr double QUANTUM_FB_MIN_MIX = QUANTUM_FB_MIX / 16.0;
/// Trial steps (each a Poisson and a Schrödinger solve) the loop may spend,
/// per iteration of its limit, on steps that it does not take.
inline constexpr int QUANTUM_FB_MAX_TRIALS_PER_ITER = 3;
} // namespace detail

// ============================================================== stages

/// The dark solve carried to the final assembly.
struct CoreSolveState {
    SolveResult out_dark {};
    std::vector<LayerSpec> layers {};
    std::optional<SolveKwargs> solve_kwargs {}; ///< unset in terminal-bias mode
    bool terminal_bias_mode = false;
};

struct SolveDarkCoreOptions {
    std::string materials_path = "materials.json";
    double dx_nm = 1.0;
    SolverBackend backend {};
};

/// The request's values checked (check_request_values), the layers, then the terminal-bias solve or the
/// surface-model solve (with the open-rear flag, the request's starting potential, the warm start and the
/// quantum feedback), then `temperature_K`.
CoreSolveState solve_dark_core(const SimulationInput& sim, const SolveDarkCoreOptions& opt = {});

struct FinalizeCoreOutputOptions {
    std::string materials_path = "materials.json";
    double dx_nm = 1.0;
    bool terminal_bias_mode = false;
    SolverBackend backend {};
};

/// The Schrödinger stage and the electric field, in place.
void finalize_core_output(SolveResult& out, const SimulationInput& sim, const std::vector<LayerSpec>& layers,
    const FinalizeCoreOutputOptions& opt = {});

/// Dark solve and final assembly only: no sanitising, no band-gap-narrowing
/// check, no photoresponse refusal, no warning keys.
SolveResult run_poisson_core(const SimulationInput& sim, const SolveDarkCoreOptions& opt = {});

/// Stores `Efield_Vpcm` = -dphi/dx (V/cm) by central differences (one-sided
/// at the ends) over the real uniform spacing of `x_nm`, which differs from
/// the requested `dx_nm` whenever the thickness is not a multiple of it or the
/// node-count clamp binds (`dx_nm` is kept for the callers and not used).
/// Throws InvalidValueError when `x_nm` and `phi_V` differ in length or the
/// mesh has fewer than two nodes.
void add_efield(SolveResult& out, double dx_nm);

// ============================================================== quantum feedback

struct QuantumCorrectionMeta {
    std::vector<std::string> replaced_channels {};
    double region_start_nm = 0.0;
    double region_stop_nm = 0.0;
};

struct QuantumFeedbackOptions {
    std::string materials_path = "materials.json";
    SolverBackend backend {};
    /// Anderson mixing of the correction after the first (linear) step; off:
    /// linear mixing with QUANTUM_FB_MIX throughout.
    bool accelerate = true;
    /// Settling threshold, V: on the last step's potential change and on the
    /// potential the charge mismatch it leaves would make unscreened.
    double tol_phi_V = detail::QUANTUM_FB_TOL_PHI_V;
    int max_iter = detail::QUANTUM_FB_MAX_ITER;
};

/// Alternates Schrödinger solves and Poisson re-solves with the mixed
/// bound-state charge until the potential settles within `tol_phi_V` of the
/// fixed point (or 20 iterations): the last step and the potential its
/// remaining charge mismatch would make unscreened both below it. A step
/// whose Poisson solve fails or whose iterate is farther from self-consistency
/// is not taken (shorter and linear steps are tried instead), so a loop that
/// does not settle returns the last iterate it took, or the starting result,
/// with the reason in the status's `warning` and in `quantum_feedback_warnings`.
/// Errors of the inner solves propagate. Never changes `kwargs`.
SolveResult run_quantum_feedback_loop(SolveResult start, const SimulationInput& sim,
    const std::vector<LayerSpec>& layers, const SolveKwargs& kwargs, const QuantumFeedbackOptions& opt = {});

// ============================================================== Schrödinger stage

struct AddSchrodingerOptions {
    std::string materials_path = "materials.json";
    bool compute_density = true;
    std::optional<std::string> density_omitted_reason {};
    SolverBackend backend {};
};

/// Adds `schrodinger` (and the density-omitted keys) or `schrodinger_error`
/// when the request asks for a valid window; never raises for a failed solve.
void add_schrodinger_if_requested(SolveResult& out, const SimulationInput& sim,
    const std::vector<LayerSpec>& layers, const AddSchrodingerOptions& opt = {});

namespace detail {

/// Seeds `phi_init_V` of a cold (<= 150 K) keyword set without a starting
/// potential from a converged 300 K solve of the same set, which spends the
/// run's Newton work only when it converges. A 300 K solve that does not
/// converge or refuses a value (RequestValueError) leaves the set and the
/// work as they were; its other errors pass on.
void _maybe_warm_start_cold_solve(SolveKwargs& kwargs, const SolverBackend& backend = {});

/// quantum_self_consistent and enable_schrodinger and (electrons or holes).
bool _quantum_feedback_requested(const SimulationInput& sim);

/// stop > start and stop > 0.
bool _quantum_region_is_valid(const SimulationInput& sim);

/// A region density mapped onto the Poisson nodes (0 outside) and the mask of
/// the nodes within [first, last] region depth. Throws LookupError for an
/// empty region mesh and InvalidValueError when density and mesh differ in length.
std::pair<std::vector<double>, std::vector<std::uint8_t>> _interp_region_density_to_full(
    const std::vector<double>& x_full_nm, const std::vector<double>& x_region_nm,
    const std::vector<double>& density_region_m3);

/// The largest potential (V) that a charge density (C/m^3, one value per node
/// of `r.x_nm`) sets up on its own, nothing screening it: Poisson's equation
/// -(eps phi')' = rho on the uniform mesh with the permittivities `r.eps_r`
/// (vacuum's where the record holds none) and the ends of `ends` (the surface
/// held at 0 unless it is a sheet-charge boundary, the rear held unless it is
/// open; with both ends free the rear is held). Free carriers and bound states
/// screen a charge and only shrink that potential: for the charge mismatch a
/// feedback iterate leaves it is an upper estimate of how far the iterate's
/// potential is from the loop's fixed point. Infinite for a nonzero charge on
/// a mesh of fewer than two nodes or of another length.
double unscreened_potential_V(
    const PoissonSolverResult& r, const std::vector<double>& rho, const PoissonSolveOptions& ends);

/// Bound-state minus classical charge per Poisson node (C/m^3) in the window.
std::pair<std::vector<double>, QuantumCorrectionMeta> _quantum_charge_correction_Cpm3(
    const PoissonSolverResult& out, const SchrodingerRegionResult& sch);

} // namespace detail

} // namespace quorvane
