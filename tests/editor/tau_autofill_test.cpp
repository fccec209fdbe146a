// SPDX-License-Identifier: MIT
#include "editor/tau_autofill.hpp"
#include "model/errors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::editor;

namespace {

struct Table {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::tuple<double, double>> calls; // (N, x)

    TauAutofillContext ctx(
        std::string barrier = "photoresponse", TauAutofillSettings s = { .auto_fill_tau_from_doping = true })
    {
        TauAutofillContext c;
        c.photocathode_edition = true;
        c.illumination = s;
        c.barrier_text = barrier;
        c.row_count = static_cast<int>(cells.size());
        c.cell_text = [this](int r, int col) {
            const auto& row = cells[static_cast<std::size_t>(r)];
            return col < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(col)] : std::string();
        };
        c.set_table_text = [this](int r, int col, const std::string& t) {
            auto& row = cells[static_cast<std::size_t>(r)];
            row.resize(std::max<std::size_t>(row.size(), static_cast<std::size_t>(col) + 1));
            row[static_cast<std::size_t>(col)] = t;
        };
        c.lifetime_model = [this] {
            return [this](double N, double tau_ref, double x, std::optional<double>) {
                calls.emplace_back(N, x);
                EXPECT_DOUBLE_EQ(tau_ref, 3.3e-08);
                // A simple decreasing model: 1e18 -> 0.5, 1e16 -> 50, plus 10 per unit x.
                return 5e17 / N + 10.0 * x;
            };
        };
        return c;
    }
    std::string tau(int r) const
    {
        const auto& row = cells[static_cast<std::size_t>(r)];
        return row.size() > 8 ? row[8] : std::string("<unset>");
    }
};

std::vector<std::string> row(
    std::string mat, std::string x, std::string na, std::string nd, std::string tau = "keep")
{
    return { mat, "10", x, na, nd, "", "", "", tau };
}

} // namespace

TEST(TauAutofill, SwitchedOffLeavesTheTableAlone)
{
    Table t { { row("GaAs", "", "1e18", "") }, {} };
    auto c = t.ctx();
    c.photocathode_edition = false; // the standard build
    autofill_tau_multipliers_if_needed(c);
    auto d = t.ctx("schottky");
    autofill_tau_multipliers_if_needed(d);
    auto e = t.ctx("photoresponse", { .auto_fill_tau_from_doping = false });
    autofill_tau_multipliers_if_needed(e);
    auto f = t.ctx();
    f.illumination.reset();
    autofill_tau_multipliers_if_needed(f);
    EXPECT_EQ(t.tau(0), "keep");
    EXPECT_TRUE(t.calls.empty());
}

TEST(TauAutofill, RowsAsTheColumnShowsThem)
{
    Table t { {
                  row("GaAs", "", "1e18", ""), // 0: plain
                  row("AlGaAs", "30", "", "5e17"), // 1: x = 0.3
                  row("AlGaAs", "10/30", "1e18", ""), // 2: graded by fraction
                  row("GaAs", "", "1e16/1e18", ""), // 3: graded doping
                  row("GaAs", "", "0/1e18", ""), // 4: "ln" fails on the zero end: skipped
                  row("GaAs", "", "0/1e18 lin", ""), // 5: substrate side takes the surface doping
                  row("GaAs", "", "1e18/0 lin", ""), // 6: surface 0
                  row("AlGaAs", "0/30", "1e18", ""), // 7: fraction unparsable under ln: 0 %, not graded
                  row("AlGaAs", "-5", "1e18", ""), // 8: negative fraction counts as 0
                  row("3 * {", "", "1e18", ""), // 9: repeat opener
                  row("}", "", "1e18", ""), // 10: repeat closer
                  row("", "", "1e18", ""), // 11: blank material
                  row("substrate: GaAs", "", "", "1e18"), // 12: substrate rows get one too
                  row("GaAs", "", "abc", "-1"), // 13: nothing usable: skipped
              },
        {} };
    autofill_tau_multipliers_if_needed(t.ctx());
    const std::map<int, std::string> want = {
        { 0, "0.5" },
        { 1, "4" },
        { 2, "1.5/3.5 ln" },
        { 3, "50/0.5 ln" },
        { 4, "keep" },
        { 5, "0.5/0.5 ln" },
        { 6, "0.5/0 ln" },
        { 7, "0.5" },
        { 8, "0.5" },
        { 9, "keep" },
        { 10, "keep" },
        { 11, "keep" },
        { 12, "0.5" },
        { 13, "keep" },
    };
    for (const auto& [r, w] : want)
        EXPECT_EQ(t.tau(r), w) << "row " << r;
}

TEST(TauAutofill, ReferenceLifetimeDefaultsWhenZero)
{
    Table t { { row("GaAs", "", "1e18", "") }, {} };
    autofill_tau_multipliers_if_needed(
        t.ctx("photoresponse", { .auto_fill_tau_from_doping = true, .tau_eff_s = 0.0 }));
    EXPECT_EQ(t.tau(0), "0.5");
}
