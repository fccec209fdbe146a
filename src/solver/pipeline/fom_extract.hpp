// SPDX-License-Identifier: MIT
// Figures of merit of one solve, as the parameter sweep tabulates them: sheet
// resistance and sheet densities (structure and swept layer), peak field,
// ionised fraction of the swept layer (net ionised dopants over net doping in
// the layer's middle 60 %) and the photoresponse numbers (present only when a
// result carries the photoresponse block, never in this build).
#pragma once

#include "model/simulation_input.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

/// Figure name -> value, in the order the figures were stored; only the
/// figures that could be computed are present.
class FomValues {
public:
    using Item = std::pair<std::string, double>;

    /// Stores a value; an existing name keeps its place and takes the new value.
    void set(std::string_view name, double value);
    bool contains(std::string_view name) const;
    /// The value of a figure, or nullopt when it is absent.
    std::optional<double> get(std::string_view name) const;
    /// The value of a present figure; throws LookupError naming it otherwise.
    double at(std::string_view name) const;
    std::vector<std::string> keys() const;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Item> items_ {};
};

struct ExtractFomsOptions {
    long long layer_index = 0; ///< 0-based position of the swept layer in sim.layers
    std::string materials_path {}; ///< required, handed to compute_transport
};

/// The four groups (transport, field, ionisation, photoresponse), each in its
/// own error scope: a failing group leaves its remaining figures out. Never
/// raises for any content of the result.
FomValues extract_foms(const SimulationInput& sim, const SolveResult& out, const ExtractFomsOptions& opt);

} // namespace quorvane
