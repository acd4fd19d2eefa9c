// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A Google Calendar manager pointed at the in-process Google stand-in over real HTTP, and a
// browser that walks the stand-in's consent page to the loopback redirect.
#include "Calendar/GoogleCalendarManager.h"
#include "Calendar/GoogleCalendarSettings.h"
#include "Canvas/CanvasAssignment.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Platform/SecretStore.h"
#include "fakes/FakeGoogle.h"
#include "support/HangTimeout.h"
#include "support/GoogleStandInEnvironment.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <thread>

namespace googletest {

template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = hangTimeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

inline CanvasAssignment assignment(qint64 id, const QString &dueAt, qint64 courseId = 7)
{
    CanvasAssignment a;
    a.id = id;
    a.name = QStringLiteral("Assignment %1").arg(id);
    a.courseId = courseId;
    a.dueAt = dueAt;
    a.htmlUrl = QStringLiteral("https://school.example/courses/%1/assignments/%2").arg(courseId).arg(id);
    return a;
}

// `count` assignments due on consecutive hours from 2030-01-01.
inline QList<CanvasAssignment> assignments(int count, qint64 firstId = 1000)
{
    QList<CanvasAssignment> out;
    const QDateTime first(QDate(2030, 1, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i)
        out.append(assignment(firstId + i, first.addSecs(3600 * i).toString(Qt::ISODate)));
    return out;
}

class GoogleFixture : public ::testing::Test
{
protected:
    GoogleFixture()
    {
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        retry.firstDelay = std::chrono::milliseconds(5);
        retry.maxDelay = std::chrono::milliseconds(50);
    }
    ~GoogleFixture() override
    {
        manager.reset();
        if (browser.joinable())
            browser.join();
        NetworkSession::setSharedForTesting(nullptr);
    }

    GoogleCalendarManager::Options options()
    {
        GoogleCalendarManager::Options o;
        o.openBrowser = [this](const QUrl &url) {
            opened.append(url);
            if (walkConsentPage)
                browse(url);
            return true;
        };
        o.retry = retry;
        if (clock)
            o.now = [this] { return *clock; };
        return o;
    }

    // A manager restored from a finished sign-in (tokens valid for an hour).
    GoogleCalendarManager &connected()
    {
        const auto [access, refresh] = google.issueTokens();
        accessToken = QString::fromStdString(access);
        SecretStore::shared().setValues({{GoogleCalendarManager::accessTokenKey, accessToken},
                                         {GoogleCalendarManager::refreshTokenKey, QString::fromStdString(refresh)}});
        const double now = clock ? *clock : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        DefaultsStore::standard().setStrings(
            {{GoogleCalendarManager::tokenExpiryKey, DefaultsStore::formatDecimal(now + 3600)},
             {GoogleCalendarManager::grantedScopeKey, GoogleCalendarSettings::requiredScopes.join(QLatin1Char(' '))}});
        manager = std::make_unique<GoogleCalendarManager>(options());
        return *manager;
    }

    // Plays the browser on another thread: the consent page, then the redirect to the loopback
    // listener (which answers on this thread's event loop).
    void browse(const QUrl &url)
    {
        if (browser.joinable())
            browser.join();
        browser = google.allowInBrowser(url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString());
    }

    std::shared_ptr<GoogleCalendarService> service() { return manager->calendarService(); }

    // The dedicated calendar's events whose private property names this assignment.
    int eventsFor(const std::string &calendarId, qint64 assignmentId)
    {
        int n = 0;
        for (const auto &event : google.events(calendarId)) {
            if (event.contains("extendedProperties")
                && event["extendedProperties"]["private"].value("vemparistoAssignmentId", "") == std::to_string(assignmentId))
                ++n;
        }
        return n;
    }

    std::string dedicatedCalendar()
    {
        for (const auto &id : google.calendarIds()) {
            if (google.calendar(id)->value("summary", "") == "Canvas Assignments")
                return id;
        }
        return {};
    }

    TestEnvironment env;
    FakeGoogle google;
    GoogleStandInEnvironment googleEnvironment{google};
    GoogleCalendarService::RetryPolicy retry;
    std::optional<double> clock;
    bool walkConsentPage = true;
    QList<QUrl> opened;
    std::thread browser;
    QString accessToken;
    std::unique_ptr<GoogleCalendarManager> manager;
};

} // namespace googletest
