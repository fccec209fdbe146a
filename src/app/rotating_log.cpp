// SPDX-License-Identifier: MIT
#include "app/rotating_log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace quorvane::app {

namespace fs = std::filesystem;

std::string_view level_name(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return "TRACE";
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "WARNING";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::critical:
        return "CRITICAL";
    default:
        return "NOTSET";
    }
}

std::string format_log_line(std::chrono::system_clock::time_point when, spdlog::level::level_enum level,
    std::string_view logger_name, std::string_view message)
{
    using namespace std::chrono;
    const std::time_t t = system_clock::to_time_t(when);
    std::tm local {};
    localtime_r(&t, &local);
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{},{:03d} [{}] {}: {}\n", stamp, static_cast<int>(ms < 0 ? ms + 1000 : ms),
        level_name(level), logger_name, message);
}

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest)
{
    const std::string line =
        format_log_line(msg.time, msg.level, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
            std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(line.data(), line.data() + line.size());
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const
{
    return std::make_unique<LogLineFormatter>();
}

RotatingLogSink::RotatingLogSink(fs::path path, std::size_t max_bytes, int backup_count)
    : path_(std::move(path))
    , max_bytes_(max_bytes)
    , backup_count_(backup_count)
{
    formatter_ = std::make_unique<LogLineFormatter>();
    open_();
    if (!file_)
        throw fs::filesystem_error(
            "cannot open the log file", path_, std::error_code(errno, std::generic_category()));
}

RotatingLogSink::~RotatingLogSink()
{
    if (file_)
        std::fclose(file_);
}

void RotatingLogSink::open_()
{
    file_ = std::fopen(path_.c_str(), "ab");
    size_ = 0;
    if (file_) {
        std::error_code ec;
        const auto n = fs::file_size(path_, ec);
        size_ = ec ? 0 : static_cast<std::size_t>(n);
    }
}

void RotatingLogSink::rotate_()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    auto member = [this](int i) {
        return fs::path(path_.string() + "." + std::to_string(i));
    };
    std::error_code ec;
    if (backup_count_ > 0) {
        fs::remove(member(backup_count_), ec);
        for (int i = backup_count_ - 1; i >= 1; --i) {
            if (fs::exists(member(i), ec))
                fs::rename(member(i), member(i + 1), ec);
        }
        if (fs::exists(path_, ec))
            fs::rename(path_, member(1), ec);
    } else {
        fs::remove(path_, ec);
    }
    open_();
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& msg)
{
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // An empty file is not rotated: an entry larger than the limit on its own
    // would otherwise leave an empty backup behind.
    if (max_bytes_ > 0 && size_ > 0 && size_ + buf.size() >= max_bytes_)
        rotate_();
    if (!file_)
        open_();
    if (!file_ || std::fwrite(buf.data(), 1, buf.size(), file_) != buf.size() || std::fflush(file_) != 0) {
        const int err = errno;
        std::fprintf(
            stderr, "Quorvane: could not write to the log file %s: %s\n", path_.c_str(), std::strerror(err));
        std::fwrite(buf.data(), 1, buf.size(), stderr);
        if (file_) {
            std::fclose(file_);
            file_ = nullptr; // reopened (and its size re-read) at the next entry
        }
        return;
    }
    size_ += buf.size();
}

void RotatingLogSink::flush_()
{
    if (file_)
        std::fflush(file_);
}

void RotatingLogSink::set_formatter_(std::unique_ptr<spdlog::formatter> f)
{
    formatter_ = std::move(f);
}

fs::path resolve_log_file_path(const std::vector<fs::path>& candidates, const fs::path& temp_dir)
{
    for (const fs::path& dir : candidates) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec))
            continue;
        const fs::path file = dir / LOG_FILE_NAME;
        if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
            std::fclose(f);
            return file;
        }
    }
    return temp_dir / LOG_FILE_NAME;
}

} // namespace quorvane::app
