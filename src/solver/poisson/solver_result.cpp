// SPDX-License-Identifier: MIT
// Key-name access to the solver's result record.
#include "solver/poisson/solver_result.hpp"

#include <algorithm>

namespace quorvane {

const std::array<std::string_view, 42>& PoissonSolverResult::keys()
{
    static const std::array<std::string_view, 42> k { "x_nm", "phi_V", "Ec_eV", "Ev_eV", "Ei_eV", "Ef_eV",
        "Fn_eV", "Fp_eV", "Fn_abs_eV", "Fp_abs_eV", "Ef_shift_eV", "Ef_abs_eV", "Ec_abs_eV", "Ev_abs_eV",
        "Ei_abs_eV", "Nc_m3", "Nv_m3", "me_m0", "valley_degeneracy", "n_m3", "p_m3", "ni_m3", "ND_m3",
        "NA_m3", "ND_ionized_m3", "NA_ionized_m3", "Eg_eV", "dEg_bgn_eV", "eps_r", "dec_eV", "iterations",
        "max_iter", "converged", "residual_max", "neutral_bracket_failed", "phi0_V", "phiL_V",
        "substrate_reservoir", "mu_n_cm2Vs", "mu_p_cm2Vs", "is_insulator", "external_charge_Cpm3" };
    return k;
}

bool PoissonSolverResult::has(std::string_view key) const
{
    if (key == "Fn_eV")
        return Fn_eV.has_value();
    if (key == "Fp_eV")
        return Fp_eV.has_value();
    if (key == "Fn_abs_eV")
        return Fn_abs_eV.has_value();
    if (key == "Fp_abs_eV")
        return Fp_abs_eV.has_value();
    if (key == "substrate_reservoir")
        return substrate_reservoir.has_value();
    if (key == "external_charge_Cpm3")
        return external_charge_Cpm3.has_value();
    if (key == "ND_ionized_m3")
        return !ND_ionized_m3.empty();
    if (key == "NA_ionized_m3")
        return !NA_ionized_m3.empty();
    const auto& k = keys();
    return std::find(k.begin(), k.end(), key) != k.end();
}

const std::vector<double>* PoissonSolverResult::series(std::string_view key) const
{
    auto opt = [](const std::optional<std::vector<double>>& v) {
        return v ? &*v : nullptr;
    };
    if (key == "x_nm")
        return &x_nm;
    if (key == "phi_V")
        return &phi_V;
    if (key == "Ec_eV")
        return &Ec_eV;
    if (key == "Ev_eV")
        return &Ev_eV;
    if (key == "Ei_eV")
        return &Ei_eV;
    if (key == "Fn_eV")
        return opt(Fn_eV);
    if (key == "Fp_eV")
        return opt(Fp_eV);
    if (key == "Fn_abs_eV")
        return opt(Fn_abs_eV);
    if (key == "Fp_abs_eV")
        return opt(Fp_abs_eV);
    if (key == "Ec_abs_eV")
        return &Ec_abs_eV;
    if (key == "Ev_abs_eV")
        return &Ev_abs_eV;
    if (key == "Ei_abs_eV")
        return &Ei_abs_eV;
    if (key == "Nc_m3")
        return &Nc_m3;
    if (key == "Nv_m3")
        return &Nv_m3;
    if (key == "me_m0")
        return &me_m0;
    if (key == "valley_degeneracy")
        return &valley_degeneracy;
    if (key == "n_m3")
        return &n_m3;
    if (key == "p_m3")
        return &p_m3;
    if (key == "ni_m3")
        return &ni_m3;
    if (key == "ND_m3")
        return &ND_m3;
    if (key == "NA_m3")
        return &NA_m3;
    if (key == "ND_ionized_m3")
        return ND_ionized_m3.empty() ? nullptr : &ND_ionized_m3;
    if (key == "NA_ionized_m3")
        return NA_ionized_m3.empty() ? nullptr : &NA_ionized_m3;
    if (key == "Eg_eV")
        return &Eg_eV;
    if (key == "dEg_bgn_eV")
        return &dEg_bgn_eV;
    if (key == "eps_r")
        return &eps_r;
    if (key == "dec_eV")
        return &dec_eV;
    if (key == "mu_n_cm2Vs")
        return &mu_n_cm2Vs;
    if (key == "mu_p_cm2Vs")
        return &mu_p_cm2Vs;
    if (key == "external_charge_Cpm3")
        return opt(external_charge_Cpm3);
    return nullptr;
}

} // namespace quorvane
