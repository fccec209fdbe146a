// SPDX-License-Identifier: MIT
// The Poisson solver's result record and its rear-reservoir record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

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

/// The solver's result record: 42 members named like the keys of the result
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
    /// Ionised donor and acceptor densities of the solution, m^-3: the dopant
    /// charge the solve used, equal to ND_m3 / NA_m3 under full ionisation and
    /// 0 in insulators. Empty (the key absent) in a record the solver did not make.
    std::vector<double> ND_ionized_m3 {};
    std::vector<double> NA_ionized_m3 {};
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

    /// The 42 key names in record order.
    static const std::array<std::string_view, 42>& keys();
    /// True for a key of the record that holds a value (optional members only when set).
    bool has(std::string_view key) const;
    /// The per-node real array under `key`, or nullptr when the key is not a
    /// per-node real array or holds no value (is_insulator is a flag array: not served).
    const std::vector<double>* series(std::string_view key) const;
};

} // namespace quorvane
