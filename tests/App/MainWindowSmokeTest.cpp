// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window and every screen of the shell load under the offscreen platform without a single
// QML warning; the window's shortcuts reach the notification centre.
#include "App/Hub/DashboardTab.h"
#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/AppCommands.h"
#include "App/Shell/MainWindowController.h"
#include "Backend/AuthService.h"
#include "Platform/NotificationCenter.h"
#include "OfflineServices.h"
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// Registers the statically linked QML modules with the engine, so the imports in Main.qml and in
// the probes below, such as Vemparisto.CanvasAuth, resolve. A module left out here makes the load
// fail with an import error instead of a warning.
Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CanvasAuthPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_AnnotatorPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_StudyToolsPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)

namespace {

// Collects the engine's warnings for the test to fail on.
struct WarningCollector
{
    // Must be built before the engine loads anything, since warnings the engine emits before this
    // connection are lost and the test would pass without seeing them.
    explicit WarningCollector(QQmlEngine &engine)
    {
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
    }
    // Reports each collected warning as a separate non-fatal failure, so one run lists all of them
    // instead of stopping at the first.
    void expectNone() const
    {
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }
    QList<QQmlError> warnings;
};

// Compiles inline QML against a qrc URL, so it resolves the same import path as the real files.
// The caller owns the created object. On a parse or import error the object is null and the
// component's error text becomes the failure message.
std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/ShellProbe.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

} // namespace

TEST(MainWindowSmoke, LoadsWithoutWarningsAndIsTitled)
{
    TestEnvironment environment; // a new student: no account, no Canvas session
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    WarningCollector collector(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    // Main.qml must have exactly one root, and the cast below requires it to be a window.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Vemparisto"));
    // No smaller than 900 by 600, but on a screen with less room (the offscreen one), where the
    // frame fits the screen: placed with its frame once shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));
    const QRect available = window->screen()->availableGeometry();
    // The expected minimum is 900 by 600, capped per dimension by the available area less the
    // frame. For example, an available 1024 by 700 with 10-pixel margins on each side leaves 1004
    // by 680, so the minimum stays 900 by 600. An available 800 by 600 with no margins gives 800
    // by 600.
    EXPECT_EQ(window->minimumSize(), QSize(900, 600).boundedTo(available.size().shrunkBy(window->frameMargins())));
    collector.expectNone();
}

TEST(MainWindowSmoke, QmlSeesTheSharedAccountService)
{
    TestEnvironment environment;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    // Gives -1 when the singleton was never registered under this module and version, so the
    // assert stops before the lookup below.
    const int typeId = qmlTypeId("Vemparisto.Backend", 1, 0, "AuthService");
    ASSERT_GE(typeId, 0);
    // QML must get the very object C++ uses, so sign-in state changed on either side is seen on
    // the other.
    EXPECT_EQ(engine.singletonInstance<AuthService *>(typeId), &AuthService::shared());
}

TEST(MainWindowSmoke, ShortcutsPostOnlyWhileTheirItemsAreEnabled)
{
    TestEnvironment environment; // signed out: "Sync Data" is hidden, navigation still posts
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    // Key clicks reach the window's shortcuts only while it is the active window, so the test
    // waits for activation before pressing anything.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangTimeoutMs));
    QList<std::pair<QString, QVariant>> posts;
    // Records every posted notification in order. The list is checked after the connection is
    // dropped below.
    const auto connection = QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted,
                                             [&](const QString &name, const QVariant &object) {
                                                 posts.append({name, object});
                                             });

    // Signed out, nothing is there to navigate or sync: no shortcut posts.
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(posts.isEmpty());

    // With both sessions the navigation shortcut posts its tab; Sync Data posts as well.
    auto *commands = window->findChild<AppCommands *>();
    ASSERT_NE(commands, nullptr);
    // Both flags are needed: navigation needs the Canvas session, and Sync Data needs the account
    // as well.
    commands->setAccountSignedIn(true);
    commands->setCanvasConnected(true);
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    QObject::disconnect(connection);

    // Exactly two posts, in key order: Ctrl+3 posts the course-material tab, then Ctrl+R posts the
    // sync request.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].first, NotificationCenter::navigateToTab);
    EXPECT_EQ(posts[0].second.value<DashboardTab>(), DashboardTab::courseMaterial);
    EXPECT_EQ(posts[1].first, NotificationCenter::syncDataRequested);
}

// The menu bar's entries by title, found in the item tree.
QList<QQuickItem *> menuBarItems(QQuickWindow *window)
{
    QList<QQuickItem *> found;
    // The content item is searched together with all its QObject descendants. It can also turn up
    // through findChildren, so the contains check keeps each item in the list only once.
    QList<QQuickItem *> pending{window->contentItem()};
    for (QQuickItem *item : window->findChildren<QQuickItem *>())
        pending.append(item);
    for (QQuickItem *item : pending) {
        // Matches on the C++ class name, which also catches subclasses that QML types derive from
        // it.
        if (item->inherits("QQuickMenuBarItem") && !found.contains(item))
            found.append(item);
    }
    return found;
}

TEST(MainWindowSmoke, SignedOutMenusOfferNothingThatCannotWork)
{
    TestEnvironment environment; // signed out
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    // The menu bar items are built and laid out only once a frame has been drawn, so searching
    // earlier can find nothing.
    ASSERT_TRUE(waitForNextFrame(*window));

    QMap<QString, QQuickItem *> byTitle;
    for (QQuickItem *item : menuBarItems(window))
        byTitle.insert(item->property("text").toString(), item);
    ASSERT_TRUE(byTitle.contains(QStringLiteral("Navigate")));
    ASSERT_TRUE(byTitle.contains(QStringLiteral("Account")));
    // No empty Account menu; Navigate shows but leads nowhere yet.
    EXPECT_FALSE(byTitle.value(QStringLiteral("Account"))->isVisible());
    EXPECT_TRUE(byTitle.value(QStringLiteral("Navigate"))->isVisible());
    // Reads the enabled flag of the menu attached to the Navigate entry, not of the entry itself,
    // which stays visible.
    EXPECT_FALSE(byTitle.value(QStringLiteral("Navigate"))->property("menu").value<QObject *>()->property("enabled").toBool());

    auto *commands = window->findChild<AppCommands *>();
    ASSERT_NE(commands, nullptr);
    // The bindings update when these setters run, so visibility and enabled state are checked at
    // once, without waiting for events.
    commands->setAccountSignedIn(true);
    EXPECT_TRUE(byTitle.value(QStringLiteral("Account"))->isVisible());
    commands->setCanvasConnected(true);
    EXPECT_TRUE(byTitle.value(QStringLiteral("Navigate"))->property("menu").value<QObject *>()->property("enabled").toBool());
}

TEST(MainWindowSmoke, CtrlQQuitsAndReturnClosesTheUpdateDialog)
{
    TestEnvironment environment;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangTimeoutMs));

    // Found by object name, so renaming the dialog's objectName in QML breaks this lookup.
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("updateDialog"));
    ASSERT_NE(dialog, nullptr);
    // Opens the popup through its QML open method, then waits for its opened property because the
    // transition is not immediate.
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, hangTimeoutMs));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, hangTimeoutMs));

    int quits = 0;
    // Connected only after the dialog is closed, so Return can't be mistaken for a quit. The key
    // click delivers at once, which lets the count be checked right after it.
    QObject::connect(&engine, &QQmlEngine::quit, [&] { ++quits; });
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

// Hosts the dashboard view with its own session object inside a plain item instead of a window, at
// a size large enough for its layout.
const QByteArray dashboardProbe = R"(import QtQuick
import Vemparisto
import Vemparisto.CanvasAuth
Item {
    width: 1200; height: 800
    CanvasAuthManager { id: session }
    DashboardView { anchors.fill: parent; authManager: session }
})";

TEST(MainWindowSmoke, MainWindowAndItsLayersLoadWithoutWarnings)
{
    TestEnvironment environment;
    // Points the services at a closed port, so the hub's loading fails at once instead of reaching
    // the network during the test.
    OfflineServices offline;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    WarningCollector collector(engine);
    auto root = create(engine, dashboardProbe);
    ASSERT_TRUE(root);
    auto *controller = root->findChild<MainWindowController *>();
    ASSERT_NE(controller, nullptr);
    // Every tab but Settings (a screen of its own, below), then the tour layer.
    for (int tab = 0; tab <= 5; ++tab) {
        controller->selectTab(tab);
        QCoreApplication::processEvents();
    }
    // The exam overlay, the study session above it and the tour above both.
    controller->hub()->practiceExamVM()->setPhase({PracticeExamPhase::Kind::generating, 0, {}});
    controller->hub()->openStudySessionForURL(QUrl(QStringLiteral("http://127.0.0.1:9/courses/1/pages/intro")),
                                              QStringLiteral("Intro"), std::nullopt);
    EXPECT_TRUE(controller->practiceExamShown());
    EXPECT_TRUE(controller->studySessionShown());
    controller->setShowOnboarding(true);
    QCoreApplication::processEvents();
    // The session is closed before the exam is dismissed, undoing the layers from the top down.
    controller->closeStudySession();
    controller->dismissPracticeExam();
    EXPECT_FALSE(controller->studySessionShown());
    EXPECT_FALSE(controller->practiceExamShown());
    QCoreApplication::processEvents();
    collector.expectNone();
}

TEST(MainWindowSmoke, SettingsTabLoadsItsScreen)
{
    // The settings screen can be absent from a build; in that case the test is skipped instead of
    // failing.
    if (MainWindowController::settingsScreenUrl().isEmpty())
        GTEST_SKIP() << "no settings screen in this build";
    TestEnvironment environment;
    OfflineServices offline;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    WarningCollector collector(engine);
    auto root = create(engine, dashboardProbe);
    ASSERT_TRUE(root);
    auto *controller = root->findChild<MainWindowController *>();
    ASSERT_NE(controller, nullptr);
    controller->openSettings();
    QCoreApplication::processEvents();
    bool found = false;
    // Compares only the start of the class name, because QML-defined types carry a generated
    // suffix after their type name.
    for (QQuickItem *item : root->findChildren<QQuickItem *>()) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith("SettingsContentView"))
            found = true;
    }
    EXPECT_TRUE(found);
    collector.expectNone();
}

TEST(MainWindowSmoke, ShellScreensLoadOnTheirOwn)
{
    TestEnvironment environment;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    WarningCollector collector(engine);
    // All three screens load on the same engine and collector, so a warning from any of them fails
    // the test.
    const QByteArray screens[] = {
        R"(import QtQuick
import Vemparisto
Item { width: 220; height: 600; SidebarView { anchors.fill: parent; selectedTab: 4 } })",
        R"(import QtQuick
import Vemparisto
Item { width: 1200; height: 800; OnboardingOverlay { anchors.fill: parent } })",
        R"(import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.CanvasAuth
ApplicationWindow {
    AppCommands { id: commands; accountSignedIn: true; canvasConnected: true }
    CanvasAuthManager { id: session }
    menuBar: AppMenuBar { commands: commands; authManager: session }
    AppShortcuts { commands: commands }
    UpdateDialog { commands: commands }
})",
    };
    // Each created object is released right after the check, so each screen is destroyed before
    // the next one is built.
    for (const QByteArray &qml : screens)
        EXPECT_TRUE(create(engine, qml));
    collector.expectNone();
}
