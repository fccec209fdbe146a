// SPDX-License-Identifier: MIT
#include "gui/common/app_version.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace quorvane;
namespace fs = std::filesystem;

TEST(AppVersion, NumericVersionKeepsOneToThreeIntegerParts)
{
    const std::pair<const char*, const char*> cases[] = {
        { "1.0.0-beta", "1.0.0" },
        { "1.2", "1.2" },
        { "1.0.0+build.7", "1.0.0" },
        { "1.2.3.4", "1.2.3" },
        { "2.0rc1", "2" },
        { "1.x.3", "1.3" },
        { "", "0" },
        { "beta", "0" },
        { "1.0.0-rc1+x.9", "1.0.0" },
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(detail::numeric_version_of(version), expected) << "version '" << version << "'";
    EXPECT_EQ(numeric_version(), "1.0.0");
}

TEST(AppVersion, ArtifactSuffixIsFileNameSafe)
{
    const std::pair<const char*, const char*> cases[] = {
        { "1.0.0-beta", "1.0.0-beta" },
        { "1.0 beta+2", "1.0_beta_2" },
        { "_1.0_", "1.0" },
        { "", "unversioned" },
        { "+++", "unversioned" },
        { "1.0/../x", "1.0_.._x" },
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(detail::artifact_suffix_of(version), expected) << "version '" << version << "'";
    EXPECT_EQ(artifact_suffix(), "1.0.0");
}

TEST(AppVersion, VersionStringOfThisBuild)
{
    // As the start-up entry does, before anything reads the edition switch.
    ::setenv("TARVEX_ENABLE_PHOTOCATHODE", "0", 1);
    EXPECT_EQ(version_string(), "Version 1.0.0 (standard build)");
    EXPECT_EQ(build_label(), "standard build");
}

class MaterialsRevision : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
            / ("qv_rev_" + std::to_string(::getpid()) + "_"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    fs::path dir;
};

TEST_F(MaterialsRevision, ShippedRevisionWinsAndZeroIsKept)
{
    const auto unused = std::vector<fs::path> { dir / "a" / "materials.json" };
    write(unused[0], R"({"revision": 9})");
    EXPECT_EQ(detail::materials_revision_from(
                  [] {
                      return 3LL;
                  },
                  unused),
        "3");
    EXPECT_EQ(detail::materials_revision_from(
                  [] {
                      return 0LL;
                  },
                  unused),
        "0");
}

TEST_F(MaterialsRevision, FallbacksOnlyWhenTheMaterialsUnitFails)
{
    const auto fail = []() -> long long {
        throw std::runtime_error("no materials unit");
    };
    const fs::path first = dir / "a" / "materials.json", second = dir / "b" / "materials.json";

    EXPECT_EQ(detail::materials_revision_from(fail, { first, second }), "?") << "no candidate exists";

    write(second, R"({"revision": 7})");
    EXPECT_EQ(detail::materials_revision_from(fail, { first, second }), "7") << "missing first is skipped";

    write(first, "{ not json");
    EXPECT_EQ(detail::materials_revision_from(fail, { first, second }), "?")
        << "an existing broken first candidate decides";

    write(first, R"({"materials": []})");
    EXPECT_EQ(detail::materials_revision_from(fail, { first, second }), "?") << "no revision entry";
}

TEST(AppVersion, ShippedMaterialsRevisionIsANumber)
{
    const std::string r = materials_revision();
    ASSERT_FALSE(r.empty());
    EXPECT_TRUE(r.find_first_not_of("0123456789") == std::string::npos) << r;
}
