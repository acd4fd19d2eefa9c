// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A demo school with its web sign-in on loopback, a fresh settings/secrets root and network
// session, and helpers that sign in through the school the way the sign-in browser would.

#include "support/Sentinels.h"
#include "support/HangTimeout.h"
#include "support/LogCapture.h"
#include "Canvas/CanvasThrottle.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/CanvasCookies.h"
#include "CanvasAuth/CookieArchive.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/LaunchFlags.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Platform/SecretStore.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

// Base fixture: each test gets its own demo school, network session and settings/secrets root,
// with helpers to sign in through the school and read what was stored.
class SessionTest : public ::testing::Test
{
protected:
    // Resets UI testing and installs a fresh network session before the school starts, so no jar
    // or flag carries over from an earlier test.
    void SetUp() override
    {
        LaunchFlags::setUITesting(false);
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        // Throttle pauses are recorded and let the school's clock run ahead, never waited for.
        CanvasThrottle::resetForTesting();
        // Installed before m_school is set, hence the null check; each pause is recorded, pushes
        // the school's clock forward by that amount, and returns zero so nothing actually waits.
        CanvasThrottle::pauseHookForTesting = [this](std::chrono::milliseconds pause) {
            m_pauses.push_back(pause);
            if (m_school)
                m_school->advanceClock(pause);
            return std::chrono::milliseconds(0);
        };
        m_school = std::make_unique<demoschool::DemoSchoolServer>(schoolOptions());
        // start() with no arguments picks a port and returns it; zero or less means the school did
        // not start.
        ASSERT_GT(m_school->start(), 0);
        ASSERT_FALSE(m_school->identityProviderUrl().empty());
        m_baseURL = QString::fromStdString(m_school->baseUrl());
        // Stores the base URL so managers and services built in a test talk to this school.
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, m_baseURL);
    }

    void TearDown() override
    {
        // Stops the school first, then clears the hook before resetting the throttle, and drops
        // the network session last.
        m_school->stop();
        CanvasThrottle::pauseHookForTesting = nullptr;
        CanvasThrottle::resetForTesting();
        NetworkSession::setSharedForTesting(nullptr);
        LaunchFlags::setUITesting(false);
    }

    // Virtual so derived fixtures can start from these options and add their own settings.
    virtual demoschool::Options schoolOptions() const
    {
        demoschool::Options options;
        options.today = "2026-03-02";
        return options;
    }

    struct WebSignIn
    {
        QString sessionCookie;
        QString csrfToken;
    };

    // Blocks until the reply arrives or hangTimeoutMs passes; the form content type is set only
    // when there is a body.
    static HttpResponse send(const QUrl &url, QByteArray method = "GET", QByteArray body = {})
    {
        QNetworkRequest request(url);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        HttpRequestOptions options;
        options.method = method;
        options.body = body;
        options.timeout = std::chrono::milliseconds(hangTimeoutMs);
        return QCoro::waitFor(NetworkSession::shared().send(request, options));
    }

    // Returns the first capture group, or an empty string when the pattern does not match.
    static QString firstMatch(const QByteArray &body, const QString &pattern)
    {
        return QRegularExpression(pattern).match(QString::fromUtf8(body)).captured(1);
    }

    // The school's whole web sign-in through the shared jar: /login → provider's form → ticket
    // posted back → dashboard.
    WebSignIn signInThroughSchool(const QString &username = QStringLiteral("student"))
    {
        // A new sign-in sheet starts without the school's cookies.
        for (const QNetworkCookie &cookie : canvasCookies())
            NetworkSession::shared().cookieJar().deleteCookie(cookie);
        // GET /login redirects to the identity provider, so the final URL's host must be the
        // provider's.
        const HttpResponse form = send(QUrl(m_baseURL + QStringLiteral("/login")));
        EXPECT_EQ(form.status, 200);
        EXPECT_TRUE(form.finalUrl.host() == QStringLiteral("127.0.0.2"));
        QUrlQuery credentials;
        credentials.addQueryItem(QStringLiteral("username"), username);
        credentials.addQueryItem(QStringLiteral("password"), QStringLiteral("student"));
        const HttpResponse answer = send(QUrl(QString::fromStdString(m_school->identityProviderUrl()) + QStringLiteral("/idp/login")),
                                         "POST", credentials.toString(QUrl::FullyEncoded).toLatin1());
        // The provider answers with a form carrying a hidden ticket field; without one, an empty
        // result comes back and its sessionCookie stays empty.
        const QString ticket = firstMatch(answer.body, QStringLiteral(R"re(name="ticket" value="([^"]+)")re"));
        if (ticket.isEmpty())
            return {};
        // Posting the percent-encoded ticket back sets the school's session cookie in the shared
        // jar.
        const HttpResponse dashboard = send(QUrl(m_baseURL + QStringLiteral("/login/callback")), "POST",
                                            "ticket=" + QUrl::toPercentEncoding(ticket));
        EXPECT_EQ(dashboard.status, 200);
        WebSignIn result;
        result.csrfToken = firstMatch(dashboard.body, QStringLiteral(R"re(<meta name="csrf-token" content="([^"]+)")re"));
        // Takes a Canvas cookie whose name contains "session"; if several match, the last one in
        // the jar wins.
        for (const QNetworkCookie &cookie : NetworkSession::shared().cookieJar().allCookies())
            if (cookie.name().contains("session") && CanvasCookies::isCanvasCookie(cookie))
                result.sessionCookie = QString::fromLatin1(cookie.value());
        return result;
    }

    // Signs in through the school and hands the session cookie to `manager`; waits for the check.
    bool loginWith(CanvasAuthManager &manager, const QString &token)
    {
        // The spy exists before the call, so an emission during loginWithSession() is not missed;
        // the result is the signal's first argument, or false on time-out.
        QSignalSpy finished(&manager, &CanvasAuthManager::loginFinished);
        manager.loginWithSession(token);
        if (!finished.wait(hangTimeoutMs))
            return false;
        return finished.front().front().toBool();
    }

    static bool waitForCheck(CanvasAuthManager &manager, QSignalSpy &spy)
    {
        Q_UNUSED(manager);
        // Returns at once if the check already finished, otherwise waits up to hangTimeoutMs; the
        // manager is not used.
        return !spy.isEmpty() || spy.wait(hangTimeoutMs);
    }

    // A new process: a fresh network session (empty jar), the same stored entries.
    void relaunch() { NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>()); }

    QList<QNetworkCookie> canvasCookies() const
    {
        return CanvasCookies::filter(NetworkSession::shared().cookieJar().allCookies());
    }

    // Returns copies of the recorded requests for the profile endpoint, in the order they arrived.
    std::vector<demoschool::RecordedRequest> profileRequests() const
    {
        std::vector<demoschool::RecordedRequest> found;
        for (auto &request : m_school->requests())
            if (request.path == "/api/v1/users/self/profile")
                found.push_back(request);
        return found;
    }

    // An empty optional means no entry is stored under that key.
    static std::optional<QString> entry(const QString &name) { return KeychainHelper::read(name); }

    // Declared first, so it is built before the other members and torn down after them.
    TestEnvironment m_environment;
    std::unique_ptr<demoschool::DemoSchoolServer> m_school;
    QString m_baseURL;
    std::vector<std::chrono::milliseconds> m_pauses;
};
