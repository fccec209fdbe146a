// SPDX-License-Identifier: MIT
// Physical constants (CODATA 2018) and unit factors, each named with its unit.
// Every library of the program takes its constants from here.
//
//   const double VT_V = phys::kB_JpK * T_K / phys::q_C;           // thermal voltage
//   const double n_m3 = n_cm3 * units::PER_CM3_TO_PER_M3;        // cm^-3 -> m^-3
#pragma once

namespace quorvane {

namespace phys {
inline constexpr double q_C = 1.602176634e-19; ///< elementary charge, C (exact); also J per eV
inline constexpr double kB_JpK = 1.380649e-23; ///< Boltzmann constant, J/K (exact)
inline constexpr double kB_eVpK = 8.617333262145e-5; ///< Boltzmann constant, eV/K
inline constexpr double eps0_Fpm = 8.8541878128e-12; ///< vacuum permittivity, F/m
inline constexpr double eps0_Fpcm = 8.8541878128e-14; ///< vacuum permittivity, F/cm
inline constexpr double h_Js = 6.62607015e-34; ///< Planck constant, J s (exact)
inline constexpr double hbar_Js = 1.054571817e-34; ///< reduced Planck constant, J s (the tabulated value)
inline constexpr double m0_kg = 9.1093837015e-31; ///< electron rest mass, kg
} // namespace phys

namespace units {
inline constexpr double PER_CM3_TO_PER_M3 = 1e6; ///< density: cm^-3 -> m^-3
inline constexpr double PER_M3_TO_PER_CM3 = 1e-6; ///< density: m^-3 -> cm^-3
inline constexpr double NM_TO_M = 1e-9; ///< length: nm -> m
inline constexpr double M_TO_NM = 1e9; ///< length: m -> nm
inline constexpr double NM_TO_CM = 1e-7; ///< length: nm -> cm
inline constexpr double CM_TO_NM = 1e7; ///< length: cm -> nm
inline constexpr double S_TO_NS = 1e9; ///< time: s -> ns
inline constexpr double F_TO_NF = 1e9; ///< capacitance: F -> nF
} // namespace units

} // namespace quorvane
