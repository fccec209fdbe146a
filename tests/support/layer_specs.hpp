// SPDX-License-Identifier: MIT
// Shared builders of solver layer records (LayerSpec) for tests and benches.
#pragma once

#include "solver/poisson/solver_layer.hpp"

#include <optional>
#include <string>
#include <utility>

namespace quorvane::fixtures {

namespace spec {
/// A solver layer: material, thickness, uniform doping and alloy fraction.
inline LayerSpec layer(
    std::string name, double t_nm, double ND = 0.0, double NA = 0.0, std::optional<double> x = {})
{
    LayerSpec l;
    l.material_name = std::move(name);
    l.thickness_nm = t_nm;
    l.ND_cm3 = ND;
    l.NA_cm3 = NA;
    l.x = x;
    return l;
}
} // namespace spec

namespace alloy {
/// An undoped solver layer with a (possibly graded) alloy fraction.
inline LayerSpec layer(const char* material, double t_nm, std::optional<double> x = std::nullopt,
    std::optional<double> x_end = std::nullopt)
{
    LayerSpec l;
    l.material_name = material;
    l.thickness_nm = t_nm;
    l.x = x;
    l.x_end = x_end;
    return l;
}
} // namespace alloy

} // namespace quorvane::fixtures
