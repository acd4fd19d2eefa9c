// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"
#include "support/WithoutFileRightsOfRoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Makes every AtomicFile write to a path ending in `suffix` fail with `errorNumber`.
class InjectedFailure
{
public:
    InjectedFailure(int errorNumber, QString suffix = {})
    {
        AtomicFile::setFailureInjectorForTesting([errorNumber, suffix](const QString &path) {
            return path.endsWith(suffix) ? errorNumber : 0;
        });
    }
    ~InjectedFailure() { AtomicFile::setFailureInjectorForTesting({}); }
};

TEST(AtomicFileTest, ReplacesContentAndCreatesFolders)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/nested/deeper/file.json");
    ASSERT_TRUE(AtomicFile::write(path, "first, and longer than the second").has_value());
    ASSERT_TRUE(AtomicFile::write(path, "second").has_value());
    EXPECT_EQ(contentsOf(path), "second");
    // Nothing but the file itself is left behind in its folder.
    EXPECT_EQ(filesIn(dir.path() + QStringLiteral("/nested/deeper")), QStringList{QStringLiteral("file.json")});
}

TEST(AtomicFileTest, FilesAreOwnerOnlyAndNewFoldersTooWhateverTheUmask)
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(0); // the most permissive a desktop session could set
    const QString path = dir.path() + QStringLiteral("/made/here/grades.json");
    const auto written = AtomicFile::write(path, "{}");
    ::umask(previous);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/made")), 0700u);
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/made/here")), 0700u);

    // A readable file written before is owner-only once replaced; an existing folder keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + QStringLiteral("/made")).constData(), 0755), 0);
    ASSERT_TRUE(AtomicFile::write(path, "{\"a\":1}").has_value());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/made")), 0755u);
    EXPECT_EQ(contentsOf(path), "{\"a\":1}");
}

TEST(AtomicFileTest, AFailedWriteNamesItsCauseKeepsTheOldFileAndLeavesNoCopy)
{
    struct Case
    {
        int errorNumber;
        StorageError expected;
    };
    const Case cases[] = {
        {ENOSPC, StorageError::diskFull},         {EDQUOT, StorageError::diskFull},
        {EACCES, StorageError::permissionDenied}, {EPERM, StorageError::permissionDenied},
        {EROFS, StorageError::readOnly},          {EIO, StorageError::other},
    };
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/submissions.json");
    ASSERT_TRUE(AtomicFile::write(path, "old").has_value());
    for (const Case &c : cases) {
        InjectedFailure failure(c.errorNumber);
        const auto written = AtomicFile::write(path, "new");
        ASSERT_FALSE(written.has_value()) << c.errorNumber;
        EXPECT_EQ(written.error(), c.expected) << c.errorNumber;
        EXPECT_EQ(contentsOf(path), "old");
        EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("submissions.json")}) << c.errorNumber;
    }
}

TEST(AtomicFileTest, EachCauseHasItsOwnMessage)
{
    const StorageError causes[] = {StorageError::diskFull, StorageError::permissionDenied, StorageError::readOnly,
                                   StorageError::other};
    QStringList messages;
    for (StorageError cause : causes) {
        const QString message = AtomicFile::message(cause);
        EXPECT_FALSE(message.isEmpty());
        EXPECT_FALSE(messages.contains(message));
        messages << message;
    }
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("The disk is full")));
}

TEST(AtomicFileTest, UnwritableFolderIsAPermissionFailure)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/file.txt");
    ASSERT_TRUE(AtomicFile::write(path, "old").has_value());
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto written = [&] {
        // Root writes into read-only folders; without those rights it meets the folder as anyone does.
        const WithoutFileRightsOfRoot asAnyone;
        return AtomicFile::write(path, "new");
    }();
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), StorageError::permissionDenied);
    EXPECT_EQ(contentsOf(path), "old");
}

// A real full disk: a 64 KiB tmpfs, which only a privileged process may mount.
TEST(AtomicFileTest, AFullDiskIsReportedAndTheOldContentStays)
{
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (geteuid() != 0 || ::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
        const QString why = geteuid() != 0 ? QStringLiteral("only root may mount one") : qt_error_string(errno);
        GTEST_SKIP() << "no small file system can be mounted here: " << why.toStdString();
    }
    struct Unmount
    {
        QByteArray point;
        ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    const QString path = dir.path() + QStringLiteral("/vectors_7.json");
    ASSERT_TRUE(AtomicFile::write(path, QByteArray(16 * 1024, 'a')).has_value());
    // Old and new copies together cannot fit.
    const auto written = AtomicFile::write(path, QByteArray(60 * 1024, 'b'));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), StorageError::diskFull);
    EXPECT_EQ(contentsOf(path), QByteArray(16 * 1024, 'a'));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("vectors_7.json")});
}

} // namespace
