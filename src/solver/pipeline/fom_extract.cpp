// SPDX-License-Identifier: MIT
// Figures of merit of one solve for the parameter sweep.
#include "solver/pipeline/fom_extract.hpp"

#include "model/constants.hpp"
#include "model/errors.hpp"
#include "solver/pipeline/transport_report.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quorvane {

void FomValues::set(std::string_view name, double value)
{
    for (auto& [k, v] : items_)
        if (k == name) {
            v = value;
            return;
        }
    items_.emplace_back(std::string(name), value);
}

bool FomValues::contains(std::string_view name) const
{
    return get(name).has_value();
}

std::optional<double> FomValues::get(std::string_view name) const
{
    for (const auto& [k, v] : items_)
        if (k == name)
            return v;
    return std::nullopt;
}

double FomValues::at(std::string_view name) const
{
    if (auto v = get(name))
        return *v;
    throw LookupError("Figure of merit '" + std::string(name) + "' is not present.");
}

std::vector<std::string> FomValues::keys() const
{
    std::vector<std::string> k;
    for (const auto& item : items_)
        k.push_back(item.first);
    return k;
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double json_real(const nlohmann::ordered_json& j)
{
    if (j.is_number())
        return j.get<double>();
    if (j.is_boolean())
        return j.get<bool>() ? 1.0 : 0.0;
    if (j.is_null())
        return NaN; // written NaN comes back as null
    throw InvalidValueError("photoresponse value is not a number: " + j.dump());
}

// Entry `index` of a per-layer list, NaN when the list is too short.
double list_entry(const nlohmann::ordered_json& list, long long index)
{
    if (!list.is_array())
        throw InvalidValueError("photoresponse per-layer value is not a list");
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return NaN;
    return json_real(list[static_cast<std::size_t>(index)]);
}

} // namespace

FomValues extract_foms(const SimulationInput& sim, const SolveResult& out, const ExtractFomsOptions& opt)
{
    FomValues f;
    const long long li = opt.layer_index;

    // Transport group.
    try {
        const TransportReport rep = compute_transport(sim, out, { .materials_path = opt.materials_path });
        f.set("Rsheet_ohm_sq", rep.Rsheet_ohm_sq);
        double ns = 0.0, ps = 0.0;
        for (const auto& r : rep.rows)
            ns += r.ns_cm2;
        for (const auto& r : rep.rows)
            ps += r.ps_cm2;
        f.set("nsheet_cm2", ns);
        f.set("psheet_cm2", ps);
        // The swept layer's own row, found by layer index: layers without a
        // mesh node have no row, so the row position may differ.
        if (li >= 0) {
            if (const auto* row = rep.row_for_layer(static_cast<std::size_t>(li))) {
                f.set("nsheet_swept_cm2", row->ns_cm2);
                f.set("psheet_swept_cm2", row->ps_cm2);
            }
        }
    } catch (const std::exception&) {
    }

    // Field group.
    try {
        const auto& E = out.Efield_Vpcm;
        if (!E.empty()) {
            double peak = 0.0;
            for (double v : E) {
                if (std::isnan(v)) {
                    peak = NaN;
                    break;
                }
                peak = std::max(peak, std::abs(v));
            }
            f.set("peak_field_Vpcm", peak);
        }
    } catch (const std::exception&) {
    }

    // Ionisation group.
    try {
        if (li >= 0 && static_cast<std::size_t>(li) < sim.layers.size()) {
            const LayerInput& L = sim.layers[static_cast<std::size_t>(li)];
            const double net = std::abs(L.Na_cm3 - L.Nd_cm3);
            if (net > 0.0) {
                double x0 = 0.0;
                for (long long i = 0; i < li; ++i)
                    x0 += sim.layers[static_cast<std::size_t>(i)].thickness_nm;
                const double x1 = x0 + L.thickness_nm;
                const double a = x0 + 0.2 * (x1 - x0), b = x0 + 0.8 * (x1 - x0);
                // The net ionised dopant density |ND+ - NA-| of the solution,
                // which in a depleted layer differs from the free carriers. A
                // record without the ionised densities leaves the figure out
                // rather than report the free carriers under its name.
                const auto& x = out.x_nm;
                const auto& plus = out.ND_ionized_m3;
                const auto& minus = out.NA_ionized_m3;
                if (plus.size() != x.size() || minus.size() != x.size())
                    throw InvalidValueError(
                        "x_nm, ND_ionized_m3 and NA_ionized_m3 must have the same length");
                double sum = 0.0;
                std::size_t count = 0;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (x[i] >= a && x[i] <= b) {
                        sum += std::abs(
                            plus[i] * units::PER_M3_TO_PER_CM3 - minus[i] * units::PER_M3_TO_PER_CM3);
                        ++count;
                    }
                }
                if (count > 0)
                    f.set("ionised_fraction_swept", (sum / static_cast<double>(count)) / net);
            }
        }
    } catch (const std::exception&) {
    }

    // Photoresponse group (only the photoresponse edition writes `photo`).
    if (out.photo && out.photo->is_object()) {
        try {
            const nlohmann::ordered_json& photo = **out.photo;
            const auto& emission = photo.at("emission");
            const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
            const auto& optics = photo.contains("optics") ? photo.at("optics") : empty;
            const auto& transport = photo.contains("transport") ? photo.at("transport") : empty;
            f.set("QE_ext", json_real(emission.at("QE_ext")));
            f.set("QE_int", json_real(emission.at("QE_int")));
            f.set("QE_internal", json_real(emission.at("QE_internal")));
            f.set("absorbed_fraction",
                optics.contains("absorbed_fraction") ? json_real(optics.at("absorbed_fraction")) : NaN);
            f.set("absorbed_swept",
                list_entry(optics.contains("absorbed_fraction_by_layer")
                        ? optics.at("absorbed_fraction_by_layer")
                        : nlohmann::ordered_json::array(),
                    li));
            const double tau_s =
                list_entry(transport.contains("tau_by_layer_s") ? transport.at("tau_by_layer_s")
                                                                : nlohmann::ordered_json::array(),
                    li);
            f.set("tau_swept_ns", tau_s * units::S_TO_NS);
        } catch (const std::exception&) {
        }
    }
    return f;
}

} // namespace quorvane
