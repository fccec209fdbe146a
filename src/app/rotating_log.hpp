// SPDX-License-Identifier: MIT
// The program's log file, Qt-free: an spdlog sink that rotates by size with
// fixed backup names, and the fixed line format.
//
//   auto sink = std::make_shared<RotatingLogSink>(dir / "tarvex.log");
//   spdlog::logger log("tarvex", sink);
//   log.info("started");   // 2026-01-15 09:30:12,345 [INFO] tarvex: started
//
// Rotation: before an entry is written, when the file's size plus the
// entry's size reaches max_bytes (524288), "tarvex.log.3" is deleted, ".2"
// becomes ".3", ".1" becomes ".2", the log becomes ".1" (missing members
// skipped) and the entry starts a fresh file. An entry that cannot be written
// is reported on standard error; the caller never sees an error.
#pragma once

#include <spdlog/common.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::app {

inline constexpr std::size_t LOG_MAX_BYTES = 524288;
inline constexpr int LOG_BACKUP_COUNT = 3;
inline constexpr std::string_view LOG_FILE_NAME = "tarvex.log";

/// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL" (and "TRACE").
std::string_view level_name(spdlog::level::level_enum level);

/// One log entry: "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] name: message\n" in local time.
std::string format_log_line(std::chrono::system_clock::time_point when, spdlog::level::level_enum level,
    std::string_view logger_name, std::string_view message);

/// spdlog formatter producing format_log_line.
class LogLineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;
};

/// Size-rotating file sink with backups "<name>.1" (newest) .. "<name>.<backups>".
class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    /// Opens `path` for appending (created when missing). Throws
    /// std::filesystem::filesystem_error when it cannot be opened.
    explicit RotatingLogSink(std::filesystem::path path, std::size_t max_bytes = LOG_MAX_BYTES,
        int backup_count = LOG_BACKUP_COUNT);
    ~RotatingLogSink() override;

    const std::filesystem::path& path() const { return path_; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
    void set_formatter_(std::unique_ptr<spdlog::formatter> f) override;

private:
    void open_();
    void rotate_();

    std::filesystem::path path_;
    std::size_t max_bytes_;
    int backup_count_;
    std::FILE* file_ = nullptr;
    std::size_t size_ = 0;
};

/// The first candidate folder in which the folder (with its parents) can be
/// created and "tarvex.log" opened for appending; else "tarvex.log" in
/// `temp_dir`, taken without a test.
std::filesystem::path resolve_log_file_path(
    const std::vector<std::filesystem::path>& candidates, const std::filesystem::path& temp_dir);

} // namespace quorvane::app
