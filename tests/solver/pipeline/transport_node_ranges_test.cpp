// SPDX-License-Identifier: MIT
// The transport report finds each layer's nodes by binary search: its sheets
// must be those of the plain definition, every node and every mesh segment
// tested against every layer, bit for bit, wherever the interfaces fall.
#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/transport_report.hpp"
#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace quorvane;

namespace {

const std::string MATS = fixtures::shipped_materials_path();
constexpr double TOL_NM = 1e-12;

/// The sheets (cm^-2) of the layer [x0, x1] by the definition: the layer
/// holds the nodes within TOL_NM of [x0, x1]; each segment of the whole mesh
/// is clipped to the layer (a node within TOL_NM of an interface counts as on
/// it) and its share of the trapezoid of the linear interpolant added.
std::optional<std::pair<double, double>> sheets_by_scan(const PoissonSolverResult& out, double x0, double x1)
{
    const auto& x = out.x_nm;
    bool any = false;
    for (const double xi : x)
        any = any || (xi >= x0 - TOL_NM && xi <= x1 + TOL_NM);
    if (!any)
        return std::nullopt;
    double ns = 0.0, ps = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double xa = x[i - 1], xb = x[i];
        const double lo = xa >= x0 - TOL_NM ? xa : x0;
        const double hi = xb <= x1 + TOL_NM ? xb : x1;
        if (!(hi - lo > TOL_NM))
            continue;
        const double na = out.n_m3[i - 1] / 1e6, nb = out.n_m3[i] / 1e6;
        const double pa = out.p_m3[i - 1] / 1e6, pb = out.p_m3[i] / 1e6;
        if (lo == xa && hi == xb) {
            const double w = 0.5 * (xb * units::NM_TO_CM - xa * units::NM_TO_CM);
            ns += (na + nb) * w;
            ps += (pa + pb) * w;
            continue;
        }
        const double ta = (lo - xa) / (xb - xa), tb = (hi - xa) / (xb - xa);
        const double w = 0.5 * (hi - lo) * units::NM_TO_CM;
        ns += (na + (nb - na) * ta + na + (nb - na) * tb) * w;
        ps += (pa + (pb - pa) * ta + pa + (pb - pa) * tb) * w;
    }
    return std::pair { ns, ps };
}

bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

SimulationInput request(const std::vector<double>& thicknesses_nm)
{
    SimulationInput sim { .layers = {}, .boundary = BoundaryConditions(BoundaryType::OHMIC) };
    for (const double t : thicknesses_nm) {
        LayerInput L;
        L.material = "GaAs";
        L.thickness_nm = t;
        sim.layers.push_back(L);
    }
    return sim;
}

/// A result on the given depths with densities that change from node to node.
PoissonSolverResult result_on(std::vector<double> x_nm)
{
    PoissonSolverResult r;
    r.x_nm = std::move(x_nm);
    for (std::size_t i = 0; i < r.x_nm.size(); ++i) {
        r.n_m3.push_back(1e23 * (1.0 + 0.5 * std::sin(1.7 * static_cast<double>(i))));
        r.p_m3.push_back(1e17 * (1.0 + 0.5 * std::cos(0.3 * static_cast<double>(i))));
    }
    return r;
}

std::vector<double> uniform_mesh(double total_nm, double dx_nm)
{
    std::vector<double> x;
    const auto n = static_cast<std::size_t>(std::llround(total_nm / dx_nm)) + 1;
    for (std::size_t i = 0; i < n; ++i)
        x.push_back(dx_nm * static_cast<double>(i));
    return x;
}

/// Every layer's row against the definition: the same layers have rows, with
/// the same sheets to the bit, and the sheet resistance follows.
void expect_rows_by_definition(const SimulationInput& sim, const PoissonSolverResult& out)
{
    const TransportReport rep = compute_transport(sim, out, { .materials_path = MATS });
    std::size_t row = 0;
    double x0 = 0.0;
    for (std::size_t li = 0; li < sim.layers.size(); ++li) {
        const double x1 = x0 + sim.layers[li].thickness_nm;
        const auto expected = sheets_by_scan(out, x0, x1);
        x0 = x1;
        if (!expected) {
            EXPECT_TRUE(row == rep.rows.size() || rep.rows[row].layer_index != li) << "layer " << li;
            continue;
        }
        ASSERT_LT(row, rep.rows.size()) << "layer " << li;
        const auto& r = rep.rows[row++];
        EXPECT_EQ(r.layer_index, li);
        EXPECT_TRUE(same_bits(r.ns_cm2, expected->first))
            << "layer " << li << ": " << r.ns_cm2 << " against " << expected->first;
        EXPECT_TRUE(same_bits(r.ps_cm2, expected->second))
            << "layer " << li << ": " << r.ps_cm2 << " against " << expected->second;
    }
    EXPECT_EQ(row, rep.rows.size());
}

} // namespace

TEST(TransportNodeRanges, SheetsEqualThePerNodeDefinitionBitForBit)
{
    struct Case {
        const char* name;
        std::vector<double> thicknesses_nm;
        std::vector<double> x_nm;
    };
    std::vector<Case> cases = {
        { "interfaces on nodes", { 1.0, 2.0, 3.0, 4.0 }, uniform_mesh(10.0, 0.5) },
        { "interfaces between nodes", { 0.95, 1.05, 0.95, 1.05, 2.0 }, uniform_mesh(6.0, 0.1) },
        // 0.1 * 3 lies 5.6e-17 nm beyond 0.3: on the interface within the tolerance.
        { "interfaces within the tolerance of a node", { 0.3, 0.3, 0.7, 0.1 }, uniform_mesh(1.4, 0.1) },
        { "interfaces just beyond the tolerance", { 1.0 + 2e-12, 1.0 - 4e-12, 1.0 + 1.5e-12, 1.0 },
            uniform_mesh(4.0, 0.5) },
        { "layers thinner than a step, with and without a node", { 2.2, 0.5, 0.3, 1.0, 6.0 },
            uniform_mesh(10.0, 2.0) },
        { "layers of no thickness on a node and between nodes", { 2.0, 0.0, 1.0, 0.0, 7.0 },
            uniform_mesh(10.0, 2.0) },
        { "layers beyond the mesh", { 3.0, 4.0, 5.0, 6.0 }, uniform_mesh(8.0, 1.0) },
        { "a mesh that starts below the surface", { 1.0, 1.0, 3.0 }, { 0.5, 1.0, 1.5, 2.0, 3.5, 5.0 } },
        { "nodes repeated on an interface", { 1.0, 1.0 }, { 0.0, 0.5, 1.0, 1.0, 1.5, 2.0 } },
    };
    // A mesh of random spacing under a structure of random thicknesses.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> step(0.01, 0.3), thickness(0.0, 1.0);
    std::vector<double> x { 0.0 };
    while (x.back() < 50.0)
        x.push_back(x.back() + step(rng));
    std::vector<double> t;
    for (double total = 0.0; total < 50.0; total += t.back())
        t.push_back(thickness(rng));
    cases.push_back({ "random mesh and layers", t, x });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_rows_by_definition(request(c.thicknesses_nm), result_on(c.x_nm));
    }

    // NaN densities stay in the layers that hold them and in the segments
    // that reach into them.
    auto nan_inside = result_on(uniform_mesh(10.0, 0.5));
    nan_inside.n_m3[9] = std::numeric_limits<double>::quiet_NaN();
    SCOPED_TRACE("a NaN density");
    expect_rows_by_definition(request({ 2.25, 2.25, 2.0, 3.5 }), nan_inside);
}

// Binary search needs the depths in order; a result whose depths do not rise
// is refused, naming the nodes, rather than reported with made-up sheets.
TEST(TransportNodeRanges, DepthsThatDoNotRiseAreRefused)
{
    for (const auto& x : std::vector<std::vector<double>> {
             { 0.0, 2.0, 1.0, 3.0 },
             { 3.0, 2.0, 1.0, 0.0 },
             { 0.0, std::numeric_limits<double>::quiet_NaN(), 2.0, 3.0 },
         }) {
        try {
            compute_transport(request({ 3.0 }), result_on(x), { .materials_path = MATS });
            ADD_FAILURE() << "reported";
        } catch (const InvalidValueError& e) {
            EXPECT_NE(std::string(e.what()).find("x_nm must rise"), std::string::npos) << e.what();
        }
    }
}
