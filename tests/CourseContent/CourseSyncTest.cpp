// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A course's sync over real HTTP against the demo school: the cold sync's steps and what it
// stores, the warm sync's requests, what changed on Canvas, files that share a name, the size cap,
// and the ways a run fails.
#include "CourseSyncTestSupport.h"

#include "Canvas/CanvasRecordList.h"
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/StoredFileIndex.h"
#include "Ingestion/Content/NormalizedContent.h"
#include "Retrieval/SemanticRetriever.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <nlohmann/json.hpp>

using namespace CourseSyncTest;

namespace {

class CourseSync : public SchoolFixture
{
protected:
    QString text(qint64 courseId, const QString &name) const { return readText(coursePath(courseId, "text/" + name)); }

    // Runs `action` once, the first time the status line reads `status`.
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

    // The next syncs of the course skip the hand-off to ingestion (its index is current).
    void markIngested(qint64 courseId)
    {
        DefaultsStore::standard().setString(QStringLiteral("lastEmbedded_") + QString::number(courseId),
                                            QStringLiteral("2100-01-01T00:00:00Z"));
    }
};

TEST_F(CourseSync, AColdSyncStoresTheCourseStepByStepAndThenHandsItToIngestion)
{
    auto model = makeModel(history, QStringLiteral("Modern History"));
    Trace trace;
    trace.watch(*model);
    LogCapture log;
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);

    // The status line, step by step.
    QStringList expected = {QStringLiteral("Starting sync..."),        QStringLiteral("Fetching modules..."),
                            QStringLiteral("Fetching syllabus..."),    QStringLiteral("Fetching announcements..."),
                            QStringLiteral("Fetching discussions..."), QStringLiteral("Fetching assignments..."),
                            QStringLiteral("Fetching all pages..."),   QStringLiteral("Fetching pages (1/2)..."),
                            QStringLiteral("Fetching pages (2/2)..."), QStringLiteral("Fetching front page..."),
                            QStringLiteral("Fetching file list..."),   QStringLiteral("Downloading files (1/3)..."),
                            QStringLiteral("Downloading files (2/3)..."), QStringLiteral("Downloading files (3/3)...")};
    for (int i = 0; i <= 14; ++i)
        expected.append(QStringLiteral("Processing module items (%1/14)...").arg(i));
    expected << QStringLiteral("Resolving linked files...") << QStringLiteral("Finalizing...")
             << QStringLiteral("Sync complete!");
    EXPECT_EQ(trace.statuses, expected);

    // The progress never goes back: the fixed milestones, the downloads, the module items.
    QList<double> progress = {0.02, 0.08, 0.13, 0.20, 0.27, 0.35, 0.45, 0.50, 0.55, 0.55 + 0.05 / 3, 0.55 + 0.10 / 3, 0.60};
    for (int i = 1; i < 14; ++i)
        progress.append(0.60 + i * (0.32 / 14));
    progress << 0.92 << 0.95 << 1.0;
    ASSERT_EQ(trace.progress.size(), progress.size());
    for (int i = 0; i < progress.size(); ++i)
        EXPECT_NEAR(trace.progress[i], progress[i], 1e-9) << i;

    // The cache folder and what the view model publishes.
    EXPECT_EQ(entries(coursePath(history)),
              (QStringList{"announcements.json", "assignments.json", "discussions.json", "files_index.json",
                           "files_not_downloaded.json", "modules.json", "sync_meta.json"})); // History has no syllabus
    // Its file locked for the student is listed, not downloaded.
    ASSERT_EQ(model->notDownloadedFiles().size(), 1);
    EXPECT_EQ(model->notDownloadedFiles().front().reason, NotDownloadedFile::Reason::locked);
    EXPECT_EQ(entries(coursePath(history, "pages")),
              (QStringList{"primary-sources-guide.json", "welcome-to-modern-history.json"}));
    EXPECT_EQ(entries(coursePath(history, "files")),
              (QStringList{"Primary+Source+-+Declaration+of+the+Rights+of+Man.txt", "Reading+List.pdf",
                           "Timeline+1789-1914.html"}));
    EXPECT_EQ(model->moduleCount(), 3);
    EXPECT_EQ(model->pageCount(), 2);
    EXPECT_EQ(model->fileCount(), 3);
    EXPECT_EQ(model->announcementCount(), 1);
    EXPECT_EQ(model->discussionCount(), 3);
    EXPECT_EQ(model->assignmentCount(), 12);
    ASSERT_TRUE(model->lastSynced().has_value());
    EXPECT_FALSE(model->errorMessage().has_value());
    const auto record = CourseContentStorage::shared().loadSyncMetadata(history);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->pageCount, 2);
    EXPECT_EQ(record->assignmentCount, 12);
    EXPECT_LE(record->lastSynced, *model->lastSynced());
    auto assignments = decodeRecordList<CanvasAssignment>(
        nlohmann::json::parse(readBytes(coursePath(history, "assignments.json")).toStdString()));
    ASSERT_TRUE(assignments.has_value());
    EXPECT_EQ(assignments->size(), 12);

    // The renderings.
    EXPECT_EQ(text(history, "announcement_7008.txt"),
              QStringLiteral("Announcement: Essay topics posted\nPosted: 2026-03-01T14:30:00Z\n\n"
                             "Essay topics are on the assignments page."));
    EXPECT_TRUE(text(history, "assignment_103001.txt")
                    .startsWith(QStringLiteral("Assignment: Essay 1\nDue: 2026-02-16T23:59:59Z\nPoints: 50.0\n"
                                               "Submission types: online_upload\n\nDescription:\nEssay 1 for")));
    // A tag becomes a space, also before a full stop.
    EXPECT_EQ(text(history, "page_front_page.txt"),
              QStringLiteral("Front Page: Welcome to Modern History\n\nWe begin in 1789. See the timeline and the reading list ."));
    // The page's own rendering carries the documents it links.
    const QString welcome = text(history, "page_welcome-to-modern-history.txt");
    EXPECT_TRUE(welcome.startsWith(QStringLiteral("Page: Welcome to Modern History\n\nWe begin in 1789. See the timeline "
                                                  "and the reading list .\n\n═══ LINKED DOCUMENTS (2 files) ═══\n\n──── timeline [HTML] ────\n")))
        << welcome.toStdString();
    EXPECT_TRUE(welcome.contains(QStringLiteral("Hobsbawm, The Age of Revolution")));
    const demoschool::SampleFile declaration = sampleFile(history, "Primary Source - Declaration of the Rights of Man.txt");
    EXPECT_EQ(text(history, QStringLiteral("file_%1.txt").arg(declaration.id)),
              QStringLiteral("File: Primary Source - Declaration of the Rights of Man.txt\n\n"
                             "Article 1. Men are born and remain free and equal in rights."));
    EXPECT_EQ(readBytes(coursePath(history, "files/Primary+Source+-+Declaration+of+the+Rights+of+Man.txt")),
              QByteArray::fromStdString(declaration.bytes));
    // A file locked for the student (no address) is neither asked for nor counted as a failure.
    const demoschool::SampleFile key = sampleFile(history, "Final Exam Review Key.pdf");
    for (const std::string &path : downloads())
        EXPECT_EQ(path.find("/files/" + std::to_string(key.id) + "/"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(coursePath(history, QStringLiteral("text/file_%1.txt").arg(key.id))));
    EXPECT_EQ(log.linesContaining(QStringLiteral("🔒 [Content] File locked: Final Exam Review Key.pdf")).size(), 1);
    EXPECT_TRUE(log.linesContaining(QStringLiteral("Failed to download")).isEmpty());

    // One ingestion, started once the sync had ended, and remembered.
    EXPECT_EQ(trace.syncing.size(), 2);
    EXPECT_EQ(trace.syncingWhenEmbeddingStarted, QList<bool>{false});
    EXPECT_EQ(trace.embedding, (QList<bool>{true, false}));
    EXPECT_TRUE(QFileInfo::exists(environment.dataDir() + "/ingestion/103/sync_report.json"));
    EXPECT_TRUE(QFileInfo::exists(VectorStore::filePath(history)));
    ASSERT_TRUE(model->lastEmbeddedDate().has_value());
    EXPECT_GE(*model->lastEmbeddedDate(), *model->lastSynced());
    EXPECT_EQ(log.linesContaining(QStringLiteral("✅ [Content] Deep ingestion complete for course 103")).size(), 1);
}

TEST_F(CourseSync, AWarmSyncAsksOnlyForListsAndWhatChanged)
{
    auto model = makeModel(history);
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    markIngested(history);
    school.clearRequests();

    // A teacher edits one page, replaces one file and changes another in place.
    demoschool::ContentOverlay &overlay = school.overlay();
    ASSERT_TRUE(overlay.editPage(history, "primary-sources-guide", "<p>Compare it with Burke's Reflections.</p>"));
    const demoschool::SampleFile declaration = sampleFile(history, "Primary Source - Declaration of the Rights of Man.txt");
    const std::int64_t replaced = overlay.replaceFile(declaration.id, "Article 2. The aim of every political association.\n");
    ASSERT_GT(replaced, 0);
    LogCapture log;
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);

    // The edited page is fetched again, rendering and linked documents included; the other is not.
    EXPECT_EQ(requestsTo(apiPath(history, "/pages/primary-sources-guide")).size(), 1u);
    EXPECT_TRUE(requestsTo(apiPath(history, "/pages/welcome-to-modern-history")).empty());
    EXPECT_EQ(text(history, "page_primary-sources-guide.txt"),
              QStringLiteral("Page: Working with Primary Sources\n\nCompare it with Burke's Reflections."));
    EXPECT_TRUE(text(history, "page_welcome-to-modern-history.txt").contains(QStringLiteral("LINKED DOCUMENTS")));

    // Only the replacement is downloaded; it takes the name its predecessor held, with its own text.
    EXPECT_EQ(downloads(), std::vector<std::string>{"/files/" + std::to_string(replaced) + "/download"});
    const QString name = QStringLiteral("Primary+Source+-+Declaration+of+the+Rights+of+Man.txt");
    EXPECT_EQ(readBytes(coursePath(history, "files/" + name)),
              QByteArray("Article 2. The aim of every political association.\n"));
    EXPECT_TRUE(text(history, QStringLiteral("file_%1.txt").arg(replaced))
                    .endsWith(QStringLiteral("Article 2. The aim of every political association.")));
    EXPECT_EQ(model->fileCount(), 3);
    const auto index = StoredFileIndex::decode(readBytes(coursePath(history, "files_index.json")));
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->entries().size(), 3);
    for (const auto &entry : index->entries()) {
        if (entry.name == name) {
            EXPECT_EQ(entry.fileId, replaced);
        }
    }
    // The lists are fetched again; files already parsed are not downloaded or parsed again.
    EXPECT_EQ(requestsTo(apiPath(history, "/pages")).size(), 1u);
    EXPECT_EQ(requestsTo(apiPath(history, "/files")).size(), 1u);
    EXPECT_EQ(log.linesContaining(QStringLiteral("⏭️ [Content] File already parsed: Timeline+1789-1914.html")).size(), 1);
    // The hand-off found the course's index current.
    EXPECT_EQ(log.linesContaining(QStringLiteral("Deep ingestion already up-to-date for course 103")).size(), 1);
}

TEST_F(CourseSync, AFileChangedInPlaceIsDownloadedAgain)
{
    demoschool::ContentOverlay &overlay = school.overlay();
    const std::int64_t notes = overlay.addFile(history, "Week 9 Notes.txt", "text/plain", "Version one of the notes.\n");
    auto model = makeModel(history);
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    EXPECT_TRUE(text(history, QStringLiteral("file_%1.txt").arg(notes)).endsWith(QStringLiteral("Version one of the notes.")));

    markIngested(history);
    school.clearRequests();
    ASSERT_TRUE(overlay.updateFile(notes, "Version two, after the lecture.\n", "2026-03-05T10:00:00Z"));
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    EXPECT_EQ(downloads(), std::vector<std::string>{"/files/" + std::to_string(notes) + "/download"});
    EXPECT_EQ(readBytes(coursePath(history, "files/Week+9+Notes.txt")), QByteArray("Version two, after the lecture.\n"));
    EXPECT_TRUE(text(history, QStringLiteral("file_%1.txt").arg(notes))
                    .endsWith(QStringLiteral("Version two, after the lecture.")));
}

TEST_F(CourseSync, TwoFilesWithOneNameKeepTheirOwnBytesAndText)
{
    // A second "Timeline 1789-1914.html" in the course, with other content.
    const std::int64_t second = school.overlay().addFile(history, "Timeline 1789-1914.html", "text/html",
                                                         "<html><body><p>Second timeline: 1815 Congress of Vienna</p></body></html>");
    const demoschool::SampleFile first = sampleFile(history, "Timeline 1789-1914.html");
    auto model = makeModel(history);
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);

    const QString secondName = QStringLiteral("Timeline+1789-1914 (%1).html").arg(second);
    EXPECT_EQ(readBytes(coursePath(history, "files/Timeline+1789-1914.html")), QByteArray::fromStdString(first.bytes));
    EXPECT_TRUE(readBytes(coursePath(history, "files/" + secondName)).contains("Congress of Vienna"));
    EXPECT_TRUE(text(history, QStringLiteral("file_%1.txt").arg(first.id)).contains(QStringLiteral("First World War")));
    EXPECT_FALSE(text(history, QStringLiteral("file_%1.txt").arg(first.id)).contains(QStringLiteral("Vienna")));
    EXPECT_TRUE(text(history, QStringLiteral("file_%1.txt").arg(second)).contains(QStringLiteral("Congress of Vienna")));
    EXPECT_EQ(model->fileCount(), 4);

    // Both copies stay theirs: the next sync downloads neither.
    markIngested(history);
    school.clearRequests();
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    EXPECT_TRUE(downloads().empty());
}

TEST_F(CourseSync, CourseFilesStopAtTheSizeCapWhateverTheirRecordSays)
{
    const demoschool::SampleFile declaration = sampleFile(history, "Primary Source - Declaration of the Rights of Man.txt");
    const demoschool::SampleFile timeline = sampleFile(history, "Timeline 1789-1914.html");
    ASSERT_GT(timeline.bytes.size(), 100u);
    ASSERT_LT(declaration.bytes.size(), 100u);
    CourseContentViewModel::setFileSizeCapForTesting(100);
    // The file list as a school might send it: one record claims less than its file holds, one
    // claims nothing, one is right.
    const auto record = [&](const demoschool::SampleFile &file, std::optional<std::int64_t> size) {
        nlohmann::json json = {{"id", file.id},
                               {"display_name", file.displayName},
                               {"filename", file.filename},
                               {"content-type", file.contentType},
                               {"url", school.fileDownloadUrl(file.id)},
                               {"updated_at", "2026-01-01T00:00:00Z"}};
        if (size)
            json["size"] = *size;
        return json;
    };
    const demoschool::SampleFile reading = sampleFile(history, "Reading List.pdf");
    demoschool::Fault listing;
    listing.status = 200;
    listing.body = nlohmann::json::array({record(timeline, 50), record(reading, std::nullopt),
                                          record(declaration, std::int64_t(declaration.bytes.size()))})
                       .dump();
    school.injectFault(apiPath(history, "/files"), listing);
    // The module items would fetch the true records; leave the modules out.
    demoschool::Fault noModules;
    noModules.status = 200;
    noModules.body = "[]";
    school.injectFault(apiPath(history, "/modules"), noModules);

    auto model = makeModel(history);
    ASSERT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    EXPECT_EQ(entries(coursePath(history, "files")), QStringList{QString::fromStdString(declaration.filename)});
    for (const auto *file : {&timeline, &reading})
        EXPECT_EQ(text(history, QStringLiteral("file_%1.txt").arg(file->id)),
                  QStringLiteral("File (too large to download): ") + QString::fromStdString(file->displayName));

    // A record above the cap is not even asked for. (Pages and the syllabus, whose linked
    // documents have a cap of their own, and module items are left out.)
    CourseContentViewModel::setFileSizeCapForTesting(10);
    school.clearRequests();
    school.clearFaults();
    for (const char *path : {"/modules", "/pages"})
        school.injectFault(apiPath(biology, path), noModules);
    school.injectFault(apiPath(biology), demoschool::Fault{.status = 404});
    school.injectFault(apiPath(biology, "/front_page"), demoschool::Fault{.status = 404});
    auto later = makeModel(biology);
    ASSERT_EQ(syncAndIngest(*later), CourseSyncOutcome::completed);
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(entries(coursePath(biology, "files")).isEmpty());
    const demoschool::SampleFile syllabus = sampleFile(biology, "Course Syllabus.pdf");
    EXPECT_EQ(text(biology, QStringLiteral("file_%1.txt").arg(syllabus.id)),
              QStringLiteral("File (too large to download): Course Syllabus.pdf"));
}

TEST_F(CourseSync, AnExpiredSessionEndsTheRunAsFailedAndRaisesTheSignInSheet)
{
    auto model = makeModel(history);
    Trace trace;
    trace.watch(*model);
    // Canvas forgets the session while the sync runs.
    onStatus(*model, QStringLiteral("Fetching discussions..."), [] { signIn(QStringLiteral("forgotten-token")); });
    LogCapture log;
    EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::sessionExpired);
    EXPECT_EQ(model->syncStatus(), QStringLiteral("Sync failed"));
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_FALSE(model->errorMessage()->isEmpty());
    EXPECT_FALSE(model->isSyncing());
    EXPECT_TRUE(auth->sessionExpired());
    EXPECT_FALSE(QFileInfo::exists(coursePath(history, "sync_meta.json")));
    EXPECT_FALSE(model->lastSynced().has_value());
    // The session was checked once, and nothing after the refused step was asked for.
    EXPECT_EQ(requestsTo("/api/v1/users/self/profile").size(), 1u);
    EXPECT_TRUE(requestsTo(apiPath(history, "/assignments")).empty());
    EXPECT_TRUE(trace.embedding.isEmpty()) << "no ingestion behind an expired session";
    // What came before the refusal stays.
    EXPECT_TRUE(QFileInfo::exists(coursePath(history, "announcements.json")));
}

TEST_F(CourseSync, ARefusalWhileTheSessionIsValidIsOnlyAStepThatFailed)
{
    // Canvas closes the announcements to the student; the ingestion after the sync takes the same
    // answer and the same verdict on the session, without asking again.
    school.injectFault(apiPath(history, "/discussion_topics"), demoschool::Fault{.status = 401, .times = 1});
    auto model = makeModel(history);
    LogCapture log;
    EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
    EXPECT_EQ(model->syncStatus(), QStringLiteral("Sync complete!"));
    EXPECT_FALSE(auth->sessionExpired());
    EXPECT_EQ(requestsTo("/api/v1/users/self/profile").size(), 1u);
    EXPECT_EQ(requestsTo(apiPath(history, "/discussion_topics")).size(), 2u) << "announcements and discussions, once each";
    EXPECT_EQ(log.linesContaining(QStringLiteral("⚠️ [Content] Could not fetch announcements:")).size(), 1);
    EXPECT_EQ(model->announcementCount(), 0);
    EXPECT_EQ(model->discussionCount(), 3);
    EXPECT_TRUE(QFileInfo::exists(coursePath(history, "sync_meta.json")));
}

TEST_F(CourseSync, AFailedModuleListOrAnOutageIsNotACompletedSync)
{
    // The module list fails: the run ends at once, and the course still goes to ingestion.
    school.injectFault(apiPath(history, "/modules"), demoschool::Fault{.status = 500, .times = 1});
    auto model = makeModel(history);
    Trace trace;
    trace.watch(*model);
    EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::failed);
    EXPECT_EQ(model->syncStatus(), QStringLiteral("Sync failed"));
    EXPECT_DOUBLE_EQ(model->syncProgress(), 0.02);
    EXPECT_TRUE(model->errorMessage().has_value());
    EXPECT_FALSE(QFileInfo::exists(coursePath(history, "sync_meta.json")));
    EXPECT_EQ(trace.syncingWhenEmbeddingStarted, QList<bool>{false});

    // The school goes away after the module list: every later request fails, and the run fails.
    auto second = makeModel(history);
    onStatus(*second, QStringLiteral("Fetching syllabus..."), [this] { school.stop(); });
    EXPECT_EQ(syncAndIngest(*second), CourseSyncOutcome::failed);
    EXPECT_EQ(second->syncStatus(), QStringLiteral("Sync failed"));
    EXPECT_TRUE(second->errorMessage().has_value());
    EXPECT_FALSE(QFileInfo::exists(coursePath(history, "sync_meta.json")));
    EXPECT_FALSE(second->lastSynced().has_value());
}

// Clearing the course (on the card, from another view model, "Clear & Re-sync") or signing out
// stops the running sync at its next step; it writes nothing more and hands nothing on.
TEST_F(CourseSync, ClearingOrSigningOutStopsARunningSync)
{
    enum class Stop { ownClear, otherClear, clearAll, signOut };
    for (const Stop stop : {Stop::ownClear, Stop::otherClear, Stop::clearAll, Stop::signOut}) {
        SCOPED_TRACE(int(stop));
        if (stop == Stop::signOut)
            auth->restoreSession(); // signed in, so that signing out is a change
        auto model = makeModel(history);
        auto card = makeModel(history);
        Trace trace;
        trace.watch(*model);
        onStatus(*model, QStringLiteral("Downloading files (2/3)..."), [&] {
            switch (stop) {
            case Stop::ownClear: model->clearCourseData(); break;
            case Stop::otherClear: card->clearCourseData(); break;
            case Stop::clearAll: CourseContentStorage::shared().deleteAllCourses(); break;
            case Stop::signOut: auth->logout(); break;
            }
        });
        EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::stopped);
        EXPECT_FALSE(model->isSyncing());
        EXPECT_EQ(model->syncStatus(), QString());
        EXPECT_FALSE(QFileInfo::exists(coursePath(history, "sync_meta.json")));
        EXPECT_TRUE(trace.embedding.isEmpty());
        EXPECT_TRUE(requestsTo(apiPath(history, "/modules/")).empty());
        if (stop == Stop::signOut) {
            EXPECT_TRUE(QFileInfo::exists(coursePath(history, "assignments.json")));
            EXPECT_EQ(model->assignmentCount(), 12);
            signIn(QString::fromLatin1(acceptedToken));
        } else {
            EXPECT_FALSE(QFileInfo::exists(coursePath(history))) << "a write after the clear made the folder again";
            EXPECT_EQ(model->assignmentCount(), 0);
            EXPECT_EQ(model->storageSize(), QStringLiteral("0 KB"));
        }
        // The course can be synced again afterwards.
        auto again = makeModel(history);
        EXPECT_EQ(syncAndIngest(*again), CourseSyncOutcome::completed);
        CourseContentStorage::shared().deleteCourse(history);
        school.clearRequests();
    }
}

TEST_F(CourseSync, OneSyncAndOneIngestionPerCourseWhicheverViewModelAsks)
{
    auto hubModel = makeModel(history);
    auto cardModel = makeModel(history);
    Trace hubTrace, cardTrace;
    hubTrace.watch(*hubModel);
    cardTrace.watch(*cardModel);
    // The card asks while the hub's sync runs: it waits, showing the running sync's progress.
    std::optional<CourseSyncOutcome> cardOutcome;
    LogCapture log;
    onStatus(*hubModel, QStringLiteral("Fetching assignments..."), [&] {
        auto waiting = [](CourseContentViewModel *card, std::optional<CourseSyncOutcome> *outcome) -> QCoro::Task<void> {
            *outcome = co_await card->syncAll();
        };
        waiting(cardModel.get(), &cardOutcome);
        EXPECT_TRUE(cardModel->isSyncing());
        EXPECT_EQ(cardModel->syncStatus(), QStringLiteral("Fetching assignments..."));
    });
    EXPECT_EQ(sync(*hubModel), CourseSyncOutcome::completed);
    ASSERT_TRUE(waitUntil([&] { return cardOutcome.has_value(); }));
    EXPECT_EQ(*cardOutcome, CourseSyncOutcome::completed);
    EXPECT_EQ(log.linesContaining(QStringLiteral("🔄 [Content] Starting full sync for course 103")).size(), 1)
        << "one run for both";
    EXPECT_TRUE(cardTrace.statuses.contains(QStringLiteral("Downloading files (2/3)...")));
    EXPECT_EQ(cardModel->syncStatus(), QStringLiteral("Sync complete!"));
    EXPECT_EQ(cardModel->assignmentCount(), 12); // reloaded from what the hub's run stored
    // The card reads the record, in whole seconds.
    ASSERT_TRUE(cardModel->lastSynced().has_value() && hubModel->lastSynced().has_value());
    EXPECT_LE(hubModel->lastSynced()->toSecsSinceEpoch() - cardModel->lastSynced()->toSecsSinceEpoch(), 1);

    // The hub's run handed the course on; a second hand-off, from either, is skipped and leaves
    // the running ingestion's state alone.
    ASSERT_TRUE(waitUntil([&] { return hubModel->isEmbedding(); }));
    log.clear();
    QCoro::waitFor(cardModel->runDeepIngestion());
    QCoro::waitFor(hubModel->runDeepIngestion());
    EXPECT_FALSE(cardModel->isEmbedding());
    EXPECT_TRUE(hubModel->isEmbedding() || !CourseRunRegistry::shared().isIngesting(history));
    EXPECT_EQ(log.linesContaining(QStringLiteral("⏭️ [Content] Deep ingestion already running for course 103")).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !hubModel->isEmbedding(); }));
    EXPECT_TRUE(cardTrace.embedding.isEmpty());
    EXPECT_EQ(hubTrace.embedding, (QList<bool>{true, false}));
}

// When a finished sync's course goes to ingestion, and when it does not.
TEST_F(CourseSync, TheHandOffSkipsOnlyACourseWhoseIndexIsCurrent)
{
    const QDateTime synced = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    const auto record = [&](qint64 courseId) {
        CourseContentStorage::SyncMetadata meta;
        meta.lastSynced = synced;
        ASSERT_TRUE(CourseContentStorage::shared().saveSyncMetadata(meta, courseId).has_value());
    };
    // An index for the course, as an earlier ingestion leaves it.
    const auto index = [](qint64 courseId) {
        NormalizedContent item;
        item.id = QStringLiteral("page_intro");
        item.courseId = courseId;
        item.title = QStringLiteral("Intro");
        item.textContent = QStringLiteral("The French Revolution began in 1789 and changed Europe.");
        item.ingestedAt = QDateTime::currentDateTimeUtc();
        QCoro::waitFor(SemanticRetriever::shared().ingest({item}, courseId));
    };
    struct Case
    {
        const char *name;
        bool synced;
        std::optional<nlohmann::json> stamp;
        bool indexed;
        bool ingests;
    } cases[] = {
        {"never synced", false, "2026-03-01T12:00:00Z", true, true},
        {"never ingested", true, std::nullopt, true, true},
        {"ingested a second before the sync", true, "2026-03-01T11:59:59Z", true, true},
        {"ingested at the sync, index there", true, "2026-03-01T12:00:00Z", true, false},
        {"ingested after the sync, no index", true, "2026-03-01T13:00:00Z", false, true},
        {"a stamp that is a number", true, 1'900'000'000, true, true},
        {"a stamp that is not a date", true, "yesterday", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CourseContentStorage::shared().deleteAllCourses();
        QFile::remove(VectorStore::filePath(history));
        VectorStore::resetShared();
        if (c.synced)
            record(history);
        const QString key = QStringLiteral("lastEmbedded_103");
        DefaultsStore::standard().remove(key);
        if (c.stamp)
            DefaultsStore::standard().setJson(key, *c.stamp);
        if (c.indexed)
            index(history);
        auto model = makeModel(history);
        Trace trace;
        trace.watch(*model);
        LogCapture log;
        QCoro::waitFor(model->runDeepIngestion());
        EXPECT_EQ(!trace.embedding.isEmpty(), c.ingests);
        EXPECT_EQ(log.linesContaining(QStringLiteral("Deep ingestion already up-to-date for course 103")).size(),
                  c.ingests ? 0 : 1);
    }
}

} // namespace

// A model still reading its cache in the background (the Course Material tab's, the hub's
// automatic sync's) syncs as warm as one that has read it: it waits for the read, so unchanged
// pages are not fetched again and a current index is not rebuilt. One that goes while it waits
// ends its sync as stopped.
TEST_F(CourseSync, ASyncWaitsForACacheStillBeingRead)
{
    {
        auto first = makeModel(history);
        ASSERT_EQ(syncAndIngest(*first), CourseSyncOutcome::completed);
    }
    markIngested(history);
    school.clearRequests();

    auto gate = std::make_shared<QSemaphore>();
    CourseContentViewModel::cacheReadForTesting = [gate](qint64 courseId) {
        gate->acquire();
        return CachedCourseContent::read(courseId);
    };
    struct Reset
    {
        ~Reset() { CourseContentViewModel::cacheReadForTesting = nullptr; }
    } reset;

    auto reading = std::make_unique<CourseContentViewModel>(history, QStringLiteral("Course"), api, nullptr,
                                                            CourseContentViewModel::CacheLoad::inBackground);
    LogCapture log;
    // Started while the read is held: the sync waits for it.
    QCoro::Task<CourseSyncOutcome> run = reading->syncAll();
    gate->release();
    ASSERT_EQ(QCoro::waitFor(std::move(run)), CourseSyncOutcome::completed);
    EXPECT_TRUE(waitUntil([&] { return !reading->isHandingOff() && !reading->isEmbedding(); }));
    EXPECT_TRUE(requestsTo(apiPath(history, "/pages/welcome-to-modern-history")).empty());
    EXPECT_TRUE(requestsTo(apiPath(history, "/pages/primary-sources-guide")).empty());
    EXPECT_EQ(log.linesContaining(QStringLiteral("Deep ingestion already up-to-date for course 103")).size(), 1);

    auto going = std::make_unique<CourseContentViewModel>(history, QStringLiteral("Course"), api, nullptr,
                                                          CourseContentViewModel::CacheLoad::inBackground);
    QCoro::Task<CourseSyncOutcome> waiting = going->syncAll();
    going.reset();
    gate->release();
    EXPECT_EQ(QCoro::waitFor(std::move(waiting)), CourseSyncOutcome::stopped);
    CourseContentViewModel::cacheReadPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}
