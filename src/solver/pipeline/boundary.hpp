// SPDX-License-Identifier: MIT
// From a solve request to the Poisson solver's inputs, and the dark solves
// built on them: solver layers and the rear reservoir, the keyword set of
// each surface model, the surface-model solve with its bias and barrier
// continuation walks, and the solve between two biased terminals with its
// roles, flat quasi-Fermi levels, process-wide warm-start cache and small-step
// bias walk.
//
// The Poisson and Schrödinger solvers are reached through a SolverBackend:
// left empty it calls the real solvers; tests put scripted stand-ins in it.
#pragma once

#include "model/simulation_input.hpp"
#include "solver/poisson/multilayer.hpp"
#include "solver/schrodinger/region.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

// ============================================================== injection point

/// One Poisson solve: `solve_stack_surface_bending(materials_path, layers, options)`.
using PoissonSolveFn = std::function<PoissonSolverResult(
    const std::string& materials_path, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options)>;
/// One Schrödinger region solve: `solve_schrodinger_region(input, options)`.
using SchrodingerSolveFn = std::function<std::shared_ptr<const SchrodingerRegionResult>(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options)>;

/// Materials databases loaded during one run, by path. The file is read once
/// per run instead of once per solver call; a new run reads it anew.
struct MaterialsCache {
    std::vector<std::pair<std::string, std::shared_ptr<const MaterialDB>>> loaded {};
};

/// The solvers a pipeline run calls. An empty member calls the real solver.
/// Every stage of one run (direct solve, walks, warm start, feedback loop,
/// Schrödinger stage, terminal-bias attempts) goes through the same backend.
struct SolverBackend {
    PoissonSolveFn poisson {};
    SchrodingerSolveFn schrodinger {};
    /// Set by run_poisson for the duration of one run; null: every load reads the file.
    std::shared_ptr<MaterialsCache> materials_cache {};

    /// The database at `path`, from the run's cache when there is one.
    std::shared_ptr<const MaterialDB> load_materials(const std::string& path) const;

    PoissonSolverResult solve_poisson(
        const std::string& materials_path, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options) const;
    std::shared_ptr<const SchrodingerRegionResult> solve_schrodinger(
        const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options) const;
};

// ============================================================== constants

inline constexpr double CV_SOLVE_TOL = 1e-6; ///< solver tolerance of a C-V point
inline constexpr double BIAS_WALK_STEP_V = 0.25; ///< largest bias step of the bias continuation, V
inline constexpr int BIAS_WALK_MAX_STEPS = 80;
inline constexpr double BARRIER_WALK_STEP_EV = 0.25; ///< largest barrier step, eV
inline constexpr int BARRIER_WALK_MAX_STEPS = 80;
/// Terminal-bias walk: largest step (V) and most steps.
inline constexpr double TERMINAL_WALK_STEP_V = 0.02;
inline constexpr int TERMINAL_WALK_MAX_STEPS = 60;

/// The node depths of the Poisson mesh of a stack of total thickness
/// `total_nm`: mesh_node_count(total_nm, dx_nm) values evenly from 0 to the
/// total, the solver's own mesh. Throws the node count's InvalidValueError.
std::vector<double> stack_node_depths(double total_nm, double dx_nm);

// ============================================================== solver layers

/// One LayerSpec per request layer, surface first (user naming -> solver naming).
std::vector<LayerSpec> layerspecs_from_sim(const SimulationInput& sim);
/// The rear reservoir as a 1.0 nm uniform LayerSpec; nullopt without a
/// substrate row or with an open rear.
std::optional<LayerSpec> substrate_layerspec_from_sim(const SimulationInput& sim);
/// True exactly when the substrate row is "substrate: open".
bool _rear_is_open(const SimulationInput& sim);

/// Whether a layer end (or the reservoir) is a hole ("p": NA > ND) or an
/// electron ("n": ND > NA) reservoir; any kind other than "p" tests as "n".
bool _has_doped_reservoir(const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer,
    std::string_view kind);
bool _has_p_type_reservoir(const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer);
bool _has_n_type_reservoir(const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer);

// ============================================================== keyword sets

/// The complete argument set of one `solve_stack_surface_bending` call: the
/// materials path, the meshed layers and the options. Options a surface
/// model does not set keep the solver's defaults.
struct SolveKwargs {
    std::string materials_path = "materials.json";
    std::vector<LayerSpec> layers {};
    PoissonSolveOptions options {};
};

struct BuildSolveKwargsOptions {
    std::string materials_path = "materials.json";
    std::vector<LayerSpec> layers {};
    double dx_nm = 1.0;
};

/// Message of a value the keyword set needs as a number that is unset; like
/// the conversion it stands for, it names no field.
inline constexpr std::string_view NUMBER_CONVERSION_NONE_MESSAGE
    = "float() argument must be a string or a real number, not 'NoneType'";

/// The keyword set of the request's surface model (SCHOTTKY, OHMIC, PINNED,
/// S_CHARGE, PHOTO). Throws InvalidValueError "Unknown boundary condition"
/// for another type, and NUMBER_CONVERSION_NONE_MESSAGE for a value the model
/// needs that is unset (nothing is defaulted).
SolveKwargs build_solve_kwargs_non_contact(const SimulationInput& sim, const BuildSolveKwargsOptions& opt);

// ============================================================== surface-model solve

/// Direct solve; when it fails, the bias walk and then the barrier walk.
/// Returns the direct result, a rescued result (with its step count key) or
/// the failed direct result. Never changes `kwargs`.
SolveResult solve_non_contact(const SolveKwargs& kwargs, const SolverBackend& backend = {});
/// Ramps contact_voltage_V from 0 to its target; nullopt when not applicable
/// (zero or non-finite target) or when a step fails.
std::optional<SolveResult> _bias_continuation(
    const SolveKwargs& kwargs, const PoissonSolverResult& failed, const SolverBackend& backend = {});
/// Ramps schottky_Bn_eV from the flat-band barrier of the failed result to its
/// target; nullopt when not applicable (no barrier, unreadable or non-finite
/// data, target within 1e-9 eV) or when a step fails.
std::optional<SolveResult> _barrier_continuation(
    const SolveKwargs& kwargs, const PoissonSolverResult& failed, const SolverBackend& backend = {});

// ============================================================== terminal-bias solve

/// True when both terminal voltages of the request are given.
bool has_terminal_bias(const SimulationInput& sim);

/// (donor, acceptor) density in cm^-3 at a contacted face: "bottom" reads the
/// `_end` values where set; any other face the base values.
std::pair<double, double> _endpoint_doping_cm3(const LayerSpec& layer, std::string_view face);
/// "gate" for an insulator, else "n", "p" or "intrinsic" by the face's doping.
/// Throws the database's LookupError for an unknown material.
std::string _terminal_role(const LayerSpec& layer, std::string_view face, const MaterialDB& mats);

/// Flat quasi-Fermi levels of an n/p terminal pair: Fn = -Vn and Fp = -Vp (eV)
/// at every node; a pair of nullopt for any other pair of roles.
std::pair<std::optional<std::vector<double>>, std::optional<std::vector<double>>> flat_selective_qfl(
    std::string_view top_role, std::string_view bottom_role, double Vtop, double Vbot, std::size_t npts);

/// Rounds to 12 decimals (cache-key normalisation); nullopt stays nullopt.
std::optional<double> _cache_float(std::optional<double> value);

/// The cached identity of one layer (mobilities excluded).
struct CacheLayerKey {
    std::string material_name {};
    std::optional<double> thickness_nm {};
    std::optional<double> x {};
    std::optional<double> x_end {};
    std::optional<std::string> x_grad_mode {};
    std::optional<double> ND_cm3 {};
    std::optional<double> ND_cm3_end {};
    std::optional<std::string> ND_grad_mode {};
    std::optional<double> NA_cm3 {};
    std::optional<double> NA_cm3_end {};
    std::optional<std::string> NA_grad_mode {};
    std::optional<double> dopant_depth_eV {};

    bool operator==(const CacheLayerKey&) const = default;
};
std::optional<CacheLayerKey> _cache_layer_key(const std::optional<LayerSpec>& layer);

/// Identity of a terminal-bias structure and its settings (not the voltages).
struct TerminalBiasCacheKey {
    std::vector<CacheLayerKey> layers {};
    std::optional<CacheLayerKey> substrate {};
    std::optional<double> dx_nm {};
    std::optional<double> temperature_K {};
    bool include_electrons = true;
    bool include_holes = true;
    bool fully_ionized = true;
    bool cv_mode = false;
    bool cv_high_frequency = false;
    std::string top_role {};
    std::string bottom_role {};

    bool operator==(const TerminalBiasCacheKey&) const = default;
};

/// The process-wide warm-start cache of the terminal-bias solve: the last
/// converged solve of any structure. Unlocked: solves must not run concurrently.
struct RunCache {
    std::optional<TerminalBiasCacheKey> key {};
    std::optional<std::vector<double>> phi_V {};
    std::optional<std::vector<double>> x_nm {};
    double Vtop = 0.0;
    double Vbot = 0.0;

    /// Back to the program-start state (tests).
    void clear() { *this = RunCache{}; }
};
inline RunCache run_cache;

struct ContactFacesOptions {
    std::string materials_path = "materials.json";
    std::vector<LayerSpec> layers {};
    double dx_nm = 1.0;
    /// The caller's warning list: at most one line is appended, and a
    /// non-empty list is stored as the result's `contact_warnings`.
    std::vector<std::string>* contact_warnings = nullptr;
    SolverBackend backend {};
};

/// The dark solve between the two terminals (both terminal voltages given),
/// with the contact keys. Throws InvalidValueError for a missing terminal
/// voltage or an empty layer list; the database's LookupError for an unknown
/// material; the solver's errors pass through.
SolveResult solve_contact_faces_mode(const SimulationInput& sim, const ContactFacesOptions& opt);

struct ContactThicknessOptions {
    std::string material_name {};
    std::optional<double> x {};
    double T_K = 300.0;
    double majority_cm3 = 0.0;
    double dx_nm = 1.0;
    double n_screen = 5.0;
    int min_points = 6;
    double tmax_nm = 50.0;
};
/// Contact thickness of n_screen Debye lengths, floored at (min_points - 1)
/// spacings and capped at tmax_nm, and a warning below 1e16 cm^-3 majority.
std::pair<double, std::optional<std::string>> _contact_thickness_nm_debye(
    const MaterialDB& mats, const ContactThicknessOptions& opt);

} // namespace quorvane
