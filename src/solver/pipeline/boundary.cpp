// SPDX-License-Identifier: MIT
// Solver layers, surface-model keyword sets, the surface-model solve with its
// continuation walks, and the terminal-bias solve with its warm-start cache.
#include "solver/pipeline/boundary.hpp"

#include "model/array_ops.hpp"
#include "model/errors.hpp"
#include "solver/poisson/physics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorvane {

// ============================================================== backend

PoissonSolverResult SolverBackend::solve_poisson(
    const std::string& materials_path, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& options) const
{
    if (poisson)
        return poisson(materials_path, layers, options);
    if (materials_cache)
        return solve_stack_surface_bending(*load_materials(materials_path), layers, options);
    return solve_stack_surface_bending(materials_path, layers, options);
}

std::shared_ptr<const MaterialDB> SolverBackend::load_materials(const std::string& path) const
{
    if (materials_cache)
        for (const auto& [p, db] : materials_cache->loaded)
            if (p == path)
                return db;
    auto db = std::make_shared<const MaterialDB>(load_materials_database(path));
    if (materials_cache)
        materials_cache->loaded.emplace_back(path, db);
    return db;
}

std::shared_ptr<const SchrodingerRegionResult> SolverBackend::solve_schrodinger(
    const SchrodingerPoissonInput& poisson_out, const SolveSchrodingerRegionOptions& options) const
{
    if (schrodinger)
        return schrodinger(poisson_out, options);
    if (materials_cache && !options.mats) {
        auto with_db = options;
        with_db.mats = load_materials(options.materials_path);
        return solve_schrodinger_region(poisson_out, with_db);
    }
    return solve_schrodinger_region(poisson_out, options);
}

// ============================================================== mesh

std::vector<double> stack_node_depths(double total_nm, double dx_nm)
{
    return arr::linspace(0.0, total_nm, mesh_node_count(total_nm, dx_nm));
}

// ============================================================== solver layers

std::vector<LayerSpec> layerspecs_from_sim(const SimulationInput& sim)
{
    std::vector<LayerSpec> out;
    out.reserve(sim.layers.size());
    for (const auto& L : sim.layers) {
        LayerSpec s;
        s.material_name = L.material;
        s.thickness_nm = L.thickness_nm;
        s.x = L.alloy_fraction;
        s.x_end = L.alloy_fraction_end;
        s.x_grad_mode = L.alloy_grad_mode;
        s.ND_cm3 = L.Nd_cm3;
        s.ND_cm3_end = L.Nd_cm3_end;
        s.ND_grad_mode = L.Nd_grad_mode;
        s.NA_cm3 = L.Na_cm3;
        s.NA_cm3_end = L.Na_cm3_end;
        s.NA_grad_mode = L.Na_grad_mode;
        s.dopant_depth_eV = L.dopant_depth_eV;
        s.contact_V = std::nullopt; // terminal voltages travel on the request, never on a layer
        s.mu_n_cm2Vs = L.mu_n_cm2Vs;
        s.mu_p_cm2Vs = L.mu_p_cm2Vs;
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<LayerSpec> substrate_layerspec_from_sim(const SimulationInput& sim)
{
    if (!sim.substrate || sim.substrate->rear_open)
        return std::nullopt;
    const auto& sub = *sim.substrate;
    LayerSpec s;
    s.material_name = sub.material;
    s.thickness_nm = 1.0;
    s.x = sub.alloy_fraction;
    s.ND_cm3 = sub.Nd_cm3;
    s.NA_cm3 = sub.Na_cm3;
    s.dopant_depth_eV = sub.dopant_depth_eV;
    return s;
}

bool _rear_is_open(const SimulationInput& sim) { return sim.substrate && sim.substrate->rear_open; }

namespace {

    // An unset or zero density counts as 0 (a NaN stays NaN and matches nothing).
    double dens(std::optional<double> v) { return v.value_or(0.0); }

    bool pair_matches(double nd, double na, bool want_p) { return want_p ? (na > nd) : (nd > na); }

} // namespace

bool _has_doped_reservoir(
    const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer, std::string_view kind)
{
    const bool want_p = (kind == "p");
    for (const auto& L : layers) {
        const double nd0 = L.ND_cm3, na0 = L.NA_cm3;
        const double nd1 = L.ND_cm3_end ? *L.ND_cm3_end : L.ND_cm3;
        const double na1 = L.NA_cm3_end ? *L.NA_cm3_end : L.NA_cm3;
        if (pair_matches(nd0, na0, want_p) || pair_matches(nd1, na1, want_p))
            return true;
    }
    if (substrate_layer && pair_matches(dens(substrate_layer->ND_cm3), dens(substrate_layer->NA_cm3), want_p))
        return true;
    return false;
}

bool _has_p_type_reservoir(const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer)
{
    return _has_doped_reservoir(layers, substrate_layer, "p");
}

bool _has_n_type_reservoir(const std::vector<LayerSpec>& layers, const std::optional<LayerSpec>& substrate_layer)
{
    return _has_doped_reservoir(layers, substrate_layer, "n");
}

// ============================================================== keyword sets

namespace {

    // A request value the surface model needs as a number. An unset value is
    // refused, not defaulted, with the conversion's own message (which, like
    // the dynamic conversion it mirrors, names no field).
    double required_number(const std::optional<double>& v)
    {
        if (!v)
            throw InvalidValueError(std::string(NUMBER_CONVERSION_NONE_MESSAGE));
        return *v;
    }

} // namespace

SolveKwargs build_solve_kwargs_non_contact(const SimulationInput& sim, const BuildSolveKwargsOptions& opt)
{
    const auto& bc = sim.boundary;
    const auto& o = sim.options;

    SolveKwargs kw;
    kw.materials_path = opt.materials_path;
    kw.layers = opt.layers;
    PoissonSolveOptions& p = kw.options;
    p.dx_nm = opt.dx_nm;
    p.T = o.temperature_K;
    p.include_electrons = o.include_electrons;
    p.include_holes = o.include_holes;
    p.fully_ionized = o.fully_ionized;
    p.substrate_layer = substrate_layerspec_from_sim(sim);
    const bool freeze = bc.freeze_minority;
    const double tol = bc.cv_mode ? CV_SOLVE_TOL : 1e-6;

    switch (bc.bc_type) {
    case BoundaryType::SCHOTTKY: {
        p.schottky_Bn_eV = required_number(bc.barrier_height_eV);
        const double V = required_number(bc.contact_voltage_V);
        p.contact_voltage_V = V;
        p.Delta_pin_eV = 0.0;
        p.surface_ns_cm2 = std::nullopt;
        p.freeze_minority = freeze;
        // A biased contact pins a carrier's quasi-Fermi level to the metal only
        // when the stack holds no bulk reservoir of that carrier.
        const bool active = std::abs(V) > 0.0 && !bc.cv_mode;
        p.pin_hole_qfl_to_metal = active && !_has_p_type_reservoir(opt.layers, p.substrate_layer);
        p.pin_electron_qfl_to_metal = active && !_has_n_type_reservoir(opt.layers, p.substrate_layer);
        p.cv_mode = bc.cv_mode;
        p.cv_high_frequency = bc.cv_high_frequency;
        p.tol = tol;
        break;
    }
    case BoundaryType::OHMIC:
        p.schottky_Bn_eV = std::nullopt;
        p.ohmic_contact = true;
        p.contact_voltage_V = required_number(bc.contact_voltage_V);
        p.Delta_pin_eV = 0.0;
        p.surface_ns_cm2 = std::nullopt;
        p.freeze_minority = freeze;
        p.tol = tol;
        break;
    case BoundaryType::PINNED:
        p.schottky_Bn_eV = std::nullopt;
        p.ohmic_contact = false;
        p.Delta_pin_eV = required_number(bc.surface_field_Vpcm);
        p.surface_ns_cm2 = std::nullopt;
        p.freeze_minority = freeze;
        break;
    case BoundaryType::S_CHARGE:
        p.schottky_Bn_eV = std::nullopt;
        p.ohmic_contact = false;
        p.Delta_pin_eV = 0.0;
        p.surface_ns_cm2 = required_number(bc.surface_ns_cm2);
        p.use_surface_sheet_bc = true;
        p.freeze_minority = freeze;
        break;
    case BoundaryType::PHOTO:
        p.schottky_Bn_eV = std::nullopt;
        p.ohmic_contact = false;
        p.contact_voltage_V = 0.0;
        p.Delta_pin_eV = required_number(bc.surface_field_Vpcm);
        p.surface_ns_cm2 = std::nullopt;
        p.surface_Qs_Cpm2 = std::nullopt;
        p.use_surface_sheet_bc = false;
        break;
    default:
        throw InvalidValueError("Unknown boundary condition");
    }
    return kw;
}

// ============================================================== surface-model solve

namespace {

    // ceil(|delta| / step) clamped to [1, max_steps]; nullopt for a
    // non-finite distance (a diverged result): the walk does not apply.
    std::optional<int> walk_steps(double distance, double step, int max_steps)
    {
        if (!std::isfinite(distance))
            return std::nullopt;
        const double n = std::ceil(std::abs(distance) / step);
        return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(max_steps)));
    }

    // Solves the copy at the values set by `apply(k, n)` for k = 1..n, each step
    // from the potential of the step before; nullopt at the first failed step.
    template <class Apply>
    std::optional<PoissonSolverResult> walk(
        const SolveKwargs& kwargs, int nsteps, const SolverBackend& backend, Apply apply)
    {
        SolveKwargs w = kwargs;
        w.options.phi_init_V.reset();
        std::optional<std::vector<double>> start;
        std::optional<PoissonSolverResult> last;
        for (int k = 1; k <= nsteps; ++k) {
            apply(w.options, k, nsteps);
            w.options.phi_init_V = start;
            PoissonSolverResult r = backend.solve_poisson(w.materials_path, w.layers, w.options);
            if (!r.converged)
                return std::nullopt;
            start = r.phi_V;
            last = std::move(r);
        }
        return last;
    }

} // namespace

std::optional<SolveResult> _bias_continuation(
    const SolveKwargs& kwargs, const PoissonSolverResult& /*failed*/, const SolverBackend& backend)
{
    const double Vapp = kwargs.options.contact_voltage_V.value_or(0.0);
    if (Vapp == 0.0)
        return std::nullopt;
    const auto nsteps = walk_steps(Vapp, BIAS_WALK_STEP_V, BIAS_WALK_MAX_STEPS);
    if (!nsteps)
        return std::nullopt;
    auto last = walk(kwargs, *nsteps, backend, [Vapp](PoissonSolveOptions& o, int k, int n) {
        o.contact_voltage_V = Vapp * (static_cast<double>(k) / static_cast<double>(n));
    });
    if (!last)
        return std::nullopt;
    SolveResult out(std::move(*last));
    out.bias_continuation_steps = *nsteps;
    return out;
}

std::optional<SolveResult> _barrier_continuation(
    const SolveKwargs& kwargs, const PoissonSolverResult& failed, const SolverBackend& backend)
{
    if (!kwargs.options.schottky_Bn_eV)
        return std::nullopt;
    const double B_target = *kwargs.options.schottky_Bn_eV;
    if (failed.Ec_abs_eV.empty())
        return std::nullopt;
    // Flat-band barrier: surface conduction-band edge with the surface
    // potential added back, measured from the bulk Fermi level.
    const double B_fb = failed.Ec_abs_eV.front() + failed.phi0_V - failed.Ef_abs_eV;
    const double delta = B_target - B_fb;
    if (!std::isfinite(delta))
        return std::nullopt;
    if (std::abs(delta) < 1e-9)
        return std::nullopt;
    const auto nsteps = walk_steps(delta, BARRIER_WALK_STEP_EV, BARRIER_WALK_MAX_STEPS);
    if (!nsteps)
        return std::nullopt;
    auto last = walk(kwargs, *nsteps, backend, [B_fb, delta](PoissonSolveOptions& o, int k, int n) {
        o.schottky_Bn_eV = B_fb + delta * (static_cast<double>(k) / static_cast<double>(n));
    });
    if (!last)
        return std::nullopt;
    SolveResult out(std::move(*last));
    out.barrier_continuation_steps = *nsteps;
    return out;
}

SolveResult solve_non_contact(const SolveKwargs& kwargs, const SolverBackend& backend)
{
    PoissonSolverResult direct = backend.solve_poisson(kwargs.materials_path, kwargs.layers, kwargs.options);
    if (direct.converged)
        return SolveResult(std::move(direct));
    if (auto r = _bias_continuation(kwargs, direct, backend); r && r->converged)
        return std::move(*r);
    if (auto r = _barrier_continuation(kwargs, direct, backend); r && r->converged)
        return std::move(*r);
    return SolveResult(std::move(direct));
}

// ============================================================== terminal-bias solve

bool has_terminal_bias(const SimulationInput& sim) { return sim.top_contact_V && sim.bottom_contact_V; }

std::pair<double, double> _endpoint_doping_cm3(const LayerSpec& layer, std::string_view face)
{
    if (face == "bottom")
        return { layer.ND_cm3_end ? *layer.ND_cm3_end : layer.ND_cm3,
            layer.NA_cm3_end ? *layer.NA_cm3_end : layer.NA_cm3 };
    return { layer.ND_cm3, layer.NA_cm3 };
}

std::string _terminal_role(const LayerSpec& layer, std::string_view face, const MaterialDB& mats)
{
    if (mats.at(layer.material_name).is_insulator())
        return "gate";
    const auto [nd, na] = _endpoint_doping_cm3(layer, face);
    if (nd > na)
        return "n";
    if (na > nd)
        return "p";
    return "intrinsic";
}

std::pair<std::optional<std::vector<double>>, std::optional<std::vector<double>>> flat_selective_qfl(
    std::string_view top_role, std::string_view bottom_role, double Vtop, double Vbot, std::size_t npts)
{
    const bool np = top_role == "n" && bottom_role == "p";
    const bool pn = top_role == "p" && bottom_role == "n";
    if (!np && !pn)
        return { std::nullopt, std::nullopt };
    // No current: each quasi-Fermi level is flat and sits at -V of the terminal
    // that supplies its carrier (electron energies fall as the voltage rises).
    const double Vn = np ? Vtop : Vbot;
    const double Vp = np ? Vbot : Vtop;
    return { std::vector<double>(npts, -Vn), std::vector<double>(npts, -Vp) };
}

std::optional<double> _cache_float(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    const double v = *value;
    if (!std::isfinite(v) || std::abs(v) >= 1e15)
        return v;
    return std::nearbyint(v * 1e12) / 1e12;
}

std::optional<CacheLayerKey> _cache_layer_key(const std::optional<LayerSpec>& layer)
{
    if (!layer)
        return std::nullopt;
    const auto& L = *layer;
    return CacheLayerKey {
        .material_name = L.material_name,
        .thickness_nm = _cache_float(L.thickness_nm),
        .x = _cache_float(L.x),
        .x_end = _cache_float(L.x_end),
        .x_grad_mode = L.x_grad_mode,
        .ND_cm3 = _cache_float(L.ND_cm3),
        .ND_cm3_end = _cache_float(L.ND_cm3_end),
        .ND_grad_mode = L.ND_grad_mode,
        .NA_cm3 = _cache_float(L.NA_cm3),
        .NA_cm3_end = _cache_float(L.NA_cm3_end),
        .NA_grad_mode = L.NA_grad_mode,
        .dopant_depth_eV = _cache_float(L.dopant_depth_eV),
    };
}

namespace {

    constexpr std::string_view NEEDS_TRANSPORT_WARNING
        = "Biasing contacts that aren't an n-type/p-type pair, with mobile carriers between them, makes a "
          "current-carrying resistor this zero-current model cannot represent. Use an n-type and a p-type "
          "contact, or bias only an undoped structure.";

} // namespace

SolveResult solve_contact_faces_mode(const SimulationInput& sim, const ContactFacesOptions& opt)
{
    if (!sim.top_contact_V || !sim.bottom_contact_V)
        throw InvalidValueError("solve_contact_faces_mode requires terminal voltages on both top and bottom layers.");
    const double Vtop = *sim.top_contact_V;
    const double Vbot = *sim.bottom_contact_V;

    const std::optional<LayerSpec> substrate_layer = substrate_layerspec_from_sim(sim);
    const bool substrate_contact = substrate_layer && sim.substrate && sim.substrate->contact_voltage_V.has_value();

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
    const std::string top_role = _terminal_role(device_layers.front(), "top", mats);
    const std::string bottom_role = substrate_contact ? _terminal_role(*substrate_layer, "top", mats)
                                                      : _terminal_role(device_layers.back(), "bottom", mats);

    const bool carrier_selective_pn
        = (top_role == "n" && bottom_role == "p") || (top_role == "p" && bottom_role == "n");
    const bool gate_terminal = top_role == "gate" || bottom_role == "gate";
    const bool both_intrinsic = top_role == "intrinsic" && bottom_role == "intrinsic";
    const bool bias_applied = std::abs(Vtop - Vbot) > 1e-9;
    const bool needs_transport = bias_applied && !carrier_selective_pn && !gate_terminal && !both_intrinsic;
    std::vector<std::string> local_warnings;
    std::vector<std::string>& warnings = opt.contact_warnings ? *opt.contact_warnings : local_warnings;
    if (needs_transport)
        warnings.emplace_back(NEEDS_TRANSPORT_WARNING);

    TerminalBiasCacheKey key;
    for (const auto& L : device_layers)
        key.layers.push_back(*_cache_layer_key(L));
    key.substrate = _cache_layer_key(substrate_layer);
    key.dx_nm = _cache_float(opt.dx_nm);
    key.temperature_K = _cache_float(sim.options.temperature_K);
    key.include_electrons = sim.options.include_electrons;
    key.include_holes = sim.options.include_holes;
    key.fully_ionized = true;
    key.cv_mode = sim.boundary.cv_mode;
    key.cv_high_frequency = sim.boundary.cv_high_frequency;
    key.top_role = top_role;
    key.bottom_role = bottom_role;
    const bool cache_hit = run_cache.key.has_value() && *run_cache.key == key;

    // Starting potential from the cached solve of the same structure, mapped
    // onto this mesh when the node count changed.
    std::optional<std::vector<double>> phi_start;
    if (cache_hit && run_cache.phi_V) {
        const auto& phi_c = *run_cache.phi_V;
        if (phi_c.size() == npts) {
            phi_start = phi_c;
        } else if (run_cache.x_nm && run_cache.x_nm->size() == phi_c.size() && !phi_c.empty()) {
            phi_start = arr::interp(stack_node_depths(total_nm, opt.dx_nm), *run_cache.x_nm, phi_c);
        }
    }

    auto attempt = [&](double Vtop_try, double Vbot_try, const std::optional<std::vector<double>>& phi_init_try) {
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
    if (!result.converged) {
        const double st = cache_hit ? run_cache.Vtop : 0.0;
        const double sb = cache_hit ? run_cache.Vbot : 0.0;
        const double dV = std::max(std::abs(Vtop - st), std::abs(Vbot - sb));
        // A non-finite distance cannot be walked: keep the failed result.
        if (const auto nsteps = walk_steps(dV, TERMINAL_WALK_STEP_V, TERMINAL_WALK_MAX_STEPS)) {
            std::optional<std::vector<double>> phi = phi_start;
            for (int k = 1; k <= *nsteps; ++k) {
                const double f = static_cast<double>(k) / static_cast<double>(*nsteps);
                result = attempt((1.0 - f) * st + f * Vtop, (1.0 - f) * sb + f * Vbot, phi);
                if (!result.converged)
                    break;
                phi = result.phi_V;
            }
        }
    }

    if (result.converged) {
        run_cache.phi_V = result.phi_V;
        run_cache.x_nm = result.x_nm;
        run_cache.Vtop = Vtop;
        run_cache.Vbot = Vbot;
        run_cache.key = key;
    }

    SolveResult out(std::move(result));
    out.contact_mode = "layer_contact_faces";
    out.contact_layer_top_index = 0;
    out.contact_layer_bottom_index = bottom_index;
    out.V_top_V = Vtop;
    out.V_bottom_V = Vbot;
    out.contact_voltage_convention = "electrical_terminal_voltage";
    out.contact_top_role = top_role;
    out.contact_bottom_role = bottom_role;
    if (carrier_selective_pn) {
        const double Vn = top_role == "n" ? Vtop : Vbot;
        const double Vp = top_role == "p" ? Vtop : Vbot;
        out.Fn_contact_eV = -Vn;
        out.Fp_contact_eV = -Vp;
    }
    if (!warnings.empty())
        out.contact_warnings = warnings;
    return out;
}

std::pair<double, std::optional<std::string>> _contact_thickness_nm_debye(
    const MaterialDB& mats, const ContactThicknessOptions& opt)
{
    using namespace phys;
    const MaterialLike& mat = mats.at(opt.material_name);
    const double eps_r = opt.x ? mat.get("er", opt.x) : mat.get("eps_r");
    const double density_m3 = std::max(opt.majority_cm3, 1e10) * 1e6;
    const double LD_nm = std::sqrt(eps0 * eps_r * kB * opt.T_K / (q * q * density_m3)) * 1e9;
    double t = opt.n_screen * LD_nm;
    t = std::max(t, std::max((opt.min_points - 1) * opt.dx_nm, opt.dx_nm));
    t = std::min(t, opt.tmax_nm);
    std::optional<std::string> warning;
    if (opt.majority_cm3 < 1e16)
        warning = fmt::format("Contact macro: adjacent layer majority density ≈ {:.2e} cm⁻3; contact may not be "
                              "ohmic / may not fully flatten bands.",
            opt.majority_cm3);
    return { t, warning };
}

} // namespace quorvane
