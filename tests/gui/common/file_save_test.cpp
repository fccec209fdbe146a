// SPDX-License-Identifier: MIT
// Writing a file the user keeps: atomic replacement, the modes of new and
// existing files (all twelve bits), access lists and attributes, links
// (through linked folders too, under the system's own rules and limits),
// named pipes and devices, long names, the files written in place (hard
// links, another owner's file, a writable file in a read-only folder, a file
// that may be written but not read), full disks, and the reasons of failed
// writes.
#include "gui/common/file_save.hpp"
#include "support/permission_checks.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace quorvane::gui;

namespace {

QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t mode_of(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

struct stat stat_of(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

QByteArray link_text(const QString& path)
{
    char text[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return n < 0 ? QByteArray("<no link>") : QByteArray(text, n);
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

/// Makes `folder` read-only for its lifetime.
struct ReadOnlyFolder {
    explicit ReadOnlyFolder(QString f)
        : folder(std::move(f))
    {
        ::chmod(QFile::encodeName(folder).constData(), 0555);
    }
    ~ReadOnlyFolder() { ::chmod(QFile::encodeName(folder).constData(), 0755); }
    QString folder;
};

/// A small file system of its own (64 KiB of memory) at `dir`, where the
/// test may make one: as root, in a mount namespace of this process's own, so
/// nothing outside sees it and it goes with the process.
bool mount_small_file_system(const QString& dir)
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    return ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k,mode=0755") == 0;
}

/// Fills the file system that holds `path` with one file of that name.
void fill_up(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (f.write(block) == block.size()) { }
    f.write(QByteArray(1, 'f'));
}

/// A pwrite that fails with "no space" once `budget` bytes of the save are written.
struct DiskFillsAfter {
    qint64 budget;
    bool failed = false;
    qint64 written = 0;
    ssize_t operator()(int fd, const void* data, std::size_t size, off_t at)
    {
        if (!failed && written + qint64(size) > budget) {
            const auto room = static_cast<std::size_t>(budget - written);
            if (room == 0) {
                failed = true; // later calls (putting the old bytes back) go through
                errno = ENOSPC;
                return -1;
            }
            const ssize_t n = ::pwrite(fd, data, room, at); // a short write, as a filling disk gives
            if (n > 0)
                written += n;
            return n;
        }
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n > 0)
            written += n;
        return n;
    }
};

/// The ids of nobody and nogroup on this machine (65534 where it has no such names).
uid_t nobody_uid()
{
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : uid_t(65534);
}
gid_t nogroup_gid()
{
    const group* gr = ::getgrnam("nogroup");
    return gr ? gr->gr_gid : gid_t(65534);
}

/// Saves `bytes` to `path` in a child process that runs as the user `uid`
/// with the group `gid` and the further groups `groups` (the caller is root).
/// The save's reason when it fails, "" when it succeeds.
QString save_as_user(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const QString& path,
    const QByteArray& bytes, const detail::FileSaveCalls& calls = {})
{
    int out[2];
    if (::pipe(out) != 0)
        return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        QByteArray reason = "<could not become the user>";
        if (::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(gid, gid, gid) == 0
            && ::setresuid(uid, uid, uid) == 0) {
            const std::optional<QString> why = save_file_contents(path, bytes, calls);
            reason = why ? why->toUtf8() : QByteArray();
        }
        (void)!::write(out[1], reason.constData(), std::size_t(reason.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray reason;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            reason.append(buffer, n);
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "<the child did not finish>";
    return QString::fromUtf8(reason);
}

/// Sets the umask for its lifetime.
struct ScopedUmask {
    explicit ScopedUmask(mode_t m)
        : previous(::umask(m))
    {
    }
    ~ScopedUmask() { ::umask(previous); }
    mode_t previous;
};

bool make_link(const QString& text, const QString& at)
{
    return ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()) == 0;
}

/// The kind of the entry `path` itself (S_IFREG, S_IFIFO, S_IFLNK, ...), 0 where there is none.
mode_t kind_of(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

/// Every extended attribute of the file `path`, by name.
std::map<std::string, QByteArray> attributes_of(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    std::map<std::string, QByteArray> out;
    char list[4096];
    const ssize_t n = ::listxattr(name.constData(), list, sizeof list);
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(list + at)) + 1) {
        char value[4096];
        const ssize_t size = ::getxattr(name.constData(), list + at, value, sizeof value);
        out[list + at] = size < 0 ? QByteArray("<unreadable>") : QByteArray(value, size);
    }
    return out;
}

/// Sets the attribute `name` of the file `path`; 0 or the error number.
int set_attribute(const QString& path, const char* name, const QByteArray& value)
{
    const int rc = ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), value.size(), 0);
    return rc == 0 ? 0 : errno;
}

/// An access list as the system stores it (the attribute
/// system.posix_acl_access or system.posix_acl_default): version 2, then one
/// entry of tag, permissions and id per line, in the system's order.
QByteArray access_list(std::initializer_list<std::array<quint32, 3>> entries)
{
    QByteArray out;
    const auto put = [&out](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return out;
}
constexpr quint32 ACL_USER_OBJ = 0x01, ACL_USER = 0x02, ACL_GROUP_OBJ = 0x04, ACL_MASK = 0x10,
                  ACL_OTHER = 0x20, NO_ID = 0xffffffff;

/// A program that reads a named pipe: it opens the pipe at once and reads
/// everything a writer sends until the writer closes it (or ten seconds pass
/// without one).
class PipeReader {
public:
    explicit PipeReader(const QString& fifo)
        : fd_(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (fd_ >= 0)
            thread_ = std::thread([this] {
                read_until_closed();
            });
    }
    ~PipeReader() { received(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    bool waiting() const { return fd_ >= 0; }
    /// What the writer sent, once it has closed the pipe.
    QByteArray received()
    {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        return bytes_;
    }

private:
    void read_until_closed()
    {
        pollfd writer { fd_, POLLIN, 0 };
        if (::poll(&writer, 1, 10000) <= 0)
            return;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) != 0;)
            if (n > 0)
                bytes_.append(buffer, n);
            else if (errno != EINTR)
                return;
    }

    int fd_;
    QByteArray bytes_;
    std::thread thread_;
};
} // namespace

class FileSaveTest : public QObject {
    Q_OBJECT
private slots:
    void new_files_follow_the_umask_and_existing_ones_keep_their_mode();
    void failed_writes_give_the_reason_and_keep_the_old_file();
    void links_and_long_names();
    void links_through_linked_folders_write_the_file_the_system_opens();
    void hard_linked_file_is_written_in_place_under_all_its_names();
    void owner_and_group_are_kept();
    void writable_file_in_a_read_only_folder_is_written_in_place();
    void in_place_write_that_fails_puts_the_old_bytes_back();
    void pipes_sockets_and_devices_stay_what_they_are();
    void access_lists_attributes_and_special_mode_bits_are_kept();
    void links_are_followed_under_the_system_rules();
    void files_that_may_be_written_but_not_read_are_written_in_place();
    void full_file_system_keeps_the_old_file();
};

void FileSaveTest::new_files_follow_the_umask_and_existing_ones_keep_their_mode()
{
    QTemporaryDir dir;
    for (const mode_t mask : { mode_t(022), mode_t(027), mode_t(077) }) {
        ScopedUmask use(mask);
        const QString path = dir.filePath(QStringLiteral("new_%1.txt").arg(mask, 0, 8));
        QVERIFY(!save_file_contents(path, "fresh\n"));
        QCOMPARE(read_all(path), QByteArray("fresh\n"));
        QCOMPARE(mode_of(path), mode_t(0666 & ~mask));
    }

    // An existing file keeps its mode, whatever the umask, and loses its longer old content.
    ScopedUmask use(022);
    const QString kept = dir.filePath("kept.csv");
    write_file(kept, QByteArray(5000, 'x'), 0604);
    QVERIFY(!save_file_contents(kept, "a,b\r\n"));
    QCOMPARE(read_all(kept), QByteArray("a,b\r\n"));
    QCOMPARE(mode_of(kept), mode_t(0604));
    QCOMPARE(entries(dir.path()).filter("kept").size(), 1); // no temporary left
}

void FileSaveTest::failed_writes_give_the_reason_and_keep_the_old_file()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder.txt"));
    const QString old = dir.filePath("old.txt");
    write_file(old, "old bytes", 0644);

    struct Case {
        const char* what;
        QString path;
        const char* reason_contains;
    };
    const Case cases[] = {
        { "missing folder", dir.filePath("no/such/folder/run.txt"), "No such file or directory" },
        { "a folder in the way", dir.filePath("folder.txt"), "directory" },
    };
    for (const Case& c : cases) {
        const std::optional<QString> why = save_file_contents(c.path, "new");
        QVERIFY2(why, c.what);
        QVERIFY2(why->contains(c.reason_contains, Qt::CaseInsensitive), qPrintable(c.what + (": " + *why)));
    }
    QVERIFY(QFileInfo(dir.filePath("folder.txt")).isDir());

    // A disk that fills midway, as the bytes are written or only as they are
    // flushed (a short text in a buffer): nothing is renamed, the old file
    // stays whole, the reason is the system's and no temporary is left.
    const auto no_space = [](int) {
        errno = ENOSPC;
        return -1;
    };
    struct Fault {
        const char* what;
        detail::FileSaveCalls calls;
    };
    const Fault faults[] = {
        { "write fails at once", { .pwrite = DiskFillsAfter { 0 } } },
        { "write stops short", { .pwrite = DiskFillsAfter { 4000 } } },
        { "flush fails", { .fsync = no_space } },
    };
    for (const Fault& f : faults) {
        const std::optional<QString> why = save_file_contents(old, QByteArray(10000, 'n'), f.calls);
        QVERIFY2(why, f.what);
        QCOMPARE(*why, QString("No space left on device"));
        QCOMPARE(read_all(old), QByteArray("old bytes"));
        QCOMPARE(entries(dir.path()), QStringList({ "folder.txt", "old.txt" }));
    }

    // A file that exists but may not be written is not replaced, though the folder allows it.
    const QString locked = dir.filePath("locked.txt");
    write_file(locked, "locked bytes", 0444);
    {
        fixtures::EnforcedPermissions enforced;
        const std::optional<QString> why = save_file_contents(locked, "new");
        QVERIFY(why);
        QCOMPARE(*why, QString("Permission denied"));
    }
    QCOMPARE(read_all(locked), QByteArray("locked bytes"));

    // A link whose end is not there yet: a failed save leaves no file at its end.
    const QString dangling = dir.filePath("dangling.txt");
    QVERIFY(make_link("fresh.txt", dangling));
    const Fault fresh_faults[] = {
        { "write fails at once", { .pwrite = DiskFillsAfter { 0 } } },
        { "write stops short", { .pwrite = DiskFillsAfter { 4000 } } },
        { "flush fails", { .fsync = no_space } },
    };
    for (const Fault& f : fresh_faults) {
        const std::optional<QString> why = save_file_contents(dangling, QByteArray(10000, 'n'), f.calls);
        QVERIFY2(why == QString("No space left on device"), f.what);
        QVERIFY2(!QFileInfo::exists(dir.filePath("fresh.txt")), f.what);
        QVERIFY2(kind_of(dangling) == S_IFLNK, f.what);
    }
    QCOMPARE(entries(dir.path()), QStringList({ "dangling.txt", "folder.txt", "locked.txt", "old.txt" }));
}

// A link is followed: the file it names gets the bytes and the link stays.
// Names up to the file system's limit save, in place of an existing file too
// (the temporary file's name is short, whatever the target's).
void FileSaveTest::links_and_long_names()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("real.tjson");
    const QString link = dir.filePath("link.tjson");
    write_file(target, "old", 0640);
    QVERIFY(QFile::link(target, link));
    QVERIFY(!save_file_contents(link, "through the link"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(read_all(target), QByteArray("through the link"));
    QCOMPARE(mode_of(target), mode_t(0640));

    for (const int letters : { 244, 249 }) {
        const QString name = QString(letters, QChar('a')) + ".tjson"; // 250 and 255 bytes
        const QString path = dir.filePath(name);
        QVERIFY2(!save_file_contents(path, "first"), qPrintable(QString::number(letters)));
        const std::optional<QString> why = save_file_contents(path, "second");
        QVERIFY2(!why, qPrintable(why.value_or(QString())));
        QCOMPARE(read_all(path), QByteArray("second"));
    }
    QCOMPARE(entries(dir.path()).size(), 4); // no temporary left
}

// The folder "w" holds its own "x" and a link "lnkdir" to a folder elsewhere;
// a ".." in a link's text leaves that folder, not "w", as it does for every
// program that opens the link. The file the system opens gets the bytes; "w/x"
// keeps its own; every link stays the link it was.
void FileSaveTest::links_through_linked_folders_write_the_file_the_system_opens()
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    const QString deep = dir.filePath("elsewhere/deep");
    QVERIFY(QDir().mkpath(deep + "/nested"));
    QVERIFY(QDir().mkdir(w));
    write_file(w + "/x", "w's own x", 0644);
    write_file(deep + "/x", "the real x", 0640);
    const auto link = [](const QString& text, const QString& at) {
        return ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()) == 0;
    };
    QVERIFY(link(deep + "/nested", w + "/lnkdir"));
    QVERIFY(link("lnkdir/../x", w + "/link"));
    QVERIFY(link("link", w + "/link_to_link"));
    QVERIFY(link("w", dir.filePath("wl")));
    QVERIFY(link("lnkdir/../fresh.txt", w + "/dangling"));
    QVERIFY(link("lnkdir/../../deep/nested/../x", w + "/winding"));

    struct Case {
        const char* what;
        QString saved;
        QString written;
    };
    const Case cases[] = {
        { "link out of a linked folder", w + "/link", deep + "/x" },
        { "link to that link", w + "/link_to_link", deep + "/x" },
        { "the link reached through a linked folder", dir.filePath("wl/link"), deep + "/x" },
        { "several .. through links", w + "/winding", deep + "/x" },
        { "a link whose end does not exist yet", w + "/dangling", deep + "/fresh.txt" },
    };
    int round = 0;
    for (const Case& c : cases) {
        const QByteArray text = "new bytes " + QByteArray::number(++round);
        const std::optional<QString> why = save_file_contents(c.saved, text);
        QVERIFY2(!why, qPrintable(c.what + (": " + why.value_or(QString()))));
        QVERIFY2(read_all(c.written) == text, c.what);
        QVERIFY2(QFileInfo(c.saved).canonicalFilePath() == QFileInfo(c.written).canonicalFilePath(), c.what);
        QVERIFY2(read_all(w + "/x") == "w's own x", c.what);
        QVERIFY2(!QFileInfo::exists(w + "/fresh.txt"), c.what);
        QVERIFY2(QFileInfo(c.saved).isSymLink(), c.what);
    }
    QCOMPARE(mode_of(deep + "/x"), mode_t(0640));
    QCOMPARE(link_text(w + "/link"), QByteArray("lnkdir/../x"));
    QCOMPARE(link_text(w + "/dangling"), QByteArray("lnkdir/../fresh.txt"));
    QCOMPARE(entries(w), QStringList({ "dangling", "link", "link_to_link", "lnkdir", "winding", "x" }));
    QCOMPARE(entries(deep), QStringList({ "fresh.txt", "nested", "x" }));

    // Links that lead round in a circle: the save fails as opening them does, and they stay links.
    QVERIFY(link("b", w + "/a"));
    QVERIFY(link("a", w + "/b"));
    const std::optional<QString> why = save_file_contents(w + "/a", "never");
    QVERIFY(why);
    QCOMPARE(*why, QString("Too many levels of symbolic links"));
    QVERIFY(QFileInfo(w + "/a").isSymLink() && QFileInfo(w + "/b").isSymLink());
    QCOMPARE(entries(w).size(), 8);
}

// A new file would be a third file beside the old one, which would keep the
// old bytes under its other name: the file is written in place, longer and
// shorter texts alike, and keeps its names, its link count and its mode.
void FileSaveTest::hard_linked_file_is_written_in_place_under_all_its_names()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("run.tjson");
    const QString second = dir.filePath("copy/run.tjson");
    QVERIFY(QDir().mkdir(dir.filePath("copy")));
    write_file(first, QByteArray(3000, 'o'), 0604);
    QVERIFY(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()) == 0);
    const ino_t inode = stat_of(first).st_ino;

    const QByteArray texts[] = { QByteArray(9000, 'L'), "short\n", "through the other name\n" };
    for (const QByteArray& text : texts) {
        const QString saved = &text == &texts[2] ? second : first;
        const std::optional<QString> why = save_file_contents(saved, text);
        QVERIFY2(!why, qPrintable(why.value_or(QString())));
        QCOMPARE(read_all(first), text);
        QCOMPARE(read_all(second), text);
        QCOMPARE(stat_of(first).st_nlink, nlink_t(2));
        QCOMPARE(stat_of(first).st_ino, inode);
        QCOMPARE(mode_of(first), mode_t(0604));
    }
    QCOMPARE(entries(dir.path()), QStringList({ "copy", "run.tjson" })); // no temporary left
}

// A file of another owner, or shared through its group, keeps its owner, its
// group and its mode, whoever saves it: root gives the new file the old owner
// and group; a member of the file's group may not give it the owner, so the
// file is written in place; the owner may give it a group of its own.
void FileSaveTest::owner_and_group_are_kept()
{
    if (::geteuid() != 0)
        QSKIP("files of other owners need root to be made");
    QTemporaryDir dir;
    const QString folder = dir.filePath("shared");
    QVERIFY(QDir().mkdir(folder));
    // Open to every user, and not setgid: a new file gets its maker's own group.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const uid_t nobody = nobody_uid();
    const gid_t nogroup = nogroup_gid();
    const uid_t member = 4242; // a user of its own group 4242, also in nogroup
    const gid_t own_group = 4242;

    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool by_root;
        bool in_place;
    };
    const Case cases[] = {
        { "nobody:nogroup 0660, saved by root", nobody, nogroup, 0660, true, false },
        { "nobody:nogroup 0660, saved by a member of nogroup", nobody, nogroup, 0660, false, true },
        { "the member's own file in nogroup, 0640, saved by the member", member, nogroup, 0640, false,
            false },
    };
    int round = 0;
    for (const Case& c : cases) {
        const QString file = folder + QStringLiteral("/run%1.tjson").arg(++round);
        write_file(file, QByteArray(2000, 'o'), c.mode);
        QCOMPARE(::chown(QFile::encodeName(file).constData(), c.owner, c.group), 0);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        const ino_t inode = stat_of(file).st_ino;
        for (const QByteArray& text : { QByteArray("new text\n"), QByteArray(5000, 'N') }) {
            const QString why = c.by_root ? save_file_contents(file, text).value_or(QString())
                                          : save_as_user(member, own_group, { nogroup }, file, text);
            QVERIFY2(why.isEmpty(), qPrintable(c.what + (": " + why)));
            QVERIFY2(read_all(file) == text, c.what);
            const struct stat st = stat_of(file);
            QVERIFY2(st.st_uid == c.owner, c.what);
            QVERIFY2(st.st_gid == c.group, c.what);
            QVERIFY2((st.st_mode & 07777) == c.mode, c.what);
            if (c.in_place)
                QVERIFY2(st.st_ino == inode, c.what);
        }
    }
    QCOMPARE(entries(folder).size(), 3); // no temporary left
}

// No temporary file can be made in a read-only folder, though the file itself
// may be written: the save writes it in place.
void FileSaveTest::writable_file_in_a_read_only_folder_is_written_in_place()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("shared");
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + "/run.txt";
    write_file(file, "old bytes", 0640);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    struct Unlock {
        QString folder;
        ~Unlock() { ::chmod(QFile::encodeName(folder).constData(), 0755); }
    } unlock { folder };

    fixtures::EnforcedPermissions enforced;
    if (!fixtures::cannot_create_in(folder.toStdString()))
        QSKIP("this user may create files in a read-only folder; permission checks do not apply");

    QVERIFY(!save_file_contents(file, "new bytes\n"));
    QCOMPARE(read_all(file), QByteArray("new bytes\n"));
    QCOMPARE(mode_of(file), mode_t(0640));
    QCOMPARE(entries(folder), QStringList { "run.txt" });
    // A shorter text over a longer one: the file holds the new text and nothing after it.
    QVERIFY(!save_file_contents(file, "new"));
    QCOMPARE(read_all(file), QByteArray("new"));

    // Without a file to write over, the read-only folder is a failure with its reason.
    const std::optional<QString> why = save_file_contents(folder + "/other.txt", "x");
    QVERIFY(why);
    QVERIFY2(why->contains("Permission denied", Qt::CaseInsensitive), qPrintable(*why));
    QCOMPARE(entries(folder), QStringList { "run.txt" });
}

namespace {

/// Saves that stop part-way (the disk or the quota fills, or the space
/// cannot be reserved) over `file`, which the save writes in place: the file
/// holds its old bytes again, byte for byte, under each of its `names`, and
/// the reason is the system's; `folder` holds `listing` as before.
void check_in_place_faults(
    const QString& file, const QStringList& names, const QString& folder, const QStringList& listing)
{
    QByteArray old(40960, '\0');
    for (qsizetype i = 0; i < old.size(); ++i)
        old[i] = char('a' + i % 23);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(0) && f.write(old) == old.size());
    }
    const auto no_space = [](int, off_t, off_t) {
        return ENOSPC;
    };
    struct Case {
        const char* what;
        QByteArray text;
        detail::FileSaveCalls calls;
    };
    const Case cases[] = {
        { "longer text, the write stops after 4096 bytes", QByteArray(61440, 'N'),
            { .pwrite = DiskFillsAfter { 4096 } } },
        { "longer text, the write stops past the old end", QByteArray(61440, 'N'),
            { .pwrite = DiskFillsAfter { 45056 } } },
        { "longer text, no space to reserve", QByteArray(61440, 'N'), { .posix_fallocate = no_space } },
        { "shorter text, the write stops after 100 bytes", QByteArray(1000, 'N'),
            { .pwrite = DiskFillsAfter { 100 } } },
    };
    for (const Case& c : cases) {
        const std::optional<QString> why = save_file_contents(file, c.text, c.calls);
        QVERIFY2(why, c.what);
        QVERIFY2(*why == "No space left on device", qPrintable(c.what + (": " + *why)));
        for (const QString& name : names)
            QVERIFY2(read_all(name) == old, qPrintable(c.what + (": " + name)));
        QCOMPARE(entries(folder), listing);
    }
}

} // namespace

// The write in place stops part-way, over a hard-linked file and over a file
// in a read-only folder.
void FileSaveTest::in_place_write_that_fails_puts_the_old_bytes_back()
{
    QTemporaryDir dir;
    const QString linked = dir.filePath("linked.tjson");
    const QString other = dir.filePath("other.tjson");
    write_file(linked, "", 0640);
    QVERIFY(::link(QFile::encodeName(linked).constData(), QFile::encodeName(other).constData()) == 0);
    check_in_place_faults(linked, { linked, other }, dir.path(), { "linked.tjson", "other.tjson" });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stat_of(linked).st_nlink, nlink_t(2));

    const QString folder = dir.filePath("shared");
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + "/run.tjson";
    write_file(file, "", 0640);
    ReadOnlyFolder read_only(folder);
    fixtures::EnforcedPermissions enforced;
    if (!fixtures::cannot_create_in(folder.toStdString()))
        QSKIP("this user may create files in a read-only folder; permission checks do not apply");
    check_in_place_faults(file, { file }, folder, { "run.tjson" });
}

// A named pipe, a device node or a link to one is not replaced by a regular
// file: the bytes go through it to whatever reads it, or the save says why
// they cannot; a socket is refused. Each stays what it was, and no temporary
// file is left.
void FileSaveTest::pipes_sockets_and_devices_stay_what_they_are()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out.csv");
    const QString fifo_link = dir.filePath("link_to_fifo.csv");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QVERIFY(make_link("out.csv", fifo_link));
    QByteArray text(200000, '\0'); // more than a pipe holds at once
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    // A pipe needs no new file: a read-only folder does not stop the save.
    for (const bool read_only : { false, true }) {
        const QString saved = read_only ? fifo_link : fifo;
        std::optional<ReadOnlyFolder> closed;
        if (read_only)
            closed.emplace(dir.path());
        fixtures::EnforcedPermissions enforced;
        PipeReader reader(fifo);
        QVERIFY(reader.waiting());
        const std::optional<QString> why = save_file_contents(saved, text);
        QVERIFY2(!why, qPrintable(saved + ": " + why.value_or(QString())));
        QCOMPARE(kind_of(fifo), mode_t(S_IFIFO));
        QVERIFY2(reader.received() == text, qPrintable(saved));
    }
    // Without a reader the save says so at once instead of waiting for one.
    std::optional<QString> why = save_file_contents(fifo_link, "a,b\n");
    QVERIFY(why);
    QCOMPARE(*why, QString("no program reads from this named pipe"));
    QCOMPARE(kind_of(fifo), mode_t(S_IFIFO));
    QCOMPARE(kind_of(fifo_link), mode_t(S_IFLNK));

    const QString socket_path = dir.filePath("socket.csv");
    const QByteArray socket_name = QFile::encodeName(socket_path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    QVERIFY(std::size_t(socket_name.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_name.constData(), std::size_t(socket_name.size()));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(sock >= 0);
    QCOMPARE(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    why = save_file_contents(socket_path, "a,b\n");
    ::close(sock);
    QVERIFY(why);
    QCOMPARE(*why, QString("this is a socket, not a regular file"));
    QCOMPARE(kind_of(socket_path), mode_t(S_IFSOCK));
    QCOMPARE(entries(dir.path()), QStringList({ "link_to_fifo.csv", "out.csv", "socket.csv" }));

    // Device nodes of this folder's own with the numbers of the null device
    // (takes everything) and of the full one (takes nothing: "no space").
    const QString nul = dir.filePath("nul");
    const QString full = dir.filePath("full");
    if (::mknod(QFile::encodeName(nul).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0
        || ::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("no device node can be made here (that needs root)");
    if (const int probe = ::open(QFile::encodeName(nul).constData(), O_WRONLY | O_CLOEXEC); probe >= 0)
        ::close(probe);
    else
        QSKIP("the device nodes of this file system cannot be opened");
    QVERIFY(make_link("nul", dir.filePath("report.csv")));
    QVERIFY(make_link("full", dir.filePath("table.csv")));
    struct Case {
        const char* what;
        QString saved;
        QString device;
        dev_t number;
        const char* reason;
    };
    const Case cases[] = {
        { "a link to a null device", dir.filePath("report.csv"), nul, makedev(1, 3), nullptr },
        { "a null device", nul, nul, makedev(1, 3), nullptr },
        { "a link to a full device", dir.filePath("table.csv"), full, makedev(1, 7),
            "No space left on device" },
    };
    for (const Case& c : cases) {
        why = save_file_contents(c.saved, "a,b\n1,2\n");
        QVERIFY2(
            c.reason ? why == QString(c.reason) : !why, qPrintable(c.what + (": " + why.value_or("saved"))));
        QVERIFY2(kind_of(c.device) == S_IFCHR && stat_of(c.device).st_rdev == c.number, c.what);
        QVERIFY2(kind_of(c.saved) == (c.saved == c.device ? S_IFCHR : S_IFLNK), c.what);
    }
    QCOMPARE(entries(dir.path()).size(), 7); // no temporary left
}

// What a file is besides its bytes stays with it, whichever way it is saved
// (by rename, or in place as a hard-linked file or in a read-only folder): its
// access list, its user attributes and all twelve bits of its mode. A file
// without an access list gets none from its folder's default list.
void FileSaveTest::access_lists_attributes_and_special_mode_bits_are_kept()
{
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const uid_t listed = 4243; // a user the access list lets write the file
    const QByteArray acl = access_list({ { ACL_USER_OBJ, 6, NO_ID }, { ACL_USER, 6, listed },
        { ACL_GROUP_OBJ, 4, NO_ID }, { ACL_MASK, 6, NO_ID }, { ACL_OTHER, 4, NO_ID } });
    const QString probe = dir.filePath("probe");
    write_file(probe, "", 0644);
    const bool keeps_attributes = set_attribute(probe, "user.origin", "x") == 0
        && set_attribute(probe, "system.posix_acl_access", acl) == 0;
    QVERIFY(QFile::remove(probe));

    enum Way { RENAME, HARD_LINK, READ_ONLY_FOLDER };
    struct Case {
        const char* what;
        mode_t mode;
        bool attributes;
        Way way;
    };
    const Case cases[] = {
        { "an access list and a user attribute", 0640, true, RENAME },
        { "an access list and a user attribute, hard-linked", 0640, true, HARD_LINK },
        { "an access list and a user attribute, in a read-only folder", 0640, true, READ_ONLY_FOLDER },
        { "set-user-ID 4755", 04755, false, RENAME },
        { "set-group-ID 2755", 02755, false, RENAME },
        { "sticky 1644", 01644, false, RENAME },
        { "all special bits 7755", 07755, false, RENAME },
        { "set-user-ID 4755, hard-linked", 04755, false, HARD_LINK },
        { "set-group-ID 2755, in a read-only folder", 02755, false, READ_ONLY_FOLDER },
    };
    int round = 0;
    for (const Case& c : cases) {
        const QString folder = dir.filePath(QStringLiteral("case%1").arg(++round));
        if (c.attributes && !keeps_attributes)
            continue;
        QVERIFY(QDir().mkdir(folder));
        const QString file = folder + "/run.tjson";
        write_file(file, QByteArray(3000, 'o'), c.mode);
        if (c.attributes) {
            QCOMPARE(set_attribute(file, "user.origin", "measured 2024, sample B7"), 0);
            QCOMPARE(set_attribute(file, "system.posix_acl_access", acl), 0);
        }
        if (c.way == HARD_LINK)
            QCOMPARE(
                ::link(QFile::encodeName(file).constData(), QFile::encodeName(folder + "/copy").constData()),
                0);
        const struct stat before = stat_of(file);
        const std::map<std::string, QByteArray> attributes = attributes_of(file);
        QVERIFY2(
            !c.attributes || (attributes.count("user.origin") && attributes.count("system.posix_acl_access")),
            c.what);
        for (const QByteArray& text : { QByteArray("new text\n"), QByteArray(5000, 'N') }) {
            const ino_t was =
                stat_of(file).st_ino; // a rename's new file cannot have it, an earlier one's may
            std::optional<QString> why;
            if (c.way == READ_ONLY_FOLDER) {
                ReadOnlyFolder read_only(folder);
                fixtures::EnforcedPermissions enforced;
                QVERIFY(fixtures::cannot_create_in(folder.toStdString()));
                why = save_file_contents(file, text);
            } else {
                why = save_file_contents(file, text);
            }
            QVERIFY2(!why, qPrintable(c.what + (": " + why.value_or(QString()))));
            QVERIFY2(read_all(file) == text, c.what);
            QVERIFY2(mode_of(file) == (before.st_mode & 07777),
                qPrintable(c.what + QStringLiteral(": mode %1").arg(mode_of(file), 0, 8)));
            QVERIFY2(attributes_of(file) == attributes, c.what);
            QVERIFY2((stat_of(file).st_ino == was) == (c.way != RENAME), c.what);
        }
        QVERIFY2(entries(folder).size() == (c.way == HARD_LINK ? 2 : 1), c.what); // no temporary left
    }

    if (!keeps_attributes)
        QSKIP("this file system keeps no access lists or user attributes; the modes were checked");

    // The user the kept list names may still write the file (in place: the
    // owner stays root); nobody else of its group or the others may.
    if (::geteuid() == 0) {
        const QString file = dir.filePath("case1/run.tjson");
        const QString why = save_as_user(listed, listed, {}, file, "by the listed user\n");
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(read_all(file), QByteArray("by the listed user\n"));
        QCOMPARE(
            save_as_user(nobody_uid(), nogroup_gid(), {}, file, "by another"), QString("Permission denied"));
    }

    // A folder whose new files get an access list from its default one.
    const QString folder = dir.filePath("listed");
    QVERIFY(QDir().mkdir(folder));
    const QString plain = folder + "/plain.csv";
    write_file(plain, "old", 0644);
    const std::map<std::string, QByteArray> plain_attributes = attributes_of(plain);
    QCOMPARE(set_attribute(folder, "system.posix_acl_default",
                 access_list({ { ACL_USER_OBJ, 7, NO_ID }, { ACL_USER, 7, listed },
                     { ACL_GROUP_OBJ, 5, NO_ID }, { ACL_MASK, 7, NO_ID }, { ACL_OTHER, 5, NO_ID } })),
        0);
    QVERIFY(!save_file_contents(plain, "new"));
    QCOMPARE(read_all(plain), QByteArray("new"));
    QCOMPARE(attributes_of(plain), plain_attributes);
    QCOMPARE(mode_of(plain), mode_t(0644));
    // A new file there gets the list, as every new file does.
    QVERIFY(!save_file_contents(folder + "/new.csv", "new"));
    QCOMPARE(attributes_of(folder + "/new.csv").count("system.posix_acl_access"), std::size_t(1));
}

// The system follows the links, under its own limits and rules: a chain it
// refuses is refused with its reason (25 links, each through a link to its
// own folder, are 50 links to follow, more than the system follows), a chain
// it follows is written, and where the system protects links planted in a
// shared sticky folder, the save is refused as opening such a link is.
void FileSaveTest::links_are_followed_under_the_system_rules()
{
    QTemporaryDir dir;
    const QString end = dir.filePath("end.csv");
    write_file(end, "old bytes", 0644);
    QVERIFY(make_link(".", dir.filePath("here")));
    for (const auto& [prefix, links] : { std::pair { "long", 25 }, std::pair { "short", 15 } })
        for (int i = 1; i <= links; ++i) {
            const QString next = i == links ? QStringLiteral("end.csv") : prefix + QString::number(i + 1);
            QVERIFY(make_link("here/" + next, dir.filePath(prefix + QString::number(i))));
        }
    // What the system does with them.
    const auto open_error = [](const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const int err = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        return err;
    };
    QCOMPARE(open_error(dir.filePath("long1")), ELOOP);
    QCOMPARE(open_error(dir.filePath("short1")), 0);

    std::optional<QString> why = save_file_contents(dir.filePath("long1"), "never");
    QVERIFY(why);
    QCOMPARE(*why, QString("Too many levels of symbolic links"));
    QCOMPARE(read_all(end), QByteArray("old bytes"));
    why = save_file_contents(dir.filePath("short1"), "through 30 links");
    QVERIFY2(!why, qPrintable(why.value_or(QString())));
    QCOMPARE(read_all(end), QByteArray("through 30 links"));
    QCOMPARE(kind_of(dir.filePath("long1")), mode_t(S_IFLNK));
    QCOMPARE(kind_of(dir.filePath("short1")), mode_t(S_IFLNK));
    QCOMPARE(entries(dir.path()).size(), 2 + 25 + 15); // no temporary left

    QFile protection("/proc/sys/fs/protected_symlinks");
    if (::geteuid() != 0 || !protection.open(QIODevice::ReadOnly) || protection.readAll().trimmed() != "1")
        QSKIP(
            "the system does not protect links in shared folders here (fs.protected_symlinks), or not root");
    const QString shared = dir.filePath("shared");
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString planted = shared + "/report.csv";
    const QString dangling = shared + "/new.csv";
    QVERIFY(make_link(end, planted));
    QVERIFY(make_link(dir.filePath("made.csv"), dangling));
    for (const QString& link : { planted, dangling }) {
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), nobody_uid(), nogroup_gid()), 0);
        QCOMPARE(open_error(link), EACCES);
        why = save_file_contents(link, "planted");
        QVERIFY2(why == QString("Permission denied"), qPrintable(link + ": " + why.value_or("saved")));
    }
    QCOMPARE(read_all(end), QByteArray("through 30 links"));
    QVERIFY(!QFileInfo::exists(dir.filePath("made.csv")));
    QCOMPARE(entries(shared), QStringList({ "new.csv", "report.csv" }));
}

// A file this user may write but not read: the owner's write-only file of
// two names, and a file shared through its group with write access alone,
// saved by a member of the group (in a writable and in a read-only folder).
// It is written in place with write access alone and keeps its names, owner,
// group and mode; a refused reservation keeps the old bytes, and a write that
// fails part-way says that the old content is lost.
void FileSaveTest::files_that_may_be_written_but_not_read_are_written_in_place()
{
    if (::geteuid() != 0)
        QSKIP("files of other owners need root to be made");
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("shared");
    const QString closed = dir.filePath("closed");
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(closed));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0555), 0); // root still makes the file there
    const uid_t member = 4242; // a user of its own group 4242, also in nogroup
    const gid_t own_group = 4242;
    const uid_t nobody = nobody_uid();
    const gid_t nogroup = nogroup_gid();

    struct Case {
        const char* what;
        QString file;
        uid_t owner;
        gid_t group;
        mode_t mode;
        QString other_name;
    };
    const Case cases[] = {
        { "the member's write-only file of two names", folder + "/run1.csv", member, own_group, 0200,
            folder + "/copy1.csv" },
        { "nobody:nogroup 0620, saved by a member of nogroup", folder + "/run2.csv", nobody, nogroup, 0620,
            {} },
        { "nobody:nogroup 0620 in a read-only folder", closed + "/run3.csv", nobody, nogroup, 0620, {} },
    };
    const auto no_space = [](int, off_t, off_t) {
        return ENOSPC;
    };
    for (const Case& c : cases) {
        write_file(c.file, QByteArray(3000, 'o'), c.mode);
        QCOMPARE(::chown(QFile::encodeName(c.file).constData(), c.owner, c.group), 0);
        QStringList names { c.file };
        if (!c.other_name.isEmpty()) {
            QCOMPARE(
                ::link(QFile::encodeName(c.file).constData(), QFile::encodeName(c.other_name).constData()),
                0);
            names << c.other_name;
        }
        const ino_t inode = stat_of(c.file).st_ino;
        for (const QByteArray& text :
            { QByteArray("new text\n"), QByteArray(9000, 'N'), QByteArray("short\n") }) {
            const QString why = save_as_user(member, own_group, { nogroup }, c.file, text);
            QVERIFY2(why.isEmpty(), qPrintable(c.what + (": " + why)));
            for (const QString& name : names)
                QVERIFY2(read_all(name) == text, qPrintable(c.what + (": " + name)));
            const struct stat st = stat_of(c.file);
            QVERIFY2(st.st_uid == c.owner && st.st_gid == c.group && (st.st_mode & 07777) == c.mode, c.what);
            QVERIFY2(st.st_ino == inode && st.st_nlink == nlink_t(names.size()), c.what);
        }
        // A longer text for which the disk has no room: refused before a byte is overwritten.
        QString why = save_as_user(
            member, own_group, { nogroup }, c.file, QByteArray(20000, 'F'), { .posix_fallocate = no_space });
        QVERIFY2(why == "No space left on device", qPrintable(c.what + (": " + why)));
        QVERIFY2(read_all(c.file) == "short\n", c.what);
        // A write that stops part-way cannot put back bytes it could not read.
        why = save_as_user(member, own_group, { nogroup }, c.file, QByteArray(1000, 'F'),
            { .pwrite = DiskFillsAfter { 100 } });
        QVERIFY2(why.startsWith("No space left on device; the old content is lost"),
            qPrintable(c.what + (": " + why)));
    }
    QCOMPARE(entries(folder), QStringList({ "copy1.csv", "run1.csv", "run2.csv" })); // no temporary left
    QCOMPARE(entries(closed), QStringList({ "run3.csv" }));
}

// On a file system that fills up, for real where the test may mount one.
void FileSaveTest::full_file_system_keeps_the_old_file()
{
    QTemporaryDir dir;
    const QString mount = dir.filePath("small");
    QVERIFY(QDir().mkdir(mount));
    if (!mount_small_file_system(mount))
        QSKIP("no file system of its own can be mounted here; the faults above stand for one");
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount { mount };

    // The atomic save: the new text does not fit beside the old one.
    const QString file = mount + "/run.tjson";
    const QByteArray old(40960, 'o');
    write_file(file, old, 0644);
    const QString filler = mount + "/filler";
    fill_up(filler);
    std::optional<QString> why = save_file_contents(file, "a short text\n");
    QVERIFY(why);
    QCOMPARE(*why, QString("No space left on device"));
    QCOMPARE(read_all(file), old);
    QCOMPARE(entries(mount), QStringList({ "filler", "run.tjson" }));

    // In place over a hard-linked file: a longer text than the disk has room
    // for fails and keeps both names whole; a shorter one needs no new room.
    QVERIFY(QFile::remove(filler));
    const QString second = mount + "/second.tjson";
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()) == 0);
    fill_up(filler);
    why = save_file_contents(second, QByteArray(61440, 'N'));
    QVERIFY(why);
    QCOMPARE(*why, QString("No space left on device"));
    QCOMPARE(read_all(file), old);
    QCOMPARE(read_all(second), old);
    QVERIFY(!save_file_contents(second, "short"));
    QCOMPARE(read_all(file), QByteArray("short"));
    QCOMPARE(entries(mount), QStringList({ "filler", "run.tjson", "second.tjson" }));

    // In place in a read-only folder: a longer text than the disk has room for.
    QVERIFY(QFile::remove(filler) && QFile::remove(file) && QFile::remove(second));
    const QString folder = mount + "/shared";
    QVERIFY(QDir().mkdir(folder));
    const QString shared = folder + "/run.tjson";
    write_file(shared, old, 0644);
    fill_up(filler);
    {
        ReadOnlyFolder read_only(folder);
        fixtures::EnforcedPermissions enforced;
        QVERIFY(fixtures::cannot_create_in(folder.toStdString()));
        why = save_file_contents(shared, QByteArray(61440, 'N'));
        QVERIFY(why);
        QCOMPARE(*why, QString("No space left on device"));
        QCOMPARE(read_all(shared), old);
        // A shorter text needs no new room: it is written and the rest cut off.
        QVERIFY(!save_file_contents(shared, "short"));
        QCOMPARE(read_all(shared), QByteArray("short"));
    }

    // By rename, a file with an access list (and a user attribute where this
    // file system keeps them): it keeps its bytes and its attributes.
    QVERIFY(QFile::remove(filler) && QFile::remove(shared));
    const QString listed = mount + "/listed.csv";
    write_file(listed, old, 0640);
    (void)set_attribute(listed, "user.origin", "sample B7");
    const int acl = set_attribute(listed, "system.posix_acl_access",
        access_list({ { ACL_USER_OBJ, 6, NO_ID }, { ACL_USER, 6, 4243 }, { ACL_GROUP_OBJ, 4, NO_ID },
            { ACL_MASK, 6, NO_ID }, { ACL_OTHER, 0, NO_ID } }));
    const std::map<std::string, QByteArray> attributes = attributes_of(listed);
    fill_up(filler);
    why = save_file_contents(listed, "a short text\n");
    QVERIFY(why);
    QCOMPARE(*why, QString("No space left on device"));
    QCOMPARE(read_all(listed), old);
    QCOMPARE(attributes_of(listed), attributes);
    QVERIFY(acl != 0 || attributes.count("system.posix_acl_access"));

    // A link whose end is not there yet: nothing is made at its end.
    QVERIFY(make_link("made.csv", mount + "/link.csv"));
    why = save_file_contents(mount + "/link.csv", QByteArray(10000, 'n'));
    QVERIFY(why);
    QCOMPARE(*why, QString("No space left on device"));
    QCOMPARE(entries(mount), QStringList({ "filler", "link.csv", "listed.csv", "shared" }));

    // In place with write access alone, the owner's write-only file of two
    // names: a longer text is refused before anything is overwritten; a
    // shorter one needs no new room.
    QVERIFY(QFile::remove(filler) && QFile::remove(listed));
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const uid_t member = 4242;
    const QString write_only = folder + "/write_only.csv";
    const QString other_name = folder + "/other_name.csv";
    write_file(write_only, old, 0200);
    QCOMPARE(::chown(QFile::encodeName(write_only).constData(), member, member), 0);
    QCOMPARE(::link(QFile::encodeName(write_only).constData(), QFile::encodeName(other_name).constData()), 0);
    fill_up(filler);
    QCOMPARE(save_as_user(member, member, {}, write_only, QByteArray(61440, 'N')),
        QString("No space left on device"));
    QCOMPARE(read_all(write_only), old);
    QCOMPARE(read_all(other_name), old);
    QCOMPARE(save_as_user(member, member, {}, write_only, "short"), QString());
    QCOMPARE(read_all(other_name), QByteArray("short"));
    QCOMPARE(entries(folder), QStringList({ "other_name.csv", "write_only.csv" }));
}

QTEST_MAIN(FileSaveTest)
#include "file_save_test.moc"
