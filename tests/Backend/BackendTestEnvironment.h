// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A backend stand-in on a free loopback port for the tests of the backend clients:
// a fresh data/config root (TestEnvironment), $VEMPARISTO_BACKEND_URL pointing at the stand-in,
// fast password hashing, a clock the test can move forward, and a fresh shared AuthService
// (no restore at creation, no browser). Everything is put back when the object dies.
//
//   class MyTest : public ::testing::Test { protected: BackendTestEnvironment env; };
//   env.signIn();                       // registers, verifies and logs in through AuthService
//   env.server().injectFault("/v1/ai/chat", backend::Fault::withStatus(503));

#include "Backend/AuthService.h"
#include "Platform/NetworkSession.h"
#include "backend/BackendServer.h"
#include "support/HangTimeout.h"
#include "support/StandInAccountService.h"
#include "support/TestEnvironment.h"

#include <httplib.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class BackendTestEnvironment
{
public:
    static inline const QString defaultEmail = QStringLiteral("student@example.edu");
    static inline const QString defaultPassword = QStringLiteral("correct horse 1");

    // `adjust` may change the stand-in's options (lifetimes, limits, provider) before it starts.
    // Waits until the account service has no request running.
    void waitForIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !auth().isLoading(); }, hangTimeoutMs));
    }

    // Sends a request of its own to the stand-in and waits for the answer. The clients' requests
    // go out through the same network session in the order they were made: one started before
    // this has reached the stand-in by now, so a request the stand-in has not seen was never sent.
    void roundTrip()
    {
        const HttpResponse reply
            = QCoro::waitFor(NetworkSession::shared().send(QNetworkRequest(QUrl(baseUrl() + QStringLiteral("/sentinel")))));
        EXPECT_GT(reply.status, 0) << reply.errorString.toStdString();
    }

    // How many requests the stand-in has seen for `path`.
    int requestsTo(const std::string &path) const
    {
        int count = 0;
        for (const auto &request : m_server->requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    explicit BackendTestEnvironment(std::function<void(backend::Options &)> adjust = {})
        : m_previousBackendUrl(qgetenv("VEMPARISTO_BACKEND_URL"))
    {
        backend::Options options;
        options.outboxDir = (m_files.path() + QStringLiteral("/outbox")).toStdString();
        options.passwordIterations = 1000;
        options.logRequests = false;
        options.recordRequests = true; // requestsTo() and the tests read what the clients sent
        options.clock = [offset = m_clockOffset] {
            return std::chrono::system_clock::now() + std::chrono::seconds(offset->load());
        };
        if (adjust)
            adjust(options);
        m_server = std::make_unique<backend::BackendServer>(options);
        const int port = m_server->start();
        EXPECT_GT(port, 0) << "the backend stand-in did not start";
        qputenv("VEMPARISTO_BACKEND_URL", QByteArray::fromStdString(m_server->baseUrl()));

        useStandInAccountService();
    }

    ~BackendTestEnvironment()
    {
        AuthService::setSharedForTesting(nullptr);
        // Idle keep-alive connections would hold the stand-in's shutdown until they time out.
        NetworkSession::shared().manager().clearConnectionCache();
        m_server->stop();
        if (m_previousBackendUrl.isEmpty())
            qunsetenv("VEMPARISTO_BACKEND_URL");
        else
            qputenv("VEMPARISTO_BACKEND_URL", m_previousBackendUrl);
    }

    BackendTestEnvironment(const BackendTestEnvironment &) = delete;
    BackendTestEnvironment &operator=(const BackendTestEnvironment &) = delete;

    backend::BackendServer &server() { return *m_server; }
    AuthService &auth() { return AuthService::shared(); }
    TestEnvironment &files() { return m_environment; }
    // "http://127.0.0.1:<port>/v1"
    QString baseUrl() const { return QString::fromStdString(m_server->baseUrl()); }

    // Moves the stand-in's clock (token expiry, day boundaries) without waiting.
    void advanceClock(std::chrono::seconds by) { *m_clockOffset += by.count(); }

    // The last code the stand-in mailed to `email` (empty when none).
    QString codeFor(const QString &email) const
    {
        const auto code = m_server->lastCodeFor(email.toStdString());
        return code ? QString::fromStdString(*code) : QString();
    }

    // Registers, verifies with the mailed code and leaves the shared AuthService signed in.
    // Returns false (with a test failure) when any step did not work.
    bool signIn(const QString &email = defaultEmail, const QString &password = defaultPassword)
    {
        AuthService &service = auth();
        QCoro::waitFor(service.registerAccount(email, password));
        const QString code = codeFor(email);
        EXPECT_FALSE(code.isEmpty()) << "no verification code mailed";
        QCoro::waitFor(service.verifyEmail(email, code));
        EXPECT_TRUE(service.isAuthenticated()) << service.errorMessage().value_or(QString()).toStdString();
        return service.isAuthenticated();
    }

private:
    TestEnvironment m_environment;
    QTemporaryDir m_files;
    std::shared_ptr<std::atomic<long long>> m_clockOffset = std::make_shared<std::atomic<long long>>(0);
    std::unique_ptr<backend::BackendServer> m_server;
    QByteArray m_previousBackendUrl;
};
