// SPDX-License-Identifier: MIT
// Terminal charge of each contact model, monotone cubic slopes, finite
// differences and the assembly of the sweep result.
#include "cv/capacitance.hpp"
#include "cv/cv_runner.hpp"
#include "cv/terminal_charge.hpp"
#include "model/constants.hpp"
#include "model/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double q = phys::q_C;

/// Owning arrays behind a CVSolveFields view.
struct Fixture {
    std::vector<double> x, phi, n, p, E, eps, nd, na;
    std::vector<double> nd_ion, na_ion; ///< empty: the doping, fully ionised
    std::vector<std::uint8_t> ins;
    std::string flag;
    bool with_ins = true;

    explicit Fixture(std::size_t nodes, double dx_nm = 1.0)
        : x(nodes)
        , phi(nodes, 0.0)
        , n(nodes, 0.0)
        , p(nodes, 0.0)
        , E(nodes, 0.0)
        , eps(nodes, 12.9)
        , nd(nodes, 0.0)
        , na(nodes, 0.0)
        , ins(nodes, 0)
    {
        for (std::size_t i = 0; i < nodes; ++i)
            x[i] = dx_nm * static_cast<double>(i);
    }
    CVSolveFields view() const
    {
        CVSolveFields f;
        f.x_nm = &x;
        f.phi_V = &phi;
        f.n_m3 = &n;
        f.p_m3 = &p;
        f.Efield_Vpcm = &E;
        f.eps_r = &eps;
        f.ND_m3 = &nd;
        f.NA_m3 = &na;
        f.ND_ionized_m3 = nd_ion.empty() ? &nd : &nd_ion;
        f.NA_ionized_m3 = na_ion.empty() ? &na : &na_ion;
        f.is_insulator = with_ins ? &ins : nullptr;
        f.residual_max = 0.0;
        f.flag = flag;
        return f;
    }
    void doping(std::size_t a, std::size_t b, double net_cm3)
    {
        for (std::size_t i = a; i < b; ++i) {
            nd[i] = net_cm3 > 0 ? net_cm3 * 1e6 : 0.0;
            na[i] = net_cm3 < 0 ? -net_cm3 * 1e6 : 0.0;
        }
    }
};

CVSettings contact(const char* ct)
{
    CVSettings s;
    s.contact_type = cv_contact_type_from_string(ct);
    return s;
}

/// −∫ρ over nodes 0..j of a fixture on a 1 nm mesh, C/cm².
double charge_to(const Fixture& f, std::size_t j)
{
    double s = 0.0;
    for (std::size_t k = 0; k < j; ++k) {
        const auto rho = [&](std::size_t i) {
            return q * (f.p[i] - f.n[i] + f.nd[i] - f.na[i]) / 1e6;
        };
        s += (f.x[k + 1] - f.x[k]) * 1e-7 * (rho(k) + rho(k + 1)) / 2;
    }
    return -s;
}

CVPoint point(double V, double Q, bool converged = true)
{
    CVPoint p;
    p.V = V;
    p.Qtop_Cpcm2 = Q;
    p.converged = converged;
    if (converged) {
        p.Ns_total_cmpcm2 = 1e11 * (1 - V);
        p.Np_total_cmpcm2 = 0.0;
        p.Emax_Vpcm = 1e4;
    }
    p.flag = "f" + std::to_string(V);
    return p;
}

CVResult assemble(const std::vector<CVPoint>& pts, const char* method = "pchip")
{
    CVSettings s;
    s.cap_method = cap_method_from_string(method);
    return detail::_result_from_points(pts, s, nullptr, {}, false, "", static_cast<int>(pts.size()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Terminal charge

TEST(CVExtract, SchottkyChargeIsMinusTheWholeStackCharge)
{
    Fixture two(2);
    two.nd = { 1e23, 3e23 };
    const auto p = detail::_extract_point(two.view(), -0.5, contact(""));
    // (x1 − x0)·(ρ0 + ρ1)/2 with x in cm, negated.
    EXPECT_DOUBLE_EQ(p.Qtop_Cpcm2, -(1e-7 * q * (1e17 + 3e17) / 2));
    EXPECT_EQ(p.V, -0.5);
    EXPECT_TRUE(p.converged);
    EXPECT_EQ(p.flag, "");

    Fixture neutral(5);
    neutral.n = neutral.nd = std::vector<double>(5, 1e22);
    EXPECT_EQ(detail::_extract_point(neutral.view(), 0.0, contact("schottky_ohmic")).Qtop_Cpcm2, 0.0);
}

TEST(CVExtract, OnlyIonisedDopantsCarryCharge)
{
    // A neutral, partly ionised n layer: n = ND⁺ = 0.9·ND everywhere. Counting
    // the full doping would leave 1e16 cm⁻³ of charge over the whole mesh.
    Fixture bulk(10);
    bulk.doping(0, 10, 1e17);
    bulk.n.assign(10, 0.9e23);
    bulk.nd_ion = bulk.n;
    bulk.na_ion.assign(10, 0.0);
    EXPECT_EQ(detail::_extract_point(bulk.view(), 0.0, contact("schottky_ohmic")).Qtop_Cpcm2, 0.0);
    // Fully ionised donors leave the un-neutralised tenth as charge.
    Fixture full = bulk;
    full.nd_ion.clear();
    EXPECT_NEAR(detail::_extract_point(full.view(), 0.0, contact("schottky_ohmic")).Qtop_Cpcm2,
        -(9e-7 * q * 1e16), 1e-12 * 9e-7 * q * 1e16);
    Fixture acceptors_only = bulk;
    acceptors_only.na_ion.clear();
    EXPECT_EQ(detail::_extract_point(acceptors_only.view(), 0.0, contact("")).Qtop_Cpcm2, 0.0);

    // n on p with donors so weakly ionised that ND⁺ falls below the spacer
    // threshold: the junction is still found from the doping (first p node),
    // the charge from the ionised densities.
    Fixture pn(10);
    pn.doping(0, 5, 1e17);
    pn.doping(5, 10, -1e17);
    pn.nd_ion.assign(10, 0.0);
    pn.na_ion = pn.na;
    for (std::size_t i = 0; i < 5; ++i)
        pn.nd_ion[i] = 5e19; // 5e13 cm⁻³
    const auto p = detail::_extract_point(pn.view(), 0.0, contact("ideal_ohmic_ohmic"));
    // ρ = q·5e13 on nodes 0..4 and −q·1e17 on node 5: trapezoid over 0..5.
    EXPECT_NEAR(p.Qtop_Cpcm2, -(1e-7 * q * (4 * 5e13 + (5e13 - 1e17) / 2)), 1e-20);

    Fixture short_ion = bulk;
    short_ion.nd_ion.pop_back();
    EXPECT_THROW(detail::_extract_point(short_ion.view(), 0.0, contact("")), InvalidValueError);
}

TEST(CVExtract, OhmicOhmicJunctionSearchOrder)
{
    struct Case {
        const char* what;
        std::function<void(Fixture&)> build;
        std::size_t j;
        std::size_t alt; ///< a wrong junction node whose charge differs
    };
    const std::vector<Case> cases = {
        { "n on p: first p node",
            [](Fixture& f) {
                f.doping(0, 5, 1e17);
                f.doping(5, 10, -1e17);
            },
            5, 6 },
        { "undoped surface: clamped to 1",
            [](Fixture& f) {
                f.doping(1, 10, 1e17);
            },
            1, 2 },
        { "two insulator spans: middle of first to last",
            [](Fixture& f) {
                f.x.resize(60);
                for (std::size_t i = 0; i < 60; ++i)
                    f.x[i] = static_cast<double>(i);
                for (auto* v : { &f.phi, &f.n, &f.p, &f.E, &f.eps, &f.nd, &f.na })
                    v->assign(60, 0.0);
                f.ins.assign(60, 0);
                f.doping(0, 60, 1e17);
                for (std::size_t i = 10; i < 20; ++i)
                    f.ins[i] = 1;
                for (std::size_t i = 40; i < 50; ++i)
                    f.ins[i] = 1;
            },
            29, 28 },
        { "p/n/undoped buffer: spacer rule before the pn rule",
            [](Fixture& f) {
                f.doping(0, 3, -1e17);
                f.doping(3, 6, 1e17);
            },
            6, 3 },
        { "junction beyond the mesh end: whole mesh",
            [](Fixture& f) {
                f.doping(0, 9, 1e17);
            },
            9, 5 },
        // The intrinsic-spacer threshold: |net doping| below 1e14 cm⁻³ marks a
        // spacer, whose first node splits the stack before any pn junction.
        { "spacer just below 1e14: split at the spacer",
            [](Fixture& f) {
                f.doping(0, 4, 1e17);
                f.doping(4, 6, 9.9e13);
                f.doping(6, 10, -1e17);
            },
            4, 6 },
        { "exactly 1e14 is doped: split at the pn junction",
            [](Fixture& f) {
                f.doping(0, 4, 1e17);
                f.doping(4, 6, 1e14);
                f.doping(6, 10, -1e17);
            },
            6, 4 },
        { "just above 1e14 is doped: split at the pn junction",
            [](Fixture& f) {
                f.doping(0, 4, 1e17);
                f.doping(4, 6, 1.01e14);
                f.doping(6, 10, -1e17);
            },
            6, 4 },
    };
    for (const auto& c : cases) {
        Fixture f(10);
        c.build(f);
        f.n[0] = 3e21; // some free charge so that the integral bound matters
        const auto p = detail::_extract_point(f.view(), 0.0, contact("ideal_ohmic_ohmic"));
        const double want = charge_to(f, c.j);
        EXPECT_NEAR(p.Qtop_Cpcm2, want, 1e-12 * std::fabs(want)) << c.what;
        EXPECT_NE(want, charge_to(f, c.alt)) << c.what; // the bound matters
    }
    Fixture one_type(10);
    one_type.doping(0, 10, 1e17);
    one_type.with_ins = false;
    try {
        detail::_extract_point(one_type.view(), 0.0, contact("ohmic_ohmic"));
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(),
            "Ideal ohmic-ohmic CV extraction could not locate a pn junction, insulating barrier, or "
            "intrinsic spacer.");
    }
}

TEST(CVExtract, MosChargeIsTheDisplacementAtTheOxideRearFace)
{
    Fixture f(12);
    for (std::size_t i = 0; i <= 5; ++i) {
        f.ins[i] = 1;
        f.eps[i] = 3.9;
        f.phi[i] = 1.0 - 0.1 * static_cast<double>(i);
    }
    f.eps[5] = 4.1;
    f.phi[5] = 0.4; // last oxide interval: 0.6 V → 0.4 V over 1 nm
    f.E[3] = -5e6; // insulator field counts for the peak
    const auto p = detail::_extract_point(f.view(), 1.0, contact("hf_mos_mis"));
    EXPECT_NEAR(p.Qtop_Cpcm2, phys::eps0_Fpcm * 0.5 * (3.9 + 4.1) * (0.6 - 0.4) / 1e-7, 1e-18);
    EXPECT_EQ(*p.Emax_Vpcm, 5e6);

    struct Bad {
        std::function<void(Fixture&)> edit;
        const char* msg;
    };
    const Bad bad[] = {
        { [](Fixture& g) {
             g.ins[0] = 0;
         },
            "HF MOS / MIS requires the top physical layer to be oxide (eps_r < 5)." },
        { [](Fixture& g) {
             std::fill(g.ins.begin() + 1, g.ins.end(), 0);
         },
            "HF MOS / MIS requires at least two grid nodes in the top oxide layer." },
        { [](Fixture& g) {
             g.x[5] = g.x[4];
         },
            "Invalid oxide grid spacing for HF MOS / MIS CV extraction." },
    };
    for (const auto& b : bad) {
        Fixture g = f;
        b.edit(g);
        try {
            detail::_extract_point(g.view(), 0.0, contact("hf_mos_mis"));
            ADD_FAILURE() << b.msg;
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), b.msg);
        }
    }
    Fixture g = f;
    g.with_ins = false;
    EXPECT_THROW(detail::_extract_point(g.view(), 0.0, contact("hf_mos_mis")), LookupError);
}

TEST(CVExtract, SheetTotalsFlagsAndMissingEntries)
{
    Fixture f(3);
    f.x = { 0.0, 1.0, 3.0 }; // mean spacing 1.5 nm
    f.n = { 1e22, 2e22, 3e22 };
    f.p = { 1e21, 0.0, 0.0 };
    f.E = { -3.0, 2.0, 1.0 };
    f.flag = "[SOLVER note]";
    const auto p = detail::_extract_point(f.view(), 0.0, contact(""));
    EXPECT_DOUBLE_EQ(*p.Ns_total_cmpcm2, 6e16 * 1.5e-7);
    EXPECT_DOUBLE_EQ(*p.Np_total_cmpcm2, 1e15 * 1.5e-7);
    EXPECT_EQ(*p.Emax_Vpcm, 3.0);
    EXPECT_FALSE(p.converged);
    EXPECT_EQ(p.flag, "[SOLVER note]");

    struct Missing {
        std::function<void(CVSolveFields&)> drop;
        const char* msg;
    };
    const Missing missing[] = {
        { [](CVSolveFields& v) {
             v.p_m3 = nullptr;
         },
            "CV extraction requires n_m3 and p_m3 in solver output." },
        { [](CVSolveFields& v) {
             v.eps_r = nullptr;
         },
            "CV extraction requires Efield_Vpcm and eps_r in solver output." },
        { [](CVSolveFields& v) {
             v.NA_m3 = nullptr;
         },
            "CV extraction requires ND_m3 and NA_m3 in solver output." },
        // The full doping never stands in for the ionised densities.
        { [](CVSolveFields& v) {
             v.ND_ionized_m3 = nullptr;
         },
            "CV extraction requires ND_ionized_m3 in solver output." },
        { [](CVSolveFields& v) {
             v.NA_ionized_m3 = nullptr;
         },
            "CV extraction requires NA_ionized_m3 in solver output." },
    };
    for (const auto& m : missing) {
        auto v = f.view();
        m.drop(v);
        try {
            detail::_extract_point(v, 0.0, contact(""));
            ADD_FAILURE() << m.msg;
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), m.msg);
        }
    }
    // Unequal per-node arrays are refused instead of read past their end.
    Fixture short_n = f;
    short_n.n.pop_back();
    EXPECT_THROW(detail::_extract_point(short_n.view(), 0.0, contact("")), InvalidValueError);
    Fixture empty(0);
    EXPECT_THROW(detail::_extract_point(empty.view(), 0.0, contact("")), InvalidValueError);
}

// ---------------------------------------------------------------------------------------------
// Slopes and differences

TEST(CVCapacitance, MonotoneCubicNodeSlopes)
{
    // δ = 1, 3, 5 on unit spacing: interior harmonic means 1.5 and 3.75; the first end
    // slope (3·1 − 3)/2 = 0 has lost the sign of δ0 and stays 0; the last is (3·5 − 3)/2 = 6.
    const auto d = detail::_pchip_node_slopes({ 0, 1, 2, 3 }, { 0, 1, 4, 9 });
    ASSERT_EQ(d.size(), 4u);
    EXPECT_DOUBLE_EQ(d[0], 0.0);
    EXPECT_DOUBLE_EQ(d[1], 1.5);
    EXPECT_DOUBLE_EQ(d[2], 3.75);
    EXPECT_DOUBLE_EQ(d[3], 6.0);
    // Non-uniform spacing: weights w1 = 2h1 + h0, w2 = h1 + 2h0.
    const auto u = detail::_pchip_node_slopes({ 0, 1, 3 }, { 0, 2, 3 });
    const double w1 = 2 * 2 + 1, w2 = 2 + 2 * 1;
    EXPECT_DOUBLE_EQ(u[1], (w1 + w2) / (w1 / 2.0 + w2 / 0.5));
    // End overshoot limited to 3δ when the secants change sign.
    const auto e = detail::_pchip_node_slopes({ 0, 1, 1.1 }, { 0, 1, 0 });
    EXPECT_DOUBLE_EQ(e[0], 3.0);
    EXPECT_DOUBLE_EQ(e[1], 0.0); // local maximum
    const auto two = detail::_pchip_node_slopes({ -1, 1 }, { 3, 7 });
    EXPECT_EQ(two, (std::vector<double> { 2.0, 2.0 }));
}

TEST(CVCapacitance, FiniteDifferencesAvoidZeroSpacings)
{
    EXPECT_EQ(detail::_differentiate({}, {}), std::vector<double> {});
    EXPECT_EQ(detail::_differentiate({ 5.0 }, { 1.0 }), std::vector<double> { 0.0 });
    EXPECT_EQ(detail::_differentiate({ 0, 1, 4 }, { 0, 1, 2 }), (std::vector<double> { 1, 2, 3 }));
    EXPECT_EQ(detail::_differentiate({ 0, 1, 4, 5 }, { 0, 0, 1, 1 }), (std::vector<double> { 0, 4, 4, 0 }));
    try {
        detail::_differentiate({ 1, 2 }, { 1 });
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "y and x must have the same shape");
    }
}

// ---------------------------------------------------------------------------------------------
// Result assembly

TEST(CVAssembly, EmptyListKeepsTheBookkeeping)
{
    CVSettings s;
    s.cap_method = CapMethod::FINITE_DIFF;
    const auto r = detail::_result_from_points({}, s, nullptr, {}, true, "Stopped by user.", 51);
    EXPECT_TRUE(r.V.empty() && r.Qtop_Cpcm2.empty() && r.C_Fpcm2.empty() && r.flags.empty());
    EXPECT_FALSE(r.Ns_total_cmpcm2 || r.Np_total_cmpcm2 || r.Emax_Vpcm || r.outs_kept);
    EXPECT_EQ(r.attempted_points, 0);
    EXPECT_EQ(r.total_points, 51);
    EXPECT_EQ(r.abort_reason, "Stopped by user.");
    EXPECT_FALSE(r.valid());
}

TEST(CVAssembly, SortsByBiasAndTakesTheSlopeMagnitude)
{
    // Q = −2e-7·V² + 1e-7·V from 0 V down to −2 V: C = |dQ/dV| > 0.
    std::vector<CVPoint> pts;
    for (int i = 0; i <= 10; ++i) {
        const double V = -0.2 * i;
        pts.push_back(point(V, -2e-7 * V * V + 1e-7 * V));
    }
    const auto r = assemble(pts);
    ASSERT_EQ(r.V.size(), 11u);
    EXPECT_EQ(r.V.front(), -2.0);
    EXPECT_EQ(r.V.back(), 0.0);
    EXPECT_EQ(r.flags.front(), pts.back().flag);
    EXPECT_EQ((*r.Ns_total_cmpcm2).front(), *pts.back().Ns_total_cmpcm2);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_GT(r.C_Fpcm2[i], 0.0) << i;
        const double exact = std::fabs(-4e-7 * r.V[i] + 1e-7);
        if (i > 0 && i < 10) {
            EXPECT_NEAR(r.C_Fpcm2[i], exact, 0.1 * exact) << i;
        }
    }
    EXPECT_EQ(r.attempted_points, 11);

    // A NaN bias sorts after every number; "PCHIP" in capitals is not "pchip".
    auto odd = pts;
    odd.push_back(point(NaN, 0.0));
    const auto fd = assemble(odd, "PCHIP");
    EXPECT_TRUE(std::isnan(fd.V.back()));
    EXPECT_EQ(fd.V[10], 0.0);
}

TEST(CVAssembly, FailedAndUnconvergedPointsUnderBothMethods)
{
    // Linear charge Q = 1e-7·V except at a failed point in the middle.
    std::vector<CVPoint> pts = { point(0.0, 0.0), point(-0.1, -1e-8), point(-0.2, NaN, false),
        point(-0.3, -3e-8), point(-0.4, -4e-8) };
    const auto pc = assemble(pts);
    // Sorted: −0.4, −0.3, −0.2 (failed), −0.1, 0.
    EXPECT_TRUE(std::isnan(pc.C_Fpcm2[2]));
    for (std::size_t i : { 0u, 1u, 3u, 4u })
        EXPECT_NEAR(pc.C_Fpcm2[i], 1e-7, 1e-20) << i; // slopes over the remaining good points
    EXPECT_TRUE(std::isnan((*pc.Ns_total_cmpcm2)[2]));

    const auto fd = assemble(pts, "finite_diff");
    EXPECT_TRUE(std::isnan(fd.C_Fpcm2[1]));
    EXPECT_TRUE(std::isnan(fd.C_Fpcm2[2]));
    EXPECT_TRUE(std::isnan(fd.C_Fpcm2[3]));
    EXPECT_NEAR(fd.C_Fpcm2[0], 1e-7, 1e-20);

    // Unconverged with a finite charge: NaN itself, but its charge still feeds the differences.
    pts[2] = point(-0.2, -2e-8, false);
    const auto fd2 = assemble(pts, "finite_diff");
    EXPECT_TRUE(std::isnan(fd2.C_Fpcm2[2]));
    EXPECT_NEAR(fd2.C_Fpcm2[1], 1e-7, 1e-20);
    // Converged with a NaN charge: NaN under pchip; under differences its own value is finite.
    pts[2] = point(-0.2, NaN, true);
    EXPECT_TRUE(std::isnan(assemble(pts).C_Fpcm2[2]));
    const auto fd3 = assemble(pts, "finite_diff");
    EXPECT_NEAR(fd3.C_Fpcm2[2], 1e-7, 1e-20);
    EXPECT_TRUE(std::isnan(fd3.C_Fpcm2[1]));

    // Lowest bias failed: no companion arrays for the sweep.
    const auto low = assemble({ point(-1.0, NaN, false), point(0.0, 0.0), point(0.5, 1.0) });
    EXPECT_FALSE(low.Ns_total_cmpcm2 || low.Np_total_cmpcm2 || low.Emax_Vpcm);
}

TEST(CVAssembly, SmallSweepsAndDuplicateBiases)
{
    const auto one = assemble({ point(0.0, 1e-8) });
    EXPECT_TRUE(std::isnan(one.C_Fpcm2[0]));
    EXPECT_EQ(assemble({ point(0.0, 1e-8) }, "finite_diff").C_Fpcm2[0], 0.0);
    const auto two = assemble({ point(0.0, 0.0), point(-0.5, 2e-8) });
    EXPECT_NEAR(two.C_Fpcm2[0], 4e-8, 1e-22);
    EXPECT_NEAR(two.C_Fpcm2[1], 4e-8, 1e-22);

    const std::vector<CVPoint> dup = { point(0.0, 0.0), point(-0.5, 1e-8), point(-0.5, 2e-8) };
    try {
        assemble(dup);
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Duplicate voltages found in CV sweep (after filtering).");
    }
    EXPECT_NO_THROW(assemble(dup, "finite_diff"));
    auto dup_bad = dup;
    dup_bad[2].converged = false;
    EXPECT_NO_THROW(assemble(dup_bad));

    // A local extremum of the charge at a good interior node gives C = 0 there.
    const auto peak = assemble({ point(-1.0, 0.0), point(0.0, 1.0), point(1.0, 0.5) });
    EXPECT_EQ(peak.C_Fpcm2[1], 0.0);
}

TEST(CVAssembly, ValidityDependsOnStopAndAccumulationOnly)
{
    CVResult r;
    EXPECT_TRUE(r.valid());
    r.flags = { "[NO_CONVERGENCE residual=inf]", "[ERROR InvalidValueError: x]", "" };
    EXPECT_TRUE(r.valid());
    r.flags.push_back("[accumulation] ns JUMP");
    EXPECT_FALSE(r.valid());
    CVResult stopped;
    stopped.aborted = true;
    EXPECT_FALSE(stopped.valid());
}
