// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A demo school on a loopback port, a fresh data root, a REST client signed in to the school, the
// committed test vocabulary as the sentence embedding, no pauses between the sync's requests and
// an ingestion rate limiter that never waits, so a course syncs and ingests in a moment.

#include "App/Hub/DashboardViewModel.h"
#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Config/SecureConfig.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "Dashboard/CourseContentCardState.h"
#include "Ingestion/Engine/IngestionRateLimiter.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorStore.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/HangTimeout.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace CourseSyncTest {

// The token the demo school of these tests accepts.
inline constexpr const char *acceptedToken = "demo-student-token";

inline QCoro::Task<void> noWait(std::chrono::nanoseconds, std::shared_ptr<IngestionStop>)
{
    co_return;
}

// What a course's status line and progress went through, change by change.
struct Trace
{
    QStringList statuses;
    QList<double> progress;
    QList<bool> syncing;
    QList<bool> embedding; // every change of isEmbedding, with the sync flag at that moment
    QList<bool> syncingWhenEmbeddingStarted;

    void watch(CourseContentViewModel &model)
    {
        QObject::connect(&model, &CourseContentViewModel::syncStatusChanged, &model,
                         [this, &model] { statuses.append(model.syncStatus()); });
        QObject::connect(&model, &CourseContentViewModel::syncProgressChanged, &model,
                         [this, &model] { progress.append(model.syncProgress()); });
        QObject::connect(&model, &CourseContentViewModel::isSyncingChanged, &model,
                         [this, &model] { syncing.append(model.isSyncing()); });
        QObject::connect(&model, &CourseContentViewModel::isEmbeddingChanged, &model, [this, &model] {
            embedding.append(model.isEmbedding());
            if (model.isEmbedding())
                syncingWhenEmbeddingStarted.append(model.isSyncing());
        });
    }
};

// The session the REST client sends (a web session whose CSRF token is `token`).
inline void signInToSchool(const QString &token)
{
    KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
    KeychainHelper::save(token, QStringLiteral("canvas_access_token"));
    KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                         QStringLiteral("canvas_token_expiry"));
}

// This process as a student's app signed in to the school at `baseURL`, with the sync's and the
// ingestion's pauses gone, `outsideSite` counting as a site on the internet and the committed test
// vocabulary as the sentence embedding (unless `embedding` says otherwise): the signed-in session
// and the REST client.
inline std::pair<std::shared_ptr<CanvasAuthManager>, std::shared_ptr<CanvasAPIService>>
connectToSchool(const QString &baseURL, const QUrl &outsideSite,
                EmbeddingService::Loader embedding = EmbeddingService::fileLoader(
                    QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin")))
{
    NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{});
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, baseURL);
    signInToSchool(QString::fromLatin1(acceptedToken));
    auto auth = std::make_shared<CanvasAuthManager>();
    // A request ends with its reply: the limit only bounds a hang.
    auth->requestTimeout = std::chrono::milliseconds(hangTimeoutMs);
    auto api = std::make_shared<CanvasAPIService>(auth, baseURL);
    api->requestTimeout = std::chrono::milliseconds(hangTimeoutMs);

    CourseContentViewModel::setPacingForTesting(
        CourseContentViewModel::Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    CourseContentViewModel::setRateLimiterForTesting(
        std::make_shared<IngestionRateLimiter>(1.0 / 6.0, 3, IngestionRateLimiter::Clock(), &noWait));
    LinkedFileResolver::setPauseForTesting(std::chrono::milliseconds(0));
    LinkedFileResolver::setOutsideSiteForTesting(outsideSite);
    EmbeddingService::resetShared(std::move(embedding));
    VectorStore::resetShared();
    return {auth, api};
}

// The header of a course's card, as a collapsed card shows it: the phase of what runs, "Synced"
// (with the files the school does not share: "Synced · 1 file the school does not share"),
// "Sync failed", the word for a sync that did not finish ("Sync incomplete: 1 file missing",
// "Sync interrupted"), or nothing.
inline QString cardHeader(CourseContentCardState &card)
{
    card.applyPendingChanges();
    if (!card.activity().isEmpty())
        return card.activity();
    if (card.syncFailed())
        return QStringLiteral("Sync failed");
    if (card.syncIncomplete())
        return card.unfinishedText();
    if (!card.content() || !card.content()->lastSynced())
        return QString();
    return card.unsharedFiles().isEmpty() ? QStringLiteral("Synced") : QStringLiteral("Synced · ") + card.unsharedFiles();
}

// The rows of a card's Files section, by the name shown.
inline std::map<QString, QVariantMap> fileRows(CourseContentCardState &card)
{
    card.applyPendingChanges();
    std::map<QString, QVariantMap> rows;
    for (const QVariantMap &row : card.files()->rows())
        rows.emplace(row.value(QStringLiteral("name")).toString(), row);
    return rows;
}

// What a new launch of the app knows: the course folders and the settings, nothing of the runs
// before.
inline void restartApp()
{
    CourseRunRegistry::shared().forgetForTesting();
}

class SchoolFixture : public ::testing::Test
{
protected:
    static constexpr qint64 history = 103; // two pages, three files, a front page, no syllabus
    static constexpr qint64 biology = 101;

    static demoschool::Options schoolOptions()
    {
        demoschool::Options options;
        options.today = "2026-03-02";
        options.acceptedToken = acceptedToken;
        return options;
    }

    void SetUp() override
    {
        ASSERT_GT(school.start(), 0);
        baseURL = QString::fromStdString(school.baseUrl());
        std::tie(auth, api) =
            connectToSchool(baseURL, QUrl(QString::fromStdString(school.overlay().outsideSiteOrigin())));
    }

    void TearDown() override
    {
        waitUntil([] { return !anythingRuns(); });
        // How this test's runs ended is no later test's business: the registry outlives the test.
        restartApp();
        CourseContentViewModel::setPacingForTesting(std::nullopt);
        CourseContentViewModel::setRateLimiterForTesting(nullptr);
        CourseContentViewModel::setFileSizeCapForTesting(std::nullopt);
        LinkedFileResolver::setPauseForTesting(std::nullopt);
        LinkedFileResolver::setOutsideSiteForTesting(QUrl());
        EmbeddingService::resetShared();
        VectorStore::resetShared();
        api.reset();
        auth.reset();
        school.stop();
        SecureConfig::setEnvFileCandidatesForTesting(std::nullopt);
        NetworkSession::setSharedForTesting(nullptr);
    }

    static void signIn(const QString &token) { signInToSchool(token); }

    static bool anythingRuns()
    {
        const CourseRunRegistry &registry = CourseRunRegistry::shared();
        for (qint64 course : {101, 102, 103, 104, 105})
            if (registry.runningSync(course) || registry.isIngesting(course))
                return true;
        return false;
    }

    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = hangTimeoutMs)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    std::unique_ptr<CourseContentViewModel> makeModel(qint64 courseId, const QString &name = QStringLiteral("Course"))
    {
        return std::make_unique<CourseContentViewModel>(courseId, name, api);
    }

    CourseSyncOutcome sync(CourseContentViewModel &model) { return QCoro::waitFor(model.syncAll()); }

    // Syncs, then waits for the deep ingestion the sync handed the course to.
    CourseSyncOutcome syncAndIngest(CourseContentViewModel &model)
    {
        const CourseSyncOutcome outcome = sync(model);
        EXPECT_TRUE(waitUntil([&] { return !model.isHandingOff() && !model.isEmbedding(); }));
        return outcome;
    }

    QString coursePath(qint64 courseId, const QString &relative = QString()) const
    {
        const QString folder = environment.dataDir() + QStringLiteral("/courses/") + QString::number(courseId);
        return relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative;
    }

    static QByteArray readBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString readText(const QString &path) { return QString::fromUtf8(readBytes(path)); }

    QStringList entries(const QString &folder) const
    {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    std::vector<demoschool::RecordedRequest> requestsTo(const std::string &path) const
    {
        std::vector<demoschool::RecordedRequest> found;
        for (const auto &request : school.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }
    // The window's hub, signed in as this process is, its own automatic sync far off.
    std::unique_ptr<DashboardViewModel> makeHub() const
    {
        auto hub = std::make_unique<DashboardViewModel>();
        hub->autoSyncIntervalForTesting = std::chrono::hours(1);
        hub->configure(auth.get());
        return hub;
    }

    // "Sync Data" (Ctrl+R) on `hub`, the requests cleared first, until every run it started ended.
    void syncData(DashboardViewModel &hub)
    {
        school.clearRequests();
        QCoro::waitFor(hub.fullSync());
        EXPECT_TRUE(waitUntil([] { return !anythingRuns(); }));
    }

    // How often Canvas's file store was asked for the file since the requests were last cleared.
    int storeFetches(std::int64_t fileId) const
    {
        int count = 0;
        for (const auto &fetch : school.fileHostFetches())
            count += fetch.fileId == fileId;
        return count;
    }

    // Files whose bytes were asked for more than once since the requests were last cleared, with
    // how often: from the file store when it serves them, else from the school.
    std::string fetchedMoreThanOnce() const
    {
        std::map<std::int64_t, int> counts;
        if (school.fileHostOrigin().empty() || school.fileHostFetches().empty()) {
            for (const std::string &path : downloads())
                ++counts[std::stoll(path.substr(7))];
        }
        for (const auto &fetch : school.fileHostFetches())
            ++counts[fetch.fileId];
        std::string list;
        for (const auto &[id, count] : counts)
            if (count > 1)
                list += std::to_string(id) + " (" + std::to_string(count) + ") ";
        return list;
    }
    // Every request for file bytes ("/files/:id/download").
    std::vector<std::string> downloads() const
    {
        std::vector<std::string> paths;
        for (const auto &request : school.requests())
            if (request.path.rfind("/files/", 0) == 0 && request.path.ends_with("/download"))
                paths.push_back(request.path);
        return paths;
    }
    static std::string apiPath(qint64 courseId, const std::string &rest = {})
    {
        return "/api/v1/courses/" + std::to_string(courseId) + rest;
    }

    demoschool::SampleFile sampleFile(qint64 courseId, const std::string &displayName) const
    {
        for (const auto &file : school.sample().files)
            if (file.courseId == courseId && file.displayName == displayName)
                return file;
        ADD_FAILURE() << "no sample file " << displayName;
        return {};
    }

    TestEnvironment environment;
    demoschool::DemoSchoolServer school{schoolOptions()};
    QString baseURL;
    std::shared_ptr<CanvasAuthManager> auth;
    std::shared_ptr<CanvasAPIService> api;
};

} // namespace CourseSyncTest
