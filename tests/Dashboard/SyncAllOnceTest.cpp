// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A pass over every course syncs each course once, whoever else syncs courses meanwhile. The
// first "Sync All Courses" of a copy that never synced, as a student presses it: the Course
// Material tab is showing, so its refresh is already syncing the first course; Sync All passes
// over that one and syncs the second, while the refresh passes over the second and syncs the
// third. Sync All then comes to the third, already synced, and leaves it (a second sync would
// ask Canvas for all of it again and stop its indexing). The window's "Sync Data" (Ctrl+R) does
// the same with a course a card synced while it went through the courses before it, and counts
// how that sync ended.
#include "../CourseContent/CourseSyncTestSupport.h"
#include "DashboardTestSupport.h"

#include "Dashboard/CourseMaterialController.h"

using namespace CourseSyncTest;

namespace {

constexpr qint64 writing = 104; // concluded, small

class SyncAllOnce : public SchoolFixture
{
protected:
    void TearDown() override
    {
        school.clearFaults();
        EXPECT_TRUE(waitUntil([] { return !anythingRuns() && CourseMaterialController::modelTablesAlive() == 0; }));
        CourseContentViewModel::cacheReadPool().waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        SchoolFixture::TearDown();
    }

    static void forgetEverySync()
    {
        for (qint64 id : {biology, history, writing})
            CourseContentStorage::shared().deleteCourse(id);
    }

    static qsizetype syncsStarted(LogCapture &log, qint64 courseId)
    {
        return log.linesContaining(QStringLiteral("🔄 [Content] Starting full sync for course %1 ").arg(courseId)).size();
    }

    // One course of the list downloads one of its files only once the test lets it.
    demoschool::SampleFile holdOneFileOf(qint64 courseId, const std::string &name)
    {
        const demoschool::SampleFile held = sampleFile(courseId, name);
        school.holdFileDownloads(held.id);
        return held;
    }
};

TEST_F(SyncAllOnce, AFirstSyncAllBesideTheTabsRefreshSyncsEachCourseOnce)
{
    DashboardViewModel hub;
    HubStateForTesting::setApiService(hub, api);
    HubStateForTesting::setCourses(hub, {dashboardtest::course(history, QStringLiteral("World History")),
                                         dashboardtest::course(biology, QStringLiteral("Biology")),
                                         dashboardtest::course(writing, QStringLiteral("Writing"))});
    // What one Sync All on its own asks Canvas, on a copy that never synced.
    school.clearRequests();
    {
        CourseMaterialController tab;
        tab.setHub(&hub);
        QCoro::waitFor(tab.syncAllRun());
        ASSERT_TRUE(waitUntil([] { return !anythingRuns(); }));
    }
    const std::size_t alone = school.requests().size();
    forgetEverySync();

    // The tab is showing (a card for every course) and its refresh syncs the first course; the
    // student presses Sync All. Its sync of the second course waits on a download until the
    // refresh has synced the third.
    const demoschool::SampleFile held = holdOneFileOf(biology, "Week 1 Lecture Notes.txt");
    school.clearRequests();
    LogCapture log;
    {
        CourseMaterialController tab;
        tab.setHub(&hub);
        for (qint64 id : {history, biology, writing})
            tab.contentFor(double(id));
        tab.refreshStaleCourses();
        ASSERT_TRUE(waitUntil([] { return CourseRunRegistry::shared().runningSync(history) != nullptr; }));
        auto syncAll = tab.syncAllRun();
        ASSERT_TRUE(waitUntil([&] { return school.heldFileDownloads() == 1; }));
        ASSERT_TRUE(waitUntil([&] {
            return !log.linesContaining(QStringLiteral("Full sync done for course %1 ").arg(writing)).isEmpty()
                   && !CourseRunRegistry::shared().isIngesting(writing);
        }));
        school.releaseFileDownloads(held.id);
        QCoro::waitFor(std::move(syncAll));
        ASSERT_TRUE(waitUntil([] { return !anythingRuns(); }));
        EXPECT_FALSE(tab.isSyncingAll());
    }
    for (qint64 id : {history, biology, writing}) {
        EXPECT_EQ(syncsStarted(log, id), 1) << "course " << id;
        EXPECT_EQ(requestsTo(apiPath(id, "/modules")).size(), 1u) << "course " << id;
    }
    EXPECT_EQ(log.linesContaining(QStringLiteral("Deep ingestion stopped")).size(), 0);
    EXPECT_EQ(school.requests().size(), alone);
}

TEST_F(SyncAllOnce, SyncDataCountsACourseACardSyncedMeanwhileAsItEnded)
{
    auto hub = makeHub();
    // The big course is fresh: Sync Data passes over it.
    CourseContentStorage::SyncMetadata fresh;
    fresh.lastSynced = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(CourseContentStorage::shared().saveSyncMetadata(fresh, 102).has_value());
    // Sync Data waits in the first course while the student downloads the third one's content
    // from its card, and the school fails one of its files.
    const demoschool::SampleFile held = holdOneFileOf(biology, "Week 1 Lecture Notes.txt");
    school.failFileDownloads(sampleFile(history, "Reading List.pdf").id, 500);
    LogCapture log;
    auto syncData = hub->fullSync();
    ASSERT_TRUE(waitUntil([&] { return school.heldFileDownloads() == 1; }));
    auto card = makeModel(history, QStringLiteral("World History"));
    EXPECT_EQ(syncAndIngest(*card), CourseSyncOutcome::incomplete);
    school.releaseFileDownloads(held.id);
    QCoro::waitFor(std::move(syncData));
    ASSERT_TRUE(waitUntil([] { return !anythingRuns(); }));

    EXPECT_EQ(syncsStarted(log, history), 1) << "Sync Data synced again a course synced meanwhile";
    EXPECT_EQ(syncsStarted(log, biology), 1);
    EXPECT_EQ(syncsStarted(log, 102), 0);
    // The sync the card ran counts for Sync Data: not complete.
    EXPECT_FALSE(hub->lastFullSyncDate().has_value());
    EXPECT_EQ(hub->errorMessage().value_or(QString()),
              QStringLiteral("Sync incomplete: the course material of Modern History could not be synced. Its card "
                             "on the Course Material tab says why."));
}

} // namespace
