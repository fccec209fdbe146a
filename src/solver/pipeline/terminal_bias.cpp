// SPDX-License-Identifier: MIT
// The terminal-bias solve with its roles, warm-start cache and bias walk.
#include "solver/pipeline/terminal_bias.hpp"

#include "model/array_ops.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/solver_layers.hpp"
#include "solver/pipeline/terminal_bias_internal.hpp"
#include "solver/pipeline/walk_internal.hpp"
#include "solver/poisson/physics.hpp"
#include "solver/poisson/stack.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorvane {

// ============================================================== terminal-bias solve

std::string_view to_string(TerminalRole r)
{
    switch (r) {
    case TerminalRole::N:
        return "n";
    case TerminalRole::P:
        return "p";
    case TerminalRole::INTRINSIC:
        return "intrinsic";
    case TerminalRole::GATE:
        return "gate";
    }
    return "intrinsic";
}

bool has_terminal_bias(const SimulationInput& sim)
{
    return sim.top_contact_V && sim.bottom_contact_V;
}

std::pair<double, double> detail::_endpoint_doping_cm3(const LayerSpec& layer, ContactFace face)
{
    if (face == ContactFace::BOTTOM)
        return { layer.ND_cm3_end ? *layer.ND_cm3_end : layer.ND_cm3,
            layer.NA_cm3_end ? *layer.NA_cm3_end : layer.NA_cm3 };
    return { layer.ND_cm3, layer.NA_cm3 };
}

TerminalRole detail::_terminal_role(const LayerSpec& layer, ContactFace face, const MaterialDB& mats)
{
    if (mats.at(layer.material_name).is_insulator())
        return TerminalRole::GATE;
    const auto [nd, na] = detail::_endpoint_doping_cm3(layer, face);
    if (nd > na)
        return TerminalRole::N;
    if (na > nd)
        return TerminalRole::P;
    return TerminalRole::INTRINSIC;
}

std::pair<std::optional<std::vector<double>>, std::optional<std::vector<double>>> flat_selective_qfl(
    TerminalRole top_role, TerminalRole bottom_role, double Vtop, double Vbot, std::size_t npts)
{
    const bool np = top_role == TerminalRole::N && bottom_role == TerminalRole::P;
    const bool pn = top_role == TerminalRole::P && bottom_role == TerminalRole::N;
    if (!np && !pn)
        return { std::nullopt, std::nullopt };
    // No current: each quasi-Fermi level is flat and sits at -V of the terminal
    // that supplies its carrier (electron energies fall as the voltage rises).
    const double Vn = np ? Vtop : Vbot;
    const double Vp = np ? Vbot : Vtop;
    return { std::vector<double>(npts, -Vn), std::vector<double>(npts, -Vp) };
}

std::optional<double> detail::_cache_float(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    const double v = *value;
    if (!std::isfinite(v) || std::abs(v) >= 1e15)
        return v;
    return std::nearbyint(v * 1e12) / 1e12;
}

std::optional<CacheLayerKey> detail::_cache_layer_key(const std::optional<LayerSpec>& layer)
{
    if (!layer)
        return std::nullopt;
    const auto& L = *layer;
    return CacheLayerKey {
        .material_name = L.material_name,
        .thickness_nm = detail::_cache_float(L.thickness_nm),
        .x = detail::_cache_float(L.x),
        .x_end = detail::_cache_float(L.x_end),
        .x_grad_mode = L.x_grad_mode,
        .ND_cm3 = detail::_cache_float(L.ND_cm3),
        .ND_cm3_end = detail::_cache_float(L.ND_cm3_end),
        .ND_grad_mode = L.ND_grad_mode,
        .NA_cm3 = detail::_cache_float(L.NA_cm3),
        .NA_cm3_end = detail::_cache_float(L.NA_cm3_end),
        .NA_grad_mode = L.NA_grad_mode,
        .dopant_depth_eV = detail::_cache_float(L.dopant_depth_eV),
    };
}

namespace {

constexpr std::string_view NEEDS_TRANSPORT_WARNING =
    "Biasing contacts that aren't an n-type/p-type pair, with mobile carriers between them, makes a "
    "current-carrying resistor this zero-current model cannot represent. Use an n-type and a p-type "
    "contact, or bias only an undoped structure.";

/// An n-type and a p-type terminal, in either order.
bool is_carrier_selective_pn(TerminalRole top, TerminalRole bottom)
{
    return (top == TerminalRole::N && bottom == TerminalRole::P)
        || (top == TerminalRole::P && bottom == TerminalRole::N);
}

/// A bias across terminals that would drive a current this model cannot
/// carry: not an n/p pair, no gate, not both intrinsic.
bool needs_transport(TerminalRole top, TerminalRole bottom, double Vtop, double Vbot)
{
    const bool gate_terminal = top == TerminalRole::GATE || bottom == TerminalRole::GATE;
    const bool both_intrinsic = top == TerminalRole::INTRINSIC && bottom == TerminalRole::INTRINSIC;
    const bool bias_applied = std::abs(Vtop - Vbot) > 1e-9;
    return bias_applied && !is_carrier_selective_pn(top, bottom) && !gate_terminal && !both_intrinsic;
}

/// Everything that makes two solves the same structure for the warm start.
TerminalBiasCacheKey cache_key_for(const SimulationInput& sim, const ContactFacesOptions& opt,
    const std::optional<LayerSpec>& substrate_layer, TerminalRole top_role, TerminalRole bottom_role)
{
    TerminalBiasCacheKey key;
    for (const auto& L : opt.layers)
        key.layers.push_back(*detail::_cache_layer_key(L));
    key.substrate = detail::_cache_layer_key(substrate_layer);
    key.dx_nm = detail::_cache_float(opt.dx_nm);
    key.temperature_K = detail::_cache_float(sim.options.temperature_K);
    key.include_electrons = sim.options.include_electrons;
    key.include_holes = sim.options.include_holes;
    key.fully_ionized = true;
    key.cv_mode = sim.boundary.cv_mode;
    key.cv_high_frequency = sim.boundary.cv_high_frequency;
    key.top_role = top_role;
    key.bottom_role = bottom_role;
    return key;
}

/// Starting potential from the cached solve of the same structure, mapped
/// onto this mesh (npts nodes over total_nm) when the node count changed.
std::optional<std::vector<double>> cached_start_potential(
    bool cache_hit, std::size_t npts, double total_nm, double dx_nm)
{
    if (!cache_hit || !run_cache.phi_V)
        return std::nullopt;
    const auto& phi_c = *run_cache.phi_V;
    if (phi_c.size() == npts)
        return phi_c;
    if (run_cache.x_nm && run_cache.x_nm->size() == phi_c.size() && !phi_c.empty())
        return arr::interp(stack_node_depths(total_nm, dx_nm), *run_cache.x_nm, phi_c);
    return std::nullopt;
}

/// After a failed direct solve: walks the terminal voltages in steps from
/// (start_top, start_bot) to (Vtop, Vbot), each step starting from the last
/// converged potential; stops at the first step that fails. Returns the last
/// attempt, or `failed` when the distance cannot be walked.
template <class Attempt>
PoissonSolverResult walk_to_bias(const Attempt& attempt, PoissonSolverResult failed, double start_top,
    double start_bot, double Vtop, double Vbot, const std::optional<std::vector<double>>& phi_start)
{
    const double dV = std::max(std::abs(Vtop - start_top), std::abs(Vbot - start_bot));
    // A non-finite distance cannot be walked: keep the failed result.
    const auto nsteps = detail::walk_steps(dV, TERMINAL_WALK_STEP_V, TERMINAL_WALK_MAX_STEPS);
    if (!nsteps)
        return failed;
    PoissonSolverResult result = std::move(failed);
    std::optional<std::vector<double>> phi = phi_start;
    for (int k = 1; k <= *nsteps; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(*nsteps);
        result = attempt((1.0 - f) * start_top + f * Vtop, (1.0 - f) * start_bot + f * Vbot, phi);
        if (!result.converged)
            break;
        phi = result.phi_V;
    }
    return result;
}

/// The contact keys of the result: mode, layer indices, voltages, roles and,
/// for an n/p pair, the contacts' quasi-Fermi levels.
void set_contact_keys(SolveResult& out, int bottom_index, double Vtop, double Vbot, TerminalRole top_role,
    TerminalRole bottom_role)
{
    out.contact_mode = "layer_contact_faces";
    out.contact_layer_top_index = 0;
    out.contact_layer_bottom_index = bottom_index;
    out.V_top_V = Vtop;
    out.V_bottom_V = Vbot;
    out.contact_voltage_convention = "electrical_terminal_voltage";
    out.contact_top_role = std::string(to_string(top_role));
    out.contact_bottom_role = std::string(to_string(bottom_role));
    if (is_carrier_selective_pn(top_role, bottom_role)) {
        const double Vn = top_role == TerminalRole::N ? Vtop : Vbot;
        const double Vp = top_role == TerminalRole::P ? Vtop : Vbot;
        out.Fn_contact_eV = -Vn;
        out.Fp_contact_eV = -Vp;
    }
}

} // namespace

SolveResult solve_contact_faces_mode(const SimulationInput& sim, const ContactFacesOptions& opt)
{
    if (!sim.top_contact_V || !sim.bottom_contact_V)
        throw InvalidValueError(
            "solve_contact_faces_mode requires terminal voltages on both top and bottom layers.");
    const double Vtop = *sim.top_contact_V;
    const double Vbot = *sim.bottom_contact_V;

    const std::optional<LayerSpec> substrate_layer = substrate_layerspec_from_sim(sim);
    const bool substrate_contact =
        substrate_layer && sim.substrate && sim.substrate->contact_voltage_V.has_value();

    const std::vector<LayerSpec>& device_layers = opt.layers;
    if (device_layers.empty())
        throw InvalidValueError("Contact-face mode: no layers between the two contact layers.");
    const int bottom_index = static_cast<int>(device_layers.size()) - 1;

    const double solve_tol = sim.boundary.cv_mode ? CV_SOLVE_TOL : 1e-6;

    // The solver's own node count, clamp included, so that the flat profiles
    // and a mapped starting potential have one value per mesh node.
    double total_nm = 0.0;
    for (const auto& L : device_layers)
        total_nm += L.thickness_nm;
    const std::size_t npts = mesh_node_count(total_nm, opt.dx_nm);

    const auto mats_ptr = opt.backend.load_materials(opt.materials_path);
    const MaterialDB& mats = *mats_ptr;
    const TerminalRole top_role = detail::_terminal_role(device_layers.front(), ContactFace::TOP, mats);
    const TerminalRole bottom_role = substrate_contact
        ? detail::_terminal_role(*substrate_layer, ContactFace::TOP, mats)
        : detail::_terminal_role(device_layers.back(), ContactFace::BOTTOM, mats);

    std::vector<std::string> local_warnings;
    std::vector<std::string>& warnings = opt.contact_warnings ? *opt.contact_warnings : local_warnings;
    if (needs_transport(top_role, bottom_role, Vtop, Vbot))
        warnings.emplace_back(NEEDS_TRANSPORT_WARNING);

    const TerminalBiasCacheKey key = cache_key_for(sim, opt, substrate_layer, top_role, bottom_role);
    const bool cache_hit = run_cache.key.has_value() && *run_cache.key == key;
    const auto phi_start = cached_start_potential(cache_hit, npts, total_nm, opt.dx_nm);

    auto attempt = [&](double Vtop_try, double Vbot_try,
                       const std::optional<std::vector<double>>& phi_init_try) {
        auto [Fn, Fp] = flat_selective_qfl(top_role, bottom_role, Vtop_try, Vbot_try, npts);
        PoissonSolveOptions o;
        o.cv_mode = sim.boundary.cv_mode;
        o.cv_high_frequency = sim.boundary.cv_high_frequency;
        o.T = sim.options.temperature_K;
        o.dx_nm = opt.dx_nm;
        o.include_electrons = sim.options.include_electrons;
        o.include_holes = sim.options.include_holes;
        o.fully_ionized = true;
        o.tol = solve_tol;
        o.ohmic_contact = true;
        o.phi0_V = Vtop_try;
        o.phiL_V = Vbot_try;
        o.phi_init_V = phi_init_try;
        o.Fn_profile_eV = std::move(Fn);
        o.Fp_profile_eV = std::move(Fp);
        o.substrate_layer = substrate_layer;
        return opt.backend.solve_poisson(opt.materials_path, device_layers, o);
    };

    PoissonSolverResult result = attempt(Vtop, Vbot, phi_start);
    if (!result.converged)
        result = walk_to_bias(attempt, std::move(result), cache_hit ? run_cache.Vtop : 0.0,
            cache_hit ? run_cache.Vbot : 0.0, Vtop, Vbot, phi_start);

    if (result.converged) {
        run_cache.phi_V = result.phi_V;
        run_cache.x_nm = result.x_nm;
        run_cache.Vtop = Vtop;
        run_cache.Vbot = Vbot;
        run_cache.key = key;
    }

    SolveResult out(std::move(result));
    set_contact_keys(out, bottom_index, Vtop, Vbot, top_role, bottom_role);
    if (!warnings.empty())
        out.contact_warnings = warnings;
    return out;
}

std::pair<double, std::optional<std::string>> detail::_contact_thickness_nm_debye(
    const MaterialDB& mats, const ContactThicknessOptions& opt)
{
    const MaterialLike& mat = mats.at(opt.material_name);
    const double eps_r = opt.x ? mat.get("er", opt.x) : mat.get("eps_r");
    const double density_m3 = std::max(opt.majority_cm3, 1e10) * units::PER_CM3_TO_PER_M3;
    const double LD_nm =
        std::sqrt(phys::eps0_Fpm * eps_r * phys::kB_JpK * opt.T_K / (phys::q_C * phys::q_C * density_m3))
        * units::M_TO_NM;
    double t = opt.n_screen * LD_nm;
    t = std::max(t, std::max((opt.min_points - 1) * opt.dx_nm, opt.dx_nm));
    t = std::min(t, opt.tmax_nm);
    std::optional<std::string> warning;
    if (opt.majority_cm3 < 1e16)
        warning =
            fmt::format("Contact macro: adjacent layer majority density ≈ {:.2e} cm⁻3; contact may not be "
                        "ohmic / may not fully flatten bands.",
                opt.majority_cm3);
    return { t, warning };
}

} // namespace quorvane
