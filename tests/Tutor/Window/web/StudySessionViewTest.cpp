// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study-session window around a live demo-school page: its header, the panes that come and
// go, the dividers and its pictures in both appearances.

#include "App/e2e/ScreenCapture.h"
#include "BrowserHarness.h"
#include "WebWait.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

QQuickItem *item(BrowserHarness &harness, const char *name)
{
    return findItem(harness.window()->contentItem(), QString::fromLatin1(name));
}

bool shown(QQuickItem *item)
{
    return item && item->isVisible() && item->width() > 0;
}

QObject *studyView(BrowserHarness &harness)
{
    return harness.window()->property("studyView").value<QObject *>();
}

// Drags the divider horizontally by `dx` points in small steps.
void drag(QQuickWindow *window, QQuickItem *divider, int dx)
{
    const QPoint start = divider->mapToScene(QPointF(divider->width() / 2, divider->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, start + QPoint(dx * i / steps, 0), 10);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0), 10);
}

} // namespace

TEST(StudySessionView, LoadsWithoutWarningsAndShowsTheHeadersState)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    EXPECT_EQ(item(harness, "pageTitle")->property("text").toString(), QStringLiteral("Loading..."));
    EXPECT_FALSE(shown(item(harness, "pageHost")));
    EXPECT_FALSE(shown(item(harness, "openInBrowserButton")));
    EXPECT_FALSE(shown(item(harness, "contextToggle"))); // no links, no toggle
    EXPECT_FALSE(item(harness, "backButton")->isEnabled());

    const std::string page = "/courses/" + std::to_string(harness.courseId()) + "/pages/" + harness.pageSlug();
    ASSERT_TRUE(harness.open(harness.schoolUrl(page)));
    ASSERT_TRUE(waitUntil([&] { return !harness.session().extractedLinks().isEmpty(); }));
    EXPECT_EQ(item(harness, "pageHost")->property("text").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(shown(item(harness, "openInBrowserButton")));
    // The page's links open the sidebar by themselves.
    EXPECT_TRUE(shown(item(harness, "contextToggle")));
    EXPECT_TRUE(studyView(harness)->property("isContextSidebarVisible").toBool());
    EXPECT_TRUE(shown(item(harness, "contextDivider")));
    EXPECT_TRUE(harness.session().canGoBack()); // the sign-in pages came first
    EXPECT_TRUE(item(harness, "backButton")->isEnabled());

    // Closed by the student, it stays closed for the same page; a page without links closes it.
    QMetaObject::invokeMethod(item(harness, "contextToggle"), "clicked");
    EXPECT_FALSE(studyView(harness)->property("isContextSidebarVisible").toBool());
    EXPECT_FALSE(shown(item(harness, "contextDivider")));
    harness.session().setExtractedLinks({});
    EXPECT_FALSE(shown(item(harness, "contextToggle")));
    harness.session().setExtractedLinks({PageLink{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("a")}});
    EXPECT_TRUE(studyView(harness)->property("isContextSidebarVisible").toBool());

    // Hiding the chat frees its width for the browser.
    EXPECT_TRUE(shown(item(harness, "chatColumn")));
    QMetaObject::invokeMethod(item(harness, "chatToggle"), "clicked");
    EXPECT_FALSE(harness.session().isChatVisible());
    EXPECT_FALSE(shown(item(harness, "chatColumn")));
    QMetaObject::invokeMethod(item(harness, "chatToggle"), "clicked");
    EXPECT_TRUE(shown(item(harness, "chatColumn")));

    QMetaObject::invokeMethod(item(harness, "exitButton"), "clicked");
    EXPECT_EQ(harness.window()->property("closeRequests").toInt(), 1);
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

TEST(StudySessionView, TheChatDividerFollowsThePointerWithinItsBounds)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    harness.window()->resize(1440, 900);
    QTest::qWait(200);
    QQuickItem *divider = item(harness, "chatDivider");
    ASSERT_TRUE(shown(divider));
    QObject *view = studyView(harness);
    EXPECT_EQ(view->property("chatWidth").toDouble(), 360.0);
    drag(harness.window(), divider, -50);
    EXPECT_NEAR(view->property("chatWidth").toDouble(), 410.0, 1.0);
    drag(harness.window(), divider, -300);
    EXPECT_EQ(view->property("chatWidth").toDouble(), 520.0);
    QTest::qWait(50);
    drag(harness.window(), divider, 300);
    EXPECT_EQ(view->property("chatWidth").toDouble(), 280.0);
    QTest::qWait(50);
    EXPECT_NEAR(item(harness, "chatColumn")->width(), 280.0, 1.0);
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

TEST(StudySessionView, PicturesOfTheWindowOnADemoAssignment)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    const std::string page = "/courses/" + std::to_string(harness.courseId()) + "/assignments/" + std::to_string(harness.assignmentId());
    ASSERT_TRUE(harness.open(harness.schoolUrl(page)));
    ASSERT_TRUE(waitUntil([&] { return !harness.session().isExtractingContent(); }));
    QTest::qWait(2700); // after the re-read
    ScreenCapture(harness.window()).capture(QStringLiteral("study-session"));
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}
