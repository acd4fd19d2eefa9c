// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Paths.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Tests how Paths picks its data and config roots, from the VEMPARISTO_* variables or else the XDG
// folders. It checks that data paths create their parent folders with mode 0700, while config
// paths create nothing. It covers how makePrivatePath treats folders that already exist and files
// that stand in its way. It also covers which names safeFileName rewrites and which it refuses.
mode_t modeOf(const QString &path)
{
    struct stat info{};
    // Masking with 07777 drops the file-type bits, so a folder made private compares equal to
    // 0700. A failed stat gives 0, which matches no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PathsTest, EnvironmentChoosesTheRoots)
{
    QTemporaryDir dir;
    {
        // The trailing slash here is absent from the expected result, so ".../data/" must come
        // back as ".../data".
        ScopedEnvironment data("VEMPARISTO_DATA_DIR", dir.path() + QStringLiteral("/data/"));
        ScopedEnvironment config("VEMPARISTO_CONFIG_DIR", dir.path() + QStringLiteral("/config"));
        EXPECT_EQ(Paths::dataDir(), dir.path() + QStringLiteral("/data"));
        EXPECT_EQ(Paths::configDir(), dir.path() + QStringLiteral("/config"));
    }
    {
        // Without the overrides, the XDG folders hold a "Vemparisto" folder.
        ScopedEnvironment data("VEMPARISTO_DATA_DIR", "");
        // Empty overrides count as unset, which sends Paths to XDG_DATA_HOME and XDG_CONFIG_HOME.
        ScopedEnvironment config("VEMPARISTO_CONFIG_DIR", "");
        ScopedEnvironment xdgData("XDG_DATA_HOME", dir.path() + QStringLiteral("/xdg-data"));
        ScopedEnvironment xdgConfig("XDG_CONFIG_HOME", dir.path() + QStringLiteral("/xdg-config"));
        EXPECT_EQ(Paths::dataDir(), dir.path() + QStringLiteral("/xdg-data/Vemparisto"));
        EXPECT_EQ(Paths::configDir(), dir.path() + QStringLiteral("/xdg-config/Vemparisto"));
    }
}

TEST(PathsTest, JoinedPathsCreateTheirParentFolderOnly)
{
    QTemporaryDir dir;
    ScopedEnvironment data("VEMPARISTO_DATA_DIR", dir.path());
    // The name holds two folder levels, so both "courses" and "courses/42" must be made, but not
    // the file itself.
    const QString path = Paths::dataPath(QStringLiteral("courses/42/index.json"));
    EXPECT_EQ(path, dir.path() + QStringLiteral("/courses/42/index.json"));
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/courses/42")).isDir());
    EXPECT_FALSE(QFileInfo::exists(path));
    // The folders made for the student's files are theirs alone.
    for (const QString &folder : {QStringLiteral("/courses"), QStringLiteral("/courses/42")})
        EXPECT_EQ(modeOf(dir.path() + folder), 0700u) << folder.toStdString();
}

// The config root's files make it as they are written: naming one (a store that only reads, a
// start after a deletion removed the folder) makes no folder.
TEST(PathsTest, ConfigPathsMakeNoFolder)
{
    QTemporaryDir dir;
    ScopedEnvironment config("VEMPARISTO_CONFIG_DIR", dir.path() + QStringLiteral("/config"));
    EXPECT_EQ(Paths::configPath(QStringLiteral("settings.json")), dir.path() + QStringLiteral("/config/settings.json"));
    // Naming a config file must leave the config folder uncreated.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/config")));
}

TEST(PathsTest, PrivatePathsKeepExistingFoldersAndReportWhatStopsThem)
{
    QTemporaryDir dir;
    // The temporary folder is opened to 0755 first. That way, the check below shows
    // makePrivatePath leaves an existing folder's mode alone and sets 0700 only on the folders it
    // makes.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(Paths::makePrivatePath(dir.path() + QStringLiteral("/a/b/c")).has_value());
    EXPECT_EQ(modeOf(dir.path()), 0755u);
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/a/b/c")), 0700u);
    // Calling it again on folders that already exist still succeeds.
    EXPECT_TRUE(Paths::makePrivatePath(dir.path() + QStringLiteral("/a/b/c")).has_value()) << "already there";

    // A file where a folder should be.
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file at the path fails, and so does a path that would need that file to be a
    // folder.
    EXPECT_FALSE(Paths::makePrivatePath(dir.path() + QStringLiteral("/file")).has_value());
    EXPECT_FALSE(Paths::makePrivatePath(dir.path() + QStringLiteral("/file/below")).has_value());
}

TEST(PathsTest, SafeFileNameReplacesSlashesAndRefusesSpecialNames)
{
    struct Case
    {
        QString input;
        std::optional<QString> expected;
    };
    // nullopt means the name is refused. Only exact "." and ".." are refused, so "..." passes,
    // while each slash becomes "_", e.g. "../../etc/passwd" gives ".._.._etc_passwd". A lone NUL
    // character is refused.
    const Case cases[] = {
        {QStringLiteral("Lecture 1.pdf"), QStringLiteral("Lecture 1.pdf")},
        {QStringLiteral("Week 1/2 notes"), QStringLiteral("Week 1_2 notes")},
        {QStringLiteral("/"), QStringLiteral("_")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QString(QChar(u'\0')), std::nullopt},
        {QStringLiteral("Ünïcødé ✓"), QStringLiteral("Ünïcødé ✓")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(Paths::safeFileName(c.input), c.expected);
    }
}

} // namespace
