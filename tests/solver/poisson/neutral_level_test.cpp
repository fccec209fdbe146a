// SPDX-License-Identifier: MIT
// Neutral levels at every temperature: an undoped reservoir and an ohmic
// surface on an undoped layer sit at the layer's intrinsic level, doped
// reservoirs at the root of their ionisation statistics, and a node without
// a neutral point is still reported as such.
#include "model/constants.hpp"
#include "model/materials_db.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "support/fixtures.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace quorvane;
using fixtures::spec::layer;

namespace {

double kT_eV(double T)
{
    return phys::kB_JpK * T / phys::q_C;
}

/// Ec - Ei (eV) of a band gap Eg with densities of states Nc and Nv: the
/// non-degenerate root of Nc exp(-(Ec - EF)/kT) = Nv exp(-(EF - Ev)/kT).
double intrinsic_depth_eV(double Eg, double Nc, double Nv, double T)
{
    return 0.5 * Eg + 0.5 * kT_eV(T) * std::log(Nc / Nv);
}

/// Ec - Ei at node i of a solved record, from the node's gap and densities of states.
double intrinsic_depth_eV(const PoissonSolverResult& r, std::size_t i, double T)
{
    return intrinsic_depth_eV(r.Eg_eV[i], r.Nc_m3[i], r.Nv_m3[i], T);
}

/// The normalised Fermi-Dirac integral of order one half as the carrier
/// statistics approximate it: 1 / (e^-eta + C B^-3/2), B = eta + b +
/// (|eta - b|^p + 9.6)^(1/p), with e^-eta held within e^+-300.
double fd_half(double eta)
{
    constexpr double b = 2.13, p = 2.4;
    const double B = eta + b + std::pow(std::pow(std::fabs(eta - b), p) + 9.6, 1.0 / p);
    const double C = 3.0 * std::sqrt(std::numbers::pi / 2.0);
    return 1.0 / (std::exp(std::clamp(-eta, -300.0, 300.0)) + C * std::pow(B, -1.5));
}

/// Weight of the isolated-level statistics of a dopant of binding energy E
/// (eV), density N and Mott reference density N_ref (same unit), exponent c.
double isolated_share(double E, double N, double N_ref, double c)
{
    const double S = 1.0 / (1.0 + std::pow(E / 0.1, 4));
    const double rc = std::pow(N / N_ref, c);
    return 1.0 - S * (std::isfinite(rc) ? rc / (1.0 + rc) : 1.0);
}

/// Net charge over q (m^-3) of a bulk reservoir with its Fermi level at Ef,
/// the conduction-band edge at dec_eV: Fermi-Dirac carriers, donors
/// 1/(1 + 2 e^((Ef - ED)/kT)) and acceptors 1/(1 + 4 e^((EA - Ef)/kT)) (the
/// acceptor exponent bounded at +-25), each blended toward full ionisation by
/// the Mott weight.
double reservoir_charge(const SubstrateReservoirInfo& s, double Ef, double T)
{
    const double VT = kT_eV(T);
    const double Ec = s.dec_eV, Ev = Ec - s.Eg_eV;
    const double n = s.Nc_m3 * fd_half((Ef - Ec) / VT);
    const double p = s.Nv_m3 * fd_half((Ev - Ef) / VT);
    double NDp = s.ND_m3, NAm = s.NA_m3;
    if (s.ND_m3 > 0.0 && std::isfinite(s.Ed_bind_eV)) {
        const double gD = s.use_schenk ? 0.5 : 2.0;
        const double y = gD * std::exp(std::clamp((Ef - (Ec - s.Ed_bind_eV)) / VT, -700.0, 700.0));
        const double w = isolated_share(s.Ed_bind_eV, s.ND_m3, s.Ed_ref_cm3 * 1e6, s.ioniz_c);
        NDp = s.ND_m3 + w * (s.ND_m3 / (1.0 + y) - s.ND_m3);
    }
    if (s.NA_m3 > 0.0 && std::isfinite(s.Ea_bind_eV)) {
        const double lngA = (s.use_schenk ? -1.0 : 1.0) * std::log(4.0);
        const double X = std::clamp(((Ev + s.Ea_bind_eV) - Ef) / VT + lngA, -25.0, 25.0);
        const double w = isolated_share(s.Ea_bind_eV, s.NA_m3, s.Ea_ref_cm3 * 1e6, s.ioniz_c);
        NAm = s.NA_m3 + w * (s.NA_m3 / (1.0 + std::exp(X)) - s.NA_m3);
    }
    return p - n + NDp - NAm;
}

/// The neutral Fermi level (eV) of a doped reservoir: bisection of its net
/// charge, which falls as the level rises, over the gap and 1 eV beyond.
double reservoir_fermi_level(const SubstrateReservoirInfo& s, double T)
{
    double lo = s.dec_eV - s.Eg_eV - 1.0, hi = s.dec_eV + 1.0;
    for (int k = 0; k < 200 && hi - lo > 1e-14; ++k) {
        const double mid = 0.5 * (lo + hi);
        (reservoir_charge(s, mid, T) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

PoissonSolveOptions ohmic_at(double T)
{
    return { .T = T, .ohmic_contact = true, .dx_nm = 1.0, .fully_ionized = false };
}

} // namespace

// What broke: below about 30 K both carrier densities of an undoped bulk point
// sit on the floor of the Fermi-Dirac approximation across most of the gap,
// and the bulk level landed where one of them leaves it, 296.8 kT below the
// conduction band in GaAs, InAs and AlGaAs (0.051 eV at 2 K) and next to the
// valence band in Si. The slabs have an ohmic surface, so the surface node's
// neutral point is checked with the bulk: every node must sit at its level.
TEST(NeutralLevel, UndopedSlabsSitAtTheirIntrinsicLevel)
{
    struct Material {
        const char* name;
        std::optional<double> x;
    };
    const Material materials[] = { { "GaAs", {} }, { "Si", {} }, { "InAs", {} }, { "AlGaAs", 0.3 } };
    for (const Material& m : materials) {
        for (const double T : { 2.0, 4.0, 10.0, 20.0, 40.0 }) {
            SCOPED_TRACE(testing::Message() << m.name << " at " << T << " K");
            const auto r = solve_stack_surface_bending(fixtures::shipped_materials(),
                { layer(m.name, 100.0, 0.0, 0.0, m.x) },
                { .T = T, .ohmic_contact = true, .dx_nm = 2.0, .fully_ionized = false });
            ASSERT_TRUE(r.converged);
            EXPECT_FALSE(r.neutral_bracket_failed);
            for (const std::size_t i : { std::size_t { 0 }, r.x_nm.size() / 2, r.x_nm.size() - 1 })
                EXPECT_NEAR(r.Ec_abs_eV[i] - r.Ef_abs_eV, intrinsic_depth_eV(r, i, T), 2e-3) << "node " << i;
        }
    }
    // A semi-infinite reservoir of the same material sets the same level.
    for (const double T : { 2.0, 20.0 }) {
        auto o = ohmic_at(T);
        o.substrate_layer = layer("Si", 0.0);
        const auto r = solve_stack_surface_bending(fixtures::shipped_materials(), { layer("Si", 50.0) }, o);
        ASSERT_TRUE(r.substrate_reservoir);
        const auto& s = *r.substrate_reservoir;
        EXPECT_NEAR(s.dec_eV - r.Ef_abs_eV, intrinsic_depth_eV(s.Eg_eV, s.Nc_m3, s.Nv_m3, T), 2e-3) << T;
    }
}

// What broke: the ohmic surface's neutral search accepted any potential at
// which the surface node's charge was below q 1e6 cm^-3, which on an undoped
// node holds across most of the gap: the 200 nm undoped GaAs cap on n-GaAs sat
// at -1.000 V (Ec - EF 0.988 eV at 4 K, 0.991 eV at 77 K), the Si cap on p-Si
// at +1.000 V at 4 K and +0.5 V at 77 K, reported converged.
TEST(NeutralLevel, OhmicSurfaceOfAnUndopedCapSitsAtItsIntrinsicLevel)
{
    struct Case {
        const char* material;
        double ND_cm3, NA_cm3;
    };
    const Case cases[] = { { "GaAs", 1e17, 0.0 }, { "Si", 0.0, 1e16 } };
    for (const Case& c : cases) {
        for (const double T : { 4.0, 20.0, 77.0 }) {
            for (const bool fully : { false, true }) {
                SCOPED_TRACE(
                    testing::Message() << c.material << " at " << T << " K, fully ionised " << fully);
                auto o = ohmic_at(T);
                o.fully_ionized = fully;
                const auto r = solve_stack_surface_bending(fixtures::shipped_materials(),
                    { layer(c.material, 200.0), layer(c.material, 300.0, c.ND_cm3, c.NA_cm3) }, o);
                EXPECT_TRUE(r.converged);
                EXPECT_FALSE(r.neutral_bracket_failed);
                EXPECT_NEAR(r.Ec_abs_eV[0] - r.Ef_abs_eV, intrinsic_depth_eV(r, 0, T), 2e-3);
            }
        }
    }
}

// The doped reservoirs and the ohmic surfaces on them keep the neutral level
// of their ionisation statistics: at 2 to 20 K the donors and acceptors
// freeze out, and the roots lie where the carriers balance the few ionised
// dopants. The exactly compensated layer's root is set by the dopants alone
// (the acceptor exponent's bound), not by the carriers.
TEST(NeutralLevel, DopedReservoirsKeepTheRootOfTheirIonisationStatistics)
{
    struct Case {
        const char* material;
        double ND_cm3, NA_cm3;
    };
    const Case cases[] = {
        { "GaAs", 1e17, 0.0 },
        { "GaAs", 1e15, 0.0 },
        { "Si", 1e16, 0.0 },
        { "Si", 0.0, 1e16 },
        { "GaAs", 1e16, 1e16 },
    };
    for (const Case& c : cases) {
        for (const double T : { 2.0, 4.0, 20.0 }) {
            SCOPED_TRACE(
                testing::Message() << c.material << " " << c.ND_cm3 << "/" << c.NA_cm3 << " at " << T);
            auto o = ohmic_at(T);
            o.substrate_layer = layer(c.material, 0.0, c.ND_cm3, c.NA_cm3);
            const auto r = solve_stack_surface_bending(
                fixtures::shipped_materials(), { layer(c.material, 50.0, c.ND_cm3, c.NA_cm3) }, o);
            ASSERT_TRUE(r.substrate_reservoir);
            EXPECT_FALSE(r.neutral_bracket_failed);
            const auto& s = *r.substrate_reservoir;
            const double Ef = reservoir_fermi_level(s, T);
            EXPECT_NEAR(r.Ef_abs_eV, Ef, 1e-6);
            // The surface node is of the reservoir's material and doping.
            EXPECT_NEAR(r.Ec_abs_eV[0] - r.Ef_abs_eV, s.dec_eV - Ef, 1e-6);
        }
    }
}

// A node whose charge has one sign at every potential has no neutral point,
// however cold: an undoped surface without holes (electrons only), and an
// insulator surface, report the failed search.
TEST(NeutralLevel, NodesWithoutANeutralPointStillFailTheSearch)
{
    for (const double T : { 4.0, 300.0 }) {
        SCOPED_TRACE(testing::Message() << T << " K");
        auto o = ohmic_at(T);
        o.include_holes = false;
        auto r = solve_stack_surface_bending(
            fixtures::shipped_materials(), { layer("GaAs", 100.0), layer("GaAs", 100.0, 1e17) }, o);
        EXPECT_TRUE(r.neutral_bracket_failed);
        EXPECT_EQ(r.phi0_V, 0.0);
        r = solve_stack_surface_bending(fixtures::shipped_materials(),
            { layer("SiO2", 10.0), layer("Si", 100.0, 0.0, 1e16) }, ohmic_at(T));
        EXPECT_TRUE(r.neutral_bracket_failed);
        EXPECT_EQ(r.phi0_V, 0.0);
    }
}
