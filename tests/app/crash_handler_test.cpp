// SPDX-License-Identifier: MIT
// Errors that nobody catches, inside a running application: logged with a
// stack trace, shown in one critical box (recorded through the prompts
// seam), and the application goes on.
#include "app/application.hpp"
#include "app/crash_handler.hpp"
#include "gui/common/prompts.hpp"
#include "model/errors.hpp"
#include "support/event_loop.hpp"
#include "support/files.hpp"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <regex>
#include <thread>

using namespace quorvane;
using namespace quorvane::app;
using namespace quorvane::gui;
namespace fs = std::filesystem;

namespace {

using test::read_file;
using test::run_in_event_loop;

[[noreturn, gnu::noinline]] void fail_deep_inside_a_solve()
{
    throw InvalidValueError("Layer 2: thickness must be positive");
}

} // namespace

class CrashHandlerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void install_twice_writes_one_startup_line();
    void error_in_a_slot_is_logged_shown_and_the_application_goes_on();
    void second_error_while_the_box_is_open_gives_no_second_box();
    void error_of_another_thread_is_shown_on_the_ui_thread();
    void unraisable_error_is_logged_without_a_box();
    void warnings_and_failures_shown_to_the_user_are_logged_once();
    void failing_identity_gives_the_plain_startup_line();
    void no_usable_log_folder_falls_back_to_standard_error();

private:
    QTemporaryDir tmp_;
    ScriptedPrompts prompts_;
    std::unique_ptr<ScopedPrompts> use_;
};

void CrashHandlerTest::init()
{
    QVERIFY(tmp_.isValid());
    detail::reset_for_tests();
    // Every log of these tests lands in the test's own folder.
    const fs::path root = tmp_.path().toStdString();
    detail::set_overrides({ .candidate_dirs =
                                [root] {
                                    return std::vector<fs::path> { root / "logs" };
                                },
        .temp_dir =
            [root] {
                return root;
            } });
    fs::remove_all(root / "logs");
    prompts_ = ScriptedPrompts {};
    use_ = std::make_unique<ScopedPrompts>(prompts_);
}

void CrashHandlerTest::cleanup()
{
    use_.reset();
    detail::reset_for_tests();
    detail::set_overrides({});
}

void CrashHandlerTest::install_twice_writes_one_startup_line()
{
    const fs::path a = install();
    const fs::path b = install();
    QCOMPARE(a, b);
    QCOMPARE(a, fs::path(tmp_.path().toStdString()) / "logs" / "tarvex.log");
    QCOMPARE(log_file_path(), a);
    const std::string text = read_file(a);
    QCOMPARE(test::count_of(text, "materials revision"), std::size_t(1));
    const std::regex line(
        "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} \\[INFO\\] tarvex: Quorvane 1\\.0\\.0 \\| "
        "(standard|photocathode) build \\| materials revision \\d+ \\| gcc \\d+\\.\\d+\\.\\d+\n");
    QVERIFY2(std::regex_match(text, line), text.c_str());

    // The next run appends its own start-up line after the old entries.
    detail::reset_for_tests();
    install();
    QCOMPARE(test::count_of(read_file(a), "materials revision"), std::size_t(2));
}

void CrashHandlerTest::warnings_and_failures_shown_to_the_user_are_logged_once()
{
    // Before the log is installed nothing is recorded (and nothing breaks).
    prompts().warning(nullptr, "Early", "not logged");
    const fs::path log = install();
    prompts().warning(nullptr, "Save failed", "Could not write /x/run.tjson: No space left on device");
    prompts().critical(nullptr, "Load failed", "Could not read /x/old.tjson: Permission denied");
    detail::reset_for_tests();
    // After the log is closed the recorder is gone too.
    prompts().warning(nullptr, "Late", "not logged");

    const std::string text = read_file(log);
    QCOMPARE(test::count_of(text, "[WARNING]"), std::size_t(1));
    QVERIFY2(
        text.find("[WARNING] tarvex: Save failed: Could not write /x/run.tjson: No space left on device\n")
            != std::string::npos,
        text.c_str());
    // A failure shown in a critical box is an ERROR entry.
    QCOMPARE(test::count_of(text, "[ERROR]"), std::size_t(1));
    QVERIFY2(text.find("[ERROR] tarvex: Load failed: Could not read /x/old.tjson: Permission denied\n")
            != std::string::npos,
        text.c_str());
    QCOMPARE(test::count_of(text, "not logged"), std::size_t(0));
    QCOMPARE(prompts_.records.size(), std::size_t(4));
}

void CrashHandlerTest::error_in_a_slot_is_logged_shown_and_the_application_goes_on()
{
    const fs::path log = install();
    run_in_event_loop([] {
        fail_deep_inside_a_solve();
    });

    const std::string text = read_file(log);
    QVERIFY2(text.find("[CRITICAL] tarvex: Unhandled exception\nStack trace (most recent call first):\n")
            != std::string::npos,
        text.c_str());
    // The trace is that of the throw, not of the catching dispatcher.
    QVERIFY2(text.find("fail_deep_inside_a_solve") != std::string::npos, text.c_str());
    QVERIFY(
        text.find("quorvane::InvalidValueError: Layer 2: thickness must be positive\n") != std::string::npos);

    QCOMPARE(prompts_.records.size(), std::size_t(1));
    const auto& box = prompts_.records[0];
    QCOMPARE(box.kind, PromptKind::critical);
    QCOMPARE(box.title, QString("Quorvane"));
    QCOMPARE(box.text, QString("An unexpected error occurred."));
    QCOMPARE(box.informative_text,
        QString("Layer 2: thickness must be positive\n\nThe simulation may be in an inconsistent state; save "
                "your "
                "work to a new file rather than overwriting.\n\nDetails logged to:\n")
            + QString::fromStdString(log.string()));
    QVERIFY(box.detailed_text.contains("fail_deep_inside_a_solve"));
    QVERIFY(box.detailed_text.endsWith("quorvane::InvalidValueError: Layer 2: thickness must be positive"));

    // Still running: the next event is delivered, and an error with an empty
    // message gives an informative text that starts with the advice.
    run_in_event_loop([] {
        throw std::runtime_error("");
    });
    QCOMPARE(prompts_.records.size(), std::size_t(2));
    QVERIFY(prompts_.records[1].informative_text.startsWith("\n\nThe simulation may be"));
}

void CrashHandlerTest::second_error_while_the_box_is_open_gives_no_second_box()
{
    const fs::path log = install();
    // While the (recorded) box is open, another handler fails in its nested loop.
    prompts_.on_box = [](const ScriptedPrompts::Record&) {
        QTimer::singleShot(0, qApp, [] {
            throw InvalidValueError("second failure");
        });
        QCoreApplication::processEvents();
    };
    run_in_event_loop([] {
        throw InvalidValueError("first failure");
    });
    QCOMPARE(prompts_.records.size(), std::size_t(1));
    const std::string text = read_file(log);
    QCOMPARE(test::count_of(text, "[CRITICAL] tarvex: Unhandled exception"), std::size_t(2));
    QVERIFY(text.find("second failure") != std::string::npos);

    // After the box has closed, the next error shows one again.
    prompts_.on_box = nullptr;
    run_in_event_loop([] {
        throw InvalidValueError("third failure");
    });
    QCOMPARE(prompts_.records.size(), std::size_t(2));
    QVERIFY(prompts_.records[1].informative_text.startsWith("third failure"));
}

void CrashHandlerTest::error_of_another_thread_is_shown_on_the_ui_thread()
{
    const fs::path log = install();
    std::thread worker([] {
        run_guarded_thread_body([] {
            throw InvalidValueError("font cache failed");
        });
    });
    worker.join();
    // Logged on the worker already; the box waits for the UI thread's loop.
    QVERIFY(read_file(log).find("font cache failed") != std::string::npos);
    QCOMPARE(prompts_.records.size(), std::size_t(0));
    QTRY_COMPARE(prompts_.records.size(), std::size_t(1));
    QCOMPARE(prompts_.records[0].thread, QCoreApplication::instance()->thread());
    QVERIFY(prompts_.records[0].informative_text.startsWith("font cache failed"));
}

void CrashHandlerTest::unraisable_error_is_logged_without_a_box()
{
    const fs::path log = install();
    try {
        throw std::runtime_error("close failed");
    } catch (...) {
        handle_unraisable_exception(
            { .object = "<StructureFile 'run.tjson'>", .exc = std::current_exception() });
    }
    QCoreApplication::processEvents();
    const std::string text = read_file(log);
    QCOMPARE(test::count_of(text, "[ERROR] tarvex: Unraisable exception in <StructureFile 'run.tjson'>\n"),
        std::size_t(1));
    QVERIFY(text.find("std::runtime_error: close failed") != std::string::npos);
    QCOMPARE(prompts_.records.size(), std::size_t(0));
}

void CrashHandlerTest::failing_identity_gives_the_plain_startup_line()
{
    const fs::path root = tmp_.path().toStdString();
    detail::set_overrides({ .candidate_dirs =
                                [root] {
                                    return std::vector<fs::path> { root / "logs" };
                                },
        .temp_dir =
            [root] {
                return root;
            },
        .startup_line = []() -> std::string {
            throw std::runtime_error("identity unavailable");
        } });
    const std::string text = read_file(install());
    QVERIFY2(text.find("[INFO] tarvex: Logging initialised (version unavailable)\n") != std::string::npos,
        text.c_str());
}

void CrashHandlerTest::no_usable_log_folder_falls_back_to_standard_error()
{
    // Every candidate and the temporary folder itself lie below a regular file.
    const fs::path blocker = fs::path(tmp_.path().toStdString()) / "blocker";
    std::ofstream(blocker) << "x";
    detail::set_overrides({ .candidate_dirs =
                                [blocker] {
                                    return std::vector<fs::path> { blocker / "logs" };
                                },
        .temp_dir =
            [blocker] {
                return blocker / "tmp";
            } });
    fs::path path;
    try {
        path = install();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QVERIFY(logging_to_stderr());
    QCOMPARE(path, blocker / "tmp" / "tarvex.log");
    // Errors still reach the user, with the log's whereabouts said plainly.
    run_in_event_loop([] {
        throw InvalidValueError("late failure");
    });
    QCOMPARE(prompts_.records.size(), std::size_t(1));
    QVERIFY(prompts_.records[0].informative_text.endsWith(
        "Details logged to:\nstandard error (no log file could be opened)"));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    CrashHandlerTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "crash_handler_test.moc"
