// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The app ended (SIGKILL) during a course sync, and during the indexing after one: each run is a
// child process of this test program, syncing a course of this process's demo school into this
// test's data folder, killed while the school holds one of its downloads, or while its ingestion
// embeds. Then the app as it starts again: the course's card, the toolbar and "Sync Data"
// (Ctrl+R) never take the course as synced or its index as complete; the next pass syncs (or
// indexes) the course whatever the age of its last sync, fetching each file once.
#include "CourseSyncTestSupport.h"

#include "App/Shell/SyncStatus.h"
#include "CourseContent/CachedCourseContent.h"
#include "CourseContent/CourseSyncProblem.h"
#include "Platform/SecretStore.h"

#include <QProcess>

#include <cstdio>
#include <mutex>
#include <thread>

using namespace CourseSyncTest;

namespace {

// Set in a child's environment: the school it syncs from. Unset, the children skip.
constexpr const char *schoolVariable = "VEMPARISTO_KILLED_RUN_SCHOOL";
constexpr const char *outsideSiteVariable = "VEMPARISTO_KILLED_RUN_OUTSIDE_SITE";
constexpr const char *courseVariable = "VEMPARISTO_KILLED_RUN_COURSE";

// A line for the parent, the moment it happens: a kill right after still leaves it.
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The committed test vocabulary, except that embedding never ends: the ingestion hangs where it
// builds the index, after saying so.
EmbeddingService::Loader embeddingThatHangs()
{
    return [] {
        auto encoder = EmbeddingService::fileLoader(QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin"))();
        if (encoder) {
            encoder->embed = [](QStringView) -> std::optional<SentenceVector> {
                static std::once_flag said;
                std::call_once(said, [] { say("INDEXING"); });
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            };
        }
        return encoder;
    };
}

// ---- The child: the app syncing one course, until it is killed ----

class KilledRunChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(schoolVariable))
            GTEST_SKIP() << "runs only as a child of the killed-run tests";
        // The parent's folders and settings (the environment names them); secrets of its own.
        DefaultsStore::setStandardForTesting(std::make_unique<DefaultsStore>(
            qEnvironmentVariable("VEMPARISTO_CONFIG_DIR") + QStringLiteral("/settings.json")));
        SecretStore::setSharedForTesting(std::make_unique<SecretStore>(SecretStore::Backend::Memory, QString()));
    }

    void syncUntilKilled(EmbeddingService::Loader embedding)
    {
        const auto [auth, api] = connectToSchool(qEnvironmentVariable(schoolVariable),
                                                 QUrl(qEnvironmentVariable(outsideSiteVariable)), std::move(embedding));
        CourseContentViewModel model(qEnvironmentVariableIntValue(courseVariable), QStringLiteral("World History"), api);
        say("SYNCING");
        QCoro::waitFor(model.syncAll());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isHandingOff(); }, hangTimeoutMs));
        say("ENDED");
    }
};

TEST_F(KilledRunChild, DISABLED_Sync)
{
    syncUntilKilled(EmbeddingService::fileLoader(QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin")));
}

TEST_F(KilledRunChild, DISABLED_SyncAndHangWhileIndexing)
{
    syncUntilKilled(embeddingThatHangs());
}

// ---- The tests ----

class KilledRun : public SchoolFixture
{
protected:
    void SetUp() override
    {
        SchoolFixture::SetUp();
        school.setFileHost(true);
    }

    // Runs the child `role` and kills it once `reached` holds; false when it ended before.
    bool killChildWhen(const QString &role, const std::function<bool(const QByteArray &output)> &reached)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(schoolVariable), baseURL);
        environment.insert(QString::fromLatin1(outsideSiteVariable),
                           QString::fromStdString(school.overlay().outsideSiteOrigin()));
        environment.insert(QString::fromLatin1(courseVariable), QString::number(history));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=KilledRunChild.DISABLED_") + role,
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        EXPECT_TRUE(child.waitForStarted(hangTimeoutMs));
        QByteArray output;
        waitUntil([&] {
            output += child.readAllStandardOutput();
            return reached(output) || child.state() == QProcess::NotRunning;
        });
        const bool killed = child.state() != QProcess::NotRunning;
        if (killed)
            child.kill();
        child.waitForFinished(hangTimeoutMs);
        output += child.readAllStandardOutput();
        EXPECT_TRUE(killed) << "the child ended on its own:\n" << output.toStdString();
        return killed;
    }

    // The app starts again: it reads the settings the child left, and knows nothing of its runs.
    void restartAfterTheChild()
    {
        DefaultsStore::setStandardForTesting(
            std::make_unique<DefaultsStore>(environment.configDir() + QStringLiteral("/settings.json")));
        signIn(QString::fromLatin1(acceptedToken));
        restartApp();
        VectorStore::resetShared();
    }

    // Whether the tutor's index of the course holds the item of this course file.
    bool indexHolds(qint64 courseId, std::int64_t fileId) const
    {
        return readText(VectorStore::filePath(courseId)).contains(QStringLiteral("\"file_%1\"").arg(fileId));
    }

    // "Sync Data" (Ctrl+R) in the window of a new launch, until every run it started has ended.
    std::unique_ptr<DashboardViewModel> syncDataAfterLaunch()
    {
        auto hub = makeHub();
        EXPECT_FALSE(hub->lastFullSyncDate().has_value()) << "a new launch knows of a last sync";
        syncData(*hub);
        return hub;
    }

    // A course synced (and indexed) a moment ago, and a file added on Canvas since.
    std::int64_t syncedWithANewFileSince()
    {
        {
            auto model = makeModel(history, QStringLiteral("World History"));
            EXPECT_EQ(syncAndIngest(*model), CourseSyncOutcome::completed);
        }
        return school.overlay().addFile(history, "Congress of Vienna.txt", "text/plain",
                                        "The Congress of Vienna redrew the map of Europe in 1815.\n");
    }
};

TEST_F(KilledRun, ASyncKilledWhileAFileDownloadsReadsAsInterruptedAndTheNextPassSyncsTheCourse)
{
    const std::int64_t added = syncedWithANewFileSince();
    school.holdFileDownloads(added);
    ASSERT_TRUE(killChildWhen(QStringLiteral("Sync"), [&](const QByteArray &) { return school.heldFileDownloads() > 0; }));
    school.releaseFileDownloads(added);
    restartAfterTheChild();

    // The card: not "Synced 1 minute ago" (the sync before), but interrupted, and why.
    auto model = makeModel(history, QStringLiteral("World History"));
    {
        CourseContentCardState card;
        card.setContent(model.get());
        EXPECT_EQ(cardHeader(card), QStringLiteral("Sync interrupted"));
        EXPECT_EQ(card.syncProblem(), CourseSyncProblem::interrupted);
    }
    EXPECT_TRUE(CourseRunRegistry::shared().lastSyncUnfinished(history));

    // "Sync Data": the course synced a minute ago is synced again, and the new file comes, once.
    const auto hub = syncDataAfterLaunch();
    EXPECT_FALSE(requestsTo(apiPath(history, "/modules")).empty()) << "Sync Data passed over the course";
    EXPECT_EQ(storeFetches(added), 1);
    EXPECT_EQ(fetchedMoreThanOnce(), std::string());
    EXPECT_TRUE(hub->lastFullSyncDate().has_value());
    EXPECT_FALSE(hub->errorMessage().has_value()) << hub->errorMessage().value_or(QString()).toStdString();
    CourseContentCardState card;
    card.setContent(model.get());
    EXPECT_TRUE(waitUntil([&] { return model->fileCount() == CachedCourseContent::listFiles(history).size(); }));
    EXPECT_EQ(cardHeader(card), QStringLiteral("Synced"));
    EXPECT_EQ(card.syncProblem(), QString());
    EXPECT_TRUE(fileRows(card).contains(QStringLiteral("Congress of Vienna.txt")));
    EXPECT_TRUE(indexHolds(history, added));
}

TEST_F(KilledRun, IndexingKilledAfterASyncSaysSoAndTheNextPassIndexesWhatTheSyncBrought)
{
    const std::int64_t added = syncedWithANewFileSince();
    const std::optional<QDateTime> stampBefore = makeModel(history)->lastEmbeddedDate();
    ASSERT_TRUE(stampBefore.has_value());
    ASSERT_TRUE(killChildWhen(QStringLiteral("SyncAndHangWhileIndexing"),
                              [](const QByteArray &output) { return output.contains("INDEXING\n"); }));
    restartAfterTheChild();

    // The sync completed, the indexing after it did not: the file is on disk and listed, the index
    // lacks it, its stamp is the one before the sync, and the card says the indexing did not
    // finish.
    auto model = makeModel(history, QStringLiteral("World History"));
    ASSERT_TRUE(model->lastSynced().has_value());
    EXPECT_EQ(model->lastEmbeddedDate(), stampBefore);
    EXPECT_FALSE(indexHolds(history, added));
    {
        CourseContentCardState card;
        card.setContent(model.get());
        EXPECT_EQ(cardHeader(card), QStringLiteral("Synced"));
        EXPECT_TRUE(fileRows(card).contains(QStringLiteral("Congress of Vienna.txt")));
        EXPECT_EQ(card.ingestionProblem(), CourseSyncProblem::ingestionUnfinished);
    }
    EXPECT_TRUE(CourseRunRegistry::shared().pendingIndex(history).has_value());

    // "Sync Data": the course's sync is fresh and is not run again, but its index is: it takes
    // the file in from the copy on disk, without downloading anything.
    const std::optional<QDateTime> synced = CourseContentStorage::shared().loadSyncMetadata(history)->lastSynced;
    const auto hub = syncDataAfterLaunch();
    EXPECT_TRUE(waitUntil([&] { return indexHolds(history, added) && !anythingRuns(); }))
        << "the index still lacks the file";
    EXPECT_EQ(CourseContentStorage::shared().loadSyncMetadata(history)->lastSynced, synced)
        << "a course synced a minute ago was synced again";
    EXPECT_EQ(storeFetches(added), 0);
    ASSERT_TRUE(model->lastEmbeddedDate().has_value());
    EXPECT_GE(*model->lastEmbeddedDate(), *model->lastSynced());
    EXPECT_FALSE(CourseRunRegistry::shared().pendingIndex(history).has_value());
    CourseContentCardState card;
    card.setContent(model.get());
    EXPECT_EQ(card.ingestionProblem(), QString());
}

} // namespace
