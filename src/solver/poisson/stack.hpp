// SPDX-License-Identifier: MIT
// Meshing of a layer stack into per-node arrays, and band-gap narrowing.
//
// Depths in nm, densities in cm^-3 on the layer side. Node 0 is the surface,
// node N-1 the rear.
#pragma once

#include "model/materials_db.hpp"
#include "solver/poisson/physics.hpp"
#include "solver/poisson/solver_layer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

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

/// One line per material that is doped above `threshold` (cm^-3) somewhere in
/// the stack but has no narrowing entry, sorted by name.
std::vector<std::string> bgn_coverage_warnings(const std::vector<LayerSpec>& layers, const MaterialDB& mats,
    double threshold = detail::BGN_WARN_DOPING_CM3);

} // namespace quorvane
