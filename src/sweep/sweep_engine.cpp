// SPDX-License-Identifier: MIT
// The sweep engine: one deep copy, one solve and one figure-of-merit
// extraction per value.
#include "sweep/sweep_engine.hpp"

#include "model/value_texts.hpp"
#include "solver/pipeline/run_poisson.hpp"
#include "sweep/sweep_vocabulary_internal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

/// %g spelling of messages: six significant digits, exponent form outside 1e-4..1e6.
std::string g(double v)
{
    return value_texts::format_spec(v, "g");
}

/// Writes the swept value on a point's copy of the request.
void apply_value(SimulationInput& sim, int layer_index, SweepField field, double v)
{
    if (field == SweepField::TEMPERATURE_K) {
        sim.options.temperature_K = v;
        return;
    }
    LayerInput& L = sim.layers.at(static_cast<std::size_t>(layer_index));
    switch (field) {
    case SweepField::THICKNESS_NM:
        L.thickness_nm = v;
        break;
    case SweepField::NA_CM3:
        L.Na_cm3 = v;
        break;
    case SweepField::ND_CM3:
        L.Nd_cm3 = v;
        break;
    case SweepField::ALLOY_FRACTION:
        L.alloy_fraction = v / 100.0; // sweep values are percent; the field is a mole fraction
        break;
    case SweepField::TEMPERATURE_K:
        break;
    }
}

/// The layer index must name a layer of the request.
void check_layer_index(const SimulationInput& sim, int layer_index)
{
    const auto n = static_cast<long long>(sim.layers.size());
    if (layer_index < 0 || layer_index >= n)
        throw SweepError("layer " + std::to_string(layer_index) + " out of range: the structure has "
            + std::to_string(n) + " layers (0.." + std::to_string(n - 1) + ").");
}

SolveResult default_solve(SimulationInput& sim, const std::string& materials_path, double dx_nm)
{
    RunPoissonOptions o;
    o.materials_path = materials_path;
    o.dx_nm = dx_nm;
    return run_poisson(sim, o);
}

FomValues default_foms(
    const SimulationInput& sim, const SolveResult& out, int layer_index, const std::string& materials_path)
{
    return extract_foms(sim, out, { .layer_index = layer_index, .materials_path = materials_path });
}

} // namespace

// ---------------------------------------------------------------------------
// The sweep
// ---------------------------------------------------------------------------

SweepResult sweep_from_sim(const SimulationInput& base_sim, int layer_index, std::string_view param,
    const std::vector<double>& values, const SweepOptions& opts)
{
    check_layer_index(base_sim, layer_index);
    return sweep_from_sim(base_sim, layer_index, sweep_param_from_string(param), values, opts);
}

SweepResult sweep_from_sim(const SimulationInput& base_sim, int layer_index, SweepParam param,
    const std::vector<double>& values, const SweepOptions& opts)
{
    const bool global = detail::is_global_param(param);
    check_layer_index(base_sim, layer_index);
    const LayerInput& layer = base_sim.layers[static_cast<std::size_t>(layer_index)];
    const SweepAttr ra = resolve_attr(layer, param);

    std::optional<std::string> note;
    if (!global)
        note = graded_warning(layer, ra.attr);
    if (param == SweepParam::TEMPERATURE && base_sim.options.fully_ionized)
        note = "'fully ionised' is on, so dopants are held fully ionised at every temperature and carrier "
               "freeze-out is suppressed -- the curve is near-flat and dominated by numerical noise at low "
               "temperature. Turn off 'fully ionised' (partial ionisation) to see the freeze-out.";

    // A mesh spacing that is not a positive finite length would make the
    // mesh endless, divide by zero or collapse it to its three-node floor,
    // and a temperature at or below 0 K makes every thermal voltage zero: such
    // a sweep is refused, the value named, before any point is solved. So is
    // a negative thickness or doping, which the solve would otherwise turn
    // into a converged row for a structure that cannot exist (a layer that
    // overlaps its neighbour, a dopant of the opposite charge). Everything
    // else is left to the solver, which refuses what it cannot use.
    if (!(std::isfinite(opts.dx_nm) && opts.dx_nm > 0.0))
        throw SweepError("mesh spacing must be a finite number above 0 nm, got " + g(opts.dx_nm) + ".");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        const std::string where =
            " at point " + std::to_string(i + 1) + " of " + std::to_string(values.size());
        if (param == SweepParam::TEMPERATURE && !(v > 0.0))
            throw SweepError("temperature must be above 0 K, got " + g(v) + " K" + where + ".");
        if (param == SweepParam::THICKNESS && v < 0.0)
            throw SweepError("thickness must be 0 nm or more, got " + g(v) + " nm" + where + ".");
        if (param == SweepParam::DOPING && v < 0.0)
            throw SweepError("doping must be 0 cm^-3 or more, got " + g(v) + " cm^-3" + where + ".");
    }

    const SweepSolveFn& solve = opts.solve_fn ? opts.solve_fn : SweepSolveFn(default_solve);
    const SweepFomFn& foms = opts.fom_fn ? opts.fom_fn : SweepFomFn(default_foms);

    // One materials database for the whole sweep (read when a point first needs
    // it), with the stacks meshed on it: a point whose stack an earlier point
    // meshed (the same layers, mesh and temperature) takes that mesh.
    const SweepMaterialsScope sweep_materials(std::make_shared<const RunMaterials>(opts.materials_path));
    const int total = static_cast<int>(values.size());
    std::vector<SweepRow> rows;
    rows.reserve(values.size());
    for (int i = 0; i < total; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        if (opts.progress_cb)
            opts.progress_cb(i, total, v);

        SimulationInput sim = base_sim; // deep: records, lists and the extensions map
        detail::_disable_spectral_qe(sim);
        apply_value(sim, layer_index, ra.field, v);

        const SolveResult out = solve(sim, opts.materials_path, opts.dx_nm);
        if (const auto err = out.illumination_error)
            throw SweepError("solve failed at " + ra.label + "=" + g(v) + ": " + *err);

        SweepRow row;
        row.set("value", v);
        for (const auto& [key, fv] : foms(sim, out, layer_index, opts.materials_path))
            row.set(key, fv);
        rows.push_back(std::move(row));
    }

    SweepResult result;
    result.layer_index = layer_index;
    result.layer_material = layer.material;
    result.param = param;
    result.attr = ra.attr;
    result.label = ra.label;
    result.warning = note;
    result.rows = std::move(rows);
    return result;
}

SweepResult sweep_qe_from_sim(const SimulationInput& base_sim, int layer_index, std::string_view param,
    const std::vector<double>& values, const SweepOptions& opts)
{
    return sweep_from_sim(base_sim, layer_index, param, values, opts);
}

} // namespace quorvane
