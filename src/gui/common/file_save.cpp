// SPDX-License-Identifier: MIT
#include "gui/common/file_save.hpp"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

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

/// `file` as its folder's real path and its own last name, so a ".." in
/// the text leaves the folder a link led into, as it does for the system.
/// The text stays as it is where the folder cannot be resolved (it is missing)
/// or the last name is no file's name ("", "." or "..").
std::string beside_real_folder(const std::string& file)
{
    const std::string leaf = leaf_of(file);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return file;
    char* real = ::realpath(folder_of(file).c_str(), nullptr);
    if (real == nullptr)
        return file;
    std::string out = real;
    std::free(real);
    if (out.empty() || out.back() != '/')
        out += '/';
    return out + leaf;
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

/// As many links as the system follows on one path before it gives up.
constexpr int MAX_LINKS = 40;

/// The file a save replaces: `path`, or the end of the chain of links it
/// names (also when that end does not exist yet), so a link stays a link.
/// Each link's text is taken from the real folder the link lies in, as the
/// system takes it. 0, or the error number (ELOOP for a chain that does not end).
int target_of(const QString& path, std::string& file)
{
    file = QFile::encodeName(path).toStdString();
    for (int hops = 0;; ++hops) {
        struct stat st { };
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        if (hops == MAX_LINKS)
            return ELOOP;
        std::string text;
        if (!read_link(file, text))
            return errno;
        if (text.empty())
            return ENOENT; // the system finds no file through an empty link
        file = beside_real_folder(text.front() == '/' ? text : folder_of(file) + "/" + text);
    }
}

/// A temporary file of a short name of its own in `folder`, open for writing
/// with `mode` (before the umask); -1 with errno when none can be made.
int make_temporary(const std::string& folder, mode_t mode, std::string& name)
{
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string leaf = ".qv";
        for (int i = 0; i < 8; ++i)
            leaf += LETTERS[QRandomGenerator::global()->bounded(int(sizeof LETTERS - 1))];
        name = folder + "/" + leaf;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1; // errno is EEXIST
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

/// In place, for a writable file in a folder where no new file can be made:
/// reserve the new size, write over the old bytes, cut to the new size; on a
/// failure put the old bytes back.
std::optional<QString> write_in_place(const Calls& calls, const std::string& file, const QByteArray& bytes)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return system_error_text(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return system_error_text(errno);
    QByteArray old;
    if (const int err = read_all(fd, st.st_size, old))
        return system_error_text(err);
    const auto old_size = static_cast<off_t>(old.size());
    const auto new_size = static_cast<off_t>(bytes.size());

    // Puts the old content back after a failure; the reason says whether it could be.
    const auto restore = [&](int err) -> QString {
        QString why = system_error_text(err);
        int back = write_all(calls, fd, old);
        if (!back)
            back = cut_to(fd, old_size);
        if (!back)
            back = sync_file(calls, fd);
        if (back)
            why += QStringLiteral("; the old content could not be put back either (%1)")
                       .arg(system_error_text(back));
        return why;
    };

    if (new_size > old_size) {
        const int err = calls.posix_fallocate(fd, 0, new_size);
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
        return restore(err);
    if (const int err = sync_file(calls, fd))
        return restore(err);
    if (new_size < old_size) {
        if (const int err = cut_to(fd, new_size))
            return restore(err);
        if (const int err = sync_file(calls, fd))
            return restore(err);
    }
    return std::nullopt;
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
    std::string file;
    if (const int err = target_of(path, file))
        return system_error_text(err);
    const std::string folder = folder_of(file);

    struct stat st { };
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return system_error_text(EISDIR);
    // A file the user may not write is not replaced, though the folder would allow it.
    if (exists && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return system_error_text(errno);
    const bool regular = exists && S_ISREG(st.st_mode);
    // A new file would take one of the file's names from the others.
    if (regular && st.st_nlink > 1)
        return write_in_place(calls, file, bytes);

    std::string temporary;
    const int fd = make_temporary(folder, exists ? S_IRUSR | S_IWUSR : 0666, temporary);
    if (fd < 0) {
        const int err = errno;
        if ((err == EACCES || err == EPERM) && regular)
            return write_in_place(calls, file, bytes);
        return system_error_text(err);
    }
    const auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return system_error_text(err);
    };
    if (regular) {
        // The new file takes the old one's owner and group; where this user
        // may not give it them, the old file is written in place and keeps them.
        struct stat made { };
        if (::fstat(fd, &made) != 0)
            return fail(errno);
        const uid_t owner = made.st_uid == st.st_uid ? uid_t(-1) : st.st_uid;
        const gid_t group = made.st_gid == st.st_gid ? gid_t(-1) : st.st_gid;
        if ((owner != uid_t(-1) || group != gid_t(-1)) && ::fchown(fd, owner, group) != 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return write_in_place(calls, file, bytes);
        }
    }
    if (exists && ::fchmod(fd, st.st_mode & 0777) != 0)
        return fail(errno);
    if (const int err = write_all(calls, fd, bytes))
        return fail(err);
    // The disk takes the bytes here at the latest: a full disk or quota
    // reports itself now, before anything is renamed.
    if (const int err = sync_file(calls, fd))
        return fail(err);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return system_error_text(err);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return system_error_text(err);
    }
    // The rename itself reaches the disk with the folder; a folder that
    // cannot be flushed does not undo a save that has happened.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace quorvane::gui
