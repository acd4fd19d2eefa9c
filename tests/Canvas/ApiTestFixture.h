// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A demo school on a loopback port, a fresh settings/secrets root and network session, and a
// REST client signed in with a token the school accepts. Pauses the client plans (throttle
// back-off, pacing) are recorded and let the school's clock run ahead instead of being waited for.

#include "support/LogCapture.h"
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasThrottle.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <gtest/gtest.h>

class ApiTestFixture : public ::testing::Test
{
protected:
    static constexpr const char *acceptedToken = "demo-student-token";

    // The fixed date and the accepted token reach the school when m_school is constructed, before
    // SetUp runs.
    static demoschool::Options schoolOptions()
    {
        demoschool::Options options;
        options.today = "2026-03-02";
        options.acceptedToken = acceptedToken;
        return options;
    }

    void SetUp() override
    {
        // The shared network session and the throttle are reset before the hook is installed, so
        // no state from a previous test carries over; the hook's zero return stands in for the
        // real wait.
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        CanvasThrottle::resetForTesting();
        CanvasThrottle::pauseHookForTesting = [this](std::chrono::milliseconds pause) {
            m_pauses.push_back(pause);
            m_school.advanceClock(pause);
            return std::chrono::milliseconds(0);
        };
        // A failed ASSERT here returns from SetUp, so none of the later setup steps run.
        ASSERT_GT(m_school.start(), 0);
        m_baseURL = QString::fromStdString(m_school.baseUrl());
        // The base URL and the session are stored before the manager and service are created, so
        // both are built against this school and this token.
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, m_baseURL);
        storeSession(QStringLiteral("web_session"), QString::fromLatin1(acceptedToken), farExpiry());
        m_auth = std::make_unique<CanvasAuthManager>();
        // The service holds a raw pointer to m_auth; TearDown releases m_api first, and m_auth is
        // declared before m_api, so the manager outlives the service either way.
        m_api = std::make_shared<CanvasAPIService>(m_auth.get(), m_baseURL);
    }

    void TearDown() override
    {
        // The client is released before the school stops and the shared hooks are cleared, leaving
        // nothing that could reach this test's members after it ends.
        m_api.reset();
        m_school.stop();
        CanvasThrottle::pauseHookForTesting = nullptr;
        CanvasThrottle::resetForTesting();
        NetworkSession::setSharedForTesting(nullptr);
    }

    static QString farExpiry() { return DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0); }
    static QString expiryIn(double seconds)
    {
        // Unlike farExpiry, this keeps the fraction of the current second: expiryIn(3 * 3600)
        // gives now plus 10800 s to millisecond precision.
        return DefaultsStore::formatDecimal(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + seconds);
    }

    // Stores (or, for nullopt, removes) the session's mode, token and expiry.
    void storeSession(std::optional<QString> mode, std::optional<QString> token, std::optional<QString> expiry)
    {
        const std::pair<QString, std::optional<QString>> entries[] = {
            {QStringLiteral("canvas_auth_mode"), mode},
            {QStringLiteral("canvas_access_token"), token},
            {QStringLiteral("canvas_token_expiry"), expiry}};
        // A nullopt removes the entry, so a value saved earlier in the test cannot linger.
        for (const auto &[name, value] : entries) {
            if (value)
                KeychainHelper::save(*value, name);
            else
                KeychainHelper::remove(name);
        }
    }

    // Matches the recorded path exactly, so a prefix such as /api/v1/courses does not count
    // requests to deeper paths.
    std::vector<demoschool::RecordedRequest> requestsTo(const std::string &path) const
    {
        std::vector<demoschool::RecordedRequest> found;
        for (auto &request : m_school.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    TestEnvironment m_environment;
    demoschool::DemoSchoolServer m_school{schoolOptions()};
    QString m_baseURL;
    std::unique_ptr<CanvasAuthManager> m_auth;
    std::shared_ptr<CanvasAPIService> m_api;
    // Filled by the pause hook in the order the client planned its pauses.
    std::vector<std::chrono::milliseconds> m_pauses;
};
