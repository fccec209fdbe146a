// SPDX-License-Identifier: MIT
// The vocabulary the whole sweep tool shares: its error kinds, the sweepable
// parameters, the figure-of-merit table, result rows, axis labels,
// graded-field notes and the value list.
#pragma once

#include "model/errors.hpp"
#include "model/simulation_input.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

// ---------------------------------------------------------------------------
// Error kinds
// ---------------------------------------------------------------------------

/// A user-facing problem with a sweep request (bad layer, parameter, range or
/// command). The message is meant to be shown to the user unchanged. A
/// handler of InvalidValueError also catches it.
class SweepError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
};

/// Raised through the progress callback to abort a running sweep. Not an
/// invalid value: a cancellation, not a fault. Its message is not read.
class SweepCancelled : public Error {
public:
    SweepCancelled()
        : Error("sweep cancelled")
    {
    }
    using Error::Error;
};

// ---------------------------------------------------------------------------
// Parameter vocabulary
// ---------------------------------------------------------------------------

/// The sweepable parameters.
enum class SweepParam {
    THICKNESS, ///< "thickness": a layer's thickness, nm
    DOPING, ///< "doping": a layer's single dopant, cm^-3
    X, ///< "x": a ternary layer's alloy fraction, percent
    TEMPERATURE, ///< "temperature": the request's temperature, K
};
/// "thickness", "doping", "x" or "temperature".
std::string_view to_string(SweepParam p);
/// Exact text; throws SweepError "unknown param '<text>'" for any other text.
SweepParam sweep_param_from_string(std::string_view text);

/// The sweepable parameters, in display order (the texts of SweepParam).
inline constexpr std::array<std::string_view, 4> PARAM_CHOICES = { "thickness", "doping", "x",
    "temperature" };

/// The request field a sweep sets.
enum class SweepField {
    THICKNESS_NM, ///< "thickness_nm"
    NA_CM3, ///< "Na_cm3"
    ND_CM3, ///< "Nd_cm3"
    ALLOY_FRACTION, ///< "alloy_fraction" (swept in percent, stored as a fraction)
    TEMPERATURE_K, ///< "options.temperature_K"
};
/// The field's name as the sweep's result and CSV show it.
std::string_view to_string(SweepField f);

namespace detail {

/// A gradable layer field and its substrate-side twin.
struct EndAttr {
    std::string_view attr;
    std::string_view end_attr;
};
/// The layer fields that can be graded (thickness cannot).
inline constexpr std::array<EndAttr, 3> END_ATTR = { {
    { "Na_cm3", "Na_cm3_end" },
    { "Nd_cm3", "Nd_cm3_end" },
    { "alloy_fraction", "alloy_fraction_end" },
} };

/// True when `param` is set on the request's options (temperature).
bool is_global_param(SweepParam param);
} // namespace detail

/// Display label, unit and natural axis scale of one figure of merit.
struct FomSpec {
    std::string_view key; ///< FomValues key, e.g. "Rsheet_ohm_sq"
    std::string_view label; ///< e.g. "Sheet resistance"
    std::string_view unit; ///< e.g. "Ω/sq"; empty for dimensionless figures
    std::string_view scale; ///< "log" or "linear"
};

/// The figure-of-merit table, in display order (13 rows; the last six are
/// photoresponse figures that no sweep of this edition produces).
extern const std::array<FomSpec, 13> FOM_SPECS;

/// The FOM_SPECS row of `key`, or nullptr when the key is not listed.
const FomSpec* find_fom_spec(std::string_view key);

// ---------------------------------------------------------------------------
// Result records
// ---------------------------------------------------------------------------

/// One sweep point: an ordered map of numbers that keeps insertion order.
/// The first entry is "value" (the swept value as entered: nm, cm⁻³, percent
/// for "x", K); the point's figures of merit follow in extraction order. A
/// figure that could not be computed is absent.
class SweepRow {
public:
    using Entry = std::pair<std::string, double>;

    SweepRow() = default;
    SweepRow(std::initializer_list<Entry> entries);

    /// Sets `key`: replaces an existing entry in place, else appends.
    void set(std::string_view key, double v);
    bool has(std::string_view key) const;
    /// The entry's value, or nullopt when absent.
    std::optional<double> get(std::string_view key) const;
    /// The entry's value, NaN when absent (how the sweep outputs read a missing figure).
    double get_or_nan(std::string_view key) const;
    /// The "value" entry; throws LookupError when the row has none.
    double value() const;

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const SweepRow&) const = default;

private:
    std::vector<Entry> entries_;
};

/// One finished sweep.
struct SweepResult {
    int layer_index = 0; ///< the layer given to the sweep, 0 = surface
    std::string layer_material; ///< material name of that layer
    SweepParam param = SweepParam::THICKNESS; ///< the swept parameter
    std::string attr; ///< field set: "thickness_nm", "Na_cm3", ..., "options.temperature_K"
    std::string label; ///< axis label of the swept value
    std::optional<std::string> warning; ///< one note on how to read the sweep, or none
    std::vector<SweepRow> rows; ///< one row per value, in value order
};

/// Field, field name and axis label of a swept parameter.
struct SweepAttr {
    std::string attr; ///< to_string(field)
    std::string label;
    SweepField field = SweepField::THICKNESS_NM;
    bool operator==(const SweepAttr&) const = default;
};

// ---------------------------------------------------------------------------
// Vocabulary helpers
// ---------------------------------------------------------------------------

/// (field, axis label) that `param` sets on `layer`. The layer is consulted
/// only for "x" (needs an alloy fraction) and "doping" (needs exactly one
/// dopant). Throws SweepError for anything it cannot sweep.
SweepAttr resolve_attr(const LayerInput& layer, SweepParam param);
/// As above for a parameter's text (SweepError "unknown param '<text>'" for another text).
SweepAttr resolve_attr(const LayerInput& layer, std::string_view param);

/// Axis label of a ternary's mole fraction: the leading element symbol of the
/// material name + " fraction (x, %)" ("AlGaAs" → "Al fraction (x, %)"),
/// else "mole fraction x (%)".
std::string composition_label(std::string_view material);

/// Note for a sweep of a graded field (only the surface value moves), or none.
std::optional<std::string> graded_warning(const LayerInput& layer, std::string_view attr);

/// Largest point count make_values accepts: far beyond any useful sweep, but
/// it keeps a mistyped count (up to the integer limit, some 17 GB of values)
/// from exhausting the machine's memory before the first point is solved.
inline constexpr int MAX_SWEEP_POINTS = 100000;

/// `num` values from `start` to `stop`, both ends exactly as given; evenly spaced in log10
/// when `logx` (both ends must then be above 0). Throws SweepError.
std::vector<double> make_values(double start, double stop, int num, bool logx);

/// FomValues key to show when the user has chosen none.
std::string default_fom(const SweepResult& result);

} // namespace quorvane
