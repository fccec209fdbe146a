// SPDX-License-Identifier: MIT
// Key-name lookup of SolveResult and the text form of recorded failures.
#include "solver/pipeline/solve_result.hpp"

#include "model/errors.hpp"

#include <stdexcept>

namespace quorvane {

namespace {

using Vec = std::vector<double>;

// Per-node real arrays by key; nullptr when absent or not such an array.
const Vec* series_of(const SolveResult& r, std::string_view k)
{
    // Gives the address of the vector held inside the optional, so the pointer refers to storage
    // owned by `r`. It stays good only while `r` lives and that member is not reset or reassigned.
    // An unset optional becomes nullptr, which has() reads as absent.
    auto opt = [](const std::optional<Vec>& v) -> const Vec* {
        return v ? &*v : nullptr;
    };
    // solver keys
    if (k == "x_nm")
        return &r.x_nm;
    if (k == "phi_V")
        return &r.phi_V;
    if (k == "Ec_eV")
        return &r.Ec_eV;
    if (k == "Ev_eV")
        return &r.Ev_eV;
    if (k == "Ei_eV")
        return &r.Ei_eV;
    if (k == "Fn_eV")
        return opt(r.Fn_eV);
    if (k == "Fp_eV")
        return opt(r.Fp_eV);
    if (k == "Fn_abs_eV")
        return opt(r.Fn_abs_eV);
    if (k == "Fp_abs_eV")
        return opt(r.Fp_abs_eV);
    if (k == "Ec_abs_eV")
        return &r.Ec_abs_eV;
    if (k == "Ev_abs_eV")
        return &r.Ev_abs_eV;
    if (k == "Ei_abs_eV")
        return &r.Ei_abs_eV;
    if (k == "Nc_m3")
        return &r.Nc_m3;
    if (k == "Nv_m3")
        return &r.Nv_m3;
    if (k == "me_m0")
        return &r.me_m0;
    if (k == "valley_degeneracy")
        return &r.valley_degeneracy;
    if (k == "n_m3")
        return &r.n_m3;
    if (k == "p_m3")
        return &r.p_m3;
    if (k == "ni_m3")
        return &r.ni_m3;
    if (k == "ND_m3")
        return &r.ND_m3;
    if (k == "NA_m3")
        return &r.NA_m3;
    // Here an empty array counts as absent, unlike the plain vectors around it, whose address is
    // returned whatever their length. On a hand-made record with both donor arrays left empty,
    // "ND_m3" is reported as present and "ND_ionized_m3" is not.
    if (k == "ND_ionized_m3")
        return r.ND_ionized_m3.empty() ? nullptr : &r.ND_ionized_m3;
    if (k == "NA_ionized_m3")
        return r.NA_ionized_m3.empty() ? nullptr : &r.NA_ionized_m3;
    if (k == "Eg_eV")
        return &r.Eg_eV;
    if (k == "dEg_bgn_eV")
        return &r.dEg_bgn_eV;
    if (k == "eps_r")
        return &r.eps_r;
    if (k == "dec_eV")
        return &r.dec_eV;
    if (k == "mu_n_cm2Vs")
        return &r.mu_n_cm2Vs;
    if (k == "mu_p_cm2Vs")
        return &r.mu_p_cm2Vs;
    if (k == "external_charge_Cpm3")
        return opt(r.external_charge_Cpm3);
    // pipeline keys
    if (k == "Efield_Vpcm")
        return &r.Efield_Vpcm;
    if (k == "quantum_feedback_charge_Cpm3")
        return opt(r.quantum_feedback_charge_Cpm3);
    if (k == "n_classical_m3")
        return opt(r.n_classical_m3);
    if (k == "p_classical_m3")
        return opt(r.p_classical_m3);
    if (k == "dark_Ec_eV")
        return opt(r.dark_Ec_eV);
    if (k == "dark_Ev_eV")
        return opt(r.dark_Ev_eV);
    if (k == "dark_Ec_abs_eV")
        return opt(r.dark_Ec_abs_eV);
    if (k == "dark_Ev_abs_eV")
        return opt(r.dark_Ev_abs_eV);
    // Names of scalars, texts and lists end here, as do unknown names and "is_insulator", which
    // has() answers for separately.
    return nullptr;
}

// Widens an optional count or flag to an optional double. An unset value stays unset instead of
// turning into 0.0, so a reader can tell a missing count from a zero one; a set `true` becomes
// 1.0.
template <class T>
std::optional<double> num(const std::optional<T>& v)
{
    if (!v)
        return std::nullopt;
    return static_cast<double>(*v);
}

// Returns by value, so the result does not depend on the lifetime of `r`. Presence lies in whether
// the optional is set, not in the number: 0.0 is a valid, present value.
std::optional<double> scalar_of(const SolveResult& r, std::string_view k)
{
    if (k == "Ef_eV")
        return r.Ef_eV;
    if (k == "Ef_shift_eV")
        return r.Ef_shift_eV;
    if (k == "Ef_abs_eV")
        return r.Ef_abs_eV;
    if (k == "iterations")
        return static_cast<double>(r.iterations);
    if (k == "max_iter")
        return static_cast<double>(r.max_iter);
    // A solve that did not converge gives 0.0, not nullopt, so has("converged") is still true.
    // Callers must compare the number and not just test that the key exists.
    if (k == "converged")
        return r.converged ? 1.0 : 0.0;
    if (k == "residual_max")
        return r.residual_max;
    if (k == "neutral_bracket_failed")
        return r.neutral_bracket_failed ? 1.0 : 0.0;
    if (k == "phi0_V")
        return r.phi0_V;
    if (k == "phiL_V")
        return r.phiL_V;
    // The member starts at 300.0, so this key has a value even in a record that no pipeline stage
    // has filled.
    if (k == "temperature_K")
        return r.temperature_K;
    if (k == "contact_layer_top_index")
        return num(r.contact_layer_top_index);
    if (k == "contact_layer_bottom_index")
        return num(r.contact_layer_bottom_index);
    if (k == "V_top_V")
        return r.V_top_V;
    if (k == "V_bottom_V")
        return r.V_bottom_V;
    if (k == "Fn_contact_eV")
        return r.Fn_contact_eV;
    if (k == "Fp_contact_eV")
        return r.Fp_contact_eV;
    if (k == "bias_continuation_steps")
        return num(r.bias_continuation_steps);
    if (k == "barrier_continuation_steps")
        return num(r.barrier_continuation_steps);
    if (k == "schrodinger_density_omitted")
        return num(r.schrodinger_density_omitted);
    return std::nullopt;
}

// Same scheme as series_of for the string members: the pointer aims into the record, and nullptr
// stands for an unset member or a name that is not a text key.
const std::string* text_of(const SolveResult& r, std::string_view k)
{
    auto opt = [](const std::optional<std::string>& v) -> const std::string* {
        return v ? &*v : nullptr;
    };
    if (k == "contact_mode")
        return opt(r.contact_mode);
    if (k == "contact_voltage_convention")
        return opt(r.contact_voltage_convention);
    if (k == "contact_top_role")
        return opt(r.contact_top_role);
    if (k == "contact_bottom_role")
        return opt(r.contact_bottom_role);
    if (k == "schrodinger_error")
        return opt(r.schrodinger_error);
    if (k == "schrodinger_density_omitted_reason")
        return opt(r.schrodinger_density_omitted_reason);
    if (k == "illumination_error")
        return opt(r.illumination_error);
    if (k == "flag")
        return opt(r.flag);
    return nullptr;
}

// Presence follows the optional, not the list length. A list that is set but empty would still be
// reported as present, so code that stores warnings has to leave the member unset when there are
// none.
const std::vector<std::string>* lines_of(const SolveResult& r, std::string_view k)
{
    auto opt = [](const std::optional<std::vector<std::string>>& v) -> const std::vector<std::string>* {
        return v ? &*v : nullptr;
    };
    if (k == "gradient_warnings")
        return opt(r.gradient_warnings);
    if (k == "bgn_warnings")
        return opt(r.bgn_warnings);
    if (k == "contact_warnings")
        return opt(r.contact_warnings);
    if (k == "quantum_feedback_warnings")
        return opt(r.quantum_feedback_warnings);
    return nullptr;
}

} // namespace

// The list is built on the first call and lives until the program ends, so the reference can be
// kept. A new key has to be entered both here and in a lookup function or has(): listed only here,
// it never shows up in keys(); handled only by the lookups, has() finds it but keys() leaves it
// out.
const std::vector<std::string_view>& SolveResult::all_keys()
{
    static const std::vector<std::string_view> keys = {
        // solver keys, in the solver's order
        "x_nm",
        "phi_V",
        "Ec_eV",
        "Ev_eV",
        "Ei_eV",
        "Ef_eV",
        "Fn_eV",
        "Fp_eV",
        "Fn_abs_eV",
        "Fp_abs_eV",
        "Ef_shift_eV",
        "Ef_abs_eV",
        "Ec_abs_eV",
        "Ev_abs_eV",
        "Ei_abs_eV",
        "Nc_m3",
        "Nv_m3",
        "me_m0",
        "valley_degeneracy",
        "n_m3",
        "p_m3",
        "ni_m3",
        "ND_m3",
        "NA_m3",
        "ND_ionized_m3",
        "NA_ionized_m3",
        "Eg_eV",
        "dEg_bgn_eV",
        "eps_r",
        "dec_eV",
        "iterations",
        "max_iter",
        "converged",
        "residual_max",
        "neutral_bracket_failed",
        "phi0_V",
        "phiL_V",
        "substrate_reservoir",
        "mu_n_cm2Vs",
        "mu_p_cm2Vs",
        "is_insulator",
        "external_charge_Cpm3",
        // contact and continuation keys (stage 1)
        "contact_mode",
        "contact_layer_top_index",
        "contact_layer_bottom_index",
        "V_top_V",
        "V_bottom_V",
        "contact_voltage_convention",
        "contact_top_role",
        "contact_bottom_role",
        "Fn_contact_eV",
        "Fp_contact_eV",
        "contact_warnings",
        "bias_continuation_steps",
        "barrier_continuation_steps",
        // quantum keys
        "quantum_feedback",
        "quantum_feedback_charge_Cpm3",
        "quantum_feedback_warnings",
        "n_classical_m3",
        "p_classical_m3",
        // temperature, Schrödinger (the omission keys are stored before the
        // record; the error excludes the other three), field
        "temperature_K",
        "schrodinger_density_omitted",
        "schrodinger_density_omitted_reason",
        "schrodinger",
        "schrodinger_error",
        "Efield_Vpcm",
        // warning keys
        "gradient_warnings",
        "bgn_warnings",
        // photoresponse keys and the C-V flag
        "dark_Ec_eV",
        "dark_Ev_eV",
        "dark_Ec_abs_eV",
        "dark_Ev_abs_eV",
        "illumination",
        "photo",
        "illumination_error",
        "flag",
    };
    return keys;
}

// Asks the four typed lookups in turn, then handles the members whose types none of them can
// return. For those, has() may be true while series(), scalar(), text() and lines() all come back
// empty, and the reader has to go to the member itself.
bool SolveResult::has(std::string_view key) const
{
    if (series_of(*this, key) || scalar_of(*this, key) || text_of(*this, key) || lines_of(*this, key))
        return true;
    // Reported as present without looking at the member, so a true answer says nothing about its
    // length.
    if (key == "is_insulator")
        return true;
    if (key == "substrate_reservoir")
        return substrate_reservoir.has_value();
    if (key == "quantum_feedback")
        return quantum_feedback.has_value();
    // A shared pointer, not an optional: null is what marks the key as absent.
    if (key == "schrodinger")
        return schrodinger != nullptr;
    if (key == "illumination")
        return illumination.has_value();
    if (key == "photo")
        return photo.has_value();
    // An unknown or misspelt name is answered with false, not with an exception.
    return false;
}

// Filters the fixed list through has(), which keeps the order of all_keys(). The views point at
// string literals and so outlive the record, but the list is a snapshot: keys set afterwards are
// not in it.
std::vector<std::string_view> SolveResult::keys() const
{
    std::vector<std::string_view> out;
    for (auto k : all_keys())
        if (has(k))
            out.push_back(k);
    return out;
}

// The pointer aims into this record. Do not keep it past the record's life or call this on a
// temporary result.
const std::vector<double>* SolveResult::series(std::string_view key) const
{
    return series_of(*this, key);
}

// Flags and counts lose their type here: `converged` being true and an iteration count of 1 both
// read as 1.0.
std::optional<double> SolveResult::scalar(std::string_view key) const
{
    return scalar_of(*this, key);
}

const std::string* SolveResult::text(std::string_view key) const
{
    return text_of(*this, key);
}

const std::vector<std::string>* SolveResult::lines(std::string_view key) const
{
    return lines_of(*this, key);
}

// The first matching cast wins, so a derived class has to be tested before its base. A new error
// kind belongs above any class it derives from, or it would be recorded under the base's name.
std::string error_kind_name(const std::exception& e)
{
    if (dynamic_cast<const RequestValueError*>(&e))
        return "RequestValueError";
    if (dynamic_cast<const InvalidValueError*>(&e))
        return "InvalidValueError";
    if (dynamic_cast<const LookupError*>(&e))
        return "LookupError";
    if (dynamic_cast<const MissingFileError*>(&e))
        return "MissingFileError";
    // Tested ahead of the standard families, so an `Error` without a more specific test above gets
    // this name whichever standard exception it may also derive from.
    if (dynamic_cast<const Error*>(&e))
        return "Error";
    // These two, and the two in the next test, derive from std::logic_error. Moving the
    // logic_error test above them would label all four "LogicError".
    if (dynamic_cast<const std::invalid_argument*>(&e) || dynamic_cast<const std::domain_error*>(&e))
        return "InvalidArgument";
    if (dynamic_cast<const std::out_of_range*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return "OutOfRangeError";
    if (dynamic_cast<const std::logic_error*>(&e))
        return "LogicError";
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "OutOfMemoryError";
    // The fallback for whatever matched nothing above, not a test for std::runtime_error: a plain
    // std::exception gets this name too.
    return "RuntimeError";
}

// The kind comes from the dynamic type, so pass the exception as caught by reference; a copy
// sliced to std::exception would be recorded as "RuntimeError". For example,
// std::out_of_range("index 7") gives "OutOfRangeError: index 7".
std::string error_text(const std::exception& e)
{
    return error_kind_name(e) + ": " + e.what();
}

} // namespace quorvane
