// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The big course synced onto a data folder with too little room, the way a student's nearly full
// disk does it: whatever the sync fetched and could not save makes the sync incomplete, said on
// the course's card with the reason, and the next sync with room completes. An ingestion whose
// store cannot be saved says so on the card too. Then "Sync All" and the window's "Sync Data"
// (Ctrl+R) on a disk that fills up, and the app started again: neither the course's card, nor the
// toolbar, nor the tutor's index says synced or complete; with room again, the next sync completes,
// fetches each file once, and the card lists every file the course keeps.
#include "CourseSyncTestSupport.h"
#include "SmallDisk.h"

#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/SyncStatus.h"
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/StoredFileIndex.h"
#include "Dashboard/CourseContentCardState.h"
#include "fakes/GeminiStandIn.h"

#include <QScopeGuard>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <map>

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

    void giveRoom()
    {
        const auto resized = SmallDisk::resize(environment.dataDir(), plentyOfRoom);
        ASSERT_TRUE(resized.has_value()) << resized.error().toStdString();
    }

    std::optional<GeminiStandIn> standIn;

    // A course file as the school lists (or links) it.
    struct CourseFile
    {
        std::int64_t id = 0;
        std::string displayName;
        std::string filename;
        std::string contentType;
        std::int64_t size = 0;
        bool hasUrl = true;
        bool served = true;
        bool listed = true;
    };
    std::vector<CourseFile> courseFiles() const
    {
        std::vector<CourseFile> files;
        for (const demoschool::SampleFile &file : school.sample().files)
            if (file.courseId == bigCourse)
                files.push_back({file.id, file.displayName, file.filename, file.contentType,
                                 std::int64_t(file.bytes.size()), !file.lockedForUser});
        for (const demoschool::OverlayFile &file : school.overlay().files(bigCourse))
            files.push_back({file.id, file.displayName, file.filename, file.contentType, file.size, file.hasUrl,
                             file.served, file.listed});
        return files;
    }

    // What the card says of each course file the disk refused is what the disk holds: a file
    // "Not saved" has no copy in the files folder, one whose "Text for the AI tutor" was not saved
    // has its copy (unless it is passed over on purpose) and no text; and every file the sync
    // fetches that is missing from the folder, or whose text is, has its row. Returns how many rows
    // of each kind.
    std::pair<int, int> expectRowsMatchTheDisk(CourseContentCardState &card)
    {
        card.applyPendingChanges();
        const QString folder = coursePath(bigCourse, QStringLiteral("files")) + QLatin1Char('/');
        const QString texts = coursePath(bigCourse, QStringLiteral("text")) + QLatin1Char('/');
        const auto copyOnDisk = [&](const CourseFile &file) {
            const QString name = QString::fromStdString(file.filename).replace(u'/', u'_');
            return QFileInfo::exists(folder + name)
                || QFileInfo::exists(folder + StoredFileIndex::alternativeName(name, file.id));
        };
        const auto textOnDisk = [&](const CourseFile &file) {
            return QFileInfo::exists(texts + QStringLiteral("file_%1.txt").arg(file.id));
        };
        // What the sync leaves alone on purpose: locked or too large, or a kind nothing reads.
        const auto passedOver = [](const CourseFile &file) {
            CanvasFile record;
            record.filename = QString::fromStdString(file.filename);
            record.contentType = QString::fromStdString(file.contentType);
            return !file.hasUrl || file.size > CourseContentViewModel::maxFileBytes
                || !CourseContentViewModel::isReadableFile(record);
        };
        std::map<std::int64_t, QString> reasons;
        for (const QVariantMap &row : card.failedFiles()->rows())
            reasons.emplace(row.value(QStringLiteral("fileId")).toLongLong(), row.value(QStringLiteral("reason")).toString());
        int notSaved = 0;
        int textNotSaved = 0;
        for (const CourseFile &file : courseFiles()) {
            SCOPED_TRACE(file.displayName);
            const auto row = reasons.find(file.id);
            const QString reason = row == reasons.end() ? QString() : row->second;
            if (row != reasons.end())
                reasons.erase(row);
            if (reason.startsWith(QStringLiteral("Not saved: "))) {
                ++notSaved;
                EXPECT_FALSE(copyOnDisk(file)) << "said not saved, and on disk";
            } else if (reason.startsWith(QStringLiteral("Text for the AI tutor not saved: "))) {
                ++textNotSaved;
                if (!passedOver(file))
                    EXPECT_TRUE(copyOnDisk(file)) << "said saved without its text, and not on disk";
                EXPECT_FALSE(textOnDisk(file)) << "said its text was not saved, and it is on disk";
            } else if (file.served && !passedOver(file)) {
                // Listed, or reached only through a link: either way a file of the course.
                EXPECT_TRUE(copyOnDisk(file)) << "missing from the folder, and no row says so";
                EXPECT_TRUE(textOnDisk(file)) << "its text is missing, and no row says so";
            }
        }
        for (const auto &[id, reason] : reasons)
            ADD_FAILURE() << "a row for a file the course does not have: " << id << " " << reason.toStdString();
        return {notSaved, textNotSaved};
    }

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
    // Each file whose copy or text was not kept is named, with what of it was not kept and why,
    // as the disk has it.
    ASSERT_GT(card.failedFiles()->count(), 0);
    const auto [notSaved, textNotSaved] = expectRowsMatchTheDisk(card);
    EXPECT_GT(notSaved + textNotSaved, 0);
    if (notSaved > 0)
        EXPECT_TRUE(message.startsWith(QStringLiteral("Sync incomplete: %1 file").arg(notSaved))) << message.toStdString();
    if (textNotSaved > 0)
        EXPECT_TRUE(message.contains(QStringLiteral("the text of %1 file").arg(textNotSaved))) << message.toStdString();
    EXPECT_TRUE(card.failedFilesHeading().endsWith(QStringLiteral("could not be saved:"))) << card.failedFilesHeading().toStdString();
    // The header names the files missing from the folder.
    if (notSaved > 0)
        EXPECT_EQ(card.unfinishedText(), QStringLiteral("Sync incomplete: %1 %2 missing")
                                             .arg(notSaved)
                                             .arg(notSaved == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    // Its ingestion, with no room either, says so as well.
    EXPECT_TRUE(card.ingestionProblem().contains(QStringLiteral("because the disk is full. Free up some space and sync "
                                                                "again.")))
        << card.ingestionProblem().toStdString();

    // Room again: the next sync completes, and the card says nothing more.
    ASSERT_NO_FATAL_FAILURE(giveRoom());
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
    // The card tells the cause, not the name of the store's file.
    card.applyPendingChanges();
    EXPECT_EQ(card.ingestionProblem(), QStringLiteral("Indexing for the AI tutor did not finish because the disk is "
                                                      "full. Free up some space and sync again."));
}

class DiskFullRestart : public DiskFullSync
{
protected:
    // Every file fetched from the school and the site its pages link to since `since`, by address,
    // with how often.
    std::map<std::string, int> fetchedSince(std::size_t outsideSince) const
    {
        std::map<std::string, int> counts;
        for (const std::string &path : downloads())
            ++counts[path];
        const auto outside = school.overlay().outsideSiteRequests();
        for (std::size_t i = outsideSince; i < outside.size(); ++i)
            ++counts["outside:" + outside[i]];
        return counts;
    }

    static std::string twice(const std::map<std::string, int> &counts)
    {
        std::string list;
        for (const auto &[path, count] : counts)
            if (count > 1)
                list += path + " (" + std::to_string(count) + ") ";
        return list;
    }


    // The card of a course as it comes up: nothing running, the header's word about the last sync,
    // and rows that say what the disk holds.
    void expectNotSynced(CourseContentCardState &card)
    {
        expectRowsMatchTheDisk(card);
        card.applyPendingChanges();
        EXPECT_TRUE(card.activity().isEmpty());
        EXPECT_TRUE(card.syncIncomplete() || card.syncFailed()) << "the header would say \"Synced\"";
        EXPECT_TRUE(card.syncProblem().startsWith(QStringLiteral("Sync incomplete: "))) << card.syncProblem().toStdString();
    }

    // The tutor's index of the course is not taken as current: no ingestion stamp, and the card
    // says what is missing.
    void expectIndexNotComplete(CourseContentViewModel &model, CourseContentCardState &card)
    {
        EXPECT_FALSE(model.lastEmbeddedDate().has_value()) << "the index is recorded as complete";
        card.applyPendingChanges();
        EXPECT_TRUE(card.ingestionProblem().startsWith(QStringLiteral("Indexing for the AI tutor ")))
            << card.ingestionProblem().toStdString();
        EXPECT_FALSE(card.ingestionProblem().contains(QStringLiteral(".json"))) << card.ingestionProblem().toStdString();
    }

    // The big course as a new launch opens it, shown on `card`: neither synced nor indexed.
    std::unique_ptr<CourseContentViewModel> reopenNotSynced(CourseContentCardState &card)
    {
        auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
        card.setContent(model.get());
        expectNotSynced(card);
        expectIndexNotComplete(*model, card);
        return model;
    }

    // With room again: the sync completes, each file is fetched once, and nothing is said.
    void expectCompleteAfterwards(CourseContentViewModel &model, CourseContentCardState &card,
                                  const std::map<std::string, int> &fetched)
    {
        EXPECT_EQ(twice(fetched), std::string()) << "files fetched more than once";
        card.applyPendingChanges();
        EXPECT_FALSE(card.syncIncomplete());
        EXPECT_FALSE(card.syncFailed());
        EXPECT_EQ(card.syncProblem(), QString());
        EXPECT_EQ(card.ingestionProblem(), QString());
        EXPECT_TRUE(model.lastSynced().has_value());
        EXPECT_TRUE(model.lastEmbeddedDate().has_value());
        // The card lists every file the folder keeps, those the ingestion fetched included.
        EXPECT_EQ(model.downloadedFiles(), CachedCourseContent::listFiles(model.courseId()));
    }
};

TEST_F(DiskFullRestart, SyncAllOnAFullDiskIsNotShownAsSyncedAfterARestartAndTheNextSyncFetchesEachFileOnce)
{
    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    leaveRoom(384 * 1024);
    LogCapture log;
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::incomplete);
    EXPECT_TRUE(log.linesContaining(QStringLiteral("✅ [Content] Deep ingestion complete for course 102")).isEmpty());
    {
        CourseContentCardState card;
        card.setContent(model.get());
        expectNotSynced(card);
        expectIndexNotComplete(*model, card);
    }

    model.reset();
    restartApp();
    CourseContentCardState card;
    model = reopenNotSynced(card);

    giveRoom();
    school.clearRequests();
    const std::size_t outsideBefore = school.overlay().outsideSiteRequests().size();
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    expectCompleteAfterwards(*model, card, fetchedSince(outsideBefore));

    // And after one more restart, still synced and complete.
    model.reset();
    restartApp();
    model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    card.setContent(model.get());
    card.applyPendingChanges();
    EXPECT_FALSE(card.syncIncomplete());
    EXPECT_EQ(card.ingestionProblem(), QString());
}

TEST_F(DiskFullRestart, SyncDataOnAFullDiskLeavesNoLastSyncedAndTheNextOneFetchesEachFileOnce)
{
    leaveRoom(384 * 1024);
    auto hub = makeHub();
    QCoro::waitFor(hub->fullSync());
    ASSERT_TRUE(waitUntil([] { return !anythingRuns(); }));
    EXPECT_FALSE(hub->lastFullSyncDate().has_value());
    EXPECT_EQ(SyncStatus::text(hub->isSyncing(), hub->isLoadingInitial(), hub->lastFullSyncDate().value_or(QDateTime()),
                               QDateTime::currentDateTimeUtc()),
              QString());
    EXPECT_TRUE(hub->errorMessage().value_or(QString()).startsWith(QStringLiteral("Sync incomplete: the course material of ")))
        << hub->errorMessage().value_or(QString()).toStdString();

    // A new launch: the window's hub knows of no sync; the big course's card and index say it
    // is not synced.
    hub.reset();
    restartApp();
    hub = makeHub();
    EXPECT_FALSE(hub->lastFullSyncDate().has_value());
    CourseContentCardState card;
    auto model = reopenNotSynced(card);

    giveRoom();
    school.clearRequests();
    const std::size_t outsideBefore = school.overlay().outsideSiteRequests().size();
    QCoro::waitFor(hub->fullSync());
    ASSERT_TRUE(waitUntil([] { return !anythingRuns(); }));
    EXPECT_TRUE(hub->lastFullSyncDate().has_value());
    EXPECT_FALSE(hub->errorMessage().has_value()) << hub->errorMessage().value_or(QString()).toStdString();
    // The card's model was not the one that synced: it shows what the hub's stored.
    model.reset();
    model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    card.setContent(model.get());
    expectCompleteAfterwards(*model, card, fetchedSince(outsideBefore));
}

// Canvas's pace for the ingestion, held: every request the ingestion's limiter would make it wait
// for waits until the test opens the gate (or the run is stopped). The first two go at once.
class PaceGate : public QObject
{
    Q_OBJECT
public:
    std::shared_ptr<IngestionRateLimiter> limiter()
    {
        QPointer<PaceGate> self(this);
        return std::make_shared<IngestionRateLimiter>(
            1.0 / 6.0, 3, [] { return IngestionRateLimiter::Duration(0); },
            [self](IngestionRateLimiter::Duration, std::shared_ptr<IngestionStop> stop) -> QCoro::Task<void> {
                if (!self)
                    co_return;
                ++self->m_waiting;
                if (stop)
                    QObject::connect(stop.get(), &IngestionStop::stopRequested, self.data(), &PaceGate::changed);
                while (self && !self->m_open && !(stop && stop->isRequested()))
                    co_await qCoro(self.data(), &PaceGate::changed);
                if (self)
                    --self->m_waiting;
            });
    }
    int waiting() const { return m_waiting; }
    void open()
    {
        m_open = true;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool m_open = false;
    int m_waiting = 0;
};

// "Sync All" on a nearly full disk, and "Sync All" again once there is room while the first one's
// indexing still waits for Canvas's pace, for a course larger than a run holds in memory: the
// first indexing, working from its own run's record of what it fetched (which kept nothing), would
// fetch again every file the second sync saves. The second sync stops it as it begins, and hands
// the course to an indexing of its own, which reads the files it saved: each file is fetched once,
// and the index is complete.
TEST_F(DiskFullRestart, SyncAllAgainWhileTheFirstOnesIndexingRunsFetchesEachFileOnce)
{
    PaceGate pace;
    CourseContentViewModel::setRateLimiterForTesting(pace.limiter());
    CourseContentViewModel::setHeldBytesForTesting(0);
    const auto unhook = qScopeGuard([] { CourseContentViewModel::setHeldBytesForTesting(std::nullopt); });

    auto model = makeModel(bigCourse, QStringLiteral("Introduction to Statistics"));
    leaveRoom(384 * 1024);
    ASSERT_EQ(sync(*model), CourseSyncOutcome::incomplete);
    CourseContentViewModel::setHeldBytesForTesting(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return pace.waiting() > 0; })) << "the first indexing never waited for its pace";

    giveRoom();
    school.clearRequests();
    const std::size_t outsideBefore = school.overlay().outsideSiteRequests().size();
    ASSERT_EQ(sync(*model), CourseSyncOutcome::completed);
    pace.open();
    ASSERT_TRUE(waitUntil([&] { return !anythingRuns() && !model->isHandingOff(); }));

    CourseContentCardState card;
    card.setContent(model.get());
    expectCompleteAfterwards(*model, card, fetchedSince(outsideBefore));
}

// A handout the course reaches only through a link (from a page, an announcement or a
// discussion), whose copy a full disk cuts off: it is as missing as a listed file would be, on the
// card and in its Files section, after a restart too; neither the sync nor its indexing fetches it
// twice; with room again, the next sync fetches it once and keeps it.
class LinkedFileOnAFullDisk : public DiskFullSync,
                              public ::testing::WithParamInterface<demoschool::ContentOverlay::LinkedFrom>
{
protected:
    int downloadsOf(std::int64_t fileId) const
    {
        const std::string path = "/files/" + std::to_string(fileId) + "/download";
        const auto all = downloads();
        return int(std::count(all.begin(), all.end(), path));
    }

    void expectMissing(CourseContentViewModel &model, std::int64_t handout)
    {
        CourseContentCardState card;
        card.setContent(&model);
        card.applyPendingChanges();
        EXPECT_EQ(card.unfinishedText(), QStringLiteral("Sync incomplete: 1 file missing"));
        bool named = false;
        for (const QVariantMap &row : card.failedFiles()->rows())
            if (row.value(QStringLiteral("fileId")).toLongLong() == handout) {
                named = true;
                EXPECT_EQ(row.value(QStringLiteral("reason")).toString(), QStringLiteral("Not saved: the disk is full"));
            }
        EXPECT_TRUE(named) << "the card does not name the handout";
        const auto rows = fileRows(card);
        const auto row = rows.find(QStringLiteral("Week 3 Handout.txt"));
        ASSERT_NE(row, rows.end()) << "the Files section leaves the handout out";
        EXPECT_FALSE(row->second.value(QStringLiteral("downloaded")).toBool());
        EXPECT_EQ(row->second.value(QStringLiteral("note")).toString(), QStringLiteral("Not saved: the disk is full"));
        EXPECT_FALSE(QFileInfo::exists(coursePath(history, QStringLiteral("sync_meta.json"))));
    }
};

TEST_P(LinkedFileOnAFullDisk, IsMissingUntilASyncWithRoomFetchesItOnce)
{
    // Larger than the room left, which holds the course's records and its other, small files.
    const std::string text = "Week 3 handout\n\n" + std::string(640 * 1024, 'x') + "\nPalermo\n";
    const std::int64_t handout =
        school.overlay().addLinkedFile(history, GetParam(), "Week 3 Handout.txt", "text/plain", text);
    auto model = makeModel(history, QStringLiteral("World History"));
    leaveRoom(320 * 1024);
    school.clearRequests();
    EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::incomplete);
    EXPECT_EQ(downloadsOf(handout), 1) << "the sync or its indexing fetched it again";
    {
        SCOPED_TRACE("after the sync");
        expectMissing(*model, handout);
    }

    model.reset();
    restartApp();
    model = makeModel(history, QStringLiteral("World History"));
    {
        SCOPED_TRACE("after a restart");
        expectMissing(*model, handout);
    }

    ASSERT_NO_FATAL_FAILURE(giveRoom());
    school.clearRequests();
    EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    EXPECT_EQ(downloadsOf(handout), 1);
    CourseContentCardState card;
    card.setContent(model.get());
    const auto rows = fileRows(card);
    const auto row = rows.find(QStringLiteral("Week 3 Handout.txt"));
    ASSERT_NE(row, rows.end());
    EXPECT_TRUE(row->second.value(QStringLiteral("downloaded")).toBool());
    EXPECT_EQ(card.failedFiles()->count(), 0);
    EXPECT_TRUE(readText(coursePath(history, QStringLiteral("text/file_%1.txt").arg(handout))).contains(QStringLiteral("Palermo")));
}

INSTANTIATE_TEST_SUITE_P(Sources, LinkedFileOnAFullDisk,
                         ::testing::Values(demoschool::ContentOverlay::LinkedFrom::page,
                                           demoschool::ContentOverlay::LinkedFrom::announcement,
                                           demoschool::ContentOverlay::LinkedFrom::discussion),
                         [](const auto &info) {
                             switch (info.param) {
                             case demoschool::ContentOverlay::LinkedFrom::page:
                                 return std::string("Page");
                             case demoschool::ContentOverlay::LinkedFrom::announcement:
                                 return std::string("Announcement");
                             default:
                                 return std::string("Discussion");
                             }
                         });

} // namespace

#include "DiskFullSyncTest.moc"
