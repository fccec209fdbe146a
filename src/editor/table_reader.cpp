// SPDX-License-Identifier: MIT
#include "editor/table_reader.hpp"

#include "model/errors.hpp"

#include <fmt/format.h>

#include <cctype>
#include <exception>
#include <limits>
#include <set>
#include <utility>

namespace quorvane::editor {
namespace {

const std::string EMPTY_TEXT;

constexpr std::string_view SUBSTRATE_NOTE =
    "A plain 'substrate' row with no material is ignored. 'substrate: Material' is a semi-infinite rear "
    "reference reservoir: it sets the substrate-side bulk/contact reference, but it is not meshed and no "
    "spatial band bending is solved inside it. Add a finite material layer before the substrate row if "
    "substrate depletion or band bending matters. 'substrate: open' instead makes the rear a zero-field "
    "(floating) boundary -- for a free-standing or fully-screened back, and to match solvers that "
    "terminate at zero field; the reference then comes from the surface contact.";

Problem bad(int row, std::string text)
{
    return Problem { "Bad value", std::move(text), row };
}
Problem missing(int row, std::string text)
{
    return Problem { "Missing value", std::move(text), row };
}

/// A materials file that does not load, reported in a box instead of reaching the crash handling.
Problem database_problem(int row, const std::exception& e)
{
    return Problem { "Materials database",
        fmt::format("The materials database could not be loaded:\n{}", e.what()), row };
}

Problem unknown_material(int row, std::string_view raw, const AliasMap& alias)
{
    return Problem { "Unknown material",
        fmt::format("Material '{}' not recognised.\nTip: check spelling/case. Known examples include: {}",
            raw, known_material_names(alias)),
        row };
}

Problem unknown_substrate(int row, std::string_view raw)
{
    return Problem { "Unknown substrate material",
        fmt::format(
            "Substrate material '{}' not recognised.\nUse e.g. 'substrate: GaAs' or 'substrate: AlGaAs'.",
            raw),
        row };
}

bool is_ternary(const MaterialLike& m)
{
    return lowered(m.type_name()).starts_with("ternary");
}

/// A required or optional number cell; nullopt result with a problem, or the value.
struct CellNumber {
    std::optional<double> value {};
    std::optional<Problem> problem {};
};

CellNumber number_cell(const TableSnapshot& t, int row, int col, std::string_view field, bool required)
{
    const std::string text = t.text(row, col);
    if (text.empty()) {
        if (required)
            return { {}, missing(row, fmt::format("Row {}: {} not entered.", row + 1, field)) };
        return {};
    }
    if (const auto v = parse_number(text))
        return { v, {} };
    return { {}, bad(row, fmt::format("Row {}: {} must be a number (got '{}').", row + 1, field, text)) };
}

/// A number cell that must not hold a negative value.
CellNumber non_negative_cell(const TableSnapshot& t, int row, int col, std::string_view field, bool required)
{
    CellNumber c = number_cell(t, row, col, field, required);
    if (c.value && *c.value < 0.0)
        return { {},
            bad(row,
                fmt::format(
                    "Row {}: {} must not be negative (got '{}').", row + 1, field, t.text(row, col))) };
    return c;
}

/// Whether both ends of a graded value lie in [lo, hi].
bool within(const GradedValue& v, double lo, double hi)
{
    const auto in = [&](double x) {
        return x >= lo && x <= hi;
    };
    return in(v.surface) && (!v.substrate || in(*v.substrate));
}

/// An alloy-fraction cell's problem when a value lies outside 0..100 %.
std::optional<Problem> fraction_range(
    int row, const GradedValue& x, std::string_view what, std::string_view text)
{
    if (within(x, 0.0, 100.0))
        return std::nullopt;
    return bad(row, fmt::format("Row {}: {} must be between 0 and 100 % (got '{}').", row + 1, what, text));
}

/// A doping cell's text: one density or, where `graded`, a pair graded
/// logarithmically unless it says otherwise; no value below zero. `what`
/// names the cell in messages ("p-doping", "substrate n-doping").
std::variant<GradedValue, Problem> doping_value(
    int row, const std::string& text, std::string_view what, bool graded)
{
    const int n = row + 1;
    GradedValue d;
    try {
        d = _parse_gradient_text(text, "ln");
    } catch (const InvalidValueError& e) {
        std::string detail = e.what();
        if (graded && detail.find("Log gradient requires") != std::string::npos)
            detail += ". Use a linear doping gradient to reach 0, e.g. '0/1e18 lin'.";
        return bad(row, fmt::format("Row {}: invalid {} '{}'. {}", n, what, text, detail));
    }
    if (!graded && d.substrate)
        return bad(row, fmt::format("Row {}: {} must be a single value.", n, what));
    if (!within(d, 0.0, std::numeric_limits<double>::infinity()))
        return bad(row, fmt::format("Row {}: {} must not be negative (got '{}').", n, what, text));
    return d;
}

/// The database, loaded once per read on first need.
class LazyDatabase {
public:
    explicit LazyDatabase(const MaterialsAccess& access)
        : access_(access)
    {
    }
    const MaterialDB& get()
    {
        if (!db_)
            db_ = access_.load_database();
        return *db_;
    }

private:
    const MaterialsAccess& access_;
    std::optional<MaterialDB> db_ {};
};

/// A material cell resolved to its canonical name and database record.
struct FoundMaterial {
    std::string canonical;
    const MaterialLike* record;
};

/// The rear material a substrate row names, resolved through the alias map, or its problem.
std::variant<FoundMaterial, Problem> substrate_material(
    int row, const std::string& raw, const MaterialsAccess& materials, LazyDatabase& database)
{
    try {
        const std::optional<std::string> material = normalise_material_name(raw, materials.alias_map());
        if (!material)
            return unknown_substrate(row, raw);
        // The alias map is kept for the whole run; a material that has since
        // left the materials file is unknown, not a crash.
        const MaterialLike* record = database.get().get(*material).get();
        if (!record)
            return unknown_substrate(row, raw);
        return FoundMaterial { *material, record };
    } catch (const std::exception& e) {
        return database_problem(row, e);
    }
}

/// The substrate's single alloy fraction, percent in the cell; a ternary rear needs one.
std::optional<Problem> substrate_alloy_fraction(
    const TableSnapshot& t, int row, const MaterialLike& record, SubstrateInput& sub)
{
    const int n = row + 1;
    const std::string x_text = t.text(row, column::fraction);
    if (!x_text.empty()) {
        GradedValue x;
        try {
            x = _parse_gradient_text(x_text, "lin");
        } catch (const InvalidValueError& e) {
            return bad(
                row, fmt::format("Row {}: invalid substrate alloy fraction '{}'. {}", n, x_text, e.what()));
        }
        if (x.substrate)
            return bad(row, fmt::format("Row {}: substrate alloy fraction must be a single value.", n));
        // A binary material keeps whatever fraction was typed: nothing reads it.
        if (is_ternary(record))
            if (auto p = fraction_range(row, x, "substrate alloy fraction", x_text))
                return p;
        sub.alloy_fraction = x.surface / 100.0;
    }
    if (is_ternary(record) && !sub.alloy_fraction)
        return missing(
            row, fmt::format("Row {}: substrate mole fraction x (%) missing for {}.", n, sub.material));
    return std::nullopt;
}

/// One single-valued doping cell of the substrate row; blank leaves `out` as it is.
std::optional<Problem> substrate_doping(
    const TableSnapshot& t, int row, int col, std::string_view kind, double& out)
{
    const std::string d_text = t.text(row, col);
    if (d_text.empty())
        return std::nullopt;
    std::variant<GradedValue, Problem> d =
        doping_value(row, d_text, fmt::format("substrate {}", kind), false);
    if (auto* p = std::get_if<Problem>(&d))
        return std::move(*p);
    out = std::get<GradedValue>(d).surface;
    return std::nullopt;
}

/// One optional plain number of the substrate row.
std::optional<Problem> substrate_number(
    const TableSnapshot& t, int row, int col, std::string_view what, std::optional<double>& out)
{
    const std::string v_text = t.text(row, col);
    if (v_text.empty())
        return std::nullopt;
    out = parse_number(v_text);
    if (!out)
        return bad(row, fmt::format("Row {}: substrate {} must be a number.", row + 1, what));
    return std::nullopt;
}

SubstrateOutcome parse_substrate(const TableSnapshot& t, int row, std::string_view material_text,
    const MaterialsAccess& materials, LazyDatabase& database)
{
    const std::string text = trimmed(material_text);
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return SubstrateIgnored {};
    const std::string raw = trimmed(std::string_view(text).substr(colon + 1));
    if (raw.empty())
        return missing(row, fmt::format("Row {}: substrate material missing after ':'.", row + 1));
    const std::string raw_lower = lowered(raw);
    if (raw_lower == "open" || raw_lower == "floating" || raw_lower == "none") {
        SubstrateInput open;
        open.material = "";
        open.rear_open = true;
        return open;
    }

    std::variant<FoundMaterial, Problem> found = substrate_material(row, raw, materials, database);
    if (auto* p = std::get_if<Problem>(&found))
        return std::move(*p);
    const auto& [material, record] = std::get<FoundMaterial>(found);
    SubstrateInput sub;
    sub.material = material;
    if (auto p = substrate_alloy_fraction(t, row, *record, sub))
        return *p;
    if (auto p = substrate_doping(t, row, column::p_doping, "p-doping", sub.Na_cm3))
        return *p;
    if (auto p = substrate_doping(t, row, column::n_doping, "n-doping", sub.Nd_cm3))
        return *p;
    if (sub.Na_cm3 > 0.0 && sub.Nd_cm3 > 0.0)
        return bad(row, fmt::format("Row {}: substrate cannot have both p and n doping.", row + 1));
    if (auto p = substrate_number(t, row, column::dopant_depth, "dopant depth", sub.dopant_depth_eV))
        return *p;
    if (auto p = substrate_number(t, row, column::contact_voltage, "contact voltage", sub.contact_voltage_V))
        return *p;
    return sub;
}

/// A graded doping column of a layer row and the fields it fills.
struct DopingColumn {
    int column;
    std::string_view kind; ///< "p-doping" or "n-doping", as messages name it
    double LayerInput::*value;
    std::optional<double> LayerInput::*end;
    std::optional<std::string> LayerInput::*mode;
};
constexpr DopingColumn P_DOPING { column::p_doping, "p-doping", &LayerInput::Na_cm3, &LayerInput::Na_cm3_end,
    &LayerInput::Na_grad_mode };
constexpr DopingColumn N_DOPING { column::n_doping, "n-doping", &LayerInput::Nd_cm3, &LayerInput::Nd_cm3_end,
    &LayerInput::Nd_grad_mode };

/// One walk over the table, top to bottom: each row is skipped, taken as the
/// substrate row or a repeat marker, or read cell by cell into a layer. The
/// first problem ends the walk; the edits made up to it are kept.
class TableWalk {
public:
    TableWalk(const TableSnapshot& t, const TableReadOptions& options, const MaterialsAccess& materials)
        : t_(t)
        , options_(options)
        , materials_(materials)
        , database_(materials)
    {
    }

    std::optional<Problem> read_row(int row)
    {
        const std::string material_text = t_.text(row, column::material);
        if (material_text.empty())
            return std::nullopt;
        if (is_substrate_text(material_text))
            return substrate_row(row, material_text);
        if (material_text == "}" || material_text.ends_with("{"))
            return marker_row(row, material_text);
        return layer_row(row, material_text);
    }

    TableReadOutcome finish(std::optional<Problem> problem)
    {
        if (problem)
            return TableReadOutcome { .edits = std::move(edits_), .result = std::move(*problem) };
        return TableReadOutcome { .edits = std::move(edits_), .result = std::move(read_) };
    }

private:
    std::optional<Problem> substrate_row(int row, const std::string& material_text)
    {
        edits_.tool_tips.push_back({ row, column::material, std::string(SUBSTRATE_NOTE) });
        auto outcome = parse_substrate(t_, row, material_text, materials_, database_);
        if (auto* p = std::get_if<Problem>(&outcome))
            return std::move(*p);
        if (auto* sub = std::get_if<SubstrateInput>(&outcome)) {
            if (read_.substrate)
                return Problem { "Duplicate substrate", "Only one substrate metadata row is allowed.", row };
            read_.substrate = std::move(*sub);
            read_.substrate_row = row;
        }
        return std::nullopt;
    }

    std::optional<Problem> marker_row(int row, const std::string& material_text)
    {
        if (material_text != "}" && !repeat_open_count(material_text))
            return bad(row,
                fmt::format("Row {}: '{}' is not a repeat marker. A repeat block opens with a count, a star "
                            "and a brace, e.g. '4*{{', and closes with '}}'.",
                    row + 1, material_text));
        read_.rows.push_back(LayerRow { .material = material_text, .layer = std::nullopt, .table_row = row });
        return std::nullopt;
    }

    std::optional<Problem> layer_row(int row, const std::string& material_text)
    {
        std::variant<FoundMaterial, Problem> found = look_up_material(row, material_text);
        if (auto* p = std::get_if<Problem>(&found))
            return std::move(*p);
        const auto& [canonical, record] = std::get<FoundMaterial>(found);

        LayerInput L;
        L.material = canonical;
        if (auto p = read_thickness(row, L))
            return p;
        if (auto p = read_alloy_fraction(row, is_ternary(*record), L))
            return p;
        if (is_ternary(*record) && !L.alloy_fraction)
            return missing(
                row, fmt::format("Row {}: Mole fraction x (%) missing for {}.", row + 1, canonical));
        add_material_note(row, L);
        if (auto p = read_doping(row, *record, L))
            return p;
        if (auto p = read_dopant_depth(row, L))
            return p;
        if (auto p = read_mobility(row, L))
            return p;
        if (auto p = read_contact_voltage(row, L))
            return p;
        read_.rows.push_back(LayerRow { .material = canonical, .layer = std::move(L), .table_row = row });
        return std::nullopt;
    }

    /// The canonical name of a material cell (written back when typed
    /// differently) and its record.
    std::variant<FoundMaterial, Problem> look_up_material(int row, const std::string& material_text)
    {
        try {
            const AliasMap& alias = materials_.alias_map();
            const std::optional<std::string> canonical = normalise_material_name(material_text, alias);
            if (!canonical)
                return unknown_material(row, material_text, alias);
            if (*canonical != material_text)
                edits_.texts.push_back({ row, column::material, *canonical });
            const MaterialLike* record = database_.get().get(*canonical).get();
            if (!record)
                return unknown_material(row, material_text, alias);
            return FoundMaterial { *canonical, record };
        } catch (const std::exception& e) {
            return database_problem(row, e);
        }
    }

    std::optional<Problem> read_thickness(int row, LayerInput& L) const
    {
        const CellNumber thickness = non_negative_cell(t_, row, column::thickness, "Thickness (nm)", true);
        if (thickness.problem)
            return thickness.problem;
        L.thickness_nm = *thickness.value;
        return std::nullopt;
    }

    /// A blank cell (no text at all) leaves the fraction not given; a cell
    /// of only white space is read, and refused. Only an alloy, which reads
    /// the fraction, holds it to 0..100 %; a binary material keeps what was typed.
    std::optional<Problem> read_alloy_fraction(int row, bool alloy, LayerInput& L) const
    {
        if (t_.raw(row, column::fraction).empty())
            return std::nullopt;
        const std::string x_text = t_.text(row, column::fraction);
        GradedValue x;
        try {
            x = _parse_gradient_text(x_text, "lin");
        } catch (const InvalidValueError& e) {
            std::string detail = e.what();
            if (detail.find("Log gradient requires") != std::string::npos)
                detail += " Use a linear alloy gradient to reach 0%, e.g. '30/0 lin'.";
            return bad(row, fmt::format("Row {}: invalid alloy fraction '{}'. {}", row + 1, x_text, detail));
        }
        if (alloy)
            if (auto p = fraction_range(row, x, "alloy fraction", x_text))
                return p;
        L.alloy_fraction = x.surface / 100.0;
        if (x.substrate)
            L.alloy_fraction_end = *x.substrate / 100.0;
        L.alloy_grad_mode = x.mode;
        return std::nullopt;
    }

    /// The first row of each material with a note adds it to the notes; every such row gets it as tip.
    void add_material_note(int row, const LayerInput& L)
    {
        if (auto note = _material_model_note(L.material, L.alloy_fraction)) {
            edits_.tool_tips.push_back({ row, column::material, *note });
            if (note_keys_.insert(L.material).second)
                read_.material_notes.push_back(std::move(*note));
        }
    }

    /// The two doping cells, the material's default doping when both are
    /// blank, and the refusal of a layer doped both ways.
    std::optional<Problem> read_doping(int row, const MaterialLike& record, LayerInput& L) const
    {
        const std::string p_text = t_.text(row, column::p_doping);
        const std::string n_text = t_.text(row, column::n_doping);
        for (const DopingColumn& c : { P_DOPING, N_DOPING })
            if (auto p = read_doping_cell(row, c, L))
                return p;
        if (p_text.empty() && n_text.empty() && options_.material_default_doping)
            apply_default_doping(record, L);
        // Both cells stay as typed: the user corrects the one that is wrong.
        if (L.Na_cm3 > 0.0 && L.Nd_cm3 > 0.0)
            return Problem { "Warning",
                fmt::format("Row {}: Simultaneous n and p doping not possible", row + 1), row };
        return std::nullopt;
    }

    /// A doping cell, graded logarithmically unless it says otherwise; blank leaves the fields as they are.
    std::optional<Problem> read_doping_cell(int row, const DopingColumn& c, LayerInput& L) const
    {
        const std::string text = t_.text(row, c.column);
        if (text.empty())
            return std::nullopt;
        std::variant<GradedValue, Problem> d = doping_value(row, text, c.kind, true);
        if (auto* p = std::get_if<Problem>(&d))
            return std::move(*p);
        const GradedValue& v = std::get<GradedValue>(d);
        L.*c.value = v.surface;
        L.*c.end = v.substrate;
        L.*c.mode = v.mode;
        return std::nullopt;
    }

    /// The material's own acceptor or donor density, when it gives exactly one of them.
    static void apply_default_doping(const MaterialLike& record, LayerInput& L)
    {
        const auto default_of = [&](std::string_view key) {
            try {
                return record.get(key);
            } catch (const Error&) {
                return 0.0;
            }
        };
        const double na = default_of("NA_cm3");
        const double nd = default_of("ND_cm3");
        if (na > 0.0 && !(nd > 0.0))
            L.Na_cm3 = na;
        else if (nd > 0.0 && !(na > 0.0))
            L.Nd_cm3 = nd;
    }

    /// Any number: a negative binding energy is a level above the band edge.
    std::optional<Problem> read_dopant_depth(int row, LayerInput& L) const
    {
        const CellNumber depth = number_cell(t_, row, column::dopant_depth, "Dopant depth (eV)", false);
        L.dopant_depth_eV = depth.value;
        return depth.problem;
    }

    /// The mobility cell names the electron mobility of an n layer and the
    /// hole mobility of a p layer; an undoped layer does not read it.
    std::optional<Problem> read_mobility(int row, LayerInput& L) const
    {
        const auto mobility = [&](std::string_view label, std::optional<double>& field) {
            const CellNumber mu = non_negative_cell(t_, row, column::mobility, label, false);
            field = mu.value;
            return mu.problem;
        };
        if (options_.barrier_text == "photoresponse")
            return mobility("Mobility", L.mu_n_cm2Vs);
        if (L.Nd_cm3 > 0.0)
            return mobility("Electron mobility", L.mu_n_cm2Vs);
        if (L.Na_cm3 > 0.0)
            return mobility("Hole mobility", L.mu_p_cm2Vs);
        return std::nullopt;
    }

    std::optional<Problem> read_contact_voltage(int row, LayerInput& L) const
    {
        const std::string v_text = t_.text(row, column::contact_voltage);
        if (v_text.empty())
            return std::nullopt;
        L.Ef_eV = parse_number(v_text);
        if (!L.Ef_eV)
            return bad(
                row, fmt::format("Row {}: Layer voltage must be a number (got '{}').", row + 1, v_text));
        return std::nullopt;
    }

    const TableSnapshot& t_;
    const TableReadOptions& options_;
    const MaterialsAccess& materials_;
    LazyDatabase database_;
    TableEdits edits_ {};
    TableRead read_ {};
    std::set<std::string> note_keys_ {}; ///< materials whose note is already in the notes
};

} // namespace

const std::string& TableSnapshot::raw(int row, int col) const
{
    if (row < 0 || row >= row_count() || col < 0)
        return EMPTY_TEXT;
    const auto& r = cells[static_cast<std::size_t>(row)];
    if (col >= static_cast<int>(r.size()))
        return EMPTY_TEXT;
    return r[static_cast<std::size_t>(col)];
}

std::string_view substrate_reference_note()
{
    return SUBSTRATE_NOTE;
}

bool is_substrate_text(std::string_view material_text)
{
    const std::string folded = lowered(trimmed(material_text));
    if (!folded.starts_with("substrate"))
        return false;
    std::size_t i = std::string_view("substrate").size();
    while (i < folded.size() && std::isspace(static_cast<unsigned char>(folded[i])))
        ++i;
    return i == folded.size() ? i == std::string_view("substrate").size() : folded[i] == ':';
}

SubstrateOutcome _parse_substrate_row(
    const TableSnapshot& table, int row, std::string_view material_text, const MaterialsAccess& materials)
{
    LazyDatabase database(materials);
    return parse_substrate(table, row, material_text, materials, database);
}

TableReadOutcome read_layer_table(
    const TableSnapshot& t, const TableReadOptions& options, const MaterialsAccess& materials)
{
    TableWalk walk(t, options, materials);
    for (int row = 0; row < t.row_count(); ++row)
        if (auto problem = walk.read_row(row))
            return walk.finish(std::move(*problem));
    return walk.finish(std::nullopt);
}

} // namespace quorvane::editor
