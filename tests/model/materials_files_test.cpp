// SPDX-License-Identifier: MIT
// Materials file locations, revision and the per-user copy.
#include "model/errors.hpp"
#include "model/materials_db.hpp"
#include "model/materials_db_internal.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace quorvane;

namespace {

using test::read_file;
using test::write_file;

/// A sandbox: temporary HOME, XDG_DATA_HOME, working folder, executable and
/// resource folders; everything restored afterwards.
class MaterialsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("quorvane_files_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        for (const char* d : { "home", "data", "work", "bin", "arg", "res" })
            fs::create_directories(root_ / d);
        root_ = fs::canonical(root_);
        old_cwd_ = fs::current_path();
        save_env("HOME");
        save_env("XDG_DATA_HOME");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        fs::current_path(root_ / "work");
        overrides_ = { .frozen = false,
            .executable_path = root_ / "bin" / "quorvane",
            .argv0 = root_ / "arg" / "quorvane",
            .resource_dir = root_ / "res" };
        detail::set_location_overrides(overrides_);
    }

    void TearDown() override
    {
        detail::set_location_overrides({});
        fs::current_path(old_cwd_);
        for (const auto& [name, value] : saved_env_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    void save_env(const char* name)
    {
        const char* v = std::getenv(name);
        saved_env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }

    void set_frozen(bool f)
    {
        overrides_.frozen = f;
        detail::set_location_overrides(overrides_);
    }

    fs::path user_copy() const { return root_ / "data" / "Quorvane" / "materials.json"; }

    fs::path root_;
    fs::path old_cwd_;
    detail::LocationOverrides overrides_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

TEST_F(MaterialsFiles, UserFolderFollowsXdgDataHome)
{
    EXPECT_EQ(user_materials_dir(), root_ / "data" / "Quorvane");
    EXPECT_EQ(user_materials_path(), user_copy());
    ::setenv("XDG_DATA_HOME", "", 1); // empty counts as unset
    EXPECT_EQ(user_materials_dir(), root_ / "home" / ".local" / "share" / "Quorvane");
}

TEST_F(MaterialsFiles, CandidatesInSearchOrder)
{
    const auto c = detail::_bundled_candidates("materials.json");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], root_ / "bin" / "materials.json");
    EXPECT_EQ(c[1], root_ / "arg" / "materials.json");
    EXPECT_EQ(c[2], root_ / "res" / "materials.json");

    overrides_.executable_path = fs::path();
    overrides_.argv0 = fs::path();
    detail::set_location_overrides(overrides_);
    EXPECT_EQ(detail::_bundled_candidates("materials.json"),
        (std::vector<fs::path> { root_ / "res" / "materials.json" }));
}

TEST_F(MaterialsFiles, TildeAndAbsolutePathsAreReturnedAsTheyResolve)
{
    EXPECT_EQ(detail::_resolve_resource_path("~/nowhere/materials.json"),
        root_ / "home" / "nowhere" / "materials.json");
    EXPECT_EQ(detail::_resolve_resource_path("/no/such/file.json"), fs::path("/no/such/file.json"));
}

TEST_F(MaterialsFiles, NothingAnywhereGivesTheBareName)
{
    EXPECT_EQ(bundled_materials_path(), fs::path("materials.json"));
    EXPECT_EQ(detail::_resolve_resource_path("materials.json"), fs::path("materials.json"));
}

TEST_F(MaterialsFiles, ResolutionOrder)
{
    write_file(user_copy(), "user");
    write_file(root_ / "work" / "materials.json", "cwd");
    write_file(root_ / "arg" / "materials.json", "arg");
    write_file(root_ / "res" / "materials.json", "res");

    // Development run: the per-user copy is never read.
    EXPECT_EQ(detail::_resolve_resource_path("materials.json"), fs::path("materials.json"));

    set_frozen(true);
    EXPECT_EQ(detail::_resolve_resource_path("materials.json"), user_copy());
    EXPECT_EQ(detail::_resolve_resource_path("sub/materials.json"), user_copy()); // final component decides

    fs::remove(user_copy());
    EXPECT_EQ(detail::_resolve_resource_path("materials.json"), fs::path("materials.json")); // working folder
    fs::remove(root_ / "work" / "materials.json");
    EXPECT_EQ(detail::_resolve_resource_path("materials.json"),
        root_ / "arg" / "materials.json"); // first candidate
    EXPECT_EQ(bundled_materials_path(), root_ / "arg" / "materials.json");
}

TEST_F(MaterialsFiles, NameComparisonWithTheDatabaseNameIsExact)
{
    set_frozen(true);
    write_file(user_copy(), "user");
    write_file(root_ / "res" / "Materials.json", "res");
    EXPECT_EQ(detail::_resolve_resource_path("Materials.json"), root_ / "res" / "Materials.json");
}

TEST_F(MaterialsFiles, Revision)
{
    struct Case {
        const char* text;
        long long expected;
    };
    const Case cases[] = { { R"({"format": "tarvex-materials"})", 0 }, { R"({"revision": 2.9})", 2 },
        { R"({"revision": -3.7})", -3 }, { R"({"revision": "7"})", 7 }, { R"({"revision": " 7 "})", 7 },
        { R"({"revision": "seven"})", 0 }, { R"({"revision": "7.0"})", 0 }, { R"({"revision": null})", 0 },
        { R"({"revision": 1e300})", 0 }, { R"([1, 2])", 0 }, { "not json", 0 },
        { R"({"revision": 12})", 12 } };
    for (const auto& c : cases) {
        write_file(root_ / "work" / "rev.json", c.text);
        EXPECT_EQ(materials_revision(fs::path("rev.json")), c.expected) << c.text;
    }
    EXPECT_EQ(materials_revision(fs::path("absent.json")), 0);
    // Nested past the reader's limit: unreadable like any other broken file.
    write_file(root_ / "work" / "deep.json",
        R"({"revision": 4, "x": )" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}");
    EXPECT_EQ(materials_revision(fs::path("deep.json")), 0);
    // A later duplicate key wins, as in the loader.
    write_file(root_ / "work" / "dup.json", R"({"revision": 4, "revision": 6})");
    EXPECT_EQ(materials_revision(fs::path("dup.json")), 6);
    EXPECT_EQ(materials_revision(), 0); // no shipped file in the sandbox
    write_file(root_ / "res" / "materials.json", R"({"revision": 5})");
    EXPECT_EQ(materials_revision(), 5);
}

TEST_F(MaterialsFiles, SeedKeepsAnExistingCopyEvenWithoutAShippedFile)
{
    write_file(user_copy(), "edited");
    const auto r = seed_user_materials();
    EXPECT_EQ(r.path, user_copy());
    EXPECT_EQ(r.action, "kept");
    EXPECT_EQ(read_file(user_copy()), "edited");
}

// What broke: a folder at the per-user path was reported as a "kept" copy,
// and the next load failed on it.
TEST_F(MaterialsFiles, SeedRefusesAFolderWhereTheCopyBelongs)
{
    write_file(root_ / "res" / "materials.json", "shipped v1");
    fs::create_directories(user_copy());
    for (bool overwrite : { false, true }) {
        try {
            seed_user_materials({ .overwrite = overwrite });
            ADD_FAILURE() << "a folder was accepted, overwrite " << overwrite;
        } catch (const Error& e) {
            EXPECT_EQ(
                e.what(), "The per-user materials file " + user_copy().string() + " is a folder, not a file");
        }
        EXPECT_TRUE(fs::is_directory(user_copy()));
    }
}

TEST_F(MaterialsFiles, SeedWithoutShippedFileFailsAndCreatesNothing)
{
    try {
        seed_user_materials({ .overwrite = true });
        FAIL();
    } catch (const MissingFileError& e) {
        EXPECT_STREQ(e.what(), "bundled materials database not found: materials.json");
    }
    EXPECT_FALSE(fs::exists(root_ / "data" / "Quorvane"));
}

TEST_F(MaterialsFiles, SeedCreatesThenReplacesWithBackup)
{
    write_file(root_ / "res" / "materials.json", "shipped v1");
    const auto created = seed_user_materials({ .overwrite = true });
    EXPECT_EQ(created.action, "created");
    EXPECT_EQ(read_file(user_copy()), "shipped v1");
    EXPECT_FALSE(fs::exists(root_ / "data" / "Quorvane" / "materials.json.bak"));

    write_file(user_copy(), "user edits");
    write_file(root_ / "res" / "materials.json", "shipped v2");
    EXPECT_EQ(seed_user_materials().action, "kept");
    const auto replaced = seed_user_materials({ .overwrite = true });
    EXPECT_EQ(replaced.action, "replaced");
    EXPECT_EQ(read_file(user_copy()), "shipped v2");
    EXPECT_EQ(read_file(root_ / "data" / "Quorvane" / "materials.json.bak"), "user edits");
}

// What broke: a read-only installed file gave a read-only per-user copy that
// every later update, restore and reset failed to overwrite.
TEST_F(MaterialsFiles, CopyOfAReadOnlyShippedFileIsOwnerWritableAndKeepsTimestamps)
{
    const fs::path shipped = root_ / "res" / "materials.json";
    write_file(shipped, "shipped");
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(shipped, stamp);
    fs::permissions(shipped, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    seed_user_materials();
    const auto perms = fs::status(user_copy()).permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(perms & fs::perms::group_read, fs::perms::none); // other bits as shipped
    EXPECT_EQ(perms & fs::perms::group_write, fs::perms::none);
    EXPECT_EQ(fs::last_write_time(user_copy()), stamp);

    // Later refreshes succeed, and the backup of an edited copy is writable
    // and keeps the copy's timestamp too.
    write_file(user_copy(), "edited");
    const auto edited = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(user_copy(), edited);
    EXPECT_EQ(seed_user_materials({ .overwrite = true }).action, "replaced");
    const fs::path bak = root_ / "data" / "Quorvane" / "materials.json.bak";
    EXPECT_NE(fs::status(bak).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(fs::last_write_time(bak), edited);
    EXPECT_EQ(seed_user_materials({ .overwrite = true }).action, "replaced");
}

// What broke: a second reset backed up the freshly reset copy, so the backup
// of the user's edits that the first reset made was replaced by the defaults.
TEST_F(MaterialsFiles, ResetOfACopyThatHoldsTheDefaultsKeepsTheEarlierBackup)
{
    const fs::path bak = root_ / "data" / "Quorvane" / "materials.json.bak";
    write_file(root_ / "res" / "materials.json", "shipped");
    write_file(user_copy(), "user edits");

    const auto first = seed_user_materials({ .overwrite = true });
    EXPECT_EQ(first.action, "replaced");
    EXPECT_TRUE(first.backup_written);
    EXPECT_EQ(first.backup, bak);
    EXPECT_EQ(read_file(bak), "user edits");

    const auto second = seed_user_materials({ .overwrite = true });
    EXPECT_EQ(second.action, "replaced");
    EXPECT_FALSE(second.backup_written);
    EXPECT_EQ(second.backup, bak);
    EXPECT_EQ(read_file(bak), "user edits");
    EXPECT_EQ(read_file(user_copy()), "shipped");

    // A copy that differs from the shipped file by one byte is the user's: backed up.
    write_file(user_copy(), "shipped!");
    EXPECT_TRUE(seed_user_materials({ .overwrite = true }).backup_written);
    EXPECT_EQ(read_file(bak), "shipped!");

    // Defaults with no backup yet: nothing to keep, and no backup is named.
    fs::remove(bak);
    const auto none = seed_user_materials({ .overwrite = true });
    EXPECT_FALSE(none.backup_written);
    EXPECT_TRUE(none.backup.empty());
    EXPECT_FALSE(fs::exists(bak));
}

// What broke: the one backup was replaced whenever a copy was, so the edits a
// reset had saved were lost at the next accepted update (the reset copy,
// older defaults, became the backup).
TEST_F(MaterialsFiles, AnEarlierDifferentBackupMovesAside)
{
    const fs::path bak = root_ / "data" / "Quorvane" / "materials.json.bak";
    write_file(root_ / "res" / "materials.json", "shipped v1");
    write_file(user_copy(), "edits");
    EXPECT_TRUE(seed_user_materials({ .overwrite = true }).earlier_backup.empty()); // first backup: .bak

    write_file(root_ / "res" / "materials.json", "shipped v2"); // an update ships new data
    const auto update = seed_user_materials({ .overwrite = true });
    EXPECT_TRUE(update.backup_written);
    EXPECT_EQ(update.earlier_backup, root_ / "data" / "Quorvane" / "materials.json.bak.1");
    EXPECT_EQ(read_file(bak), "shipped v1");
    EXPECT_EQ(read_file(update.earlier_backup), "edits");

    // The next free number; a backup equal to the copy is simply rewritten.
    write_file(user_copy(), "more edits");
    EXPECT_EQ(seed_user_materials({ .overwrite = true }).earlier_backup,
        root_ / "data" / "Quorvane" / "materials.json.bak.2");
    write_file(user_copy(), "more edits");
    EXPECT_TRUE(seed_user_materials({ .overwrite = true }).earlier_backup.empty());
    EXPECT_EQ(read_file(bak), "more edits");
    EXPECT_EQ(read_file(root_ / "data" / "Quorvane" / "materials.json.bak.1"), "edits");
    EXPECT_EQ(read_file(root_ / "data" / "Quorvane" / "materials.json.bak.2"), "shipped v1");
}

// What broke: a copy failing midway left a truncated per-user database that
// every later solve failed to load.
TEST_F(MaterialsFiles, FailedCopyLeavesThePreviousCopyIntact)
{
    write_file(user_copy(), "user edits");
    // A shipped "file" that cannot be read to the end: reading a folder fails after opening it.
    fs::create_directories(root_ / "res" / "materials.json");
    EXPECT_THROW(seed_user_materials({ .overwrite = true }), Error);
    EXPECT_EQ(read_file(user_copy()), "user edits");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(root_ / "data" / "Quorvane")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "only the copy and its backup, no temporary left behind";
}

} // namespace
