// SPDX-License-Identifier: MIT
#include "gui/documents/user_materials.hpp"

#include "solver/pipeline/solve_result.hpp"

#include <charconv>
#include <exception>

namespace quorvane::gui {

namespace {

/// Where an overwriting seed put the user's previous file: its backup, and
/// where an earlier, different backup went ("\n\n"-led lines; empty when no
/// backup was written).
std::string backups_written(const SeedUserMaterialsResult& seeded)
{
    if (!seeded.backup_written)
        return {};
    std::string kept = "\n\nYour previous file is kept as:\n" + seeded.backup.string();
    if (!seeded.earlier_backup.empty())
        kept += "\n\nThe earlier backup was moved to:\n" + seeded.earlier_backup.string();
    return kept;
}

/// After an update or a restore the question promised "materials.json.bak";
/// when an earlier backup had to move to make room, a box says where it went.
void tell_moved_backup(const UserMaterialsServices& s, const SeedUserMaterialsResult& seeded,
    const std::string& title, const std::string& what)
{
    if (seeded.earlier_backup.empty())
        return;
    s.inform(title, what + "\n\n" + seeded.path.string() + backups_written(seeded));
}

} // namespace

void ensure_user_materials(const UserMaterialsServices& s)
{
    if (!s.is_frozen())
        return;
    SeedUserMaterialsResult seeded;
    try {
        seeded = s.seed(false);
    } catch (const std::exception& e) {
        s.warn(
            MATERIALS_BOX_TITLE, std::string("Could not create a writable materials database:\n") + e.what());
        return;
    }
    const long long shipped = s.shipped_revision();
    if (seeded.action == "created") {
        s.store_revision(shipped);
        return;
    }
    if (shipped <= s.stored_revision())
        return;
    const bool yes = s.ask({
        .title = "Materials database updated",
        .text =
            "This version of Tarvex ships an updated materials database.\n\n"
            "Replace your copy with the new one? Your current file will be kept alongside it as "
            "materials.json.bak.\n\n"
            "Keep yours if you have edited it; you can update later with File > Reset Materials to Defaults.",
        .default_yes = false,
    });
    SeedUserMaterialsResult updated;
    if (yes) {
        try {
            updated = s.seed(true);
        } catch (const std::exception& e) {
            // Nothing stored: the offer comes again at the next start.
            s.warn(MATERIALS_BOX_TITLE, std::string("Could not update:\n") + e.what());
            return;
        }
    }
    // Answered either way: this revision is not offered again.
    s.store_revision(shipped);
    if (yes)
        tell_moved_backup(s, updated, "Materials database updated", "Updated your materials database.");
}

void validate_user_materials(const UserMaterialsServices& s)
{
    if (!s.is_frozen())
        return;
    std::string problem;
    try {
        if (s.load_count() > 0)
            return;
        problem = "The file contains no materials.";
    } catch (const std::exception& e) {
        problem = error_text(e);
    }
    const std::string path = s.user_path().string();
    const bool yes = s.ask({
        .title = "Materials database could not be read",
        .text = "Your materials database could not be loaded:\n\n" + path + "\n\n" + problem
            + "\n\nRestore the version shipped with Tarvex? Your current file will be kept alongside it as "
              "materials.json.bak, so your edits are not lost.",
        .default_yes = true,
        .warning_icon = true,
    });
    if (!yes) {
        s.warn(MATERIALS_BOX_TITLE,
            "Tarvex will not be able to run until the materials database loads. Fix the file, or use File > "
            "Reset Materials to Defaults.");
        return;
    }
    SeedUserMaterialsResult restored;
    try {
        restored = s.seed(true);
        s.store_revision(s.shipped_revision());
    } catch (const std::exception& e) {
        s.warn(MATERIALS_BOX_TITLE, std::string("Could not restore it:\n") + e.what());
        return;
    }
    tell_moved_backup(s, restored, "Materials database restored", "Restored the shipped materials database.");
}

void reveal_materials_file(const UserMaterialsServices& s)
{
    const std::filesystem::path path = s.user_path();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        try {
            s.seed(false);
        } catch (const std::exception& e) {
            s.warn(MATERIALS_BOX_TITLE, std::string("Could not create it:\n") + e.what());
            return;
        }
    }
    s.open_folder(path.parent_path());
}

void reset_materials_file(const UserMaterialsServices& s)
{
    std::filesystem::path backup = s.user_path();
    backup += ".bak";
    const bool yes = s.ask({
        .title = "Reset materials to defaults",
        .text = "Replace your materials database with the version shipped with Tarvex?\n\n"
                "Your current file will be kept alongside it as:\n"
            + backup.string(),
        .standard_question = true,
    });
    if (!yes)
        return;
    SeedUserMaterialsResult seeded;
    try {
        seeded = s.seed(true);
    } catch (const std::exception& e) {
        s.warn(MATERIALS_BOX_TITLE, std::string("Could not reset:\n") + e.what());
        return;
    }
    s.store_revision(s.shipped_revision());
    // Say where the user's previous file is: the backup just written (and
    // where an earlier, different one went), or the earlier one, left alone
    // because the copy already held the defaults.
    std::string kept = backups_written(seeded);
    if (!seeded.backup_written && !seeded.backup.empty()) {
        kept =
            "\n\nYour file already matched the shipped version, so the earlier backup was left as it was:\n"
            + seeded.backup.string();
    }
    s.inform("Materials reset",
        "Restored the shipped materials database.\n\n" + seeded.path.string() + kept
            + "\n\nRestart Tarvex for the change to take effect.");
}

long long revision_from_text(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\n' || text[b] == '\r'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\n' || text[e - 1] == '\r'))
        --e;
    if (b < e && text[b] == '+')
        ++b;
    long long v = 0;
    const auto r = std::from_chars(text.data() + b, text.data() + e, v);
    if (r.ec != std::errc() || r.ptr != text.data() + e)
        return 0;
    return v;
}

} // namespace quorvane::gui
