// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The big course synced onto a data folder with too little room, the way a student's nearly full
// disk does it: whatever the sync fetched and could not save makes the sync incomplete, said on
// the course's card with the reason, and the next sync with room completes. An ingestion whose
// store cannot be saved says so on the card too.
#include "CourseSyncTestSupport.h"
#include "SmallDisk.h"

#include "Dashboard/CourseContentCardState.h"
#include "fakes/GeminiStandIn.h"

using namespace CourseSyncTest;

namespace {

constexpr qint64 bigCourse = 102;
constexpr qint64 plentyOfRoom = 512LL * 1024 * 1024;

class DiskFullSync : public SchoolFixture
{
protected:
    void SetUp() override
    {
        if (const QString why = SmallDisk::unavailableReason(); !why.isEmpty())
            GTEST_SKIP() << "no small disk for the data folder can be mounted here: " << why.toStdString();
        // The data folder, and only it, on a disk of its own.
        const auto mounted = SmallDisk::mount(environment.dataDir(), plentyOfRoom);
        ASSERT_TRUE(mounted.has_value()) << mounted.error().toStdString();
        m_mounted = true;
        SchoolFixture::SetUp();
        standIn.emplace(environment.dataDir());
    }

    void TearDown() override
    {
        if (!m_mounted)
            return;
        SchoolFixture::TearDown();
        standIn.reset();
        SmallDisk::unmount(environment.dataDir());
    }

    // The disk holds what it holds now and `room` bytes more.
    void leaveRoom(qint64 room)
    {
        const qint64 used = SmallDisk::usedBytes(environment.dataDir());
        ASSERT_GE(used, 0);
        const auto resized = SmallDisk::resize(environment.dataDir(), used + room);
        ASSERT_TRUE(resized.has_value()) << resized.error().toStdString();
    }

    std::optional<GeminiStandIn> standIn;

private:
    bool m_mounted = false;
};

TEST_F(DiskFullSync, WhatCouldNotBeSavedMakesTheSyncIncompleteOnTheCardAndTheNextSyncWithRoomCompletes)
{
    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    CourseContentCardState card;
    card.setContent(model.get());

    // Room for the course's lists and some of its files, not for all of them.
    leaveRoom(384 * 1024);
    LogCapture log;
    EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::incomplete);
    EXPECT_FALSE(log.linesContaining(QStringLiteral("No space left on device")).isEmpty())
        << "the disk never refused a write";

    // The card: not synced, and why, in a sentence.
    const QString message = model->errorMessage().value_or(QString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Sync incomplete: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral(" could not be saved because the disk is full. Free up some space and "
                                                "sync again.")))
        << message.toStdString();
    EXPECT_EQ(model->syncStatus(), QStringLiteral("Sync incomplete"));
    EXPECT_FALSE(model->lastSynced().has_value()) << "an incomplete sync is no completed sync";
    EXPECT_FALSE(QFileInfo::exists(coursePath(bigCourse, QStringLiteral("sync_meta.json"))))
        << "the hub would not sync the course again for half an hour";
    card.applyPendingChanges();
    EXPECT_TRUE(card.syncIncomplete());
    EXPECT_EQ(card.syncProblem(), message);
    // Each file whose copy or text was not kept is named, with why.
    ASSERT_GT(card.failedFiles()->count(), 0);
    qsizetype notSaved = 0;
    for (const QVariantMap &row : card.failedFiles()->rows())
        notSaved += row.value(QStringLiteral("reason")).toString() == QStringLiteral("Not saved: the disk is full");
    EXPECT_GT(notSaved, 0);
    EXPECT_TRUE(message.contains(QStringLiteral("%1 file").arg(notSaved))) << message.toStdString();
    EXPECT_TRUE(card.failedFilesHeading().endsWith(QStringLiteral("could not be saved:"))
                || card.failedFilesHeading().endsWith(QStringLiteral("could not be downloaded or saved:")))
        << card.failedFilesHeading().toStdString();
    // Its ingestion, with no room either, says so as well.
    EXPECT_TRUE(card.ingestionProblem().contains(QStringLiteral("The disk is full"))) << card.ingestionProblem().toStdString();

    // Room again: the next sync completes, and the card says nothing more.
    const auto resized = SmallDisk::resize(environment.dataDir(), plentyOfRoom);
    ASSERT_TRUE(resized.has_value()) << resized.error().toStdString();
    EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    card.applyPendingChanges();
    EXPECT_TRUE(model->lastSynced().has_value());
    EXPECT_EQ(model->syncStatus(), QStringLiteral("Sync complete!"));
    EXPECT_FALSE(card.syncIncomplete());
    EXPECT_EQ(card.syncProblem(), QString());
    EXPECT_EQ(card.failedFiles()->count(), 0);
    EXPECT_EQ(card.ingestionProblem(), QString());
    EXPECT_TRUE(QFileInfo::exists(coursePath(bigCourse, QStringLiteral("sync_meta.json"))));
}

TEST_F(DiskFullSync, AnIngestionWhoseStoreCannotBeSavedSaysSoOnTheCard)
{
    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    CourseContentCardState card;
    card.setContent(model.get());
    EXPECT_EQ(card.ingestionProblem(), QString());

    // Too little room for a new copy of the course's parsed content; the course ingests again.
    leaveRoom(32 * 1024);
    DefaultsStore::standard().remove(QStringLiteral("lastEmbedded_102"));
    LogCapture log;
    QCoro::waitFor(model->runDeepIngestion());
    EXPECT_EQ(log.linesContaining(QStringLiteral("❌ [Content] Deep ingestion failed for course 102: Could not save "
                                                 "parsed_content.json: The disk is full"))
                  .size(),
              1);
    card.applyPendingChanges();
    EXPECT_EQ(card.ingestionProblem(),
              QStringLiteral("Indexing for the AI tutor did not finish: Could not save parsed_content.json: ")
                  + storageErrorMessage(StorageError::diskFull));
}

} // namespace
