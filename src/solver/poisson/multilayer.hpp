// SPDX-License-Identifier: MIT
// The nonlinear one-dimensional Poisson solver of a layered semiconductor
// stack: the solver's layer record, the meshing of a stack into per-node
// arrays, band-gap narrowing, and Poisson1DSolver with its surface models,
// damped Newton iteration and result record.
//
// Units: depths in nm on the record side and m inside the solver, densities
// in cm^-3 on the layer side and m^-3 inside, energies in eV on one absolute
// scale whose zero is the conduction-band edge of a material with dec_eV = 0
// at zero potential. A band edge at potential phi (V) lies at its base value
// minus phi. Node 0 is the surface, node N-1 the rear.
#pragma once

#include "model/materials_db.hpp"
#include "solver/poisson/physics.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// ============================================================== layer record

/// One solver layer, surface layer first in a stack. The plain value of a
/// graded quantity is its surface-side value, the `_end` value the
/// substrate-side one. Treat as immutable once built (pass by const&).
struct LayerSpec {
    std::string material_name {}; ///< name in the materials database (legacy names resolve)
    double thickness_nm = 0.0; ///< required: physical thickness, nm
    std::optional<double> x {}; ///< surface-side alloy fraction, 0..1
    std::optional<double> x_end {}; ///< substrate-side alloy fraction
    std::optional<std::string> x_grad_mode {}; ///< "lin" (unset) or "ln"
    double ND_cm3 = 0.0; ///< donor density, surface side, cm^-3
    std::optional<double> ND_cm3_end {}; ///< donor density, substrate side
    std::optional<std::string> ND_grad_mode {}; ///< unset means "ln"
    double NA_cm3 = 0.0; ///< acceptor density, surface side, cm^-3
    std::optional<double> NA_cm3_end {};
    std::optional<std::string> NA_grad_mode {};
    std::optional<double>
        dopant_depth_eV {}; ///< binding energy of both dopant kinds, replaces the material's
    std::optional<double> contact_V {}; ///< carried only; contact voltages reach the solver as options
    std::optional<double> Ed_bind_eV {}; ///< carried only
    std::optional<double> Ea_bind_eV {}; ///< carried only
    std::optional<double> mu_n_cm2Vs {}; ///< electron mobility entered on the layer
    std::optional<double> mu_p_cm2Vs {}; ///< hole mobility entered on the layer
};

/// Optional material parameter: `mat.get(key)` without composition, nullopt on
/// any failure (unset field, unknown key, ternary without composition, no material).
std::optional<double> _material_opt(const MaterialLike* mat, const std::string& key);

// ============================================================== meshing

/// The meshed stack: per-node arrays from the surface node (index 0) to the
/// deepest node, except `dx_m`. Members in their fixed order.
struct StackArrays {
    std::vector<double> x_nm {}; ///< node depth, nm; first 0, last the total thickness
    double dx_m = 0.0; ///< uniform node spacing, m
    std::vector<double> eps_r {}; ///< relative permittivity
    std::vector<double> Eg_eV {}; ///< band gap at T_K after band-gap narrowing, eV
    std::vector<double> dec_eV {}; ///< conduction-band offset, eV
    std::vector<double> me {}; ///< electron effective mass, m0
    std::vector<double> val {}; ///< conduction-band valley degeneracy
    std::vector<double> mh {}; ///< heavy-hole mass, m0
    std::vector<double> mlh {}; ///< light-hole mass, m0
    std::vector<double> ND_cm3 {}; ///< donor density, cm^-3
    std::vector<double> NA_cm3 {}; ///< acceptor density, cm^-3
    std::vector<double> Ed_bind_eV {}; ///< donor binding energy, eV
    std::vector<double> Ea_bind_eV {}; ///< acceptor binding energy, eV
    std::vector<double> Ed_ref_cm3 {}; ///< donor Mott reference density, cm^-3 (+inf: none)
    std::vector<double> Ea_ref_cm3 {}; ///< acceptor Mott reference density, cm^-3
    std::vector<double> ioniz_c {}; ///< exponent of the full-ionisation blend
    std::vector<std::uint8_t> use_schenk {}; ///< material gives its own ionisation parameters
    std::vector<double> mu_n_cm2Vs {}; ///< layer's electron mobility, NaN where none
    std::vector<double> mu_p_cm2Vs {}; ///< layer's hole mobility, NaN where none
    std::vector<std::uint8_t> is_insulator {}; ///< node of an insulator layer
    std::vector<double> dEg_bgn_eV {}; ///< gap before narrowing minus gap after, eV
    /// Valence density-of-states mass the material gives (m0), NaN where it
    /// gives none and Nv follows from mh and mlh.
    std::vector<double> mh_dos {};

    std::size_t size() const { return x_nm.size(); }
};

struct BuildStackArraysOptions {
    double dx_nm = 1.0; ///< requested spacing, nm (> 0)
    long long max_points = 200000; ///< ceiling on the node count (a floor of 3 wins)
    double T_K = 300.0; ///< temperature of the band gaps, K
};

/// Node count of the uniform stack mesh: N = round(total_nm / dx_nm) + 1 (halves
/// to the even neighbour), clamped to [3, max_points], the floor of 3 winning
/// over `max_points`. Throws InvalidValueError "dx_nm must be > 0" for a spacing
/// that is not > 0 and an error naming the total when it is not finite.
std::size_t mesh_node_count(double total_nm, double dx_nm, long long max_points = 200000);

/// Meshes `layers` (surface first, at least one) into N = max(3, min(round(total/dx) + 1,
/// max_points)) uniform nodes. A node on an interface belongs to the deeper layer.
/// Throws InvalidValueError ("dx_nm must be > 0", log-grading endpoints, no layers,
/// non-finite thickness) and the database's LookupError for an unknown material.
StackArrays build_stack_arrays(
    const MaterialDB& mats, const std::vector<LayerSpec>& layers, const BuildStackArraysOptions& opt = {});

// ============================================================== band-gap narrowing

/// Narrowing coefficients of a material: onset N0 (cm^-3), slope A (eV/decade),
/// cap dEg_max (eV). Either one value each (`per_node` false) or one per node.
struct BgnParams {
    std::vector<double> N0 {};
    std::vector<double> A {};
    std::vector<double> dEg_max {};
    bool per_node = false;

    double N0_at(std::size_t i) const { return per_node ? N0[i] : N0[0]; }
    double A_at(std::size_t i) const { return per_node ? A[i] : A[0]; }
    double dEg_max_at(std::size_t i) const { return per_node ? dEg_max[i] : dEg_max[0]; }
};

/// The material's narrowing coefficients, blended per node with GaAs's for
/// AlGaAs when node compositions are given; nullopt when the material has no
/// complete entry. An onset density that is not a finite positive number
/// counts as no entry (its logarithm would give an infinite or NaN gap).
std::optional<BgnParams> _bgn_params_for_nodes(
    const MaterialLike& mat, const MaterialDB* mats, const std::optional<std::vector<double>>& x_nodes);

/// One line per material that is doped above `threshold` (cm^-3) somewhere in
/// the stack but has no narrowing entry, sorted by name.
std::vector<std::string> bgn_coverage_warnings(const std::vector<LayerSpec>& layers, const MaterialDB& mats,
    double threshold = detail::BGN_WARN_DOPING_CM3);

// ============================================================== solver records

/// The semi-infinite substrate reservoir condensed to its rear bulk node.
struct SubstrateReservoirInfo {
    std::string material {};
    std::optional<double> x {}; ///< alloy fraction, nullopt without one
    double Eg_eV = 0.0;
    double dec_eV = 0.0;
    double ND_m3 = 0.0;
    double NA_m3 = 0.0;
    double Nc_m3 = 0.0;
    double Nv_m3 = 0.0;
    double Ed_bind_eV = 0.0;
    double Ea_bind_eV = 0.0;
    double Ed_ref_cm3 = 0.0; ///< stays in cm^-3
    double Ea_ref_cm3 = 0.0; ///< stays in cm^-3
    double ioniz_c = 1.0;
    bool use_schenk = false;
};

/// Options of `Poisson1DSolver::solve` and `solve_stack_surface_bending`.
/// `tol` and `max_iter` left unset take the entry's own default (solve: 1e-8
/// and 3000; solve_stack_surface_bending: 1e-6 and 1000).
struct PoissonSolveOptions {
    double T = 300.0; ///< temperature, K (finite, > 0)
    std::optional<double> Delta_pin_eV = 0.0; ///< pinning energy above the intrinsic level at the surface, eV
    std::optional<double> schottky_Bn_eV {}; ///< Schottky barrier height, eV
    bool ohmic_contact = false;
    std::optional<double> contact_voltage_V = 0.0; ///< applied surface voltage, V
    std::optional<double> surface_ns_cm2 {}; ///< surface electron sheet density, cm^-2
    std::optional<double> surface_Qs_Cpm2 {}; ///< surface sheet charge, C/m^2; wins over surface_ns_cm2
    bool cv_mode = false;
    bool cv_high_frequency = false;
    bool freeze_minority = false;
    bool pin_hole_qfl_to_metal = false;
    bool pin_electron_qfl_to_metal = false;
    double dx_nm = 1.0; ///< requested mesh spacing, nm
    std::optional<double> tol {}; ///< residual tolerance, C/m^3
    std::optional<int> max_iter {}; ///< Newton iteration limit (>= 1)
    bool include_electrons = true;
    bool include_holes = true;
    bool fully_ionized = true;
    std::optional<double> phi0_V {}; ///< prescribed surface potential, V
    std::optional<double> phiL_V {}; ///< rear potential, V (unset: 0)
    std::optional<std::vector<double>> phi_init_V {}; ///< start potential, N values
    std::optional<std::vector<double>>
        Fn_profile_eV {}; ///< electron quasi-Fermi level, N values (absolute scale)
    std::optional<std::vector<double>> Fp_profile_eV {}; ///< hole quasi-Fermi level, N values
    std::optional<std::vector<double>> external_charge_Cpm3 {}; ///< fixed extra charge, N values, C/m^3
    /// Surface is a sheet-charge (flux) boundary: Gauss's law eps dphi/dx = -Qs
    /// at node 0, so the stack's space charge balances the sheet.
    bool use_surface_sheet_bc = false;
    bool rear_neumann = false; ///< open (zero-field) rear
    std::optional<LayerSpec> substrate_layer {}; ///< semi-infinite rear reservoir
};
using SolveStackSurfaceBendingOptions = PoissonSolveOptions;

/// The solver's result record: 40 members named like the keys of the result
/// map. `_abs_eV` energies are absolute; plain `_eV` energies are the absolute
/// ones minus `Ef_shift_eV`.
struct PoissonSolverResult {
    std::vector<double> x_nm {};
    std::vector<double> phi_V {};
    std::vector<double> Ec_eV {};
    std::vector<double> Ev_eV {};
    std::vector<double> Ei_eV {};
    double Ef_eV = 0.0;
    std::optional<std::vector<double>> Fn_eV {};
    std::optional<std::vector<double>> Fp_eV {};
    std::optional<std::vector<double>> Fn_abs_eV {};
    std::optional<std::vector<double>> Fp_abs_eV {};
    double Ef_shift_eV = 0.0;
    double Ef_abs_eV = 0.0;
    std::vector<double> Ec_abs_eV {};
    std::vector<double> Ev_abs_eV {};
    std::vector<double> Ei_abs_eV {};
    std::vector<double> Nc_m3 {};
    std::vector<double> Nv_m3 {};
    std::vector<double> me_m0 {};
    std::vector<double> valley_degeneracy {};
    std::vector<double> n_m3 {};
    std::vector<double> p_m3 {};
    std::vector<double> ni_m3 {};
    std::vector<double> ND_m3 {};
    std::vector<double> NA_m3 {};
    std::vector<double> Eg_eV {};
    std::vector<double> dEg_bgn_eV {};
    std::vector<double> eps_r {};
    std::vector<double> dec_eV {};
    int iterations = 0;
    int max_iter = 0;
    bool converged = false;
    double residual_max = 0.0;
    bool neutral_bracket_failed = false;
    double phi0_V = 0.0;
    double phiL_V = 0.0;
    std::optional<SubstrateReservoirInfo> substrate_reservoir {};
    std::vector<double> mu_n_cm2Vs {};
    std::vector<double> mu_p_cm2Vs {};
    std::vector<std::uint8_t> is_insulator {};
    std::optional<std::vector<double>> external_charge_Cpm3 {};

    /// The 40 key names in record order.
    static const std::array<std::string_view, 40>& keys();
    /// True for a key of the record that holds a value (optional members only when set).
    bool has(std::string_view key) const;
    /// The per-node real array under `key`, or nullptr when the key is not a
    /// per-node real array or holds no value (is_insulator is a flag array: not served).
    const std::vector<double>* series(std::string_view key) const;
};

/// Space charge of one potential: per node rho (C/m^3), d rho / d phi at the
/// node's own potential (C/(m^3 V)), electron and hole densities (m^-3).
struct ChargeDensity {
    std::vector<double> rho {};
    std::vector<double> drho {};
    std::vector<double> n {};
    std::vector<double> p {};
};

// ============================================================== solver

/// Nonlinear 1D Poisson solver. `solve` fills the public state from the meshed
/// stack and its options; the state stays readable after the solve, and
/// `rho_and_drho` may be evaluated on it. Per-node members that are empty are
/// unset. One object serves one solve at a time.
class Poisson1DSolver {
public:
    /// Factor on the round-off floor of the residual in `_converged_tol`.
    static constexpr double RESIDUAL_FLOOR_SAFETY = 2.0;
    /// Bound on the acceptor occupancy exponent.
    static constexpr double ACC_X_CLAMP = 25.0;

    // State of one solve (set by `solve`; initial values as constructed).
    std::optional<double> Ef {}; ///< bulk Fermi level, eV absolute
    std::optional<double> VT {}; ///< thermal voltage, V
    std::vector<double> Ec_base {}; ///< conduction-band edge at zero potential, eV
    std::vector<double> Ev_base {};
    std::vector<double> Eg_eV {};
    std::vector<double> Nc {}; ///< m^-3, valley degeneracy included
    std::vector<double> Nv {}; ///< m^-3
    std::vector<double> ND {}; ///< m^-3
    std::vector<double> NA {}; ///< m^-3
    std::vector<double> Ed_bind_eV {}; ///< non-finite: node not partially ionised
    std::vector<double> Ea_bind_eV {};
    std::vector<double> Ed_ref_m3 {};
    std::vector<double> Ea_ref_m3 {};
    std::vector<double> ioniz_c {};
    std::vector<std::uint8_t> use_schenk {};
    bool cv_high_frequency = false;
    bool cv_mode = false;
    bool freeze_minority = false;
    std::optional<double> dx_m {};
    bool use_surface_sheet_bc = false;
    bool rear_open = false;
    double surface_Qs_Cpm2 = 0.0;
    std::optional<std::vector<double>> Fn {}; ///< electron quasi-Fermi level per node, eV
    std::optional<std::vector<double>> Fp {}; ///< hole quasi-Fermi level per node, eV
    std::vector<std::uint8_t> is_insulator {};
    std::optional<std::vector<double>> external_charge_Cpm3 {};
    bool include_electrons = true;
    bool include_holes = true;
    bool fully_ionized = false;
    bool _neutral_bracket_failed = false;

    Poisson1DSolver() = default;

    /// Loads the materials database from `materials_path` and solves.
    PoissonSolverResult solve(const std::string& materials_path, const std::vector<LayerSpec>& layers,
        const PoissonSolveOptions& opt = {});
    /// Solves with an already loaded database.
    PoissonSolverResult solve(
        const MaterialDB& mats, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& opt = {});

    /// Space charge, its derivative and the carrier densities of `phi` (N values)
    /// on the current state. Throws std::logic_error when the state is not set
    /// and InvalidValueError when `phi` is not one value per node.
    ChargeDensity rho_and_drho(const std::vector<double>& phi) const;

    /// Convergence threshold of the residual: max(tol, 2 eps_mach max|eps_face|
    /// max(max|phi|, 1) / dx_m^2); `tol` when dx_m^2 <= 0.
    static double _converged_tol(
        double tol, const std::vector<double>& eps_face, const std::vector<double>& phi, double dx_m);

    /// Potential (V) of node `idx` (negative counts from the rear) at which its
    /// own charge vanishes, by bracketing around `phi_center_V` and bisection.
    /// Without a bracket (also for a node whose charge is zero at any
    /// potential) it returns `phi_center_V` and sets `_neutral_bracket_failed`.
    double _phi_neutral_at_index(
        long idx, double phi_center_V = 0.0, double span_V = 2.0, int max_iter = 80, double tol_Cm3 = 1e6);

    /// Neutral Fermi level (eV, absolute) of one bulk point; needs `VT` set.
    struct BulkPoint {
        double ND_L = 0.0, NA_L = 0.0; ///< m^-3
        double Nc_L = 0.0, Nv_L = 0.0; ///< m^-3
        double EcL = 0.0, EvL = 0.0; ///< eV
        double Ed_bind_L = 0.0, Ea_bind_L = 0.0; ///< eV
        double Ed_ref_m3 = 0.0, Ea_ref_m3 = 0.0; ///< m^-3
        double ioniz_c = 1.0;
        bool fully_ionized = false;
        bool use_schenk = false;
    };
    double _solve_bulk_Ef(const BulkPoint& b) const;
};

/// Fresh solver per call: `Poisson1DSolver().solve(...)` with the defaults tol 1e-6 and max_iter 1000.
PoissonSolverResult solve_stack_surface_bending(const std::string& materials_path,
    const std::vector<LayerSpec>& layers, const PoissonSolveOptions& opt = {});
PoissonSolverResult solve_stack_surface_bending(
    const MaterialDB& mats, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& opt = {});

} // namespace quorvane
