// SPDX-License-Identifier: MIT
// The meaning of the material parameters, the names messages give the layer
// and the material value behind a node, and the refusal of what a meshed
// stack's material values give and the solve cannot compute with.
#include "solver/poisson/stack_value_checks.hpp"

#include "model/errors.hpp"
#include "model/layer_profile.hpp"
#include "model/value_texts.hpp"
#include "solver/poisson/stack_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorvane {

void detail::_unknown_material_parameter(std::string_view key)
{
    throw LookupError(fmt::format("No meaning is known for the material parameter '{}'.", key));
}

std::string detail::layer_name(std::size_t index, std::string_view material)
{
    return fmt::format("Layer {} ({})", index + 1, material);
}

std::string detail::owner_name(std::span<const LayerSpec> stack, std::size_t index)
{
    if (stack.size() == 1)
        return stack[0].material_name;
    return layer_name(index, stack[index].material_name);
}

std::string detail::missing_curve_message(
    std::string_view owner, std::string_view material, std::string_view short_key, std::string_view needed_by)
{
    return fmt::format("{}: the materials file gives {} no curve '{}' (the {}), {}.", owner, material,
        short_key, material_parameter(short_key).meaning, needed_by);
}

detail::NodeOwner detail::node_owner(
    const std::vector<double>& x_nm, std::span<const LayerSpec> layers, std::size_t i)
{
    NodeOwner owner;
    double x0 = 0.0;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const double x1 = x0 + layers[k].thickness_nm;
        const auto [first, count] = _nodes_in(x_nm, x0, x1);
        if (i >= first && i - first < count)
            owner = NodeOwner { .index = k, .x0_nm = x0, .x1_nm = x1 };
        x0 = x1;
    }
    return owner;
}

std::string detail::material_value_text(const std::vector<double>& x_nm, std::span<const LayerSpec> layers,
    const MaterialDB& mats, const MaterialParameter& p, std::size_t i, double value)
{
    const NodeOwner owner = node_owner(x_nm, layers, i);
    const LayerSpec& layer = layers[owner.index];
    const MaterialLike& mat = mats.at(layer.material_name);
    const double xc = alloy_fraction_profile_for_layer(
        composition_of(layer), std::vector<double> { x_nm[i] }, owner.x0_nm, owner.x1_nm)[0];
    const std::string source = mat.is_ternary() && std::isfinite(xc)
        ? fmt::format("curve '{}' = {} at x = {}", p.short_key, value_texts::float_repr(value),
            value_texts::float_repr(xc))
        : fmt::format("parameter '{}' = {}", p.canon, value_texts::float_repr(value));
    return fmt::format("{}: the {} of {} in the materials file ({})", owner_name(layers, owner.index),
        p.meaning, mat.name(), source);
}

namespace {

using detail::MaterialParameter;
constexpr const MaterialParameter& EPS_R = detail::material_parameter("eps_r");
constexpr const MaterialParameter& ME = detail::material_parameter("me");
constexpr const MaterialParameter& VAL = detail::material_parameter("val");
constexpr const MaterialParameter& MH = detail::material_parameter("mh");
constexpr const MaterialParameter& MLH = detail::material_parameter("mlh");
constexpr const MaterialParameter& MH_DOS = detail::material_parameter("mh_dos");

/// Refuses the values of a meshed stack that its material parameters give
/// and that the solve cannot compute with: a parameter or a density of states
/// that is not a finite number, or one that is not above 0 where the solve
/// divides by it or takes its logarithm (a permittivity, and the densities
/// of states of a semiconductor; an insulator carries no carriers and may
/// have none), an intrinsic density that is not finite where the gap is
/// positive (a gap of 0 or below is refused with the temperature that gives
/// it, after the meshing), and a face permittivity that over- or underflows.
/// The RequestValueError names the layer, the material, the parameter or
/// curve with its value, and what it gives.
class SolveValueCheck {
public:
    SolveValueCheck(
        const MeshedStack& ms, std::span<const LayerSpec> layers, const MaterialDB& mats, double T_K)
        : st_(ms.arrays)
        , sa_(ms.solver)
        , layers_(layers)
        , mats_(mats)
        , T_K_(T_K)
    {
    }

    void run() const
    {
        for (std::size_t i = 0; i < st_.size(); ++i) {
            node(i);
            if (i > 0)
                face(i - 1);
        }
    }

private:
    void node(std::size_t i) const
    {
        for (const MaterialParameter* p : { &EPS_R, &ME, &VAL, &MH, &MLH })
            if (!std::isfinite((st_.*(p->values))[i]))
                refuse(i, *p, "is not a finite number");
        const double eps = phys::eps0_Fpm * st_.eps_r[i];
        if (!(std::isfinite(eps) && eps > 0.0))
            refuse(i, EPS_R,
                fmt::format("gives eps0 * eps_r = {} F/m; a permittivity must be a finite number above 0",
                    value_texts::float_repr(eps)));
        const bool insulator = st_.is_insulator[i] != 0;
        // An insulator's nodes carry no carriers: its densities of states may be 0.
        const auto usable = [insulator](double dos) {
            return std::isfinite(dos) && (insulator ? dos >= 0.0 : dos > 0.0);
        };
        const char* wanted = insulator ? "a finite number" : "a finite number above 0";
        if (!usable(sa_.Nc_m3[i]))
            refuse(i, conduction_source(i),
                fmt::format("gives a conduction-band density of states of {} m^-3 at {} K; it must be {}",
                    value_texts::float_repr(sa_.Nc_m3[i]), value_texts::float_repr(T_K_), wanted));
        if (!usable(sa_.Nv_m3[i]))
            refuse(i, valence_source(i),
                fmt::format("gives a valence-band density of states of {} m^-3 at {} K; it must be {}",
                    value_texts::float_repr(sa_.Nv_m3[i]), value_texts::float_repr(T_K_), wanted));
        if (st_.Eg_eV[i] > 0.0 && !std::isfinite(sa_.ni_m3[i]))
            refuse(i, sa_.Nc_m3[i] >= sa_.Nv_m3[i] ? conduction_source(i) : valence_source(i),
                fmt::format("gives an intrinsic density of {} m^-3 at {} K; it must be a finite number",
                    value_texts::float_repr(sa_.ni_m3[i]), value_texts::float_repr(T_K_)));
    }

    /// The face between nodes i and i + 1: the larger permittivity where the
    /// mean overflows, the smaller where it underflows.
    void face(std::size_t i) const
    {
        const double f = sa_.eps_face_Fpm[i];
        if (std::isfinite(f) && f > 0.0)
            return;
        const bool upper = st_.eps_r[i + 1] > st_.eps_r[i];
        const std::size_t j = (f == 0.0) != upper ? i + 1 : i;
        refuse(j, EPS_R,
            fmt::format("gives a permittivity of {} F/m between the nodes at {} nm and {} nm; it must be a "
                        "finite number above 0",
                value_texts::float_repr(f), value_texts::float_repr(st_.x_nm[i]),
                value_texts::float_repr(st_.x_nm[i + 1])));
    }

    /// The parameter behind the conduction-band density of states: the mass,
    /// unless its density of one valley is usable and smaller than the valley
    /// degeneracy that multiplies it.
    const MaterialParameter& conduction_source(std::size_t i) const
    {
        const double per_valley = effective_density_of_states_m3(st_.me[i], T_K_);
        const bool usable = std::isfinite(per_valley) && per_valley > 0.0;
        return usable && std::max(st_.val[i], 1.0) > per_valley ? VAL : ME;
    }

    /// The parameter behind the valence-band density of states: the material's
    /// own density-of-states mass, else the heavy-hole mass where it
    /// underflows, the larger hole mass otherwise.
    const MaterialParameter& valence_source(std::size_t i) const
    {
        if (i < st_.mh_dos.size() && std::isfinite(st_.mh_dos[i]))
            return MH_DOS;
        if (sa_.Nv_m3[i] != 0.0 && st_.mlh[i] > st_.mh[i])
            return MLH;
        return MH;
    }

    [[noreturn]] void refuse(std::size_t i, const MaterialParameter& p, std::string_view what) const
    {
        const std::string value =
            detail::material_value_text(st_.x_nm, layers_, mats_, p, i, (st_.*(p.values))[i]);
        throw RequestValueError(fmt::format("{} {}.", value, what));
    }

    const StackArrays& st_;
    const StackSolverArrays& sa_;
    std::span<const LayerSpec> layers_;
    const MaterialDB& mats_;
    double T_K_;
};

} // namespace

void detail::check_solve_values(
    const MeshedStack& ms, std::span<const LayerSpec> layers, const MaterialDB& mats, double T_K)
{
    SolveValueCheck(ms, layers, mats, T_K).run();
}

} // namespace quorvane
