// SPDX-License-Identifier: MIT
// Terminal charge of one solved bias point for each contact model, with the
// sheet totals of free carriers and the peak field.
#include "cv/terminal_charge.hpp"

#include "model/constants.hpp"
#include "model/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

/// Net doping below this magnitude (cm⁻³) marks an intrinsic spacer.
constexpr double LOW_DOPING_CM3 = 1e14;

/// −∫ρ dx over nodes a..b (x in cm, ρ in C/cm³): the charge on the top terminal side.
double minus_trapz(
    const std::vector<double>& rho, const std::vector<double>& x_cm, std::size_t a, std::size_t b)
{
    double s = 0.0;
    for (std::size_t k = a; k < b; ++k)
        s += (x_cm[k + 1] - x_cm[k]) * (rho[k] + rho[k + 1]) / 2.0;
    return -s;
}

/// Raises unless the per-node array `arr` (when present) has one value per mesh node.
template <class Array>
void check_len(const Array* arr, const char* key, std::size_t n)
{
    if (arr && arr->size() != n)
        throw InvalidValueError(
            fmt::format("CV extraction requires one value per mesh node: x_nm has {} nodes, {} has {}.", n,
                key, arr->size()));
}

/// Checks the entries every contact model reads; returns the node count.
std::size_t check_solve_fields(const CVSolveFields& out)
{
    if (!out.x_nm)
        throw LookupError("CV extraction requires x_nm in solver output.");
    if (!out.n_m3 || !out.p_m3)
        throw InvalidValueError("CV extraction requires n_m3 and p_m3 in solver output.");
    if (!out.Efield_Vpcm || !out.eps_r)
        throw InvalidValueError("CV extraction requires Efield_Vpcm and eps_r in solver output.");
    if (!out.ND_m3 || !out.NA_m3)
        throw InvalidValueError("CV extraction requires ND_m3 and NA_m3 in solver output.");
    // The charge is that of the ionised dopants: standing in the full doping
    // would count the neutral bulk's un-ionised dopants as charge.
    if (!out.ND_ionized_m3)
        throw InvalidValueError("CV extraction requires ND_ionized_m3 in solver output.");
    if (!out.NA_ionized_m3)
        throw InvalidValueError("CV extraction requires NA_ionized_m3 in solver output.");

    const std::size_t n = out.x_nm->size();
    if (n == 0)
        throw InvalidValueError(
            "CV extraction requires at least one mesh node in solver output (x_nm is empty).");
    check_len(out.n_m3, "n_m3", n);
    check_len(out.p_m3, "p_m3", n);
    check_len(out.Efield_Vpcm, "Efield_Vpcm", n);
    check_len(out.eps_r, "eps_r", n);
    check_len(out.ND_m3, "ND_m3", n);
    check_len(out.NA_m3, "NA_m3", n);
    check_len(out.ND_ionized_m3, "ND_ionized_m3", n);
    check_len(out.NA_ionized_m3, "NA_ionized_m3", n);
    return n;
}

/// Mean node spacing in cm (NaN for a single node), for the sheet totals only.
double mean_spacing_cm(const std::vector<double>& x_nm)
{
    const std::size_t n = x_nm.size();
    if (n <= 1)
        return std::numeric_limits<double>::quiet_NaN();
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        s += x_nm[i + 1] - x_nm[i];
    return s / static_cast<double>(n - 1) * units::NM_TO_CM;
}

/// The per-node quantities in cm units.
struct NodeProfiles {
    std::vector<double> n_cm3, p_cm3; ///< carrier densities
    std::vector<double> net_cm3; ///< net doping ND − NA (the full doping, for the junction search)
    std::vector<double> rho; ///< charge density q(p − n + ND⁺ − NA⁻), C/cm³
    std::vector<double> x_cm; ///< node depth
};

NodeProfiles node_profiles(const CVSolveFields& out, std::size_t n)
{
    NodeProfiles pr { std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
        std::vector<double>(n), std::vector<double>(n) };
    for (std::size_t i = 0; i < n; ++i) {
        pr.n_cm3[i] = (*out.n_m3)[i] / units::PER_CM3_TO_PER_M3;
        pr.p_cm3[i] = (*out.p_m3)[i] / units::PER_CM3_TO_PER_M3;
        const double nd = (*out.ND_m3)[i] / units::PER_CM3_TO_PER_M3;
        const double na = (*out.NA_m3)[i] / units::PER_CM3_TO_PER_M3;
        // Only the ionised dopants are charged: under partial ionisation the
        // neutral bulk holds ND⁺ = n, not ND = n.
        const double nd_ion = (*out.ND_ionized_m3)[i] / units::PER_CM3_TO_PER_M3;
        const double na_ion = (*out.NA_ionized_m3)[i] / units::PER_CM3_TO_PER_M3;
        pr.net_cm3[i] = nd - na;
        pr.rho[i] = phys::q_C * (pr.p_cm3[i] - pr.n_cm3[i] + nd_ion - na_ion);
        pr.x_cm[i] = (*out.x_nm)[i] * units::NM_TO_CM;
    }
    return pr;
}

/// HF MOS / MIS: the gate charge from the field across the last two nodes of
/// the top oxide.
double oxide_charge(const CVSolveFields& out, std::size_t n)
{
    if (!out.is_insulator)
        throw LookupError("CV extraction requires is_insulator in solver output for HF MOS / MIS.");
    check_len(out.is_insulator, "is_insulator", n);
    const auto& ins = *out.is_insulator;
    if (!ins[0])
        throw InvalidValueError("HF MOS / MIS requires the top physical layer to be oxide (eps_r < 5).");
    std::size_t end = 0;
    while (end + 1 < n && ins[end + 1])
        ++end;
    if (end == 0)
        throw InvalidValueError("HF MOS / MIS requires at least two grid nodes in the top oxide layer.");
    const auto& x = *out.x_nm;
    const std::size_t i0 = end - 1, i1 = end;
    const double width_cm = (x[i1] - x[i0]) * units::NM_TO_CM;
    if (!(width_cm > 0.0))
        throw InvalidValueError("Invalid oxide grid spacing for HF MOS / MIS CV extraction.");
    if (!out.phi_V)
        throw LookupError("CV extraction requires phi_V in solver output for HF MOS / MIS.");
    check_len(out.phi_V, "phi_V", n);
    const auto& phi = *out.phi_V;
    const auto& er = *out.eps_r;
    const double Eox = (phi[i0] - phi[i1]) / width_cm;
    const double eps_ox = 0.5 * (er[i0] + er[i1]);
    return phys::eps0_Fpcm * eps_ox * Eox;
}

/// Ideal ohmic-ohmic: the node that splits the two terminals' charge — the
/// middle of the insulating barrier, else the first intrinsic-spacer node,
/// else the first node past the pn junction.
std::size_t ohmic_split_node(const CVSolveFields& out, const std::vector<double>& net_cm3, std::size_t n)
{
    // Insulator flags of another length are read as far as they go, like a flag list
    // that only names the nodes it covers.
    std::optional<std::size_t> first_ins, last_ins;
    if (out.is_insulator)
        for (std::size_t i = 0; i < out.is_insulator->size(); ++i)
            if ((*out.is_insulator)[i]) {
                if (!first_ins)
                    first_ins = i;
                last_ins = i;
            }
    if (first_ins)
        return (*first_ins + *last_ins) / 2;
    const auto low = std::find_if(net_cm3.begin(), net_cm3.end(), [](double v) {
        return std::fabs(v) < LOW_DOPING_CM3;
    });
    if (low != net_cm3.end())
        return static_cast<std::size_t>(low - net_cm3.begin());
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (net_cm3[k] * net_cm3[k + 1] < 0.0)
            return k + 1;
    throw InvalidValueError("Ideal ohmic-ohmic CV extraction could not locate a pn junction, "
                            "insulating barrier, or intrinsic spacer.");
}

/// Largest field magnitude; NaN when the field holds a NaN.
double peak_field(const std::vector<double>& Efield_Vpcm)
{
    double emax = 0.0;
    for (const double e : Efield_Vpcm) {
        if (std::isnan(e))
            return e;
        emax = std::max(emax, std::fabs(e));
    }
    return emax;
}

} // namespace

CVPoint detail::_extract_point(const CVSolveFields& out, double V, const CVSettings& settings)
{
    const std::size_t n = check_solve_fields(out);
    const double dx_cm = mean_spacing_cm(*out.x_nm);
    const NodeProfiles pr = node_profiles(out, n);

    double Q = 0.0;
    switch (settings.contact_type) {
    case CVContactType::HF_MOS_MIS:
        Q = oxide_charge(out, n);
        break;
    case CVContactType::IDEAL_OHMIC_OHMIC: {
        const std::size_t j = std::max<std::size_t>(1, std::min(ohmic_split_node(out, pr.net_cm3, n), n - 1));
        Q = minus_trapz(pr.rho, pr.x_cm, 0, std::min(j, n - 1));
        break;
    }
    default:
        Q = minus_trapz(pr.rho, pr.x_cm, 0, n - 1);
        break;
    }

    CVPoint p;
    p.V = V;
    p.Qtop_Cpcm2 = Q;
    double ns = 0.0, np = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ns += pr.n_cm3[i];
        np += pr.p_cm3[i];
    }
    p.Ns_total_cmpcm2 = ns * dx_cm;
    p.Np_total_cmpcm2 = np * dx_cm;
    p.Emax_Vpcm = peak_field(*out.Efield_Vpcm);
    p.flag = out.flag;
    p.converged = out.flag.empty();
    return p;
}

CVSolveFields cv_solve_fields(const SolveResult& out)
{
    // A typed result always carries its per-node arrays; an empty one stands for
    // a key without values. The mesh itself stays present, so an empty mesh is
    // reported as such.
    const auto present = [](const auto& v) {
        return v.empty() ? nullptr : &v;
    };
    CVSolveFields f;
    f.x_nm = &out.x_nm;
    f.phi_V = present(out.phi_V);
    f.n_m3 = present(out.n_m3);
    f.p_m3 = present(out.p_m3);
    f.Efield_Vpcm = present(out.Efield_Vpcm);
    f.eps_r = present(out.eps_r);
    f.ND_m3 = present(out.ND_m3);
    f.NA_m3 = present(out.NA_m3);
    f.ND_ionized_m3 = present(out.ND_ionized_m3);
    f.NA_ionized_m3 = present(out.NA_ionized_m3);
    f.is_insulator = present(out.is_insulator);
    f.residual_max = out.residual_max;
    f.flag = out.flag.value_or(std::string());
    return f;
}

CVPoint detail::_extract_point(const SolveResult& out, double V, const CVSettings& settings)
{
    return detail::_extract_point(cv_solve_fields(out), V, settings);
}

} // namespace quorvane
