// SPDX-License-Identifier: MIT
// The solve request: layer rows as entered (surface layer first), the surface
// boundary condition, solve options, terminal voltages, an optional rear
// reservoir and open extension data; plus the C-V sweep settings record with
// its map form, and the downgrade of ill-posed logarithmic gradings.
//
// The records are plain data and check nothing; validation lives in the
// structure editor, in sanitize_gradient_modes and in the solve pipeline.
#pragma once

#include "model/json_value.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

/// Surface model of a request. The text values are what displays and stores use.
enum class BoundaryType {
    SCHOTTKY, ///< "schottky": Schottky contact (barrier_height_eV, contact_voltage_V)
    OHMIC, ///< "ohmic": ohmic contact (contact_voltage_V); also the contact-bias model
    PINNED, ///< "pinned": Fermi level pinned at the surface (surface_field_Vpcm, in eV)
    S_CHARGE, ///< "surface charge": fixed surface sheet density (surface_ns_cm2)
    PHOTO, ///< "photo": photoresponse model of the separate photocathode edition
};

/// "schottky", "ohmic", "pinned", "surface charge" or "photo".
std::string_view to_string(BoundaryType t);
/// Inverse of to_string (exact text); throws InvalidValueError for any other text.
BoundaryType boundary_type_from_string(std::string_view text);

/// One layer as entered in the layer table. A graded quantity is a triple:
/// the plain field is the surface-side value, `_end` the substrate-side value,
/// `_grad_mode` "lin" or "ln". `material` and `thickness_nm` are required.
struct LayerInput {
    std::string material {}; ///< material name in the materials database
    double thickness_nm = 0.0; ///< layer thickness, nm
    std::optional<double> alloy_fraction {}; ///< surface-side mole fraction, 0..1
    std::optional<double> alloy_fraction_end {}; ///< substrate-side mole fraction
    std::optional<std::string> alloy_grad_mode {};
    double Na_cm3 = 0.0; ///< acceptor density, surface side, cm^-3
    std::optional<double> Na_cm3_end {};
    std::optional<std::string> Na_grad_mode {};
    double Nd_cm3 = 0.0; ///< donor density, surface side, cm^-3
    std::optional<double> Nd_cm3_end {};
    std::optional<std::string> Nd_grad_mode {};
    std::optional<double> dopant_depth_eV {}; ///< dopant binding energy entered for the layer, eV
    std::optional<double> Ef_eV {}; ///< contact voltage entered for the layer, V (not an energy)
    std::optional<double> mu_p_cm2Vs {}; ///< hole mobility, cm^2/Vs
    std::optional<double> mu_n_cm2Vs {}; ///< electron mobility, cm^2/Vs
    std::optional<double> tau_mult {}; ///< lifetime multiplier, surface side (photoresponse edition)
    std::optional<double> tau_mult_end {};
    std::optional<std::string> tau_grad_mode {};
    std::optional<double> quality_tau_srh_s {}; ///< per-layer SRH quality lifetime, s
    std::optional<std::string> other {}; ///< free text, read by nothing

    bool operator==(const LayerInput&) const = default;
};

/// The semi-infinite rear reservoir of a "substrate: Material" row (not meshed).
struct SubstrateInput {
    std::string material {}; ///< reservoir material; empty for an open rear
    std::optional<double> alloy_fraction {}; ///< mole fraction, 0..1
    double Na_cm3 = 0.0;
    double Nd_cm3 = 0.0;
    std::optional<double> dopant_depth_eV {};
    std::optional<double> contact_voltage_V {}; ///< rear contact voltage entered on the row, V
    bool rear_open = false; ///< "substrate: open": zero-field rear boundary

    bool operator==(const SubstrateInput&) const = default;
};

/// The fields of a BoundaryConditions, given by name at construction.
struct BoundaryConditionsFields {
    BoundaryType bc_type = BoundaryType::SCHOTTKY; ///< surface model (required)
    std::optional<double> barrier_height_eV {}; ///< Schottky barrier height, eV
    std::optional<double> contact_voltage_V {}; ///< surface contact voltage, V
    std::optional<double> Ef_minus_Ei_eV {}; ///< carried, read by nothing
    std::optional<double> surface_value {}; ///< same quantity as surface_field_Vpcm
    std::optional<double> surface_ns_cm2 {}; ///< surface sheet density, cm^-2
    std::optional<double> surface_field_Vpcm {}; ///< pinning energy in eV (PINNED, PHOTO)
    bool cv_mode = false; ///< set by the C-V runner on per-bias requests
    bool cv_high_frequency = true;
    bool freeze_minority = false;

    bool operator==(const BoundaryConditionsFields&) const = default;
};

/// The surface boundary condition of one request. Construction mirrors the
/// surface value: when exactly one of `surface_value` and
/// `surface_field_Vpcm` is given the other takes its value (0.0 counts as
/// given). Later assignments are not mirrored.
///   BoundaryConditions bc({.bc_type = BoundaryType::PINNED, .surface_field_Vpcm = 0.25});
struct BoundaryConditions : BoundaryConditionsFields {
    BoundaryConditions(BoundaryConditionsFields fields); // NOLINT: implicit on purpose
    BoundaryConditions(BoundaryType type); // NOLINT: bc_type alone

    bool operator==(const BoundaryConditions&) const = default;
};

/// Solve options of one request.
struct SimulationOptions {
    double temperature_K = 300.0;
    bool fully_ionized = true;
    bool include_electrons = true;
    bool include_holes = true;
    bool enable_cv = false; ///< the form's C-V option; the solve does not read it
    bool enable_schrodinger = false;
    double schrodinger_start_nm = 0.0;
    double schrodinger_stop_nm = 0.0;
    double schrodinger_mesh_nm = 0.1;
    bool use_direct_gap = false; ///< electron channel uses the direct (Gamma) edge
    bool quantum_self_consistent = false;
    double mesh_dx_nm = 0.5; ///< Poisson mesh spacing, nm

    bool operator==(const SimulationOptions&) const = default;
};

/// One solve request. `layers`, `boundary` and `options` are required.
struct SimulationInput {
    std::vector<LayerInput> layers {}; ///< surface layer first
    BoundaryConditions boundary;
    SimulationOptions options {};
    std::optional<double> top_contact_V {}; ///< both set: terminal-bias mode
    std::optional<double> bottom_contact_V {};
    std::optional<SubstrateInput> substrate {};
    /// Open data for other parts ("material_notes": list of texts, ...). Each
    /// request owns its own map; copies are deep.
    JsonValue extensions {};

    /// Initial potential per Poisson node (V), set only by the C-V runner on its
    /// per-bias copies. Not part of equality.
    std::optional<std::vector<double>> _phi_init_V {};

    /// Compares the declared fields only (not _phi_init_V).
    bool operator==(const SimulationInput& o) const;
};

/// Contact model of a C-V sweep.
enum class CVContactType {
    SCHOTTKY_OHMIC, ///< "schottky_ohmic": Schottky top contact, ohmic rear
    IDEAL_OHMIC_OHMIC, ///< "ideal_ohmic_ohmic": both terminals ohmic (stored earlier as "ohmic_ohmic")
    HF_MOS_MIS, ///< "hf_mos_mis": high-frequency MOS / MIS structure
};
/// "schottky_ohmic", "ideal_ohmic_ohmic" or "hf_mos_mis".
std::string_view to_string(CVContactType t);
/// The contact model of a text, trimmed and in any letter case; an empty text is
/// "schottky_ohmic" and "ohmic_ohmic" the ideal ohmic pair. Throws
/// InvalidValueError "Unsupported CV contact type '<text>'." for any other text.
CVContactType cv_contact_type_from_string(std::string_view text);

/// How the C-V runner turns the terminal charge into a capacitance.
enum class CapMethod {
    PCHIP, ///< "pchip": derivative of the monotone piecewise-cubic Hermite interpolant
    FINITE_DIFF, ///< "finite_diff": finite differences
};
std::string_view to_string(CapMethod m);
/// Exactly "pchip" is PCHIP; any other text (other letter case included) selects finite differences.
CapMethod cap_method_from_string(std::string_view text);

/// Side of the Schottky contact ("top" or "bottom"); stored, read by no solve.
enum class SchottkySide { TOP, BOTTOM };
std::string_view to_string(SchottkySide s);
/// Exact text; throws InvalidValueError for any other text.
SchottkySide schottky_side_from_string(std::string_view text);

/// Reference-position mode of a C-V sweep ("midpoint"); stored, read by no solve.
enum class ReferenceMode { MIDPOINT };
std::string_view to_string(ReferenceMode m);
/// Exact text; throws InvalidValueError for any other text.
ReferenceMode reference_mode_from_string(std::string_view text);

/// Configuration of one C-V sweep. Voltages are V = V_top - V_bottom.
struct CVSettings {
    double v_start = 0.0;
    double v_stop = -1.0;
    double v_step = -0.02;
    bool cv_only = true;
    ReferenceMode x_ref_mode = ReferenceMode::MIDPOINT;
    std::optional<double> x_ref_nm {};
    int store_profiles_every = 0;
    bool accumulation_guard = true;
    double ns_jump_factor = 50.0;
    CVContactType contact_type = CVContactType::SCHOTTKY_OHMIC;
    double contact_thickness_nm = 1.0;
    double contact_doping_cm3 = 1e20;
    double schottky_barrier_height_eV = 0.8;
    bool flatband_auto_barrier = false;
    SchottkySide schottky_side = SchottkySide::TOP;
    CapMethod cap_method = CapMethod::PCHIP;
    bool cv_high_frequency = true;
    int max_consecutive_failures = 3;
    double max_sweep_seconds = 180.0; ///< 0 switches the time limit off

    bool operator==(const CVSettings&) const = default;

    /// The map form: the 19 field names in field order; unset x_ref_nm is
    /// null; "cv_high_frequency" is always true.
    nlohmann::ordered_json to_dict() const;

    /// Builds a record from a map form. Absent keys take the defaults; extra
    /// keys are ignored; the four texts are read with their from_string
    /// ("ohmic_ohmic" becomes "ideal_ohmic_ohmic", a cap_method other than
    /// "pchip" finite differences); cv_high_frequency is always on. Numbers accept numbers, booleans and
    /// numeric texts; integers truncate toward zero and accept whole-number
    /// texts; flags take the value's truth; x_ref_nm is kept as stored (a
    /// number, or a numeric text; any other value leaves it unset) and never
    /// fails. Throws InvalidValueError naming the key on the first value that
    /// does not convert (also for a map that is not an object).
    static CVSettings from_dict(const nlohmann::ordered_json& d);
};

/// Rewrites every ill-posed logarithmic grading ("ln", trimmed and any case,
/// with an end value set and a base or end value that is unset, NaN or <= 0)
/// of the layers to "lin", in place, and returns one warning line per change,
/// by layer and in the order composition, acceptor doping, donor doping,
/// lifetime multiplier.
std::vector<std::string> sanitize_gradient_modes(std::vector<LayerInput>& layers);
/// As above; an unset list (nullptr) gives no lines.
std::vector<std::string> sanitize_gradient_modes(std::vector<LayerInput>* layers);

} // namespace quorvane
