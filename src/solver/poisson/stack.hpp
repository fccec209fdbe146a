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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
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
/// non-finite thickness), the database's LookupError for an unknown material and
/// RequestValueError for an alloy layer whose material has no curve it reads.
StackArrays build_stack_arrays(
    const MaterialDB& mats, const std::vector<LayerSpec>& layers, const BuildStackArraysOptions& opt = {});

// ============================================================== solver set-up arrays

/// The per-node values the Poisson solve derives from a meshed stack at one
/// temperature, before any potential is known. N values each from the surface
/// node, `eps_face_Fpm` N - 1.
struct StackSolverArrays {
    double T_K = 0.0; ///< temperature they were formed at, K
    std::vector<double> ND_m3 {}; ///< donor density, m^-3
    std::vector<double> NA_m3 {}; ///< acceptor density, m^-3
    std::vector<double> Ed_ref_m3 {}; ///< donor Mott reference density, m^-3
    std::vector<double> Ea_ref_m3 {}; ///< acceptor Mott reference density, m^-3
    /// Conduction-band effective density of states 2 (2 pi me m0 kB T / h^2)^1.5
    /// times the valley degeneracy (at least 1), m^-3.
    std::vector<double> Nc_m3 {};
    /// Valence-band effective density of states at the valence density-of-states
    /// mass (`mh_dos`, else (mh^1.5 + mlh^1.5)^(2/3)), m^-3.
    std::vector<double> Nv_m3 {};
    std::vector<double> Ev_base_eV {}; ///< valence-band edge at zero potential, dec_eV - Eg_eV
    /// Intrinsic level at zero potential: mid-gap plus (VT/2) ln(Nv/Nc), eV.
    std::vector<double> Ei_base_eV {};
    std::vector<double> ni_m3 {}; ///< intrinsic density sqrt(Nc Nv) exp(-Eg / 2 kB T), m^-3
    /// Permittivity of the face between node i and i + 1, the harmonic mean of
    /// the two nodes' eps0 eps_r, F/m.
    std::vector<double> eps_face_Fpm {};
};

/// Effective density of states 2 (2 pi m m0 kB T / h^2)^1.5 (m^-3) of a band
/// of density-of-states mass `m_rel` (m0) at `T_K`.
double effective_density_of_states_m3(double m_rel, double T_K);

/// Valence density-of-states mass of node i (m0): the material's own `mh_dos`
/// where it gives one, else the heavy and light holes combined,
/// (mh^1.5 + mlh^1.5)^(2/3).
double valence_dos_mass(const StackArrays& st, std::size_t i);

/// The set-up arrays of `st` at `T_K` (> 0). Nodes of one layer repeat their
/// neighbour's values where the inputs are the same.
StackSolverArrays stack_solver_arrays(const StackArrays& st, double T_K);

/// A meshed stack with its set-up arrays at the meshing temperature.
struct MeshedStack {
    StackArrays arrays {};
    StackSolverArrays solver {};
};

/// `build_stack_arrays` followed by `stack_solver_arrays` at `opt.T_K`, and
/// the refusal, as RequestValueError naming the layer ("Layer 2 (GaAs)", or
/// the material of a stack of one layer), the material and the parameter or
/// curve with its value, of what the material values give and the solve
/// cannot compute with: a permittivity, mass or valley degeneracy that is not
/// finite; a permittivity whose eps0 * eps_r, or whose mean with a
/// neighbour's, is not a finite number above 0; a density of states that is
/// not finite, or 0 in a semiconductor; an intrinsic density that is not
/// finite where the gap is positive. An alloy without a curve the meshing
/// reads is refused the same way (also by `build_stack_arrays`).
MeshedStack build_meshed_stack(
    const MaterialDB& mats, std::span<const LayerSpec> layers, const BuildStackArraysOptions& opt = {});

// ============================================================== stack cache

/// Meshed stacks of one materials database, kept so that the later solves of
/// a run or of a sweep that mesh the same layers again reuse them. An entry is
/// found by the layers (every field, numbers compared bit for bit), the node
/// count that `dx_nm` and `max_points` give (the mesh depends on nothing else)
/// and `T_K` (bit for bit); a found entry is the same object every time, and
/// its arrays are exactly those a new meshing would give. The cache holds at
/// most `max_entries` entries and `max_nodes` nodes over all of them; the
/// least recently used go first. The database is kept alive by the cache and
/// must not change while it is in use.
///
/// One thread uses a cache: the thread that made it. A request from any other
/// thread is meshed afresh and neither reads nor changes the stored entries.
///
///   auto cache = std::make_shared<StackCache>(db);
///   auto ms = cache->find_or_build(*db, layers, {.dx_nm = 0.5, .T_K = 300.0});
class StackCache {
public:
    static constexpr std::size_t DEFAULT_MAX_ENTRIES = 4;
    /// Twice the largest mesh: about 110 MB of arrays at most.
    static constexpr std::size_t DEFAULT_MAX_NODES = 400000;

    explicit StackCache(std::shared_ptr<const MaterialDB> mats, std::size_t max_entries = DEFAULT_MAX_ENTRIES,
        std::size_t max_nodes = DEFAULT_MAX_NODES);

    /// The meshed stack of `layers` on `mats`: the stored entry when there is
    /// one, else meshed now (and stored when `mats` is the cache's database
    /// and the call comes from the cache's thread). Throws what
    /// `build_meshed_stack` throws; a failed meshing stores nothing.
    std::shared_ptr<const MeshedStack> find_or_build(
        const MaterialDB& mats, std::span<const LayerSpec> layers, const BuildStackArraysOptions& opt = {});
    std::shared_ptr<const MeshedStack> find_or_build(
        const MaterialDB& mats, const std::vector<LayerSpec>& layers, const BuildStackArraysOptions& opt = {})
    {
        return find_or_build(mats, std::span<const LayerSpec>(layers), opt);
    }

    /// Checks of a stack that depend on nothing but the entry and a few
    /// switches (`check` < 32 names the check and its switch setting) need
    /// to pass once per entry: `note_passed` records a pass of `check` on the
    /// entry `stack` (a stack the cache does not hold, or a call from another
    /// thread, records nothing), `passed` says whether one was recorded.
    bool passed(const MeshedStack& stack, unsigned check) const;
    void note_passed(const MeshedStack& stack, unsigned check);

    /// The database the entries were meshed on.
    const std::shared_ptr<const MaterialDB>& materials() const { return mats_; }
    std::size_t size() const { return entries_.size(); }
    /// Requests of the cache's thread answered from an entry, and meshed anew.
    long long hits() const { return hits_; }
    long long builds() const { return builds_; }

private:
    struct Entry {
        std::vector<LayerSpec> layers;
        std::size_t nodes = 0;
        double T_K = 0.0;
        std::shared_ptr<const MeshedStack> stack;
        std::uint32_t checks_passed = 0; ///< bit `check` set: `check` passed on this stack
    };
    std::shared_ptr<const MaterialDB> mats_;
    std::size_t max_entries_;
    std::size_t max_nodes_;
    std::thread::id owner_;
    std::vector<Entry> entries_ {}; ///< least recently used first
    long long hits_ = 0;
    long long builds_ = 0;
};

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
