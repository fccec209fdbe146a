// SPDX-License-Identifier: MIT
// Parameter sweep engine: holds a structure fixed, varies one knob (a layer's
// thickness, doping or alloy fraction, or the global temperature) over a list
// of values, solves a fresh copy of the request at every value and collects
// the figures of merit of each point. Also the typed sweep command grammar,
// the fixed-width text table, the layer reference listing and the CSV writer.
//
// No window code, no state between calls. The only file touched is the CSV
// written by write_csv.
#pragma once

#include "model/errors.hpp"
#include "model/simulation_input.hpp"
#include "solver/pipeline/fom_extract.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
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

/// The sweepable parameters, in display order.
inline constexpr std::array<std::string_view, 4> PARAM_CHOICES = { "thickness", "doping", "x",
    "temperature" };

namespace detail {
/// Parameters set on the request's options instead of on a layer.
inline constexpr std::array<std::string_view, 1> GLOBAL_PARAMS = { "temperature" };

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
bool is_global_param(std::string_view param);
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

/// Plot colours shared by the sweep plot.
inline constexpr std::string_view BLUE = "#2f5fd0";
inline constexpr std::string_view AMBER = "#b8730f";
inline constexpr std::string_view INK = "#222222";
inline constexpr std::string_view TEAL = "#009e73";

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
    std::string param; ///< one of PARAM_CHOICES
    std::string attr; ///< field set: "thickness_nm", "Na_cm3", ..., "options.temperature_K"
    std::string label; ///< axis label of the swept value
    std::optional<std::string> warning; ///< one note on how to read the sweep, or none
    std::vector<SweepRow> rows; ///< one row per value, in value order
};

/// Field name and axis label of a swept parameter.
struct SweepAttr {
    std::string attr;
    std::string label;
    bool operator==(const SweepAttr&) const = default;
};

// ---------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------

/// (field, axis label) that `param` sets on `layer`. The layer is consulted
/// only for "x" (needs an alloy fraction) and "doping" (needs exactly one
/// dopant). Throws SweepError for anything it cannot sweep.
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

/// `num` values from `start` to `stop`, both included; evenly spaced in log10
/// when `logx` (both ends must then be above 0). Throws SweepError.
std::vector<double> make_values(double start, double stop, int num, bool logx);

/// FomValues key to show when the user has chosen none.
std::string default_fom(const SweepResult& result);

/// Switches off every `spectral_qe_enabled` flag found in the request's
/// extension entries (a sweep scores a broadband figure of merit).
void _disable_spectral_qe(SimulationInput& sim);

/// Progress callback: (point index from 0, number of values, swept value).
/// Throw SweepCancelled to stop; any other exception stops the sweep too.
using SweepProgressCallback = std::function<void(int i, int total, double value)>;
/// Per-point solve, given the point's own copy of the request.
using SweepSolveFn =
    std::function<SolveResult(SimulationInput& sim, const std::string& materials_path, double dx_nm)>;
/// Per-point figure-of-merit extraction.
using SweepFomFn = std::function<FomValues(
    const SimulationInput& sim, const SolveResult& out, int layer_index, const std::string& materials_path)>;

/// Named arguments of sweep_from_sim.
struct SweepOptions {
    double dx_nm = 1.0; ///< mesh spacing handed to every solve, nm; finite, > 0
    std::string materials_path = "materials.json";
    SweepProgressCallback progress_cb = {}; ///< called before each point; empty = none
    SweepSolveFn solve_fn = {}; ///< empty = run_poisson (no progress callback)
    SweepFomFn fom_fn = {}; ///< empty = extract_foms
};

/// Runs the sweep: for each value, a deep copy of `base_sim` with the field
/// set, one solve and one figure-of-merit extraction. `base_sim` is only read.
/// Request problems raise SweepError before any solve or progress call: a
/// layer index out of range, a parameter the layer cannot take, a mesh
/// spacing that is not finite and > 0, a swept temperature <= 0 K, a
/// negative swept thickness or doping. Solver errors pass through with
/// their own kind; cancellation propagates as SweepCancelled.
/// No partial result is ever returned.
SweepResult sweep_from_sim(const SimulationInput& base_sim, int layer_index, std::string_view param,
    const std::vector<double>& values, const SweepOptions& opts = {});

/// The same operation under the name the sweep window calls.
SweepResult sweep_qe_from_sim(const SimulationInput& base_sim, int layer_index, std::string_view param,
    const std::vector<double>& values, const SweepOptions& opts = {});

// ---------------------------------------------------------------------------
// Command grammar
// ---------------------------------------------------------------------------

/// One parsed sweep command.
struct SweepSettings {
    int layer = 0; ///< swept layer, 0 = surface (0 when omitted for a global parameter)
    std::string param; ///< one of PARAM_CHOICES
    double start = 0.0; ///< first value, in the parameter's unit
    double stop = 0.0; ///< last value
    int num = 11; ///< number of points
    bool log = false; ///< logarithmic spacing
    bool decompose = false; ///< decomposition view of the plot (photoresponse results only)
    double dx = 1.0; ///< mesh spacing of every solve, nm
    bool operator==(const SweepSettings&) const = default;
};

namespace detail {
/// Flag reader that never prints or exits: every problem is a SweepError.
class RaisingArgumentParser {
public:
    static constexpr std::array<std::string_view, 6> VALUE_FLAGS = { "--layer", "--param", "--start",
        "--stop", "--num", "--dx" };
    static constexpr std::array<std::string_view, 2> BOOL_FLAGS = { "--log", "--decompose" };

    SweepSettings parse(const std::vector<std::string>& tokens) const;
};

/// POSIX shell word splitting without expansion; throws SweepError
/// "could not parse command: ..." on an unclosed quote or trailing backslash.
std::vector<std::string> split_command(std::string_view text);

/// Strict decimal number: optional sign, digits with an optional point,
/// optional exponent. No "nan", "inf", hex, blanks or trailing junk.
/// nullopt when the text is not such a number. `overflow` is set when the
/// text is well formed but its magnitude exceeds the double range.
std::optional<double> parse_decimal_number(std::string_view text, bool* overflow = nullptr);
/// Strict decimal integer: optional sign, then digits. `overflow` as above
/// for values outside the int range.
std::optional<int> parse_decimal_int(std::string_view text, bool* overflow = nullptr);
} // namespace detail

/// Parses one typed sweep command, e.g.
/// "--layer 0 --param temperature --start 77 --stop 400 --num 12".
/// Throws SweepError with a message fit for the user.
SweepSettings parse_sweep_command(std::string_view text);

// ---------------------------------------------------------------------------
// Tables and CSV
// ---------------------------------------------------------------------------

/// "surf" or "surf->end" in the printf-style format `spec`; empty when
/// `surf` is not given.
std::string _val_or_range(
    std::optional<double> surf, std::optional<double> end, std::string_view spec = ".3g");

/// Reference listing of the layers with the indices that --layer takes.
std::string layer_table_text(const std::vector<LayerInput>& layers);

/// Figure-of-merit keys present in the rows, in first-seen order.
std::vector<std::string> fom_columns(const SweepResult& result);

/// Fixed-width text table of a sweep; lines joined by "\n", no final newline.
std::string format_table(const SweepResult& result, std::string_view device = "");

/// The CSV records of a sweep, each ended by "\r\n" (what write_csv writes).
std::string csv_text(const SweepResult& result);

/// Writes the CSV file through a temporary file in the same folder that replaces
/// `path` once complete, so a failure leaves an existing file unchanged. Throws
/// std::filesystem::filesystem_error (an I/O error naming the path) when the
/// file cannot be created, written, closed or put in place.
void write_csv(const SweepResult& result, const std::filesystem::path& path);

} // namespace quorvane
