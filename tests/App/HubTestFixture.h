// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A dashboard hub configured against an in-process demo school (real HTTP on a loopback port),
// with a fresh data/config root, a signed-in web session and hooks on the neighbours the hub
// drives (course-content syncs, the mail program). Pauses the Canvas client plans (throttle
// back-off, pacing) are recorded and move the school's clock instead of being waited for.

#include "App/Hub/DashboardViewModel.h"
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasThrottle.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "Dashboard/FocusSessionManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Platform/Workspace.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/HangTimeout.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// Direct access to the hub's published lists, for the figures and labels.
struct HubStateForTesting
{
    static void setCourses(DashboardViewModel &hub, QList<CanvasCourse> courses)
    {
        hub.setCourses(std::move(courses));
        hub.rebuildCourseNameMap();
    }
    static void setAssignments(DashboardViewModel &hub, QList<CanvasAssignment> assignments)
    {
        hub.setAllAssignments(std::move(assignments));
    }
    static void setSubmissions(DashboardViewModel &hub, QHash<qint64, CanvasSubmission> submissions)
    {
        hub.m_submissions = std::move(submissions);
    }
    static void setTeacherEmails(DashboardViewModel &hub, QHash<qint64, QString> emails)
    {
        hub.m_teacherEmails = std::move(emails);
    }
    static void setLoadComplete(DashboardViewModel &hub, bool complete) { hub.m_lastLoadComplete = complete; }
};

class HubTestFixture : public ::testing::Test
{
protected:
    static constexpr const char *acceptedToken = "demo-student-token";
    static constexpr const char *favoritesPath = "/api/v1/users/self/favorites/courses";
    static constexpr const char *profilePath = "/api/v1/users/self/profile";

    static std::string assignmentsPath(qint64 courseId)
    {
        return "/api/v1/courses/" + std::to_string(courseId) + "/assignments";
    }
    static std::string submissionsPath(qint64 courseId)
    {
        return "/api/v1/courses/" + std::to_string(courseId) + "/students/submissions";
    }

    void SetUp() override
    {
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        CanvasThrottle::resetForTesting();
        CanvasThrottle::pauseHookForTesting = [this](std::chrono::milliseconds pause) {
            m_pauses.push_back(pause);
            m_school.advanceClock(pause);
            return std::chrono::milliseconds(0);
        };
        ASSERT_GT(m_school.start(), 0);
        m_baseURL = QString::fromStdString(m_school.baseUrl());
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, m_baseURL);
        KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
        KeychainHelper::save(QString::fromLatin1(acceptedToken), QStringLiteral("canvas_access_token"));
        KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                             QStringLiteral("canvas_token_expiry"));
        m_auth = std::make_unique<CanvasAuthManager>();
        FocusSessionManager::shared().endSession();
        CourseContentViewModel::syncAllObserverForTesting = [this](qint64 courseId) { m_contentSyncs.append(courseId); };
        Workspace::shared().setOpener({[this](const QUrl &url) {
                                           m_opened.append(url);
                                           return true;
                                       },
                                       [](const QUrl &) { return true; }});
    }

    void TearDown() override
    {
        m_hub.reset();
        // What the hub left under way (background refreshes awaiting replies) ends with the network
        // session: each waiting request returns at once, and the refresh, finding no hub, stops.
        NetworkSession::setSharedForTesting(nullptr);
        CourseContentViewModel::syncAllObserverForTesting = nullptr;
        Workspace::shared().setOpener(Workspace::desktopOpener());
        m_auth.reset();
        m_school.stop();
        CanvasThrottle::pauseHookForTesting = nullptr;
        CanvasThrottle::resetForTesting();
        NetworkSession::setSharedForTesting(nullptr);
    }

    // A configured hub; the automatic sync waits `interval` between runs.
    DashboardViewModel &makeHub(std::chrono::milliseconds interval = std::chrono::hours(1))
    {
        m_hub = std::make_unique<DashboardViewModel>();
        m_hub->autoSyncIntervalForTesting = interval;
        m_hub->configure(m_auth.get());
        return *m_hub;
    }

    static QString submissionsFile(qint64 courseId)
    {
        return CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/')
             + CourseContentStorage::submissionsFileName;
    }

    // Waits for the refreshes a load starts and nobody awaits: every course's submissions saved
    // (the hub takes them in at the same moment) and every teacher's address in.
    void waitForBackgroundRefreshes(const DashboardViewModel &hub, QList<qint64> courses = {101, 102, 103},
                                    qsizetype teachers = 3)
    {
        for (qint64 id : courses)
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(submissionsFile(id)); }, hangTimeoutMs))
                << "the submissions of course " << id << " were never saved";
        EXPECT_TRUE(QTest::qWaitFor([&] { return hub.teacherEmails().size() >= teachers; }, hangTimeoutMs))
            << hub.teacherEmails().size() << " teachers' addresses";
    }

    // Sends a request of its own to the school and waits for the answer. The hub's requests go out
    // through the same client, in the order they were made: one the hub had started before this
    // has reached the school by now, so a request the school has not seen was never started.
    void roundTrip()
    {
        const HttpResponse reply
            = QCoro::waitFor(NetworkSession::shared().send(QNetworkRequest(QUrl(m_baseURL + "/sentinel"))));
        ASSERT_GT(reply.status, 0) << reply.errorString.toStdString();
        ASSERT_GT(requestCount("/sentinel"), 0u);
    }

    size_t requestCount(const std::string &path) const
    {
        size_t count = 0;
        for (const auto &request : m_school.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    static QList<qint64> courseIds(const QList<CanvasCourse> &courses)
    {
        QList<qint64> ids;
        for (const auto &course : courses)
            ids.append(course.id);
        return ids;
    }
    static QSet<qint64> assignmentCourses(const QList<CanvasAssignment> &assignments)
    {
        QSet<qint64> ids;
        for (const auto &assignment : assignments)
            ids.insert(assignment.courseId);
        return ids;
    }

    static demoschool::Fault status(int code, int times = -1)
    {
        demoschool::Fault fault;
        fault.status = code;
        fault.times = times;
        return fault;
    }
    // Canvas's throttle answer ("403 Forbidden (Rate Limit Exceeded)").
    static demoschool::Fault throttled(int times = -1)
    {
        demoschool::Fault fault;
        fault.throttle = true;
        fault.times = times;
        return fault;
    }

    TestEnvironment m_environment;
    demoschool::DemoSchoolServer m_school{demoschool::Options{}};
    QString m_baseURL;
    std::unique_ptr<CanvasAuthManager> m_auth;
    std::unique_ptr<DashboardViewModel> m_hub;
    QList<qint64> m_contentSyncs;
    QList<QUrl> m_opened;
    std::vector<std::chrono::milliseconds> m_pauses;
};
