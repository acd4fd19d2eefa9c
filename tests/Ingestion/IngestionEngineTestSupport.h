// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A demo school on a loopback port with its outside site, a fresh data root, a REST client
// signed in to the school, the committed test vocabulary as the sentence embedding, and a rate
// limiter on a fake clock, so that runs are paced without waiting real seconds.

#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Config/SecureConfig.h"
#include "Ingestion/Engine/CourseIngestionEngine.h"
#include "Ingestion/Engine/IngestionRateLimiter.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Ingestion/Transcription/GeminiOCRService.h"
#include "Ingestion/Transcription/OCRCache.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorStore.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/DemoSchoolServer.h"
#include "fakes/GeminiStandIn.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace IngestionTest {

// Time that moves only when the limiter sleeps.
struct FakeTime
{
    // The clock starts one hour in rather than at zero; the rate limiter tests measure their
    // stamps from this same one-hour origin.
    std::chrono::nanoseconds now{std::chrono::hours(1)};
    // Each requested wait is appended in order, so a test can read the most recent one from the
    // back or count how many waits a run caused.
    std::vector<std::chrono::nanoseconds> sleeps;

    // The returned lambda captures this, so the FakeTime must outlive any limiter given the clock;
    // in EngineFixture, time is declared before limiter and so is destroyed after it.
    IngestionRateLimiter::Clock clock()
    {
        return [this] { return now; };
    }
    IngestionRateLimiter::Sleep sleep()
    {
        return [this](std::chrono::nanoseconds duration, std::shared_ptr<IngestionStop>) -> QCoro::Task<void> {
            // The pointer is passed as a coroutine parameter, so it is kept in the coroutine
            // frame; a capture would live only as long as the lambda object. The stop token is
            // ignored, so a stop never cuts a fake wait short.
            return advance(this, duration);
        };
    }
    // Completes without suspending, so an awaiting acquire carries straight on with the clock
    // already moved.
    static QCoro::Task<void> advance(FakeTime *time, std::chrono::nanoseconds duration)
    {
        time->sleeps.push_back(duration);
        // For example, now at 1h and a 0.5 s wait leaves now at 1h + 0.5 s and sleeps holding {0.5
        // s}.
        time->now += duration;
        co_return;
    }
};

// Starts the demo school, points the shared network session, config base URL and keychain at it,
// and builds an authenticated API service for each test.
class SchoolFixture : public ::testing::Test
{
protected:
    // Also saved as the access token in SetUp, so the school accepts the fixture's requests.
    static constexpr const char *acceptedToken = "demo-student-token";

    static demoschool::Options schoolOptions()
    {
        demoschool::Options options;
        options.today = "2026-03-02";
        options.acceptedToken = acceptedToken;
        return options;
    }

    // A failed ASSERT returns from SetUp early, leaving everything after it unset. The keychain
    // and base URL are written before the auth manager and API service are built from them.
    void SetUp() override
    {
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        SecureConfig::setEnvFileCandidatesForTesting(QStringList{});
        ASSERT_GT(school.start(), 0);
        baseURL = QString::fromStdString(school.baseUrl());
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, baseURL);
        const auto save = [](const char *name, const QString &value) { KeychainHelper::save(value, QString::fromLatin1(name)); };
        save("canvas_auth_mode", QStringLiteral("web_session"));
        save("canvas_access_token", QString::fromLatin1(acceptedToken));
        // 3,153,600,000 s is 100 years of 365 days, so the expiry lies a century after now.
        save("canvas_token_expiry", DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0));
        auth = std::make_shared<CanvasAuthManager>();
        api = std::make_shared<CanvasAPIService>(auth, baseURL);
        LinkedFileResolver::setPauseForTesting(std::chrono::milliseconds(0));
        LinkedFileResolver::setOutsideSiteForTesting(QUrl(QString::fromStdString(school.overlay().outsideSiteOrigin())));
    }

    // Restores each testing hook to its default, roughly in the reverse order of SetUp, and drops
    // the fixture's API service before the school stops.
    void TearDown() override
    {
        LinkedFileResolver::setPauseForTesting(std::nullopt);
        LinkedFileResolver::setOutsideSiteForTesting(QUrl());
        api.reset();
        school.stop();
        SecureConfig::setEnvFileCandidatesForTesting(std::nullopt);
        NetworkSession::setSharedForTesting(nullptr);
    }

    std::vector<demoschool::RecordedRequest> requestsTo(const std::string &path) const
    {
        std::vector<demoschool::RecordedRequest> found;
        // Matches the whole path exactly and copies the matches in the order the school recorded
        // them.
        for (auto &request : school.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    // Every request for file bytes ("/files/:id/download").
    std::vector<std::string> downloads() const
    {
        std::vector<std::string> paths;
        // rfind starting at 0 matches only at the start, so "/files/12/download" counts but
        // "/api/v1/courses/5/files/12/download" does not.
        for (const auto &request : school.requests())
            if (request.path.rfind("/files/", 0) == 0 && request.path.ends_with("/download"))
                paths.push_back(request.path);
        return paths;
    }

    // coursePath(101, "/modules") gives "/api/v1/courses/101/modules".
    static std::string coursePath(std::int64_t courseId, const std::string &rest = {})
    {
        return "/api/v1/courses/" + std::to_string(courseId) + rest;
    }

    TestEnvironment environment;
    // Built from schoolOptions when the fixture is constructed, before SetUp starts it.
    demoschool::DemoSchoolServer school{schoolOptions()};
    QString baseURL;
    std::shared_ptr<CanvasAuthManager> auth;
    std::shared_ptr<CanvasAPIService> api;
};

class EngineFixture : public SchoolFixture
{
protected:
    void SetUp() override
    {
        SchoolFixture::SetUp();
        // The shared embedding is rebuilt from the committed vocabulary file for each test, and
        // TearDown resets it.
        EmbeddingService::resetShared(EmbeddingService::fileLoader(QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin")));
        VectorStore::resetShared();
        // PDFs whose mathematics the text layer lost go to the stand-in Gemini, never the real one.
        standIn.emplace(environment.dataDir());
        // One request per 1/6 s with a burst of 3: three acquires go at once and a fourth waits,
        // moving only the fake clock.
        limiter = std::make_shared<IngestionRateLimiter>(1.0 / 6.0, 3, time.clock(), time.sleep());
        engine = makeEngine();
        // The handler appends to reports; run clears them first, so reports hold only the latest
        // run.
        engine->setProgressHandler([this](const IngestionProgress &progress) { reports.push_back(progress); });
    }

    void TearDown() override
    {
        // The engine is dropped first because it holds the API service, limiter and other shared
        // pieces.
        engine.reset();
        standIn.reset();
        EmbeddingService::resetShared();
        VectorStore::resetShared();
        SchoolFixture::TearDown();
    }

    // Each call builds a fresh parser registry, categorizer and storage, but all engines made here
    // share one API service and one limiter, and so one request window.
    std::shared_ptr<CourseIngestionEngine> makeEngine(std::int64_t maxFileSize = CourseIngestionEngine::defaultMaxFileSize)
    {
        return std::make_shared<CourseIngestionEngine>(api, std::make_shared<DefaultParserRegistry>(),
                                                       std::make_shared<RuleBasedCategorizer>(),
                                                       std::make_shared<IngestionStorage>(), limiter, maxFileSize);
    }

    std::expected<CourseSyncReport, IngestionFailure> run(std::int64_t courseId, const QString &name = QStringLiteral("Course"))
    {
        reports.clear();
        // Blocks until the ingest task finishes and returns its report or its failure.
        return QCoro::waitFor(engine->ingest(courseId, name));
    }

    QString courseFile(std::int64_t courseId, const QString &name) const
    {
        // For example, course 101 and "parsed_content.json" give
        // <dataDir>/ingestion/101/parsed_content.json.
        return environment.dataDir() + QStringLiteral("/ingestion/") + QString::number(courseId) + QLatin1Char('/') + name;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    nlohmann::json readJson(const QString &path) const
    {
        const QByteArray bytes = readAll(path);
        // With exceptions off, malformed or empty input does not throw.
        return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }

    // The parsed items by id, as saved.
    std::map<std::string, nlohmann::json> savedItems(std::int64_t courseId) const
    {
        std::map<std::string, nlohmann::json> items;
        for (const auto &item : readJson(courseFile(courseId, QStringLiteral("parsed_content.json"))))
            items[item.at("id").get<std::string>()] = item;
        return items;
    }

    // The course's index as written: chunk id -> text.
    std::map<std::string, std::string> indexEntries(std::int64_t courseId) const
    {
        std::map<std::string, std::string> entries;
        const nlohmann::json file = readJson(VectorStore::filePath(courseId));
        // Accepts either an object holding an "entries" list or a bare list.
        const nlohmann::json &list = file.is_object() && file.contains("entries") ? file.at("entries") : file;
        for (const auto &entry : list)
            entries[entry.value("chunkId", entry.value("id", ""))] = entry.value("text", "");
        return entries;
    }

    std::optional<GeminiStandIn> standIn;
    FakeGemini &gemini() { return standIn->gemini; }
    FakeTime time;
    std::shared_ptr<IngestionRateLimiter> limiter;
    std::shared_ptr<CourseIngestionEngine> engine;
    std::vector<IngestionProgress> reports;
};

} // namespace IngestionTest
