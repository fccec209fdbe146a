// SPDX-License-Identifier: MIT
#include "gui/band_diagram/schrodinger_channels.hpp"
#include "model/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// A solver record with every field spelled out.
SchrodingerChannelResult record(std::string key, std::string label, std::vector<double> rel = {},
    std::vector<double> abs = {}, std::vector<double> profile = {}, std::vector<std::string> warnings = {})
{
    const bool electron = key == "electron";
    const std::size_t m = profile.size();
    return SchrodingerChannelResult { .key = key,
        .label = label,
        .band_kind = electron ? "conduction" : "valence",
        .band_label = electron ? "Ec" : "Ev",
        .reference_label = electron ? "relative to min(Ec)" : "relative to max(Ev)",
        .reference_abs_eV = 0.0,
        .barrier_eV = 0.0,
        .E_levels_eV = rel,
        .E_levels_abs_eV = abs,
        .psi = WaveFunctions(rel.size(), m),
        .band_profile_eV_region = profile,
        .density_m3_region = std::nullopt,
        .sheet_density_m2 = std::nullopt,
        .sheet_density_by_level_m2 = std::nullopt,
        .warnings = std::move(warnings) };
}

SchrodingerChannelResult channel(std::string key, std::string label, std::vector<std::string> warnings = {})
{
    return record(std::move(key), std::move(label), {}, {}, {}, std::move(warnings));
}

SchrodingerRegionResult region(std::vector<std::pair<std::string, std::string>> keys_labels,
    std::vector<std::string> warnings = {}, std::vector<double> x_region = { 0.0, 1.0, 2.0 })
{
    SchrodingerChannelMap m;
    for (auto& [k, l] : keys_labels)
        m.emplace(channel_key_from_string(k), channel(k, l));
    return SchrodingerRegionResult(std::move(x_region), 0, 2, std::move(m), std::move(warnings));
}

std::vector<std::string> keys_of(const SchChannelList& l)
{
    std::vector<std::string> k;
    for (const auto& [key, ch] : l)
        k.push_back(key);
    return k;
}

TEST(SchChannels, DisplayOrderElectronThenHeavyThenLightHole)
{
    const auto r = region({ { "light_hole", "Light hole" }, { "electron", "Electron" } });
    EXPECT_EQ(
        keys_of(_iter_schrodinger_channels(&r)), (std::vector<std::string> { "electron", "light_hole" }));
    const auto all = region({ { "light_hole", "L" }, { "heavy_hole", "H" }, { "electron", "E" } });
    const auto l = _iter_schrodinger_channels(&all);
    EXPECT_EQ(keys_of(l), (std::vector<std::string> { "electron", "heavy_hole", "light_hole" }));
    EXPECT_EQ(l[1].second.record, all.get_channel(ChannelKey::HEAVY_HOLE));
    EXPECT_EQ(_sch_channel_label(l[1].first, l[1].second), "H");
}

TEST(SchChannels, SingleChannelFormAndNoResult)
{
    const auto r = region({}, { "cold" });
    const auto l = _iter_schrodinger_channels(&r);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].first, "electron");
    EXPECT_EQ(l[0].second.record, nullptr);
    EXPECT_EQ(_sch_channel_label(l[0].first, l[0].second), "Electron");
    // The region's own warnings are met twice and shown once.
    EXPECT_EQ(_sch_warning_text(&r), "cold");
    EXPECT_TRUE(_iter_schrodinger_channels(nullptr).empty());
    EXPECT_EQ(_sch_warning_text(nullptr), "None");
}

TEST(SchChannels, ColoursAndLabels)
{
    struct Case {
        const char* key;
        const char* color;
        const char* label;
    };
    const Case cases[] = { { "electron", "#1f77b4", "Electron" }, { "heavy_hole", "#8b1e3f", "Heavy hole" },
        { "light_hole", "#c97b00", "Light hole" }, { "split_off", "0.25", "Split Off" },
        { "split_off_band", "0.25", "Split Off Band" }, { "hh2x", "0.25", "Hh2X" },
        { "ELECTRON_2", "0.25", "Electron 2" } };
    for (const auto& c : cases) {
        EXPECT_EQ(_sch_channel_color(c.key), c.color) << c.key;
        EXPECT_EQ(_sch_channel_default_label(c.key), c.label) << c.key;
    }
    // A stored label wins under any key; a missing one falls back to the key's.
    EXPECT_EQ(_sch_channel_label("electron", SchChannel { .label = "Light hole" }), "Light hole");
    EXPECT_EQ(_sch_channel_label("heavy_hole", SchChannel {}), "Heavy hole");
}

struct ProfileFixture : ::testing::Test {
    std::vector<double> x { 0.0, 1.0, 2.0, 3.0 };
    std::vector<double> Ec { 1.0, 0.0, 2.0, 4.0 };
    std::vector<double> Ev { -1.0, -2.0, -0.5, -3.0 };
    SchrodingerRegionResult reg { { -1.0, 0.5, 2.5, 9.0 }, 0, 3, {} };
    SchOut out { .x_nm = &x, .Ec_eV = &Ec, .Ev_eV = &Ev, .schrodinger = &reg };
};

TEST_F(ProfileFixture, BandProfileStoredOrInterpolatedWithEndsHeld)
{
    EXPECT_EQ(
        _sch_channel_band_profile("electron", SchChannel { .band_profile_eV_region = { { 7.0 } } }, out),
        (std::vector<double> { 7.0 }));
    // An empty stored profile is derived from out: Ec for electrons, Ev otherwise.
    const SchChannel empty { .band_profile_eV_region = std::vector<double> {} };
    EXPECT_EQ(
        _sch_channel_band_profile("electron", empty, out), (std::vector<double> { 1.0, 0.5, 3.0, 4.0 }));
    EXPECT_EQ(_sch_channel_band_profile("light_hole", empty, out),
        (std::vector<double> { -1.0, -1.5, -1.75, -3.0 }));
    SchOut no_region = out;
    no_region.schrodinger = nullptr;
    EXPECT_TRUE(_sch_channel_band_profile("electron", empty, no_region).empty());
    // A derivation that needs a missing entry fails with a lookup error; a stored profile needs nothing.
    SchOut bare;
    EXPECT_THROW(_sch_channel_band_profile("electron", empty, bare), LookupError);
    SchOut no_ev = out;
    no_ev.Ev_eV = nullptr;
    EXPECT_THROW(_sch_channel_band_profile("heavy_hole", empty, no_ev), LookupError);
    EXPECT_NO_THROW(
        _sch_channel_band_profile("heavy_hole", SchChannel { .band_profile_eV_region = { { 1.0 } } }, bare));
}

TEST(SchChannels, AbsoluteLevelsFromReferenceOfProfile)
{
    const SchOut none;
    struct Case {
        const char* key;
        std::vector<double> profile;
        std::vector<double> expected;
    };
    const Case cases[] = {
        { "electron", { 0.30, 0.10, 0.25 }, { 0.15, 0.22 } },
        { "heavy_hole", { 0.30, 0.10, 0.25 }, { 0.25, 0.18 } },
    };
    for (const auto& c : cases) {
        const SchChannel ch { .band_profile_eV_region = c.profile, .E_levels_eV = { { 0.05, 0.12 } } };
        const auto lv = _sch_channel_abs_levels(c.key, ch, none);
        ASSERT_EQ(lv.size(), 2u) << c.key;
        EXPECT_NEAR(lv[0], c.expected[0], 1e-12) << c.key;
        EXPECT_NEAR(lv[1], c.expected[1], 1e-12) << c.key;
    }
    // An empty profile everywhere: reference 0.
    std::vector<double> x { 0.0, 1.0 }, e { 0.0, 0.0 };
    const SchOut flat { .x_nm = &x, .Ec_eV = &e, .Ev_eV = &e, .schrodinger = nullptr };
    const SchChannel rel { .E_levels_eV = { { 0.05, 0.12 } } };
    EXPECT_EQ(_sch_channel_abs_levels("electron", rel, flat), (std::vector<double> { 0.05, 0.12 }));
    EXPECT_EQ(_sch_channel_abs_levels("heavy_hole", rel, flat), (std::vector<double> { -0.05, -0.12 }));
    // A NaN in the profile makes every derived level NaN.
    const SchChannel with_nan { .band_profile_eV_region = { { 0.1, NaN } }, .E_levels_eV = { { 0.05 } } };
    EXPECT_TRUE(std::isnan(_sch_channel_abs_levels("electron", with_nan, none)[0]));
    // Stored absolute levels are returned as they are, also when empty.
    const SchChannel stored { .E_levels_eV = { { 0.05 } }, .E_levels_abs_eV = std::vector<double> {} };
    EXPECT_TRUE(_sch_channel_abs_levels("electron", stored, none).empty());
}

TEST(SchChannels, AbsoluteLevelsInvertTheSolverRelation)
{
    // A solver record stores both forms; dropping the absolute one and
    // deriving it from the relative levels and the profile gives it back.
    const std::vector<double> prof { 0.2, -0.1, 0.3 };
    const SchrodingerChannelResult rec =
        record("heavy_hole", "Heavy hole", { 0.01, 0.04 }, { 0.29, 0.26 }, prof);
    SchChannel ch = SchChannel::of(rec);
    const auto stored = _sch_channel_abs_levels("heavy_hole", ch, {});
    ch.E_levels_abs_eV.reset();
    const auto derived = _sch_channel_abs_levels("heavy_hole", ch, {});
    ASSERT_EQ(derived.size(), stored.size());
    for (std::size_t i = 0; i < derived.size(); ++i)
        EXPECT_NEAR(derived[i], stored[i], 1e-12);
}

TEST(SchChannels, WarningTextFirstMetOrderWithoutDuplicates)
{
    SchrodingerChannelMap m;
    m.emplace(ChannelKey::ELECTRON, channel("electron", "Electron", { "B", "C" }));
    m.emplace(ChannelKey::HEAVY_HOLE, channel("heavy_hole", "Heavy hole", { "A", "D" }));
    const SchrodingerRegionResult r({ 0, 1, 2 }, 0, 2, std::move(m), { "A", "B" });
    EXPECT_EQ(_sch_warning_text(&r), "A; B; C; D");
}

TEST(SchChannels, SheetDensityText)
{
    EXPECT_EQ(_sch_format_sheet_density_cm2(2.5e16), "2.50e+12");
    EXPECT_EQ(_sch_format_sheet_density_cm2(-3.3e14), "-3.30e+10");
    EXPECT_EQ(_sch_format_sheet_density_cm2(0.0), "0.00e+00");
    EXPECT_EQ(_sch_format_sheet_density_cm2(std::string_view("1e16")), "1.00e+12");
    for (const std::optional<double> bad :
        { std::optional<double> {}, std::optional<double> { NaN }, std::optional<double> { INFINITY } }) {
        EXPECT_EQ(_sch_format_sheet_density_cm2(bad), "n/a");
        EXPECT_EQ(_sch_format_sheet_density_cm2(bad, "-"), "-");
    }
    EXPECT_EQ(_sch_format_sheet_density_cm2(std::string_view("abc")), "n/a");
    EXPECT_EQ(_sch_format_sheet_density_cm2(std::string_view("nan"), "?"), "?");
    EXPECT_EQ(_sch_format_sheet_density_cm2(std::string_view("1e16x"), "?"), "?");
}

} // namespace
} // namespace quorvane
