// SPDX-License-Identifier: MIT
// Writing a file the user keeps: atomic replacement, the modes of new and
// existing files, the writable file in a read-only folder, and the reasons
// of failed writes.
#include "gui/common/file_save.hpp"
#include "support/permission_checks.hpp"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name);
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

} // namespace

class FileSaveTest : public QObject {
    Q_OBJECT
private slots:
    void new_files_follow_the_umask_and_existing_ones_keep_their_mode();
    void failed_writes_give_the_reason_and_keep_the_old_file();
    void writable_file_in_a_read_only_folder_is_written_in_place();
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

    // An error midway (the write cancelled before the commit): the old file stays whole.
    const std::optional<QString> why = save_file_contents(old, "new bytes", [](QSaveFile& f) {
        f.cancelWriting();
    });
    QVERIFY(why);
    QVERIFY(!why->isEmpty());
    QCOMPARE(read_all(old), QByteArray("old bytes"));
    QCOMPARE(entries(dir.path()), QStringList({ "folder.txt", "old.txt" }));
}

// QSaveFile refuses a folder it may not create its temporary file in, even
// when the file itself may be written; a plain write succeeds there.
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

    // Without a file to write over, the read-only folder is a failure with its reason.
    const std::optional<QString> why = save_file_contents(folder + "/other.txt", "x");
    QVERIFY(why);
    QVERIFY2(why->contains("Permission denied", Qt::CaseInsensitive), qPrintable(*why));
    QCOMPARE(entries(folder), QStringList { "run.txt" });
}

QTEST_MAIN(FileSaveTest)
#include "file_save_test.moc"
