// SPDX-License-Identifier: MIT
// Poisson1DSolver: space-charge model, bulk reference, boundary values of the
// surface models, damped Newton iteration and the result record.
#include "solver/poisson/poisson_solver.hpp"

#include "model/array_ops.hpp"
#include "model/errors.hpp"
#include "model/value_texts.hpp"
#include "solver/poisson/charge_kernels.hpp"
#include "solver/poisson/solver_counters.hpp"
#include "solver/poisson/stack.hpp"
#include "solver/poisson/stack_internal.hpp"
#include "solver/poisson/stack_value_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quorvane {

// The solver's formulas read best in the textbook letters.
constexpr double kB = phys::kB_JpK; // J/K
constexpr double q = phys::q_C; // C

namespace {

/// Degeneracy factors of a shallow level: ND+ = ND/(1 + gD exp((Ef - ED)/VT)) with
/// gD = 2 (spin) and NA- = NA/(1 + gA exp((EA - Ef)/VT)) with gA = 4 (spin and the
/// two degenerate valence bands at the zone centre); Sze & Ng, Physics of
/// Semiconductor Devices, 3rd ed., Sec. 1.5.
constexpr double DONOR_DEGENERACY = 2.0;
constexpr double LN_ACCEPTOR_DEGENERACY = 1.3862943611198906; // ln 4
constexpr double CARRIER_CAP_FACTOR = detail::CARRIER_CAP_FACTOR;

using arr::clip;

/// Largest magnitude; NaN when any entry is NaN (as an array maximum).
inline double max_abs(const double* v, std::size_t n)
{
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::fabs(v[i]);
        if (std::isnan(a))
            return a;
        if (a > m)
            m = a;
    }
    return m;
}

/// The per-node inputs of a charge model: `count` nodes, each pointer to
/// `count` values (the optional ones null when absent).
struct ChargeNodes {
    std::size_t count = 0;
    double Ef = 0.0; ///< eV
    double VT = 0.0; ///< V
    const double *Ec_base = nullptr, *Eg = nullptr, *Nc = nullptr, *Nv = nullptr;
    const double *ND = nullptr, *NA = nullptr, *Ed = nullptr, *Ea = nullptr;
    /// Mott reference densities and blend exponent; read with partial ionisation only.
    const double *Ed_ref = nullptr, *Ea_ref = nullptr, *ioniz_c = nullptr;
    const double *Fn = nullptr, *Fp = nullptr, *ext = nullptr;
    const std::uint8_t* ins = nullptr;
    bool fully_ionized = true;
    bool include_electrons = true;
    bool include_holes = true;
    bool remove_minority = false;
};

/// The charge of one node at a trial potential, as a search for its neutral
/// point reads it. `sign` is the sign of `rho`, except on a node whose
/// carriers alone make its charge (both counted, no net dopant or fixed
/// charge) when one of them lies below the floor of the Fermi-Dirac
/// approximation (reduced energy below -FD_EXP_CLIP, where the density stops
/// falling): there the floor makes p - n a constant across most of a cold gap,
/// and the sign is that of p - n with the floored density taken at its
/// non-degenerate value N e^eta, compared in logarithms (`floored` set). So an
/// undoped node changes sign at its intrinsic level, not where one carrier
/// leaves the floor.
struct NodeCharge {
    double rho = 0.0; ///< C/m^3
    double drho = 0.0; ///< C/(m^3 V)
    int sign = 0;
    bool floored = false;
};

/// The charge model of some nodes, with the potential-independent parts
/// (blend weights, degeneracy factors, masks) formed once: every node of a
/// solver state, one node of it alone (the charge of a node depends on
/// nothing else), or the bulk reference point.
class ChargeModel {
public:
    /// The model of every node; `n_expected` is the length of the potentials.
    ChargeModel(const detail::Poisson1DState& s, std::size_t n_expected)
        : ChargeModel(nodes_of(s, n_expected, 0, s.ND.size()))
    {
    }

    /// The model of node `i` alone: its set-up costs one node, not the mesh.
    /// Its local node 0 is node `i`.
    static ChargeModel of_node(const detail::Poisson1DState& s, std::size_t i)
    {
        return ChargeModel(nodes_of(s, s.ND.size(), i, 1));
    }

    explicit ChargeModel(const ChargeNodes& m)
        : count_(m.count)
    {
        if (!m.fully_ionized) {
            w_n.resize(count_);
            w_p.resize(count_);
            donor.assign(count_, 0);
            acceptor.assign(count_, 0);
            gD.resize(count_);
            lngA.resize(count_);
            for (std::size_t i = 0; i < count_; ++i) {
                donor[i] = (std::isfinite(m.Ed[i]) && m.ND[i] > 0.0) ? 1 : 0;
                acceptor[i] = (std::isfinite(m.Ea[i]) && m.NA[i] > 0.0) ? 1 : 0;
                if (donor[i])
                    w_n[i] = isolated_level_share(m.Ed[i], m.ND[i], m.Ed_ref[i], m.ioniz_c[i]);
                if (acceptor[i])
                    w_p[i] = isolated_level_share(m.Ea[i], m.NA[i], m.Ea_ref[i], m.ioniz_c[i]);
                // The spin degeneracy of the level does not depend on where the
                // Mott parameters come from.
                gD[i] = DONOR_DEGENERACY;
                lngA[i] = LN_ACCEPTOR_DEGENERACY;
            }
        }
        const bool fully = m.fully_ionized;
        kernel_ = detail::ChargeKernelData {
            .Ef = m.Ef,
            .invVT = 1.0 / m.VT,
            .Ec_base = m.Ec_base,
            .Eg = m.Eg,
            .Nc = m.Nc,
            .Nv = m.Nv,
            .ND = m.ND,
            .NA = m.NA,
            .Ed = m.Ed,
            .Ea = m.Ea,
            .Fn = m.Fn,
            .Fp = m.Fp,
            .ext = m.ext,
            .ins = m.ins,
            .fully_ionized = fully,
            .include_electrons = m.include_electrons,
            .include_holes = m.include_holes,
            .remove_minority = m.remove_minority,
            .w_n = fully ? nullptr : w_n.data(),
            .w_p = fully ? nullptr : w_p.data(),
            .gD = fully ? nullptr : gD.data(),
            .lngA = fully ? nullptr : lngA.data(),
            .donor = fully ? nullptr : donor.data(),
            .acceptor = fully ? nullptr : acceptor.data(),
            .acc_x_clamp = Poisson1DSolver::ACC_X_CLAMP,
        };
    }

    // The kernel data points into this object's own arrays.
    ChargeModel(const ChargeModel&) = delete;
    ChargeModel& operator=(const ChargeModel&) = delete;

    /// Nodes the model covers.
    std::size_t size() const { return count_; }

    /// Charge of (local) node i at potential phi_i; n and p, and the ionised
    /// dopant densities NDp and NAm, may be null.
    void node(std::size_t i, double phi_i, double& rho, double& drho, double* n_out, double* p_out,
        double* NDp_out = nullptr, double* NAm_out = nullptr) const
    {
        detail::charge_batch(kernel_, &phi_i, i, 1, &rho, &drho, n_out, p_out, NDp_out, NAm_out);
    }

    /// Charge of (local) node i at potential phi_i with the sign a search for
    /// its neutral point goes by (see `NodeCharge`).
    NodeCharge probe(std::size_t i, double phi_i) const
    {
        NodeCharge c;
        double n = 0.0, p = 0.0, NDp = 0.0, NAm = 0.0;
        node(i, phi_i, c.rho, c.drho, &n, &p, &NDp, &NAm);
        c.sign = (c.rho > 0.0) - (c.rho < 0.0);
        const detail::ChargeKernelData& m = kernel_;
        // Only where the carriers alone decide: both of them counted, no net
        // dopant charge, no fixed charge.
        if (!(n > 0.0 && p > 0.0) || NDp != NAm || (m.ext && m.ext[i] != 0.0))
            return c;
        const double Ec = m.Ec_base[i] - phi_i;
        const double eta_n = ((m.Fn ? m.Fn[i] : m.Ef) - Ec) * m.invVT;
        const double eta_p = ((Ec - m.Eg[i]) - (m.Fp ? m.Fp[i] : m.Ef)) * m.invVT;
        const bool n_floor = eta_n < -detail::FD_EXP_CLIP;
        const bool p_floor = eta_p < -detail::FD_EXP_CLIP;
        if (!n_floor && !p_floor)
            return c;
        // Below the floor the approximation is e^eta: compare the densities
        // as logarithms, which do not underflow.
        const double ln_n = n_floor ? std::log(m.Nc[i]) + eta_n : std::log(n);
        const double ln_p = p_floor ? std::log(m.Nv[i]) + eta_p : std::log(p);
        c.sign = (ln_p > ln_n) - (ln_p < ln_n);
        c.floored = true;
        return c;
    }

    /// Nodes lo..hi (inclusive) of `phi`, all in one pass of the array
    /// kernel; n, p, NDp and NAm may be null.
    void eval(const double* phi, std::size_t lo, std::size_t hi, double* rho, double* drho, double* n,
        double* p, double* NDp = nullptr, double* NAm = nullptr) const
    {
        const auto at = [lo](double* v) {
            return v ? v + lo : nullptr;
        };
        detail::charge_batch(
            kernel_, phi + lo, lo, hi - lo + 1, rho + lo, drho + lo, at(n), at(p), at(NDp), at(NAm));
    }

private:
    /// Nodes first .. first + count - 1 of a solver state, numbered from 0;
    /// refuses a state that is not set or whose arrays disagree in length.
    static ChargeNodes nodes_of(
        const detail::Poisson1DState& s, std::size_t n_expected, std::size_t first, std::size_t count)
    {
        if (!s.Ef || !s.VT || s.Ec_base.empty() || s.Ev_base.empty() || s.Eg_eV.empty() || s.Nc.empty()
            || s.Nv.empty() || s.ND.empty() || s.NA.empty() || s.Ed_bind_eV.empty() || s.Ea_bind_eV.empty())
            throw std::logic_error("rho_and_drho: the solver state is not set (run solve first)");
        const std::size_t N = s.ND.size();
        if (n_expected != N)
            throw InvalidValueError("phi must have shape (N,).");
        auto need = [&](std::size_t sz, const char* what) {
            if (sz != N)
                throw std::logic_error(
                    std::string("rho_and_drho: state member ") + what + " has the wrong length");
        };
        need(s.Ec_base.size(), "Ec_base");
        need(s.Eg_eV.size(), "Eg_eV");
        need(s.Nc.size(), "Nc");
        need(s.Nv.size(), "Nv");
        need(s.NA.size(), "NA");
        need(s.Ed_bind_eV.size(), "Ed_bind_eV");
        need(s.Ea_bind_eV.size(), "Ea_bind_eV");
        if (s.Fn)
            need(s.Fn->size(), "Fn");
        if (s.Fp)
            need(s.Fp->size(), "Fp");
        if (!s.is_insulator.empty())
            need(s.is_insulator.size(), "is_insulator");
        if (s.external_charge_Cpm3)
            need(s.external_charge_Cpm3->size(), "external_charge_Cpm3");
        if (!s.fully_ionized) {
            need(s.Ed_ref_m3.size(), "Ed_ref_m3");
            need(s.Ea_ref_m3.size(), "Ea_ref_m3");
            need(s.ioniz_c.size(), "ioniz_c");
            need(s.use_schenk.size(), "use_schenk");
        }
        if (first + count > N)
            throw std::logic_error("ChargeModel: node range beyond the mesh");

        const auto from = [first](const std::vector<double>& v) {
            return v.empty() ? nullptr : v.data() + first;
        };
        const auto opt_from = [first](const std::optional<std::vector<double>>& v) {
            return v ? v->data() + first : nullptr;
        };
        return ChargeNodes {
            .count = count,
            .Ef = *s.Ef,
            .VT = *s.VT,
            .Ec_base = from(s.Ec_base),
            .Eg = from(s.Eg_eV),
            .Nc = from(s.Nc),
            .Nv = from(s.Nv),
            .ND = from(s.ND),
            .NA = from(s.NA),
            .Ed = from(s.Ed_bind_eV),
            .Ea = from(s.Ea_bind_eV),
            .Ed_ref = from(s.Ed_ref_m3),
            .Ea_ref = from(s.Ea_ref_m3),
            .ioniz_c = from(s.ioniz_c),
            .Fn = opt_from(s.Fn),
            .Fp = opt_from(s.Fp),
            .ext = opt_from(s.external_charge_Cpm3),
            .ins = s.is_insulator.empty() ? nullptr : s.is_insulator.data() + first,
            .fully_ionized = s.fully_ionized,
            .include_electrons = s.include_electrons,
            .include_holes = s.include_holes,
            .remove_minority = (s.cv_high_frequency && s.cv_mode) || s.freeze_minority,
        };
    }

    std::size_t count_ = 0;
    std::vector<double> w_n, w_p, gD, lngA;
    std::vector<std::uint8_t> donor, acceptor;
    detail::ChargeKernelData kernel_;
};

/// Fraction of the soft cap up to which a capped density stays within 1 % of
/// the Fermi-Dirac one (tanh(z)/z >= 0.99 for z <= 0.17).
constexpr double CARRIER_CAP_FAITHFUL_FRACTION = 0.17;
/// Above this temperature (K) no solid device runs: a doping that would need
/// a hotter structure to stay neutral is itself the fault.
constexpr double NEUTRAL_BULK_ADVICE_MAX_T_K = 1000.0;

/// Refuses a temperature at which the carrier statistics cannot make some node
/// neutral. Electron and hole densities are soft-capped at CARRIER_CAP_FACTOR
/// times their effective density of states, which falls as T^1.5, while the
/// dopants that must stay ionised do not: the Mott blend's forced part (all of
/// them when fully ionised) of the net donor charge ND+ - NA- can exceed the
/// electron density the statistics represent, and then no potential makes the
/// node neutral, or only one far from Fermi-Dirac statistics (the bulk
/// reference level, balanced through the same capped kernel on one node, is
/// then as far off). A Newton solve then "converged" to a bulk that was not
/// neutral; such a request is refused instead, naming the temperature.
void require_neutral_bulk_possible(const std::vector<double>& x_nm, const std::vector<double>& ND,
    const std::vector<double>& NA, const std::vector<double>& Nc, const std::vector<double>& Nv,
    const std::vector<double>& Ed, const std::vector<double>& Ea, const std::vector<double>& Ed_ref,
    const std::vector<double>& Ea_ref, const std::vector<double>& c,
    const std::vector<std::uint8_t>& insulator, bool fully, bool electrons, bool holes, double T)
{
    const auto forced = [&](double N, double E_bind, double N_ref, double ci) {
        // The part that no position of the Fermi level can neutralise.
        if (fully || !(std::isfinite(E_bind) && N > 0.0))
            return N;
        return N * (1.0 - isolated_level_share(E_bind, N, N_ref, ci));
    };
    double worst = 0.0;
    std::size_t at = 0;
    bool donors = true;
    for (std::size_t i = 0; i < ND.size(); ++i) {
        if (!insulator.empty() && insulator[i])
            continue;
        const double n_need = forced(ND[i], Ed[i], Ed_ref[i], c[i]) - NA[i];
        const double p_need = forced(NA[i], Ea[i], Ea_ref[i], c[i]) - ND[i];
        const double rn = electrons && n_need > 0.0 ? n_need / (CARRIER_CAP_FACTOR * Nc[i]) : 0.0;
        const double rp = holes && p_need > 0.0 ? p_need / (CARRIER_CAP_FACTOR * Nv[i]) : 0.0;
        if (!std::isfinite(rn) || !std::isfinite(rp))
            continue;
        if (std::max(rn, rp) > worst) {
            worst = std::max(rn, rp);
            at = i;
            donors = rn >= rp;
        }
    }
    if (!(worst > CARRIER_CAP_FAITHFUL_FRACTION))
        return;
    const double need = donors ? forced(ND[at], Ed[at], Ed_ref[at], c[at]) - NA[at]
                               : forced(NA[at], Ea[at], Ea_ref[at], c[at]) - ND[at];
    const double cap = CARRIER_CAP_FAITHFUL_FRACTION * CARRIER_CAP_FACTOR * (donors ? Nc[at] : Nv[at]);
    // The represented density grows as T^1.5: the temperature at which this
    // doping would fit tells a cold request from a doping no temperature of a
    // solid holds.
    const double T_fits = T * std::pow(worst / CARRIER_CAP_FAITHFUL_FRACTION, 2.0 / 3.0);
    const std::string advice = T_fits <= NEUTRAL_BULK_ADVICE_MAX_T_K
        ? std::string("Use a higher temperature.")
        : fmt::format("The doping is the cause: use a net {} doping below about {:.3g} cm^-3.",
            donors ? "donor" : "acceptor", cap / 1e6);
    throw RequestValueError(fmt::format(
        "At T = {} K the carrier statistics cannot keep the structure neutral: at {:.4g} nm the ionised "
        "net {} density {:.3g} cm^-3 exceeds the largest {} density they represent there, {:.3g} cm^-3. {}",
        value_texts::float_repr(T), x_nm[at], donors ? "donor" : "acceptor", need / 1e6,
        donors ? "electron" : "hole", cap / 1e6, advice));
}

/// Outcome of the neutral-potential search of one node.
struct NeutralSearch {
    double phi_V = 0.0; ///< the neutral potential, or the centre without a bracket
    bool bracket_failed = false;
    long long evaluations = 0; ///< charge evaluations of the node
};

/// Width in potential (V) to which a neutral-point search locates a sign
/// change of the charge: the Fermi level's own stopping tolerance in eV.
constexpr double NEUTRAL_POTENTIAL_RESOLUTION_V = 1e-12;

/// Potential (V) at which node 0 of `model` is neutral: a bracket around
/// `phi_center_V` of half-width `span_V`, doubled up to eight times, then at
/// most `max_iter` bisection steps on the sign of the charge (`NodeCharge`).
/// A midpoint is taken once its charge is below `tol_SI` (C/m^3) and the root
/// lies within NEUTRAL_POTENTIAL_RESOLUTION_V of it, by the charge's slope or
/// by the bracket: a charge below the tolerance alone does not place the root
/// on a node whose charge is that small across a wide range of potential (an
/// undoped node, whose carriers nearly vanish across a cold gap). Without a
/// bracket (also for a node whose charge is zero at any potential) the result
/// is the centre, marked failed.
NeutralSearch neutral_potential(
    const ChargeModel& model, double phi_center_V, double span_V, int max_iter, double tol_SI)
{
    NeutralSearch out;
    auto charge_at = [&](double phi_i) {
        ++out.evaluations;
        return model.probe(0, phi_i);
    };
    const auto done = [&](double phi) {
        out.phi_V = phi;
        return out;
    };
    double a = phi_center_V - span_V, b = phi_center_V + span_V;
    NodeCharge ca = charge_at(a), cb = charge_at(b);
    if (ca.sign == 0 && cb.sign == 0) {
        // A node whose charge vanishes at both ends of the bracket (an insulator
        // node without fixed charge) has no neutral point to find.
        out.bracket_failed = true;
        return done(phi_center_V);
    }
    for (int pass = 0; pass < 8; ++pass) {
        if (ca.sign == 0)
            return done(a);
        if (cb.sign == 0)
            return done(b);
        if (ca.sign * cb.sign < 0)
            break;
        span_V *= 2.0;
        a = phi_center_V - span_V;
        b = phi_center_V + span_V;
        ca = charge_at(a);
        cb = charge_at(b);
    }
    if (ca.sign * cb.sign > 0) {
        out.bracket_failed = true;
        return done(phi_center_V);
    }
    for (int k = 0; k < max_iter; ++k) {
        const double m = 0.5 * (a + b);
        const NodeCharge cm = charge_at(m);
        if (cm.sign == 0)
            return done(m);
        const bool located = b - a <= 2.0 * NEUTRAL_POTENTIAL_RESOLUTION_V
            || (!cm.floored && std::fabs(cm.rho) <= NEUTRAL_POTENTIAL_RESOLUTION_V * std::fabs(cm.drho));
        if (std::fabs(cm.rho) < tol_SI && located)
            return done(m);
        if (ca.sign * cm.sign <= 0)
            b = m;
        else {
            a = m;
            ca = cm;
        }
    }
    return done(0.5 * (a + b));
}

/// Potential (V) at which node 0 of `model` is neutral within `tol_SI`
/// (C/m^3), searched from `start_V`, the neutral potential of a neighbouring
/// node: Newton steps on the charge and its slope until one crosses the root,
/// then steps that stay inside the bracket so found, a bisection taking the
/// place of a step that would leave it or shrink it less than half as fast as
/// the one before. The charge falls as the potential rises, so the steps from
/// a close start home in on the one root in a few evaluations. A step of no
/// finite size, more than NEAR_SEARCH_REACH_V from the start before a crossing
/// or more than NEAR_SEARCH_MAX_STEPS steps hand the node to the wide search
/// around `phi_wide_V` (`neutral_potential`), which also marks a node without a
/// neutral point failed.
NeutralSearch neutral_potential_near(
    const ChargeModel& model, double start_V, double phi_wide_V, double tol_SI)
{
    constexpr double NEAR_SEARCH_REACH_V = 2.0;
    constexpr int NEAR_SEARCH_MAX_STEPS = 80;
    long long evaluations = 0;
    const auto charge_at = [&](double phi, double& rho, double& drho) {
        model.node(0, phi, rho, drho, nullptr, nullptr);
        ++evaluations;
    };
    const auto found = [&](double phi) {
        return NeutralSearch { .phi_V = phi, .evaluations = evaluations };
    };
    const auto wide = [&] {
        NeutralSearch w = neutral_potential(model, phi_wide_V, 2.0, 80, tol_SI);
        w.evaluations += evaluations;
        return w;
    };

    double x = start_V, f = 0.0, df = 0.0;
    charge_at(x, f, df);
    // `same` is the last point whose charge has the start's sign; `across`,
    // once set, the last point with the other sign: the root lies between.
    double same = x;
    const bool start_positive = f > 0.0;
    std::optional<double> across;
    double last_step = std::numeric_limits<double>::infinity();
    for (int k = 0; k < NEAR_SEARCH_MAX_STEPS; ++k) {
        if (std::fabs(f) < tol_SI)
            return found(x);
        double next = x - f / df;
        if (across) {
            const double a = std::min(same, *across), b = std::max(same, *across);
            if (!(next > a && next < b) || std::fabs(next - x) > 0.5 * last_step)
                next = 0.5 * (a + b);
            if (!(next > a && next < b))
                return found(next); // the bracket is down to neighbouring numbers
        } else if (!std::isfinite(next) || std::fabs(next - start_V) > NEAR_SEARCH_REACH_V) {
            return wide();
        }
        if (next == x)
            return found(x); // the step is below the spacing of the numbers
        last_step = std::fabs(next - x);
        x = next;
        charge_at(x, f, df);
        if (f == 0.0)
            return found(x);
        if ((f > 0.0) == start_positive)
            same = x;
        else
            across = x;
    }
    return across ? found(0.5 * (same + *across)) : wide();
}

/// Largest band gap and largest magnitude of a conduction-band offset (eV) a
/// material can have; the widest-gap solids stay below 14 eV.
constexpr double MAX_BAND_GAP_EV = 20.0;
constexpr double MAX_BAND_OFFSET_EV = 20.0;

/// Refuses a meshed stack with a band gap at the temperature (before
/// narrowing) that is not positive, or a gap or conduction-band offset of the
/// materials file outside any physical range; `owner(i)` names what node i
/// belongs to ("Layer 2 (GaAs)").
template <class Owner>
void require_physical_bands(const StackArrays& st, double T, const Owner& owner)
{
    for (std::size_t i = 0; i < st.size(); ++i) {
        const double gap = st.Eg_eV[i] + st.dEg_bgn_eV[i];
        const double dec = st.dec_eV[i];
        if (!(std::isfinite(gap) && gap <= MAX_BAND_GAP_EV))
            throw RequestValueError(fmt::format("{}: the band gap from the materials file is {} eV at {} K; "
                                                "a band gap must be above 0 and at most {:g} eV.",
                owner(i), value_texts::float_repr(gap), value_texts::float_repr(T), MAX_BAND_GAP_EV));
        if (!(gap > 0.0))
            throw RequestValueError(fmt::format(
                "{}: at the temperature (temperature_K) of {} K the band gap is {:.4g} eV; a layer's band "
                "gap must stay above 0 eV at the temperature of the solve. Use a lower temperature.",
                owner(i), value_texts::float_repr(T), gap));
        if (!(std::fabs(dec) <= MAX_BAND_OFFSET_EV))
            throw RequestValueError(
                fmt::format("{}: the conduction-band offset (dec_eV) from the materials file is {} eV; it "
                            "must be between {:g} and {:g} eV.",
                    owner(i), value_texts::float_repr(dec), -MAX_BAND_OFFSET_EV, MAX_BAND_OFFSET_EV));
    }
}

/// "Layer k (material)" of the layer whose parameters node i of `st` holds:
/// the deepest layer whose node range (as the meshing fills it) contains i.
std::string layer_of_node(const StackArrays& st, const std::vector<LayerSpec>& layers, std::size_t i)
{
    const std::size_t owner = detail::node_owner(st.x_nm, layers, i).index;
    return detail::layer_name(owner, layers[owner].material_name);
}

/// Refuses a per-node profile with a value that is not finite, naming the node.
void require_finite(const std::vector<double>& v, const char* name)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i]))
            throw InvalidValueError(std::string(name) + " must hold finite values; node " + std::to_string(i)
                + " is " + value_texts::float_repr(v[i]) + ".");
}

} // namespace

// ============================================================== charge

ChargeDensity Poisson1DSolver::rho_and_drho(const std::vector<double>& phi) const
{
    const ChargeModel model(*this, phi.size());
    const std::size_t N = phi.size();
    ChargeDensity out { std::vector<double>(N), std::vector<double>(N), std::vector<double>(N),
        std::vector<double>(N) };
    if (N > 0)
        model.eval(phi.data(), 0, N - 1, out.rho.data(), out.drho.data(), out.n.data(), out.p.data());
    return out;
}

double detail::Poisson1DState::_converged_tol(
    double tol, const std::vector<double>& eps_face, const std::vector<double>& phi, double dx_m)
{
    const double eps_max = max_abs(eps_face.data(), eps_face.size());
    const double phi_max = std::max(max_abs(phi.data(), phi.size()), 1.0);
    const double dx2 = dx_m * dx_m;
    if (dx2 <= 0.0)
        return tol;
    const double floor = std::numeric_limits<double>::epsilon() * eps_max * phi_max / dx2;
    return std::max(tol, Poisson1DSolver::RESIDUAL_FLOOR_SAFETY * floor);
}

double detail::Poisson1DState::_charge_scale_Cpm3(const std::vector<double>& eps_face) const
{
    double net = 0.0;
    for (std::size_t i = 0; i < ND.size() && i < NA.size(); ++i) {
        const double d = std::fabs(ND[i] - NA[i]);
        if (std::isnan(d))
            return d;
        net = std::max(net, d);
    }
    double scale = q * net;
    if (external_charge_Cpm3)
        scale = std::max(scale, max_abs(external_charge_Cpm3->data(), external_charge_Cpm3->size()));
    const double length_m = dx_m && ND.size() > 1 ? *dx_m * static_cast<double>(ND.size() - 1) : 0.0;
    if (length_m > 0.0) {
        // The sheet charge spread over the stack, and the charge density that
        // bends the bands by 1 V across it (the scale of an undoped stack).
        scale = std::max(scale, std::fabs(surface_Qs_Cpm2) / length_m);
        scale = std::max(scale, max_abs(eps_face.data(), eps_face.size()) * 1.0 / (length_m * length_m));
    }
    return scale;
}

double detail::Poisson1DState::_phi_neutral_at_index(
    long idx, double phi_center_V, double span_V, int max_iter, double tol_Cm3)
{
    const auto N = static_cast<long>(ND.size());
    const long i = idx < 0 ? idx + N : idx;
    if (i < 0 || i >= N)
        throw InvalidValueError("_phi_neutral_at_index: node index " + std::to_string(idx)
            + " is out of range for a mesh of " + std::to_string(N) + " nodes");
    const NeutralSearch found = neutral_potential(ChargeModel::of_node(*this, static_cast<std::size_t>(i)),
        phi_center_V, span_V, max_iter, q * (tol_Cm3 * units::PER_CM3_TO_PER_M3));
    if (found.bracket_failed)
        _neutral_bracket_failed = true;
    return found.phi_V;
}

bool detail::Poisson1DState::_depletion_start_guess(
    std::vector<double>& phi, double phi0, double phiL, double eps_surface_Fpm)
{
    const std::size_t N = phi.size();
    if (N < 3 || !dx_m || !VT || ND.size() != N || NA.size() != N)
        return false;
    const double sign = ND[0] - NA[0] > 0.0 ? 1.0 : -1.0;
    for (std::size_t i = 0; i < N; ++i) {
        if ((!is_insulator.empty() && is_insulator[i]) || !(sign * (ND[i] - NA[i]) > 0.0))
            return false;
    }
    // Neutral potential of every node, once per run of equal parameters, each
    // on a charge model of that node alone: the work grows with the nodes, a
    // few charge evaluations per node.
    std::vector<double> bulk(N);
    const auto same_as_previous = [&](std::size_t i) {
        return ND[i] == ND[i - 1] && NA[i] == NA[i - 1] && Ec_base[i] == Ec_base[i - 1]
            && Eg_eV[i] == Eg_eV[i - 1] && Nc[i] == Nc[i - 1] && Nv[i] == Nv[i - 1]
            && (Fn ? (*Fn)[i] == (*Fn)[i - 1] : true) && (Fp ? (*Fp)[i] == (*Fp)[i - 1] : true)
            && (!external_charge_Cpm3 || (*external_charge_Cpm3)[i] == (*external_charge_Cpm3)[i - 1]);
    };
    const double tol_SI = q * (1e6 * units::PER_CM3_TO_PER_M3);
    long long node_evaluations = 0;
    bool failed = false;
    for (std::size_t i = 0; i < N && !failed; ++i) {
        if (i > 0 && same_as_previous(i)) {
            bulk[i] = bulk[i - 1];
            continue;
        }
        // Each search starts from the neighbour's neutral potential (the first
        // from the rear's): along a grading the roots move little per node.
        const ChargeModel model = ChargeModel::of_node(*this, i);
        const NeutralSearch found = neutral_potential_near(model, i > 0 ? bulk[i - 1] : phiL, phiL, tol_SI);
        node_evaluations += static_cast<long long>(model.size()) + found.evaluations;
        bulk[i] = found.phi_V;
        failed = found.bracket_failed;
    }
    SolverCounters::add(
        solver_counters().start_guess_node_evaluations, static_cast<std::uint64_t>(node_evaluations));
    if (failed)
        return false;

    // The rear is held at phiL: shift the neutral profile onto it.
    const double shift = phiL - bulk[N - 1];
    for (double& b : bulk)
        b += shift;
    const double V = phi0 - bulk[0]; // band bending at the surface, V
    const double Nnet = std::fabs(ND[0] - NA[0]);
    const double debye = std::sqrt(eps_surface_Fpm * *VT / (q * Nnet));
    // Depletion where the surface repels the majority carriers: potential
    // lower than the bulk for n-type, higher for p-type.
    const bool depleting = sign * V < 0.0;
    const double W =
        depleting ? std::max(std::sqrt(2.0 * eps_surface_Fpm * std::fabs(V) / (q * Nnet)), debye) : debye;
    const double dx = *dx_m;
    for (std::size_t i = 1; i + 1 < N; ++i) {
        const double x = static_cast<double>(i) * dx;
        double profile = 0.0;
        if (depleting) {
            const double u = 1.0 - x / W;
            profile = u > 0.0 ? u * u : 0.0;
        } else {
            profile = std::exp(-x / W);
        }
        phi[i] = bulk[i] + V * profile;
    }
    phi[0] = phi0;
    phi[N - 1] = phiL;
    return true;
}

double detail::Poisson1DState::_solve_bulk_Ef(const BulkPoint& bp) const
{
    if (!VT)
        throw std::logic_error("_solve_bulk_Ef: VT is not set");
    const double vt = *VT;
    double Ef_it;
    if (bp.ND_L > bp.NA_L)
        Ef_it = bp.EvL + 0.2;
    else if (bp.NA_L > bp.ND_L)
        Ef_it = bp.EcL - 0.2;
    else
        Ef_it = 0.5 * (bp.EcL + bp.EvL);
    // The bulk point is one node of the charge model the solve uses (both
    // carriers always counted), at Fermi level 0: its charge depends on the
    // Fermi level and the potential only through their sum, so its charge at
    // potential Ef is the charge at Fermi level Ef, and the slope in the
    // potential is the slope in the Fermi level.
    const double Eg_L = bp.EcL - bp.EvL;
    const ChargeModel point(ChargeNodes {
        .count = 1,
        .Ef = 0.0,
        .VT = vt,
        .Ec_base = &bp.EcL,
        .Eg = &Eg_L,
        .Nc = &bp.Nc_L,
        .Nv = &bp.Nv_L,
        .ND = &bp.ND_L,
        .NA = &bp.NA_L,
        .Ed = &bp.Ed_bind_L,
        .Ea = &bp.Ea_bind_L,
        .Ed_ref = &bp.Ed_ref_m3,
        .Ea_ref = &bp.Ea_ref_m3,
        .ioniz_c = &bp.ioniz_c,
        .fully_ionized = bp.fully_ionized,
    });
    // Net charge over q (m^-3) at a trial level and its derivative (m^-3 per eV).
    auto balance = [&](double Ef_try, double& f, double& df) {
        double rho, drho;
        point.node(0, Ef_try, rho, drho, nullptr, nullptr);
        f = rho / q;
        df = drho / q;
    };

    // Step-limited Newton iteration from the minority side of the gap.
    bool settled = false;
    for (int it = 0; it < 80; ++it) {
        double f, df;
        balance(Ef_it, f, df);
        if (std::fabs(df) < 1e-30) {
            // A vanishing slope with charge left over is an underflow of both
            // carrier densities (a cold start deep in the gap), not a root.
            settled = (f == 0.0) || !std::isfinite(f);
            break;
        }
        const double step = clip(-f / df, -0.2, 0.2);
        const double Ef_new = Ef_it + step;
        if (std::fabs(Ef_new - Ef_it) < 1e-12) {
            Ef_it = Ef_new;
            settled = true;
            break;
        }
        Ef_it = Ef_new;
    }
    if (settled)
        return Ef_it;

    // The net charge falls strictly as the level rises: bisect a bracket around
    // the gap on its sign, which on an undoped point whose carriers reach the
    // floor of the Fermi-Dirac approximation compares them in logarithms
    // (`NodeCharge`), so that the root is the intrinsic level. Without a sign
    // change (no carriers at all) the Newton value stands.
    const auto sign_at = [&](double Ef_try) {
        return point.probe(0, Ef_try).sign;
    };
    double lo = std::min(bp.EvL, bp.EcL) - 1.0, hi = std::max(bp.EvL, bp.EcL) + 1.0;
    int s_lo = sign_at(lo), s_hi = sign_at(hi);
    for (int k = 0; k < 20 && s_lo > 0 && s_hi > 0; ++k) {
        hi += 1.0 + (hi - lo);
        s_hi = sign_at(hi);
    }
    for (int k = 0; k < 20 && s_lo < 0 && s_hi < 0; ++k) {
        lo -= 1.0 + (hi - lo);
        s_lo = sign_at(lo);
    }
    if (!(s_lo > 0 && s_hi < 0))
        return Ef_it;
    for (int k = 0; k < 200 && hi - lo > 1e-13; ++k) {
        const double mid = 0.5 * (lo + hi);
        const int s_mid = sign_at(mid);
        if (s_mid == 0)
            return mid;
        (s_mid > 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// ============================================================== solve

namespace {

/// The checks of a solve request that need no materials: both entries make
/// them before any other work (the path entry before reading the file).
void check_solve_request(const std::vector<LayerSpec>& layers, int max_iter, double T)
{
    if (max_iter < 1)
        throw InvalidValueError("max_iter must be at least 1, got " + std::to_string(max_iter));
    if (!(std::isfinite(T) && T > 0.0))
        throw RequestValueError(
            "T must be a finite temperature above 0 K, got " + value_texts::float_repr(T));
    if (layers.empty())
        throw InvalidValueError("layers must hold at least one layer; the layer list is empty");
}

/// The rear reservoir of `layer` condensed to one bulk node at temperature T.
SubstrateReservoirInfo substrate_reservoir_of(
    const MaterialDB& mats, const LayerSpec& layer, double T, StackCache* cache)
{
    // Three nodes whatever the thickness: the reservoir's cost does not grow with it.
    const BuildStackArraysOptions mesh { .dx_nm = 1.0, .max_points = 3, .T_K = T };
    const std::span<const LayerSpec> alone(&layer, 1);
    const auto meshed = cache ? cache->find_or_build(mats, alone, mesh)
                              : std::make_shared<const MeshedStack>(build_meshed_stack(mats, alone, mesh));
    const StackArrays& ss = meshed->arrays;
    require_physical_bands(ss, T, [&](std::size_t) {
        return fmt::format("Substrate ({})", layer.material_name);
    });
    const std::size_t si = ss.size() - 1;
    SubstrateReservoirInfo r;
    r.material = layer.material_name;
    r.x = layer.x;
    r.Eg_eV = ss.Eg_eV[si];
    r.dec_eV = ss.dec_eV[si];
    r.ND_m3 = ss.ND_cm3[si] * units::PER_CM3_TO_PER_M3;
    r.NA_m3 = ss.NA_cm3[si] * units::PER_CM3_TO_PER_M3;
    r.Nc_m3 = effective_density_of_states_m3(ss.me[si], T) * std::max(ss.val[si], 1.0);
    r.Nv_m3 = effective_density_of_states_m3(valence_dos_mass(ss, si), T);
    r.Ed_bind_eV = ss.Ed_bind_eV[si];
    r.Ea_bind_eV = ss.Ea_bind_eV[si];
    r.Ed_ref_cm3 = ss.Ed_ref_cm3[si];
    r.Ea_ref_cm3 = ss.Ea_ref_cm3[si];
    r.ioniz_c = ss.ioniz_c[si];
    r.use_schenk = ss.use_schenk[si] != 0;
    return r;
}

/// The discretised Poisson equation of one solve: the residual rows of the
/// free nodes for a potential, the Newton step and its line search.
///
/// Free nodes [lo, hi] of the three boundary arrangements: open rear
/// (1..N-1), sheet-charge surface (0..N-2), fixed ends (1..N-2). The charge
/// of nodes [clo, chi] enters a residual row (the sheet row holds none).
class NewtonSystem {
public:
    /// Charge and residual rows of one potential.
    struct Eval {
        std::vector<double> rho, drho, R;
        double norm = 0.0;
        /// Carrier and ionised dopant densities of the charge nodes, kept
        /// for the result record of the last iterate.
        std::vector<double> n, p, NDp, NAm;
    };

    NewtonSystem(const ChargeModel& model, const std::vector<double>& eps_face, std::size_t N, double dx,
        double Qs, bool use_sheet, bool open_rear)
        : model_(model)
        , ef_(eps_face.data())
        , N_(N)
        , dx_(dx)
        , inv_dx2_(1.0 / (dx * dx))
        , Qs_(Qs)
        , use_sheet_(use_sheet)
        , open_rear_(open_rear)
        , lo_(use_sheet ? 0 : 1)
        , hi_(open_rear ? N - 1 : N - 2)
        , M_(hi_ - lo_ + 1)
        , chi_(open_rear ? N - 1 : N - 2)
        , sub_(M_)
        , diag_(M_)
        , sup_(M_)
    {
    }

    std::size_t free_count() const { return M_; }
    /// Last node whose charge an evaluation forms (the first is node 1).
    std::size_t charge_last() const { return chi_; }
    Eval make_eval() const
    {
        const std::vector<double> zeros(N_, 0.0);
        return Eval { zeros, zeros, std::vector<double>(M_), 0.0, zeros, zeros, zeros, zeros };
    }

    /// Space-charge evaluations so far (each over every node).
    long long evaluations() const { return evaluations_; }

    void evaluate(const std::vector<double>& ph, Eval& e) const
    {
        ++evaluations_;
        SolverCounters::add(solver_counters().charge_evaluations);
        if (chi_ >= CLO)
            model_.eval(ph.data(), CLO, chi_, e.rho.data(), e.drho.data(), e.n.data(), e.p.data(),
                e.NDp.data(), e.NAm.data());
        const double* p = ph.data();
        double* R = e.R.data();
        for (std::size_t i = std::max<std::size_t>(lo_, 1); i <= std::min(hi_, N_ - 2); ++i) {
            double flux_l = ef_[i - 1] * (p[i] - p[i - 1]);
            if (i == 1 && !use_sheet_ && !open_rear_ && Qs_ != 0.0)
                flux_l -= Qs_ * dx_; // sheet charge on the surface face, fixed ends
            R[i - lo_] = (ef_[i] * (p[i + 1] - p[i]) - flux_l) * inv_dx2_ + e.rho[i];
        }
        if (use_sheet_) {
            // Gauss's law at the surface, zero field outside: the sheet charge
            // Qs on node 0 sets eps dphi/dx = -Qs (a negative sheet depletes n-type).
            R[0] = (ef_[0] * (p[1] - p[0]) + Qs_ * dx_) * inv_dx2_;
        }
        if (open_rear_)
            R[M_ - 1] = -ef_[N_ - 2] * (p[N_ - 1] - p[N_ - 2]) * inv_dx2_ + e.rho[N_ - 1];
        e.norm = max_abs(R, M_);
    }

    /// The Newton step of the current rows into `delta` (M values), its
    /// largest entry clipped to `max_step`; true when the clip acted.
    bool newton_step(const Eval& cur, std::vector<double>& delta, double max_step)
    {
        // Jacobian: symmetric tridiagonal, face couplings eps_face/dx^2 plus
        // the local charge derivative on the diagonal.
        for (std::size_t k = 0; k < M_; ++k) {
            const std::size_t i = lo_ + k;
            if (use_sheet_ && i == 0)
                diag_[k] = -ef_[0] * inv_dx2_;
            else if (open_rear_ && i == N_ - 1)
                diag_[k] = -ef_[N_ - 2] * inv_dx2_ + cur.drho[N_ - 1];
            else
                diag_[k] = -(ef_[i - 1] + ef_[i]) * inv_dx2_ + cur.drho[i];
            delta[k] = -cur.R[k];
            if (k + 1 < M_)
                sub_[k] = sup_[k] = ef_[i] * inv_dx2_;
        }
        solve_tridiagonal_inplace(M_, sub_.data(), diag_.data(), sup_.data(), delta.data());
        const double dmax = max_abs(delta.data(), M_);
        const bool clipped = dmax > max_step && dmax > 0.0;
        if (clipped) {
            const double f = max_step / dmax;
            for (auto& d : delta)
                d *= f;
        }
        return clipped;
    }

    /// Backtracking line search on the residual max-norm from `phi` along
    /// `delta`, starting at step `alpha` and halving up to 25 times; without an
    /// improvement on `max_res` the smallest residual tried is taken. The
    /// accepted trial is left in `best`/`bst` (its evaluation is reused as the
    /// next iterate's); `trial`/`tr` are scratch.
    void line_search(const std::vector<double>& phi, const std::vector<double>& delta, double alpha,
        double max_res, double phiL, std::vector<double>& trial, Eval& tr, std::vector<double>& best,
        Eval& bst) const
    {
        bool have_best = false;
        for (int k = 0; k < 25; ++k) {
            std::copy(phi.begin(), phi.end(), trial.begin());
            for (std::size_t m = 0; m < M_; ++m)
                trial[lo_ + m] = phi[lo_ + m] + alpha * delta[m];
            if (use_sheet_)
                trial[N_ - 1] = phiL;
            evaluate(trial, tr);
            const double res_t = tr.norm;
            if (!have_best || res_t < bst.norm) {
                have_best = true;
                std::swap(best, trial);
                std::swap(bst, tr);
            }
            if (res_t < max_res)
                break;
            alpha *= 0.5;
        }
    }

private:
    static constexpr std::size_t CLO = 1;
    const ChargeModel& model_;
    const double* ef_;
    mutable long long evaluations_ = 0;
    std::size_t N_;
    double dx_, inv_dx2_, Qs_;
    bool use_sheet_, open_rear_;
    std::size_t lo_, hi_, M_, chi_;
    std::vector<double> sub_, diag_, sup_;
};

/// The bulk point of the deepest node of the stack, at rear potential phiL.
detail::Poisson1DState::BulkPoint bulk_point_of(const StackArrays& st, const std::vector<double>& ND,
    const std::vector<double>& NA, const std::vector<double>& Nc, const std::vector<double>& Nv, double phiL)
{
    const std::size_t last = st.size() - 1;
    detail::Poisson1DState::BulkPoint bp;
    bp.ND_L = ND[last];
    bp.NA_L = NA[last];
    bp.Nc_L = Nc[last];
    bp.Nv_L = Nv[last];
    bp.Ed_bind_L = st.Ed_bind_eV[last];
    bp.Ea_bind_L = st.Ea_bind_eV[last];
    bp.Ed_ref_m3 = st.Ed_ref_cm3[last] * units::PER_CM3_TO_PER_M3;
    bp.Ea_ref_m3 = st.Ea_ref_cm3[last] * units::PER_CM3_TO_PER_M3;
    bp.ioniz_c = st.ioniz_c[last];
    bp.use_schenk = st.use_schenk[last] != 0;
    bp.EcL = st.dec_eV[last] - phiL;
    bp.EvL = bp.EcL - st.Eg_eV[last];
    return bp;
}

/// The bulk point of the rear reservoir, at rear potential phiL.
detail::Poisson1DState::BulkPoint bulk_point_of(const SubstrateReservoirInfo& r, double phiL)
{
    detail::Poisson1DState::BulkPoint bp;
    bp.ND_L = r.ND_m3;
    bp.NA_L = r.NA_m3;
    bp.Nc_L = r.Nc_m3;
    bp.Nv_L = r.Nv_m3;
    bp.Ed_bind_L = r.Ed_bind_eV;
    bp.Ea_bind_L = r.Ea_bind_eV;
    bp.Ed_ref_m3 = r.Ed_ref_cm3 * units::PER_CM3_TO_PER_M3;
    bp.Ea_ref_m3 = r.Ea_ref_cm3 * units::PER_CM3_TO_PER_M3;
    bp.ioniz_c = r.ioniz_c;
    bp.use_schenk = r.use_schenk;
    bp.EcL = r.dec_eV - phiL;
    bp.EvL = bp.EcL - r.Eg_eV;
    return bp;
}

// ============================================================== solve steps

/// The meshed stack of one solve and what its set-up derived from it.
struct SolveSetUp {
    /// The solve's own meshing, whose arrays move into the state and the
    /// record; null when the stack is the run's (kept in `meshed`, copied).
    std::shared_ptr<MeshedStack> own;
    std::shared_ptr<const MeshedStack> meshed;
    std::size_t N = 0; ///< nodes
    std::optional<SubstrateReservoirInfo> reservoir;

    const StackArrays& st() const { return meshed->arrays; }
    const StackSolverArrays& sa() const { return meshed->solver; }
    /// An array of the stack: moved out of the solve's own meshing, else copied.
    std::vector<double> take(std::vector<double> StackArrays::*member)
    {
        if (own)
            return std::move(own->arrays.*member);
        return st().*member;
    }
    std::vector<double> take(std::vector<double> StackSolverArrays::*member)
    {
        if (own)
            return std::move(own->solver.*member);
        return sa().*member;
    }
};

/// Set-up: meshes the stack at the temperature (or takes the run's meshing of
/// it) and stores on the state what the options and the stack fix for the
/// charge model and the boundaries: the C-V and minority switches, the
/// insulator mask, the spacing, the surface sheet charge, the boundary kinds,
/// the external charge and the doping (m^-3). Clears the quasi-Fermi levels
/// and the failed-bracket flag of an earlier solve. Refuses a stack without
/// thickness, a sheet-charge surface with an open rear and an external charge
/// that is not one finite value per node.
SolveSetUp set_up(detail::Poisson1DState& s, const MaterialDB& mats, const std::vector<LayerSpec>& layers,
    const PoissonSolveOptions& opt)
{
    double total = 0.0;
    for (const auto& l : layers)
        total += l.thickness_nm;
    if (!(total > 0.0))
        throw RequestValueError(
            "the stack's total thickness must be > 0 nm, got " + value_texts::float_repr(total) + " nm");

    s.Fn.reset();
    s.Fp.reset();
    s.external_charge_Cpm3.reset();
    s.cv_mode = opt.cv_mode;
    s.cv_high_frequency = s.cv_mode ? true : opt.cv_high_frequency;
    s.freeze_minority = opt.freeze_minority;
    s._neutral_bracket_failed = false;

    // The meshed stack and what follows from it at T alone (doping in m^-3,
    // densities of states, band edges and intrinsic level, face permittivity):
    // the run's own when a cache is given, else meshed here and not shared, so
    // that its arrays can move into the record.
    SolveSetUp set;
    const BuildStackArraysOptions mesh_opt { .dx_nm = opt.dx_nm, .T_K = opt.T };
    if (!opt.stack_cache)
        set.own = std::make_shared<MeshedStack>(build_meshed_stack(mats, layers, mesh_opt));
    set.meshed = set.own ? set.own : opt.stack_cache->find_or_build(mats, layers, mesh_opt);
    const StackArrays& st = set.st();
    require_physical_bands(st, opt.T, [&](std::size_t i) {
        return layer_of_node(st, layers, i);
    });
    s.is_insulator = st.is_insulator;
    s.dx_m = st.dx_m;
    if (opt.surface_Qs_Cpm2)
        s.surface_Qs_Cpm2 = *opt.surface_Qs_Cpm2;
    else if (!opt.surface_ns_cm2)
        s.surface_Qs_Cpm2 = 0.0;
    else
        s.surface_Qs_Cpm2 = (-q) * *opt.surface_ns_cm2 * 10000.0;
    s.use_surface_sheet_bc = opt.use_surface_sheet_bc;
    s.rear_open = opt.rear_neumann;
    if (s.rear_open && s.use_surface_sheet_bc)
        throw InvalidValueError(
            "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined "
            "with a sheet-charge (Neumann) surface.");
    set.N = st.size();
    if (opt.external_charge_Cpm3) {
        if (opt.external_charge_Cpm3->size() != set.N)
            throw InvalidValueError("external_charge_Cpm3 must have shape (N,).");
        require_finite(*opt.external_charge_Cpm3, "external_charge_Cpm3");
        s.external_charge_Cpm3 = *opt.external_charge_Cpm3;
    }
    s.ND = set.take(&StackSolverArrays::ND_m3);
    s.NA = set.take(&StackSolverArrays::NA_m3);
    s.use_schenk = st.use_schenk;

    if (opt.substrate_layer)
        set.reservoir = substrate_reservoir_of(mats, *opt.substrate_layer, opt.T, opt.stack_cache.get());
    return set;
}

/// The outcome of the bulk reference: the rear potential (V) and the bulk
/// Fermi level there (eV, absolute scale).
struct BulkReference {
    double phiL = 0.0;
    double Ef_bulk = 0.0;
};

/// Bulk reference: the neutral Fermi level of the deepest node, or of the
/// rear reservoir, at the rear potential. Stores on the state the thermal
/// voltage, that Fermi level and the band, density-of-states and ionisation
/// arrays of the charge model, the carrier and ionisation switches and the
/// quasi-Fermi profiles. Refuses a temperature at which the carrier
/// statistics cannot make every node neutral, and quasi-Fermi profiles that
/// are not one finite value per node.
BulkReference bulk_reference(detail::Poisson1DState& s, SolveSetUp& set, const PoissonSolveOptions& opt)
{
    const StackArrays& st = set.st();
    const StackSolverArrays& sa = set.sa();
    BulkReference out;
    out.phiL = opt.phiL_V.value_or(0.0);
    detail::Poisson1DState::BulkPoint bp = set.reservoir
        ? bulk_point_of(*set.reservoir, out.phiL)
        : bulk_point_of(st, s.ND, s.NA, sa.Nc_m3, sa.Nv_m3, out.phiL);
    bp.fully_ionized = opt.fully_ionized;
    s.VT = kB * opt.T / q;
    out.Ef_bulk = s._solve_bulk_Ef(bp);

    s.Ef = out.Ef_bulk;
    s.Ec_base = st.dec_eV;
    s.Ev_base = set.take(&StackSolverArrays::Ev_base_eV);
    s.Eg_eV = st.Eg_eV;
    s.Nc = set.take(&StackSolverArrays::Nc_m3);
    s.Nv = set.take(&StackSolverArrays::Nv_m3);
    s.Ed_bind_eV = st.Ed_bind_eV;
    s.Ea_bind_eV = st.Ea_bind_eV;
    s.Ed_ref_m3 = set.take(&StackSolverArrays::Ed_ref_m3);
    s.Ea_ref_m3 = set.take(&StackSolverArrays::Ea_ref_m3);
    s.ioniz_c = st.ioniz_c;
    s.include_electrons = opt.include_electrons;
    s.include_holes = opt.include_holes;
    s.fully_ionized = opt.fully_ionized;
    // The check reads the stack at T and three switches only: once per stack
    // and switch setting in a run.
    const unsigned neutral_check =
        (s.fully_ionized ? 1u : 0u) | (s.include_electrons ? 2u : 0u) | (s.include_holes ? 4u : 0u);
    if (!opt.stack_cache || !opt.stack_cache->passed(*set.meshed, neutral_check)) {
        require_neutral_bulk_possible(st.x_nm, s.ND, s.NA, s.Nc, s.Nv, s.Ed_bind_eV, s.Ea_bind_eV,
            s.Ed_ref_m3, s.Ea_ref_m3, s.ioniz_c, s.is_insulator, s.fully_ionized, s.include_electrons,
            s.include_holes, opt.T);
        if (opt.stack_cache)
            opt.stack_cache->note_passed(*set.meshed, neutral_check);
    }
    const auto profile = [&](const std::optional<std::vector<double>>& given, const char* name,
                             std::optional<std::vector<double>>& into) {
        if (!given)
            return;
        if (given->size() != set.N)
            throw InvalidValueError(std::string(name) + " must have shape (N,).");
        require_finite(*given, name);
        into = *given;
    };
    profile(opt.Fn_profile_eV, "Fn_profile_eV", s.Fn);
    profile(opt.Fp_profile_eV, "Fp_profile_eV", s.Fp);
    return out;
}

/// The boundary values of a solve and its start potential.
struct BoundaryValues {
    double phi0 = 0.0; ///< surface potential, V
    double phiL = 0.0; ///< rear potential, V (re-centred for an ohmic contact with quasi-Fermi levels)
    double Ef_shift = 0.0; ///< reference subtracted from the record's relative energies, eV
    std::vector<double> phi; ///< start potential of the Newton iteration, V
};

/// The surface potential of the surface model the options select: prescribed,
/// ohmic (0 until re-centred), Schottky barrier, sheet charge (the surface
/// node's neutral potential) or Fermi-level pinning; refused when none applies.
double surface_potential(detail::Poisson1DState& s, const SolveSetUp& set, double Ef_bulk, double Vapp,
    const PoissonSolveOptions& opt)
{
    if (opt.phi0_V)
        return *opt.phi0_V;
    if (opt.ohmic_contact)
        return 0.0;
    if (opt.schottky_Bn_eV) {
        const double Fn0_abs = opt.Fn_profile_eV ? (*opt.Fn_profile_eV)[0] : Ef_bulk;
        return s.Ec_base[0] - Fn0_abs - *opt.schottky_Bn_eV + Vapp;
    }
    if (s.use_surface_sheet_bc)
        return s._phi_neutral_at_index(0);
    if (opt.Delta_pin_eV)
        return *opt.Delta_pin_eV - Ef_bulk + set.sa().Ei_base_eV[0];
    throw InvalidValueError("Delta_pin_eV is None, but boundary needs pinned-surface condition. Set the UI "
                            "surface pinning value (surface_value), or use Schottky/Ohmic.");
}

/// Start potential: `phi_init_V` with the fixed ends set (refused unless one
/// finite value per node), else flat at the fixed end for an open rear or a
/// sheet-charge surface, else the line between the ends or, by default, the
/// depletion profile on the neutral bulk potential.
std::vector<double> start_potential(detail::Poisson1DState& s, const SolveSetUp& set, double phi0,
    double phiL, const PoissonSolveOptions& opt)
{
    const std::size_t N = set.N;
    std::vector<double> phi(N);
    if (opt.phi_init_V) {
        if (opt.phi_init_V->size() != N)
            throw InvalidValueError("phi_init_V must have shape (N,).");
        require_finite(*opt.phi_init_V, "phi_init_V");
        phi = *opt.phi_init_V;
        if (!s.use_surface_sheet_bc)
            phi[0] = phi0;
        if (!s.rear_open)
            phi[N - 1] = phiL;
    } else if (s.rear_open) {
        std::fill(phi.begin(), phi.end(), phi0);
    } else if (s.use_surface_sheet_bc) {
        std::fill(phi.begin(), phi.end(), phiL);
    } else {
        const double step = (phiL - phi0) / static_cast<double>(N - 1);
        for (std::size_t i = 0; i < N; ++i)
            phi[i] = phi0 + static_cast<double>(i) * step;
        phi[N - 1] = phiL;
        if (opt.start_guess == PoissonStartGuess::Depletion)
            s._depletion_start_guess(phi, phi0, phiL, set.sa().eps_face_Fpm[0]);
    }
    return phi;
}

/// Boundary values and start: the surface potential, the record's reference
/// level, the quasi-Fermi levels a biased Schottky contact pins to the metal
/// (stored on the state), the neutral end potentials of an ohmic contact and
/// the start potential.
BoundaryValues boundary_values(detail::Poisson1DState& s, const SolveSetUp& set, const BulkReference& bulk,
    const PoissonSolveOptions& opt)
{
    const std::size_t N = set.N;
    const double Vapp =
        (opt.contact_voltage_V && *opt.contact_voltage_V != 0.0) ? *opt.contact_voltage_V : 0.0;
    BoundaryValues out;
    out.phiL = bulk.phiL;
    out.phi0 = surface_potential(s, set, bulk.Ef_bulk, Vapp, opt);
    out.Ef_shift = (!opt.Fn_profile_eV && !opt.Fp_profile_eV) ? bulk.Ef_bulk : 0.0;
    const double Ef_metal = bulk.Ef_bulk - Vapp;
    if (opt.pin_hole_qfl_to_metal && opt.schottky_Bn_eV && !s.Fp && std::fabs(Vapp) > 0.0)
        s.Fp = std::vector<double>(N, Ef_metal);
    if (opt.pin_electron_qfl_to_metal && opt.schottky_Bn_eV && !s.Fn && std::fabs(Vapp) > 0.0)
        s.Fn = std::vector<double>(N, Ef_metal);
    if (opt.ohmic_contact && !s.Fn && !s.Fp && !opt.phi0_V) {
        out.phi0 = s._phi_neutral_at_index(0, out.phi0, 2.0);
    } else if (opt.ohmic_contact && (s.Fn || s.Fp)) {
        out.phi0 = s._phi_neutral_at_index(0, out.phi0, 2.0);
        out.phiL = s._phi_neutral_at_index(-1, out.phiL, 2.0);
    }
    out.phi = start_potential(s, set, out.phi0, out.phiL, opt);
    return out;
}

/// The discretised equation a Newton iteration solves.
struct NewtonGrid {
    const std::vector<double>& eps_face; ///< face permittivities, F/m (N - 1 values)
    std::size_t N = 0;
    double dx_m = 0.0;
    double Qs_Cpm2 = 0.0; ///< surface sheet charge
    bool use_sheet = false; ///< sheet-charge surface (flux row at node 0)
    bool open_rear = false; ///< zero-field rear
};

/// Limits of a Newton iteration.
struct NewtonLimits {
    double tol = 0.0; ///< residual tolerance, C/m^3 (raised to the round-off floor)
    int max_iter = 1;
    double VT = 0.0; ///< thermal voltage, V: sets the damping and the step limit
    std::shared_ptr<NewtonWorkBudget> budget; ///< shared work budget, or null
};

/// What a Newton iteration leaves for the record.
struct NewtonOutcome {
    std::vector<double> phi; ///< final potential, V
    int iterations = 0;
    double residual_max = 0.0; ///< residual norm of the last test, C/m^3
    double converged_tol = 0.0; ///< threshold of the last test, C/m^3
    /// Carrier and ionised dopant densities of the final potential, m^-3.
    std::vector<double> n, p, NDp, NAm;
};

/// Newton iteration: damped Newton steps with a backtracking line search on
/// the residual max-norm from `phi`, until the residual is below the
/// threshold, `max_iter` iterations have run or the work budget is spent;
/// then the densities of the final potential.
NewtonOutcome newton_iteration(const ChargeModel& model, const NewtonGrid& g, double phiL,
    std::vector<double> phi, const NewtonLimits& lim)
{
    const std::size_t N = g.N;
    NewtonSystem sys(model, g.eps_face, N, g.dx_m, g.Qs_Cpm2, g.use_sheet, g.open_rear);
    NewtonSystem::Eval cur = sys.make_eval(), tr = sys.make_eval(), bst = sys.make_eval();
    std::vector<double> delta(sys.free_count()), trial(N), best(N);
    NewtonOutcome out;
    out.residual_max = std::numeric_limits<double>::infinity();
    out.converged_tol = lim.tol;
    bool cur_valid = false;
    const double alpha0 = lim.VT >= 0.015 ? 1.0 : 0.5;
    const double max_step = std::max(5.0 * lim.VT, 0.02);
    // A run's shared work budget bounds the worst case of a solve at any mesh:
    // without it a failing solve on 200000 nodes ran 1000 iterations of up to
    // 26 charge evaluations each, and every continuation step again.
    long long spent = 0;
    const auto charge_budget = [&] {
        if (!lim.budget)
            return true;
        const long long now = sys.evaluations() * static_cast<long long>(N);
        lim.budget->node_evaluations_left -= now - spent;
        spent = now;
        return lim.budget->node_evaluations_left > 0;
    };
    SolverCounters::add(solver_counters().poisson_solves);
    for (int it = 0; it < lim.max_iter; ++it) {
        if (!charge_budget())
            break;
        out.iterations = it + 1;
        if (!cur_valid)
            sys.evaluate(phi, cur);
        const double norm = cur.norm;
        out.converged_tol = detail::Poisson1DState::_converged_tol(lim.tol, g.eps_face, phi, g.dx_m);
        out.residual_max = norm;
        if (norm < out.converged_tol)
            break;
        SolverCounters::add(solver_counters().newton_iterations);
        const bool clipped = sys.newton_step(cur, delta, max_step);
        // Below VT = 15 mV a clipped step starts damped; a step within the limit
        // (the local, quadratically convergent regime) is tried in full first,
        // otherwise every iteration would only halve the residual.
        sys.line_search(phi, delta, clipped ? alpha0 : 1.0, norm, phiL, trial, tr, best, bst);
        std::swap(phi, best);
        std::swap(cur, bst);
        cur_valid = true;
    }
    charge_budget();

    // The last evaluation of the iterate holds the densities of the charge
    // nodes; only the nodes outside them are evaluated anew.
    out.n.assign(N, 0.0);
    out.p.assign(N, 0.0);
    out.NDp.assign(N, 0.0);
    out.NAm.assign(N, 0.0);
    if ((cur_valid || out.iterations > 0) && sys.charge_last() >= 1) {
        out.n = std::move(cur.n);
        out.p = std::move(cur.p);
        out.NDp = std::move(cur.NDp);
        out.NAm = std::move(cur.NAm);
        const std::size_t chi = sys.charge_last();
        model.eval(phi.data(), 0, 0, cur.rho.data(), cur.drho.data(), out.n.data(), out.p.data(),
            out.NDp.data(), out.NAm.data());
        if (chi + 1 <= N - 1)
            model.eval(phi.data(), chi + 1, N - 1, cur.rho.data(), cur.drho.data(), out.n.data(),
                out.p.data(), out.NDp.data(), out.NAm.data());
    } else {
        model.eval(phi.data(), 0, N - 1, cur.rho.data(), cur.drho.data(), out.n.data(), out.p.data(),
            out.NDp.data(), out.NAm.data());
    }
    out.phi = std::move(phi);
    return out;
}

/// Residual the Newton iteration aims at (C/m^3): the result is judged by
/// the smaller of the solve's tolerance and RESIDUAL_CHARGE_FRACTION of the
/// structure's charge scale, so the iteration runs to that, not only to the
/// tolerance; the round-off floor that `_converged_tol` adds bounds it below.
/// An undoped stack thicker than about 0.7 mm has a scale below the 1e-6
/// C/m^3 of a surface-model solve.
double newton_target(double tol, double charge_scale_Cpm3)
{
    const double by_scale = Poisson1DSolver::RESIDUAL_CHARGE_FRACTION * charge_scale_Cpm3;
    return by_scale < tol ? by_scale : tol; // a NaN scale keeps the tolerance
}

/// Record: the band edges of the final potential, absolute and relative to
/// the reference level, with the stack's arrays, the densities and the
/// convergence figures.
PoissonSolverResult solver_record(const detail::Poisson1DState& s, SolveSetUp& set, const BulkReference& bulk,
    const BoundaryValues& bv, NewtonOutcome nw, int max_iter)
{
    const std::size_t N = set.N;
    const std::vector<double>& phi = nw.phi;
    const std::vector<double>& Ei_b = set.sa().Ei_base_eV;
    const double Ef_shift = bv.Ef_shift;
    PoissonSolverResult r;
    r.Ec_abs_eV.resize(N);
    r.Ev_abs_eV.resize(N);
    r.Ei_abs_eV.resize(N);
    r.Ec_eV.resize(N);
    r.Ev_eV.resize(N);
    r.Ei_eV.resize(N);
    for (std::size_t i = 0; i < N; ++i) {
        r.Ec_abs_eV[i] = s.Ec_base[i] - phi[i];
        r.Ev_abs_eV[i] = r.Ec_abs_eV[i] - s.Eg_eV[i];
        r.Ei_abs_eV[i] = Ei_b[i] - phi[i];
        r.Ec_eV[i] = r.Ec_abs_eV[i] - Ef_shift;
        r.Ev_eV[i] = r.Ev_abs_eV[i] - Ef_shift;
        r.Ei_eV[i] = r.Ei_abs_eV[i] - Ef_shift;
    }
    auto shifted = [&](const std::vector<double>& v) {
        std::vector<double> out(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            out[i] = v[i] - Ef_shift;
        return out;
    };
    r.x_nm = set.take(&StackArrays::x_nm);
    r.phi_V = phi;
    r.Ef_eV = 0.0;
    if (s.Fn) {
        r.Fn_eV = shifted(*s.Fn);
        r.Fn_abs_eV = *s.Fn;
    }
    if (s.Fp) {
        r.Fp_eV = shifted(*s.Fp);
        r.Fp_abs_eV = *s.Fp;
    }
    r.Ef_shift_eV = Ef_shift;
    r.Ef_abs_eV = bulk.Ef_bulk;
    r.Nc_m3 = s.Nc;
    r.Nv_m3 = s.Nv;
    r.me_m0 = set.take(&StackArrays::me);
    r.valley_degeneracy = set.take(&StackArrays::val);
    r.n_m3 = std::move(nw.n);
    r.p_m3 = std::move(nw.p);
    r.ni_m3 = set.take(&StackSolverArrays::ni_m3);
    r.ND_m3 = s.ND;
    r.NA_m3 = s.NA;
    r.ND_ionized_m3 = std::move(nw.NDp);
    r.NA_ionized_m3 = std::move(nw.NAm);
    r.Eg_eV = s.Eg_eV;
    r.dEg_bgn_eV = set.take(&StackArrays::dEg_bgn_eV);
    r.eps_r = set.take(&StackArrays::eps_r);
    r.dec_eV = set.take(&StackArrays::dec_eV);
    r.iterations = nw.iterations;
    r.max_iter = max_iter;
    // The threshold's round-off floor grows with the potential, so below it a
    // residual may still be far from any charge balance: a result converges
    // only with a residual small against the structure's own charge scale,
    // and never with a value that is not a finite number.
    r.converged = nw.residual_max < nw.converged_tol
        && nw.residual_max
            <= Poisson1DSolver::RESIDUAL_CHARGE_FRACTION * s._charge_scale_Cpm3(set.sa().eps_face_Fpm)
        && std::isfinite(r.Ef_abs_eV) && std::isfinite(r.Ef_shift_eV)
        && std::ranges::all_of(
            std::initializer_list<const std::vector<double>*> { &r.x_nm, &r.phi_V, &r.Ec_abs_eV, &r.Ev_abs_eV,
                &r.Ei_abs_eV, &r.Ec_eV, &r.Ev_eV, &r.Ei_eV, &r.Nc_m3, &r.Nv_m3, &r.me_m0,
                &r.valley_degeneracy, &r.n_m3, &r.p_m3, &r.ni_m3, &r.ND_m3, &r.NA_m3, &r.ND_ionized_m3,
                &r.NA_ionized_m3, &r.Eg_eV, &r.dEg_bgn_eV, &r.eps_r, &r.dec_eV },
            [](const std::vector<double>* v) {
                return arr::all_finite(*v);
            });
    r.residual_max = nw.residual_max;
    r.neutral_bracket_failed = s._neutral_bracket_failed;
    r.phi0_V = bv.phi0;
    r.phiL_V = bv.phiL;
    r.substrate_reservoir = std::move(set.reservoir);
    r.mu_n_cm2Vs = set.take(&StackArrays::mu_n_cm2Vs);
    r.mu_p_cm2Vs = set.take(&StackArrays::mu_p_cm2Vs);
    r.is_insulator = s.is_insulator;
    r.external_charge_Cpm3 = s.external_charge_Cpm3;
    return r;
}

} // namespace

PoissonSolverResult Poisson1DSolver::solve(
    const SolveMaterials& materials, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& opt)
{
    const double tol = opt.tol.value_or(SOLVE_TOL_DEFAULT);
    const int max_iter = opt.max_iter.value_or(SOLVE_MAX_ITER_DEFAULT);
    check_solve_request(layers, max_iter, opt.T);
    std::optional<MaterialDB> loaded;
    const MaterialDB& mats = materials.database() ? *materials.database()
                                                  : loaded.emplace(load_materials_database(materials.path()));

    detail::Poisson1DState& s = *this;
    SolveSetUp set = set_up(s, mats, layers, opt);
    const BulkReference bulk = bulk_reference(s, set, opt);
    BoundaryValues bv = boundary_values(s, set, bulk, opt);
    const ChargeModel model(s, set.N);
    const NewtonGrid grid { .eps_face = set.sa().eps_face_Fpm,
        .N = set.N,
        .dx_m = *s.dx_m,
        .Qs_Cpm2 = s.surface_Qs_Cpm2,
        .use_sheet = s.use_surface_sheet_bc,
        .open_rear = s.rear_open };
    NewtonOutcome nw = newton_iteration(model, grid, bv.phiL, std::move(bv.phi),
        { .tol = newton_target(tol, s._charge_scale_Cpm3(set.sa().eps_face_Fpm)),
            .max_iter = max_iter,
            .VT = *s.VT,
            .budget = opt.work_budget });
    return solver_record(s, set, bulk, bv, std::move(nw), max_iter);
}

PoissonSolverResult solve_stack_surface_bending(
    const SolveMaterials& materials, const std::vector<LayerSpec>& layers, const PoissonSolveOptions& opt)
{
    PoissonSolveOptions o = opt;
    o.tol = opt.tol.value_or(SURFACE_BENDING_TOL_DEFAULT);
    o.max_iter = opt.max_iter.value_or(SURFACE_BENDING_MAX_ITER_DEFAULT);
    return Poisson1DSolver().solve(materials, layers, o);
}

} // namespace quorvane
