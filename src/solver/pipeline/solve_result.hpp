// SPDX-License-Identifier: MIT
// The complete result of one solve: the Poisson solver's 42-member record
// plus the keys the solve pipeline adds (temperature, electric field, the
// terminal-bias contact keys, continuation counts, quantum-feedback status,
// the Schrödinger solution and the warning lists).
//
// Every optional key is a std::optional member (or a null shared pointer for
// `schrodinger`): absent means the key is not in the result. The pipeline
// never stores an optional key with an empty list. Readers that go by key
// name use has(), series(), scalar() and keys().
//
// Constructing one by hand (for scripted solve functions in tests):
//   SolveResult r;
//   r.x_nm = {0.0, 1.0, 2.0};
//   r.phi_V = {0.0, 0.1, 0.2};
//   r.converged = true;
//   r.residual_max = 1e-9;
#pragma once

#include "model/json_value.hpp"
#include "solver/poisson/solver_result.hpp"
#include "solver/schrodinger/region.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

/// Status of the Schrödinger-Poisson feedback (key `quantum_feedback`).
/// Which entries are present depends on the outcome:
/// - not applied (photoresponse or C-V mode): `enabled` false and `warning`;
/// - the loop raised: `enabled` true, `converged` false, `warning` with the error;
/// - invalid window: `enabled`, `converged`, `iterations` 0, `mix`, `tol_phi_V`,
///   empty `replaced_channels`, `warning`;
/// - the loop settled: every entry except `warning`;
/// - the loop ran and did not settle: `warning` as well; the three change
///   entries are absent when it took no step (the result is the dark solve).
struct QuantumFeedbackInfo {
    bool enabled = false;
    /// The potential settled (largest change of the last step < tol_phi_V, and
    /// the charge mismatch left could not move it by tol_phi_V unscreened) and
    /// the last inner Poisson solve converged.
    std::optional<bool> converged {};
    /// Number of iterations run, 0..20 (an iteration whose trial steps were
    /// all refused counts too).
    std::optional<int> iterations {};
    /// Linear mixing weight of the new charge correction (0.35).
    std::optional<double> mix {};
    /// Convergence threshold on the largest potential change and on the
    /// potential of the mismatch left, V (1e-4).
    std::optional<double> tol_phi_V {};
    /// Channels whose bound charge replaced classical charge in the last
    /// iteration, in the order "electron", "heavy_hole", "light_hole".
    std::optional<std::vector<std::string>> replaced_channels {};
    /// First and last depth of the Schrödinger region mesh, nm.
    std::optional<double> region_start_nm {};
    std::optional<double> region_stop_nm {};
    /// Largest |delta phi| over the nodes of the step that gave the result, V.
    std::optional<double> max_delta_phi_V {};
    /// Largest |delta correction| over the nodes of that step, C/m^3.
    std::optional<double> max_delta_charge_Cpm3 {};
    /// Largest |correction| applied in the last solve, C/m^3 (0 on an empty mesh).
    std::optional<double> max_charge_Cpm3 {};
    /// Why feedback was not applied, how it failed, or why it did not settle
    /// (then also in `quantum_feedback_warnings`).
    std::optional<std::string> warning {};

    bool operator==(const QuantumFeedbackInfo&) const = default;
};

/// Result of `run_poisson`. The base holds the solver keys (always present);
/// the members below are the pipeline's keys, named exactly like them.
struct SolveResult : PoissonSolverResult {
    SolveResult() = default;
    /// A result made of a solver record, with no pipeline key yet.
    explicit SolveResult(PoissonSolverResult solver_keys)
        : PoissonSolverResult(std::move(solver_keys))
    {
    }

    // ---- temperature and field (always present in a pipeline result)
    double temperature_K = 300.0; ///< the request's temperature, K
    std::vector<double> Efield_Vpcm {}; ///< E = -dphi/dx per node, V/cm

    // ---- contact keys (terminal-bias mode only)
    std::optional<std::string> contact_mode {}; ///< "layer_contact_faces"
    std::optional<int> contact_layer_top_index {}; ///< always 0
    std::optional<int> contact_layer_bottom_index {}; ///< number of layers - 1
    std::optional<double> V_top_V {}; ///< requested top terminal voltage, V
    std::optional<double> V_bottom_V {}; ///< requested bottom terminal voltage, V
    std::optional<std::string> contact_voltage_convention {}; ///< "electrical_terminal_voltage"
    std::optional<std::string> contact_top_role {}; ///< "n", "p", "intrinsic" or "gate"
    std::optional<std::string> contact_bottom_role {};
    std::optional<double> Fn_contact_eV; ///< n/p pair only: -(voltage of the n terminal), eV
    std::optional<double> Fp_contact_eV; ///< n/p pair only: -(voltage of the p terminal), eV

    // ---- continuation keys (surface-model mode, after a rescue; at most one)
    std::optional<int> bias_continuation_steps {}; ///< 1..80
    std::optional<int> barrier_continuation_steps {}; ///< 1..80

    // ---- quantum keys (surface-model mode, feedback requested)
    std::optional<QuantumFeedbackInfo> quantum_feedback {};
    /// Mixed fixed charge given to the loop's last Poisson solve, C/m^3 per node.
    std::optional<std::vector<double>> quantum_feedback_charge_Cpm3 {};
    /// After quantum feedback, n_m3 and p_m3 hold on the replaced channels' nodes
    /// the bound-state densities the solution holds; the last Poisson solve's
    /// classical densities stay here (m^-3, per node; absent without feedback).
    std::optional<std::vector<double>> n_classical_m3 {};
    std::optional<std::vector<double>> p_classical_m3 {};

    // ---- Schrödinger keys (only when the Schrödinger stage ran)
    std::shared_ptr<const SchrodingerRegionResult> schrodinger {}; ///< null: key absent
    std::optional<std::string> schrodinger_error {}; ///< "<ErrorKind>: <message>"
    std::optional<bool> schrodinger_density_omitted {}; ///< always true when present
    std::optional<std::string> schrodinger_density_omitted_reason {};

    // ---- warning keys (each only when its list is not empty)
    std::optional<std::vector<std::string>> gradient_warnings {};
    std::optional<std::vector<std::string>> bgn_warnings {};
    std::optional<std::vector<std::string>> contact_warnings {};
    /// Why the quantum feedback did not settle, and which iterate the result is.
    std::optional<std::vector<std::string>> quantum_feedback_warnings {};

    // ---- photoresponse keys: written only by the separate photoresponse
    // edition, never in this build; readers treat them as optional.
    std::optional<std::vector<double>> dark_Ec_eV {};
    std::optional<std::vector<double>> dark_Ev_eV {};
    std::optional<std::vector<double>> dark_Ec_abs_eV {};
    std::optional<std::vector<double>> dark_Ev_abs_eV {};
    std::optional<JsonValue> illumination {}; ///< map; "G_cm3ps" per node
    std::optional<JsonValue> photo; ///< photoresponse block (map)
    std::optional<std::string> illumination_error {};

    /// Optional text a C-V point may carry; never written by the pipeline.
    std::optional<std::string> flag {};

    // ---- lookup by key name

    /// Every key name this record knows, solver keys first, in the order in
    /// which the pipeline adds them.
    static const std::vector<std::string_view>& all_keys();
    /// True when `key` names a key of the record that is present and holds a
    /// value. The solver keys are always in the result, but six of them may
    /// hold "not given" (`Fn_eV`, `Fp_eV`, `Fn_abs_eV`, `Fp_abs_eV`,
    /// `substrate_reservoir`, `external_charge_Cpm3`); like the solver's own
    /// record, has() is false for those, so a reader that tests has() may read
    /// the value. An optional pipeline key is true exactly when present.
    bool has(std::string_view key) const;
    /// The keys for which has() is true, in the order of all_keys(). A plain
    /// surface-model solve (no substrate row, no quasi-Fermi profile or pin,
    /// no fixed charge) gives 34 solver keys, `temperature_K` and `Efield_Vpcm`.
    std::vector<std::string_view> keys() const;
    /// The per-node real array under `key` (solver arrays, `Efield_Vpcm`,
    /// `quantum_feedback_charge_Cpm3`, the dark band edges), or nullptr when
    /// the key is absent or not a per-node real array.
    const std::vector<double>* series(std::string_view key) const;
    /// A numeric scalar key as a double (integers and flags converted), or
    /// nullopt when absent or not a scalar.
    std::optional<double> scalar(std::string_view key) const;
    /// A text key (`contact_mode`, the roles, `schrodinger_error`, ...), or nullptr.
    const std::string* text(std::string_view key) const;
    /// A warning-list key (`gradient_warnings`, `bgn_warnings`,
    /// `contact_warnings`, `quantum_feedback_warnings`), or nullptr when absent.
    const std::vector<std::string>* lines(std::string_view key) const;
};

/// The name with which an error of each kind begins a recorded failure text
/// ("RequestValueError" for the user's, "InvalidValueError", "LookupError",
/// "MissingFileError", "Error"; other
/// standard exceptions by their family: "InvalidArgument", "OutOfRangeError",
/// "LogicError", "OutOfMemoryError", "RuntimeError").
std::string error_kind_name(const std::exception& e);
/// error_kind_name(e) + ": " + e.what().
std::string error_text(const std::exception& e);

/// The Schrödinger region input of a pipeline result, its temperature included.
inline SchrodingerPoissonInput schrodinger_input_from(const SolveResult& r)
{
    return schrodinger_input_from(static_cast<const PoissonSolverResult&>(r), r.temperature_K);
}

} // namespace quorvane
