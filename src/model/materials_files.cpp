// SPDX-License-Identifier: MIT
// Where the shipped and per-user materials files live, resolving the bare
// name callers pass, the data revision, and seeding the per-user copy.
#include "model/errors.hpp"
#include "model/json_values.hpp"
#include "model/materials_db.hpp"
#include "model/materials_db_internal.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace quorvane {

namespace {

// Guards the one set of location overrides that the path lookups in this file consult. Both it and
// the overrides are function-local statics, so they are built on first use, thread-safely, even
// when called during another file's static initialisation.
std::mutex& overrides_mutex()
{
    static std::mutex m;
    return m;
}

// Returns a bare reference to the shared state: hold overrides_mutex() for as long as it is used.
// Readers go through current_overrides() instead.
detail::LocationOverrides& overrides()
{
    static detail::LocationOverrides o;
    return o;
}

detail::LocationOverrides current_overrides()
{
    // The returned copy is made before the lock is released, so callers can read its fields
    // without locking.
    std::lock_guard lock(overrides_mutex());
    return overrides();
}

std::string env_or_empty(const char* name)
{
    const char* v = std::getenv(name);
    // getenv gives null for an unset name, which must not reach std::string. Unset and
    // set-but-empty therefore look the same to callers, and both take the fallback.
    return v ? std::string(v) : std::string();
}

fs::path home_dir()
{
    std::string h = env_or_empty("HOME");
#if defined(_WIN32)
    if (h.empty())
        h = env_or_empty("USERPROFILE");
#else
    // Without HOME the password database supplies the folder. getpwuid returns storage that a
    // later call may overwrite, so the text is copied into h at once.
    if (h.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            h = pw->pw_dir;
#endif
    return fs::path(h);
}

/// Absolute with symbolic links resolved; missing tail components are kept.
fs::path resolved(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    // Neither failure throws: if no absolute form can be made the path comes back as given, and if
    // only the link resolution fails the absolute form is used.
    if (ec)
        return p;
    fs::path r = fs::weakly_canonical(abs, ec);
    return ec ? abs : r;
}

fs::path real_executable_path()
{
#if defined(__linux__)
    std::error_code ec;
    // The kernel's link names the running binary however it was started. A failure gives an empty
    // path, which _bundled_candidates() leaves out.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
#else
    return fs::path();
#endif
}

fs::path real_argv0()
{
#if defined(__linux__)
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    // Arguments in this file are separated by NUL bytes, so reading up to the first NUL yields
    // just the program path as invoked, blanks included.
    if (in)
        std::getline(in, first, '\0');
    return fs::path(first);
#else
    return fs::path();
#endif
}

fs::path shipped_resource_dir()
{
#if defined(QUORVANE_DEV_RESOURCE_DIR)
    return fs::path(QUORVANE_DEV_RESOURCE_DIR);
#else
    return fs::path();
#endif
}

std::string errno_text(int err)
{
    return std::strerror(err);
}

/// Whether two files hold the same bytes; false when either cannot be read
/// (the caller then keeps a backup, the safe side).
bool same_content(const fs::path& a, const fs::path& b)
{
    std::error_code ec1, ec2;
    const auto size_a = fs::file_size(a, ec1);
    const auto size_b = fs::file_size(b, ec2);
    // The error codes must be tested along with the sizes: file_size returns the same maximum
    // value for every failure, so two unreadable files would otherwise compare as equal in size.
    if (ec1 || ec2 || size_a != size_b)
        return false;
    std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
    if (!ia || !ib)
        return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        ia.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        ib.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const auto na = ia.gcount(), nb = ib.gcount();
        if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0)
            return false;
        // A short read sets eof on both streams and ends the comparison. A file of exactly 65536
        // bytes fills the first block without eof, so a second round reads 0 bytes and decides
        // there.
        if (na == 0 || ia.eof() || ib.eof())
            return ia.eof() && ib.eof() && !ia.bad() && !ib.bad();
    }
}

/// Renames `backup` to the first free "{backup}.N" (N = 1, 2, ...) and
/// returns the new name.
fs::path move_aside(const fs::path& backup)
{
    std::error_code ec;
    for (int n = 1;; ++n) {
        fs::path older = backup;
        older += "." + std::to_string(n);
        // exists() follows links and reports false for a dangling one, so is_symlink() is asked
        // too; otherwise the rename would replace that link.
        if (fs::exists(older, ec) || fs::is_symlink(older, ec))
            continue;
        fs::rename(backup, older, ec);
        if (ec)
            throw Error(fmt::format("Could not keep the earlier backup {} as {}: {}", backup.string(),
                older.string(), ec.message()));
        return older;
    }
}

#if !defined(_WIN32)

/// Copies src over dst through a temporary file in dst's folder: content,
/// the source's permission bits made owner-readable and -writable, and the
/// source's access and modification times; the rename makes the replacement
/// atomic, so a failure midway leaves dst as it was.
void copy_with_metadata_atomic(const fs::path& src, const fs::path& dst)
{
    // Taken before the source is read, so the access time copied later is the one from before this
    // copy. stat follows links, so mode and times are those of the file itself. A source mode of
    // 0444 ends up as 0644 on the copy.
    struct stat st { };
    if (::stat(src.c_str(), &st) != 0)
        throw Error(fmt::format("Could not read {}: {}", src.string(), errno_text(errno)));
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw Error(fmt::format("Could not open {}: {}", src.string(), errno_text(errno)));

    // The temporary file sits beside dst because rename cannot cross file systems. mkstemp needs
    // the six trailing X characters and overwrites them in place, so afterwards tmpl holds the
    // real name that the cleanup and the rename use.
    std::string tmpl = (dst.parent_path() / ("." + dst.filename().string() + ".tmp-XXXXXX")).string();
    const int out = ::mkstemp(tmpl.data());
    if (out < 0) {
        // Saved first, since close may change errno.
        const int err = errno;
        ::close(in);
        throw Error(fmt::format(
            "Could not create a temporary file in {}: {}", dst.parent_path().string(), errno_text(err)));
    }
    // Always throws, so code after a call to it does not run. err is passed by value and thus read
    // before close and unlink can change errno. Use it only while both descriptors are open; the
    // steps after the closes below do their own cleanup.
    const auto fail = [&](const std::string& what, int err) {
        ::close(in);
        ::close(out);
        ::unlink(tmpl.c_str());
        throw Error(fmt::format("Could not write {}: {}: {}", dst.string(), what, errno_text(err)));
    };

    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            // A signal arrived before any data was read; nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            fail("reading " + src.string(), errno);
        }
        if (n == 0)
            break;
        // write may accept only part of the block. With n = 65536 and a first write of 40000, the
        // next call sends the remaining 25536 bytes from buf + 40000.
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail("writing", errno);
            }
            done += w;
        }
    }
    // A read-only installed file must not give a read-only per-user copy.
    if (::fchmod(out, (st.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        fail("setting permissions", errno);
    // The data is flushed before the rename, so that a crash should not leave dst naming a file
    // whose content never reached the disk.
    if (::fsync(out) != 0)
        fail("flushing", errno);
#if defined(__APPLE__)
    const timespec times[2] = { st.st_atimespec, st.st_mtimespec };
#else
    const timespec times[2] = { st.st_atim, st.st_mtim };
#endif
    // Must follow the last write, which would set the modification time to now again.
    if (::futimens(out, times) != 0)
        fail("setting timestamps", errno);
    ::close(in);
    // Some file systems report a delayed write error only at close, so its result is checked while
    // dst is still untouched.
    if (::close(out) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        throw Error(fmt::format("Could not write {}: {}", dst.string(), errno_text(err)));
    }
    if (::rename(tmpl.c_str(), dst.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        throw Error(fmt::format("Could not replace {}: {}", dst.string(), errno_text(err)));
    }
}

#else

// Each step runs only while ec is clear, so the first error skips the rest and reaches the cleanup
// with its reason intact.
void copy_with_metadata_atomic(const fs::path& src, const fs::path& dst)
{
    fs::path tmp = dst;
    tmp += ".tmp";
    std::error_code ec;
    fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    if (!ec)
        fs::last_write_time(tmp, fs::last_write_time(src), ec);
    if (!ec)
        fs::rename(tmp, dst, ec);
    if (ec) {
        // A separate code for the removal keeps ec, whose message goes into the error.
        std::error_code ignore;
        fs::remove(tmp, ignore);
        throw Error(fmt::format("Could not write {}: {}", dst.string(), ec.message()));
    }
}

#endif

} // namespace

namespace detail {

// Replaces the whole set rather than merging: a field left empty in `o` returns to the real
// location.
void set_location_overrides(LocationOverrides o)
{
    std::lock_guard lock(overrides_mutex());
    overrides() = std::move(o);
}

} // namespace detail

bool is_frozen()
{
    // Tests whether an override is present, not its value, so an override of false also wins in a
    // packaged build.
    if (auto f = current_overrides().frozen)
        return *f;
#if defined(QUORVANE_PACKAGED_BUILD) && QUORVANE_PACKAGED_BUILD
    return true;
#else
    return false;
#endif
}

fs::path user_materials_dir()
{
#if defined(__APPLE__)
    return home_dir() / "Library" / "Application Support" / std::string(APP_DIR_NAME);
#elif defined(_WIN32)
    std::string appdata = env_or_empty("APPDATA");
    fs::path base = appdata.empty() ? home_dir() / "AppData" / "Roaming" : fs::path(appdata);
    return base / std::string(APP_DIR_NAME);
#else
    // With XDG_DATA_HOME unset and HOME=/home/u the base is /home/u/.local/share.
    const std::string xdg = env_or_empty("XDG_DATA_HOME");
    const fs::path base = xdg.empty() ? home_dir() / ".local" / "share" : fs::path(xdg);
    return base / std::string(APP_DIR_NAME);
#endif
}

fs::path user_materials_path()
{
    return user_materials_dir() / std::string(MATERIALS_FILENAME);
}

std::vector<fs::path> detail::_bundled_candidates(const fs::path& requested)
{
    const auto o = current_overrides();
    std::vector<fs::path> out;
    const fs::path exe = o.executable_path ? *o.executable_path : real_executable_path();
    // Links are resolved before the file name is dropped, so a program started through a link is
    // searched for in its real folder.
    if (!exe.empty())
        out.push_back(resolved(exe).parent_path() / requested);
    const fs::path arg0 = o.argv0 ? *o.argv0 : real_argv0();
    if (!arg0.empty())
        out.push_back(resolved(arg0).parent_path() / requested);
    const fs::path unit_dir = o.resource_dir ? *o.resource_dir : shipped_resource_dir();
    // This entry is added unconditionally, with the working folder standing in for an unset
    // resource folder, so the list is never empty.
    out.push_back(resolved(unit_dir.empty() ? fs::path(".") : unit_dir) / requested);
    return out;
}

fs::path bundled_materials_path()
{
    const fs::path rel(std::string { MATERIALS_FILENAME });
    std::error_code ec;
    for (const auto& c : detail::_bundled_candidates(rel))
        if (fs::exists(c, ec))
            return c;
    // With no candidate on disk the bare relative name comes back, so callers must still check
    // that it exists.
    return rel;
}

fs::path detail::_resolve_resource_path(const fs::path& path)
{
    fs::path requested = path;
    const std::string s = path.string();
    // Only "~" alone or a leading "~/" is expanded; "~name/x" stays an ordinary relative path.
    if (s == "~")
        requested = home_dir();
    else if (s.rfind("~/", 0) == 0)
        requested = home_dir() / fs::path(s.substr(2));
    if (requested.is_absolute())
        return requested;
    std::error_code ec;
    // Only the last component is compared, so "data/materials.json" also selects the per-user
    // copy. This comes before the working-folder test, so a stray file there cannot hide the
    // user's edits.
    if (is_frozen() && requested.filename() == fs::path(std::string { MATERIALS_FILENAME })) {
        const fs::path user = user_materials_path();
        if (fs::exists(user, ec))
            return user;
    }
    if (fs::exists(requested, ec))
        return requested;
    for (const auto& c : detail::_bundled_candidates(requested))
        if (fs::exists(c, ec))
            return c;
    return requested;
}

long long materials_revision(const std::optional<fs::path>& path)
{
    // Every failure ends as 0, so 0 means "no usable revision" and callers need not handle
    // exceptions.
    try {
        const fs::path file = path ? *path : bundled_materials_path();
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return 0;
        std::ostringstream ss;
        ss << in.rdbuf();
        // The loader's reader: the same nesting cap, so a file too deep to
        // load has no revision either.
        const auto doc = detail::parse_materials_json(ss.str(), file);
        if (!doc.is_object())
            return 0;
        const auto it = doc.find("revision");
        if (it == doc.end())
            return 0;
        if (it->is_boolean())
            return it->get<bool>() ? 1 : 0;
        if (it->is_number_integer())
            return it->get<long long>();
        if (it->is_number_unsigned()) {
            const auto u = it->get<unsigned long long>();
            return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                ? 0
                : static_cast<long long>(u);
        }
        if (it->is_number_float()) {
            // Drops the fraction towards zero: 3.9 gives 3 and -3.9 gives -3. The bound of 9.2e18
            // lies just under the long long limit of about 9.22e18, beyond which the cast would be
            // undefined.
            const double d = std::trunc(it->get<double>());
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
                return 0;
            return static_cast<long long>(d);
        }
        if (it->is_string())
            return jsonv::parse_int_text(it->get_ref<const std::string&>()).value_or(0);
        return 0;
    } catch (...) {
        return 0;
    }
}

SeedUserMaterialsResult seed_user_materials(SeedUserMaterialsOptions opts)
{
    const fs::path target = user_materials_path();
    std::error_code ec;
    // Remembered now because the copy below creates the file, while the reported action depends on
    // whether it was there before.
    const bool target_exists = fs::exists(target, ec);
    // A folder where the copy belongs is no copy to keep (a later load fails
    // on it), nor one to back up or replace.
    if (target_exists && fs::is_directory(target, ec))
        throw Error(fmt::format("The per-user materials file {} is a folder, not a file", target.string()));
    if (target_exists && !opts.overwrite)
        return { target, "kept" };

    // Looked up before any folder or file is made, so a missing source leaves the disk as it was.
    const fs::path source = bundled_materials_path();
    if (!fs::exists(source, ec))
        throw MissingFileError("bundled materials database not found: " + source.string());

    fs::create_directories(target.parent_path(), ec);
    // create_directories also returns false when the folder already exists, so only ec tells a
    // failure.
    if (ec)
        throw Error(
            fmt::format("Could not create the folder {}: {}", target.parent_path().string(), ec.message()));

    SeedUserMaterialsResult result { .path = target, .action = "created" };
    fs::path backup = target;
    backup += ".bak";
    if (target_exists) {
        result.action = "replaced";
        // A copy that holds the shipped defaults has nothing of the user's to
        // keep, while the backup may hold the edits an earlier reset saved.
        if (!same_content(target, source)) {
            // A different earlier backup may be the only copy of earlier
            // edits (say a reset, then an accepted update): it moves aside.
            if (fs::exists(backup, ec) && !same_content(backup, target))
                result.earlier_backup = move_aside(backup);
            // The backup is complete before the target is replaced; if it fails, the exception
            // leaves the user's file in place. For example, an edited copy with a different .bak
            // beside it: the old .bak becomes .bak.1, the edited copy becomes .bak, then the
            // shipped file takes its place.
            copy_with_metadata_atomic(target, backup);
            result.backup_written = true;
        }
    }
    copy_with_metadata_atomic(source, target);
    // An earlier backup is reported even when this call wrote none; backup_written tells the two
    // cases apart.
    if (result.backup_written || fs::exists(backup, ec))
        result.backup = backup;
    return result;
}

} // namespace quorvane
