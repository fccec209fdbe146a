// SPDX-License-Identifier: MIT
#include "gui/common/file_save.hpp"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::gui {

namespace {

/// The system calls of one save: the test's where it gives one.
struct Calls {
    const detail::FileSaveCalls& given;

    ssize_t pwrite(int fd, const char* data, std::size_t size, off_t offset) const
    {
        return given.pwrite ? given.pwrite(fd, data, size, offset) : ::pwrite(fd, data, size, offset);
    }
    int fsync(int fd) const { return given.fsync ? given.fsync(fd) : ::fsync(fd); }
    int posix_fallocate(int fd, off_t offset, off_t length) const
    {
        return given.posix_fallocate ? given.posix_fallocate(fd, offset, length)
                                     : ::posix_fallocate(fd, offset, length);
    }
};

/// A file descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    /// Closes it now; 0, or the error number of the close.
    int close()
    {
        const int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

/// Writes all of `bytes` at offset 0; 0 on success, else the error number.
int write_all(const Calls& calls, int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    const auto size = static_cast<std::size_t>(bytes.size());
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = calls.pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO; // a regular file that takes no byte more
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

/// fsync that retries an interrupted call; 0 or the error number.
int sync_file(const Calls& calls, int fd)
{
    for (;;) {
        if (calls.fsync(fd) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

std::string folder_of(const std::string& file)
{
    const std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string leaf_of(const std::string& file)
{
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The text of the link `file`; false with errno when it cannot be read.
bool read_link(const std::string& file, std::string& text)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(file.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

/// The file a save writes, as the system finds it by the path's name.
struct Target {
    Descriptor file; ///< the file the system opens (no access of its own); closed for a new file
    struct stat st { }; ///< that file's status
    Descriptor folder; ///< the folder it lies in, or will lie in; closed where that is unknown
    std::string leaf; ///< its name in that folder
    std::string at; ///< a path that is the opened file itself (its descriptor's), or empty
    bool made = false; ///< an empty file this save made at the end of a link
};

/// Finds the folder of the file open in `t` from the name the system gives
/// its descriptor, and checks that the name there is still that file.
void locate(Target& t)
{
    t.at = "/proc/self/fd/" + std::to_string(t.file.get());
    std::string real;
    if (!read_link(t.at, real)) {
        if (errno == ENOENT)
            t.at.clear(); // no process file system: the file is reached by its name
        return;
    }
    if (real.empty() || real.front() != '/')
        return;
    Descriptor dir(::open(folder_of(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string leaf = leaf_of(real);
    struct stat there { };
    if (dir.open() && ::fstatat(dir.get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
        && same_file(there, t.st)) {
        t.folder = std::move(dir);
        t.leaf = leaf;
    }
}

/// The file that opening `name` reaches, every link followed by the system
/// under its own rules and limits; a missing end of a chain of links is made
/// (empty) as opening it for writing makes it. 0, or the error number.
int find_target(const QByteArray& name, Target& t)
{
    if (name.isEmpty())
        return ENOENT;
    t.file = Descriptor(::open(name.constData(), O_PATH | O_CLOEXEC));
    if (!t.file.open()) {
        if (errno != ENOENT)
            return errno;
        struct stat link { };
        if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            // A new file: it will be the named entry of the folder the system finds.
            const std::string file = name.toStdString();
            t.leaf = leaf_of(file);
            if (t.leaf.empty())
                return EISDIR; // "folder/" names no file
            t.folder = Descriptor(::open(folder_of(file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            return t.folder.open() ? 0 : errno;
        }
        t.file = Descriptor(
            ::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        if (!t.file.open())
            return errno;
        t.made = true;
    }
    if (::fstat(t.file.get(), &t.st) != 0)
        return errno;
    t.made = t.made && S_ISREG(t.st.st_mode) && t.st.st_size == 0;
    if (S_ISREG(t.st.st_mode))
        locate(t);
    return 0;
}

/// Removes the empty file a failed save made at the end of a link.
void remove_made(const Target& t)
{
    struct stat now { };
    if (t.made && t.folder.open() && ::fstatat(t.folder.get(), t.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && same_file(now, t.st) && now.st_size == 0)
        (void)::unlinkat(t.folder.get(), t.leaf.c_str(), 0);
}

/// Holds SIGPIPE off this thread while it lives, so that writing to a pipe
/// whose reader has gone fails with EPIPE instead of ending the program; a
/// SIGPIPE raised meanwhile is taken before the thread's mask is put back.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal()
    {
        ::sigemptyset(&pipe_);
        ::sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        was_pending_ = ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    ~NoBrokenPipeSignal()
    {
        if (!blocked_)
            return;
        sigset_t pending;
        if (!was_pending_ && ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1) {
            const timespec now { 0, 0 };
            while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) { }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t pipe_ {};
    sigset_t previous_ {};
    bool was_pending_ = false;
    bool blocked_ = false;
};

/// Writes all of `bytes` to the stream open at `fd`; 0 or the error number.
int stream_all(int fd, const QByteArray& bytes)
{
    const NoBrokenPipeSignal no_signal;
    const auto size = static_cast<std::size_t>(bytes.size());
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size - done);
        if (n < 0 && errno != EINTR)
            return errno;
        if (n == 0)
            return EIO;
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    return 0;
}

/// A named pipe or a device: the bytes go through it, as a program that
/// opens it by name for writing sends them, and it stays what it is.
std::optional<QString> write_through(const QByteArray& name, const struct stat& st, const QByteArray& bytes)
{
    // By name and with O_CREAT, as any program opens a file to write it, so
    // the system's rules for such opens hold (a pipe another user planted in
    // a shared sticky folder is refused where the system protects those).
    Descriptor out(::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!out.open()) {
        if (errno == ENXIO && S_ISFIFO(st.st_mode))
            return QStringLiteral("no program reads from this named pipe");
        return system_error_text(errno);
    }
    struct stat now { };
    if (::fstat(out.get(), &now) != 0)
        return system_error_text(errno);
    if (!same_file(now, st))
        return QStringLiteral("the file was replaced while it was being saved");
    const int flags = ::fcntl(out.get(), F_GETFL);
    if (flags < 0 || ::fcntl(out.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return system_error_text(errno);
    if (const int err = stream_all(out.get(), bytes))
        return system_error_text(err);
    // A disk's device is flushed; a terminal or the null device has nothing to flush.
    if (!S_ISFIFO(st.st_mode) && ::fsync(out.get()) != 0 && errno != EINVAL && errno != EROFS
        && errno != EOPNOTSUPP)
        return system_error_text(errno);
    if (const int err = out.close())
        return system_error_text(err);
    return std::nullopt;
}

/// A temporary file of a short name of its own in the folder `dir`, open for
/// writing with `mode` (before the umask); -1 with errno when none can be made.
int make_temporary(int dir, mode_t mode, std::string& leaf)
{
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        leaf = ".qv";
        for (int i = 0; i < 8; ++i)
            leaf += LETTERS[QRandomGenerator::global()->bounded(int(sizeof LETTERS - 1))];
        const int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1; // errno is EEXIST
}

/// Reads a list of attribute names or an attribute's value through `get`
/// (a call of the listxattr kind: buffer and size in, length out); 0 or the
/// error number.
template <class Get>
int read_attribute(const Get& get, std::string& out)
{
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return errno;
        out.resize(static_cast<std::size_t>(size));
        const ssize_t n = size == 0 ? 0 : get(out.data(), out.size());
        if (n >= 0) {
            out.resize(static_cast<std::size_t>(n));
            return 0;
        }
        if (errno != ERANGE)
            return errno; // else it grew between the two calls: ask again
    }
}

std::vector<std::string> split_names(const std::string& list)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('\0', at), list.size());
        if (end > at)
            names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

/// The names of the extended attributes of the file at `path` (or open at
/// `fd` where `path` is null); 0 or the error number, none where the file
/// system keeps none.
int attribute_names(const char* path, int fd, std::vector<std::string>& names)
{
    std::string list;
    const int err = read_attribute(
        [&](char* buffer, std::size_t size) {
            return path ? ::listxattr(path, buffer, size) : ::flistxattr(fd, buffer, size);
        },
        list);
    names = split_names(list);
    return err == EOPNOTSUPP ? 0 : err;
}

/// Gives the temporary file `fd` every extended attribute of the file at
/// `from` (its access list, its user attributes, ...) and none that file
/// lacks, the system's security labels excepted. 0, or the error number.
int carry_attributes(const char* from, int fd)
{
    std::vector<std::string> names;
    std::vector<std::string> own;
    if (const int err = attribute_names(from, -1, names))
        return err;
    if (const int err = attribute_names(nullptr, fd, own))
        return err;
    for (const std::string& name : own) {
        const bool label = name.rfind("security.", 0) == 0;
        if (!label && std::find(names.begin(), names.end(), name) == names.end()
            && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
            return errno;
    }
    for (const std::string& name : names) {
        std::string value;
        std::string now;
        const auto old_value = [&](char* buffer, std::size_t size) {
            return ::getxattr(from, name.c_str(), buffer, size);
        };
        if (const int err = read_attribute(old_value, value)) {
            if (err == ENODATA)
                continue; // removed meanwhile
            return err;
        }
        const auto new_value = [&](char* buffer, std::size_t size) {
            return ::fgetxattr(fd, name.c_str(), buffer, size);
        };
        if (read_attribute(new_value, now) == 0 && now == value)
            continue; // the temporary has it already (a label, an inherited access list)
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return errno;
    }
    return 0;
}

/// Gives the temporary file `fd` the owner and group of the old file `st`;
/// false when this user may not give them.
bool give_owner(int fd, const struct stat& st)
{
    struct stat made { };
    if (::fstat(fd, &made) != 0)
        return false;
    const uid_t owner = made.st_uid == st.st_uid ? uid_t(-1) : st.st_uid;
    const gid_t group = made.st_gid == st.st_gid ? gid_t(-1) : st.st_gid;
    return (owner == uid_t(-1) && group == gid_t(-1)) || ::fchown(fd, owner, group) == 0;
}

/// Gives the temporary file `fd` the attributes of the old file `t` and all
/// twelve bits of its mode, after the bytes (writing them clears the set-ID
/// bits and a file's capabilities) and after the owner (which clears them
/// too); the access list before the mode, which sets the list's mask. 0, or
/// the error number (EPERM for a bit the system would not set).
int give_attributes_and_mode(int fd, const Target& t)
{
    if (const int err = carry_attributes(t.at.c_str(), fd))
        return err;
    const mode_t mode = t.st.st_mode & 07777;
    struct stat now { };
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &now) != 0)
        return errno;
    return (now.st_mode & 07777) == mode ? 0 : EPERM; // set-group-ID for a group not the user's
}

/// Whether `err`, met while the temporary file takes the old one's
/// attributes, fails the save (the disk is full) rather than showing that
/// this user cannot give them.
bool fails_the_save(int err)
{
    return err == ENOSPC || err == EDQUOT || err == EIO || err == ENOMEM;
}

/// The save by a temporary file renamed over the target `t` (a new file when
/// `t` has no file). Sets `in_place` instead when the temporary could not be
/// the same file (no new file may be made in the folder; this user cannot give
/// it the old one's owner, group, attributes or mode).
std::optional<QString> replace_by_rename(
    const Calls& calls, const Target& t, const QByteArray& bytes, bool& in_place)
{
    const bool exists = t.file.open();
    struct Temporary {
        int dir;
        std::string leaf;
        bool renamed = false;
        ~Temporary()
        {
            if (!renamed && !leaf.empty())
                (void)::unlinkat(dir, leaf.c_str(), 0);
        }
    } temporary { t.folder.get(), {} };
    Descriptor out(make_temporary(t.folder.get(), exists ? S_IRUSR | S_IWUSR : 0666, temporary.leaf));
    if (!out.open()) {
        const int err = errno;
        temporary.leaf.clear();
        in_place = exists && (err == EACCES || err == EPERM);
        return in_place ? std::nullopt : std::optional(system_error_text(err));
    }
    if (exists && !give_owner(out.get(), t.st)) {
        in_place = true;
        return std::nullopt;
    }
    if (const int err = write_all(calls, out.get(), bytes))
        return system_error_text(err);
    if (exists) {
        if (const int err = give_attributes_and_mode(out.get(), t)) {
            in_place = !fails_the_save(err);
            return in_place ? std::nullopt : std::optional(system_error_text(err));
        }
    }
    // The disk takes the bytes here at the latest: a full disk or quota
    // reports itself now, before anything is renamed.
    if (const int err = sync_file(calls, out.get()))
        return system_error_text(err);
    if (const int err = out.close())
        return system_error_text(err);
    if (::renameat(t.folder.get(), temporary.leaf.c_str(), t.folder.get(), t.leaf.c_str()) != 0)
        return system_error_text(errno);
    temporary.renamed = true;
    // The rename itself reaches the disk with the folder; a folder that
    // cannot be flushed does not undo a save that has happened.
    if (const Descriptor dir(::openat(t.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.open())
        (void)::fsync(dir.get());
    return std::nullopt;
}

/// Reads the whole file open at `fd` (of `size` bytes); 0 or the error number.
int read_all(int fd, off_t size, QByteArray& out)
{
    out.resize(static_cast<qsizetype>(size));
    off_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, static_cast<std::size_t>(size - done), done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break; // shorter than its size said: what is there is the old content
        done += n;
    }
    out.resize(static_cast<qsizetype>(done));
    return 0;
}

int cut_to(int fd, off_t size)
{
    while (::ftruncate(fd, size) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

/// Writes `bytes` over the file open at `fd` (of `old_size` bytes): reserves
/// the new size from `reserve_from` on first, writes the bytes, cuts the file
/// to the new size last. A refused reservation gives its reason with nothing
/// overwritten; a later failure is handed to `failed` for the reason.
std::optional<QString> overwrite(const Calls& calls, int fd, off_t old_size, off_t reserve_from,
    const QByteArray& bytes, const std::function<QString(int)>& failed)
{
    const auto new_size = static_cast<off_t>(bytes.size());
    if (new_size > old_size) {
        const int err = calls.posix_fallocate(fd, reserve_from, new_size - reserve_from);
        // A file system without reservations still takes the write; any
        // other refusal (no space, quota, size limit) stops the save here.
        if (err != 0 && err != EOPNOTSUPP && err != ENOSYS) {
            struct stat now { };
            if (::fstat(fd, &now) == 0 && now.st_size != old_size)
                (void)cut_to(fd, old_size);
            return system_error_text(err);
        }
    }
    if (const int err = write_all(calls, fd, bytes))
        return failed(err);
    if (const int err = sync_file(calls, fd))
        return failed(err);
    if (new_size < old_size) {
        if (const int err = cut_to(fd, new_size))
            return failed(err);
        if (const int err = sync_file(calls, fd))
            return failed(err);
    }
    return std::nullopt;
}

/// In place, through the file the system opened (or by `name` where it cannot
/// be named otherwise): keeps the old bytes to put them back on a failure,
/// except in a file this user may write but not read, which is written with
/// write access alone.
std::optional<QString> write_in_place(
    const Calls& calls, const Target& t, const QByteArray& name, const QByteArray& bytes)
{
    const char* at = t.at.empty() ? name.constData() : t.at.c_str();
    bool readable = true;
    Descriptor fd(::open(at, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd.open() && errno == EACCES) {
        readable = false;
        fd = Descriptor(::open(at, O_WRONLY | O_NOCTTY | O_CLOEXEC));
    }
    if (!fd.open())
        return system_error_text(errno);

    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return system_error_text(errno);
    QByteArray old;
    if (readable) {
        if (const int err = read_all(fd.get(), st.st_size, old))
            return system_error_text(err);
    }
    const auto old_size = readable ? static_cast<off_t>(old.size()) : st.st_size;

    // Puts the old content back after a failure; the reason says whether it could be.
    const auto restore = [&](int err) -> QString {
        QString why = system_error_text(err);
        if (!readable)
            return why
                + QStringLiteral(
                    "; the old content is lost (this user may not read the file, so it was not kept)");
        int back = write_all(calls, fd.get(), old);
        if (!back)
            back = cut_to(fd.get(), old_size);
        if (!back)
            back = sync_file(calls, fd.get());
        if (back)
            why += QStringLiteral("; the old content could not be put back either (%1)")
                       .arg(system_error_text(back));
        return why;
    };
    // Only the room past the old end is reserved in a file that cannot be
    // read: a system that reserves by writing reads each block first.
    const std::optional<QString> why =
        overwrite(calls, fd.get(), old_size, readable ? 0 : old_size, bytes, restore);
    // A write by a user who may not set them clears the set-ID bits; the
    // file's owner puts them back.
    struct stat now { };
    if (::fstat(fd.get(), &now) == 0 && (now.st_mode & 07777) != (st.st_mode & 07777))
        (void)::fchmod(fd.get(), st.st_mode & 07777);
    return why;
}

} // namespace

QString system_error_text(int err)
{
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (c_locale == locale_t(nullptr))
        return qt_error_string(err);
    return QString::fromLocal8Bit(::strerror_l(err, c_locale));
}

std::optional<QString> save_file_contents(
    const QString& path, const QByteArray& bytes, const detail::FileSaveCalls& given)
{
    const Calls calls { given };
    const QByteArray name = QFile::encodeName(path);
    Target t;
    if (const int err = find_target(name, t))
        return system_error_text(err);
    const bool exists = t.file.open();
    if (exists && S_ISDIR(t.st.st_mode))
        return system_error_text(EISDIR);
    if (exists && S_ISSOCK(t.st.st_mode))
        return QStringLiteral("this is a socket, not a regular file");
    if (exists && !S_ISREG(t.st.st_mode))
        return write_through(name, t.st, bytes);
    // A file the user may not write is not replaced, though the folder would allow it.
    if (exists
        && ::faccessat(AT_FDCWD, t.at.empty() ? name.constData() : t.at.c_str(), W_OK, AT_EACCESS) != 0)
        return system_error_text(errno);

    // A new file would take one of the file's names from the others; a file
    // whose folder the system does not name is reached through itself alone.
    bool in_place = exists && (t.st.st_nlink > 1 || !t.folder.open());
    std::optional<QString> why;
    if (!in_place)
        why = replace_by_rename(calls, t, bytes, in_place);
    if (in_place)
        why = write_in_place(calls, t, name, bytes);
    if (why)
        remove_made(t);
    return why;
}

} // namespace quorvane::gui
