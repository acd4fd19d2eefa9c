// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Settings chosen while a study session is open (Navigate → Settings, Ctrl+6) comes in front of
// the session, so that Delete Account can be reached; the session stays open and comes back with
// any other tab. The session's layer holds a web view, so this runs with the web programs.
#include "App/Hub/DashboardTab.h"
#include "App/Hub/DashboardViewModel.h"
#include "App/ScreenPictures.h"
#include "App/ShellWindowTest.h"
#include "Platform/NotificationCenter.h"
#include "support/QuickClicks.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QQuickItem *layerOf(QQuickItem *item, const char *type)
{
    if (QByteArray(item->metaObject()->className()).startsWith(type))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = layerOf(child, type))
            return found;
    return nullptr;
}

// The nearest item above `item` that scrolls.
QQuickItem *scrollerOf(QQuickItem *item)
{
    for (QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem())
        if (parent->property("contentHeight").isValid() && parent->property("contentY").isValid())
            return parent;
    return nullptr;
}

class SettingsOverStudySession : public ShellWindowTest
{
protected:
    void SetUp() override { open(true); }
};

} // namespace

TEST_F(SettingsOverStudySession, DeleteAccountCanBeReachedWhileASessionIsOpen)
{
    controller->hub()->openStudySessionForURL(QUrl(QStringLiteral("http://127.0.0.1:9/courses/1/pages/intro")),
                                              QStringLiteral("Intro"), std::nullopt);
    ASSERT_TRUE(controller->studySessionShown());
    QQuickItem *layer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        layer = layerOf(window->contentItem(), "StudySessionLayer");
        return layer && layer->isVisible() && layer->childItems().first()->x() == 0;
    }));
    QObject *session = controller->hub()->activeStudySessionVM();

    // As the Navigate menu and its shortcut do.
    NotificationCenter::shared().post(NotificationCenter::navigateToTab, QVariant::fromValue(DashboardTab::settings));
    EXPECT_FALSE(controller->studySessionShown());
    EXPECT_EQ(controller->hub()->activeStudySessionVM(), session) << "the session stays open";
    ASSERT_TRUE(waitUntil([&] { return !layer->isVisible(); })) << "the session still covers Settings";

    QQuickItem *button = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (button = item(QStringLiteral("deleteAccountButton"))) != nullptr; }));
    ASSERT_TRUE(scrollerOf(button)) << "Settings scrolls";
    // Scrolled into view as a student would, and clicked on a pixel inside both it and the window.
    clickItem(*window, button);
    QObject *dialog = root->findChild<QObject *>(QStringLiteral("deleteAccountDialog"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); })) << "the click did not reach Delete Account";
    keepScreenPictures(*window, QStringLiteral("settings-delete-account-with-study-session-open"));
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));

    // Any other tab: the session comes back as it was.
    controller->selectTab(0);
    EXPECT_TRUE(controller->studySessionShown());
    EXPECT_EQ(controller->hub()->activeStudySessionVM(), session);
    EXPECT_TRUE(waitUntil([&] { return layer->isVisible() && layer->childItems().first()->x() == 0; }));
    controller->closeStudySession();
}
