// SPDX-License-Identifier: MIT
// Building blocks of the Schrödinger region solve, exposed for tests and
// benchmarks: the region mesh and sampling, the band parameters and the
// Γ-valley offset, and the channel eigen-solver with its occupation.
// Callers outside the Schrödinger unit use schrodinger_region.hpp.
#pragma once

#include "solver/poisson/stack.hpp"
#include "solver/schrodinger/region.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

namespace detail {
/// The region mesh of one Schrödinger solve and its index window.
struct RegionMesh {
    std::size_t i0 = 0; ///< Poisson-mesh index of the window's first node
    std::size_t i1 = 0; ///< Poisson-mesh index of the window's last node (inclusive)
    std::vector<double> x_nm_region; ///< region node depths (nm), from x_nm[i0] to x_nm[i1]
    /// Index road: the Poisson index of every region node. Unset: the
    /// region was resampled and values are interpolated onto it.
    std::optional<std::vector<std::size_t>> idx_full;
};
} // namespace detail

// ---------------------------------------------------------------- region mesh

/// Index window (i0, i1) of the depth window on the Poisson mesh `x_nm`
/// (>= 3 nodes, ascending): the first node at or below `start_nm` and the
/// last at or above `stop_nm`, clamped so that 0 <= i0, i0 + 2 <= i1 <= n - 1.
/// Throws InvalidValueError for NaN bounds, stop <= start or a mesh of fewer than 3 nodes.
std::pair<std::size_t, std::size_t> _pick_region_indices(
    std::span<const double> x_nm, double start_nm, double stop_nm);

/// Every stride-th index from i0, stride = ceil(m / max_points) with
/// m = i1 - i0 + 1, and i1 appended when the stride misses it.
/// Throws InvalidValueError for max_points < 1.
std::vector<std::size_t> _decimate_region(std::size_t i0, std::size_t i1, int max_points);

/// The region mesh of the window. `dy_nm` unset, zero or negative: the Poisson
/// nodes of the window (decimated to the limit; when the decimation would not
/// be evenly strided, max(3, limit) evenly spaced depths between the same end
/// nodes instead, sampled by interpolation). `dy_nm` > 0: evenly spaced depths
/// from x_nm[i0] to x_nm[i1], round(width / dy_nm) + 1 of them within [3, limit].
/// Throws InvalidValueError for a bad window, a NaN `dy_nm` or a limit below 1.
detail::RegionMesh _build_region_mesh(std::span<const double> x_nm, double start_nm, double stop_nm,
    std::optional<double> dy_nm, int max_region_points);

/// `values` (one per Poisson node) on the region nodes: gathered on the index
/// road, linearly interpolated otherwise. Throws InvalidValueError when
/// `values` and `x_nm` differ in length.
std::vector<double> _sample_on_region(
    std::span<const double> values, std::span<const double> x_nm, const detail::RegionMesh& mesh);

// ---------------------------------------------------------------- band parameters

/// Electron mass "me", valley degeneracy "val", heavy- and light-hole masses
/// "mh", "mlh" (free-electron masses) per node of the stack meshed again at
/// `dx_nm`. Errors of the materials database and the meshing pass through.
std::map<std::string, std::vector<double>> _build_band_parameter_arrays(
    const std::string& materials_path, std::span<const LayerSpec> layers, double dx_nm);
/// The same from an already loaded database.
std::map<std::string, std::vector<double>> _build_band_parameter_arrays(
    const MaterialDB& mats, std::span<const LayerSpec> layers, double dx_nm);

/// The band parameters of a region solve on the Poisson mesh, as views: of
/// the run's meshed stack of the layers when the options carry one (with
/// `mats`), else of a new meshing held here; `mats` is the database they
/// were meshed from.
struct BandParameterViews {
    std::shared_ptr<const MeshedStack> meshed {};
    std::map<std::string, std::vector<double>> built {};
    std::shared_ptr<const MaterialDB> mats {};
    std::span<const double> me {}, val {}, mh {}, mlh {};
};
/// Masses and valley degeneracy for `opt.layers` meshed at `dx_nm`. From the
/// run's meshed stacks the entry at `T_K` is taken (these arrays do not depend
/// on the temperature, so the Poisson solve's own entry serves).
BandParameterViews _band_parameters_for(const SolveSchrodingerRegionOptions& opt, double dx_nm, double T_K);

/// The band parameters on the region mesh.
struct RegionBandParameters {
    std::vector<double> me, val, mh, mlh;
};
/// `params` (meshed on the Poisson mesh `x_nm`) sampled onto the region
/// mesh, after `_require_channel_masses`. Throws InvalidValueError when the
/// parameters were meshed on another node count than `x_nm` has (layers
/// other than the solve's).
RegionBandParameters _region_band_parameters(const BandParameterViews& params,
    const SolveSchrodingerRegionOptions& opt, const std::vector<double>& x_nm,
    const detail::RegionMesh& mesh);

/// Refuses, before any channel is built, a channel of those `opt` asks for
/// (electron: `me`, heavy hole: `mh`, light hole: `mlh`) whose mass on the
/// region mesh is not a finite number above 0 at some node (a material that
/// gives no light holes, an insulator without masses inside the window): its
/// Hamiltonian would have no finite entries. The RequestValueError names the
/// layer and material of the node, the parameter or curve with its value, and
/// the channel.
void _require_channel_masses(const RegionBandParameters& region, const BandParameterViews& params,
    const SolveSchrodingerRegionOptions& opt, const std::vector<double>& x_nm,
    const detail::RegionMesh& mesh);

/// Material name and alloy fraction (NaN: no composition) per node of `x_nm`.
std::pair<std::vector<std::string>, std::vector<double>> _material_x_profile(
    std::span<const LayerSpec> layers, std::span<const double> x_nm);

/// Γ-valley conduction-band offset (eV) of AlGaAs per node of `x_nm`: 0.79 x
/// up to x = 0.45, above it 1.155 x + 0.37 x^2 shifted to join continuously;
/// 0 for every other material and for nodes without composition.
std::vector<double> _build_direct_gamma_offset_full(
    std::span<const LayerSpec> layers, std::span<const double> x_nm);

// ---------------------------------------------------------------- channel solver

/// ln(1 + e^x) without overflow: x above 50 gives x, below -50 gives e^x.
double _log1pexp(double x);

/// Arguments of `_solve_channel`. The arrays have one value per region node.
struct SolveChannelOptions {
    std::string key;
    std::string label; ///< its lower-case form is inserted into the warnings
    std::string band_kind; ///< "conduction"; anything else follows the hole conventions
    std::string band_label;
    std::string reference_label;
    std::span<const double> x_nm_region; ///< increasing, evenly spaced depths (nm), >= 3 nodes
    std::span<const double> band_profile_eV_region; ///< Ec or Ev (eV)
    std::span<const double> potential_eV_region; ///< carrier potential energy: Ec, or -Ev for holes (eV)
    std::span<const double> mass_m0_region; ///< effective mass (free-electron masses)
    int n_eigs = 30; ///< lowest eigenpairs requested, clamped to [1, M - 2]
    double T_K = 300.0;
    double Ef_eV = 0.0; ///< Fermi level on the band-profile scale
    bool compute_density = true;
    /// Degeneracy per node (valley degeneracy of electrons); unset means 1.
    std::optional<std::span<const double>> density_multiplier_region = std::nullopt;
    /// Warnings of the whole region, copied to the head of the channel's.
    std::span<const std::string> global_warnings = {};
    /// The channel's previous eigenpairs: refined from them when the mesh and
    /// the number of candidate levels are unchanged and every check passes,
    /// by the full eigen-solver otherwise; updated with this solve's pairs.
    /// Null: the full eigen-solver.
    ChannelEigenState* warm = nullptr;
};

/// Solves one channel with hard walls at the two end nodes: finite
/// differences with midpoint inverse masses, the lowest eigenpairs by index
/// (LAPACK dstevr), the levels bound below the lower end of the potential,
/// normalised wave functions and, with `compute_density`, the 2D Fermi-Dirac
/// occupation of each subband. Throws InvalidValueError for a grid of fewer
/// than 3 nodes, a non-positive or uneven spacing, arrays of the wrong length
/// or non-finite matrix entries.
SchrodingerChannelResult _solve_channel(const SolveChannelOptions& opt);

} // namespace quorvane
