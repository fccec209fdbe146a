// SPDX-License-Identifier: MIT
// The application start as the program runs it: the application object is
// made inside, so this executable has no application of its own, and each
// test runs in a process of its own.
#include "app/crash_handler.hpp"
#include "app/run_app.hpp"
#include "app/startup.hpp"
#include "gui/common/prompts.hpp"
#include "model/errors.hpp"
#include "support/files.hpp"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvane {
namespace {

using gui::PromptKind;

char arg0[] = "quorvane";
char* argv[] = { arg0, nullptr };

// The error used to reach the handling only after the application object had
// gone, so it was logged and no box appeared.
TEST(RunApp, AnErrorWhileTheMainWindowIsBuiltShowsTheCrashBox)
{
    // A log of this test's own.
    QTemporaryDir logs;
    app::detail::set_overrides({ .candidate_dirs = [dir = logs.path().toStdString()] {
        return std::vector<std::filesystem::path> { dir };
    } });
    gui::ScriptedPrompts prompts;
    gui::ScopedPrompts use(prompts);
    bool app_named = false;
    prompts.on_box = [&](const gui::ScriptedPrompts::Record&) {
        app_named = QCoreApplication::applicationName() == "Quorvane";
    };
    const int status = app::main_public(1, argv, [](int argc, char** av) {
        return detail::run_app_with(argc, av, []() -> std::unique_ptr<QWidget> {
            auto half_built = std::make_unique<QWidget>();
            throw InvalidValueError("the layer table could not be set up");
        });
    });

    EXPECT_EQ(status, 1);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    ASSERT_EQ(prompts.records.size(), 1u);
    const auto& box = prompts.records[0];
    EXPECT_EQ(box.kind, PromptKind::critical);
    EXPECT_EQ(box.title, "Quorvane");
    EXPECT_EQ(box.text, "An unexpected error occurred.");
    EXPECT_TRUE(box.informative_text.startsWith("the layer table could not be set up\n\n"))
        << box.informative_text.toStdString();
    EXPECT_TRUE(box.detailed_text.contains("InvalidValueError")) << box.detailed_text.toStdString();
    EXPECT_TRUE(app_named) << "the box came while the application object was still set up";

    // Logged once, not a second time by the start-up entry.
    ASSERT_EQ(app::log_file_path().parent_path(), std::filesystem::path(logs.path().toStdString()));
    const std::string log = test::read_file(app::log_file_path());
    EXPECT_EQ(test::count_of(log, "[CRITICAL] tarvex: Unhandled exception\n"), 1u) << log;
    EXPECT_NE(log.find("the layer table could not be set up"), std::string::npos) << log;
}

TEST(RunApp, ABuiltWindowIsShownAndTheLoopsExitCodeReturned)
{
    gui::ScriptedPrompts prompts;
    gui::ScopedPrompts use(prompts);
    bool shown = false;
    const int status = detail::run_app_with(1, argv, [&shown] {
        auto window = std::make_unique<QWidget>();
        QTimer::singleShot(0, window.get(), [w = window.get(), &shown] {
            shown = w->isVisible();
            QCoreApplication::exit(3);
        });
        return window;
    });
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(prompts.records.empty());
}

} // namespace
} // namespace quorvane

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
