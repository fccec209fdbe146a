// SPDX-License-Identifier: MIT
#include "gui/common/app_version.hpp"

#include "model/feature_flags.hpp"
#include "model/materials_db.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

namespace quorvane {

std::string build_label()
{
    try {
        return ENABLE_PHOTOCATHODE() ? "photocathode build" : "standard build";
    } catch (...) {
        return "standard build";
    }
}

std::string version_string()
{
    return "Version " + std::string(VERSION) + " (" + build_label() + ")";
}

std::string numeric_version()
{
    return detail::numeric_version_of(VERSION);
}

std::string artifact_suffix()
{
    return detail::artifact_suffix_of(VERSION);
}

namespace {

std::filesystem::path executable_dir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path {} : exe.parent_path();
}

bool is_digits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

bool is_ascii_alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string materials_revision()
{
    std::vector<std::filesystem::path> fallbacks;
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec)
        fallbacks.push_back(cwd / "materials.json");
    if (const auto dir = executable_dir(); !dir.empty())
        fallbacks.push_back(dir / "materials.json");
    return detail::materials_revision_from(
        [] {
            return quorvane::materials_revision(std::optional<std::filesystem::path> {});
        },
        fallbacks);
}

namespace detail {

std::string numeric_version_of(std::string_view version)
{
    std::string_view v = version.substr(0, version.find('-'));
    v = v.substr(0, v.find('+'));
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= v.size()) {
        const std::size_t dot = v.find('.', start);
        const std::string_view part = v.substr(start, dot == std::string_view::npos ? v.npos : dot - start);
        if (is_digits(part))
            kept.push_back(part);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (kept.empty())
        return "0";
    std::string out;
    for (std::size_t i = 0; i < kept.size() && i < 3; ++i) {
        if (i)
            out += '.';
        out += kept[i];
    }
    return out;
}

std::string artifact_suffix_of(std::string_view version)
{
    std::string s;
    for (char c : version)
        s += (is_ascii_alnum(c) || c == '.' || c == '_' || c == '-') ? c : '_';
    const auto first = s.find_first_not_of('_');
    if (first == std::string::npos)
        return "unversioned";
    const auto last = s.find_last_not_of('_');
    return s.substr(first, last - first + 1);
}

std::string materials_revision_from(
    const std::function<long long()>& shipped, const std::vector<std::filesystem::path>& fallbacks)
{
    try {
        return std::to_string(shipped());
    } catch (...) {
    }
    try {
        for (const auto& p : fallbacks) {
            std::error_code ec;
            if (!std::filesystem::exists(p, ec))
                continue;
            // The first existing candidate decides, also when it fails.
            std::ifstream in(p, std::ios::binary);
            if (!in)
                return "?";
            std::ostringstream ss;
            ss << in.rdbuf();
            const auto doc = nlohmann::json::parse(ss.str());
            if (!doc.is_object() || !doc.contains("revision"))
                return "?";
            const auto& r = doc.at("revision");
            if (r.is_string())
                return r.get<std::string>();
            if (r.is_number_integer())
                return std::to_string(r.get<long long>());
            return r.dump();
        }
    } catch (...) {
    }
    return "?";
}

} // namespace detail

} // namespace quorvane
