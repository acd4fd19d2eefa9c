// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings screen loads under the offscreen platform without a single QML warning, shows its
// sections and opens its confirmations.
#include "App/Settings/DataRemovalNotice.h"
#include "App/Shell/SessionEndConfirmation.h"
#include "CanvasAuth/KeychainHelper.h"
#include "ScreenPictures.h"
#include "support/TestEnvironment.h"
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"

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
    SessionEndDialog {}
    NoticeDialog {
        objectName: "dataRemovalNotice"
        notice: DataRemovalNotice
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

// The screen in a window of its own, with the window's question before a session ends; fails the
// test on any QML warning.
class SettingsScreenSmoke : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeychainHelper::save(QStringLiteral("session-cookie-value"), QStringLiteral("canvas_access_token"));
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        engine.loadData(hostQml, QUrl(QStringLiteral("qrc:/test/SettingsHost.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        screen = window->findChild<QQuickItem *>(QStringLiteral("settings"));
        ASSERT_NE(screen, nullptr);
    }

    void TearDown() override
    {
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    TestEnvironment environment;
    QQmlApplicationEngine engine;
    QList<QQmlError> warnings;
    QQuickWindow *window = nullptr;
    QQuickItem *screen = nullptr;
};

} // namespace

TEST_F(SettingsScreenSmoke, LoadsWithoutWarningsAndShowsItsSections)
{
    ASSERT_TRUE(waitForNextFrame(*window)); // laid out, the storage size read when shown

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

    for (const char *name : {"clearCacheDialog", "disconnectGoogleDialog", "disconnectSystemCalendarDialog",
                             "deleteAccountDialog"}) {
        QObject *dialog = screen->findChild<QObject *>(QString::fromUtf8(name));
        ASSERT_NE(dialog, nullptr) << name;
        QMetaObject::invokeMethod(dialog, "open");
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs)) << name;
        QMetaObject::invokeMethod(dialog, "close");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, hangTimeoutMs)) << name;
    }
}

// "Sign Out of Vemparisto" and "Disconnect Canvas" ask before they end anything; so does
// "Disconnect System Calendar", which deletes a calendar folder.
TEST_F(SettingsScreenSmoke, EndingASessionOrACalendarAsksFirst)
{
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("sessionEndDialog"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitForNextFrame(*window));

    for (const char *button : {"signOutButton", "disconnectCanvasButton"}) {
        SCOPED_TRACE(button);
        QQuickItem *item = screen->findChild<QQuickItem *>(QString::fromLatin1(button));
        ASSERT_TRUE(item);
        QMetaObject::invokeMethod(item, "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs));
        EXPECT_EQ(dialog->property("title").toString(),
                  SessionEndConfirmation::shared().texts().value(QStringLiteral("title")).toString());
        EXPECT_TRUE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value()) << "nothing ends before the answer";
        keepScreenPictures(*window, QStringLiteral("settings-ask-") + QString::fromLatin1(button));
        QMetaObject::invokeMethod(dialog, "reject"); // "Cancel"
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, hangTimeoutMs));
        EXPECT_FALSE(SessionEndConfirmation::shared().isAsking());
        EXPECT_TRUE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value());
    }

    QObject *calendarDialog = screen->findChild<QObject *>(QStringLiteral("disconnectSystemCalendarDialog"));
    ASSERT_TRUE(calendarDialog);
    QMetaObject::invokeMethod(calendarDialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendarDialog->property("visible").toBool(); }, hangTimeoutMs));
    EXPECT_EQ(calendarDialog->property("title").toString(), QStringLiteral("Disconnect System Calendar?"));
    keepScreenPictures(*window, QStringLiteral("settings-ask-disconnect-system-calendar"));
    QMetaObject::invokeMethod(calendarDialog, "reject");
}

// What the end of the student's data did and left behind is told over whatever screen is left,
// until dismissed: after "Delete Account", after a sign-out, and at the start that finished (or
// could not yet finish) a deletion.
TEST_F(SettingsScreenSmoke, WhatTheDeletionDidIsToldUntilDismissed)
{
    QObject *notice = window->findChild<QObject *>(QStringLiteral("dataRemovalNotice"));
    ASSERT_TRUE(notice);
    const QString studyBrowser = environment.dataDir() + QStringLiteral("/web/study");
    // The places a deletion names, as the student's home shows them.
    const QStringList everythingRemoved{
        QStringLiteral("your course material, histories and study browser data (~/.local/share/Vemparisto)"),
        QStringLiteral("the app's cached files (~/.cache/Vemparisto)"),
        DataRemovalNotice::googleEventsRemovedText,
        QStringLiteral("the due dates exported to your system calendar (~/.calendars)"),
        QStringLiteral("your settings (~/.config/Vemparisto)"),
        DataRemovalNotice::signInsRemovedText,
    };
    const struct
    {
        const char *picture;
        std::function<void()> report;
        QString title;
        QString named;
    } cases[] = {
        {"settings-deletion-done",
         [&] {
             DeletionOutcome outcome;
             outcome.removed = everythingRemoved;
             DataRemovalNotice::shared().reportDeletion(outcome);
         },
         QStringLiteral("Account deleted"), QStringLiteral("~/.cache/Vemparisto")},
        {"settings-deletion-left-over",
         [&] {
             DeletionOutcome outcome;
             outcome.removed = everythingRemoved.mid(0, 2);
             outcome.notRemoved = {environment.dataDir() + QStringLiteral("/crashes"), DataRemovalNotice::googleEventsLeftText};
             outcome.untilNextStart = {studyBrowser, QStringLiteral("your sign-ins saved in the system keyring (it is locked; unlock it "
                                                                    "before you start Vemparisto again)")};
             outcome.progressUnnoted = true;
             DataRemovalNotice::shared().reportDeletion(outcome);
         },
         QStringLiteral("Some data was not removed"), DataRemovalNotice::googleEventsLeftText},
        {"settings-sign-out-left-over", [&] { DataRemovalNotice::shared().reportSignOut({studyBrowser}); },
         QStringLiteral("Some data was not removed yet"), studyBrowser},
        {"start-finished-deletion",
         [&] {
             DeletionOutcome outcome;
             outcome.end = DeletionOutcome::End::afterInterruption;
             outcome.accountMayRemain = true;
             outcome.removed = everythingRemoved;
             outcome.removed.removeAll(DataRemovalNotice::googleEventsRemovedText); // Google kept them
             outcome.notRemoved = {DataRemovalNotice::googleEventsLeftText};
             DataRemovalNotice::shared().reportDeletion(outcome);
         },
         // Not "finished" while something stays.
         QStringLiteral("Some data was not removed"), DataRemovalNotice::googleEventsLeftText},
        {"start-unfinished-deletion",
         [&] {
             DeletionOutcome outcome;
             outcome.end = DeletionOutcome::End::afterInterruption;
             outcome.removed = everythingRemoved.mid(0, 4);
             outcome.untilNextStart = {QStringLiteral("any sign-ins saved in the system keyring (it could not be reached "
                                                      "without a session bus; start Vemparisto from your desktop session)"),
                                       QStringLiteral("your saved sign-ins in ~/.config/Vemparisto/secrets.json, which could "
                                                      "not be removed (you can also delete the file yourself)")};
             DataRemovalNotice::shared().reportDeletion(outcome);
         },
         QStringLiteral("Account deletion not finished"), QStringLiteral("system keyring")},
        {"start-removed-left-sign-ins",
         [&] {
             DeletionOutcome outcome;
             outcome.end = DeletionOutcome::End::afterEarlierEnd;
             outcome.removed = {QStringLiteral("your sign-ins saved in the system keyring")};
             DataRemovalNotice::shared().reportDeletion(outcome);
         },
         QStringLiteral("Account deletion finished"), QStringLiteral("the last of what your deleted account left")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        c.report();
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice->property("visible").toBool(); }, hangTimeoutMs));
        EXPECT_EQ(notice->property("title").toString(), c.title);
        EXPECT_TRUE(DataRemovalNotice::shared().texts().value(QStringLiteral("message")).toString().contains(c.named));
        keepScreenPictures(*window, QString::fromLatin1(c.picture));
        QQuickItem *ok = nullptr;
        for (QQuickItem *item : notice->findChildren<QQuickItem *>())
            if (item->objectName() == u"confirmButton")
                ok = item;
        ASSERT_TRUE(ok);
        QMetaObject::invokeMethod(ok, "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->property("visible").toBool(); }, hangTimeoutMs));
        EXPECT_FALSE(DataRemovalNotice::shared().isShown());
    }
}
