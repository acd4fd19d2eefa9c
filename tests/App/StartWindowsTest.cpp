// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a launch shows of its start: the window in place of the app while it waits for an app
// still starting or when it cannot start, and the notice over the app's window of what the
// student should know of its data folder. Each loads without a QML warning.
#include "App/Shell/StartNotice.h"
#include "App/Shell/StartScreen.h"
#include "App/Shell/SingleInstance.h"
#include "ScreenPictures.h"
#include "support/LogCapture.h"
#include "support/QuickClicks.h"
#include "support/TestEnvironment.h"
#include "support/web/WebWait.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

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
    // The texts a launch shows, beside an app on the same data folder that listens not yet.
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("data"));
    SingleInstance running(data, root.filePath(QStringLiteral("app.socket")));
    ASSERT_EQ(running.claimOrHandOver({"vemparisto"}), SingleInstance::Role::Primary);
    SingleInstance launch(data, root.filePath(QStringLiteral("elsewhere/app.socket")));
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

    screen.show(launch.heading(SingleInstanceError::unreachable), launch.message(SingleInstanceError::unreachable), false);
    ASSERT_EQ(screen.window(), window) << "one window, its texts replaced";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(textOf(window, "startProblemButton"), QStringLiteral("Quit"));
    EXPECT_TRUE(textOf(window, "startProblemMessage").contains(QStringLiteral("address was not opened: vemparisto://course/42")));
    keepScreenPictures(*window, QStringLiteral("start-cannot-reach"));
    window->close();
    EXPECT_EQ(stop.size(), 2) << "a window that no longer waits stops nothing";
    expectNoQmlWarning(log);
}

// What the student should know of the data folder is told over the app's window until dismissed.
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
    clickItem(*window, window->findChild<QQuickItem *>(QStringLiteral("confirmButton")));
    EXPECT_TRUE(waitUntil([&] { return !StartNotice::shared().isShown(); }));
    expectNoQmlWarning(log);
}
