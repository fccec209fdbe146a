// SPDX-License-Identifier: MIT
// The region solve on flat-band profiles built from meshed stacks: a GaAs
// well in Al0.3Ga0.7As against the finite-well equation, valley degeneracy
// in the subband occupation, the direct-gap option, the temperature
// fallback, the channel switches, the even-mesh fallback and every refusal.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "model/materials_db.hpp"
#include "solver/poisson/poisson_solver.hpp"
#include "solver/poisson/solver_counters.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/schrodinger/region.hpp"
#include "solver/schrodinger/region_internal.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace quorvane;
constexpr double HBAR = phys::hbar_Js;
constexpr double KB = phys::kB_JpK;
constexpr double M0 = phys::m0_kg;
constexpr double Q = phys::q_C;

namespace {

const std::string MATS = QUORVANE_TEST_DATA_DIR "/schrodinger_materials.json";

using fixtures::alloy::layer;

std::vector<LayerSpec> well_stack(
    const char* barrier = "AlGaAs", const char* well = "GaAs", double L_nm = 10.0)
{
    const std::optional<double> xb = std::string(barrier) == "AlGaAs" ? std::optional(0.3) : std::nullopt;
    return { layer(barrier, 20.0, xb), layer(well, L_nm), layer(barrier, 20.0, xb) };
}

/// Flat bands of a meshed stack (zero potential, energies measured from `Ef_shift_eV`).
struct Profile {
    StackArrays sa;
    SchrodingerPoissonInput in;
};

Profile flat_profile(const std::vector<LayerSpec>& layers, double dx_nm, double Ef_shift_eV = 0.0)
{
    const auto mats = load_materials_database(MATS);
    Profile p { build_stack_arrays(mats, layers, { .dx_nm = dx_nm }), {} };
    const std::size_t n = p.sa.size();
    std::vector<double> Ec(n), Ev(n);
    for (std::size_t i = 0; i < n; ++i) {
        Ec[i] = p.sa.dec_eV[i] - Ef_shift_eV;
        Ev[i] = Ec[i] - p.sa.Eg_eV[i];
    }
    p.in.x_nm = p.sa.x_nm;
    p.in.Ec_eV = Ec;
    p.in.Ev_eV = Ev;
    p.in.phi_V = std::vector<double>(n, 0.0);
    p.in.Ef_eV = 0.0;
    p.in.Ef_shift_eV = Ef_shift_eV;
    p.in.T_K = 300.0;
    return p;
}

/// Bound levels of a finite square well of width L between barriers of width
/// B closed by hard walls, with BenDaniel-Duke matching (psi and psi'/m
/// continuous): roots of the even and odd equations
/// (k/m_w) tan(kL/2) = q/m_b and -(k/m_w) cot(kL/2) = q/m_b, q = kappa coth(kappa B)
/// (q = kappa for infinitely wide barriers). The walls matter for the level
/// near the barrier top, whose tail reaches them.
std::vector<double> finite_well_levels_eV(double L_nm, double B_nm, double V0_eV, double m_w, double m_b)
{
    const double L = L_nm * 1e-9, B = B_nm * 1e-9;
    const auto k = [&](double E) {
        return std::sqrt(2.0 * m_w * M0 * E * Q) / HBAR;
    };
    const auto kap = [&](double E) {
        const double kb = std::sqrt(2.0 * m_b * M0 * (V0_eV - E) * Q) / HBAR;
        return kb / std::tanh(kb * B);
    };
    const std::function<double(double)> even = [&](double E) {
        return k(E) / m_w * std::sin(k(E) * L / 2) - kap(E) / m_b * std::cos(k(E) * L / 2);
    };
    const std::function<double(double)> odd = [&](double E) {
        return k(E) / m_w * std::cos(k(E) * L / 2) + kap(E) / m_b * std::sin(k(E) * L / 2);
    };
    std::vector<double> roots;
    const int N = 20000;
    for (const auto* f : { &even, &odd }) {
        for (int i = 0; i < N; ++i) {
            double a = V0_eV * i / N + 1e-12, b = V0_eV * (i + 1) / N - 1e-12;
            if (((*f)(a) < 0) == ((*f)(b) < 0))
                continue;
            for (int it = 0; it < 200; ++it) {
                const double m = 0.5 * (a + b);
                (((*f)(a) < 0) == ((*f)(m) < 0) ? a : b) = m;
            }
            roots.push_back(0.5 * (a + b));
        }
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

std::size_t node_at(const std::vector<double>& x, double z)
{
    return static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), z - 1e-9) - x.begin());
}

SolveSchrodingerRegionOptions opts(std::span<const LayerSpec> layers, double start = 0.0, double stop = 50.0)
{
    return { .materials_path = MATS, .layers = layers, .start_nm = start, .stop_nm = stop };
}

} // namespace

TEST(SchrodingerRegion, GaAsWellInAlGaAsMatchesFiniteWellEquation)
{
    // Masses and offsets are read off the meshed stack, the very values the
    // solve samples: well node at 25 nm, barrier node at 5 nm. The hard walls
    // at the region ends (20 nm beyond each interface) are part of the
    // reference. The mass step makes the electron error first order in the
    // spacing; the heavy holes (small mass step) converge faster.
    const auto layers = well_stack();
    double prev_e = 0.0, prev_h = 0.0;
    for (double dx : { 0.2, 0.1, 0.05, 0.025 }) {
        const auto p = flat_profile(layers, dx);
        const auto& sa = p.sa;
        const std::size_t w = node_at(sa.x_nm, 25.0), b = node_at(sa.x_nm, 5.0);
        const double V0_c = sa.dec_eV[b] - sa.dec_eV[w];
        const double V0_v = (sa.dec_eV[w] - sa.Eg_eV[w]) - (sa.dec_eV[b] - sa.Eg_eV[b]);
        ASSERT_GT(V0_c, 0.2);
        ASSERT_GT(V0_v, 0.1);

        auto o = opts(layers);
        o.max_region_points = 3000;
        o.include_light_holes = false;
        const auto r = solve_schrodinger_region(p.in, o);
        ASSERT_TRUE(r->electron());
        ASSERT_TRUE(r->get_channel("heavy_hole"));

        const auto ref_e = finite_well_levels_eV(10.0, 20.0, V0_c, sa.me[w], sa.me[b]);
        const auto ref_h = finite_well_levels_eV(10.0, 20.0, V0_v, sa.mh[w], sa.mh[b]);
        const auto& Ee = r->E_levels_eV();
        const auto& Eh = r->get_channel("heavy_hole")->E_levels_eV;
        ASSERT_EQ(Ee.size(), ref_e.size()) << "dx " << dx;
        ASSERT_EQ(Eh.size(), ref_h.size()) << "dx " << dx;
        EXPECT_NEAR(r->barrier_eV(), V0_c, 1e-12);
        double err_e = 0.0, err_h = 0.0;
        for (std::size_t j = 0; j < Ee.size(); ++j) {
            EXPECT_NEAR(Ee[j] / ref_e[j], 1.0, 0.02 * dx / 0.2) << "electron level " << j << " dx " << dx;
            err_e = std::max(err_e, std::abs(Ee[j] - ref_e[j]));
        }
        for (std::size_t j = 0; j < Eh.size(); ++j) {
            EXPECT_NEAR(Eh[j] / ref_h[j], 1.0, 0.02 * dx / 0.2) << "heavy-hole level " << j << " dx " << dx;
            err_h = std::max(err_h, std::abs(Eh[j] - ref_h[j]));
        }
        if (prev_e > 0.0) {
            EXPECT_LT(err_e, 0.8 * prev_e) << "electron error shrinks with the spacing, dx " << dx;
            EXPECT_LT(err_h, 0.8 * prev_h) << "heavy-hole error shrinks with the spacing, dx " << dx;
        }
        prev_e = err_e;
        prev_h = err_h;

        // Hole conventions: levels below the valence maximum, falling on the band scale.
        const auto& hh = *r->get_channel("heavy_hole");
        EXPECT_EQ(hh.reference_abs_eV,
            *std::max_element(hh.band_profile_eV_region.begin(), hh.band_profile_eV_region.end()));
        for (std::size_t j = 0; j < Eh.size(); ++j) {
            EXPECT_NEAR(hh.E_levels_abs_eV[j], hh.reference_abs_eV - Eh[j], 1e-15);
            if (j > 0) {
                EXPECT_LT(hh.E_levels_abs_eV[j], hh.E_levels_abs_eV[j - 1]);
            }
        }
        // Normalisation on the region mesh.
        const double dx_m = (r->x_nm_region[1] - r->x_nm_region[0]) * 1e-9;
        for (std::size_t j = 0; j < r->psi().rows(); ++j) {
            double s = 0.0;
            for (double v : r->psi().row(j))
                s += v * v * dx_m;
            EXPECT_NEAR(s, 1.0, 1e-12);
        }
    }
}

TEST(SchrodingerRegion, SubbandOccupationCarriesTheValleyDegeneracy)
{
    // Every node threefold degenerate: each subband holds
    // 3 (m* kT / pi hbar^2) ln(1 + exp((Ef - E) / kT)), m* the |psi|^2-weighted mass.
    const auto layers = well_stack("BarrierV3", "WellV3");
    auto p = flat_profile(layers, 0.1);
    p.in.Ef_eV = 0.05;
    p.in.T_K = 77.0;
    auto o = opts(layers);
    o.max_region_points = 3000;
    o.include_heavy_holes = o.include_light_holes = false;
    const auto r = solve_schrodinger_region(p.in, o);
    ASSERT_EQ(r->x_nm_region.size(), p.sa.size()) << "the Poisson nodes themselves";
    const auto& e = *r->electron();
    ASSERT_GE(e.E_levels_abs_eV.size(), 2u);
    const double dx_m = 0.1e-9;
    const std::size_t i0 = r->i0;
    const double kT = KB * 77.0;
    double total = 0.0;
    for (std::size_t j = 0; j < e.E_levels_abs_eV.size(); ++j) {
        double wsum = 0.0, msum = 0.0;
        for (std::size_t i = 0; i < e.psi.cols(); ++i) {
            const double wdx = e.psi(j, i) * e.psi(j, i) * dx_m;
            wsum += wdx;
            msum += p.sa.me[i0 + i] * wdx;
        }
        const double m_eff = msum / wsum * M0;
        const double n = 3.0 * m_eff * kT / (std::numbers::pi * HBAR * HBAR)
            * std::log1p(std::exp((0.05 - e.E_levels_abs_eV[j]) * Q / kT));
        EXPECT_NEAR((*e.sheet_density_by_level_m2)[j], n, 1e-10 * n) << "level " << j;
        total += n;
    }
    EXPECT_NEAR(*r->n_sheet_m2(), total, 1e-10 * total);
    double integral = 0.0;
    for (double v : *r->n_q_m3_region())
        integral += v * dx_m;
    EXPECT_NEAR(integral, total, 1e-10 * total);
}

TEST(SchrodingerRegion, DirectGapUsesTheGammaOffsetAndOneValley)
{
    const auto layers = well_stack();
    const double shift = 0.7;
    auto p = flat_profile(layers, 0.1, shift);
    // A small linear potential so that phi enters the Γ band.
    for (std::size_t i = 0; i < p.in.phi_V->size(); ++i)
        (*p.in.phi_V)[i] = 1e-3 * p.sa.x_nm[i];
    auto o = opts(layers, 2.0, 48.0);
    o.use_direct_gap = true;
    o.include_heavy_holes = o.include_light_holes = false;
    const auto r = solve_schrodinger_region(p.in, o);
    const auto& e = *r->electron();
    EXPECT_EQ(e.band_label, "Ec (Γ)");
    EXPECT_EQ(e.reference_label, "relative to min(Ec)");
    for (std::size_t k = 0; k < r->x_nm_region.size(); ++k) {
        const std::size_t i = r->i0 + k;
        const double z = p.sa.x_nm[i];
        const bool algaas = z < 20.0 - 1e-9 || z > 30.0 - 1e-9;
        const double dec = algaas ? 0.79 * 0.3 : 0.0;
        EXPECT_NEAR(e.band_profile_eV_region[k], dec - 1e-3 * z - shift, 1e-12) << "z " << z;
    }
    ASSERT_FALSE(e.E_levels_eV.empty());
    // One valley: the ground subband holds m* kT / pi hbar^2 ln(1 + e^eta) exactly
    // with the |psi|^2-weighted mass, no degeneracy factor.
    const double dx_m = 0.1e-9, kT = KB * 300.0;
    double wsum = 0.0, msum = 0.0;
    for (std::size_t i = 0; i < e.psi.cols(); ++i) {
        const double wdx = e.psi(0, i) * e.psi(0, i) * dx_m;
        wsum += wdx;
        msum += p.sa.me[r->i0 + i] * wdx;
    }
    const double n0 = msum / wsum * M0 * kT / (std::numbers::pi * HBAR * HBAR)
        * std::log1p(std::exp((0.0 - e.E_levels_abs_eV[0]) * Q / kT));
    EXPECT_NEAR((*e.sheet_density_by_level_m2)[0], n0, 1e-10 * n0);

    // Without the option the band is the sampled Ec; Ef_shift_eV absent counts as 0.
    p.in.Ef_shift_eV.reset();
    o.use_direct_gap = false;
    const auto plain = solve_schrodinger_region(p.in, o);
    EXPECT_EQ(plain->electron()->band_label, "Ec");
    for (std::size_t k = 0; k < plain->x_nm_region.size(); ++k)
        EXPECT_EQ(plain->electron()->band_profile_eV_region[k], (*p.in.Ec_eV)[plain->i0 + k]);
    o.use_direct_gap = true;
    const auto unshifted = solve_schrodinger_region(p.in, o);
    EXPECT_NEAR(unshifted->electron()->band_profile_eV_region[0], e.band_profile_eV_region[0] + shift, 1e-12);

    // Binaries other than AlGaAs get no Γ offset: a flat band without bound states.
    const auto v3 = well_stack("BarrierV3", "WellV3");
    const auto p3 = flat_profile(v3, 0.1);
    auto q = opts(v3);
    q.use_direct_gap = true;
    q.include_heavy_holes = q.include_light_holes = false;
    const auto r3 = solve_schrodinger_region(p3.in, q);
    EXPECT_TRUE(r3->E_levels_eV().empty());
}

TEST(SchrodingerRegion, TemperatureFallbackAndPrecedence)
{
    const auto layers = well_stack();
    const auto base = flat_profile(layers, 0.2);
    const std::string warn =
        "Poisson output did not include temperature; assuming 300 K for Schrödinger occupations.";
    struct Case {
        const char* what;
        std::optional<double> T_K, temperature_K;
        double used_K;
        bool warned;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "T_K", 77.0, std::nullopt, 77.0, false },
        { "temperature_K only", std::nullopt, 150.0, 150.0, false },
        { "T_K wins", 77.0, 150.0, 77.0, false },
        { "neither", std::nullopt, std::nullopt, 300.0, true },
        { "infinite T_K", inf, 150.0, 300.0, true },
        { "NaN temperature_K", std::nullopt, std::nan(""), 300.0, true },
    };
    const auto ref = [&](double T) {
        auto in = base.in;
        in.T_K = T;
        return *solve_schrodinger_region(in, opts(layers))->n_sheet_m2();
    };
    for (const auto& c : cases) {
        auto in = base.in;
        in.T_K = c.T_K;
        in.temperature_K = c.temperature_K;
        const auto r = solve_schrodinger_region(in, opts(layers));
        EXPECT_EQ(r->warnings, c.warned ? std::vector<std::string> { warn } : std::vector<std::string> {})
            << c.what;
        for (const auto& [key, ch] : r->channels) {
            ASSERT_FALSE(ch.warnings.empty() && c.warned) << c.what << " " << to_string(key);
            if (c.warned) {
                EXPECT_EQ(ch.warnings.front(), warn) << c.what << " " << to_string(key);
            }
        }
        EXPECT_DOUBLE_EQ(*r->n_sheet_m2(), ref(c.used_K)) << c.what;
    }
}

TEST(SchrodingerRegion, ChannelSwitchesAndTheElectronEntry)
{
    const auto layers = well_stack();
    const auto p = flat_profile(layers, 0.2);
    struct Case {
        bool e, hh, lh;
        std::vector<std::string> keys;
    };
    const Case cases[] = { { true, true, true, { "electron", "heavy_hole", "light_hole" } },
        { false, true, false, { "heavy_hole" } }, { false, false, true, { "light_hole" } },
        { false, false, false, {} } };
    for (const auto& c : cases) {
        auto o = opts(layers, 10.0, 40.0);
        o.include_electrons = c.e;
        o.include_heavy_holes = c.hh;
        o.include_light_holes = c.lh;
        const auto r = solve_schrodinger_region(p.in, o);
        std::vector<std::string> keys;
        for (const auto& [k, ch] : r->channels)
            keys.push_back(std::string(to_string(k)));
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(r->i0, 50u);
        EXPECT_EQ(r->i1, 200u);
        EXPECT_EQ(r->x_nm_region.size(), 151u);
    }
    // Hold the region result: its channels live inside it.
    const auto all = solve_schrodinger_region(p.in, opts(layers));
    const auto lh = all->get_channel("light_hole");
    ASSERT_NE(lh, nullptr);
    EXPECT_EQ(lh->label, "Light hole");
    EXPECT_EQ(lh->band_kind, "valence");
    EXPECT_EQ(lh->band_label, "Ev");

    const auto el = solve_schrodinger_region_electrons(p.in,
        { .materials_path = MATS,
            .layers = layers,
            .start_nm = 0.0,
            .stop_nm = 50.0,
            .compute_density = false });
    ASSERT_EQ(el->channels.size(), 1u);
    ASSERT_NE(el->electron(), nullptr);
    EXPECT_FALSE(el->n_sheet_m2().has_value());
    EXPECT_FALSE(el->n_q_m3_region().has_value());
}

TEST(SchrodingerRegion, UnevenDecimationNowSolves)
{
    // Regression: a window of 302 Poisson nodes under a limit of 300 used to
    // decimate to stride 2 with a short last step and fail as uneven. Now it
    // solves on an even 300-node mesh between the same end nodes, and agrees
    // with the Poisson-node solution to the mesh error.
    const auto layers = well_stack();
    const auto p = flat_profile(layers, 0.1);
    auto o = opts(layers, 4.95, 35.15);
    o.max_region_points = 300;
    o.include_heavy_holes = o.include_light_holes = false;
    const auto r = solve_schrodinger_region(p.in, o);
    EXPECT_EQ(r->i1 - r->i0 + 1, 302u);
    ASSERT_EQ(r->x_nm_region.size(), 300u);
    EXPECT_EQ(r->x_nm_region.front(), p.sa.x_nm[r->i0]);
    EXPECT_EQ(r->x_nm_region.back(), p.sa.x_nm[r->i1]);
    o.max_region_points = 3000;
    const auto full = solve_schrodinger_region(p.in, o);
    ASSERT_FALSE(full->E_levels_eV().empty());
    ASSERT_EQ(r->E_levels_eV().size(), full->E_levels_eV().size());
    EXPECT_NEAR(r->E_levels_eV()[0] / full->E_levels_eV()[0], 1.0, 0.02);
}

TEST(SchrodingerRegion, RefusalsPropagate)
{
    const auto layers = well_stack();
    const auto p = flat_profile(layers, 0.5);
    using Edit = std::function<void(SchrodingerPoissonInput&, SolveSchrodingerRegionOptions&)>;
    struct Case {
        const char* what;
        Edit edit;
        const char* message;
        bool lookup; // LookupError rather than InvalidValueError
    };
    const std::vector<LayerSpec> unknown = { layer("Unobtainium", 50.0) };
    const std::vector<LayerSpec> thicker = { layer("GaAs", 80.0) };
    const Case cases[] = {
        { "no x_nm",
            [](auto& in, auto&) {
                in.x_nm.reset();
            },
            "Poisson output is missing the key 'x_nm'.", true },
        { "no Ec_eV",
            [](auto& in, auto&) {
                in.Ec_eV.reset();
            },
            "Poisson output is missing the key 'Ec_eV'.", true },
        { "no Ev_eV with the hole channels off",
            [](auto& in, auto& o) {
                in.Ev_eV.reset();
                o.include_heavy_holes = o.include_light_holes = false;
            },
            "Poisson output is missing the key 'Ev_eV'.", true },
        { "no phi_V",
            [](auto& in, auto&) {
                in.phi_V.reset();
            },
            "Poisson output is missing the key 'phi_V'.", true },
        { "no Ef_eV",
            [](auto& in, auto&) {
                in.Ef_eV.reset();
            },
            "Poisson output is missing the key 'Ef_eV'.", true },
        { "stop at start",
            [](auto&, auto& o) {
                o.stop_nm = o.start_nm;
            },
            "Schrodinger stop must be > start.", false },
        { "NaN start",
            [](auto&, auto& o) {
                o.start_nm = std::nan("");
            },
            "Schrodinger start and stop must be numbers (got start nan nm, stop 50.0 nm).", false },
        { "node limit 0",
            [](auto&, auto& o) {
                o.max_region_points = 0;
            },
            "Schrodinger max_region_points must be >= 1 (got 0).", false },
        { "node limit 1: two nodes",
            [](auto&, auto& o) {
                o.max_region_points = 1;
            },
            "Schrodinger region too small (need at least 3 points).", false },
        { "uneven Poisson mesh",
            [](auto& in, auto&) {
                auto& x = *in.x_nm;
                for (std::size_t i = 1; i + 1 < x.size(); ++i)
                    x[i] += 0.01 * std::sin(static_cast<double>(i));
            },
            "Non-uniform Schr region grid spacing detected; resampling not yet implemented.", false },
        { "non-positive resampled width",
            [](auto& in, auto& o) {
                (*in.x_nm)[1] = (*in.x_nm)[2] = 0.0; // a mesh that does not increase
                o.start_nm = 0.0;
                o.stop_nm = 0.5;
                o.dy_nm = 0.1;
            },
            "Schrodinger region has non-positive width.", false },
        { "unknown material",
            [&](auto&, auto& o) {
                o.layers = unknown;
            },
            "Material 'Unobtainium' not found in the materials database.", true },
        { "layers of another stack",
            [&](auto&, auto& o) {
                o.layers = thicker;
            },
            "Schrodinger band parameters were meshed on 161 nodes but the Poisson mesh has 101 (are the "
            "layers "
            "those of the solve?).",
            false },
        { "Poisson arrays of unequal length",
            [](auto& in, auto&) {
                in.Ec_eV->pop_back();
            },
            "Schrodinger sampling needs one value per mesh node (got 100 values for 101 nodes).", false },
        { "NaN in the band profile",
            [](auto& in, auto&) {
                (*in.Ec_eV)[50] = std::nan("");
            },
            "Schrodinger matrix of the electron channel has non-finite entries (zero or non-finite effective "
            "mass, "
            "or non-finite potential).",
            false },
    };
    for (const auto& c : cases) {
        auto in = p.in;
        auto o = opts(layers);
        c.edit(in, o);
        try {
            solve_schrodinger_region(in, o);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const LookupError& e) {
            EXPECT_TRUE(c.lookup) << c.what;
            EXPECT_STREQ(e.what(), c.message) << c.what;
        } catch (const InvalidValueError& e) {
            EXPECT_FALSE(c.lookup) << c.what;
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

// A light-hole mass of 0 loads (the valence density of states then takes the
// heavy holes alone), but a light-hole channel over it has no finite
// Hamiltonian: a window that holds such a node is refused, as the user's
// error naming the node's layer, the material, the parameter and the channel,
// before any channel is built; on the Poisson nodes and on a resampled mesh.
TEST(SchrodingerRegion, AMassOfZeroInsideTheWindowIsRefusedByLayerAndChannel)
{
    namespace fs = std::filesystem;
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(std::ifstream(MATS));
    for (auto& m : doc["materials"])
        if (m["name"] == "GaAs")
            m["params"]["mlh"] = 0.0;
    const fs::path path =
        fs::temp_directory_path() / ("quorvane_no_light_holes_" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << doc.dump(1);
    struct Remove {
        fs::path p;
        ~Remove() { fs::remove(p); }
    } remove { path };

    const auto layers = well_stack(); // AlGaAs 0-20 nm, GaAs 20-30 nm, AlGaAs 30-50 nm
    const auto p = flat_profile(layers, 0.5);
    const auto refusal = [](const char* depth) {
        return std::string(
                   "Layer 2 (GaAs): the light-hole mass of GaAs in the materials file (parameter 'mlh' = "
                   "0.0) gives the light hole channel of the Schrödinger window a mass of 0.0 at ")
            + depth
            + " nm; a channel the window solves needs a mass that is a finite number above 0 at every node "
              "of the window.";
    };
    struct Case {
        const char* what;
        double start, stop;
        std::optional<double> dy_nm;
        bool light_holes;
        std::string message; ///< empty: it solves
    };
    const Case cases[] = {
        // The interface node at 20 nm belongs to the deeper layer, GaAs.
        { "window on the Poisson nodes", 0.0, 50.0, std::nullopt, true, refusal("20") },
        // Resampled at 0.3 nm: 19.8 nm lies between AlGaAs and GaAs nodes
        // and takes a mass above 0; 20.1 nm lies between two GaAs nodes.
        { "resampled window", 0.0, 48.0, 0.3, true, refusal("20.1") },
        { "window inside the barrier", 0.0, 15.0, std::nullopt, true, "" },
        { "light holes not asked for", 0.0, 50.0, std::nullopt, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = opts(layers, c.start, c.stop);
        o.materials_path = path.string();
        o.dy_nm = c.dy_nm;
        o.include_light_holes = c.light_holes;
        solver_counters().reset();
        if (c.message.empty()) {
            const auto r = solve_schrodinger_region(p.in, o);
            EXPECT_EQ(r->channels.size(), c.light_holes ? 3u : 2u);
            continue;
        }
        try {
            solve_schrodinger_region(p.in, o);
            ADD_FAILURE() << "no error";
        } catch (const RequestValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(solver_counters().snapshot().eigen_solves, 0u) << "a channel was built first";
    }
}
