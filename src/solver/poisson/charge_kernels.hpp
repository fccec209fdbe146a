// SPDX-License-Identifier: MIT
// Array kernels of the space-charge evaluation: the Fermi-Dirac integral of
// order one half with its derivative over many arguments at once, and the
// charge of a run of mesh nodes (carriers, ionised dopants, insulator nodes,
// fixed charge) in one pass.
//
// These are the one implementation of the Fermi-Dirac approximation and of
// the carrier and ionisation statistics: the Newton charge, the neutral-point
// searches and the bulk Fermi level all evaluate `charge_batch`. The kernels
// are plain loops over arrays that the compiler turns into vector code (with
// wider-vector variants chosen at run time where the processor has them).
// They use their own exponential and logarithm, accurate to about one unit in
// the last place, so the results agree with the closed forms evaluated with
// the C library to a few units in the last place, and no result depends on
// which variant runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

/// The Fermi-Dirac approximation F(eta) = 1/(e^-eta + C B^-1.5),
/// B = eta + b + (|eta - b|^p + 9.6)^q, and its exact derivative for `n`
/// arguments: F[i] and dF[i] from eta[i]. e^-eta is held at e^+-300; below
/// eta = -40, where C B^-1.5 is below the rounding of e^-eta, both are 1/e^-eta.
void fermi_dirac_F12_and_prime_batch(const double* eta, std::size_t n, double* F, double* dF);

namespace detail {

/// e^x for n values (no clipping: overflow gives inf, underflow 0, NaN stays NaN).
void exp_batch(const double* x, std::size_t n, double* out);
/// Natural logarithm for n values (0 gives -inf, negative values NaN, inf inf).
void log_batch(const double* x, std::size_t n, double* out);

/// Carrier densities are soft-capped at this multiple of their density of states.
inline constexpr double CARRIER_CAP_FACTOR = 1000000.0;
/// Bound of the argument z = F / CARRIER_CAP_FACTOR of the soft cap.
inline constexpr double CARRIER_Z_CLIP = 20.0;

/// Soft cap n = cap tanh(z), z = F / CARRIER_CAP_FACTOR clipped to
/// +-CARRIER_Z_CLIP, with its slope factor 1/cosh^2(z), one value at a time.
void soft_cap(double F, double cap, double& value, double& sech2);

/// The per-node data of a charge evaluation. Per-node arrays are indexed by
/// the global node number; optional ones are null when absent.
struct ChargeKernelData {
    double Ef = 0.0; ///< Fermi level where no quasi-Fermi profile is given, eV
    double invVT = 0.0; ///< 1 / thermal voltage, 1/V
    const double* Ec_base = nullptr; ///< conduction-band edge at zero potential, eV
    const double* Eg = nullptr; ///< band gap, eV
    const double* Nc = nullptr; ///< effective densities of states, m^-3
    const double* Nv = nullptr;
    const double* ND = nullptr; ///< dopant densities, m^-3
    const double* NA = nullptr;
    const double* Ed = nullptr; ///< donor and acceptor binding energies, eV
    const double* Ea = nullptr;
    const double* Fn = nullptr; ///< optional quasi-Fermi levels, eV
    const double* Fp = nullptr;
    const double* ext = nullptr; ///< optional fixed charge, C/m^3
    const std::uint8_t* ins = nullptr; ///< optional insulator mask
    bool fully_ionized = true;
    bool include_electrons = true;
    bool include_holes = true;
    /// Minority carriers are left out (high-frequency C-V, frozen minority):
    /// electrons where NA > ND, holes where ND > NA.
    bool remove_minority = false;
    // Partial ionisation only (fully_ionized false):
    const double* w_n = nullptr; ///< weight of the isolated-level donor statistics
    const double* w_p = nullptr; ///< same for acceptors
    const double* gD = nullptr; ///< donor degeneracy factor
    const double* lngA = nullptr; ///< ln of the acceptor degeneracy factor
    const std::uint8_t* donor = nullptr; ///< nodes with an ionising donor level
    const std::uint8_t* acceptor = nullptr; ///< same for acceptors
    double acc_x_clamp = 25.0; ///< bound of the acceptor occupation exponent
};

/// Charge of nodes first .. first + count - 1. `phi` and the outputs are
/// indexed from the first node (phi[k] is node first + k). `rho` and `drho`
/// are required; n, p, NDp and NAm (carrier and ionised dopant densities,
/// m^-3) may be null.
void charge_batch(const ChargeKernelData& m, const double* phi, std::size_t first, std::size_t count,
    double* rho, double* drho, double* n, double* p, double* NDp, double* NAm);

} // namespace detail
} // namespace quorvane
