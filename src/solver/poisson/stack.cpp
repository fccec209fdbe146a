// SPDX-License-Identifier: MIT
// Meshing of a layer stack into per-node arrays and band-gap narrowing.
#include "solver/poisson/stack.hpp"

#include "model/errors.hpp"
#include "model/layer_profile.hpp"
#include "model/value_texts.hpp"
#include "solver/poisson/physics_internal.hpp"
#include "solver/poisson/stack_internal.hpp"
#include "solver/poisson/stack_value_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace quorvane {

namespace {

constexpr double NARROWED_GAP_FLOOR_EV = 0.2;

/// Donor or acceptor density on the n nodes of a layer: uniform, or graded
/// from the surface-side value (first node) to the substrate-side value
/// (last node), logarithmically unless the mode says otherwise.
void fill_doping(const char* which, const std::string& material_name, double surface,
    std::optional<double> end, const std::optional<std::string>& mode, std::size_t first, std::size_t count,
    std::vector<double>& out)
{
    if (!end) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(first),
            out.begin() + static_cast<std::ptrdiff_t>(first + count), surface);
        return;
    }
    const bool log_mode = doping_grad_mode(mode) == "ln";
    if (log_mode && !(surface > 0.0 && *end > 0.0))
        throw InvalidValueError(
            fmt::format("Log {} gradient requires positive endpoints in layer '{}'", which, material_name));
    for (std::size_t k = 0; k < count; ++k) {
        const double f = count > 1 ? static_cast<double>(k) / static_cast<double>(count - 1) : 0.0;
        out[first + k] = log_mode ? std::exp(std::log(surface) + f * (std::log(*end) - std::log(surface)))
                                  : surface + f * (*end - surface);
    }
}

/// The narrowing law and the AlGaAs blend take the logarithm of the onset
/// density: only a finite positive onset makes a usable entry.
bool usable_onset(double N0)
{
    return std::isfinite(N0) && N0 > 0.0;
}

} // namespace

std::optional<double> detail::_material_opt(const MaterialLike* mat, const std::string& key)
{
    // Anything `get` would refuse means "not given" for an optional parameter.
    return mat == nullptr ? std::nullopt : mat->find(key);
}

// ============================================================== band-gap narrowing

std::optional<BgnParams> detail::_bgn_params_for_nodes(
    const MaterialLike& mat, const MaterialDB* mats, const std::optional<std::vector<double>>& x_nodes)
{
    const auto N0 = detail::_material_opt(&mat, "bgn_N0_cm3");
    const auto A = detail::_material_opt(&mat, "bgn_A_eV");
    const auto cap = detail::_material_opt(&mat, "bgn_dEg_max_eV");
    if (!N0 || !A || !cap)
        return std::nullopt;
    // An onset density that is not a positive number would give an infinite or
    // NaN gap (log10 of N/N0, and the logarithm of the AlGaAs blend): such a
    // coefficient set counts as no entry, so the coverage check reports it.
    if (!usable_onset(*N0))
        return std::nullopt;

    if (mat.name() == "AlGaAs" && x_nodes) {
        std::shared_ptr<const MaterialLike> gaas = mats ? mats->get("GaAs") : nullptr;
        std::optional<double> gN0, gA, gcap;
        if (gaas) {
            gN0 = detail::_material_opt(gaas.get(), "bgn_N0_cm3");
            gA = detail::_material_opt(gaas.get(), "bgn_A_eV");
            gcap = detail::_material_opt(gaas.get(), "bgn_dEg_max_eV");
        }
        if (gN0 && gA && gcap && usable_onset(*gN0)) {
            const std::size_t n = x_nodes->size();
            BgnParams p;
            p.per_node = true;
            p.N0.resize(n);
            p.A.resize(n);
            p.dEg_max.resize(n);
            const double lg = std::log(*gN0), la = std::log(*N0);
            for (std::size_t i = 0; i < n; ++i) {
                const double xi = (*x_nodes)[i];
                const double w = std::isnan(xi) ? xi : std::clamp(xi, 0.0, 1.0);
                p.N0[i] = std::exp((1.0 - w) * lg + w * la);
                p.A[i] = (1.0 - w) * *gA + w * *A;
                p.dEg_max[i] = (1.0 - w) * *gcap + w * *cap;
            }
            return p;
        }
    }
    BgnParams p;
    p.N0 = { *N0 };
    p.A = { *A };
    p.dEg_max = { *cap };
    return p;
}

std::vector<std::string> bgn_coverage_warnings(
    const std::vector<LayerSpec>& layers, const MaterialDB& mats, double threshold)
{
    std::vector<std::string> lines;
    if (layers.empty())
        return lines;
    std::map<std::string, double> flagged; // sorted by code point (byte order of UTF-8)
    for (const auto& layer : layers) {
        const std::string& name = layer.material_name;
        const auto mat = mats.get(name);
        if (!mat)
            continue;
        if (detail::_bgn_params_for_nodes(*mat, &mats, std::nullopt))
            continue;
        double Nmax = 0.0;
        const std::optional<double> values[] = { layer.ND_cm3, layer.ND_cm3_end, layer.NA_cm3,
            layer.NA_cm3_end };
        for (const auto& v : values) {
            if (!v)
                continue; // an unset end value does not convert to a number
            const double a = std::fabs(*v);
            if (a > Nmax) // a NaN never replaces Nmax
                Nmax = a;
        }
        if (Nmax > threshold) {
            auto it = flagged.find(name);
            if (it == flagged.end())
                flagged.emplace(name, Nmax);
            else
                it->second = std::max(it->second, Nmax);
        }
    }
    for (const auto& [name, Nmax] : flagged)
        lines.push_back(
            fmt::format("Band-gap narrowing not modelled for {} (doped to {:.1e} cm⁻³) — no BGN entry "
                        "in the materials file; its gap is held nominal.",
                name, Nmax));
    return lines;
}

// ============================================================== meshing

std::size_t mesh_node_count(double total_nm, double dx_nm, long long max_points)
{
    if (!(dx_nm > 0.0))
        throw InvalidValueError("dx_nm must be > 0");
    if (!std::isfinite(total_nm))
        throw InvalidValueError("layer thicknesses must be finite numbers (total thickness_nm = "
            + value_texts::float_repr(total_nm) + ")");
    // Round half to even, then the ceiling, then the floor of 3 (which wins).
    const double r = std::nearbyint(total_nm / dx_nm);
    const double cap = static_cast<double>(std::max<long long>(max_points, 0));
    double n_real = std::min(r + 1.0, cap);
    if (!(n_real >= 3.0))
        n_real = 3.0;
    return static_cast<std::size_t>(n_real);
}

namespace {

/// Evenly spaced node positions over [0, total_nm]; the last node sits exactly
/// on the far edge.
void place_nodes(StackArrays& s, double total_nm, std::size_t N)
{
    s.x_nm.resize(N);
    const double step = total_nm / static_cast<double>(N - 1);
    for (std::size_t i = 0; i < N; ++i)
        s.x_nm[i] = static_cast<double>(i) * step;
    s.x_nm[N - 1] = total_nm;
    s.dx_m = (s.x_nm[1] - s.x_nm[0]) * units::NM_TO_M;
}

/// Every per-node array sized to N and set to its "not filled" value.
void reset_node_arrays(StackArrays& s, std::size_t N)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    s.eps_r.assign(N, nan);
    s.Eg_eV.assign(N, nan);
    s.dec_eV.assign(N, nan);
    s.me.assign(N, nan);
    s.val.assign(N, nan);
    s.mh.assign(N, nan);
    s.mlh.assign(N, nan);
    s.ND_cm3.assign(N, 0.0);
    s.NA_cm3.assign(N, 0.0);
    s.Ed_bind_eV.assign(N, 0.0);
    s.Ea_bind_eV.assign(N, 0.0);
    s.Ed_ref_cm3.assign(N, inf);
    s.Ea_ref_cm3.assign(N, inf);
    s.ioniz_c.assign(N, detail::IONISATION_C_DEFAULT);
    s.use_schenk.assign(N, 0);
    s.mu_n_cm2Vs.assign(N, nan);
    s.mu_p_cm2Vs.assign(N, nan);
    s.is_insulator.assign(N, 0);
    s.dEg_bgn_eV.assign(N, 0.0);
    s.mh_dos.assign(N, nan);
}

/// One layer on the mesh: the contiguous nodes in [x0, x1] and the
/// composition at each of them.
struct LayerNodes {
    const LayerSpec& layer;
    const MaterialLike& mat;
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<double> xloc; ///< alloy fraction per node (NaN where none)
    bool alloy = false; ///< any node has a finite composition
    std::span<const LayerSpec> stack {}; ///< every layer of the meshing, for messages
    std::size_t index = 0; ///< this layer's position in `stack`
};

/// The value of curve `short_key` of an alloy layer's material at composition
/// `xc`. A binary material answers every key; an alloy whose file gives no
/// such curve is the user's to mend, named with the layer and the curve.
double alloy_value(const LayerNodes& ln, std::string_view short_key, double xc)
{
    if (const auto v = ln.mat.find(short_key, xc))
        return *v;
    throw RequestValueError(detail::missing_curve_message(detail::owner_name(ln.stack, ln.index),
        ln.mat.name(), short_key, "which every layer of this alloy needs"));
}

} // namespace

std::pair<std::size_t, std::size_t> detail::_nodes_in(const std::vector<double>& x_nm, double x0, double x1)
{
    // The nodes lie in order (rising, or falling for a negative total), so
    // the ones in [x0 - tol, x1 + tol] are one run found by two binary searches
    // instead of a scan of every node per layer.
    const double lo = x0 - detail::NODE_TOL_NM, hi = x1 + detail::NODE_TOL_NM;
    const auto below = [lo](double x) {
        return x < lo;
    };
    const auto above = [hi](double x) {
        return x > hi;
    };
    const auto not_below = [lo](double x) {
        return x >= lo;
    };
    const auto not_above = [hi](double x) {
        return x <= hi;
    };
    auto begin = x_nm.begin(), end = x_nm.begin();
    if (x_nm.empty() || x_nm.front() <= x_nm.back()) {
        begin = std::partition_point(x_nm.begin(), x_nm.end(), below);
        end = std::partition_point(begin, x_nm.end(), not_above);
    } else {
        begin = std::partition_point(x_nm.begin(), x_nm.end(), above);
        end = std::partition_point(begin, x_nm.end(), not_below);
    }
    if (begin == end)
        return { x_nm.size(), 0 };
    return { static_cast<std::size_t>(begin - x_nm.begin()), static_cast<std::size_t>(end - begin) };
}

namespace {

/// Two node compositions that give the same material parameters: the same
/// number, bit for bit (NaN, "no composition", matches NaN).
bool same_composition(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

/// Gap (at the temperature), offsets, permittivity and masses.
void fill_band_parameters(StackArrays& s, const LayerNodes& ln, double T_K)
{
    const auto& [layer, mat, first, count, xloc, alloy, stack, index] = ln;
    if (!alloy) {
        const double Eg_ref = mat.get("Eg_eV");
        const auto ab = detail::_varshni_ab(layer.material_name, std::nullopt);
        const double Eg = ab
            ? detail::_eg_varshni_from_ref(Eg_ref, T_K, { .alpha_eV_perK = ab->first, .beta_K = ab->second })
            : Eg_ref;
        const double dec = mat.get("dec_eV");
        const double er = mat.get("eps_r");
        const double me = mat.get("me");
        const double val = mat.get("val");
        const double mh = mat.get("mh");
        const double mlh = mat.get("mlh");
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k;
            s.Eg_eV[i] = Eg;
            s.dec_eV[i] = dec;
            s.eps_r[i] = er;
            s.me[i] = me;
            s.val[i] = val;
            s.mh[i] = mh;
            s.mlh[i] = mlh;
        }
        return;
    }
    // A binary material takes its own Varshni pair whatever composition
    // was entered on its layer; an alloy's composition is clipped to
    // [0, 1] before the pair is interpolated.
    const bool binary = mat.kind() == MaterialKind::Binary;
    const auto ab_binary = binary ? detail::_varshni_ab(layer.material_name, std::nullopt) : std::nullopt;
    std::array<std::vector<double>, 7> vals;
    for (auto& v : vals)
        v.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double xc = xloc[k];
        if (k > 0 && same_composition(xc, xloc[k - 1])) {
            // A uniform alloy repeats its composition on every node.
            for (auto& v : vals)
                v[k] = v[k - 1];
            continue;
        }
        const double Eg_ref = alloy_value(ln, "eg", xc);
        const auto ab = binary
            ? ab_binary
            : detail::_varshni_ab(layer.material_name, std::isnan(xc) ? xc : std::clamp(xc, 0.0, 1.0));
        vals[0][k] = ab
            ? detail::_eg_varshni_from_ref(Eg_ref, T_K, { .alpha_eV_perK = ab->first, .beta_K = ab->second })
            : Eg_ref;
        vals[1][k] = alloy_value(ln, "dec", xc);
        vals[2][k] = alloy_value(ln, "er", xc);
        vals[3][k] = alloy_value(ln, "me", xc);
        vals[4][k] = alloy_value(ln, "val", xc);
        vals[5][k] = alloy_value(ln, "mh", xc);
        vals[6][k] = alloy_value(ln, "mlh", xc);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = first + k;
        s.Eg_eV[i] = vals[0][k];
        s.dec_eV[i] = vals[1][k];
        s.eps_r[i] = vals[2][k];
        s.me[i] = vals[3][k];
        s.val[i] = vals[4][k];
        s.mh[i] = vals[5][k];
        s.mlh[i] = vals[6][k];
    }
}

/// Band-gap narrowing: dEg = min(A log10(N/N0), dEg_max) above the onset,
/// N the larger of the two dopant densities; the narrowed gap is floored.
void narrow_gap(StackArrays& s, const LayerNodes& ln, const MaterialDB& mats)
{
    const auto bgn = detail::_bgn_params_for_nodes(
        ln.mat, &mats, ln.alloy ? std::optional<std::vector<double>>(ln.xloc) : std::nullopt);
    if (!bgn)
        return;
    for (std::size_t k = 0; k < ln.count; ++k) {
        const std::size_t i = ln.first + k;
        const double Nloc = std::max(s.ND_cm3[i], s.NA_cm3[i]);
        const double N0 = bgn->N0_at(k);
        double dEg = 0.0;
        if (Nloc > N0)
            dEg = std::min(bgn->A_at(k) * std::log10(Nloc / N0), bgn->dEg_max_at(k));
        const double before = s.Eg_eV[i];
        s.Eg_eV[i] = std::max(before - dEg, NARROWED_GAP_FLOOR_EV);
        s.dEg_bgn_eV[i] = before - s.Eg_eV[i];
    }
}

/// Donor and acceptor binding energies: the layer's own depth, else the
/// material's (per node for an alloy).
void fill_binding_energies(StackArrays& s, const LayerNodes& ln)
{
    const auto& [layer, mat, first, count, xloc, alloy, stack, index] = ln;
    if (layer.dopant_depth_eV) {
        for (std::size_t k = 0; k < count; ++k) {
            s.Ed_bind_eV[first + k] = *layer.dopant_depth_eV;
            s.Ea_bind_eV[first + k] = *layer.dopant_depth_eV;
        }
    } else if (!alloy) {
        const double Ed = mat.get("Ed_eV");
        const double Ea = mat.get("Ea_eV");
        for (std::size_t k = 0; k < count; ++k) {
            s.Ed_bind_eV[first + k] = Ed;
            s.Ea_bind_eV[first + k] = Ea;
        }
    } else {
        for (std::size_t k = 0; k < count; ++k)
            s.Ed_bind_eV[first + k] = k > 0 && same_composition(xloc[k], xloc[k - 1])
                ? s.Ed_bind_eV[first + k - 1]
                : alloy_value(ln, "ed", xloc[k]);
        for (std::size_t k = 0; k < count; ++k)
            s.Ea_bind_eV[first + k] = k > 0 && same_composition(xloc[k], xloc[k - 1])
                ? s.Ea_bind_eV[first + k - 1]
                : alloy_value(ln, "ea", xloc[k]);
    }
}

/// Mott blend exponent and reference densities, mobilities and the hole
/// density-of-states mass.
void fill_ionisation_and_mobility(StackArrays& s, const LayerNodes& ln)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto& layer = ln.layer;
    const auto c = detail::_material_opt(&ln.mat, "ioniz_c");
    const auto rd = detail::_material_opt(&ln.mat, "Ed_ref_cm3");
    const auto ra = detail::_material_opt(&ln.mat, "Ea_ref_cm3");
    const auto mh_dos = detail::_material_opt(&ln.mat, "mh_dos");
    for (std::size_t k = 0; k < ln.count; ++k) {
        const std::size_t i = ln.first + k;
        // Nodes with their neighbour's mass and binding energy repeat its density.
        const bool same_donor = k > 0 && s.me[i] == s.me[i - 1] && s.Ed_bind_eV[i] == s.Ed_bind_eV[i - 1];
        const bool same_acceptor = k > 0 && s.mh[i] == s.mh[i - 1] && s.Ea_bind_eV[i] == s.Ea_bind_eV[i - 1];
        s.ioniz_c[i] = c ? *c : detail::IONISATION_C_DEFAULT;
        s.Ed_ref_cm3[i] = rd ? *rd
            : same_donor     ? s.Ed_ref_cm3[i - 1]
                             : mott_density_cm3(s.me[i], s.Ed_bind_eV[i]);
        s.Ea_ref_cm3[i] = ra ? *ra
            : same_acceptor  ? s.Ea_ref_cm3[i - 1]
                             : mott_density_cm3(s.mh[i], s.Ea_bind_eV[i]);
        s.use_schenk[i] = (c || rd || ra) ? 1 : 0;
        s.mu_n_cm2Vs[i] = layer.mu_n_cm2Vs ? *layer.mu_n_cm2Vs : nan;
        s.mu_p_cm2Vs[i] = layer.mu_p_cm2Vs ? *layer.mu_p_cm2Vs : nan;
        s.mh_dos[i] = mh_dos ? *mh_dos : nan;
    }
}

/// Fills the nodes of layer `index` of `stack`, spanning [x0, x1].
void fill_layer(StackArrays& s, const MaterialDB& mats, std::span<const LayerSpec> stack, std::size_t index,
    double x0, double x1, const BuildStackArraysOptions& opt)
{
    const LayerSpec& layer = stack[index];
    const auto [first, count] = detail::_nodes_in(s.x_nm, x0, x1);
    const MaterialLike& mat = mats.at(layer.material_name);
    if (count == 0) {
        // A layer thinner than the spacing that owns no node fills nothing;
        // its material and its grading are still checked. (Querying its
        // parameters would fail for an alloy, whose empty profile reads as
        // "no composition".)
        std::vector<double> none;
        fill_doping(
            "ND", layer.material_name, layer.ND_cm3, layer.ND_cm3_end, layer.ND_grad_mode, 0, 0, none);
        fill_doping(
            "NA", layer.material_name, layer.NA_cm3, layer.NA_cm3_end, layer.NA_grad_mode, 0, 0, none);
        return;
    }

    const std::vector<double> depths(s.x_nm.begin() + static_cast<std::ptrdiff_t>(first),
        s.x_nm.begin() + static_cast<std::ptrdiff_t>(first + count));
    LayerNodes ln { .layer = layer,
        .mat = mat,
        .first = first,
        .count = count,
        .xloc = alloy_fraction_profile_for_layer(composition_of(layer), depths, x0, x1),
        .stack = stack,
        .index = index };
    ln.alloy = std::any_of(ln.xloc.begin(), ln.xloc.end(), [](double v) {
        return std::isfinite(v);
    });

    std::fill_n(s.is_insulator.begin() + static_cast<std::ptrdiff_t>(first), count,
        static_cast<std::uint8_t>(mat.is_insulator() ? 1 : 0));
    fill_band_parameters(s, ln, opt.T_K);
    // Doping (donors first: their endpoint test is reported first).
    fill_doping("ND", layer.material_name, layer.ND_cm3, layer.ND_cm3_end, layer.ND_grad_mode, first, count,
        s.ND_cm3);
    fill_doping("NA", layer.material_name, layer.NA_cm3, layer.NA_cm3_end, layer.NA_grad_mode, first, count,
        s.NA_cm3);
    narrow_gap(s, ln, mats);
    fill_binding_energies(s, ln);
    fill_ionisation_and_mobility(s, ln);
}

} // namespace

namespace {

/// Total thickness and node count of `layers`, with the meshing's own checks
/// in its order.
std::pair<double, std::size_t> mesh_extent(
    std::span<const LayerSpec> layers, const BuildStackArraysOptions& opt)
{
    double total_nm = 0.0;
    for (const auto& layer : layers)
        total_nm += layer.thickness_nm;
    if (!(opt.dx_nm > 0.0))
        throw InvalidValueError("dx_nm must be > 0");
    if (layers.empty())
        throw InvalidValueError("build_stack_arrays needs at least one layer (the layer list is empty)");
    return { total_nm, mesh_node_count(total_nm, opt.dx_nm, opt.max_points) };
}

StackArrays mesh_stack(
    const MaterialDB& mats, std::span<const LayerSpec> layers, const BuildStackArraysOptions& opt)
{
    const auto [total_nm, N] = mesh_extent(layers, opt);
    StackArrays s;
    place_nodes(s, total_nm, N);
    reset_node_arrays(s, N);
    double x0 = 0.0;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const double x1 = x0 + layers[k].thickness_nm;
        fill_layer(s, mats, layers, k, x0, x1, opt);
        x0 = x1;
    }
    return s;
}

} // namespace

StackArrays build_stack_arrays(
    const MaterialDB& mats, const std::vector<LayerSpec>& layers, const BuildStackArraysOptions& opt)
{
    return mesh_stack(mats, layers, opt);
}

// ============================================================== solver set-up arrays

double effective_density_of_states_m3(double m_rel, double T_K)
{
    const double base =
        2.0 * std::numbers::pi * m_rel * phys::m0_kg * phys::kB_JpK * T_K / (phys::h_Js * phys::h_Js);
    return 2.0 * std::pow(base, 1.5);
}

double valence_dos_mass(const StackArrays& st, std::size_t i)
{
    if (i < st.mh_dos.size() && std::isfinite(st.mh_dos[i]))
        return st.mh_dos[i];
    return std::pow(std::pow(st.mh[i], 1.5) + std::pow(st.mlh[i], 1.5), 0.6666666666666666);
}

StackSolverArrays stack_solver_arrays(const StackArrays& st, double T_K)
{
    const std::size_t N = st.size();
    const double vt = phys::kB_JpK * T_K / phys::q_C;
    StackSolverArrays a;
    a.T_K = T_K;
    const auto per_m3 = [N](const std::vector<double>& cm3) {
        std::vector<double> out(N);
        for (std::size_t i = 0; i < N; ++i)
            out[i] = cm3[i] * units::PER_CM3_TO_PER_M3;
        return out;
    };
    a.ND_m3 = per_m3(st.ND_cm3);
    a.NA_m3 = per_m3(st.NA_cm3);
    a.Ed_ref_m3 = per_m3(st.Ed_ref_cm3);
    a.Ea_ref_m3 = per_m3(st.Ea_ref_cm3);

    // The nodes of one layer repeat their neighbour's masses: their densities
    // of states are the neighbour's, without three powers per node.
    a.Nc_m3.resize(N);
    a.Nv_m3.resize(N);
    const auto mh_dos_of = [&](std::size_t i) {
        return i < st.mh_dos.size() ? st.mh_dos[i] : std::numeric_limits<double>::quiet_NaN();
    };
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0 && st.me[i] == st.me[i - 1] && st.val[i] == st.val[i - 1])
            a.Nc_m3[i] = a.Nc_m3[i - 1];
        else
            a.Nc_m3[i] = effective_density_of_states_m3(st.me[i], T_K) * std::max(st.val[i], 1.0);
        const double mhd = mh_dos_of(i);
        if (i > 0 && st.mh[i] == st.mh[i - 1] && st.mlh[i] == st.mlh[i - 1]
            && (mhd == mh_dos_of(i - 1) || (std::isnan(mhd) && std::isnan(mh_dos_of(i - 1)))))
            a.Nv_m3[i] = a.Nv_m3[i - 1];
        else
            a.Nv_m3[i] = effective_density_of_states_m3(valence_dos_mass(st, i), T_K);
    }

    // Band edges at zero potential and the intrinsic level and density.
    a.Ev_base_eV.resize(N);
    a.Ei_base_eV.resize(N);
    a.ni_m3.resize(N);
    const auto& Nc = a.Nc_m3;
    const auto& Nv = a.Nv_m3;
    double delta_i = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        a.Ev_base_eV[i] = st.dec_eV[i] - st.Eg_eV[i];
        const bool same_dos = i > 0 && Nc[i] == Nc[i - 1] && Nv[i] == Nv[i - 1];
        if (!same_dos) {
            delta_i = 0.5 * vt * std::log(Nv[i] / Nc[i]);
            // Densities of states far apart overflow their ratio, not their logarithms.
            if (!std::isfinite(delta_i) && Nc[i] > 0.0 && Nv[i] > 0.0)
                delta_i = 0.5 * vt * (std::log(Nv[i]) - std::log(Nc[i]));
            // An insulator may give zero masses (its nodes carry no carriers):
            // without a density of states its intrinsic level is the mid-gap.
            if (!std::isfinite(delta_i))
                delta_i = 0.0;
        }
        a.Ei_base_eV[i] = 0.5 * (st.dec_eV[i] + a.Ev_base_eV[i]) + delta_i;
        a.ni_m3[i] = (same_dos && st.Eg_eV[i] == st.Eg_eV[i - 1])
            ? a.ni_m3[i - 1]
            : std::sqrt(Nc[i] * Nv[i]) * std::exp(-st.Eg_eV[i] * phys::q_C / (2.0 * phys::kB_JpK * T_K));
    }

    a.eps_face_Fpm.resize(N > 0 ? N - 1 : 0);
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const double el = phys::eps0_Fpm * st.eps_r[i];
        const double er = phys::eps0_Fpm * st.eps_r[i + 1];
        a.eps_face_Fpm[i] = (2.0 * el) * er / (el + er);
    }
    return a;
}

MeshedStack build_meshed_stack(
    const MaterialDB& mats, std::span<const LayerSpec> layers, const BuildStackArraysOptions& opt)
{
    MeshedStack ms;
    ms.arrays = mesh_stack(mats, layers, opt);
    ms.solver = stack_solver_arrays(ms.arrays, opt.T_K);
    detail::check_solve_values(ms, layers, mats, opt.T_K);
    return ms;
}

// ============================================================== stack cache

namespace {

bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_bits(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

/// Every field of the two layers, numbers bit for bit (a NaN matches the same
/// NaN, -0 does not match +0: either may mesh differently).
bool same_layer(const LayerSpec& a, const LayerSpec& b)
{
    // The bindings name every member: a field added to LayerSpec stops this
    // from compiling until the comparison takes it in.
    const auto& [a_mat, a_t, a_x, a_xe, a_xg, a_nd, a_nde, a_ndg, a_na, a_nae, a_nag, a_dd, a_cv, a_ed, a_ea,
        a_mun, a_mup] = a;
    const auto& [b_mat, b_t, b_x, b_xe, b_xg, b_nd, b_nde, b_ndg, b_na, b_nae, b_nag, b_dd, b_cv, b_ed, b_ea,
        b_mun, b_mup] = b;
    return a_mat == b_mat && same_bits(a_t, b_t) && same_bits(a_x, b_x) && same_bits(a_xe, b_xe)
        && a_xg == b_xg && same_bits(a_nd, b_nd) && same_bits(a_nde, b_nde) && a_ndg == b_ndg
        && same_bits(a_na, b_na) && same_bits(a_nae, b_nae) && a_nag == b_nag && same_bits(a_dd, b_dd)
        && same_bits(a_cv, b_cv) && same_bits(a_ed, b_ed) && same_bits(a_ea, b_ea) && same_bits(a_mun, b_mun)
        && same_bits(a_mup, b_mup);
}

bool same_layers(std::span<const LayerSpec> a, const std::vector<LayerSpec>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_layer(a[i], b[i]))
            return false;
    return true;
}

} // namespace

StackCache::StackCache(std::shared_ptr<const MaterialDB> mats, std::size_t max_entries, std::size_t max_nodes)
    : mats_(std::move(mats))
    , max_entries_(max_entries)
    , max_nodes_(max_nodes)
    , owner_(std::this_thread::get_id())
{
}

std::shared_ptr<const MeshedStack> StackCache::find_or_build(
    const MaterialDB& mats, std::span<const LayerSpec> layers, const BuildStackArraysOptions& opt)
{
    // Another thread touches nothing here, not even the counts.
    if (std::this_thread::get_id() != owner_)
        return std::make_shared<const MeshedStack>(build_meshed_stack(mats, layers, opt));
    if (!mats_ || &mats != mats_.get()) {
        auto other = std::make_shared<const MeshedStack>(build_meshed_stack(mats, layers, opt));
        ++builds_;
        return other;
    }

    // The node count is the meshing's own (with its checks): two spacings that
    // give the same count give the same mesh.
    const std::size_t N = mesh_extent(layers, opt).second;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->nodes != N || !same_bits(it->T_K, opt.T_K) || !same_layers(layers, it->layers))
            continue;
        ++hits_;
        std::rotate(it, it + 1, entries_.end()); // now the most recently used
        return entries_.back().stack;
    }

    auto stack = std::make_shared<const MeshedStack>(build_meshed_stack(mats, layers, opt));
    ++builds_;
    if (max_entries_ == 0 || N > max_nodes_)
        return stack;
    std::size_t held = N;
    for (const auto& e : entries_)
        held += e.nodes;
    while (!entries_.empty() && (entries_.size() >= max_entries_ || held > max_nodes_)) {
        held -= entries_.front().nodes;
        entries_.erase(entries_.begin());
    }
    entries_.push_back(Entry { .layers = std::vector<LayerSpec>(layers.begin(), layers.end()),
        .nodes = N,
        .T_K = opt.T_K,
        .stack = stack });
    return stack;
}

bool StackCache::passed(const MeshedStack& stack, unsigned check) const
{
    if (std::this_thread::get_id() != owner_ || check >= 32)
        return false;
    for (const auto& e : entries_)
        if (e.stack.get() == &stack)
            return (e.checks_passed >> check & 1u) != 0;
    return false;
}

void StackCache::note_passed(const MeshedStack& stack, unsigned check)
{
    if (std::this_thread::get_id() != owner_ || check >= 32)
        return;
    for (auto& e : entries_)
        if (e.stack.get() == &stack)
            e.checks_passed |= std::uint32_t { 1 } << check;
}

} // namespace quorvane
