// SPDX-License-Identifier: MIT
#include "editor/table_reader.hpp"

#include "model/errors.hpp"

#include <fmt/format.h>

#include <cctype>
#include <exception>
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

SubstrateOutcome parse_substrate(const TableSnapshot& t, int row, std::string_view material_text,
    const MaterialsAccess& materials, LazyDatabase& database)
{
    const int n = row + 1;
    const std::string text = trimmed(material_text);
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return SubstrateIgnored {};
    const std::string raw = trimmed(std::string_view(text).substr(colon + 1));
    if (raw.empty())
        return missing(row, fmt::format("Row {}: substrate material missing after ':'.", n));
    const std::string raw_lower = lowered(raw);
    if (raw_lower == "open" || raw_lower == "floating" || raw_lower == "none") {
        SubstrateInput open;
        open.material = "";
        open.rear_open = true;
        return open;
    }

    std::optional<std::string> material;
    const MaterialLike* record = nullptr;
    try {
        material = normalise_material_name(raw, materials.alias_map());
        if (!material)
            return unknown_substrate(row, raw);
        record = database.get().get(*material).get();
    } catch (const std::exception& e) {
        return database_problem(row, e);
    }
    // The alias map is kept for the whole run; a material that has since
    // left the materials file is unknown, not a crash.
    if (!record)
        return unknown_substrate(row, raw);

    SubstrateInput sub;
    sub.material = *material;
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
        sub.alloy_fraction = x.surface / 100.0;
    }
    if (is_ternary(*record) && !sub.alloy_fraction)
        return missing(
            row, fmt::format("Row {}: substrate mole fraction x (%) missing for {}.", n, *material));

    const auto doping = [&](int col, std::string_view kind, double& out) -> std::optional<Problem> {
        const std::string d_text = t.text(row, col);
        if (d_text.empty())
            return std::nullopt;
        GradedValue d;
        try {
            d = _parse_gradient_text(d_text, "ln");
        } catch (const InvalidValueError& e) {
            return bad(row, fmt::format("Row {}: invalid substrate {} '{}'. {}", n, kind, d_text, e.what()));
        }
        if (d.substrate)
            return bad(row, fmt::format("Row {}: substrate {} must be a single value.", n, kind));
        out = d.surface;
        return std::nullopt;
    };
    if (auto p = doping(column::p_doping, "p-doping", sub.Na_cm3))
        return *p;
    if (auto p = doping(column::n_doping, "n-doping", sub.Nd_cm3))
        return *p;
    if (sub.Na_cm3 > 0.0 && sub.Nd_cm3 > 0.0)
        return bad(row, fmt::format("Row {}: substrate cannot have both p and n doping.", n));

    const auto plain = [&](int col, std::string_view what,
                           std::optional<double>& out) -> std::optional<Problem> {
        const std::string v_text = t.text(row, col);
        if (v_text.empty())
            return std::nullopt;
        out = parse_number(v_text);
        if (!out)
            return bad(row, fmt::format("Row {}: substrate {} must be a number.", n, what));
        return std::nullopt;
    };
    if (auto p = plain(column::dopant_depth, "dopant depth", sub.dopant_depth_eV))
        return *p;
    if (auto p = plain(column::contact_voltage, "contact voltage", sub.contact_voltage_V))
        return *p;
    return sub;
}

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
    TableReadOutcome out { .edits = {}, .result = TableRead {} };
    TableRead read;
    std::set<std::string> note_keys;
    LazyDatabase database(materials);
    const auto stop = [&](Problem p) {
        out.result = std::move(p);
        return std::move(out);
    };

    for (int row = 0; row < t.row_count(); ++row) {
        const int n = row + 1;
        const std::string material_text = t.text(row, column::material);
        if (material_text.empty())
            continue;

        if (is_substrate_text(material_text)) {
            out.edits.tool_tips.push_back({ row, column::material, std::string(SUBSTRATE_NOTE) });
            auto outcome = parse_substrate(t, row, material_text, materials, database);
            if (auto* p = std::get_if<Problem>(&outcome))
                return stop(std::move(*p));
            if (auto* sub = std::get_if<SubstrateInput>(&outcome)) {
                if (read.substrate)
                    return stop(Problem {
                        "Duplicate substrate", "Only one substrate metadata row is allowed.", row });
                read.substrate = std::move(*sub);
            }
            continue;
        }

        if (material_text == "}" || material_text.ends_with("{")) {
            if (material_text != "}" && !repeat_open_count(material_text))
                return stop(bad(row,
                    fmt::format(
                        "Row {}: '{}' is not a repeat marker. A repeat block opens with a count, a star "
                        "and a brace, e.g. '4*{{', and closes with '}}'.",
                        n, material_text)));
            read.rows.push_back(
                LayerRow { .material = material_text, .layer = std::nullopt, .table_row = row });
            continue;
        }

        std::optional<std::string> canonical;
        const MaterialLike* record = nullptr;
        try {
            const AliasMap& alias = materials.alias_map();
            canonical = normalise_material_name(material_text, alias);
            if (!canonical)
                return stop(unknown_material(row, material_text, alias));
            if (*canonical != material_text)
                out.edits.texts.push_back({ row, column::material, *canonical });
            record = database.get().get(*canonical).get();
            if (!record)
                return stop(unknown_material(row, material_text, alias));
        } catch (const std::exception& e) {
            return stop(database_problem(row, e));
        }

        LayerInput L;
        L.material = *canonical;
        const CellNumber thickness = number_cell(t, row, column::thickness, "Thickness (nm)", true);
        if (thickness.problem)
            return stop(*thickness.problem);
        L.thickness_nm = *thickness.value;

        if (!t.raw(row, column::fraction).empty()) {
            const std::string x_text = t.text(row, column::fraction);
            try {
                const GradedValue x = _parse_gradient_text(x_text, "lin");
                L.alloy_fraction = x.surface / 100.0;
                if (x.substrate)
                    L.alloy_fraction_end = *x.substrate / 100.0;
                L.alloy_grad_mode = x.mode;
            } catch (const InvalidValueError& e) {
                std::string detail = e.what();
                if (detail.find("Log gradient requires") != std::string::npos)
                    detail += " Use a linear alloy gradient to reach 0%, e.g. '30/0 lin'.";
                return stop(
                    bad(row, fmt::format("Row {}: invalid alloy fraction '{}'. {}", n, x_text, detail)));
            }
        }

        if (is_ternary(*record) && !L.alloy_fraction)
            return stop(
                missing(row, fmt::format("Row {}: Mole fraction x (%) missing for {}.", n, *canonical)));

        if (auto note = _material_model_note(*canonical, L.alloy_fraction)) {
            out.edits.tool_tips.push_back({ row, column::material, *note });
            if (note_keys.insert(*canonical).second)
                read.material_notes.push_back(std::move(*note));
        }

        const std::string p_text = t.text(row, column::p_doping);
        const std::string n_text = t.text(row, column::n_doping);
        if (!p_text.empty()) {
            try {
                const GradedValue p = _parse_gradient_text(p_text, "ln");
                L.Na_cm3 = p.surface;
                L.Na_cm3_end = p.substrate;
                L.Na_grad_mode = p.mode;
            } catch (const InvalidValueError&) {
                return stop(bad(row, fmt::format("Row {}: invalid p-doping '{}'.", n, p_text)));
            }
        }
        if (!n_text.empty()) {
            try {
                const GradedValue d = _parse_gradient_text(n_text, "ln");
                L.Nd_cm3 = d.surface;
                L.Nd_cm3_end = d.substrate;
                L.Nd_grad_mode = d.mode;
            } catch (const InvalidValueError&) {
                return stop(bad(row, fmt::format("Row {}: invalid n-doping '{}'.", n, n_text)));
            }
        }
        if (p_text.empty() && n_text.empty() && options.material_default_doping) {
            const auto default_of = [&](std::string_view key) {
                try {
                    return record->get(key);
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
        // Both cells stay as typed: the user corrects the one that is wrong.
        if (L.Na_cm3 > 0.0 && L.Nd_cm3 > 0.0)
            return stop(Problem {
                "Warning", fmt::format("Row {}: Simultaneous n and p doping not possible", n), row });

        const CellNumber depth = number_cell(t, row, column::dopant_depth, "Dopant depth (eV)", false);
        if (depth.problem)
            return stop(*depth.problem);
        L.dopant_depth_eV = depth.value;

        const auto mobility = [&](std::string_view label,
                                  std::optional<double>& field) -> std::optional<Problem> {
            const CellNumber mu = number_cell(t, row, column::mobility, label, false);
            field = mu.value;
            return mu.problem;
        };
        std::optional<Problem> mu_problem;
        if (options.barrier_text == "photoresponse")
            mu_problem = mobility("Mobility", L.mu_n_cm2Vs);
        else if (L.Nd_cm3 > 0.0)
            mu_problem = mobility("Electron mobility", L.mu_n_cm2Vs);
        else if (L.Na_cm3 > 0.0)
            mu_problem = mobility("Hole mobility", L.mu_p_cm2Vs);
        if (mu_problem)
            return stop(*mu_problem);

        const std::string v_text = t.text(row, column::contact_voltage);
        if (!v_text.empty()) {
            L.Ef_eV = parse_number(v_text);
            if (!L.Ef_eV)
                return stop(
                    bad(row, fmt::format("Row {}: Layer voltage must be a number (got '{}').", n, v_text)));
        }

        read.rows.push_back(LayerRow { .material = *canonical, .layer = std::move(L), .table_row = row });
    }
    out.result = std::move(read);
    return out;
}

} // namespace quorvane::editor
