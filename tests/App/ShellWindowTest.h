// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The real main window for the shell's tests: the dashboard in a window of the smallest size,
// shown and active, offline, with items found by their names in the item tree.
#include "App/Shell/MainWindowController.h"
#include "App/Shell/OnboardingTour.h"
#include "OfflineServices.h"
#include "Platform/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "support/web/WebWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

class ShellWindowTest : public ::testing::Test
{
protected:
    // `tourCompleted` keeps the first-run tour from coming up over the window on its own.
    void open(bool tourCompleted)
    {
        DefaultsStore::standard().setBoolean(OnboardingTour::completedKey, tourCompleted);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.CanvasAuth
ApplicationWindow {
    width: 900; height: 600
    CanvasAuthManager { id: session }
    DashboardView { anchors.fill: parent; authManager: session }
})",
                          QUrl(QStringLiteral("qrc:/test/ShellWindowProbe.qml")));
        root.reset(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow *>(root.get());
        ASSERT_TRUE(window);
        controller = root->findChild<MainWindowController *>();
        ASSERT_TRUE(controller);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));
    }

    // By the item tree: list delegates are not found as object children.
    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }

    TestEnvironment environment;
    OfflineServices offline;
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    MainWindowController *controller = nullptr;
};
