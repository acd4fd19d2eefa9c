// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up care of the student's folders: privacy of what earlier versions wrote, and temporary
// copies left by a kill.
#include "Platform/DataFolderTidy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Name patterns the tidy treats as its own files; the star stands for one folder level only, so
// "courses/12/files/submissions.json.*" in the leftover test matches no pattern and stays.
const QStringList ownFiles{QStringLiteral("settings.json"), QStringLiteral("courses/*/submissions.json"),
                           QStringLiteral("embeddings/vectors_*.json")};

class DataFolderTidyTest : public ::testing::Test
{
protected:
    // Every helper path lies under "root" inside the temporary folder, so the tidied root is a
    // folder of its own whose mode the tests can set and check.
    QString at(const QString &relative) const { return m_dir.path() + QStringLiteral("/root/") + relative; }

    // A file with `mode`, last touched `ageSeconds` ago.
    void file(const QString &relative, mode_t mode = 0600, int ageSeconds = 3600)
    {
        const QString path = at(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        // A fatal assertion in a void helper returns from this helper only; the calling test goes
        // on, so a failed setup shows up as later failures.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("{\"complete\":true}");
        out.close();
        const QByteArray native = QFile::encodeName(path);
        // Modes are set after the file is written because the mode given at creation is cut by the
        // umask; chmod gives the exact bits asked for.
        ASSERT_EQ(::chmod(native.constData(), mode), 0);
        // Access and change times are both set back; the default of an hour makes a file old
        // enough for the tidy to treat as a leftover, while the 5-second case in the leftover test
        // is not.
        const std::time_t then = std::time(nullptr) - ageSeconds;
        const utimbuf times{then, then};
        ASSERT_EQ(::utime(native.constData(), &times), 0);
    }
    // Makes the folder and its missing parents, then sets the mode of the last folder only;
    // parents keep the default mode unless set with their own call.
    void folder(const QString &relative, mode_t mode)
    {
        QDir().mkpath(at(relative));
        ASSERT_EQ(::chmod(QFile::encodeName(at(relative)).constData(), mode), 0);
    }
    mode_t modeOf(const QString &relative) const
    {
        struct stat info{};
        // lstat reports a link's own mode, not its target's. Masking with 07777 drops the
        // file-type bits, for example 040700 & 07777 = 0700. A missing path gives 0, which no
        // expected mode equals.
        return ::lstat(QFile::encodeName(at(relative)).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    // The run always gets the "root" subfolder and the same name patterns; the returned report
    // counts modes changed and leftovers removed.
    DataFolderTidy::Report tidy() { return DataFolderTidy::run(m_dir.path() + QStringLiteral("/root"), ownFiles); }

    QTemporaryDir m_dir;
};

TEST_F(DataFolderTidyTest, WhatEarlierVersionsWroteBecomesOwnerOnly)
{
    folder(QString(), 0755);
    folder(QStringLiteral("courses/5/files"), 0755);
    folder(QStringLiteral("courses/5"), 0755);
    folder(QStringLiteral("courses"), 0755);
    file(QStringLiteral("courses/5/submissions.json"), 0644);
    file(QStringLiteral("courses/5/files/lecture.pdf"), 0664);
    file(QStringLiteral("settings.json"), 0600);
    file(QStringLiteral("tool.sh"), 0755);    // the owner's own rights are never taken away
    folder(QStringLiteral("locked"), 0550);   // nor given: a folder made read-only stays so

    const auto report = tidy();

    // Expected modes clear the group and other bits and keep the owner's: 0755 becomes 0700, 0664
    // becomes 0600 and 0550 becomes 0500. settings.json is already 0600, so it is not counted
    // below.
    EXPECT_EQ(modeOf(QString()), 0700u);
    EXPECT_EQ(modeOf(QStringLiteral("courses")), 0700u);
    EXPECT_EQ(modeOf(QStringLiteral("courses/5/files")), 0700u);
    EXPECT_EQ(modeOf(QStringLiteral("courses/5/submissions.json")), 0600u);
    EXPECT_EQ(modeOf(QStringLiteral("courses/5/files/lecture.pdf")), 0600u);
    EXPECT_EQ(modeOf(QStringLiteral("settings.json")), 0600u);
    EXPECT_EQ(modeOf(QStringLiteral("tool.sh")), 0700u);
    EXPECT_EQ(modeOf(QStringLiteral("locked")), 0500u);
    EXPECT_EQ(report.leftoversRemoved, 0);
    EXPECT_EQ(report.modesFixed, 8); // four folders, two readable files, tool.sh and locked

    // Once private, a second start finds nothing to do.
    EXPECT_EQ(tidy().modesFixed, 0);
}

// A data folder the student made read-only (0500) stays read-only, with what is in it: the app
// that found it so writes nothing there, and no later launch finds it writable.
TEST_F(DataFolderTidyTest, AFolderMadeReadOnlyStaysReadOnly)
{
    // The root must be writable while the file below is made; it is made read-only only
    // afterwards.
    folder(QString(), 0700);
    folder(QStringLiteral("courses"), 0500);
    file(QStringLiteral("settings.json"), 0400);
    // Made 0500 only now: with its content in place, the root, courses and settings.json all carry
    // modes without group or other bits, and the check is that the owner's missing write bit stays
    // missing.
    ASSERT_EQ(::chmod(QFile::encodeName(at(QString())).constData(), 0500), 0);

    tidy();

    EXPECT_EQ(modeOf(QString()), 0500u);
    EXPECT_EQ(modeOf(QStringLiteral("courses")), 0500u);
    EXPECT_EQ(modeOf(QStringLiteral("settings.json")), 0400u);
    // Write permission comes back so that the temporary folder can delete what is in the root.
    ASSERT_EQ(::chmod(QFile::encodeName(at(QString())).constData(), 0700), 0);
}

TEST_F(DataFolderTidyTest, NothingBehindASymbolicLinkIsTouched)
{
    folder(QString(), 0700);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + QStringLiteral("/shared.txt");
    {
        QFile out(outside);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
    // Group and other bits on the outside file and folder: had the tidy followed either link,
    // these bits would be cleared.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("link.txt"))));
    ASSERT_TRUE(QFile::link(elsewhere.path(), at(QStringLiteral("linked-folder"))));

    tidy();

    struct stat info{};
    // stat, unlike the fixture's lstat, follows to the targets themselves.
    ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(DataFolderTidyTest, LeftoverCopiesOfOurFilesGoAndLookAlikesStay)
{
    struct Case
    {
        const char *relative;
        int ageSeconds;
        bool removed;
    };
    const Case cases[] = {
        {"settings.json.Ab3dE9", 3600, true},
        {"courses/12/submissions.json.zzzzzz", 3600, true},
        {"embeddings/vectors_12.json.QWERTY", 3600, true},
        {"settings.json.Ab3dE", 3600, false},           // five characters
        {"settings.json.Ab3dE9x", 3600, false},         // seven
        {"settings.json.Ab-dE9", 3600, false},          // not a letter or digit
        {"settings.json.corrupt", 3600, false},         // the store's own copy of a damaged file
        {"notes.json.Ab3dE9", 3600, false},             // not one of our files
        {"courses/12/files/submissions.json.Ab3dE9", 3600, false}, // our name, another folder
        {"embeddings/vectors_12.json.Ab3dE9", 5, false}, // a second window may be writing it now
        {"settings.json", 3600, false},
    };
    folder(QString(), 0700);
    // Every case file is made 0600, so only the removals differ from one case to the next.
    for (const Case &c : cases)
        file(QString::fromLatin1(c.relative), 0600, c.ageSeconds);
    // A folder whose name looks like a leftover copy: only plain files are removed.
    folder(QStringLiteral("courses/12/submissions.json.FOLDER"), 0700); // not a file

    const auto report = tidy();

    int expectedRemovals = 0;
    for (const Case &c : cases) {
        // The path is printed on failure, so a mismatch names its case.
        EXPECT_EQ(QFile::exists(at(QString::fromLatin1(c.relative))), !c.removed) << c.relative;
        expectedRemovals += c.removed ? 1 : 0;
    }
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("courses/12/submissions.json.FOLDER"))).isDir());
    // Three cases are marked for removal, and the report must count exactly those: not the folder,
    // the young copy or the look-alikes.
    EXPECT_EQ(report.leftoversRemoved, expectedRemovals);
}

TEST_F(DataFolderTidyTest, FilesOfAnotherUserAreLeftAlone)
{
    // Giving a file to another user needs root; otherwise the test is skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    folder(QString(), 0700);
    file(QStringLiteral("settings.json.Ab3dE9"), 0644);
    file(QStringLiteral("courses/3/notes.txt"), 0644);
    constexpr uid_t nobody = 65534;
    // Both files get another owner: the leftover-looking copy must not be removed, and neither
    // file may have its 0644 mode changed.
    for (const QString &relative : {QStringLiteral("settings.json.Ab3dE9"), QStringLiteral("courses/3/notes.txt")})
        ASSERT_EQ(::chown(QFile::encodeName(at(relative)).constData(), nobody, nobody), 0);

    tidy();

    EXPECT_TRUE(QFile::exists(at(QStringLiteral("settings.json.Ab3dE9"))));
    EXPECT_EQ(modeOf(QStringLiteral("settings.json.Ab3dE9")), 0644u);
    EXPECT_EQ(modeOf(QStringLiteral("courses/3/notes.txt")), 0644u);
}

TEST_F(DataFolderTidyTest, AMissingRootIsNoError)
{
    // A root that does not exist gives an empty report rather than an error.
    const auto report = DataFolderTidy::run(m_dir.path() + QStringLiteral("/never-made"), ownFiles);
    EXPECT_EQ(report.modesFixed, 0);
    EXPECT_EQ(report.leftoversRemoved, 0);
    // The run makes no folder either.
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/never-made")));
}

} // namespace
