// SPDX-License-Identifier: MIT
#include "gui/documents/user_materials.hpp"
#include "model/errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quorvane;
using namespace quorvane::gui;
namespace fs = std::filesystem;

namespace {

/// Scripted services: seeding and loading as configured, answers from a
/// list, every box and store write recorded.
struct Fake {
    // True by default, so a plain Fake behaves as a packaged application; the development-tree
    // test switches it off.
    bool frozen = true;
    std::string seed_action = "kept";
    bool seed_fails = false;
    bool overwrite_fails = false;
    // With these defaults 1 is newer than 0, so a start-up whose seeding reports "kept" asks the
    // update question unless the test sets other revisions.
    long long shipped = 1;
    long long stored = 0;
    bool stored_set = false;
    // Count returned by a load that succeeds. Zero is a case of its own: the load check treats a
    // readable but empty list like a failed load.
    std::size_t materials = 3;
    std::string load_error {};
    std::vector<bool> answers {};
    fs::path backup {}; // what an overwriting seed reports
    bool backup_written = false;
    fs::path earlier_backup {};

    // One entry for each call, false for "create if missing" and true for "replace". The sequence
    // shows which path ran: an accepted update gives false, true, while a restore or reset gives
    // true alone.
    std::vector<bool> seeds {}; // overwrite flag of each seeding
    std::vector<std::string> boxes {}; // "warn|title|text", "ask|title", "inform|title|text"
    std::vector<MaterialsQuestion> questions {};
    std::vector<long long> stores {};
    std::vector<fs::path> opened {};
    fs::path user = "/data/Quorvane/materials.json";

    // The returned callbacks capture `this`, so they read the fields at call time and a test may
    // change a field between two calls. The Fake must outlive the services and must not be moved
    // while they are in use.
    UserMaterialsServices services()
    {
        UserMaterialsServices s;
        s.is_frozen = [this] {
            return frozen;
        };
        s.seed = [this](bool overwrite) {
            seeds.push_back(overwrite);
            // The flag is recorded above before this throw, so a failed attempt still shows in
            // `seeds`. `overwrite_fails` spares the create-if-missing call, which lets a start-up
            // pass its first seeding and fail in the update that follows.
            if (seed_fails || (overwrite && overwrite_fails))
                throw Error("disk full");
            // A seeding that does not overwrite replaces nothing, so the backup fields keep their
            // defaults.
            if (!overwrite)
                return SeedUserMaterialsResult { .path = user, .action = seed_action };
            return SeedUserMaterialsResult {
                .path = user,
                .action = "replaced",
                .backup = backup,
                .backup_written = backup_written,
                .earlier_backup = earlier_backup,
            };
        };
        s.shipped_revision = [this] {
            return shipped;
        };
        s.user_path = [this] {
            return user;
        };
        // A load error becomes an InvalidValueError, whose type name the load check puts in front
        // of the message in its question.
        s.load_count = [this]() -> std::size_t {
            if (!load_error.empty())
                throw InvalidValueError(load_error);
            return materials;
        };
        s.stored_revision = [this] {
            return stored;
        };
        // Writes `stored` as well as the record, so a second call on the same Fake sees what the
        // next program start would see.
        s.store_revision = [this](long long v) {
            stores.push_back(v);
            stored = v;
        };
        s.warn = [this](const std::string& t, const std::string& x) {
            boxes.push_back("warn|" + t + "|" + x);
        };
        s.ask = [this](const MaterialsQuestion& q) {
            questions.push_back(q);
            boxes.push_back("ask|" + q.title);
            // Answers are used up from the front. Once the list is empty the question's own
            // default button decides, as if the user had just pressed Enter.
            const bool a = answers.empty() ? q.default_yes : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return a;
        };
        s.inform = [this](const std::string& t, const std::string& x) {
            boxes.push_back("inform|" + t + "|" + x);
        };
        s.open_folder = [this](const fs::path& p) {
            opened.push_back(p);
        };
        return s;
    }
};

/// A packaged application in a fresh temporary folder: the shipped
/// materials file in `<root>/shipped`, the per-user data folder in
/// `<root>/data`. Returns the root.
fs::path packaged_install(const char* name)
{
    // Each caller passes its own folder name, because whatever an earlier run left under that name
    // is deleted first.
    const fs::path root = fs::temp_directory_path() / name;
    fs::remove_all(root);
    fs::create_directories(root / "shipped");
    fs::create_directories(root / "data");
    // The real resource file is copied, so the seeding under test reads genuine data while the
    // source tree stays untouched.
    fs::copy_file(fs::path(QUORVANE_RESOURCE_DIR) / "materials.json", root / "shipped" / "materials.json");
    detail::set_location_overrides({ .frozen = true,
        .executable_path = fs::path(),
        .argv0 = fs::path(),
        .resource_dir = root / "shipped" });
    // Must be set before user_materials_path() is asked for, since the tests expect the per-user
    // copy to land below this folder. The last argument makes setenv replace a value already in
    // the environment.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    return root;
}

} // namespace

TEST(UserMaterials, DevelopmentTreeDoesNothing)
{
    Fake f;
    f.frozen = false;
    // A load that would fail makes the check meaningful: validate_user_materials would ask about a
    // restore if it did not stop for an unpackaged program.
    f.load_error = "broken";
    const auto s = f.services();
    ensure_user_materials(s);
    validate_user_materials(s);
    EXPECT_TRUE(f.seeds.empty());
    EXPECT_TRUE(f.boxes.empty());
    EXPECT_TRUE(f.stores.empty());
}

// Runs one start-up for each row and compares the seedings, the stored revisions and whether the
// update question came up.
TEST(UserMaterials, StartUpSeedingAndUpdateOffer)
{
    struct Case {
        const char* name;
        std::string action;
        long long shipped, stored;
        std::vector<bool> answers;
        std::vector<bool> want_seeds;
        std::vector<long long> want_stores;
        bool want_offer;
    };
    // An offer needs a copy that was kept and a shipped revision above the stored one: 6 against 5
    // asks, 5 against 5 and 4 against 5 do not. Both answers store 6, but only Yes adds the
    // overwriting seeding. A shipped revision of 0 is not above a stored 0, so it neither asks nor
    // stores.
    const Case cases[] = {
        // First start: created, revision stored, never an offer.
        { "first start", "created", 5, 0, {}, { false }, { 5 }, false },
        { "same revision", "kept", 5, 5, {}, { false }, {}, false },
        { "older shipped", "kept", 4, 5, {}, { false }, {}, false },
        { "newer, Yes", "kept", 6, 5, { true }, { false, true }, { 6 }, true },
        { "newer, No", "kept", 6, 5, { false }, { false }, { 6 }, true },
        { "nothing stored", "kept", 1, 0, { false }, { false }, { 1 }, true },
        { "shipped unreadable", "kept", 0, 0, {}, { false }, {}, false },
    };
    for (const auto& c : cases) {
        Fake f;
        f.seed_action = c.action;
        f.shipped = c.shipped;
        f.stored = c.stored;
        f.answers = c.answers;
        ensure_user_materials(f.services());
        EXPECT_EQ(f.seeds, c.want_seeds) << c.name;
        EXPECT_EQ(f.stores, c.want_stores) << c.name;
        // Stops the test here on a mismatch, because the next block indexes questions[0].
        ASSERT_EQ(f.questions.size(), c.want_offer ? 1u : 0u) << c.name;
        if (c.want_offer) {
            EXPECT_EQ(f.questions[0].title, "Materials database updated");
            EXPECT_FALSE(f.questions[0].default_yes) << "the update offer defaults to No";
        }
    }
}

TEST(UserMaterials, DeclinedRevisionIsNotOfferedAgain)
{
    Fake f;
    f.shipped = 6;
    f.stored = 5;
    f.answers = { false };
    // 6 is above 5, so the question comes up; the No still stores 6. The next start compares 6
    // with 6 and stays quiet, and only 7 brings a second question.
    ensure_user_materials(f.services());
    ensure_user_materials(f.services()); // next start
    EXPECT_EQ(f.questions.size(), 1u);
    f.shipped = 7; // a later program ships a newer one
    f.answers = { false };
    ensure_user_materials(f.services());
    EXPECT_EQ(f.questions.size(), 2u);
}

TEST(UserMaterials, FailedSeedingOrUpdateStoresNothing)
{
    Fake f;
    f.seed_fails = true;
    ensure_user_materials(f.services());
    // One box means the warning alone. The default revisions, 1 shipped and 0 stored, would lead
    // to an update offer, so this also shows that a failed seeding ends the start-up before the
    // comparison.
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(
        f.boxes[0], "warn|Materials database|Could not create a writable materials database:\ndisk full");
    EXPECT_TRUE(f.stores.empty());

    Fake g;
    g.shipped = 6;
    g.stored = 5;
    g.overwrite_fails = true;
    g.answers = { true };
    ensure_user_materials(g.services());
    // The question was recorded first, so the warning is the last box. The stored revision stays
    // 5, and 6 is still newer when the program starts again.
    EXPECT_EQ(g.boxes.back(), "warn|Materials database|Could not update:\ndisk full");
    EXPECT_TRUE(g.stores.empty()) << "the offer must come again at the next start";
}

TEST(UserMaterials, LoadCheckOffersRestore)
{
    { // loads: nothing shown
        Fake f;
        validate_user_materials(f.services());
        EXPECT_TRUE(f.boxes.empty());
    }
    { // syntax error, Yes: restored silently
        Fake f;
        f.load_error = "Expecting value: line 1 column 1 (char 0)";
        f.shipped = 3;
        f.answers = { true };
        validate_user_materials(f.services());
        ASSERT_EQ(f.questions.size(), 1u);
        const auto& q = f.questions[0];
        EXPECT_EQ(q.title, "Materials database could not be read");
        EXPECT_TRUE(q.default_yes);
        EXPECT_TRUE(q.warning_icon);
        // The whole text is compared: the path from user_path, the exception's type and message,
        // and the promise of a backup. A change of wording in the program has to be made here too.
        EXPECT_EQ(q.text,
            "Your materials database could not be loaded:\n\n/data/Quorvane/materials.json\n\n"
            "InvalidValueError: Expecting value: line 1 column 1 (char 0)\n\nRestore the version shipped "
            "with "
            "Tarvex? Your current file will be kept alongside it as materials.json.bak, so your edits are "
            "not lost.");
        // A restore goes straight to the overwriting seeding, with no create-if-missing call
        // before it. Storing revision 3 keeps the next start-up from offering the file that was
        // just restored.
        EXPECT_EQ(f.seeds, std::vector<bool> { true });
        EXPECT_EQ(f.stores, std::vector<long long> { 3 });
        EXPECT_EQ(f.boxes.size(), 1u);
    }
    { // empty list, No: the file stays, a warning says why
        Fake f;
        // The load itself succeeds here, so there is no exception to quote and the question gives
        // its own reason.
        f.materials = 0;
        f.answers = { false };
        validate_user_materials(f.services());
        EXPECT_NE(f.questions.at(0).text.find("\n\nThe file contains no materials.\n\n"), std::string::npos);
        EXPECT_TRUE(f.seeds.empty());
        EXPECT_EQ(f.boxes.back(),
            "warn|Materials database|Tarvex will not be able to run until the materials database loads. Fix "
            "the "
            "file, or use File > Reset Materials to Defaults.");
    }
    { // restore fails
        Fake f;
        f.load_error = "bad";
        // The user agreed, but the overwrite throws. The revision must stay unstored, as the
        // user's file was not replaced.
        f.overwrite_fails = true;
        f.answers = { true };
        validate_user_materials(f.services());
        EXPECT_EQ(f.boxes.back(), "warn|Materials database|Could not restore it:\ndisk full");
        EXPECT_TRUE(f.stores.empty());
    }
}

TEST(UserMaterials, RevealAndReset)
{
    // The folder is removed, so the materials file is missing. The fake seeding creates nothing on
    // disk, which means the second half below finds the file missing as well and takes the same
    // path.
    const fs::path dir = fs::temp_directory_path() / "quorvane_reveal_test";
    fs::remove_all(dir);
    Fake f;
    f.user = dir / "materials.json"; // missing: Reveal creates it first
    reveal_materials_file(f.services());
    EXPECT_EQ(f.seeds, std::vector<bool> { false });
    // The folder that holds the file is opened, not the file itself.
    EXPECT_EQ(f.opened, std::vector<fs::path> { dir });

    Fake g;
    g.user = dir / "materials.json";
    g.seed_fails = true;
    reveal_materials_file(g.services());
    EXPECT_EQ(g.boxes.back(), "warn|Materials database|Could not create it:\ndisk full");
    // With no file to show, a failed creation ends in the warning and no folder is opened.
    EXPECT_TRUE(g.opened.empty());

    Fake no;
    no.answers = { false };
    reset_materials_file(no.services());
    // Declining a reset leaves both the file and the stored revision alone, unlike declining an
    // update, which stores the shipped revision.
    EXPECT_TRUE(no.seeds.empty());
    EXPECT_TRUE(no.stores.empty());
    EXPECT_TRUE(no.questions.at(0).standard_question);

    Fake yes;
    yes.shipped = 9;
    yes.answers = { true };
    reset_materials_file(yes.services());
    EXPECT_EQ(yes.seeds, std::vector<bool> { true });
    EXPECT_EQ(yes.stores, std::vector<long long> { 9 });
    // The Fake reports no backup path here, so the name in the question is built from the user
    // path before any seeding has run.
    EXPECT_EQ(yes.questions.at(0).text,
        "Replace your materials database with the version shipped with Tarvex?\n\nYour current file will be "
        "kept alongside it as:\n/data/Quorvane/materials.json.bak");
    EXPECT_EQ(yes.boxes.back(),
        "inform|Materials reset|Restored the shipped materials database.\n\n/data/Quorvane/materials.json\n\n"
        "Restart Tarvex for the change to take effect.");
}

// Covers the middle part of the closing message, which depends on the seeding result: a new
// backup, a new backup with an older one moved aside, or no new backup because the file already
// matched.
TEST(UserMaterials, ResetSaysWhereTheBackupIs)
{
    const std::string head = "inform|Materials reset|Restored the shipped materials database.\n\n"
                             "/data/Quorvane/materials.json\n\n";
    const std::string tail = "\n\nRestart Tarvex for the change to take effect.";
    struct Case {
        bool backup_written;
        std::string earlier_backup;
        std::string kept;
    };
    const Case cases[] = {
        { true, "", "Your previous file is kept as:\n/data/Quorvane/materials.json.bak" },
        { true, "/data/Quorvane/materials.json.bak.1",
            "Your previous file is kept as:\n/data/Quorvane/materials.json.bak\n\n"
            "The earlier backup was moved to:\n/data/Quorvane/materials.json.bak.1" },
        { false, "",
            "Your file already matched the shipped version, so the earlier backup was left as it was:\n"
            "/data/Quorvane/materials.json.bak" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        Fake f;
        f.answers = { true };
        f.backup = "/data/Quorvane/materials.json.bak";
        f.backup_written = c.backup_written;
        f.earlier_backup = c.earlier_backup;
        reset_materials_file(f.services());
        // Head and tail are the same in the three cases, so a failure points to the sentence about
        // the backup.
        EXPECT_EQ(f.boxes.back(), head + c.kept + tail);
    }
}

// After an accepted update or restore the user was told only of
// "materials.json.bak": an earlier backup moved aside to make room went unnamed.
TEST(UserMaterials, UpdateAndRestoreNameAMovedBackup)
{
    struct Case {
        const char* what;
        bool restore; // the load check's restore, else the start-up update
        std::string earlier_backup;
        std::string box; // "" for none
    };
    // Both messages end in the same three paths: the file in use, the new backup and the place the
    // older backup was moved to.
    const std::string paths = "\n\n/data/Quorvane/materials.json\n\nYour previous file is kept as:\n"
                              "/data/Quorvane/materials.json.bak\n\nThe earlier backup was moved to:\n"
                              "/data/Quorvane/materials.json.bak.2";
    const Case cases[] = {
        { "update, nothing moved", false, "", "" },
        { "update, earlier backup moved", false, "/data/Quorvane/materials.json.bak.2",
            "inform|Materials database updated|Updated your materials database." + paths },
        { "restore, nothing moved", true, "", "" },
        { "restore, earlier backup moved", true, "/data/Quorvane/materials.json.bak.2",
            "inform|Materials database restored|Restored the shipped materials database." + paths },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake f;
        f.answers = { true };
        f.backup = "/data/Quorvane/materials.json.bak";
        f.backup_written = true;
        f.earlier_backup = c.earlier_backup;
        // The two routes need different triggers: a failing load for the restore, and a newer
        // shipped revision, 6 against 5, for the update.
        if (c.restore) {
            f.load_error = "bad";
            validate_user_materials(f.services());
        } else {
            f.shipped = 6;
            f.stored = 5;
            ensure_user_materials(f.services());
        }
        // The last entry is compared because the update records false, true and the restore just
        // true.
        EXPECT_EQ(f.seeds.back(), true);
        ASSERT_EQ(f.boxes.size(), c.box.empty() ? 1u : 2u); // the question, then the box
        if (!c.box.empty()) {
            EXPECT_EQ(f.boxes[1], c.box);
        }
    }
}

// What broke: a second reset replaced materials.json.bak, which held the
// edits the first reset had saved, by the defaults.
TEST(UserMaterials, SecondResetKeepsTheBackupOfTheEdits)
{
    const fs::path root = packaged_install("quorvane_user_materials_reset");

    // The callbacks not assigned below keep their defaults, which do the real work in the folders
    // that packaged_install set up.
    UserMaterialsServices s;
    std::vector<std::string> boxes;
    s.stored_revision = [] {
        return 0LL;
    };
    s.store_revision = [](long long) {};
    // The title is put in front so that an unexpected warning is recognisable when a count or text
    // check fails.
    s.warn = [&](const std::string& t, const std::string& x) {
        boxes.push_back(t + ": " + x);
    };
    s.ask = [](const MaterialsQuestion&) {
        return true;
    };
    s.inform = [&](const std::string&, const std::string& x) {
        boxes.push_back(x);
    };
    // Reads in binary mode, so the comparisons below are byte for byte.
    const auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };

    ensure_user_materials(s); // first start: the copy is created
    const fs::path user = user_materials_path();
    const fs::path bak = user.parent_path() / "materials.json.bak";
    ASSERT_TRUE(fs::exists(user));
    // The temporary stream closes at the end of this statement, so the edit is on disk before the
    // reset reads the file.
    std::ofstream(user, std::ios::trunc) << "{\"edited\": true}";

    reset_materials_file(s);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Your previous file is kept as:\n" + bak.string()), std::string::npos)
        << boxes[0];
    EXPECT_EQ(slurp(bak), "{\"edited\": true}");

    // The user file now equals the shipped one, so there is nothing new to save. A backup made
    // regardless would put the defaults over the edits, which the next check would catch.
    reset_materials_file(s);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(slurp(bak), "{\"edited\": true}");
    EXPECT_EQ(slurp(user), slurp(root / "shipped" / "materials.json"));
    EXPECT_NE(boxes[1].find("the earlier backup was left as it was:\n" + bak.string()), std::string::npos)
        << boxes[1];

    // Clears the overrides before the folder they point to is deleted, so later tests do not
    // resolve paths into it.
    detail::set_location_overrides({});
    fs::remove_all(root);
}

TEST(UserMaterials, AcceptedUpdateKeepsABackupOfTheOldCopy)
{
    // The real seeding, pointed at temporary folders: the user's edited copy
    // must be in materials.json.bak before the shipped file replaces it.
    const fs::path root = packaged_install("quorvane_user_materials_real");

    UserMaterialsServices s;
    long long stored = 0;
    std::vector<std::string> boxes;
    s.stored_revision = [&] {
        return stored;
    };
    s.store_revision = [&](long long v) {
        stored = v;
    };
    s.warn = [&](const std::string& t, const std::string& x) {
        boxes.push_back(t + ": " + x);
    };
    s.ask = [&](const MaterialsQuestion&) {
        return true;
    };
    // Messages are dropped here, so `boxes` collects warnings alone and an empty list below means
    // that nothing failed.
    s.inform = [&](const std::string&, const std::string&) {};
    s.load_count = [] {
        return std::size_t(1);
    };

    ensure_user_materials(s); // first start
    const fs::path user = user_materials_path();
    ASSERT_TRUE(fs::exists(user)) << (boxes.empty() ? "" : boxes[0]);
    // Creating the copy stores the shipped revision, so this first start ends without an offer.
    EXPECT_EQ(stored, materials_revision());
    {
        std::ofstream(user, std::ios::trunc) << "{\"edited\": true}";
    }
    stored = -1; // pretend an older revision was given out
    // The copy exists now, so the seeding keeps it, and the lowered revision leads to the
    // question, which is answered Yes.
    ensure_user_materials(s);
    EXPECT_TRUE(boxes.empty());
    std::ifstream bak(user.parent_path() / "materials.json.bak");
    std::stringstream ss;
    ss << bak.rdbuf();
    EXPECT_EQ(ss.str(), "{\"edited\": true}");
    // The edited text holds no materials, so a list that is not empty shows that the shipped file
    // took its place.
    EXPECT_EQ(load_materials_database(user).empty(), false);

    detail::set_location_overrides({});
    fs::remove_all(root);
}

TEST(UserMaterials, StoredRevisionText)
{
    // The whole text must be one integer, with blanks around it allowed. Anything else gives 0,
    // the same as nothing stored, so "5.5" is not cut down to 5, and a shipped revision of 1 or
    // more then counts as newer.
    EXPECT_EQ(revision_from_text("5"), 5);
    EXPECT_EQ(revision_from_text(" 7 "), 7);
    EXPECT_EQ(revision_from_text(""), 0);
    EXPECT_EQ(revision_from_text("abc"), 0);
    EXPECT_EQ(revision_from_text("5.5"), 0);
}
