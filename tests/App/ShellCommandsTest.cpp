// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The menu bar's rules: which "Account" items show, what the items post, and that hidden items'
// shortcuts do nothing.
#include "App/Hub/DashboardTab.h"
#include "App/Shell/AppCommands.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Workspace.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

struct Post
{
    QString name;
    QVariant object;
};

// Records every notification posted while it lives.
class PostRecorder
{
public:
    PostRecorder()
    {
        m_connection = QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted,
                                        [this](const QString &name, const QVariant &object) {
                                            posts.append({name, object});
                                        });
    }
    ~PostRecorder() { QObject::disconnect(m_connection); }
    QList<Post> posts;

private:
    QMetaObject::Connection m_connection;
};

} // namespace

TEST(ShellCommands, AccountMenuFollowsTheThreeConnections)
{
    struct Case { bool account, canvas, google; AccountMenuState expected; };
    // {syncData, syncGoogle, canvasGroup (separator + Disconnect), signOutGroup (separator + Sign Out)}
    const Case cases[] = {
        {false, false, false, {false, false, false, false}},
        // Signed out, the menu is empty whatever else is connected.
        {false, true, true, {false, false, false, false}},
        {true, false, false, {false, false, false, true}},
        // Google alone does not bring the Google item without Canvas.
        {true, false, true, {false, false, false, true}},
        {true, true, false, {true, false, true, true}},
        {true, true, true, {true, true, true, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AccountMenuState::forConnections(c.account, c.canvas, c.google), c.expected)
            << c.account << c.canvas << c.google;
}

TEST(ShellCommands, DisabledItemsPostNothing)
{
    TestEnvironment environment;
    AppCommands commands;
    commands.setGoogleConnected(false);
    PostRecorder recorder;

    // Signed out: neither sync fires.
    EXPECT_FALSE(commands.syncData());
    EXPECT_FALSE(commands.syncGoogleCalendar());
    // Canvas connected, Google not: Ctrl+Shift+G still does nothing.
    commands.setAccountSignedIn(true);
    commands.setCanvasConnected(true);
    EXPECT_FALSE(commands.syncGoogleCalendar());
    EXPECT_TRUE(recorder.posts.isEmpty());

    EXPECT_TRUE(commands.syncData());
    commands.setGoogleConnected(true);
    EXPECT_TRUE(commands.syncGoogleCalendar());
    ASSERT_EQ(recorder.posts.size(), 2);
    EXPECT_EQ(recorder.posts[0].name, NotificationCenter::syncDataRequested);
    EXPECT_FALSE(recorder.posts[0].object.isValid());
    EXPECT_EQ(recorder.posts[1].name, NotificationCenter::googleCalendarSyncRequested);
    EXPECT_FALSE(recorder.posts[1].object.isValid());
}

TEST(ShellCommands, NavigatePostsTheTabValueNotAnInteger)
{
    TestEnvironment environment;
    AppCommands commands;
    PostRecorder recorder;

    // Signed out, or signed in without Canvas, there is no main window to navigate.
    commands.navigate(2);
    commands.setAccountSignedIn(true);
    commands.navigate(2);
    EXPECT_FALSE(commands.navigationEnabled());
    EXPECT_TRUE(recorder.posts.isEmpty());

    commands.setCanvasConnected(true);
    EXPECT_TRUE(commands.navigationEnabled());
    commands.navigate(6);
    commands.navigate(2);
    commands.navigate(7);
    commands.navigate(-1);

    ASSERT_EQ(recorder.posts.size(), 2);
    for (const Post &post : recorder.posts) {
        EXPECT_EQ(post.name, NotificationCenter::navigateToTab);
        EXPECT_EQ(post.object.metaType(), QMetaType::fromType<DashboardTab>());
    }
    EXPECT_EQ(recorder.posts[0].object.value<DashboardTab>(), DashboardTab::settings);
    EXPECT_EQ(recorder.posts[1].object.value<DashboardTab>(), DashboardTab::courseMaterial);
}

TEST(ShellCommands, HelpItemsOpenTheSupportAddresses)
{
    TestEnvironment environment;
    QList<QUrl> opened;
    Workspace::shared().setOpener({[&](const QUrl &url) { opened.append(url); return true; }, {}});
    AppCommands commands;

    commands.sendFeedback();
    commands.openPrivacyPolicy();
    Workspace::shared().setOpener(Workspace::desktopOpener());

    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    EXPECT_EQ(opened[0].path(), "support@vemparisto.com");
    EXPECT_EQ(opened[0].query(QUrl::FullyEncoded), "subject=Vemparisto%20Feedback");
    EXPECT_EQ(opened[1].scheme(), "https");
    EXPECT_EQ(opened[1].path(), "/privacy");
}
