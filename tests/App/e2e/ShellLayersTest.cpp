// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window-wide layers above the tabs (the practice exam and the study session): once one is
// dismissed, the window beneath takes the very next click, while the layer is still fading away.
// The study session's layer holds a web view, so these run with the web programs.
#include "App/Hub/DashboardViewModel.h"
#include "PracticeExam/PracticeExamViewModel.h"
#include "App/ShellWindowTest.h"

#include <QQuickItem>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The layer by its QML type (they have no names of their own to find them by).
QQuickItem *layerItem(QQuickItem *item, const char *type)
{
    if (QByteArray(item->metaObject()->className()).startsWith(type))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = layerItem(child, type))
            return found;
    return nullptr;
}

struct Layer
{
    const char *name;
    const char *itemClass;
    std::function<void(MainWindowController &)> show;
    std::function<bool(const MainWindowController &)> shown;
    std::function<void(MainWindowController &)> dismiss;
};

const Layer layers[] = {
    {"practice exam", "PracticeExamOverlay",
     [](MainWindowController &c) { c.hub()->practiceExamVM()->setPhase({PracticeExamPhase::Kind::generating, 0, {}}); },
     [](const MainWindowController &c) { return c.practiceExamShown(); },
     [](MainWindowController &c) { c.dismissPracticeExam(); }},
    {"study session", "StudySessionLayer",
     [](MainWindowController &c) {
         c.hub()->openStudySessionForURL(QUrl(QStringLiteral("http://127.0.0.1:9/courses/1/pages/intro")),
                                         QStringLiteral("Intro"), std::nullopt);
     },
     [](const MainWindowController &c) { return c.studySessionShown(); },
     [](MainWindowController &c) { c.closeStudySession(); }},
};

class ShellLayers : public ShellWindowTest
{
protected:
    void SetUp() override { open(true); }
};

} // namespace

TEST_F(ShellLayers, TheWindowBeneathTakesTheFirstClickAfterALayerIsDismissed)
{
    int tab = 0;
    for (const Layer &layer : layers) {
        SCOPED_TRACE(layer.name);
        const int target = tab == 0 ? 1 : 0;
        QQuickItem *row = item(QStringLiteral("sidebarRow%1").arg(target));
        ASSERT_TRUE(row);
        // A row of its own for the click while the layer is up: two clicks on one spot would make a
        // double click.
        QQuickItem *other = item(QStringLiteral("sidebarRow2"));
        ASSERT_TRUE(other);
        layer.show(*controller);
        ASSERT_TRUE(layer.shown(*controller));
        // Once the layer has come in and covers the window, a click on the sidebar goes nowhere.
        QQuickItem *cover = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            cover = layerItem(window->contentItem(), layer.itemClass);
            return cover && cover->isVisible() && cover->childItems().first()->opacity() == 1
                && cover->childItems().first()->x() == 0;
        }));
        const QPoint centre = centreOf(row);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(other));
        QCoreApplication::processEvents();
        EXPECT_EQ(controller->selectedTabIndex(), tab) << "a click went through the layer";

        layer.dismiss(*controller);
        ASSERT_FALSE(layer.shown(*controller));
        ASSERT_TRUE(cover->isVisible()) << "the layer should still be fading away";
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_TRUE(waitUntil([&] { return controller->selectedTabIndex() == target; }))
            << "the first click after dismissal was lost to the layer leaving";
        tab = controller->selectedTabIndex();
        EXPECT_TRUE(waitUntil([&] { return !cover->isVisible(); }));
    }
}
