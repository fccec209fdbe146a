// SPDX-License-Identifier: MIT
// The dark solve between two biased terminals: terminal roles, flat
// quasi-Fermi levels, the process-wide warm-start cache, the small-step bias
// walk and the contact thickness.
#pragma once

#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"
#include "solver/pipeline/solver_backend.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

/// Terminal-bias walk: largest step (V) and most steps.
inline constexpr double TERMINAL_WALK_STEP_V = 0.02;
inline constexpr int TERMINAL_WALK_MAX_STEPS = 60;

/// What a contacted face of the stack is to the terminal-bias solve.
enum class TerminalRole {
    N, ///< "n": electron reservoir (donors outnumber acceptors at the face)
    P, ///< "p": hole reservoir
    INTRINSIC, ///< "intrinsic": neither dopant outnumbers the other
    GATE, ///< "gate": an insulator layer
};
/// "n", "p", "intrinsic" or "gate" (the result's contact role keys).
std::string_view to_string(TerminalRole r);

/// Face of a layer that a terminal touches.
enum class ContactFace {
    TOP, ///< the surface-side face: the layer's base values
    BOTTOM, ///< the substrate-side face: the `_end` values where set
};

/// True when both terminal voltages of the request are given.
bool has_terminal_bias(const SimulationInput& sim);

/// Flat quasi-Fermi levels of an n/p terminal pair: Fn = -Vn and Fp = -Vp (eV)
/// at every node; a pair of nullopt for any other pair of roles.
std::pair<std::optional<std::vector<double>>, std::optional<std::vector<double>>> flat_selective_qfl(
    TerminalRole top_role, TerminalRole bottom_role, double Vtop, double Vbot, std::size_t npts);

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
    TerminalRole top_role = TerminalRole::INTRINSIC;
    TerminalRole bottom_role = TerminalRole::INTRINSIC;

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
    void clear() { *this = RunCache {}; }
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

} // namespace quorvane
