// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AtomicFileTest, ReplacesContentAndCreatesFolders)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/nested/deeper/file.json");
    ASSERT_TRUE(AtomicFile::write(path, "first, and longer than the second").has_value());
    ASSERT_TRUE(AtomicFile::write(path, "second").has_value());
    EXPECT_EQ(contentsOf(path), "second");
    // Nothing but the file itself is left behind in its folder.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/nested/deeper")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("file.json")});
}

TEST(AtomicFileTest, OwnerOnlyPermissionsApplyToNewAndReplacedFiles)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/secrets.json");
    const auto groupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

    ASSERT_TRUE(AtomicFile::write(path, "{}", AtomicFile::OwnerOnly).has_value());
    EXPECT_EQ(QFile::permissions(path) & groupOrOther, QFileDevice::Permissions());

    // A readable file replaced with owner-only content becomes owner-only.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    ASSERT_TRUE(AtomicFile::write(path, "{\"a\":1}", AtomicFile::OwnerOnly).has_value());
    EXPECT_EQ(QFile::permissions(path) & groupOrOther, QFileDevice::Permissions());
    EXPECT_EQ(contentsOf(path), "{\"a\":1}");
}

TEST(AtomicFileTest, UnwritableFolderIsReportedAndOldContentKept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/file.txt");
    ASSERT_TRUE(AtomicFile::write(path, "old").has_value());
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto written = AtomicFile::write(path, "new");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(contentsOf(path), "old");
}

} // namespace
