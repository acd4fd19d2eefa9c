// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A second demo run: the demo school comes back on the same port with the sign-ins it kept in its
// sessions file, and the app restores the stored session and syncs without a new sign-in.
#include "SessionTestFixture.h"

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasCourse.h"

#include <QTemporaryDir>

namespace {

using ProfileCheck = CanvasAuthManager::ProfileCheck;

class SessionRelaunchTest : public SessionTest
{
protected:
    demoschool::Options schoolOptions() const override
    {
        demoschool::Options options = SessionTest::schoolOptions();
        options.sessionsFile = m_sessionsFile;
        return options;
    }

    QTemporaryDir m_folder;
    std::string m_sessionsFile = (m_folder.path() + QStringLiteral("/sessions.json")).toStdString();
};

TEST_F(SessionRelaunchTest, ASecondRunRestoresTheSessionAndSyncs)
{
    ASSERT_TRUE(m_school->keepsWebSessionsInFile());
    const WebSignIn web = signInThroughSchool();
    {
        CanvasAuthManager first;
        ASSERT_TRUE(loginWith(first, web.sessionCookie));
    }

    // Both stop; both start again: the school on its port with its sessions file, the app with
    // its stored session and nothing else.
    const int port = m_school->port();
    m_school->stop();
    m_school = std::make_unique<demoschool::DemoSchoolServer>(schoolOptions());
    ASSERT_EQ(m_school->start("127.0.0.1", port), port);
    relaunch();

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    ASSERT_TRUE(waitForCheck(manager, checked));
    EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Verified);
    EXPECT_TRUE(manager.isAuthenticated());
    EXPECT_FALSE(manager.sessionExpired());

    auto api = std::make_shared<CanvasAPIService>(&manager, AppConfigStore::currentBaseURL());
    const auto courses = QCoro::waitFor(api->fetchCourses(true));
    ASSERT_TRUE(courses.has_value()) << courses.error().message().toStdString();
    EXPECT_FALSE(courses->isEmpty());
}

TEST_F(SessionRelaunchTest, WithoutItsSessionsTheRestartedSchoolAsksForANewSignIn)
{
    const WebSignIn web = signInThroughSchool();
    {
        CanvasAuthManager first;
        ASSERT_TRUE(loginWith(first, web.sessionCookie));
    }
    const int port = m_school->port();
    m_school->stop();
    m_sessionsFile.clear(); // memory only, as the demo school ran before
    m_school = std::make_unique<demoschool::DemoSchoolServer>(schoolOptions());
    ASSERT_EQ(m_school->start("127.0.0.1", port), port);
    relaunch();

    CanvasAuthManager manager(CanvasAuthManager::RestoreStoredSession);
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    ASSERT_TRUE(waitForCheck(manager, checked));
    EXPECT_EQ(checked.front().front().value<ProfileCheck>(), ProfileCheck::Unauthorized);
    EXPECT_TRUE(manager.sessionExpired());
}

} // namespace
