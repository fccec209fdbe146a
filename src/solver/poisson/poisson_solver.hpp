// SPDX-License-Identifier: MIT
// The nonlinear one-dimensional Poisson solver of a layered semiconductor
// stack: Poisson1DSolver with its surface models, damped Newton iteration and
// result record.
//
// Units: depths in nm on the record side and m inside the solver, densities
// in cm^-3 on the layer side and m^-3 inside, energies in eV on one absolute
// scale whose zero is the conduction-band edge of a material with dec_eV = 0
// at zero potential. A band edge at potential phi (V) lies at its base value
// minus phi. Node 0 is the surface, node N-1 the rear.
#pragma once

#include "model/materials_db.hpp"
#include "solver/poisson/physics.hpp"
#include "solver/poisson/solver_layer.hpp"
#include "solver/poisson/solver_result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

class StackCache;

/// Start potential of a solve with fixed ends and no `phi_init_V`.
enum class PoissonStartGuess {
    /// Charge-neutral bulk potential of every node with a depletion (or, in
    /// accumulation, a Debye-length) profile at the surface, where every node
    /// has net doping of one type; the linear ramp otherwise.
    Depletion,
    /// A straight line from the surface to the rear potential.
    LinearRamp,
};

/// Newton work one run may spend, in node evaluations of the space charge (one
/// evaluation of all N nodes counts N). Shared by every solve of the run, so
/// that continuations and feedback passes cannot multiply the worst case.
struct NewtonWorkBudget {
    long long node_evaluations_left = 0;
};

/// The defaults of `tol` (C/m^3) and `max_iter` where the options leave them
/// unset: `Poisson1DSolver::solve`'s, and those of `solve_stack_surface_bending`,
/// the entry of the solve pipeline.
inline constexpr double SOLVE_TOL_DEFAULT = 1e-8;
inline constexpr int SOLVE_MAX_ITER_DEFAULT = 3000;
inline constexpr double SURFACE_BENDING_TOL_DEFAULT = 1e-6;
inline constexpr int SURFACE_BENDING_MAX_ITER_DEFAULT = 1000;

/// Options of `Poisson1DSolver::solve` and `solve_stack_surface_bending`.
/// `tol` and `max_iter` left unset take the entry's default (above).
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
    /// Work budget shared with the other solves of a run; an exhausted budget
    /// ends the Newton iteration (the record says not converged). Null: unbounded.
    std::shared_ptr<NewtonWorkBudget> work_budget {};
    /// Meshed stacks of the run's earlier solves on the same database (see
    /// StackCache): a solve of the same layers, mesh and temperature takes its
    /// stack and set-up arrays from there. Null: the solve meshes the stack itself.
    std::shared_ptr<StackCache> stack_cache {};
    /// Surface is a sheet-charge (flux) boundary: Gauss's law eps dphi/dx = -Qs
    /// at node 0, so the stack's space charge balances the sheet.
    bool use_surface_sheet_bc = false;
    bool rear_neumann = false; ///< open (zero-field) rear
    std::optional<LayerSpec> substrate_layer {}; ///< semi-infinite rear reservoir
    /// Start potential without `phi_init_V` (fixed ends only; the converged
    /// potential is the same, the iteration count is not).
    PoissonStartGuess start_guess = PoissonStartGuess::Depletion;
};
using SolveStackSurfaceBendingOptions = PoissonSolveOptions;

/// The materials of a solve: a database already loaded, or the path of a
/// materials file, which the solve reads once the request's own checks have
/// passed. Converts from either, so a solve takes `"materials.json"` or a
/// `MaterialDB` alike; it refers to the database, which must outlive the call.
class SolveMaterials {
public:
    SolveMaterials(const MaterialDB& db)
        : db_(&db)
    {
    }
    SolveMaterials(std::string path)
        : path_(std::move(path))
    {
    }
    SolveMaterials(const char* path)
        : path_(path)
    {
    }

    /// The loaded database, or null for a path.
    const MaterialDB* database() const { return db_; }
    /// The file to read where no database is given.
    const std::string& path() const { return path_; }

private:
    const MaterialDB* db_ = nullptr;
    std::string path_;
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

namespace detail {

/// The state of one solve of Poisson1DSolver: set by `solve` from the meshed
/// stack and its options (initial values as constructed), readable after the
/// solve, and the helpers that work on it. Per-node members that are empty are
/// unset. Tests reach it through `Poisson1DSolver::state()`.
struct Poisson1DState {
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

    /// Convergence threshold of the residual: max(tol, 2 eps_mach max|eps_face|
    /// max(max|phi|, 1) / dx_m^2); `tol` when dx_m^2 <= 0.
    static double _converged_tol(
        double tol, const std::vector<double>& eps_face, const std::vector<double>& phi, double dx_m);

    /// The structure's own charge density scale (C/m^3) that a converged
    /// residual must be small against: the largest of q max|ND - NA|, the
    /// largest external charge, the surface sheet charge over the stack length
    /// L, and max|eps_face| (1 V) / L^2, the charge that bends the bands by
    /// 1 V across the stack. Needs the doping and the spacing set.
    double _charge_scale_Cpm3(const std::vector<double>& eps_face) const;

    /// Potential (V) of node `idx` (negative counts from the rear) at which its
    /// own charge vanishes, by bracketing around `phi_center_V` and bisection
    /// on the sign of the charge, to within `tol_Cm3` and 1e-12 V; an undoped
    /// node's is its intrinsic level at any temperature. Without a bracket
    /// (also for a node whose charge is zero at any potential) it returns
    /// `phi_center_V` and sets `_neutral_bracket_failed`.
    double _phi_neutral_at_index(
        long idx, double phi_center_V = 0.0, double span_V = 2.0, int max_iter = 80, double tol_Cm3 = 1e6);

    /// Neutral Fermi level (eV, absolute) of one bulk point; needs `VT` set.
    /// An undoped point's is its intrinsic level at any temperature.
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

    /// Overwrites the interior of `phi` (N values, ends phi0 and phiL) with
    /// the neutral bulk potential and a surface depletion or accumulation
    /// profile; false (phi unchanged) where the stack does not have one
    /// doping type throughout or a neutral potential cannot be bracketed.
    bool _depletion_start_guess(std::vector<double>& phi, double phi0, double phiL, double eps_surface_Fpm);
};

} // namespace detail

/// Nonlinear 1D Poisson solver. `solve` fills the solver's state from the
/// meshed stack and its options; `rho_and_drho` may be evaluated on it
/// afterwards. One object serves one solve at a time.
class Poisson1DSolver : private detail::Poisson1DState {
public:
    /// Factor on the round-off floor of the residual in `_converged_tol`.
    static constexpr double RESIDUAL_FLOOR_SAFETY = 2.0;
    /// A converged residual is at most this fraction of `_charge_scale_Cpm3`.
    static constexpr double RESIDUAL_CHARGE_FRACTION = 1e-3;
    /// Bound on the acceptor occupancy exponent.
    static constexpr double ACC_X_CLAMP = 25.0;

    Poisson1DSolver() = default;

    /// Solves the stack `layers` (surface first) on `materials` in named
    /// steps: set-up (meshing), bulk reference, boundary values and start
    /// potential, Newton iteration and the record. Request errors raise
    /// InvalidValueError (LookupError for a material the database lacks); a
    /// temperature or stack the model cannot mean (no thickness, a band gap
    /// that is not positive at T, a gap or band offset outside any physical
    /// range, a doping the carrier statistics cannot neutralise at T) raises
    /// RequestValueError naming the layer. Not converging is data in the
    /// record: `converged` needs a residual below the iteration threshold and
    /// at most RESIDUAL_CHARGE_FRACTION of `_charge_scale_Cpm3`. The Newton
    /// iteration runs to the smaller of the two (bounded below by the
    /// round-off floor of `_converged_tol`), so a thick undoped stack whose
    /// scale lies below the tolerance iterates on to it.
    PoissonSolverResult solve(const SolveMaterials& materials, const std::vector<LayerSpec>& layers,
        const PoissonSolveOptions& opt = {});

    /// Space charge, its derivative and the carrier densities of `phi` (N values)
    /// on the current state. Throws std::logic_error when the state is not set
    /// and InvalidValueError when `phi` is not one value per node.
    ChargeDensity rho_and_drho(const std::vector<double>& phi) const;

    /// The state of the last solve (tests and diagnostics).
    const detail::Poisson1DState& state() const { return *this; }
    detail::Poisson1DState& state() { return *this; }
};

/// The solve entry of the pipeline: a fresh `Poisson1DSolver().solve(...)`
/// per call, with `tol` 1e-6 and `max_iter` 1000 where the options leave
/// them unset.
PoissonSolverResult solve_stack_surface_bending(const SolveMaterials& materials,
    const std::vector<LayerSpec>& layers, const PoissonSolveOptions& opt = {});

} // namespace quorvane
