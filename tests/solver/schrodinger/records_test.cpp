// SPDX-License-Identifier: MIT
// Region record accessors with and without an electron channel.
#include "solver/schrodinger/region.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

using namespace quorvane;

static_assert(!std::is_copy_assignable_v<SchrodingerChannelResult>, "channel records are immutable");
static_assert(
    !std::is_copy_assignable_v<SchrodingerRegionResult>, "region records are not replaced in place");

namespace {

SchrodingerChannelResult channel(const std::string& key, std::size_t levels, std::size_t M, bool with_density)
{
    const bool hole = key != "electron";
    std::vector<double> rel(levels), abs_(levels);
    WaveFunctions psi(levels, M);
    for (std::size_t j = 0; j < levels; ++j) {
        rel[j] = 0.01 * static_cast<double>(j + 1);
        abs_[j] = hole ? -rel[j] : rel[j];
        psi(j, 1) = 1.0;
    }
    return SchrodingerChannelResult {
        .key = key,
        .label = hole ? "Heavy hole" : "Electron",
        .band_kind = hole ? "valence" : "conduction",
        .band_label = hole ? "Ev" : "Ec (Γ)",
        .reference_label = hole ? "relative to max(Ev)" : "relative to min(Ec)",
        .reference_abs_eV = 0.0,
        .barrier_eV = 0.25,
        .E_levels_eV = rel,
        .E_levels_abs_eV = abs_,
        .psi = psi,
        .band_profile_eV_region = std::vector<double>(M, 0.0),
        .density_m3_region = with_density ? std::optional(std::vector<double>(M, 1e22)) : std::nullopt,
        .sheet_density_m2 = with_density ? std::optional(1e15) : std::nullopt,
        .sheet_density_by_level_m2 =
            with_density ? std::optional(std::vector<double>(levels, 1e15)) : std::nullopt,
        .warnings = {},
    };
}

SchrodingerRegionResult region(std::initializer_list<SchrodingerChannelResult> chans, std::size_t M = 7)
{
    SchrodingerChannelMap m;
    for (const auto& c : chans)
        m.emplace(channel_key_from_string(c.key), c);
    std::vector<double> x(M);
    for (std::size_t i = 0; i < M; ++i)
        x[i] = 10.0 + static_cast<double>(i);
    return SchrodingerRegionResult(x, 20, 20 + M - 1, std::move(m), { "w" });
}

void expect_no_electron(const SchrodingerRegionResult& r, std::size_t M)
{
    EXPECT_EQ(r.get_channel("electron"), nullptr);
    EXPECT_EQ(r.electron(), nullptr);
    EXPECT_TRUE(std::isnan(r.barrier_eV()));
    EXPECT_TRUE(r.E_levels_eV().empty());
    EXPECT_TRUE(r.E_levels_abs_eV().empty());
    EXPECT_EQ(r.psi().rows(), 0u);
    EXPECT_EQ(r.psi().cols(), M);
    EXPECT_FALSE(r.n_q_m3_region().has_value());
    EXPECT_FALSE(r.n_sheet_m2().has_value());
}

} // namespace

TEST(SchrodingerRecords, WithoutAnyChannelAnswersAsNoBoundElectron)
{
    const auto r = region({}, 9);
    EXPECT_TRUE(r.channels.empty());
    expect_no_electron(r, 9);
    EXPECT_EQ(r.get_channel("anything"), nullptr);
    EXPECT_EQ(r.warnings, std::vector<std::string> { "w" });
}

TEST(SchrodingerRecords, HoleChannelsOnly)
{
    const auto r = region({ channel("heavy_hole", 2, 7, true), channel("light_hole", 1, 7, true) });
    ASSERT_NE(r.get_channel("heavy_hole"), nullptr);
    EXPECT_EQ(r.get_channel("heavy_hole")->label, "Heavy hole");
    expect_no_electron(r, 7);
    const auto& hh = *r.get_channel("heavy_hole");
    EXPECT_LT(hh.E_levels_abs_eV[1], hh.E_levels_abs_eV[0]) << "hole levels fall on the band scale";
    EXPECT_LT(hh.E_levels_eV[0], hh.E_levels_eV[1]);
    // Map order is the display order.
    std::vector<std::string> keys;
    const auto all = region({ channel("light_hole", 1, 7, true), channel("electron", 1, 7, true),
        channel("heavy_hole", 1, 7, true) });
    for (const auto& [k, c] : all.channels)
        keys.push_back(std::string(to_string(k)));
    EXPECT_EQ(keys, (std::vector<std::string> { "electron", "heavy_hole", "light_hole" }));
}

TEST(SchrodingerRecords, ElectronAccessorsReturnTheChannelsOwnArrays)
{
    const auto r = region({ channel("electron", 3, 7, true), channel("heavy_hole", 1, 7, true) });
    const auto* e = r.electron();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, r.get_channel("electron"));
    EXPECT_EQ(&r.E_levels_eV(), &e->E_levels_eV);
    EXPECT_EQ(&r.E_levels_abs_eV(), &e->E_levels_abs_eV);
    EXPECT_EQ(&r.psi(), &e->psi);
    EXPECT_EQ(&*r.n_q_m3_region(), &*e->density_m3_region);
    EXPECT_EQ(r.n_sheet_m2(), 1e15);
    EXPECT_EQ(r.barrier_eV(), 0.25);
    EXPECT_EQ(r.psi().rows(), 3u);
    EXPECT_EQ(e->band_label, "Ec (Γ)");
    EXPECT_EQ(e->reference_label, "relative to min(Ec)");
}

TEST(SchrodingerRecords, ElectronWithoutLevelsOrOccupation)
{
    const auto r = region({ channel("electron", 0, 7, false) });
    ASSERT_NE(r.electron(), nullptr);
    EXPECT_TRUE(r.E_levels_eV().empty());
    EXPECT_EQ(r.psi().rows(), 0u);
    EXPECT_EQ(r.psi().cols(), 7u);
    EXPECT_EQ(r.barrier_eV(), 0.25) << "a finite well depth even without bound levels";
    EXPECT_FALSE(r.n_q_m3_region().has_value());
    EXPECT_FALSE(r.n_sheet_m2().has_value());
}
