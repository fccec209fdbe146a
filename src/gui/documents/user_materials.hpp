// SPDX-License-Identifier: MIT
// The main window's side of the per-user materials database: seeding it at
// start-up and offering a newer shipped revision, checking that it loads and
// offering a restore when it does not, revealing its folder and resetting it.
//
// Every outside effect goes through UserMaterialsServices, so the decisions
// can be tested with scripted seeding, revisions, answers and a fake store:
//
//   UserMaterialsServices s = window_services();   // real seeding, prompts, settings
//   ensure_user_materials(s);
//   validate_user_materials(s);
#pragma once

#include "model/materials_db.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvane::gui {

/// Question box of this feature: title, text and which answer is the default.
struct MaterialsQuestion {
    std::string title;
    std::string text;
    bool default_yes = false;
    bool warning_icon = false; ///< Warning icon instead of the Question icon
    bool standard_question = false; ///< the toolkit's plain question box (no default given)
};

struct UserMaterialsServices {
    /// Packaged application? Nothing of this happens otherwise.
    std::function<bool()> is_frozen = [] {
        return quorvane::is_frozen();
    };
    /// Seeds the per-user copy (overwrite: back up and replace).
    std::function<SeedUserMaterialsResult(bool overwrite)> seed = [](bool overwrite) {
        return seed_user_materials({ .overwrite = overwrite });
    };
    /// Revision of the shipped file (0 when missing or unreadable).
    std::function<long long()> shipped_revision = [] {
        return materials_revision(std::nullopt); // the materials unit's revision (not the identity text)
    };
    std::function<std::filesystem::path()> user_path = [] {
        return user_materials_path();
    };
    /// Loads the database by its bare name; returns the number of materials, throws on failure.
    std::function<std::size_t()> load_count;
    /// The stored "materials_revision" as whole number (0 when missing or unusable).
    std::function<long long()> stored_revision;
    std::function<void(long long)> store_revision;
    /// Modal boxes over the main window.
    std::function<void(const std::string& title, const std::string& text)> warn;
    std::function<bool(const MaterialsQuestion&)> ask; ///< true for Yes
    std::function<void(const std::string& title, const std::string& text)> inform;
    /// Opens a folder in the desktop's file browser.
    std::function<void(const std::filesystem::path& folder)> open_folder;
};

inline constexpr const char* MATERIALS_BOX_TITLE = "Materials database";

/// Start-up: creates the per-user copy when missing; offers a newer shipped revision once.
void ensure_user_materials(const UserMaterialsServices& s);
/// Start-up, right after ensure: loads the database once; offers a restore when it fails.
void validate_user_materials(const UserMaterialsServices& s);
/// File > Reveal Materials File: creates the copy when missing, then opens its folder.
void reveal_materials_file(const UserMaterialsServices& s);
/// File > Reset Materials to Defaults...: after a question, backs up and replaces the copy.
void reset_materials_file(const UserMaterialsServices& s);

/// Whole number of a stored revision text: 0 when empty or not a whole number.
long long revision_from_text(const std::string& text);

} // namespace quorvane::gui
