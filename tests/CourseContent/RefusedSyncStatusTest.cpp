// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A course sync the school refuses (a plain 403 on the module list), from the course card and
// from the window's "Sync Data": the card's header says the sync failed, also after a restart of
// the app, rather than the time of the last completed sync; the school's words are said once;
// "Sync Data" leaves the toolbar's "Last synced" as it was. The next sync the school allows
// puts everything back.
#include "CourseSyncTestSupport.h"

#include "App/Shell/SyncStatus.h"

using namespace CourseSyncTest;

namespace {

class RefusedSync : public SchoolFixture
{
protected:
    void refuseModules(qint64 courseId)
    {
        demoschool::Fault refused;
        refused.status = 403;
        school.injectFault(apiPath(courseId, "/modules"), refused);
    }

    // What a new launch knows of the course: its cache and the settings.
    std::unique_ptr<CourseContentViewModel> restart(std::unique_ptr<CourseContentViewModel> model, qint64 courseId)
    {
        model.reset();
        restartApp();
        return makeModel(courseId, QStringLiteral("World History"));
    }

    const QString refusal = QStringLiteral("You don't have permission to access this resource.");
};

TEST_F(RefusedSync, TheCardsHeaderSaysARefusedSyncFailedAfterARestartTooAndTheReasonOnce)
{
    // The first sync is refused, and so is the ingestion it hands the course to: one sentence.
    refuseModules(history);
    auto model = makeModel(history, QStringLiteral("World History"));
    {
        CourseContentCardState card;
        card.setContent(model.get());
        ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::failed);
        EXPECT_EQ(cardHeader(card), QStringLiteral("Sync failed"));
        EXPECT_EQ(card.syncProblem(), refusal);
        EXPECT_EQ(card.ingestionProblem(), QStringLiteral("Indexing for the AI tutor did not finish, for the same reason."));
        EXPECT_FALSE(model->lastEmbeddedDate().has_value()) << "the tutor's index is recorded as complete";
    }

    // Allowed: synced.
    school.clearFaults();
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    {
        CourseContentCardState card;
        card.setContent(model.get());
        EXPECT_EQ(cardHeader(card), QStringLiteral("Synced"));
        EXPECT_EQ(card.syncProblem(), QString());
        EXPECT_EQ(card.ingestionProblem(), QString());
    }

    // Refused again: the course was synced a minute ago, but its last sync failed, and the
    // header says so, not "Synced 1 min ago".
    refuseModules(history);
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::failed);
    ASSERT_TRUE(model->lastSynced().has_value());
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch == 0 ? "before a restart" : "after a restart");
        CourseContentCardState card;
        card.setContent(model.get());
        EXPECT_EQ(cardHeader(card), QStringLiteral("Sync failed"));
        EXPECT_EQ(card.syncProblem(), refusal);
        model = restart(std::move(model), history);
    }

    // Allowed once more: synced, and a restart agrees.
    school.clearFaults();
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    model = restart(std::move(model), history);
    CourseContentCardState card;
    card.setContent(model.get());
    EXPECT_EQ(cardHeader(card), QStringLiteral("Synced"));
    EXPECT_EQ(card.syncProblem(), QString());
}

TEST_F(RefusedSync, SyncDataWithARefusedCourseIsNoCompletedSync)
{
    refuseModules(biology);
    const auto window = makeHub();
    DashboardViewModel &hub = *window;
    syncData(hub);

    QString biologyName;
    for (const CanvasCourse &course : hub.courses())
        if (course.id == biology)
            biologyName = course.name;
    ASSERT_FALSE(biologyName.isEmpty());
    const QString notSynced = QStringLiteral("Sync incomplete: the course material of %1 could not be synced. Its card "
                                             "on the Course Material tab says why.")
                                  .arg(biologyName);
    EXPECT_FALSE(hub.lastFullSyncDate().has_value());
    EXPECT_EQ(SyncStatus::text(hub.isSyncing(), hub.isLoadingInitial(), hub.lastFullSyncDate().value_or(QDateTime()),
                               QDateTime::currentDateTimeUtc()),
              QString())
        << "the toolbar says nothing of a last sync";
    EXPECT_EQ(hub.errorMessage().value_or(QString()), notSynced);
    EXPECT_FALSE(hub.isSyncing());

    // The course's card says the same, after a restart too.
    CourseRunRegistry::shared().forgetForTesting();
    {
        auto model = makeModel(biology, biologyName);
        CourseContentCardState card;
        card.setContent(model.get());
        card.applyPendingChanges();
        EXPECT_TRUE(card.syncFailed());
        EXPECT_EQ(card.syncProblem(), refusal);
    }

    // Allowed: the next "Sync Data" completes.
    school.clearFaults();
    syncData(hub);
    ASSERT_TRUE(hub.lastFullSyncDate().has_value());
    const QDateTime completed = *hub.lastFullSyncDate();
    EXPECT_FALSE(hub.errorMessage().has_value());

    // Refused on its card a moment later ("Sync All"): the course's record is fresh, but its last
    // sync failed, so "Sync Data" tries it again, and is no completed sync either.
    refuseModules(biology);
    {
        auto model = makeModel(biology, biologyName);
        ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::failed);
    }
    syncData(hub);
    EXPECT_FALSE(requestsTo(apiPath(biology, "/modules")).empty()) << "the failed course was not tried again";
    EXPECT_TRUE(requestsTo(apiPath(history, "/modules")).empty()) << "a course synced a moment ago is not";
    EXPECT_EQ(hub.lastFullSyncDate(), completed) << "the toolbar keeps the last completed sync";
    EXPECT_EQ(hub.errorMessage().value_or(QString()), notSynced);
}

} // namespace
