// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings screen loads under the offscreen platform without a single QML warning, shows its
// sections and opens its confirmations.
#include "support/TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const char *const hostQml = R"(
import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.CanvasAuth

ApplicationWindow {
    width: 900
    height: 700
    visible: true
    CanvasAuthManager { id: canvasSession }
    SettingsContentView {
        objectName: "settings"
        anchors.fill: parent
        authManager: canvasSession
    }
}
)";

// Every visible text item below `item`.
void collectTexts(QQuickItem *item, QStringList &texts)
{
    if (!item || !item->isVisible())
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && text.canConvert<QString>() && !text.toString().isEmpty())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

} // namespace

TEST(SettingsScreenSmoke, LoadsWithoutWarningsAndShowsItsSections)
{
    TestEnvironment environment;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    engine.loadData(hostQml, QUrl(QStringLiteral("qrc:/test/SettingsHost.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    auto *screen = window->findChild<QQuickItem *>(QStringLiteral("settings"));
    ASSERT_NE(screen, nullptr);
    QTest::qWait(50); // one round of layout

    QStringList texts;
    collectTexts(screen, texts);
    // The two identities each under their own heading, with the control that ends it.
    for (const char *expected : {"Settings", "Vemparisto Account", "Sign Out of Vemparisto", "Canvas Account",
                                 "Canvas", "Disconnect Canvas", "System Calendar", "Notifications",
                                 "Assignment reminders", "Grade updates", "Sync", "Auto-sync interval", "30 min",
                                 "Data", "Cache size", "Clear Cache & Re-sync", "Support",
                                 "Send Feedback", "Privacy Policy", "Delete Account"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(texts.contains(QStringLiteral("Google Calendar"))); // placeholder client: section left out
    EXPECT_FALSE(texts.contains(QStringLiteral("\u2026")));            // the size was read when shown
    EXPECT_FALSE(texts.contains(QStringLiteral("Logout")));

    for (const char *name : {"clearCacheDialog", "disconnectGoogleDialog", "deleteAccountDialog"}) {
        QObject *dialog = screen->findChild<QObject *>(QString::fromUtf8(name));
        ASSERT_NE(dialog, nullptr) << name;
        QMetaObject::invokeMethod(dialog, "open");
        QTest::qWait(10);
        EXPECT_TRUE(dialog->property("visible").toBool()) << name;
        QMetaObject::invokeMethod(dialog, "close");
    }
    QTest::qWait(10);

    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}
