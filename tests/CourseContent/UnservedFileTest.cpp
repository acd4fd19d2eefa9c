// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A course file Canvas's file store will not serve (a 500 with its body), as a student meets it:
// the sync is incomplete, and the collapsed card says so with the count, after a restart too; the
// Files section lists the file as not downloaded with the school's answer; neither the sync record
// nor the index stamp claims the course complete; the window's "Sync Data" (Ctrl+R) syncs the
// course again rather than passing over it, and the toolbar gets no "Last synced". Once the store
// serves it, the next sync fetches it once, and every screen of the course lists it.
#include "CourseSyncTestSupport.h"

#include "App/Shell/SyncStatus.h"
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/CourseSyncProblem.h"

using namespace CourseSyncTest;

namespace {

class UnservedFile : public SchoolFixture
{
protected:
    void SetUp() override
    {
        SchoolFixture::SetUp();
        school.setFileHost(true);
    }

    // What every screen of the course says while the file is missing.
    void expectUnserved(CourseContentViewModel &model, const demoschool::SampleFile &file)
    {
        CourseContentCardState card;
        card.setContent(&model);
        EXPECT_EQ(cardHeader(card), QStringLiteral("Sync incomplete: 1 file missing"));
        EXPECT_EQ(card.syncProblem(), QStringLiteral("Sync incomplete: 1 file could not be downloaded. Sync again to "
                                                     "try once more."));
        EXPECT_EQ(card.failedFilesHeading(), QStringLiteral("1 file could not be downloaded:"));
        ASSERT_EQ(card.failedFiles()->count(), 1);
        EXPECT_EQ(card.failedFiles()->rows()[0].value(QStringLiteral("name")).toString(),
                  QString::fromStdString(file.displayName));
        EXPECT_EQ(card.failedFiles()->rows()[0].value(QStringLiteral("reason")).toString(),
                  QStringLiteral("Server error (code: 500)"));
        // The Files section lists it, not downloaded, with why, and opens it on the school's site.
        const auto rows = fileRows(card);
        const auto row = rows.find(QString::fromStdString(file.displayName));
        ASSERT_NE(row, rows.end()) << "the Files section leaves the file out";
        EXPECT_FALSE(row->second.value(QStringLiteral("downloaded")).toBool());
        EXPECT_EQ(row->second.value(QStringLiteral("note")).toString(),
                  QStringLiteral("Not downloaded: Server error (code: 500)"));
        EXPECT_EQ(row->second.value(QStringLiteral("fileId")).toLongLong(), file.id);
        // Nothing claims the course complete: no sync record, no index stamp, and the card says
        // what the index lacks.
        EXPECT_FALSE(QFileInfo::exists(coursePath(history, QStringLiteral("sync_meta.json"))));
        EXPECT_FALSE(model.lastSynced().has_value());
        EXPECT_FALSE(model.lastEmbeddedDate().has_value()) << "the tutor's index is recorded as complete";
        EXPECT_EQ(card.ingestionProblem(), QStringLiteral("Indexing for the AI tutor left out 1 file that could not be "
                                                          "downloaded. It takes them in at the next sync."));
    }
};

TEST_F(UnservedFile, TheCourseIsIncompleteUntilTheStoreServesTheFileAndTheNextSyncFetchesItOnce)
{
    const demoschool::SampleFile review = sampleFile(history, "Reading List.pdf");
    school.failFileDownloads(review.id, 500);

    // "Sync All" runs the tab's model of the course; another screen of it watches.
    auto model = makeModel(history, QStringLiteral("World History"));
    auto other = makeModel(history, QStringLiteral("World History"));
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::incomplete);
    EXPECT_EQ(model->syncStatus(), QStringLiteral("Sync incomplete"));
    // The page links it, the course lists it and a module holds it: the run asked for it once.
    EXPECT_EQ(storeFetches(review.id), 1);
    for (CourseContentViewModel *screen : {model.get(), other.get()}) {
        SCOPED_TRACE(screen == model.get() ? "the screen that synced" : "another screen");
        expectUnserved(*screen, review);
    }

    // After a restart, the same.
    model.reset();
    other.reset();
    restartApp();
    model = makeModel(history, QStringLiteral("World History"));
    {
        SCOPED_TRACE("after a restart");
        expectUnserved(*model, review);
    }

    // "Sync Data" (Ctrl+R): the course is synced again, not passed over as synced a moment ago;
    // still refused, it is no completed sync and the toolbar says nothing of a last one.
    const auto window = makeHub();
    DashboardViewModel &hub = *window;
    syncData(hub);
    EXPECT_FALSE(requestsTo(apiPath(history, "/modules")).empty()) << "Sync Data passed over the course";
    EXPECT_EQ(storeFetches(review.id), 1);
    EXPECT_FALSE(hub.lastFullSyncDate().has_value());
    EXPECT_EQ(SyncStatus::text(hub.isSyncing(), hub.isLoadingInitial(), hub.lastFullSyncDate().value_or(QDateTime()),
                               QDateTime::currentDateTimeUtc()),
              QString());
    EXPECT_TRUE(hub.errorMessage().value_or(QString()).startsWith(QStringLiteral("Sync incomplete: the course material of ")));
    {
        SCOPED_TRACE("after Sync Data, on the screen that did not run it");
        expectUnserved(*model, review);
    }

    // The store serves it again: the next "Sync Data" fetches it, once, and completes; the
    // screen that did not run it lists it at once.
    school.clearFaults();
    syncData(hub);
    EXPECT_EQ(storeFetches(review.id), 1);
    EXPECT_EQ(fetchedMoreThanOnce(), std::string());
    ASSERT_TRUE(hub.lastFullSyncDate().has_value());
    EXPECT_FALSE(hub.errorMessage().has_value()) << hub.errorMessage().value_or(QString()).toStdString();
    CourseContentCardState card;
    card.setContent(model.get());
    EXPECT_TRUE(waitUntil([&] { return model->lastSynced().has_value(); })) << "the card still shows the run before";
    EXPECT_EQ(cardHeader(card), QStringLiteral("Synced"));
    EXPECT_EQ(card.syncProblem(), QString());
    EXPECT_EQ(card.failedFiles()->count(), 0);
    EXPECT_EQ(card.ingestionProblem(), QString());
    EXPECT_TRUE(model->lastEmbeddedDate().has_value());
    const QStringList onDisk = CachedCourseContent::listFiles(history);
    EXPECT_EQ(model->downloadedFiles(), onDisk);
    const auto rows = fileRows(card);
    const auto row = rows.find(QString::fromStdString(review.displayName));
    ASSERT_NE(row, rows.end());
    EXPECT_TRUE(row->second.value(QStringLiteral("downloaded")).toBool());
}

} // namespace
