// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Course Material tab's controller and card state against the demo school: which courses the
// tab syncs and in what order, one sync per course across tabs, and what a card shows and opens.

#include "../CourseContent/CourseSyncTestSupport.h"
#include "DashboardTestSupport.h"

#include "Canvas/CanvasThrottle.h"
#include "CourseContent/CourseSyncProblem.h"
#include "Dashboard/CourseContentCardState.h"
#include "Dashboard/CourseMaterialController.h"
#include "Dashboard/CourseMaterialRules.h"
#include "Platform/Workspace.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

using namespace CourseSyncTest;

namespace {

// Every read the models and cards started on a thread pool has ended and handed its result to the
// main thread, where it has been taken or dropped: what a late read would do, it has done.
bool backgroundReadsHandedIn()
{
    CourseContentViewModel::cacheReadPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    return waitForQueuedEvents();
}

class CourseMaterial : public SchoolFixture
{
protected:
    DashboardViewModel hub;
    QList<qint64> syncStarts;

    void TearDown() override
    {
        EXPECT_TRUE(waitForCourseMaterialRunsToEnd()) << "a Course Material tab's run never ended";
        // The cache reads this test started end in it: a model's read that finished after the
        // test would otherwise log "Loaded cache" into the next test's capture.
        CourseContentViewModel::cacheReadPool().waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        CourseContentViewModel::syncAllObserverForTesting = nullptr;
        CourseContentViewModel::syncAllOutcomeForTesting = nullptr;
        SchoolFixture::TearDown();
    }

    void showCourses(std::initializer_list<qint64> ids)
    {
        QList<CanvasCourse> courses;
        for (qint64 id : ids)
            courses.append(dashboardtest::course(id, QStringLiteral("Course %1").arg(id)));
        HubStateForTesting::setCourses(hub, courses);
    }

    // Syncs stand in: each records its course and ends at once.
    void recordSyncs()
    {
        CourseContentViewModel::syncAllObserverForTesting = [this](qint64 courseId) { syncStarts.append(courseId); };
    }

    // `count` files of `bytes` bytes each, named "<prefix>-<n>.txt", in the course's cache.
    static void storeFiles(qint64 courseId, int count, qsizetype bytes, const char *prefix)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(CourseContentStorage::shared()
                            .saveFile(QByteArray(bytes, prefix[0]), QStringLiteral("%1-%2.txt").arg(QLatin1String(prefix)).arg(i), courseId)
                            .has_value());
    }

    static void markSynced(qint64 courseId, const QDateTime &when)
    {
        CourseContentStorage::SyncMetadata metadata;
        metadata.lastSynced = when;
        ASSERT_TRUE(CourseContentStorage::shared().saveSyncMetadata(metadata, courseId).has_value());
    }

    // Course 101 synced a minute ago (fresh), course 102 two hours ago (stale); both shown, and
    // their syncs recorded.
    void showAFreshAndAStaleCourse()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        markSynced(101, now.addSecs(-60));
        markSynced(102, now.addSecs(-7200));
        showCourses({101, 102});
        recordSyncs();
    }

    // Runs `action` once, at the first moment the course's status line reads `status`.
    static void onStatus(CourseContentViewModel &model, const QString &status, std::function<void()> action)
    {
        auto done = std::make_shared<bool>(false);
        QObject::connect(&model, &CourseContentViewModel::syncStatusChanged, &model, [&model, status, action, done] {
            if (!*done && model.syncStatus() == status) {
                *done = true;
                action();
            }
        });
    }

    static std::unique_ptr<QAbstractItemModelTester> check(QAbstractItemModel *model)
    {
        return std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
};

// Holds the tab's background cache reads until released. Each read then answers `answer`'s content
// (a stand-in for an older state of the folder) or, without one, reads the folder.
class HeldReads
{
public:
    std::function<CachedCourseContent(qint64)> answer;

    HeldReads()
    {
        CourseContentViewModel::cacheReadForTesting = [this](qint64 courseId) {
            m_started.release();
            m_gate.acquire();
            return answer ? answer(courseId) : CachedCourseContent::read(courseId);
        };
    }
    ~HeldReads()
    {
        m_gate.release(1000);
        CourseContentViewModel::cacheReadPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        CourseContentViewModel::cacheReadForTesting = nullptr;
    }
    bool waitForStart(int count = 1) { return m_started.tryAcquire(count, hangTimeoutMs); }
    void release(int count = 1) { m_gate.release(count); }

private:
    QSemaphore m_gate;
    QSemaphore m_started;
};

// Every published property of a model, for comparing two models of one course.
QVariantMap published(const CourseContentViewModel &model)
{
    QVariantMap values;
    const QMetaObject *meta = model.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        values.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(&model));
    return values;
}

// A cache whose every list would replace what a model shows: an older state of a course.
CachedCourseContent olderContent(qint64 courseId)
{
    CachedCourseContent content;
    content.modulesLoaded = true;
    content.announcementsLoaded = true;
    content.discussionsLoaded = true;
    content.assignmentsLoaded = true;
    content.downloadedFiles = {QStringLiteral("/gone/%1/old.pdf").arg(courseId)};
    content.storageSize = QStringLiteral("9.9 MB");
    content.lastSynced = QDateTime::fromString(QStringLiteral("2020-01-01T00:00:00Z"), Qt::ISODate);
    return content;
}

TEST_F(CourseMaterial, ShowingTheTabSyncsNeverSyncedAndMoreThanAnHourOldCoursesInListOrder)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T12:00:00Z"), Qt::ISODate);
    markSynced(101, now.addSecs(-3600));
    markSynced(102, now.addSecs(-3601));
    markSynced(104, now.addSecs(-60));
    showCourses({101, 102, 103, 104, 105});
    recordSyncs();

    CourseMaterialController tab;
    tab.clockForTesting = [now] { return now; };
    tab.setHub(&hub);
    QCoro::waitFor(tab.refreshRun());
    EXPECT_EQ(syncStarts, (QList<qint64>{102, 103, 105}));
    EXPECT_FALSE(tab.isSyncingAll()) << "the refresh leaves Sync All alone";

    // A course synced a minute ago whose next sync never ended (the app was ended during it) is
    // synced as well; one whose last sync failed is left to its card and the hub.
    CourseRunRegistry &registry = CourseRunRegistry::shared();
    // What a sync killed part-way leaves: the note that it began.
    ASSERT_TRUE(DefaultsStore::standard().setJson(CourseRunRegistry::syncProblemKey(104),
                                                  nlohmann::json{{"outcome", "interrupted"}}));
    const auto refused = registry.beginSync(101);
    registry.endSync(refused, CourseSyncOutcome::failed, QStringLiteral("Refused."));
    markSynced(101, now.addSecs(-60));
    restartApp();
    syncStarts.clear();
    {
        CourseMaterialController again;
        again.clockForTesting = [now] { return now; };
        again.setHub(&hub);
        QCoro::waitFor(again.refreshRun());
    }
    EXPECT_EQ(syncStarts, (QList<qint64>{102, 103, 104, 105}));

    // Showing the tab with no courses starts nothing.
    syncStarts.clear();
    HubStateForTesting::setCourses(hub, {});
    CourseMaterialController empty;
    empty.setHub(&hub);
    empty.refreshStaleCourses();
    ASSERT_TRUE(waitPastTimersDueWithin(1)); // the turn a first course would have waited for
    EXPECT_TRUE(syncStarts.isEmpty());
    EXPECT_FALSE(empty.canSyncAll());
}

// Opening the tab reads no course in the turn that opens it, and a course whose sync record is
// fresh is not loaded by the refresh at all (its card loads it when it is shown).
TEST_F(CourseMaterial, TheRefreshWaitsATurnAndLoadsOnlyStaleCourses)
{
    showAFreshAndAStaleCourse();
    LogCapture log;
    CourseMaterialController tab;
    tab.setHub(&hub);

    tab.refreshStaleCourses();
    EXPECT_TRUE(syncStarts.isEmpty()) << "nothing in the turn that showed the tab";
    EXPECT_TRUE(log.linesContaining(QStringLiteral("Loaded cache for course")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !syncStarts.isEmpty(); }));
    // The stale course's model reads its cache on the thread pool.
    ASSERT_TRUE(waitUntil([&] { return !log.linesContaining(QStringLiteral("Loaded cache for course 102")).isEmpty(); }));
    // The fresh course came first: a read of it would have ended by now too.
    ASSERT_TRUE(backgroundReadsHandedIn());
    EXPECT_EQ(syncStarts, (QList<qint64>{102}));
    EXPECT_TRUE(log.linesContaining(QStringLiteral("Loaded cache for course 101")).isEmpty());
    EXPECT_EQ(log.linesContaining(QStringLiteral("Loaded cache for course 102")).size(), 1);
}

// A course whose model is still reading its cache is judged by its sync record: its model does not
// know the last sync yet, and a fresh course must not be synced again for that.
TEST_F(CourseMaterial, TheRefreshJudgesACourseWhoseModelStillReadsByItsSyncRecord)
{
    showAFreshAndAStaleCourse();
    HeldReads reads;
    CourseMaterialController tab;
    tab.setHub(&hub);
    CourseContentViewModel *fresh = tab.contentFor(101);
    CourseContentViewModel *stale = tab.contentFor(102);
    ASSERT_TRUE(reads.waitForStart(2));
    EXPECT_FALSE(fresh->isLoaded());

    QCoro::waitFor(tab.refreshRun());
    EXPECT_EQ(syncStarts, (QList<qint64>{102}));

    reads.release(2);
    ASSERT_TRUE(waitUntil([&] { return fresh->isLoaded() && stale->isLoaded(); }));
    EXPECT_EQ(fresh->lastSynced(), CourseContentStorage::shared().loadSyncMetadata(101)->lastSynced);
}

TEST_F(CourseMaterial, SyncAllGoesThroughTheListInOrderPassingOverACourseThatSyncs)
{
    showCourses({103, 101, 102, 105});
    recordSyncs();
    CourseMaterialController tab;
    tab.setHub(&hub);
    CourseContentViewModel *first = tab.contentFor(103);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tab.contentFor(103), first) << "one model per course per tab";

    // Another view model's sync of 101 runs (the hub's, or an earlier visit of the tab).
    const auto running = CourseRunRegistry::shared().beginSync(101);
    ASSERT_TRUE(running);
    bool flagDuringRun = false;
    CourseContentViewModel::syncAllObserverForTesting = [&](qint64 courseId) {
        syncStarts.append(courseId);
        flagDuringRun = tab.isSyncingAll() && !tab.canSyncAll();
    };
    QCoro::waitFor(tab.syncAllRun());
    CourseRunRegistry::shared().endSync(running);
    EXPECT_EQ(syncStarts, (QList<qint64>{103, 102, 105}));
    EXPECT_TRUE(flagDuringRun);
    EXPECT_FALSE(tab.isSyncingAll());
    EXPECT_TRUE(tab.canSyncAll());
    EXPECT_EQ(tab.contentFor(103), first);

    // The course list the run started with is the one it goes through.
    syncStarts.clear();
    auto run = tab.syncAllRun();
    showCourses({999});
    QCoro::waitFor(std::move(run));
    EXPECT_EQ(syncStarts, (QList<qint64>{103, 101, 102, 105}));
}

TEST_F(CourseMaterial, TheTabShownAgainDuringASyncJoinsItAndTheCourseSyncsOnce)
{
    showCourses({history});
    LogCapture log;
    HubStateForTesting::setApiService(hub, api);
    auto firstVisit = std::make_unique<CourseMaterialController>();
    firstVisit->setHub(&hub);
    firstVisit->refreshStaleCourses();
    CourseContentViewModel *earlier = firstVisit->contentFor(history);
    ASSERT_TRUE(waitUntil([&] { return earlier->syncStatus() == QStringLiteral("Fetching assignments..."); }))
        << earlier->syncStatus().toStdString() << " / " << earlier->errorMessage().value_or(QString()).toStdString();

    // The student leaves the tab and comes back while the course syncs.
    firstVisit.reset();
    CourseMaterialController secondVisit;
    secondVisit.setHub(&hub);
    CourseContentViewModel *later = secondVisit.contentFor(history);
    ASSERT_NE(later, nullptr);
    QCoro::waitFor(secondVisit.refreshRun());

    EXPECT_EQ(log.linesContaining(QStringLiteral("🔄 [Content] Starting full sync for course 103")).size(), 1);
    EXPECT_EQ(later->syncStatus(), QStringLiteral("Sync complete!"));
    EXPECT_EQ(later->assignmentCount(), 12);
    EXPECT_TRUE(later->lastSynced().has_value());
}

TEST_F(CourseMaterial, ACardFollowsItsCourseFromNeverDownloadedThroughASyncToCleared)
{
    showCourses({biology});
    HubStateForTesting::setApiService(hub, api);
    CourseMaterialController tab;
    tab.setHub(&hub);
    CourseContentCardState card;
    card.setContent(tab.contentFor(biology));
    card.setHub(&hub);
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (QAbstractItemModel *model : std::initializer_list<QAbstractItemModel *>{
             card.modules(), card.pages(), card.files(), card.announcements(), card.discussions()})
        testers.push_back(check(model));

    // Never downloaded: no size, no Clear, no content.
    EXPECT_FALSE(card.showsStorage());
    EXPECT_FALSE(card.hasDownloadedContent());
    EXPECT_EQ(card.totalItemCount(), 0);
    EXPECT_EQ(card.syllabusState(), QStringLiteral("missing"));

    // While the course syncs, Clear waits (its folder is being written).
    CourseContentViewModel *content = tab.contentFor(biology);
    bool clearableDuringSync = true;
    bool clearedDuringSync = false;
    onStatus(*content, QStringLiteral("Fetching assignments..."), [&] {
        clearableDuringSync = card.canClear();
        card.clear();
        clearedDuringSync = !content->isSyncing();
    });
    card.download();
    ASSERT_TRUE(waitUntil([&] { return !content->isSyncing() && content->lastSynced().has_value(); }));
    EXPECT_FALSE(clearableDuringSync);
    EXPECT_FALSE(clearedDuringSync);
    // The rows follow a turn later, the sizes once the thread pool has read them. The downloaded
    // files come first, then those the sync passed over.
    const auto downloadedRows = [&] {
        QList<QVariantMap> rows = card.files()->rows();
        rows.removeIf([](const QVariantMap &row) { return !row.value(QStringLiteral("downloaded")).toBool(); });
        return rows;
    };
    ASSERT_TRUE(waitUntil([&] {
        return downloadedRows().size() == content->downloadedFiles().size() && !downloadedRows().isEmpty()
               && !downloadedRows().constLast().value(QStringLiteral("sizeText")).toString().isEmpty();
    }));
    EXPECT_EQ(card.files()->count(), content->downloadedFiles().size() + content->notDownloadedFiles().size());

    EXPECT_TRUE(card.canClear());
    EXPECT_TRUE(card.showsStorage());
    EXPECT_TRUE(card.hasDownloadedContent());
    EXPECT_EQ(card.totalItemCount(), content->moduleCount() + content->pageCount() + content->fileCount()
                                         + content->announcementCount() + content->discussionCount());
    EXPECT_EQ(card.modules()->count(), content->modules().size());
    EXPECT_EQ(card.pages()->count(), content->pages().size());
    EXPECT_EQ(card.syllabusState(), QStringLiteral("text"));
    ASSERT_GT(card.files()->count(), 0);
    ASSERT_GT(card.modules()->count(), 0);

    // Files: size from the disk, the last row without divider.
    const QVariantMap lastFile = downloadedRows().constLast();
    EXPECT_TRUE(card.files()->rows().constLast().value(QStringLiteral("isLast")).toBool());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+(\\.\\d)? (B|KB|MB)$"))
                    .match(lastFile.value(QStringLiteral("sizeText")).toString()).hasMatch());
    if (card.files()->count() > 1) {
        EXPECT_FALSE(card.files()->rows().constFirst().value(QStringLiteral("isLast")).toBool());
    }

    // Opening: what reaches the tutor.
    struct Opened { QUrl address; QString title; std::optional<qint64> courseId; };
    QList<Opened> opened;
    card.openerForTesting = [&](const QUrl &address, const QString &title, std::optional<qint64> courseId) {
        opened.append({address, title, courseId});
    };
    const CanvasPage page = content->pages().constFirst();
    card.openPage(page.url);
    card.openSyllabus();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].title, page.title);
    EXPECT_EQ(opened[0].courseId, biology);
    EXPECT_EQ(opened[0].address.scheme(), QStringLiteral("http"));
    EXPECT_EQ(opened[1].address.toString(), baseURL + QStringLiteral("/courses/101/assignments/syllabus"));
    EXPECT_EQ(opened[1].title, QStringLiteral("Syllabus"));

    // Module items open their Canvas address with the course; the item list follows the module.
    const CanvasModule module = content->modules().constFirst();
    ASSERT_TRUE(module.items && !module.items->isEmpty());
    KeyedRowModel *items = card.moduleItems(double(module.id));
    auto itemTester = check(items);
    EXPECT_EQ(items->count(), module.items->size());
    EXPECT_TRUE(items->rows().constLast().value(QStringLiteral("isLast")).toBool());
    for (const CanvasModuleItem &item : *module.items) {
        opened.clear();
        card.openModuleItem(double(module.id), double(item.id));
        EXPECT_EQ(opened.size(), CourseMaterialRules::isOpenable(item) ? 1 : 0) << item.title.toStdString();
    }

    // Reveal: only files of this course reach the file manager.
    QList<QUrl> shown;
    Workspace::shared().setOpener({[](const QUrl &) { return true; }, [&](const QUrl &file) {
                                       shown.append(file);
                                       return true;
                                   }});
    card.revealFile(lastFile.value(QStringLiteral("path")).toString());
    card.revealFile(QStringLiteral("/etc/passwd"));
    Workspace::shared().setOpener(Workspace::desktopOpener());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].toLocalFile(), lastFile.value(QStringLiteral("path")).toString());

    // Clear: back to the look of a course never downloaded.
    card.clear();
    EXPECT_FALSE(card.showsStorage());
    EXPECT_FALSE(card.hasDownloadedContent());
    EXPECT_EQ(card.modules()->count(), 0);
    EXPECT_EQ(items->count(), 0);
    EXPECT_EQ(card.syllabusState(), QStringLiteral("missing"));
}

// "Sync Data" syncs a course with the hub's own model: the course's card, on the tab's model, shows
// that sync's phase and count, the school's pacing, the indexing after it, and the file that failed.
TEST_F(CourseMaterial, ACardShowsItsCourseSyncingWhicheverModelRunsIt)
{
    CourseContentViewModel tabModel(history, QStringLiteral("History"), api);
    CourseContentCardState card;
    card.setContent(&tabModel);
    auto tester = check(card.failedFiles());
    EXPECT_EQ(card.activity(), QString());
    EXPECT_FALSE(card.courseSyncing());

    // A school with a bucket of 100 that each request spends 20 of: the sync is paced.
    school.setThrottle(demoschool::ThrottleSettings::bucket(100, 20));
    QStringList seenWhilePaced;
    CanvasThrottle::pauseHookForTesting = [&](std::chrono::milliseconds pause) {
        seenWhilePaced.append(card.activity());
        school.advanceClock(pause);
        return std::chrono::milliseconds(0);
    };
    // Both syncs below pass the school's pauses on its own clock (the second took 48 s of real
    // waiting without it).
    const auto unhook = qScopeGuard([] { CanvasThrottle::pauseHookForTesting = nullptr; });
    const demoschool::SampleFile timeline = sampleFile(history, "Timeline 1789-1914.html");
    school.injectFault("/files/" + std::to_string(timeline.id) + "/download", demoschool::Fault{.status = 500});

    QStringList activities;
    QList<double> progress;
    QObject::connect(&card, &CourseContentCardState::activityChanged, &card, [&] {
        if (activities.isEmpty() || activities.constLast() != card.activity())
            activities.append(card.activity());
        if (card.courseSyncing())
            progress.append(card.courseSyncProgress());
    });
    CourseContentViewModel hubModel(history, QStringLiteral("History"), api);
    QCoro::waitFor(hubModel.syncAll());
    ASSERT_TRUE(waitUntil([&] { return !hubModel.isHandingOff() && !hubModel.isEmbedding(); }, hangTimeoutMs));
    const QStringList pausedDuringTheFirstSync = seenWhilePaced;

    EXPECT_FALSE(tabModel.isSyncing()) << "the tab's model only watched";
    for (const char *phase : {"Modules", "Pages 1/2", "Files 1/3", "Files 3/3", "Module items 14/14", "Finishing",
                              "Indexing"})
        EXPECT_TRUE(activities.contains(QString::fromLatin1(phase))) << phase << " in " << activities.join(u'|').toStdString();
    EXPECT_FALSE(pausedDuringTheFirstSync.isEmpty());
    for (const QString &seen : pausedDuringTheFirstSync)
        EXPECT_EQ(seen, CourseMaterialRules::waitingForSchool);
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    EXPECT_EQ(card.activity(), QString()) << "nothing runs any more";
    EXPECT_FALSE(card.courseSyncing());

    // The file that failed stays listed with its reason after the sync.
    ASSERT_EQ(card.failedFiles()->count(), 1);
    EXPECT_EQ(card.failedFiles()->rows()[0].value(QStringLiteral("name")).toString(),
              QString::fromStdString(timeline.displayName));
    EXPECT_EQ(card.failedFiles()->rows()[0].value(QStringLiteral("reason")).toString(),
              QStringLiteral("Server error (code: 500)"));

    // The next sync fetches it and the list empties.
    school.clearFaults();
    QCoro::waitFor(hubModel.syncAll());
    ASSERT_TRUE(waitUntil([&] { return !hubModel.isHandingOff() && !hubModel.isEmbedding(); }, hangTimeoutMs));
    EXPECT_EQ(card.failedFiles()->count(), 0);
}

// "Sync Data" syncs a course with the hub's own model while the tab shows it: the card's model,
// which neither ran nor waited for that sync, shows what it stored (the new file, the counts and
// the time of that sync), not the sync before.
TEST_F(CourseMaterial, ACardShowsWhatAnotherModelsSyncOfItsCourseStored)
{
    CourseContentViewModel tabModel(history, QStringLiteral("History"), api);
    ASSERT_EQ(syncAndIngest(tabModel), CourseSyncOutcome::completed);
    const qint64 filesBefore = tabModel.fileCount();
    const qint64 itemsBefore = [&] {
        CourseContentCardState card;
        card.setContent(&tabModel);
        return card.totalItemCount();
    }();
    school.overlay().addFile(history, "Congress of Vienna.txt", "text/plain",
                             "The Congress of Vienna redrew the map of Europe in 1815.\n");
    CourseContentCardState card;
    card.setContent(&tabModel);
    {
        CourseContentViewModel hubModel(history, QStringLiteral("History"), api);
        ASSERT_EQ(syncAndIngest(hubModel), CourseSyncOutcome::completed);
    }
    EXPECT_FALSE(tabModel.isSyncing()) << "the tab's model only watched";
    EXPECT_TRUE(waitUntil([&] { return tabModel.fileCount() == filesBefore + 1; })) << tabModel.fileCount();
    EXPECT_EQ(tabModel.lastSynced(), CourseContentStorage::shared().loadSyncMetadata(history)->lastSynced);
    EXPECT_EQ(card.totalItemCount(), itemsBefore + 1);
    EXPECT_TRUE(fileRows(card).contains(QStringLiteral("Congress of Vienna.txt")));
    EXPECT_EQ(cardHeader(card), QStringLiteral("Synced"));
}

// How the course's last sync and ingestion ended reaches every card of the course, whichever
// model ran them, until the next run starts or the course is cleared.
TEST_F(CourseMaterial, ACardSaysHowItsCoursesLastSyncAndIngestionEnded)
{
    CourseContentViewModel tabModel(history, QStringLiteral("History"), api);
    CourseContentCardState card;
    card.setContent(&tabModel);
    CourseRunRegistry &registry = CourseRunRegistry::shared();
    const auto endIncomplete = [&](bool rebuilt) {
        const auto run = registry.beginSync(history);
        EXPECT_FALSE(card.syncIncomplete()) << "a running sync hides the last one's ending";
        run->noteFailedFile({7, QStringLiteral("Lab Safety Briefing.docx"), QStringLiteral("Not saved: the disk is full"),
                             CourseSyncRun::FailedFile::What::copy});
        run->noteFailedFile({8, QStringLiteral("Notes.pdf"), QStringLiteral("Server error (code: 500)")});
        if (rebuilt)
            run->noteRebuiltFileIndex();
        registry.endSync(run, CourseSyncOutcome::incomplete, QStringLiteral("Sync incomplete: 1 file could not be saved."));
    };

    endIncomplete(true);
    EXPECT_TRUE(card.syncIncomplete());
    EXPECT_EQ(card.syncProblem(), QStringLiteral("Sync incomplete: 1 file could not be saved."));
    EXPECT_EQ(card.rebuiltNotice(), CourseSyncProblem::indexRebuilt);
    EXPECT_EQ(card.failedFilesHeading(), QStringLiteral("2 files could not be downloaded or saved:"));
    registry.setIngestionProblem(history, CourseSyncProblem::ingestionFailed(QStringLiteral("Could not save x.")));
    EXPECT_EQ(card.ingestionProblem(), QStringLiteral("Indexing for the AI tutor did not finish: Could not save x."));

    // The next run's ending replaces it: the notice was said once.
    const auto run = registry.beginSync(history);
    registry.endSync(run, CourseSyncOutcome::completed);
    EXPECT_FALSE(card.syncIncomplete());
    EXPECT_EQ(card.syncProblem(), QString());
    EXPECT_EQ(card.rebuiltNotice(), QString());
    EXPECT_EQ(card.failedFilesHeading(), QString());

    // Clearing the course forgets what its runs said.
    endIncomplete(false);
    ASSERT_TRUE(card.syncIncomplete());
    card.clear();
    EXPECT_FALSE(card.syncIncomplete());
    EXPECT_EQ(card.syncProblem(), QString());
    EXPECT_EQ(card.ingestionProblem(), QString());
    EXPECT_EQ(card.failedFiles()->count(), 0);
}

// Row changes of a card's Files section, counted per row.
struct RowChanges
{
    int inserted = 0;
    int removed = 0;

    explicit RowChanges(QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                         [this](const QModelIndex &, int first, int last) { removed += last - first + 1; });
    }
};

QStringList filePaths(const KeyedRowModel &files)
{
    QStringList paths;
    for (const QVariantMap &row : files.rows())
        paths.append(row.value(QStringLiteral("path")).toString());
    return paths;
}

bool allSizesShown(const KeyedRowModel &files)
{
    return std::ranges::all_of(files.rows(), [](const QVariantMap &row) {
        return !row.value(QStringLiteral("sizeText")).toString().isEmpty();
    });
}

QString sizeTextOf(const KeyedRowModel &files, const QString &name)
{
    for (const QVariantMap &row : files.rows())
        if (row.value(QStringLiteral("name")).toString() == name)
            return row.value(QStringLiteral("sizeText")).toString();
    return {};
}

// A second model that joins a running sync reloads the cache when it ends: it publishes the cleared
// course and then the stored one in one go. The card applies that as the rows that changed.
TEST_F(CourseMaterial, ACardFollowsAJoinedSyncWithOnlyTheFileRowsThatChanged)
{
    CourseContentViewModel leader(history, QStringLiteral("History"), api);
    QCoro::waitFor(leader.syncAll());
    CourseContentViewModel follower(history, QStringLiteral("History"), api);
    CourseContentCardState card;
    card.setContent(&follower);
    auto tester = check(card.files());
    ASSERT_GT(card.files()->count(), 0);
    ASSERT_TRUE(waitUntil([&] { return allSizesShown(*card.files()); }));
    const QStringList synced = filePaths(*card.files());

    const auto syncTogether = [&] {
        QCoro::Task<CourseSyncOutcome> leading = leader.syncAll();
        QCoro::Task<CourseSyncOutcome> following = follower.syncAll();
        EXPECT_EQ(QCoro::waitFor(std::move(following)), CourseSyncOutcome::completed);
        (void)QCoro::waitFor(std::move(leading));
    };

    // A file that arrives in the folder shows up with its size; the others stay.
    const auto notes = CourseContentStorage::shared().saveFile(QByteArray(700, 'n'), QStringLiteral("notes.txt"), history);
    ASSERT_TRUE(notes.has_value());
    RowChanges added(card.files());
    syncTogether();
    ASSERT_TRUE(waitUntil([&] { return sizeTextOf(*card.files(), QStringLiteral("notes.txt")) == QStringLiteral("700 B"); }));
    EXPECT_EQ(added.inserted, 1);
    EXPECT_EQ(added.removed, 0) << "the reload's cleared list never reaches the rows";
    EXPECT_EQ(card.files()->count(), synced.size() + 1);

    // A file gone from the folder leaves its row, and only that row.
    ASSERT_TRUE(QFile::remove(*notes));
    RowChanges gone(card.files());
    syncTogether();
    ASSERT_TRUE(waitUntil([&] { return card.files()->count() == synced.size(); }));
    EXPECT_EQ(gone.removed, 1);
    EXPECT_EQ(gone.inserted, 0);
    const QStringList after = filePaths(*card.files());
    EXPECT_EQ(QSet<QString>(after.cbegin(), after.cend()), QSet<QString>(synced.cbegin(), synced.cend()));
    EXPECT_TRUE(allSizesShown(*card.files()));
}

// Sizes are read on the thread pool; a card moved to another course before its read is in shows
// that course's files and sizes only.
TEST_F(CourseMaterial, ACardSwitchedToAnotherCourseMidReadShowsOnlyThatCourse)
{
    constexpr qint64 first = 7001;
    constexpr qint64 second = 7002;
    ASSERT_NO_FATAL_FAILURE(storeFiles(first, 200, 100, "alpha"));
    ASSERT_NO_FATAL_FAILURE(storeFiles(second, 3, 2048, "beta"));
    CourseContentViewModel firstCourse(first, QStringLiteral("First"), nullptr);
    CourseContentViewModel secondCourse(second, QStringLiteral("Second"), nullptr);

    CourseContentCardState card;
    auto tester = check(card.files());
    card.setContent(&firstCourse);
    ASSERT_EQ(card.files()->count(), 200);
    QStringList insertedAfterSwitch;
    card.setContent(&secondCourse);
    QObject::connect(card.files(), &QAbstractItemModel::rowsInserted, card.files(),
                     [&](const QModelIndex &, int from, int to) {
                         for (int row = from; row <= to; ++row)
                             insertedAfterSwitch.append(card.files()->get(row).value(QStringLiteral("name")).toString());
                     });
    EXPECT_EQ(card.files()->count(), 3);
    ASSERT_TRUE(waitUntil([&] { return allSizesShown(*card.files()); }));
    // Let the first course's read land too, if it has not yet.
    ASSERT_TRUE(backgroundReadsHandedIn());

    EXPECT_EQ(card.files()->count(), 3);
    for (const QVariantMap &row : card.files()->rows()) {
        EXPECT_TRUE(row.value(QStringLiteral("name")).toString().startsWith(QStringLiteral("beta-")));
        EXPECT_EQ(row.value(QStringLiteral("sizeText")).toString(), QStringLiteral("2.0 KB"));
    }
    EXPECT_TRUE(insertedAfterSwitch.isEmpty()) << insertedAfterSwitch.join(u' ').toStdString();

    // Back to the first course: its rows at once, their sizes once read.
    card.setContent(&firstCourse);
    EXPECT_EQ(card.files()->count(), 200);
    ASSERT_TRUE(waitUntil([&] { return allSizesShown(*card.files()); }));
    EXPECT_EQ(sizeTextOf(*card.files(), QStringLiteral("alpha-7.txt")), QStringLiteral("100 B"));
}

// A collapsed card keeps no section rows; opening it builds them at once, closing it drops them,
// and a size read that lands while it is closed fills nothing.
TEST_F(CourseMaterial, OnlyACardThatShowsItsSectionsKeepsRows)
{
    constexpr qint64 first = 7101;
    constexpr qint64 second = 7102;
    ASSERT_NO_FATAL_FAILURE(storeFiles(first, 3, 100, "alpha"));
    ASSERT_NO_FATAL_FAILURE(storeFiles(second, 1, 2048, "beta"));
    CourseContentViewModel firstCourse(first, QStringLiteral("First"), nullptr);
    CourseContentViewModel secondCourse(second, QStringLiteral("Second"), nullptr);

    CourseContentCardState card;
    auto tester = check(card.files());
    card.setRowsWanted(false);
    card.setContent(&firstCourse);
    EXPECT_EQ(card.files()->count(), 0);
    EXPECT_EQ(card.totalItemCount(), 3) << "the summary does not wait for the rows";
    EXPECT_TRUE(card.hasDownloadedContent());

    card.setRowsWanted(true);
    EXPECT_EQ(card.files()->count(), 3) << "opened: rows at once";
    ASSERT_TRUE(waitUntil([&] { return allSizesShown(*card.files()); }));
    EXPECT_EQ(sizeTextOf(*card.files(), QStringLiteral("alpha-1.txt")), QStringLiteral("100 B"));

    // Closed, switched to another course and opened again: only that course's rows.
    card.setRowsWanted(false);
    EXPECT_EQ(card.files()->count(), 0);
    card.setContent(&secondCourse);
    EXPECT_EQ(card.files()->count(), 0);
    card.setRowsWanted(true);
    ASSERT_EQ(card.files()->count(), 1);
    EXPECT_EQ(card.files()->get(0).value(QStringLiteral("name")).toString(), QStringLiteral("beta-0.txt"));

    // Closed before its size read is in: the read fills nothing.
    card.setRowsWanted(false);
    ASSERT_TRUE(backgroundReadsHandedIn());
    EXPECT_EQ(card.files()->count(), 0);
}

// The tab's course models read their caches on the thread pool: until the read is in a model claims
// nothing, and then it shows what a model that read the cache directly shows, for a synced course,
// one never downloaded and one whose list files are damaged.
TEST_F(CourseMaterial, ATabModelShowsItsCacheOnceReadAndThenWhatADirectReadShows)
{
    constexpr qint64 damaged = 7201;
    constexpr qint64 missing = 7202;
    {
        auto leader = makeModel(history);
        ASSERT_EQ(syncAndIngest(*leader), CourseSyncOutcome::completed);
    }
    ASSERT_NO_FATAL_FAILURE(storeFiles(damaged, 2, 100, "delta"));
    markSynced(damaged, QDateTime::currentDateTimeUtc().addSecs(-30));
    const QString folder = CourseContentStorage::shared().courseDirectory(damaged) + QLatin1Char('/');
    for (const QString &name : {CourseContentStorage::modulesFileName, CourseContentStorage::announcementsFileName}) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[{\"id\": ");
    }

    showCourses({history, damaged, missing});
    CourseMaterialController tab;
    tab.setHub(&hub);
    for (const qint64 course : {history, damaged, missing}) {
        SCOPED_TRACE(course);
        auto reads = std::make_unique<HeldReads>();
        CourseContentViewModel *model = tab.contentFor(course);
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(reads->waitForStart());
        EXPECT_FALSE(model->isLoaded());
        EXPECT_EQ(model->fileCount(), 0);
        EXPECT_FALSE(model->lastSynced().has_value());
        reads.reset();
        ASSERT_TRUE(waitUntil([&] { return model->isLoaded(); }));
        const CourseContentViewModel direct(course, QStringLiteral("Course %1").arg(course), nullptr);
        EXPECT_EQ(published(*model), published(direct));
    }
    EXPECT_GT(tab.contentFor(history)->moduleCount(), 0);
    EXPECT_EQ(tab.contentFor(damaged)->fileCount(), 2);
    EXPECT_EQ(tab.contentFor(damaged)->moduleCount(), 0);
    EXPECT_TRUE(tab.contentFor(damaged)->lastSynced().has_value());
    EXPECT_FALSE(tab.contentFor(missing)->lastSynced().has_value());
}

// A sync started while the model's read is held waits for it (it works from what the cache holds)
// and then shows what it stored; a clear while the read is held makes the read moot.
TEST_F(CourseMaterial, ASyncWaitsForAHeldReadAndAClearMakesItMoot)
{
    constexpr qint64 stored = 7301;
    ASSERT_NO_FATAL_FAILURE(storeFiles(stored, 2, 100, "echo"));
    showCourses({history, stored});
    HubStateForTesting::setApiService(hub, api);
    HeldReads reads;
    reads.answer = olderContent;
    CourseMaterialController tab;
    tab.setHub(&hub);

    CourseContentViewModel *syncing = tab.contentFor(history);
    ASSERT_TRUE(reads.waitForStart());
    QCoro::Task<CourseSyncOutcome> run = syncing->syncAll();
    ASSERT_TRUE(waitForQueuedEvents()); // the run's next turn has come
    EXPECT_FALSE(syncing->isSyncing()) << "nothing starts before the cache is in";
    EXPECT_EQ(syncing->moduleCount(), 0);
    reads.release();
    EXPECT_EQ(QCoro::waitFor(std::move(run)), CourseSyncOutcome::completed);
    EXPECT_TRUE(syncing->isLoaded());
    ASSERT_TRUE(waitUntil([&] { return !syncing->isHandingOff() && !syncing->isEmbedding(); }));
    QVariantMap afterSync = published(*syncing);
    QVariantMap direct = published(CourseContentViewModel(history, QStringLiteral("Course 103"), nullptr));
    // The content as stored; the run's own state, its clock and the size it measured before writing
    // its sync record are the leading sync's to show.
    for (const char *runState : {"isSyncing", "syncProgress", "syncStatus", "errorMessage", "isEmbedding",
                                 "embeddingProgress", "lastSynced", "storageSize"}) {
        afterSync.remove(QLatin1String(runState));
        direct.remove(QLatin1String(runState));
    }
    for (auto it = direct.cbegin(); it != direct.cend(); ++it)
        EXPECT_EQ(afterSync.value(it.key()), it.value()) << it.key().toStdString();

    // Cleared while its read is held: the course shows as never downloaded, not as the older read.
    CourseContentViewModel *cleared = tab.contentFor(stored);
    ASSERT_TRUE(reads.waitForStart());
    cleared->clearCourseData();
    EXPECT_TRUE(cleared->isLoaded());
    reads.release();
    ASSERT_TRUE(backgroundReadsHandedIn());
    EXPECT_TRUE(cleared->downloadedFiles().isEmpty());
    EXPECT_EQ(cleared->storageSize(), QStringLiteral("0 KB"));
    EXPECT_FALSE(cleared->lastSynced().has_value());
}

// A tab left before its models' reads end: the models go with it and the reads touch nothing.
TEST_F(CourseMaterial, AModelGoneBeforeItsReadEndsIsLeftAlone)
{
    constexpr qint64 stored = 7401;
    ASSERT_NO_FATAL_FAILURE(storeFiles(stored, 2, 100, "foxtrot"));
    showCourses({stored});
    LogCapture log;
    HeldReads reads;
    QPointer<CourseContentViewModel> model;
    {
        CourseMaterialController tab;
        tab.setHub(&hub);
        model = tab.contentFor(stored);
        ASSERT_TRUE(reads.waitForStart());
    }
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return model.isNull();
    })) << "an idle model goes with its tab";
    reads.release();
    ASSERT_TRUE(backgroundReadsHandedIn());
    EXPECT_TRUE(log.linesContaining(QStringLiteral("Loaded cache for course 7401")).isEmpty());
}

TEST_F(CourseMaterial, TheStorageTotalIsMeasuredOffTheMainThreadAndTheZeroTextHidesTheLine)
{
    showCourses({history});
    CourseMaterialController tab;
    tab.setHub(&hub);
    ASSERT_TRUE(waitUntil([&] { return !tab.storageSize().isEmpty(); }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(\\d+\\.\\d|0) MB$")).match(tab.storageSize()).hasMatch())
        << tab.storageSize().toStdString();
    EXPECT_EQ(tab.showsStorageLine(), tab.storageSize() != QStringLiteral("0.0 MB"));

    // New data and a burst of hub changes: after the debounce the line follows the new data.
    const QString before = tab.storageSize();
    const QString folder = CourseContentStorage::shared().courseDirectory(history);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile big(folder + QStringLiteral("/big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(600 * 1024, 'x'));
    big.close();
    for (int i = 0; i < 5; ++i)
        showCourses({history});
    ASSERT_TRUE(waitUntil([&] { return tab.storageSize() != before; })) << before.toStdString();
    EXPECT_TRUE(tab.showsStorageLine());
}

// "Clear" asks first, naming the course; once cleared, the tab's total follows what is left on
// disk without waiting for anything else to change.
TEST_F(CourseMaterial, ClearingACourseAsksAndTheTotalFollowsTheDisk)
{
    showCourses({history});
    storeFiles(history, 4, 400 * 1024, "notes");
    CourseMaterialController tab;
    tab.setHub(&hub);
    CourseContentViewModel *content = tab.contentFor(history);
    ASSERT_TRUE(waitUntil([&] { return content->isLoaded(); }));
    // Every walk the opening asked for has run.
    ASSERT_TRUE(waitUntil([&] {
        return !tab.storageWalkScheduled() && tab.storageSize() == CourseContentStorage::shared().totalStorageSize();
    }));
    const QString before = tab.storageSize();

    CourseContentCardState card;
    card.setContent(content);
    card.setHub(&hub);
    const QVariantMap question = card.clearConfirmation();
    EXPECT_EQ(question.value(QStringLiteral("title")).toString(), QStringLiteral("Clear downloaded content?"));
    EXPECT_TRUE(question.value(QStringLiteral("message")).toString().contains(QStringLiteral("\u201cCourse %1\u201d").arg(history)));
    EXPECT_EQ(question.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Clear"));

    card.clear();
    EXPECT_FALSE(card.showsStorage());
    const QString after = CourseContentStorage::shared().totalStorageSize();
    ASSERT_NE(after, before);
    EXPECT_TRUE(waitUntil([&] { return tab.storageSize() == after; })) << tab.storageSize().toStdString();
}

} // namespace
