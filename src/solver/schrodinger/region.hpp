// SPDX-License-Identifier: MIT
// Effective-mass Schrödinger solution in a depth window of a solved band
// profile: bound levels, normalised wave functions, subband sheet densities
// and bound-carrier densities of electrons, heavy holes and light holes.
//
// One call of `solve_schrodinger_region` returns one immutable
// `SchrodingerRegionResult` (shared as std::shared_ptr<const ...>): the region
// mesh, its node window in the Poisson mesh and one `SchrodingerChannelResult`
// per requested channel ("electron", "heavy_hole", "light_hole").
//
// Energies are on the scale of the Poisson result's plain `_eV` keys (on which
// its Fermi level `Ef_eV` is 0). Wave functions are in m^-1/2, normalised so
// that sum(psi^2) * dx_m = 1 over the region nodes; densities in m^-3 and m^-2.
#pragma once

#include "model/materials_db.hpp"
#include "solver/poisson/solver_result.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvane {

struct LayerSpec; // solver/poisson layer record (one solver layer)
class StackCache; // solver/poisson meshed stacks of a run

/// Wave functions of one channel: a row-major matrix with one row per bound
/// level (ground state first) and one column per region node, in m^-1/2.
/// A matrix with no rows still knows its column count (the region's width).
class WaveFunctions {
public:
    WaveFunctions() = default;
    /// A rows x cols matrix of zeros.
    WaveFunctions(std::size_t rows, std::size_t cols)
        : rows_(rows)
        , cols_(cols)
        , data_(rows * cols, 0.0)
    {
    }

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    bool empty() const { return rows_ == 0; }

    double operator()(std::size_t i, std::size_t j) const { return data_[i * cols_ + j]; }
    double& operator()(std::size_t i, std::size_t j) { return data_[i * cols_ + j]; }

    /// Row i: the wave function of level i at the region nodes.
    std::span<const double> row(std::size_t i) const { return { data_.data() + i * cols_, cols_ }; }
    std::span<double> row(std::size_t i) { return { data_.data() + i * cols_, cols_ }; }

    /// All values, row after row.
    const std::vector<double>& data() const { return data_; }

private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<double> data_;
};

/// The bound states of one carrier channel in the region. Immutable: every
/// field is set once, by designated initialisers; a record cannot be assigned.
/// k = number of bound levels (0 or more), M = number of region nodes.
struct SchrodingerChannelResult {
    /// "electron", "heavy_hole" or "light_hole" (the key under which it is stored).
    const std::string key;
    /// "Electron", "Heavy hole" or "Light hole".
    const std::string label;
    /// "conduction" (electrons) or "valence" (holes).
    const std::string band_kind;
    /// "Ec", "Ec (Γ)" (direct-gap option) or "Ev".
    const std::string band_label;
    /// "relative to min(Ec)" or "relative to max(Ev)".
    const std::string reference_label;
    /// min of the band profile (conduction) or its max (valence), eV.
    const double reference_abs_eV = 0.0;
    /// Well depth: lower end value of the carrier's potential energy minus its minimum, eV (>= 0).
    const double barrier_eV = 0.0;
    /// k levels above the bottom of the well (eV), ascending, each > 0 and below barrier_eV - 1e-9.
    const std::vector<double> E_levels_eV;
    /// The same k levels on the band-profile scale (eV); falling for holes.
    const std::vector<double> E_levels_abs_eV;
    /// k x M wave functions, zero at both end nodes (hard walls).
    const WaveFunctions psi;
    /// Confining band edge at the region nodes (M values, eV).
    const std::vector<double> band_profile_eV_region;
    /// Bound-carrier density at the region nodes (M values, m^-3); unset without occupation.
    const std::optional<std::vector<double>> density_m3_region = std::nullopt;
    /// Total sheet density (m^-2), the sum of the per-level ones; unset without occupation.
    const std::optional<double> sheet_density_m2 = std::nullopt;
    /// Sheet density of each level (k values, m^-2); unset without occupation.
    const std::optional<std::vector<double>> sheet_density_by_level_m2 = std::nullopt;
    /// Region-level warnings followed by the channel's own.
    const std::vector<std::string> warnings = {};
};

/// The carrier channels of a region solve, in display order.
enum class ChannelKey {
    ELECTRON, ///< "electron"
    HEAVY_HOLE, ///< "heavy_hole"
    LIGHT_HOLE, ///< "light_hole"
};
/// "electron", "heavy_hole" or "light_hole".
std::string_view to_string(ChannelKey k);
/// Exact text; throws InvalidValueError for a text that names no channel.
ChannelKey channel_key_from_string(std::string_view text);

/// The lowest eigenpairs of one channel's last solve, kept so that the next
/// solve of the same channel on the same region mesh can refine them instead
/// of starting afresh. Empty (n == 0): no previous solve.
struct ChannelEigenState {
    std::size_t n = 0; ///< matrix size (interior region nodes)
    double x_first_nm = 0.0; ///< first and last region node of that solve
    double x_last_nm = 0.0;
    std::vector<double> values; ///< ascending eigenvalues on the solver scale (eV)
    std::vector<double> vectors; ///< unit eigenvectors, one column of n values per eigenvalue
};

/// Eigen-state per channel for a loop that solves one region again and again
/// (the quantum feedback loop owns one per run).
struct SchrodingerWarmCache {
    std::map<ChannelKey, ChannelEigenState> channels;
};

/// Channel records by key, iterated in the display order of ChannelKey.
using SchrodingerChannelMap = std::map<ChannelKey, SchrodingerChannelResult>;

/// The result of one Schrödinger region solve. Nothing changes it after
/// construction; the accessors read the electron channel anew on every call
/// and return the channel's own arrays, never copies.
class SchrodingerRegionResult {
public:
    SchrodingerRegionResult(std::vector<double> x_nm_region, std::size_t i0, std::size_t i1,
        SchrodingerChannelMap channels, std::vector<std::string> warnings = {});

    /// Depths of the region nodes (nm), ascending, from x_nm[i0] to x_nm[i1] of the Poisson mesh.
    const std::vector<double> x_nm_region;
    /// First and last (inclusive) node of the depth window in the Poisson mesh; i0 + 2 <= i1.
    const std::size_t i0;
    const std::size_t i1;
    /// One record per requested channel.
    const SchrodingerChannelMap channels;
    /// Region-level warnings (at most the temperature fallback text).
    const std::vector<std::string> warnings;

    /// The channel stored under `key`, or nullptr when there is none.
    const SchrodingerChannelResult* get_channel(ChannelKey key) const;
    /// As above by the key's text; nullptr also for a text that names no channel.
    const SchrodingerChannelResult* get_channel(std::string_view key) const;
    /// The electron channel, or nullptr.
    const SchrodingerChannelResult* electron() const;
    /// Electron well depth (eV), NaN without an electron channel.
    double barrier_eV() const;
    /// Electron levels; empty without an electron channel.
    const std::vector<double>& E_levels_eV() const;
    const std::vector<double>& E_levels_abs_eV() const;
    /// Electron wave functions; 0 x M without an electron channel.
    const WaveFunctions& psi() const;
    /// Electron bound density; unset without an electron channel or without occupation.
    const std::optional<std::vector<double>>& n_q_m3_region() const;
    /// Electron sheet density; unset without an electron channel or without occupation.
    std::optional<double> n_sheet_m2() const;

private:
    WaveFunctions no_psi_; // 0 x M, answered without an electron channel
};

/// What the region solve reads of a Poisson solve's result. Members are named
/// like the result's keys; an unset member is a missing key.
struct SchrodingerPoissonInput {
    std::optional<std::vector<double>> x_nm; ///< mesh depths, nm (required)
    std::optional<std::vector<double>> Ec_eV; ///< conduction band edge, eV (required)
    std::optional<std::vector<double>> Ev_eV; ///< valence band edge, eV (required)
    std::optional<std::vector<double>> phi_V; ///< electrostatic potential, V (required)
    std::optional<double> Ef_eV; ///< Fermi level, eV (required; 0 on the solver's scale)
    std::optional<double> Ef_shift_eV; ///< shift of the `_eV` scale from the absolute one; 0 when unset
    std::optional<double> T_K; ///< temperature, K; takes precedence over temperature_K
    std::optional<double> temperature_K; ///< temperature, K, when T_K is unset
};

/// The members the region solve reads from the Poisson solver's result; the
/// temperature is the caller's (the solver's result carries none).
SchrodingerPoissonInput schrodinger_input_from(
    const PoissonSolverResult& r, std::optional<double> temperature_K = std::nullopt);

/// Options of `solve_schrodinger_region`; the first four have no useful default.
struct SolveSchrodingerRegionOptions {
    /// Materials database path, normally the bare "materials.json".
    std::string materials_path;
    /// An already loaded database to use instead of reading `materials_path`
    /// (the pipeline reads the file once per run); null: read the file.
    std::shared_ptr<const MaterialDB> mats = nullptr;
    /// The solver layers (surface first) of the solve that produced the profile.
    std::span<const LayerSpec> layers;
    /// Depth window (nm). A node at either depth belongs to the window; the
    /// window is widened to at least three Poisson nodes; NaN is refused.
    double start_nm = 0.0;
    double stop_nm = 0.0;
    /// Region mesh spacing (nm). Unset, zero or negative: the region is made
    /// of Poisson nodes; positive: evenly resampled close to this spacing; NaN
    /// is refused.
    std::optional<double> dy_nm = std::nullopt;
    /// Node limit of the region mesh (>= 1; the solve pipeline passes 3000).
    int max_region_points = 500;
    /// Eigenpairs requested per channel (clamped to [1, M - 2]).
    int n_eigs = 30;
    /// Occupy the levels and compute the densities.
    bool compute_density = true;
    /// Electrons in the Γ valley (AlGaAs direct-gap offset) instead of the conduction edge.
    bool use_direct_gap = false;
    bool include_electrons = true;
    bool include_heavy_holes = true;
    bool include_light_holes = true;
    /// Eigenpairs of the previous solve of the same region, refined instead
    /// of recomputed where that is safe, and updated by this solve; null: every
    /// channel by the full eigen-solver.
    SchrodingerWarmCache* warm_cache = nullptr;
    /// The run's meshed stacks on `mats` (used only together with `mats`): the
    /// band parameters come from the solve's own mesh of the layers instead of
    /// a new one. Null: the layers are meshed again.
    std::shared_ptr<StackCache> stack_cache = nullptr;
};

/// Solves the requested channels in the window [start_nm, stop_nm] of a
/// solved profile. Throws LookupError for a missing required input member,
/// InvalidValueError for a bad window, node limit or region grid,
/// RequestValueError, before any channel is built, for a requested channel
/// whose mass is not a finite number above 0 somewhere in the window (naming
/// the layer, the material, the parameter and the channel), and passes on the
/// errors of the materials database and the stack meshing. A missing or
/// non-finite temperature is no error: 300 K and a warning.
std::shared_ptr<const SchrodingerRegionResult> solve_schrodinger_region(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options);

/// Options of `solve_schrodinger_region_electrons` (the electron channel only).
struct SolveSchrodingerRegionElectronsOptions {
    std::string materials_path;
    std::shared_ptr<const MaterialDB> mats = nullptr;
    std::span<const LayerSpec> layers;
    double start_nm = 0.0;
    double stop_nm = 0.0;
    std::optional<double> dy_nm = std::nullopt;
    int max_region_points = 500;
    int n_eigs = 30;
    bool compute_density = true;
    bool use_direct_gap = false;
};

/// `solve_schrodinger_region` with the electron channel alone.
std::shared_ptr<const SchrodingerRegionResult> solve_schrodinger_region_electrons(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionElectronsOptions& options);

} // namespace quorvane
