// SPDX-License-Identifier: MIT
// The analysis as the results window opens it: from the sweep's settings
// record, its first solve result and its request.
#include "cv/cv_analysis.hpp"

#include "solver/pipeline/solve_result.hpp"

namespace quorvane {

std::optional<CVProfileView> cv_profile_view(const SolveResult* out)
{
    if (!out)
        return std::nullopt;
    // A typed result always carries its per-node arrays; an empty one stands for
    // a key without values.
    const auto opt = [](const auto& v) -> std::optional<std::decay_t<decltype(v)>> {
        if (v.empty())
            return std::nullopt;
        return v;
    };
    CVProfileView view;
    view.eps_r = opt(out->eps_r);
    view.x_nm = opt(out->x_nm);
    view.ND_m3 = opt(out->ND_m3);
    view.NA_m3 = opt(out->NA_m3);
    view.is_insulator = opt(out->is_insulator);
    return view;
}

CVResultsAnalysis::CVResultsAnalysis(
    CVResult cv, const CVSettings* settings, std::shared_ptr<const SolveResult> out0, const SimulationInput* sim)
    : CVResultsAnalysis(std::move(cv), settings ? _settings_to_dict(*settings) : nlohmann::ordered_json(),
        cv_profile_view(out0.get()), sim ? std::optional<double>(sim->options.temperature_K) : std::nullopt)
{
}

} // namespace quorvane
