// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study-session window around a live demo-school page: its header, the panes that come and
// go, the dividers and its pictures in both appearances.

#include "App/e2e/ScreenCapture.h"
#include "BrowserHarness.h"
#include "BrowserPictures.h"
#include "Tutor/Window/StudyWindowRules.h"
#include "WebWait.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <cmath>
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

bool holdsText(QQuickItem *item, const QString &text)
{
    if (item->property("text").toString() == text)
        return true;
    for (QQuickItem *child : item->childItems())
        if (holdsText(child, text))
            return true;
    return false;
}

bool shown(QQuickItem *item)
{
    return item && item->isVisible() && item->width() > 0;
}

QObject *studyView(BrowserHarness &harness)
{
    return harness.window()->property("studyView").value<QObject *>();
}

// Drags the divider horizontally by `dx` points in small steps, from where the last frame drew it.
void drag(QQuickWindow *window, QQuickItem *divider, int dx)
{
    ASSERT_TRUE(waitForNextFrame(*window));
    // The handle takes its height from its row once the row is laid out.
    ASSERT_TRUE(waitUntil([&] { return divider->height() > 0; })) << "the divider was never laid out";
    const QPoint start = centreInWindow(*window, divider);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, start + QPoint(dx * i / steps, 0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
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

    // Signed in, the school returns to the page that asked; a second page gives the browser a way back.
    const std::string course = "/courses/" + std::to_string(harness.courseId());
    ASSERT_TRUE(harness.open(harness.schoolUrl(course + "/assignments/" + std::to_string(harness.assignmentId()))));
    ASSERT_TRUE(harness.open(harness.schoolUrl(course + "/pages/" + harness.pageSlug())));
    ASSERT_TRUE(waitUntil([&] { return !harness.session().extractedLinks().isEmpty(); }));
    EXPECT_EQ(item(harness, "pageHost")->property("text").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(shown(item(harness, "openInBrowserButton")));
    // The page's links open the sidebar by themselves.
    EXPECT_TRUE(shown(item(harness, "contextToggle")));
    EXPECT_TRUE(studyView(harness)->property("isContextSidebarVisible").toBool());
    ASSERT_TRUE(waitUntil([&] { return studyView(harness)->property("sidebarReveal").toDouble() == 1.0; }));
    EXPECT_TRUE(shown(item(harness, "contextDivider")));
    EXPECT_TRUE(harness.session().canGoBack());
    EXPECT_TRUE(item(harness, "backButton")->isEnabled());

    // Closed by the student, it stays closed for the same page: it slides away rather than
    // vanishing, and the browser takes its width.
    QQuickItem *browserPane = item(harness, "canvasWebBrowser");
    // The shown panes and the browser share the row.
    const auto paneWidths = [&] {
        double sum = 0;
        for (const char *name : {"contextPair", "chatPair"})
            if (shown(item(harness, name)))
                sum += item(harness, name)->width();
        return sum;
    };
    // Once the row has been laid out again: the browser within these widths, the rest the panes'.
    const auto laidOut = [&](double minimum, double maximum) {
        return waitUntil([&] {
            return browserPane->width() >= minimum && browserPane->width() <= maximum
                   && std::abs(browserPane->width() + paneWidths() - harness.window()->width()) <= 2.0;
        });
    };
    // At the smallest window the panes give way so the page stays readable.
    const double wide = harness.window()->width();
    const auto panesBeside = [&](bool sidebar, bool chat) {
        return StudyWindowRules::fittedPaneWidths(wide - (sidebar ? 12 : 0) - (chat ? 12 : 0),
                                                  StudyWindowRules::defaultContextWidth,
                                                  StudyWindowRules::defaultChatWidth, sidebar, chat);
    };
    const auto pageBeside = [&](bool sidebar, bool chat = true) {
        const StudyWindowRules::PaneWidths panes = panesBeside(sidebar, chat);
        return wide - (sidebar ? 12 + panes.context : 0) - (chat ? 12 + panes.chat : 0);
    };
    ASSERT_TRUE(laidOut(pageBeside(true) - 1, pageBeside(true) + 1)) << browserPane->width();
    EXPECT_GE(browserPane->width(), StudyWindowRules::minPageWidth - 1);
    const double browserWithSidebar = browserPane->width();
    QMetaObject::invokeMethod(item(harness, "contextToggle"), "clicked");
    EXPECT_FALSE(studyView(harness)->property("isContextSidebarVisible").toBool());
    EXPECT_TRUE(shown(item(harness, "contextDivider"))) << "hidden without its animation";
    ASSERT_TRUE(waitUntil([&] { return !shown(item(harness, "contextDivider")); }));
    EXPECT_TRUE(laidOut(pageBeside(false) - 1, pageBeside(false) + 1)) << browserPane->width();

    // Shown again, it comes back at its width; a page without links takes it away at once.
    QMetaObject::invokeMethod(item(harness, "contextToggle"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return studyView(harness)->property("sidebarReveal").toDouble() == 1.0; }));
    EXPECT_TRUE(laidOut(browserWithSidebar - 2, browserWithSidebar + 2)) << browserPane->width();
    harness.session().setExtractedLinks({});
    EXPECT_FALSE(shown(item(harness, "contextToggle")));
    EXPECT_FALSE(shown(item(harness, "contextDivider")));
    EXPECT_EQ(studyView(harness)->property("sidebarReveal").toDouble(), 0.0);
    harness.session().setExtractedLinks({PageLink{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("a")}});
    EXPECT_TRUE(studyView(harness)->property("isContextSidebarVisible").toBool());
    EXPECT_TRUE(waitUntil([&] { return studyView(harness)->property("sidebarReveal").toDouble() == 1.0; }));

    // Hiding the chat frees its width for the browser, over the same ease; showing it restores
    // the pane at its last width.
    EXPECT_TRUE(shown(item(harness, "chatColumn")));
    QMetaObject::invokeMethod(item(harness, "chatToggle"), "clicked");
    EXPECT_FALSE(harness.session().isChatVisible());
    EXPECT_TRUE(shown(item(harness, "chatColumn"))) << "hidden without its animation";
    ASSERT_TRUE(waitUntil([&] { return !shown(item(harness, "chatColumn")); }));
    EXPECT_TRUE(laidOut(pageBeside(true, false) - 1, pageBeside(true, false) + 1)) << browserPane->width();
    QMetaObject::invokeMethod(item(harness, "chatToggle"), "clicked");
    EXPECT_TRUE(harness.session().isChatVisible());
    ASSERT_TRUE(waitUntil([&] { return studyView(harness)->property("chatReveal").toDouble() == 1.0; }));
    EXPECT_TRUE(shown(item(harness, "chatColumn")));
    EXPECT_EQ(item(harness, "chatColumn")->width(), panesBeside(true, true).chat);
    EXPECT_TRUE(laidOut(browserWithSidebar - 2, browserWithSidebar + 2)) << browserPane->width();

    QMetaObject::invokeMethod(item(harness, "exitButton"), "clicked");
    EXPECT_EQ(harness.window()->property("closeRequests").toInt(), 1);
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

TEST(StudySessionView, TheChatDividerFollowsThePointerWithinItsBounds)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    ASSERT_TRUE(resizeAndDraw(*harness.window(), QSize(1440, 900)));
    ASSERT_TRUE(waitUntil([&] { return studyView(harness)->property("chatReveal").toDouble() == 1.0; }));
    QQuickItem *divider = item(harness, "chatDivider");
    ASSERT_TRUE(shown(divider));
    QObject *view = studyView(harness);
    EXPECT_EQ(view->property("chatWidth").toDouble(), 360.0);
    drag(harness.window(), divider, -50);
    EXPECT_NEAR(view->property("chatWidth").toDouble(), 410.0, 1.0);
    drag(harness.window(), divider, -300);
    EXPECT_EQ(view->property("chatWidth").toDouble(), 520.0);
    drag(harness.window(), divider, 300);
    EXPECT_EQ(view->property("chatWidth").toDouble(), 280.0);
    // The column takes its width when the row is laid out again, before the next frame.
    ASSERT_TRUE(waitForNextFrame(*harness.window()));
    EXPECT_NEAR(item(harness, "chatColumn")->width(), 280.0, 1.0);
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

TEST(StudySessionView, LoadSelectedStartsTheLinkPassWithTheSelectedLinks)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    ASSERT_TRUE(resizeAndDraw(*harness.window(), QSize(1440, 900)));
    const std::string page = "/courses/" + std::to_string(harness.courseId()) + "/assignments/" + std::to_string(harness.assignmentId());
    ASSERT_TRUE(harness.open(harness.schoolUrl(page)));
    ASSERT_TRUE(waitUntil([&] { return harness.session().extractedLinks().size() >= 3; }));
    StudySessionViewModel &session = harness.session();
    // No selection, no button.
    EXPECT_FALSE(shown(item(harness, "loadSelectedButton")));

    QStringList chosen;
    for (const PageLink &link : session.extractedLinks())
        if (link.href.contains(u"/pages/") && chosen.size() < 2)
            chosen.append(link.id);
    ASSERT_EQ(chosen.size(), 2);
    for (const QString &id : chosen)
        session.toggleLinkSelection(id);
    ASSERT_TRUE(waitUntil([&] { return studyView(harness)->property("sidebarReveal").toDouble() == 1.0; }));
    QQuickItem *load = nullptr;
    ASSERT_TRUE(waitUntil([&] { return shown(load = item(harness, "loadSelectedButton")); }));
    EXPECT_TRUE(holdsText(load, QStringLiteral("Load 2 selected")));
    // The footer's layout places the button at its next polish, done before the next frame; a
    // click aimed before then (a slow build gets there first) misses it.
    ASSERT_TRUE(waitForNextFrame(*harness.window()));

    // A hidden page has 20 s to load, which two busy cores can take; that limit is not what this
    // test checks.
    session.hiddenPageTimeout = std::chrono::milliseconds(hangTimeoutMs);
    // The student clicks it.
    QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, centreInWindow(*harness.window(), load));
    EXPECT_TRUE(session.isFetchingLinks());
    for (const PageLink &link : session.extractedLinks())
        EXPECT_EQ(link.isFetching, chosen.contains(link.id)) << link.href.toStdString();
    EXPECT_FALSE(shown(item(harness, "loadSelectedButton"))); // the bar shows its progress instead

    ASSERT_TRUE(waitUntil([&] { return !session.isFetchingLinks(); }));
    for (const PageLink &link : session.extractedLinks()) {
        SCOPED_TRACE(link.href.toStdString());
        EXPECT_EQ(link.fetchedContent.has_value(), chosen.contains(link.id));
        EXPECT_FALSE(link.fetchError.has_value());
    }
    EXPECT_EQ(session.linkedPagesContext().count(u"--- Content from: "), 2);
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

TEST(StudySessionView, PicturesOfTheWindowOnADemoAssignment)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    const std::string page = "/courses/" + std::to_string(harness.courseId()) + "/assignments/" + std::to_string(harness.assignmentId());
    ASSERT_TRUE(harness.open(harness.schoolUrl(page)));
    ASSERT_TRUE(waitUntil([&] { return !harness.session().isExtractingContent(); }));
    ASSERT_TRUE(harness.waitForReRead()); // what the pictures show is the page as read again
    captureBrowserPictures(harness, QStringLiteral("study-session"));
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

// The session covers the main window below its menu bar (26): at the smallest window, with the
// sidebar and the chat beside the page, every header control and the question field lie inside
// the window, and the page title gives way with an ellipsis rather than pushing them out.
TEST(StudySessionView, EveryControlLiesInsideTheSmallestWindow)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    ASSERT_TRUE(resizeAndDraw(*harness.window(), QSize(900, 600 - 26)));
    const std::string page = "/courses/" + std::to_string(harness.courseId()) + "/pages/" + harness.pageSlug();
    ASSERT_TRUE(harness.open(harness.schoolUrl(page)));
    ASSERT_TRUE(waitUntil([&] { return studyView(harness)->property("sidebarReveal").toDouble() == 1.0; }));
    ASSERT_TRUE(waitUntil([&] { return studyView(harness)->property("chatReveal").toDouble() == 1.0; }));
    ASSERT_TRUE(waitForNextFrame(*harness.window())); // laid out as the reveals left it
    QQuickItem *area = harness.window()->contentItem();
    for (const char *name : {"exitButton", "backButton", "forwardButton", "pageTitle", "pageHost", "openInBrowserButton",
                             "contextToggle", "chatToggle", "themeButton", "questionField", "sendButton"}) {
        SCOPED_TRACE(name);
        QQuickItem *control = item(harness, name);
        ASSERT_TRUE(shown(control));
        const QRectF box = control->mapRectToItem(area, control->boundingRect());
        EXPECT_TRUE(QRectF(0, 0, area->width(), area->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
            << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    }
    QQuickItem *title = item(harness, "pageTitle");
    EXPECT_LE(title->property("contentWidth").toDouble(), title->width() + 0.5);
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}
