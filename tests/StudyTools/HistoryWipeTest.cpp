// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/LocalDataWipe.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(StudyToolHistoryWipe, AccountDeletionEmptiesTheStoreAndNoLaterSaveBringsEntriesBack)
{
    TestEnvironment environment;
    const QString path = environment.dataDir() + QStringLiteral("/study_tool_history.json");
    StudyToolHistoryStore::setSharedForTesting(std::make_unique<StudyToolHistoryStore>(path));
    StudyToolHistoryStore &store = StudyToolHistoryStore::shared();
    store.waitForPendingWork();

    StudyToolHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.content = QStringLiteral("private notes");
    entry.courseName = QStringLiteral("Biology");
    store.insertAtFront(entry);
    store.save();
    store.waitForPendingWork();
    QFile aside(environment.dataDir() + QStringLiteral("/study_tool_history.damaged-20260101T000000Z.json"));
    ASSERT_TRUE(aside.open(QIODevice::WriteOnly));
    aside.write("[{}]");
    aside.close();

    store.insertAtFront(entry);
    store.save(); // still queued when the wipe starts
    LocalDataWipe::Hooks hooks;
    hooks.resetVectorIndex = [] {};
    hooks.disconnectGoogleCalendar = [] {};
    hooks.forgetStudyToolHistory = LocalDataWipe::Hooks::standard().forgetStudyToolHistory;
    EXPECT_TRUE(LocalDataWipe::removeAccountData(hooks).isEmpty());

    store.waitForPendingWork();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(aside.exists());

    // A later save writes the empty list, not the deleted entries.
    store.save();
    store.waitForPendingWork();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[]"));
    StudyToolHistoryStore::setSharedForTesting(nullptr);
}
