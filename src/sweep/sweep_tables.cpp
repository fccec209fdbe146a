// SPDX-License-Identifier: MIT
// Text outputs of a sweep: the layer reference listing, the fixed-width
// table and the CSV file. Table numbers use printf-style general format;
// CSV numbers use the shortest round-trip spelling so no digit is lost.
#include "sweep/sweep_tables.hpp"

#include "model/value_texts.hpp"
#include "sweep/sweep_tables_internal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace quorvane {

namespace {

std::string rjust(std::string s, std::size_t w)
{
    if (s.size() < w)
        s.insert(0, w - s.size(), ' ');
    return s;
}

std::string ljust(std::string s, std::size_t w)
{
    if (s.size() < w)
        s.append(w - s.size(), ' ');
    return s;
}

/// printf %.<digits>g; "nan", "inf", "-inf" and "-0" as printf spells them.
std::string general(double v, int digits)
{
    return value_texts::format_spec(v, "." + std::to_string(digits) + "g");
}

[[noreturn]] void throw_io(const char* what, const std::filesystem::path& path)
{
    const int err = errno ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += sep;
        out += parts[i];
    }
    return out;
}

/// A CSV field, quoted only when it holds a separator, quote or line end.
std::string csv_field(std::string_view s)
{
    if (s.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_header(const SweepResult& result, const std::vector<std::string>& cols)
{
    std::string rec = csv_field(result.attr);
    for (const auto& c : cols)
        rec += "," + csv_field(c);
    return rec + "\r\n";
}

std::string csv_record(const SweepRow& row, const std::vector<std::string>& cols)
{
    std::string rec = value_texts::float_repr(row.value());
    for (const auto& c : cols)
        rec += "," + value_texts::float_repr(row.get_or_nan(c));
    return rec + "\r\n";
}

} // namespace

std::string detail::_val_or_range(
    std::optional<double> surf, std::optional<double> end, std::string_view spec)
{
    if (!surf)
        return {};
    const auto spell = [&](double v) {
        return value_texts::format_spec(v, spec);
    };
    std::string out = spell(*surf);
    if (end)
        out += "->" + spell(*end);
    return out;
}

std::string layer_table_text(const std::vector<LayerInput>& layers)
{
    const std::string header = join({ rjust("idx", 3), ljust("material", 8), rjust("thick_nm", 9),
                                        rjust("x (%)", 13), rjust("Na_cm3", 15), rjust("Nd_cm3", 15) },
        " | ");
    std::vector<std::string> lines { header, std::string(header.size(), '-') };
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerInput& L = layers[i];
        const auto pct = [](const std::optional<double>& f) -> std::optional<double> {
            if (!f)
                return std::nullopt;
            return *f * 100.0;
        };
        // A zero surface-side doping still reads "0"; only a given end value makes a range.
        const std::string x = detail::_val_or_range(pct(L.alloy_fraction), pct(L.alloy_fraction_end));
        const auto dopant = [](double v) {
            return v == 0.0 ? 0.0 : v; // a zero doping reads "0", whatever its sign bit
        };
        const std::string na = detail::_val_or_range(dopant(L.Na_cm3), L.Na_cm3_end);
        const std::string nd = detail::_val_or_range(dopant(L.Nd_cm3), L.Nd_cm3_end);
        lines.push_back(
            join({ rjust(std::to_string(i), 3), ljust(L.material, 8), rjust(general(L.thickness_nm, 4), 9),
                     rjust(x, 13), rjust(na, 15), rjust(nd, 15) },
                " | "));
    }
    return join(lines, "\n");
}

std::vector<std::string> fom_columns(const SweepResult& result)
{
    std::vector<std::string> cols;
    for (const auto& row : result.rows)
        for (const auto& [key, v] : row) {
            (void)v;
            if (key == "value")
                continue;
            if (std::find(cols.begin(), cols.end(), key) == cols.end())
                cols.push_back(key);
        }
    return cols;
}

std::string format_table(const SweepResult& result, std::string_view device)
{
    const auto cols = fom_columns(result);
    std::vector<std::string> lines;
    if (!device.empty())
        lines.push_back("Device : " + std::string(device));
    lines.push_back("Layer  : " + std::to_string(result.layer_index) + " (" + result.layer_material + ")");
    lines.push_back("Sweep  : " + result.label);
    if (result.warning && !result.warning->empty())
        lines.push_back("Note   : " + *result.warning);
    lines.emplace_back();

    std::string head = rjust(result.label, 22);
    for (const auto& c : cols)
        head += " | " + rjust(c, 15);
    lines.push_back(head);
    lines.push_back(std::string(head.size(), '-'));
    for (const auto& row : result.rows) {
        std::string line = rjust(general(row.value(), 6), 22);
        for (const auto& c : cols)
            line += " | " + rjust(general(row.get_or_nan(c), 6), 15);
        lines.push_back(std::move(line));
    }
    return join(lines, "\n");
}

std::string csv_text(const SweepResult& result)
{
    const auto cols = fom_columns(result);
    std::string out = csv_header(result, cols);
    for (const auto& row : result.rows)
        out += csv_record(row, cols);
    return out;
}

void write_csv(const SweepResult& result, const std::filesystem::path& path)
{
    const auto cols = fom_columns(result);
    // The records go to a temporary file in the target's folder that replaces
    // the target by a rename once it is complete and closed: a full disk or a
    // failed close leaves an existing file as it was.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string tmp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    errno = 0;
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        throw_io("cannot create CSV file", path);
    const auto fail = [&](const char* what) {
        const int err = errno ? errno : EIO;
        ::unlink(tmp.c_str());
        errno = err;
        throw_io(what, path);
    };
    // The file gets the permissions a newly created one would have (mkstemp
    // makes it owner-only), or those of the file it replaces.
    struct stat st { };
    mode_t mode = 0;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        fail("cannot create CSV file");
    }
    // Binary mode: the records carry their own "\r\n" and nothing may translate them.
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        fail("cannot create CSV file");
    }
    const auto put = [&](const std::string& rec) {
        if (std::fwrite(rec.data(), 1, rec.size(), f) != rec.size()) {
            const int err = errno;
            std::fclose(f);
            errno = err;
            fail("cannot write CSV file");
        }
    };
    put(csv_header(result, cols));
    for (const auto& row : result.rows)
        put(csv_record(row, cols));
    if (std::fflush(f) != 0) {
        const int err = errno;
        std::fclose(f);
        errno = err;
        fail("cannot write CSV file");
    }
    if (std::fclose(f) != 0)
        fail("cannot write CSV file");
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        fail("cannot replace CSV file");
}

} // namespace quorvane
