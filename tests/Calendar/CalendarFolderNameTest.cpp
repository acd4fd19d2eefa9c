// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A calendar folder is named as khal and vdirsyncer name it, by its "displayname" file, also
// when that file cannot be read for a while: the folder's own name stands in only for a calendar
// that has no name.
#include "Platform/VdirCalendarStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace foldername {

class CalendarFolderNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(calendar()));
        write(calendar() + QStringLiteral("/displayname"), "Work shifts\n");
    }
    void TearDown() override
    {
        QFile::setPermissions(calendar(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString calendar() const { return folder.path() + QStringLiteral("/work"); }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QString title(const VdirCalendarStore &store) const
    {
        const auto found = store.calendar(QStringLiteral("work"));
        return found ? found->title : QStringLiteral("(missing)");
    }

    QTemporaryDir folder;
};

TEST_F(CalendarFolderNameTest, AnUnreadableNameKeepsTheOneLastReadAndAMissingOneIsTheFolders)
{
    VdirCalendarStore store(folder.path());
    EXPECT_EQ(title(store), QStringLiteral("Work shifts"));
    ASSERT_EQ(store.calendars().size(), 1);
    EXPECT_EQ(store.calendars()[0].title, QStringLiteral("Work shifts"));

    // "displayname" that cannot be opened (a link to itself: even root cannot read it).
    const QString name = calendar() + QStringLiteral("/displayname");
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_EQ(::symlink("displayname", QFile::encodeName(name).constData()), 0);
    ASSERT_FALSE(QFile(name).open(QIODevice::ReadOnly));
    EXPECT_EQ(title(store), QStringLiteral("Work shifts"));
    ASSERT_EQ(store.calendars().size(), 1);
    EXPECT_EQ(store.calendars()[0].title, QStringLiteral("Work shifts"));
    // A calendar never seen named has nothing better than its folder.
    EXPECT_EQ(title(VdirCalendarStore(folder.path())), QStringLiteral("work"));

    // No "displayname" at all: the folder's name, and the old name is forgotten.
    ASSERT_TRUE(QFile::remove(name));
    EXPECT_EQ(title(store), QStringLiteral("work"));
    write(name, "Night shifts");
    EXPECT_EQ(title(store), QStringLiteral("Night shifts"));
}

TEST_F(CalendarFolderNameTest, AFolderShutToThisUserKeepsTheNameItWasSeenWith)
{
    VdirCalendarStore store(folder.path());
    EXPECT_EQ(title(store), QStringLiteral("Work shifts"));
    ASSERT_TRUE(QFile::setPermissions(calendar(), QFileDevice::Permissions()));
    if (QFile(calendar() + QStringLiteral("/displayname")).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads every folder (root): the link above covers the same path";
    EXPECT_EQ(store.unreadableCalendars({QStringLiteral("work")}).size(), 1);
    EXPECT_EQ(title(store), QStringLiteral("Work shifts"));
}

} // namespace foldername
