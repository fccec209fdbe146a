// SPDX-License-Identifier: MIT
// Per-layer sheet densities, mobilities and sheet conductance of a solved
// structure, and its parallel-conduction sheet resistance.
#include "solver/pipeline/transport_report.hpp"

#include "model/constants.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"
#include "solver/pipeline/solver_backend.hpp"
#include "solver/poisson/stack_internal.hpp"
#include "solver/poisson/stack_value_checks.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace quorvane {

namespace {
constexpr double q = phys::q_C;
using detail::NODE_TOL_NM; // a node this close to an interface belongs to both layers

/// Electron and hole sheet densities (cm^-2) of the layer [x0, x1] (nm): the
/// trapezoid integral of the densities over the part of the mesh inside the
/// layer. A mesh segment that an interface crosses is split there, each side
/// taking its share of the segment's linear interpolant, so the layers' sheets
/// add up to the integral over the whole mesh. Unset when no node lies in the
/// layer (a node within NODE_TOL_NM of an interface belongs to both layers).
///
/// The layer's nodes are the meshing's node range of [x0, x1] (found by binary
/// search on the rising depths, with the same tolerance); only the segments
/// that touch it can overlap the layer: those between its nodes, and the two
/// that reach from its first node up and from its last node down.
std::optional<std::pair<double, double>> layer_sheets(const PoissonSolverResult& out, double x0, double x1)
{
    const auto& x = out.x_nm;
    const auto [first, count] = detail::_nodes_in(x, x0, x1);
    if (count == 0)
        return std::nullopt;

    const auto n_cm3 = [&](std::size_t i) {
        return out.n_m3[i] / units::PER_CM3_TO_PER_M3;
    };
    const auto p_cm3 = [&](std::size_t i) {
        return out.p_m3[i] / units::PER_CM3_TO_PER_M3;
    };
    double ns = 0.0, ps = 0.0;
    // Segment i runs from node i - 1 to node i.
    const std::size_t seg_begin = std::max<std::size_t>(first, 1);
    const std::size_t seg_end = std::min(first + count + 1, x.size());
    for (std::size_t i = seg_begin; i < seg_end; ++i) {
        // The segment clipped to the layer; a node within NODE_TOL_NM of an
        // interface counts as on it, and so does not cut off a sliver.
        const double xa = x[i - 1], xb = x[i];
        const double lo = xa >= x0 - NODE_TOL_NM ? xa : x0;
        const double hi = xb <= x1 + NODE_TOL_NM ? xb : x1;
        if (!(hi - lo > NODE_TOL_NM))
            continue;
        const double na = n_cm3(i - 1), nb = n_cm3(i), pa = p_cm3(i - 1), pb = p_cm3(i);
        if (lo == xa && hi == xb) {
            const double w = 0.5 * (xb * units::NM_TO_CM - xa * units::NM_TO_CM);
            ns += (na + nb) * w;
            ps += (pa + pb) * w;
            continue;
        }
        // The interpolant at the segment's clipped ends.
        const double ta = (lo - xa) / (xb - xa), tb = (hi - xa) / (xb - xa);
        const double w = 0.5 * (hi - lo) * units::NM_TO_CM;
        ns += (na + (nb - na) * ta + na + (nb - na) * tb) * w;
        ps += (pa + (pb - pa) * ta + pa + (pb - pa) * tb) * w;
    }
    return std::pair { ns, ps };
}

enum class Carrier { electron, hole };

/// The material's mobility of a carrier (cm^2/Vs) for layer `index` of the
/// request: `mu_e`/`mu_h` without a composition, the curve `emo`/`hmo` at the
/// layer's surface-side composition with one (a binary answers it with its
/// fixed value). An alloy whose file gives no such curve is the user's to
/// mend: refused naming the layer, the material and the curve.
double material_mobility(const LayerInput& L, std::size_t index, Carrier c, const MaterialDB& mats)
{
    const MaterialLike& mat = mats.at(L.material);
    if (!L.alloy_fraction)
        return mat.get(c == Carrier::electron ? "mu_e" : "mu_h");
    const char* key = c == Carrier::electron ? "emo" : "hmo";
    if (const auto v = mat.find(key, L.alloy_fraction))
        return *v;
    throw RequestValueError(detail::missing_curve_message(detail::layer_name(index, L.material), mat.name(),
        key, "which the transport report reads for a layer without an entered mobility"));
}

/// A carrier's mobility (cm^2/Vs) and its source: the row's own value when it
/// gives one, else the material's default for that carrier.
std::pair<double, std::string> layer_mobility(
    const LayerInput& L, std::size_t index, Carrier c, const MaterialDB& mats)
{
    const std::optional<double>& user = c == Carrier::electron ? L.mu_n_cm2Vs : L.mu_p_cm2Vs;
    if (user)
        return { *user, "user" };
    return { material_mobility(L, index, c, mats), "materials.json" };
}
} // namespace

const LayerTransportRow* TransportReport::row_for_layer(std::size_t layer_index) const
{
    for (const auto& r : rows)
        if (r.layer_index == layer_index)
            return &r;
    return nullptr;
}

TransportReport compute_transport(
    const SimulationInput& sim, const PoissonSolverResult& out, const ComputeTransportOptions& opt)
{
    // Inside a sweep the sweep's database, else the file read now.
    const auto shared = SweepMaterialsScope::current(opt.materials_path);
    const std::shared_ptr<const MaterialDB> db = shared
        ? shared->get()
        : std::make_shared<const MaterialDB>(load_materials_database(opt.materials_path));
    const MaterialDB& mats = *db;

    const auto& x_nm = out.x_nm;
    const std::size_t N = x_nm.size();
    // A solved mesh has at least three nodes: empty arrays are missing keys.
    for (const auto& [key, v] :
        { std::pair { "x_nm", &x_nm }, std::pair { "n_m3", &out.n_m3 }, std::pair { "p_m3", &out.p_m3 } })
        if (v->empty())
            throw LookupError(std::string("compute_transport: the solve result has no '") + key + "'");
    if (out.n_m3.size() != N || out.p_m3.size() != N)
        throw InvalidValueError("compute_transport: x_nm, n_m3 and p_m3 must have the same length ("
            + std::to_string(N) + ", " + std::to_string(out.n_m3.size()) + " and "
            + std::to_string(out.p_m3.size()) + " values)");

    // The layers' node ranges are found by binary search, which needs the
    // depths in order, as every mesh has them.
    for (std::size_t i = 1; i < N; ++i)
        if (!(x_nm[i - 1] <= x_nm[i]))
            throw InvalidValueError("compute_transport: the depths x_nm must rise from the surface (node "
                + std::to_string(i) + " lies at " + value_texts::float_repr(x_nm[i]) + " nm, node "
                + std::to_string(i - 1) + " at " + value_texts::float_repr(x_nm[i - 1]) + " nm)");

    TransportReport rep;
    double g_total = 0.0;
    double x0 = 0.0;
    for (std::size_t li = 0; li < sim.layers.size(); ++li) {
        const LayerInput& L = sim.layers[li];
        const double x1 = x0 + L.thickness_nm;
        const auto sheets = layer_sheets(out, x0, x1);
        if (!sheets) {
            x0 = x1;
            continue;
        }
        LayerTransportRow row;
        row.thickness_nm = L.thickness_nm;
        row.material = L.material;
        row.x = L.alloy_fraction;
        const auto [ns, ps] = *sheets;
        row.ns_cm2 = ns;
        row.ps_cm2 = ps;
        std::tie(row.mu_n_cm2Vs, row.mu_n_src) = layer_mobility(L, li, Carrier::electron, mats);
        std::tie(row.mu_p_cm2Vs, row.mu_p_src) = layer_mobility(L, li, Carrier::hole, mats);
        row.gs_S_per_sq = q * (row.mu_n_cm2Vs * ns + row.mu_p_cm2Vs * ps);
        row.layer_index = li;
        g_total += row.gs_S_per_sq;
        rep.rows.push_back(std::move(row));
        x0 = x1;
    }
    // NaN conductance propagates: NaN <= 0 is false, and 1/NaN is NaN.
    rep.Rsheet_ohm_sq = g_total <= 0.0 ? std::numeric_limits<double>::infinity() : 1.0 / g_total;
    return rep;
}

} // namespace quorvane
