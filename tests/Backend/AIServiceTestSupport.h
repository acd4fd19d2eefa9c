// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// An AIService wired to a signed-in account on the backend stand-in, with the back-off waits,
// the analytics events and the cache clock taken over by the test: waits are recorded and return
// at once, events are recorded instead of sent, and the clock moves only when the test says so.
#include "Backend/AIService.h"
#include "BackendTestEnvironment.h"
#include "support/HttpClientWaits.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <vector>

struct RecordedEvent
{
    QString name;
    QVariantMap properties;
};

inline QCoro::Task<void> finishAtOnce()
{
    co_return;
}

inline AIRequestConfig testConfig(QString backendConfig = QStringLiteral("chat"), double responseCacheTTL = 0,
                                  std::int64_t maxRetries = 3, double timeout = 60,
                                  std::optional<RoutingMetadata> routing = std::nullopt)
{
    return AIRequestConfig{4096,  0.7,   false, responseCacheTTL, false, maxRetries, timeout, AIProviderOverride::appDefault,
                           ModelTier::appDefault, std::nullopt, std::move(backendConfig), std::move(routing)};
}

class AIServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.signIn());
        service = std::make_unique<AIService>(collaborators());
    }

    AIService::Collaborators collaborators()
    {
        AIService::Collaborators c;
        c.trackEvent = [this](const QString &name, const QVariantMap &properties) {
            events.push_back({name, properties});
        };
        c.wait = [this](std::chrono::milliseconds duration) {
            waits.push_back(duration);
            if (onWait)
                onWait();
            return finishAtOnce();
        };
        c.clock = [now = now] { return *now; };
        return c;
    }

    QString chat(const QString &system, const QList<AIChatMessage> &messages, const AIRequestConfig &config)
    {
        return QCoro::waitFor(service->chat(system, messages, config));
    }
    QString studyTool(const QString &system, const QString &user, const AIRequestConfig &config)
    {
        return QCoro::waitFor(service->studyTool(system, user, config));
    }

    // The requests the stand-in saw on one endpoint ("/ai/chat", "/auth/refresh").
    std::vector<backend::RecordedRequest> requestsTo(const std::string &endpoint)
    {
        std::vector<backend::RecordedRequest> matching;
        for (auto &request : env.server().requests()) {
            if (request.path == "/v1" + endpoint)
                matching.push_back(std::move(request));
        }
        return matching;
    }
    std::size_t countTo(const std::string &endpoint) { return requestsTo(endpoint).size(); }

    // What the stand-in answers to `body` on `endpoint` when asked directly.
    std::string directAnswer(const std::string &endpoint, const nlohmann::json &body)
    {
        httplib::Client client("127.0.0.1", env.server().port());
        waitOnlyForHangs(client);
        const std::string token = env.auth().storedAccessToken().value_or(QString()).toStdString();
        const auto result = client.Post(("/v1" + endpoint).c_str(), {{"Authorization", "Bearer " + token}},
                                        body.dump(), "application/json");
        EXPECT_TRUE(result && result->status == 200);
        const auto reply = nlohmann::json::parse(result ? result->body : std::string(), nullptr, false);
        return reply.is_object() ? reply.value("content", std::string()) : std::string();
    }

    void advanceClock(std::chrono::steady_clock::duration by) { *now += by; }

    BackendTestEnvironment env;
    std::unique_ptr<AIService> service;
    std::vector<RecordedEvent> events;
    std::vector<std::chrono::milliseconds> waits;
    std::function<void()> onWait; // runs inside each back-off wait, before the next attempt
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
};
