// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a launch shows of its start: the window in place of the app while it waits for an app
// still starting or when it cannot start, and the notice over the app's window of what the
// student should know of its data folder. Each loads without a QML warning, and answers the keys
// a student presses: real key events on the window.
#include "App/Shell/StartNotice.h"
#include "App/Shell/StartScreen.h"
#include "App/Shell/SingleInstance.h"
#include "ScreenPictures.h"
#include "support/LogCapture.h"
#include "support/HangTimeout.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"
#include "support/ShortFolder.h"
#include "support/TestEnvironment.h"
#include "support/web/WebWait.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString textOf(QQuickWindow *window, const char *name)
{
    auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("(no %1)").arg(QString::fromLatin1(name));
}

void expectNoQmlWarning(const LogCapture &log)
{
    for (const QString &line : log.linesContaining(QStringLiteral(".qml:")))
        ADD_FAILURE() << line.toStdString();
}

} // namespace

// While a launch waits, its window says for what and offers to stop waiting, by its button or by
// closing it; once the launch gives up, the same window says why, with "Quit".
TEST(StartWindows, TheWaitingWindowTellsWhatItWaitsForAndStopsWhenAsked)
{
    const TestEnvironment environment;
    const LogCapture log;
    // The texts a launch shows, beside an app on the same data folder that has started and listens
    // where the launch does not look (another session's runtime folder).
    const ShortFolder root;
    const QString data = root.filePath(QStringLiteral("data"));
    for (const char *runtime : {"run-app", "run-launch"}) {
        ASSERT_TRUE(QDir().mkdir(root.filePath(QString::fromLatin1(runtime)),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    SingleInstance running(data, root.filePath(QStringLiteral("run-app/vemparisto-0123456789abcdef.socket")));
    ASSERT_EQ(running.claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    running.markStarted();
    SingleInstance launch(data, root.filePath(QStringLiteral("run-launch/vemparisto-0123456789abcdef.socket")));
    ASSERT_EQ(launch.claimOrHandOver({"vemparisto", "vemparisto://course/42"}),
              std::unexpected(SingleInstanceError::unreachable));

    StartScreen screen;
    QSignalSpy stop(&screen, &StartScreen::stopWaitingRequested);
    screen.show(launch.waitingHeading(), launch.waitingMessage(), true);
    QQuickWindow *window = screen.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(textOf(window, "startProblemHeading"), QStringLiteral("Vemparisto is still starting"));
    EXPECT_TRUE(textOf(window, "startProblemMessage").contains(QStringLiteral("vemparisto://course/42")));
    EXPECT_EQ(textOf(window, "startProblemButton"), QStringLiteral("Stop Waiting"));
    keepScreenPictures(*window, QStringLiteral("start-waiting"));
    clickItem(*window, window->findChild<QQuickItem *>(QStringLiteral("startProblemButton")));
    EXPECT_TRUE(waitUntil([&] { return stop.size() == 1; }));
    window->close();
    EXPECT_TRUE(waitUntil([&] { return stop.size() == 2; }));

    screen.show(launch.heading(SingleInstanceError::unreachable), launch.reason(SingleInstanceError::unreachable), false,
                launch.addressNote(), launch.addresses());
    ASSERT_EQ(screen.window(), window) << "one window, its texts replaced";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(textOf(window, "startProblemButton"), QStringLiteral("Quit"));
    // The address the launch did not open, apart and to be copied.
    EXPECT_EQ(textOf(window, "startProblemAddressNote"), QStringLiteral("This launch's address was not opened:"));
    EXPECT_EQ(textOf(window, "startProblemAddresses"), QStringLiteral("vemparisto://course/42"));
    EXPECT_FALSE(textOf(window, "startProblemMessage").contains(QStringLiteral("vemparisto://course/42")));
    keepScreenPictures(*window, QStringLiteral("start-cannot-reach"));
    window->close();
    EXPECT_EQ(stop.size(), 2) << "a window that no longer waits stops nothing";
    expectNoQmlWarning(log);
}

namespace {

// A launch's window, shown and holding the keyboard.
QQuickWindow *shownWithTheKeyboard(StartScreen &screen, const QString &heading, const QString &message, bool waiting,
                                   const QString &addressNote = {}, const QStringList &addresses = {})
{
    screen.show(heading, message, waiting, addressNote, addresses);
    QQuickWindow *window = screen.window();
    if (!window)
        return nullptr;
    window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, hangTimeoutMs));
    EXPECT_TRUE(waitForNextFrame(*window));
    return window;
}

} // namespace

// The keys of a launch's window: while it waits, Escape and Return stop the wait, as its button
// does; once it cannot start, Escape closes it (the launch then ends), and its address, shown
// apart, is copied whole by its button.
TEST(StartWindows, TheLaunchsWindowAnswersTheKeyboard)
{
    const TestEnvironment environment;
    const LogCapture log;
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(QTest::toString(key));
        StartScreen screen;
        QSignalSpy stop(&screen, &StartScreen::stopWaitingRequested);
        QQuickWindow *window = shownWithTheKeyboard(screen, QStringLiteral("Vemparisto is still starting"),
                                                    QStringLiteral("Vemparisto is opening on this data folder."), true);
        ASSERT_TRUE(window);
        QTest::keyClick(window, key);
        EXPECT_TRUE(waitUntil([&] { return stop.size() == 1; }));
    }

    StartScreen screen;
    QSignalSpy stop(&screen, &StartScreen::stopWaitingRequested);
    QQuickWindow *window = shownWithTheKeyboard(screen, QStringLiteral("Vemparisto is already open"),
                                                QStringLiteral("This launch cannot reach it."), false,
                                                QStringLiteral("This launch's addresses were not opened"),
                                                {QStringLiteral("vemparisto://course/42"), QStringLiteral("vemparisto://page/7")});
    ASSERT_TRUE(window);
    EXPECT_EQ(textOf(window, "startProblemCopyButton"), QStringLiteral("Copy Addresses"));
    QGuiApplication::clipboard()->clear();
    clickItem(*window, window->findChild<QQuickItem *>(QStringLiteral("startProblemCopyButton")));
    EXPECT_TRUE(waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vemparisto://course/42\nvemparisto://page/7"));
    keepScreenPictures(*window, QStringLiteral("start-addresses"));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangTimeoutMs));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(stop.isEmpty()) << "a window that no longer waits stops nothing";
    expectNoQmlWarning(log);
}

// What the student should know of the data folder is told over the app's window until dismissed,
// by its button, or by Return, Enter or Space, which press it.
TEST(StartWindows, TheStartNoticeIsToldOverTheWindowUntilDismissed)
{
    const TestEnvironment environment;
    const LogCapture log;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.Ui

ApplicationWindow {
    width: 900
    height: 600
    visible: true
    color: Theme.windowBackground
    NoticeDialog {
        objectName: "startNotice"
        notice: StartNotice
    }
}
)",
                    QUrl(QStringLiteral("qrc:/test/StartNoticeHost.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    ASSERT_TRUE(window);
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("startNotice"));
    ASSERT_TRUE(dialog);

    StartNotice::shared().report(QStringLiteral("The disk is full"),
                                 QStringLiteral("The disk that holds Vemparisto's data folder (~/.local/share/Vemparisto) is "
                                                "full. Vemparisto has started, but what you change may not be saved until you "
                                                "free up some space."));
    EXPECT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    keepScreenPictures(*window, QStringLiteral("start-notice-disk-full"));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangTimeoutMs));
    // Each key on a notice that nothing has touched yet (a click would have given its button the
    // keyboard).
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(QTest::toString(key));
        if (!StartNotice::shared().isShown())
            StartNotice::shared().report(QStringLiteral("The disk is full"), QStringLiteral("Free up some space."));
        ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
        QTest::keyClick(window, key);
        EXPECT_TRUE(waitUntil([&] { return !StartNotice::shared().isShown(); }));
        EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    }
    StartNotice::shared().report(QStringLiteral("The disk is full"), QStringLiteral("Free up some space."));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    clickItem(*window, window->findChild<QQuickItem *>(QStringLiteral("confirmButton")));
    EXPECT_TRUE(waitUntil([&] { return !StartNotice::shared().isShown(); }));
    expectNoQmlWarning(log);
}
