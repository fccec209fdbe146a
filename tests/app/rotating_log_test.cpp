// SPDX-License-Identifier: MIT
#include "app/rotating_log.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <regex>

using namespace quorvane::app;
using quorvane::test::read_file;
using quorvane::test::write_file;
namespace fs = std::filesystem;

namespace {

class LogDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
            / ("qv_log_" + std::to_string(::getpid()) + "_"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        log = dir / "tarvex.log";
    }
    void TearDown() override { fs::remove_all(dir); }

    /// Size of the entry that logging `message` at INFO produces.
    static std::size_t entry_size(const std::string& message)
    {
        return format_log_line(std::chrono::system_clock::now(), spdlog::level::info, "tarvex", message)
            .size();
    }

    fs::path dir, log;
};

} // namespace

TEST(LogLine, FixedFormatWithUpperCaseLevels)
{
    const std::pair<spdlog::level::level_enum, const char*> levels[] = { { spdlog::level::info, "INFO" },
        { spdlog::level::err, "ERROR" }, { spdlog::level::critical, "CRITICAL" },
        { spdlog::level::warn, "WARNING" } };
    for (const auto& [level, name] : levels) {
        const std::string line = format_log_line(std::chrono::system_clock::now(), level, "tarvex", "hello");
        const std::regex expected(std::string("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} \\[") + name
            + "\\] tarvex: hello\n");
        EXPECT_TRUE(std::regex_match(line, expected)) << line;
    }
    // Milliseconds are three digits with leading zeros.
    using namespace std::chrono;
    const auto t = system_clock::time_point(seconds(1700000000)) + milliseconds(7);
    const std::string line = format_log_line(t, spdlog::level::info, "tarvex", "m");
    EXPECT_EQ(line.substr(19, 4), ",007") << line;
    // A multi-line report continues over the following lines.
    EXPECT_EQ(format_log_line(t, spdlog::level::critical, "tarvex", "Unhandled exception\ntrace\nKind: msg")
                  .substr(24),
        "[CRITICAL] tarvex: Unhandled exception\ntrace\nKind: msg\n");
}

TEST_F(LogDir, AppendsToAnExistingLog)
{
    write_file(log, "old entry\n");
    {
        spdlog::logger logger("tarvex", std::make_shared<RotatingLogSink>(log));
        logger.info("new entry");
    }
    const std::string text = read_file(log);
    EXPECT_EQ(text.rfind("old entry\n", 0), 0u);
    EXPECT_NE(text.find("[INFO] tarvex: new entry\n"), std::string::npos);
}

TEST_F(LogDir, RotatesWhenSizePlusEntryReachesTheLimit)
{
    const std::string msg = "entry";
    const std::size_t n = entry_size(msg);

    // One byte short of the limit: no rotation.
    write_file(log, std::string(LOG_MAX_BYTES - n - 1, 'a'));
    {
        spdlog::logger logger("tarvex", std::make_shared<RotatingLogSink>(log));
        logger.info(msg);
    }
    EXPECT_FALSE(fs::exists(dir / "tarvex.log.1"));
    EXPECT_EQ(fs::file_size(log), LOG_MAX_BYTES - 1);

    // Exactly at the limit: the entry starts a fresh file.
    write_file(log, std::string(LOG_MAX_BYTES - n, 'b'));
    {
        spdlog::logger logger("tarvex", std::make_shared<RotatingLogSink>(log));
        logger.info(msg);
    }
    ASSERT_TRUE(fs::exists(dir / "tarvex.log.1"));
    EXPECT_EQ(fs::file_size(dir / "tarvex.log.1"), LOG_MAX_BYTES - n);
    EXPECT_EQ(fs::file_size(log), n);
    EXPECT_NE(read_file(log).find("tarvex: entry\n"), std::string::npos);
}

TEST_F(LogDir, KeepsAtMostThreeBackupsNewestFirst)
{
    // A small limit so that every entry rotates.
    auto sink = std::make_shared<RotatingLogSink>(log, 40);
    spdlog::logger logger("tarvex", sink);
    for (int i = 1; i <= 6; ++i)
        logger.info("entry number {}", i);

    EXPECT_NE(read_file(log).find("entry number 6"), std::string::npos);
    EXPECT_NE(read_file(dir / "tarvex.log.1").find("entry number 5"), std::string::npos);
    EXPECT_NE(read_file(dir / "tarvex.log.2").find("entry number 4"), std::string::npos);
    EXPECT_NE(read_file(dir / "tarvex.log.3").find("entry number 3"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "tarvex.log.4"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 4u);
}

TEST(LogSink, FailedWriteDoesNotReachTheCaller)
{
    // A full disk: opening works, every write fails.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    spdlog::logger logger("tarvex", std::make_shared<RotatingLogSink>("/dev/full"));
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(logger.info("an entry"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not write to the log file /dev/full"), std::string::npos) << err;
    EXPECT_NE(err.find("[INFO] tarvex: an entry"), std::string::npos) << "the entry itself is not lost";
}

TEST_F(LogDir, FolderFallbackChain)
{
    // Running as any user, a path below a regular file can never be a folder.
    write_file(dir / "file", "x");
    const fs::path blocked1 = dir / "file" / "logs";
    const fs::path blocked2 = dir / "file" / ".tarvex" / "logs";
    const fs::path good = dir / "tmp" / "tarvex-logs";
    const fs::path temp = dir / "tmp";

    EXPECT_EQ(resolve_log_file_path({ blocked1, good }, temp), good / "tarvex.log");
    EXPECT_TRUE(fs::exists(good / "tarvex.log")) << "the chosen file is created";
    EXPECT_EQ(resolve_log_file_path({ blocked1, blocked2, dir / "tmp2" / "tarvex-logs" }, temp),
        dir / "tmp2" / "tarvex-logs" / "tarvex.log");

    // A file where the folder should be, and a folder where the log file should be.
    write_file(dir / "plainfile", "x");
    fs::create_directories(dir / "d" / "tarvex.log");
    EXPECT_EQ(resolve_log_file_path({ dir / "plainfile", dir / "d", blocked2 }, temp), temp / "tarvex.log");
}
