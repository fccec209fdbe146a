// SPDX-License-Identifier: MIT
// Keyword sets of the surface models and the surface-model solve with its
// continuation walks.
#include "solver/pipeline/surface_model_solve.hpp"

#include "model/errors.hpp"
#include "solver/pipeline/solver_layers.hpp"
#include "solver/pipeline/solver_layers_internal.hpp"
#include "solver/pipeline/surface_model_solve_internal.hpp"
#include "solver/pipeline/walk_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorvane {

// ============================================================== keyword sets

namespace {

// A request value the surface model needs as a number. An unset value is
// refused, not defaulted, and the message names the model and the field.
double required_number(const std::optional<double>& v, BoundaryType model, std::string_view field)
{
    if (!v)
        throw InvalidValueError(
            fmt::format("The '{}' surface model needs {}, which is not set.", to_string(model), field));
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

    // The options start at the solver's defaults (no barrier, no bias, no
    // pinning energy, no sheet charge, no C-V mode); each model sets its own.
    switch (bc.bc_type) {
    case BoundaryType::SCHOTTKY: {
        p.schottky_Bn_eV = required_number(bc.barrier_height_eV, bc.bc_type, "barrier_height_eV");
        const double V = required_number(bc.contact_voltage_V, bc.bc_type, "contact_voltage_V");
        p.contact_voltage_V = V;
        p.freeze_minority = freeze;
        // A biased contact pins a carrier's quasi-Fermi level to the metal only
        // when the stack holds no bulk reservoir of that carrier.
        const bool active = std::abs(V) > 0.0 && !bc.cv_mode;
        p.pin_hole_qfl_to_metal = active && !detail::_has_p_type_reservoir(opt.layers, p.substrate_layer);
        p.pin_electron_qfl_to_metal = active && !detail::_has_n_type_reservoir(opt.layers, p.substrate_layer);
        p.cv_mode = bc.cv_mode;
        p.cv_high_frequency = bc.cv_high_frequency;
        p.tol = tol;
        break;
    }
    case BoundaryType::OHMIC:
        p.ohmic_contact = true;
        p.contact_voltage_V = required_number(bc.contact_voltage_V, bc.bc_type, "contact_voltage_V");
        p.freeze_minority = freeze;
        p.tol = tol;
        break;
    case BoundaryType::PINNED:
        p.Delta_pin_eV = required_number(bc.surface_field_Vpcm, bc.bc_type, "surface_field_Vpcm");
        p.freeze_minority = freeze;
        break;
    case BoundaryType::S_CHARGE:
        p.surface_ns_cm2 = required_number(bc.surface_ns_cm2, bc.bc_type, "surface_ns_cm2");
        p.use_surface_sheet_bc = true;
        p.freeze_minority = freeze;
        break;
    case BoundaryType::PHOTO:
        // The photoresponse dark solve takes no freeze flag.
        p.Delta_pin_eV = required_number(bc.surface_field_Vpcm, bc.bc_type, "surface_field_Vpcm");
        break;
    default:
        throw InvalidValueError("Unknown boundary condition");
    }
    return kw;
}

// ============================================================== surface-model solve

namespace {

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

std::optional<SolveResult> detail::_bias_continuation(
    const SolveKwargs& kwargs, const PoissonSolverResult& /*failed*/, const SolverBackend& backend)
{
    const double Vapp = kwargs.options.contact_voltage_V.value_or(0.0);
    if (Vapp == 0.0)
        return std::nullopt;
    const auto nsteps = detail::walk_steps(Vapp, BIAS_WALK_STEP_V, BIAS_WALK_MAX_STEPS);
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

std::optional<SolveResult> detail::_barrier_continuation(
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
    const auto nsteps = detail::walk_steps(delta, BARRIER_WALK_STEP_EV, BARRIER_WALK_MAX_STEPS);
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
    if (auto r = detail::_bias_continuation(kwargs, direct, backend); r && r->converged)
        return std::move(*r);
    if (auto r = detail::_barrier_continuation(kwargs, direct, backend); r && r->converged)
        return std::move(*r);
    return SolveResult(std::move(direct));
}

} // namespace quorvane
