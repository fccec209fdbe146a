// SPDX-License-Identifier: MIT
// The materials database: material records (binary materials with fixed
// parameters, ternary alloys with parameter curves over the alloy fraction),
// parameter-key canonicalisation, the JSON loader with its legacy material
// names, and where the shipped and per-user files live.
//
// Typical use:
//   const MaterialDB mats = load_materials_database(MATERIALS_FILENAME);
//   double eg = mats.at("GaAs").get("Eg_eV");           // binary: x ignored
//   double eg_x = mats.at("AlGaAs").get("eg", 0.3);     // ternary: x required
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane {

/// Bare name of the materials database; every caller loads exactly this name.
inline constexpr std::string_view MATERIALS_FILENAME = "materials.json";
/// Per-user data folder name (also the product name).
inline constexpr std::string_view APP_DIR_NAME = "Quorvane";
/// Value of the file's "format" key.
inline constexpr std::string_view MATERIALS_FORMAT = "tarvex-materials";

namespace detail {

/// The 21 required parameters of a binary material, in field order.
inline constexpr std::string_view BINARY_PARAMS[] = { "Eg_eV", "dec_eV", "eps_r", "me", "val", "mh", "mlh",
    "Ed_eV", "Ea_eV", "Edd_eV", "Eda_eV", "ND_cm3", "NA_cm3", "Ndd_cm3", "Nda_cm3", "mu_e", "mu_h", "tau_e",
    "tau_h", "pol", "abs_" };
/// Same set as BINARY_PARAMS: the canonical parameter names (case-sensitive).
inline constexpr const auto& CANONICAL_KEYS = BINARY_PARAMS;
/// Optional parameters (ionisation and the valence density-of-states mass on
/// binaries; band-gap narrowing on both kinds).
inline constexpr std::string_view OPTIONAL_BINARY_PARAMS[] = { "Ed_ref_cm3", "Ea_ref_cm3", "ioniz_c",
    "bgn_N0_cm3", "bgn_A_eV", "bgn_dEg_max_eV", "mh_dos" };
/// Short file keys (lower case) to canonical names.
inline constexpr std::pair<std::string_view, std::string_view> PELSOR_TO_CANON[] = { { "eg", "Eg_eV" },
    { "dec", "dec_eV" }, { "er", "eps_r" }, { "me", "me" }, { "val", "val" }, { "mh", "mh" },
    { "mlh", "mlh" }, { "ed", "Ed_eV" }, { "ea", "Ea_eV" }, { "edd", "Edd_eV" }, { "eda", "Eda_eV" },
    { "emo", "mu_e" }, { "hmo", "mu_h" }, { "tn", "tau_e" }, { "tp", "tau_h" }, { "pol", "pol" },
    { "al", "abs_" } };
/// Further accepted spellings (case-sensitive as written) to canonical names.
inline constexpr std::pair<std::string_view, std::string_view> EXTRA_ALIASES[] = { { "Eg", "Eg_eV" },
    { "EgEV", "Eg_eV" }, { "dec", "dec_eV" }, { "dec_eV", "dec_eV" }, { "er", "eps_r" }, { "eps", "eps_r" },
    { "epsr", "eps_r" }, { "mu_n", "mu_e" }, { "mu_p", "mu_h" }, { "mu_e", "mu_e" }, { "mu_h", "mu_h" },
    { "mue", "mu_e" }, { "muh", "mu_h" }, { "tau_n", "tau_e" }, { "tau_p", "tau_h" }, { "tn", "tau_e" },
    { "tp", "tau_h" }, { "abs", "abs_" }, { "alpha", "abs_" } };
/// Legacy material names to current ones.
inline constexpr std::pair<std::string_view, std::string_view> NAME_ALIASES[] = { { "MnTe", "MnTe_NiAs" },
    { "B8-MnTe", "MnTe_NiAs" }, { "B8-MgTe", "MgTe_NiAs" } };

} // namespace detail

/// One quadratic piece y = a0 + a1*x + a2*x^2 on [xmin, xmax].
struct QuadSegment {
    double xmin = 0.0;
    double xmax = 0.0;
    double a0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    /// The polynomial at x, whether or not x lies in [xmin, xmax].
    double operator()(double x) const { return (a0 + a1 * x) + (a2 * x) * x; }

    bool operator==(const QuadSegment&) const = default;
};

/// A parameter curve over the alloy fraction, made of quadratic segments in
/// their given order (not sorted or checked).
struct PiecewiseQuadratic {
    /// How far outside its bounds a segment still contains x.
    static constexpr double TOLERANCE = 1e-12;

    std::vector<QuadSegment> segments {};

    /// Value at x: x clamped to [0, 1] (NaN passes); the first segment that
    /// contains x within TOLERANCE decides; otherwise the first segment's
    /// polynomial below its xmin, else the last segment's. Throws LookupError
    /// (out of range) for a curve without segments.
    double operator()(double x) const;
    /// The segment whose polynomial gives the value at x (x clamped as above).
    /// Throws LookupError for a curve without segments.
    const QuadSegment& segment_at(double x) const;

    bool operator==(const PiecewiseQuadratic&) const = default;
};

/// Kind of a material record.
enum class MaterialKind {
    Binary, ///< fixed parameters (BinaryMaterial)
    Ternary, ///< parameter curves over the alloy fraction (TernaryMaterial)
};

class BinaryMaterial;
class TernaryMaterial;

/// Interface of every material record. Records are immutable.
class MaterialLike {
public:
    virtual ~MaterialLike() = default;

    virtual const std::string& name() const = 0;
    virtual const std::string& family() const = 0;
    /// The file's "description".
    virtual const std::string& comment() const = 0;
    virtual MaterialKind kind() const = 0;
    /// Record type name, "BinaryMaterial" or "TernaryMaterial" (the structure
    /// editor treats a material as ternary when this, lower-cased, starts with "ternary").
    virtual std::string_view type_name() const = 0;
    /// Insulator flag of a binary material; false for a ternary (it has none).
    virtual bool is_insulator() const = 0;

    /// The parameter named by `key` (canonicalised by _canon_key), at
    /// composition `x` for a ternary. Errors: LookupError for a parameter the
    /// material lacks; InvalidValueError for an unset optional parameter, a
    /// text field, or a ternary curve asked without composition.
    virtual double get(std::string_view key, std::optional<double> x = std::nullopt) const = 0;
    /// The value `get` would return, or nullopt where `get` would throw
    /// (absent or unset parameter, text field, ternary curve without
    /// composition). Never throws for a missing key: the look-up of optional
    /// parameters on the solve path.
    virtual std::optional<double> find(
        std::string_view key, std::optional<double> x = std::nullopt) const = 0;

    bool is_ternary() const { return kind() == MaterialKind::Ternary; }
    /// This record as a binary / ternary material, or nullptr.
    const BinaryMaterial* as_binary() const;
    const TernaryMaterial* as_ternary() const;

protected:
    MaterialLike() = default;
    MaterialLike(const MaterialLike&) = default;
    MaterialLike& operator=(const MaterialLike&) = default;
};

/// Fields of a binary material in record order (see the parameter table of
/// the materials file for units).
struct BinaryMaterialFields {
    std::string name {};
    std::string comment {};
    std::string family {};
    bool is_insulator = false;
    double Eg_eV = 0.0; ///< band gap at 300 K, eV
    double dec_eV = 0.0; ///< conduction-band offset on the common energy scale, eV
    double eps_r = 0.0; ///< static relative permittivity
    double me = 0.0; ///< electron effective mass (per valley, DOS), m0
    double val = 0.0; ///< conduction-band valley degeneracy
    double mh = 0.0; ///< heavy-hole mass, m0
    double mlh = 0.0; ///< light-hole mass, m0
    double Ed_eV = 0.0; ///< donor binding energy, eV
    double Ea_eV = 0.0; ///< acceptor binding energy, eV
    double Edd_eV = 0.0; ///< further donor level binding energy, eV
    double Eda_eV = 0.0; ///< further acceptor level binding energy, eV
    double ND_cm3 = 0.0; ///< the material's own donor density, cm^-3
    double NA_cm3 = 0.0; ///< the material's own acceptor density, cm^-3
    double Ndd_cm3 = 0.0;
    double Nda_cm3 = 0.0;
    double mu_e = 0.0; ///< electron mobility, cm^2/Vs
    double mu_h = 0.0; ///< hole mobility, cm^2/Vs
    double tau_e = 0.0;
    double tau_h = 0.0;
    double pol = 0.0;
    double abs_ = 0.0;
    std::optional<double> Ed_ref_cm3 {}; ///< donor Mott reference density, cm^-3
    std::optional<double> Ea_ref_cm3 {}; ///< acceptor Mott reference density, cm^-3
    std::optional<double> ioniz_c {}; ///< full-ionisation blend exponent
    std::optional<double> bgn_N0_cm3 {}; ///< band-gap-narrowing onset, cm^-3
    std::optional<double> bgn_A_eV {}; ///< narrowing per decade above the onset, eV
    std::optional<double> bgn_dEg_max_eV {}; ///< narrowing cap, eV
    /// Valence density-of-states mass, m0. Where the band-edge masses mh and mlh
    /// (which the quantum channels use) do not reproduce the measured valence
    /// density of states, this replaces (mh^1.5 + mlh^1.5)^(2/3) in Nv.
    std::optional<double> mh_dos {};

    bool operator==(const BinaryMaterialFields&) const = default;
};

/// A material with fixed parameters; `get` ignores the composition.
///   BinaryMaterial m({.name = "GaAs", .comment = "", .family = "GaAs", .Eg_eV = 1.424, ...});
class BinaryMaterial final : public MaterialLike {
public:
    explicit BinaryMaterial(BinaryMaterialFields fields);

    const BinaryMaterialFields& fields() const { return f_; }

    const std::string& name() const override { return f_.name; }
    const std::string& family() const override { return f_.family; }
    const std::string& comment() const override { return f_.comment; }
    MaterialKind kind() const override { return MaterialKind::Binary; }
    std::string_view type_name() const override { return "BinaryMaterial"; }
    bool is_insulator() const override { return f_.is_insulator; }
    /// Any required parameter, a set optional one, or "is_insulator" (1.0/0.0).
    double get(std::string_view key, std::optional<double> x = std::nullopt) const override;
    std::optional<double> find(std::string_view key, std::optional<double> x = std::nullopt) const override;

private:
    BinaryMaterialFields f_;
};

/// Curves keyed by parameter name.
using CurveMap = std::map<std::string, PiecewiseQuadratic, std::less<>>;

/// Fields of a ternary alloy in record order.
struct TernaryMaterialFields {
    std::string name {};
    std::string family {};
    std::string comment {};
    double ND_cm3 = 0.0;
    double NA_cm3 = 0.0;
    double Ndd_cm3 = 0.0;
    double Nda_cm3 = 0.0;
    CurveMap curves {}; ///< keyed by canonical name
    CurveMap raw_curves {}; ///< the same curves keyed by short key (see raw_curves_for)
    std::optional<double> bgn_N0_cm3 {};
    std::optional<double> bgn_A_eV {};
    std::optional<double> bgn_dEg_max_eV {};

    bool operator==(const TernaryMaterialFields&) const = default;
};

/// A ternary alloy; every parameter except the doping values and the
/// narrowing coefficients needs a composition.
class TernaryMaterial final : public MaterialLike {
public:
    explicit TernaryMaterial(TernaryMaterialFields fields);
    TernaryMaterial(const TernaryMaterial& other);
    TernaryMaterial& operator=(const TernaryMaterial& other);

    const TernaryMaterialFields& fields() const { return f_; }

    const std::string& name() const override { return f_.name; }
    const std::string& family() const override { return f_.family; }
    const std::string& comment() const override { return f_.comment; }
    MaterialKind kind() const override { return MaterialKind::Ternary; }
    std::string_view type_name() const override { return "TernaryMaterial"; }
    bool is_insulator() const override { return false; }
    double get(std::string_view key, std::optional<double> x = std::nullopt) const override;
    std::optional<double> find(std::string_view key, std::optional<double> x = std::nullopt) const override;

    /// The short-key map for canonical `curves`: every short key whose
    /// canonical name has a curve, with that curve.
    static CurveMap raw_curves_for(const CurveMap& curves);

private:
    void index_curves();
    /// The curve `key` names (by its table index `id` or canonical name, else
    /// by its raw short key), or nullptr.
    const PiecewiseQuadratic* curve_for(int id, std::string_view canon, std::string_view key) const;

    TernaryMaterialFields f_;
    /// Curves of the 21 standard parameters by their index, for per-node queries.
    std::array<const PiecewiseQuadratic*, std::size(detail::BINARY_PARAMS)> dense_ {};
};

namespace detail {

/// Name -> material map in file order that also resolves legacy names on
/// lookup. Iteration, size and names() show stored materials only.
class MaterialDB {
public:
    using Entry = std::pair<std::string, std::shared_ptr<const MaterialLike>>;

    /// Legacy name -> current name (the loader sets NAME_ALIASES).
    std::map<std::string, std::string, std::less<>> aliases {};

    /// The material stored under `name`, else under its legacy mapping; throws
    /// LookupError "Material '{name}' not found in the materials database."
    const MaterialLike& at(std::string_view name) const;
    const MaterialLike& operator[](std::string_view name) const { return at(name); }
    /// As at(), but nullptr (or `fallback`) instead of failing.
    std::shared_ptr<const MaterialLike> get(
        std::string_view name, std::shared_ptr<const MaterialLike> fallback = nullptr) const;
    /// True for a stored name and for a legacy name whose target is stored.
    bool contains(std::string_view name) const;

    /// Stores (or replaces in place, keeping its position) a material; no
    /// alias resolution.
    void set(std::string name, std::shared_ptr<const MaterialLike> material);
    /// Removes a stored name; returns whether it was there.
    bool erase(std::string_view name);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<std::string> names() const;
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    /// Hash of names that also takes string_view keys, so look-ups build no string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept
        {
            return std::hash<std::string_view> {}(s);
        }
    };

    const Entry* find_entry(std::string_view name) const;
    std::vector<Entry> entries_ {}; ///< in the order names first appeared
    /// Stored name -> its position in entries_, so that look-up and
    /// replacement do not scan the list (files hold tens of thousands).
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_ {};
};

} // namespace detail

/// The loaded database (the `_MaterialDB` of the file format).
using MaterialDB = detail::MaterialDB;

/// Reads and parses the materials file afresh (path resolved by
/// _resolve_resource_path), builds every record, maps legacy names and ties
/// GaAs / SIGaAs gaps to AlGaAs's gap curve at x = 0. Throws
/// MissingFileError, InvalidValueError or LookupError with the file's
/// messages (Error for a path that is a folder or cannot be read); no partial
/// map is returned.
MaterialDB load_materials_database(const std::filesystem::path& path);

// ---- File locations and the per-user copy ----

/// Whether the program runs as the packaged application (build marker
/// QUORVANE_PACKAGED_BUILD); a development build never does.
bool is_frozen();
/// Per-user data folder: $XDG_DATA_HOME/Quorvane or ~/.local/share/Quorvane on
/// Linux (an empty XDG_DATA_HOME counts as unset), ~/Library/Application
/// Support/Quorvane on macOS, %APPDATA%\Quorvane on Windows. Not created.
std::filesystem::path user_materials_dir();
/// user_materials_dir() / "materials.json".
std::filesystem::path user_materials_path();
/// First existing candidate for "materials.json", else the bare name.
std::filesystem::path bundled_materials_path();
/// Integer "revision" of the shipped file (or of `path`, taken literally);
/// 0 on any failure.
long long materials_revision(const std::optional<std::filesystem::path>& path = std::nullopt);

struct SeedUserMaterialsOptions {
    bool overwrite = false; ///< replace an existing per-user copy (backing it up first)
};

struct SeedUserMaterialsResult {
    std::filesystem::path path {}; ///< the per-user copy
    std::string action {}; ///< "created", "replaced" or "kept"
    /// The backup "materials.json.bak" beside the copy when one exists after
    /// the call (empty otherwise), and whether this call wrote it.
    std::filesystem::path backup {};
    bool backup_written = false;
    /// Where a different, earlier backup was moved before this call wrote its
    /// own ("materials.json.bak.N"); empty when there was none.
    std::filesystem::path earlier_backup {};
};

/// Creates (or with overwrite refreshes) the per-user copy from the shipped
/// file. Before a copy is replaced it is backed up to "materials.json.bak",
/// unless it is byte for byte the shipped file: a second reset must not
/// replace the backup of the user's edits by the defaults. An earlier backup
/// that differs from the new one is not replaced but renamed to the first
/// free "materials.json.bak.N", so no backup of edits is ever lost. The copy and its
/// backup keep the source's timestamps and are owner-writable; each is
/// written to a temporary file in the folder and renamed into place, so a
/// failure never leaves a truncated file. Throws MissingFileError "bundled
/// materials database not found: {path}" when there is no shipped file, Error
/// for a failing folder or copy.
SeedUserMaterialsResult seed_user_materials(SeedUserMaterialsOptions opts = {});

namespace detail {

/// Test seams for the location logic. Unset members use the real values.
struct LocationOverrides {
    std::optional<bool> frozen {};
    std::optional<std::filesystem::path> executable_path {}; ///< empty path: not known
    std::optional<std::filesystem::path> argv0 {}; ///< empty path: no argument
    std::optional<std::filesystem::path> resource_dir {}; ///< the shipped-resource folder
};
/// Replaces the overrides (pass {} to restore the real values).
void set_location_overrides(LocationOverrides o);

} // namespace detail

} // namespace quorvane
