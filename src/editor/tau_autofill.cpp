// SPDX-License-Identifier: MIT
#include "editor/tau_autofill.hpp"

#include "model/value_texts.hpp"

#include <algorithm>
#include <cctype>

namespace quorvane::editor {

namespace {

std::string lower_trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return std::tolower(c);
    });
    return out;
}

std::string g3(double v)
{
    return value_texts::format_spec(v, ".3g");
}

} // namespace

void autofill_tau_multipliers_if_needed(const TauAutofillContext& ctx)
{
    if (!ctx.photocathode_edition || !ctx.illumination)
        return;
    if (lower_trimmed(ctx.barrier_text) != "photoresponse")
        return;
    const TauAutofillSettings& illum = *ctx.illumination;
    if (!illum.auto_fill_tau_from_doping.value_or(false))
        return;

    const double tau_ref = (illum.tau_eff_s && *illum.tau_eff_s != 0.0) ? *illum.tau_eff_s : 3.3e-08;
    const std::optional<double> tau_algaas = illum.tau_srh_algaas_s;
    const TauModel model = ctx.lifetime_model();

    const auto tau_from_doping = [&](double N, double x_al) {
        if (N <= 0.0)
            return 0.0;
        return model(N, tau_ref, x_al, tau_algaas);
    };
    const auto parse_endpoints = [&](const std::string& text) -> std::pair<double, std::optional<double>> {
        if (lower_trimmed(text).empty())
            return { 0.0, std::nullopt };
        try {
            const GradedValue g = ctx.parse_gradient(text, "ln");
            return { g.surface, g.substrate };
        } catch (const std::exception&) {
            return { 0.0, std::nullopt };
        }
    };

    for (int r = 0; r < ctx.row_count; ++r) {
        const std::string material = ctx.cell_text(r, 0);
        if (material.empty() || material == "}" || material.back() == '{')
            continue;
        const auto [na_surf, na_sub] = parse_endpoints(ctx.cell_text(r, 3));
        const auto [nd_surf, nd_sub] = parse_endpoints(ctx.cell_text(r, 4));
        const double surf_doping = std::max(na_surf, nd_surf);
        double sub_doping = std::max(na_sub.value_or(0.0), nd_sub.value_or(0.0));
        if (surf_doping <= 0.0 && sub_doping <= 0.0)
            continue;

        double x_surf = 0.0, x_sub_frac = 0.0;
        std::optional<double> x_sub_pct;
        if (lower_trimmed(material) == "algaas") {
            const auto [x_surf_pct, x_sub] = parse_endpoints(ctx.cell_text(r, 2));
            x_sub_pct = x_sub;
            x_surf = std::max(x_surf_pct, 0.0) / 100.0;
            x_sub_frac = x_sub_pct ? std::max(*x_sub_pct, 0.0) / 100.0 : x_surf;
        }
        const bool graded = na_sub || nd_sub || x_sub_pct;
        const double tau_surf = tau_from_doping(surf_doping, x_surf);
        if (!graded) {
            ctx.set_table_text(r, TAU_MULTIPLIER_COLUMN, g3(tau_surf));
            continue;
        }
        if (sub_doping <= 0.0)
            sub_doping = surf_doping;
        const double tau_sub = tau_from_doping(sub_doping, x_sub_frac);
        ctx.set_table_text(r, TAU_MULTIPLIER_COLUMN, g3(tau_sub) + "/" + g3(tau_surf) + " ln");
    }
}

} // namespace quorvane::editor
