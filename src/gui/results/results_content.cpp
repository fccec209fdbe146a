// SPDX-License-Identifier: MIT
#include "gui/results/results_content.hpp"

#include "model/constants.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <map>

namespace quorvane::results {

namespace {

using value_texts::format_spec;

std::string g4(double v)
{
    return format_spec(v, ".4g");
}
std::string e3(double v)
{
    return format_spec(v, ".3e");
}

FormRow row(std::string label, std::string value, bool word_wrap = false)
{
    return FormRow {
        .label = std::move(label), .value = std::move(value), .note = false, .word_wrap = word_wrap
    };
}

FormRow note(std::string text, bool word_wrap = false)
{
    return FormRow { .label = {}, .value = std::move(text), .note = true, .word_wrap = word_wrap };
}

std::string trimmed_lower(std::string_view s)
{
    const auto is_space = [](unsigned char c) {
        return std::isspace(c) != 0;
    };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is_space(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && is_space(static_cast<unsigned char>(s[e - 1])))
        --e;
    std::string out(s.substr(b, e - b));
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// The per-node array `name` of a result; a lookup error when it holds no node.
const std::vector<double>& required_profile(const std::vector<double>& v, std::string_view name)
{
    if (v.empty())
        throw LookupError(fmt::format("The solve result holds no '{}' profile.", name));
    return v;
}

/// Note texts of the request's "material_notes" extension; anything that is
/// not a list of notes gives none.
std::vector<std::string> material_notes(const SimulationInput& sim)
{
    std::vector<std::string> notes;
    const auto& ext = *sim.extensions;
    if (!ext.is_object())
        return notes;
    const auto it = ext.find("material_notes");
    if (it == ext.end() || !it->is_array())
        return notes;
    for (const auto& item : *it)
        notes.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return notes;
}

std::string role_label(const std::optional<std::string>& role)
{
    static const std::map<std::string, std::string, std::less<>> role_labels {
        { "n", "n-type" },
        { "p", "p-type" },
        { "intrinsic", "intrinsic" },
        { "gate", "insulating gate" },
    };
    const std::string key = role ? trimmed_lower(*role) : std::string {};
    if (key.empty())
        return std::string(PLACEHOLDER);
    const auto it = role_labels.find(key);
    return it != role_labels.end() ? it->second : key;
}

std::string bc_label(BoundaryType type)
{
    static const std::map<std::string, std::string, std::less<>> bc_labels {
        { "schottky", "Schottky contact" },
        { "ohmic", "Ohmic contact" },
        { "pinned", "Pinned surface" },
        { "surface charge", "Fixed surface charge" },
        { "photo", "Photoemission (illuminated)" },
    };
    const std::string key = trimmed_lower(to_string(type));
    const auto it = bc_labels.find(key);
    if (it != bc_labels.end())
        return it->second;
    std::string text = key;
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string rear_reference(const std::optional<SubstrateInput>& substrate, bool& wrap)
{
    wrap = false;
    if (!substrate)
        return "Set by the last meshed layer";
    wrap = true;
    if (substrate->rear_open)
        return "Open (zero-field) rear. The bands terminate at zero field and the reference comes from the "
               "surface contact; there is no rear reservoir.";
    std::string text = substrate->material;
    if (substrate->alloy_fraction)
        text += ", x=" + format_spec(*substrate->alloy_fraction, ".3f");
    return text
        + "; semi-infinite reference reservoir. It sets the rear bulk/contact reference but is not a meshed "
          "layer.";
}

/// Index of the largest element (the first of equal maxima). A NaN never
/// wins against a number.
std::size_t peak_index(const std::vector<double>& v)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i] > v[best] || (std::isnan(v[best]) && !std::isnan(v[i])))
            best = i;
    return best;
}

void check_profile(const std::vector<double>& v, std::size_t n, std::string_view name)
{
    if (v.size() != n)
        throw InvalidValueError(fmt::format(
            "The solve result's '{}' profile holds {} nodes, 'x_nm' holds {}.", name, v.size(), n));
}

} // namespace

bool is_terminal_bias(const SolveResult& out)
{
    return out.contact_mode && *out.contact_mode == TERMINAL_BIAS_MODE;
}

// ============================================================== Electrostatics

std::vector<FormRow> electrostatics_rows(const SimulationInput& sim, const SolveResult& out)
{
    std::vector<FormRow> rows;
    rows.push_back(note(std::string(ENERGY_REFERENCE_NOTE)));
    rows.push_back(row("Lattice temperature (K)", value_texts::float_repr(out.temperature_K)));
    rows.push_back(row("Solution converged", out.converged ? "Yes" : "No — reached iteration limit"));
    rows.push_back(row("Iterations (used / limit)",
        value_texts::int_repr(out.iterations) + " / " + value_texts::int_repr(out.max_iter)));
    for (auto& text : material_notes(sim))
        rows.push_back(row("Material note", std::move(text), true));

    const bool terminal = is_terminal_bias(out);
    const auto& phi = required_profile(out.phi_V, "phi_V");
    const double phi_surface = phi.front();
    const double phi_rear = phi.back();
    if (terminal) {
        const double V_top = out.V_top_V.value_or(0.0);
        const double V_bottom = out.V_bottom_V.value_or(0.0);
        rows.push_back(row("Top contact voltage (V)", g4(V_top)));
        rows.push_back(row("Rear contact voltage (V)", g4(V_bottom)));
        rows.push_back(row("Potential drop across structure (V)", g4(V_bottom - V_top)));
    } else {
        rows.push_back(row(
            "Applied bias, surface relative to rear (V)", g4(sim.boundary.contact_voltage_V.value_or(0.0))));
    }
    rows.push_back(
        row("Surface conduction band energy (eV)", g4(required_profile(out.Ec_eV, "Ec_eV").front())));
    rows.push_back(row("Surface valence band energy (eV)", g4(required_profile(out.Ev_eV, "Ev_eV").front())));
    if (!terminal)
        rows.push_back(row("Surface band bending (eV)", g4(phi_rear - phi_surface)));
    return rows;
}

// ============================================================== Boundary Conditions

std::vector<FormRow> boundary_rows(const SimulationInput& sim, const SolveResult& out)
{
    std::vector<FormRow> rows;
    if (is_terminal_bias(out)) {
        rows.push_back(row("Surface boundary condition", "Two-terminal contact bias"));
        rows.push_back(row("Top contact", role_label(out.contact_top_role)));
        rows.push_back(row("Rear contact", role_label(out.contact_bottom_role)));
        if (out.Fn_contact_eV && out.Fp_contact_eV) {
            // + 0.0 turns a negative zero (a terminal at 0 V) into 0.
            rows.push_back(row("Electron quasi-Fermi level at contact (eV)", g4(*out.Fn_contact_eV + 0.0)));
            rows.push_back(row("Hole quasi-Fermi level at contact (eV)", g4(*out.Fp_contact_eV + 0.0)));
        }
        return rows;
    }

    const auto& bc = sim.boundary;
    rows.push_back(row("Surface boundary condition", bc_label(bc.bc_type)));
    bool wrap = false;
    std::string rear = rear_reference(sim.substrate, wrap);
    rows.push_back(row("Rear reference", std::move(rear), wrap));
    const std::string model = trimmed_lower(to_string(bc.bc_type));
    if (model == "schottky" && bc.barrier_height_eV)
        rows.push_back(row("Schottky barrier height (eV)", g4(*bc.barrier_height_eV)));
    else if (model == "pinned" && bc.surface_value)
        rows.push_back(row("Surface Fermi level Ef − Ei (eV)", g4(*bc.surface_value)));
    else if (model == "surface charge" && bc.surface_ns_cm2)
        rows.push_back(row("Surface electron sheet density (cm⁻²)", e3(*bc.surface_ns_cm2)));
    return rows;
}

// ============================================================== Layer Transport

std::optional<TransportTable> transport_table(const TransportReport* report)
{
    if (!report)
        return std::nullopt;
    TransportTable t;
    t.sheet_resistance_line = "Structure sheet resistance: " + g4(report->Rsheet_ohm_sq) + " Ω/sq";
    t.headers = {
        "Material",
        "Thickness\n(nm)",
        "Electron sheet\ndensity (cm⁻²)",
        "Hole sheet\ndensity (cm⁻²)",
        "Electron mobility\n(cm²/V·s)",
        "Hole mobility\n(cm²/V·s)",
        "Current\nshare (%)",
        "Sheet resistance\n(Ω/sq)",
        "Electron mobility\nsource",
        "Hole mobility\nsource",
    };
    double gs_total = 0.0;
    for (const auto& r : report->rows)
        gs_total += r.gs_S_per_sq;
    const auto src = [](const std::string& tag) {
        return trimmed_lower(tag) == "user" ? "User" : "Database";
    };
    for (const auto& r : report->rows) {
        std::string material = r.material;
        if (r.x)
            material += " (x=" + format_spec(*r.x, ".2f") + ")";
        const double share = gs_total > 0.0 ? 100.0 * r.gs_S_per_sq / gs_total : 0.0;
        t.cells.push_back({
            std::move(material),
            g4(r.thickness_nm),
            g4(r.ns_cm2),
            g4(r.ps_cm2),
            g4(r.mu_n_cm2Vs),
            g4(r.mu_p_cm2Vs),
            format_spec(share, ".1f"),
            r.gs_S_per_sq > 0.0 ? g4(1.0 / r.gs_S_per_sq) : std::string("∞"),
            src(r.mu_n_src),
            src(r.mu_p_src),
        });
    }
    return t;
}

// ============================================================== Derived

std::string _layer_at_depth(const SimulationInput& sim, double x_nm_value)
{
    double x0 = 0.0;
    for (const auto& layer : sim.layers) {
        const double x1 = x0 + layer.thickness_nm;
        if (x_nm_value <= x1 + 1e-9) {
            if (!layer.alloy_fraction)
                return layer.material;
            return layer.material + " (x=" + format_spec(*layer.alloy_fraction, ".2f") + ")";
        }
        x0 = x1;
    }
    return "substrate";
}

bool has_ionized_dopants(const SolveResult& out)
{
    return !out.ND_ionized_m3.empty() && !out.NA_ionized_m3.empty();
}

namespace {

/// An ionised-dopant array of the result, one value per mesh node; the full
/// doping never stands in (it would count neutral dopants as charge).
const std::vector<double>& ionized_profile(
    const std::vector<double>& v, const SolveResult& out, std::string_view name)
{
    if (v.empty())
        throw InvalidValueError(fmt::format("The solve result holds no '{}' profile.", name));
    check_profile(v, out.x_nm.size(), name);
    return v;
}

} // namespace

const std::vector<double>& ionized_donors_m3(const SolveResult& out)
{
    return ionized_profile(out.ND_ionized_m3, out, "ND_ionized_m3");
}

const std::vector<double>& ionized_acceptors_m3(const SolveResult& out)
{
    return ionized_profile(out.NA_ionized_m3, out, "NA_ionized_m3");
}

double net_space_charge_Cpcm2(const SolveResult& out)
{
    const auto& x = out.x_nm;
    const std::size_t n = x.size();
    const auto& ND = ionized_donors_m3(out);
    const auto& NA = ionized_acceptors_m3(out);
    check_profile(out.n_m3, n, "n_m3");
    check_profile(out.p_m3, n, "p_m3");
    const auto rho = [&](std::size_t i) {
        return phys::q_C * (out.p_m3[i] - out.n_m3[i] + ND[i] - NA[i]);
    };
    double Q_Cpm2 = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        Q_Cpm2 += 0.5 * (rho(i - 1) + rho(i)) * (x[i] - x[i - 1]) * 1e-9;
    return Q_Cpm2 / 1e4;
}

std::vector<FormRow> derived_rows(const SimulationInput& sim, const SolveResult& out)
{
    const auto& x = out.x_nm;
    const std::size_t n = x.size();
    if (n == 0)
        throw InvalidValueError("The solve result holds no mesh node.");
    check_profile(out.n_m3, n, "n_m3");
    check_profile(out.p_m3, n, "p_m3");
    check_profile(out.Efield_Vpcm, n, "Efield_Vpcm");

    std::vector<double> n_cm3(n), p_cm3(n), E_Vpcm(n);
    for (std::size_t i = 0; i < n; ++i) {
        n_cm3[i] = out.n_m3[i] / 1e6;
        p_cm3[i] = out.p_m3[i] / 1e6;
        E_Vpcm[i] = std::abs(out.Efield_Vpcm[i]);
    }
    const auto peak_text = [&](const std::vector<double>& v) {
        const std::size_t i = peak_index(v);
        return e3(v[i]) + "  at " + format_spec(x[i], ".1f") + " nm (" + _layer_at_depth(sim, x[i]) + ")";
    };

    std::vector<FormRow> rows;
    rows.push_back(row("Maximum electron concentration (cm⁻³)", peak_text(n_cm3)));
    rows.push_back(row("Maximum hole concentration (cm⁻³)", peak_text(p_cm3)));
    rows.push_back(row("Peak electric field (V/cm)", peak_text(E_Vpcm)));
    rows.push_back(row("Net space charge across structure (C/cm²)", e3(net_space_charge_Cpcm2(out))));
    rows.push_back(note(std::string(NET_CHARGE_NOTE), true));
    return rows;
}

} // namespace quorvane::results
