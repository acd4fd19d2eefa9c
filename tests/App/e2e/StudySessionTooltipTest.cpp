// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A tooltip of the window beneath closes when the study session opens over it, and the control
// under the pointer does not bring it back while the session covers it. The session's layer holds
// a web view, so this runs with the web programs.
#include "App/Hub/DashboardViewModel.h"
#include "App/ShellWindowTest.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QQuickItem *firstOfClass(QQuickItem *item, const char *className)
{
    // A QML type's class is "Name_QMLTYPE_n"; a control of a style's also inherits its C++ class.
    if (QByteArray(item->metaObject()->className()).startsWith(className) || item->inherits(className))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = firstOfClass(child, className))
            return found;
    return nullptr;
}

// The control's own tooltip ("ToolTip.visible" of the control).
bool tooltipShown(QQuickItem *control)
{
    QQmlExpression shown(qmlContext(control), control, QStringLiteral("ToolTip.visible"));
    return shown.evaluate().toBool();
}

using StudySessionTooltip = ShellWindowTest;

} // namespace

TEST_F(StudySessionTooltip, ClosesWhenTheSessionOpensOverIt)
{
    open(true);
    // The toolbar's first button, the appearance button, has a tooltip.
    QQuickItem *toolbar = firstOfClass(window->contentItem(), "DashboardToolbar");
    ASSERT_TRUE(toolbar);
    QQuickItem *button = firstOfClass(toolbar, "QQuickToolButton");
    ASSERT_TRUE(button);
    ASSERT_TRUE(waitForSceneAtRest(*window));
    const QPoint centre = centreInWindow(*window, button);
    // From elsewhere first: a pointer an earlier test left resting on that spot enters nothing.
    QTest::mouseMove(window, QPoint(2, window->height() - 2));
    QTest::mouseMove(window, centre);
    ASSERT_TRUE(waitUntil([&] { return tooltipShown(button); })) << "hovering shows no tooltip";

    controller->hub()->openStudySessionForURL(QUrl(QStringLiteral("http://127.0.0.1:9/courses/1/pages/intro")),
                                              QStringLiteral("Intro"), std::nullopt);
    ASSERT_TRUE(controller->studySessionShown());
    EXPECT_TRUE(waitUntil([&] { return !tooltipShown(button); })) << "the tooltip stays over the session";

    // The pointer moves over the session: the control beneath is no longer hovered.
    QTest::mouseMove(window, centre + QPoint(3, 1));
    EXPECT_TRUE(waitUntil([&] { return !button->property("hovered").toBool(); }));
    EXPECT_FALSE(tooltipShown(button));

    controller->closeStudySession();
}
