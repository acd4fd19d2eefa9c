// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Run as root with its sandbox on, the browser engine ends the process at the first sign-in; the
// application says so before that, in a window of its own, and starts normally otherwise.
#include "App/Shell/BrowserEngineCheck.h"
#include "ScreenPictures.h"
#include "support/TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using BrowserEngineCheck::Environment;

// Each case starts as root with only the program name as arguments and changes one thing. A
// problem is expected only when nothing turns the sandbox off.
TEST(BrowserEngineCheck, OnlyRootWithTheSandboxOnCannotStartTheEngine)
{
    // A fresh Environment is built for each case, so no change carries over into another case.
    const auto root = [](auto change) {
        Environment environment;
        environment.runsAsRoot = true;
        environment.arguments = {QStringLiteral("vemparisto")};
        change(environment);
        return environment;
    };
    const struct
    {
        const char *what;
        Environment environment;
        bool canStart;
    } cases[] = {
        {"root, sandbox on", root([](Environment &) {}), false},
        {"root, other engine flags", root([](Environment &e) { e.engineFlags = {QStringLiteral("--disable-gpu")}; }), false},
        {"root, QTWEBENGINE_DISABLE_SANDBOX set", root([](Environment &e) { e.sandboxDisabledByVariable = true; }), true},
        {"root, --no-sandbox among the engine flags",
         root([](Environment &e) { e.engineFlags = {QStringLiteral("--disable-gpu"), QStringLiteral("--no-sandbox")}; }), true},
        {"root, --no-sandbox on the command line",
         root([](Environment &e) { e.arguments << QStringLiteral("--webEngineArgs") << QStringLiteral("--no-sandbox"); }), true},
        {"a normal user", Environment{false, false, {}, {QStringLiteral("vemparisto")}}, true},
    };
    // Every case's outcome must match canStart. Any problem reported must have a title and must
    // name the variable setting that lets the engine start.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto problem = BrowserEngineCheck::problem(c.environment);
        EXPECT_EQ(!problem.has_value(), c.canStart);
        if (problem) {
            EXPECT_FALSE(problem->title.isEmpty());
            EXPECT_TRUE(problem->message.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
        }
    }
}

// Loads the start-problem window with the real text produced for root and adds one failure per QML
// warning gathered while loading.
TEST(BrowserEngineCheck, TheMessageWindowLoadsWithoutWarnings)
{
    TestEnvironment environment;
    Environment root;
    // The assertion below requires that runsAsRoot alone, with the other fields at their defaults,
    // yields a problem.
    root.runsAsRoot = true;
    const auto problem = BrowserEngineCheck::problem(root);
    ASSERT_TRUE(problem);

    QQmlApplicationEngine engine;
    // Lets the engine find the Vemparisto modules stored in resources under qrc:/qt/qml.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    // Warnings are collected rather than failed on at once, so the window is still checked and
    // pictured before they are reported.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    // Initial properties must be set before load so the window is created with them.
    engine.setInitialProperties({{QStringLiteral("heading"), problem->title}, {QStringLiteral("message"), problem->message}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/StartProblemWindow.qml")));
    // Exactly one root object means the QML compiled and was instantiated.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    auto *message = window->findChild<QQuickItem *>(QStringLiteral("startProblemMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->property("text").toString(), problem->message);
    ASSERT_TRUE(window->findChild<QQuickItem *>(QStringLiteral("startProblemButton")));
    keepScreenPictures(*window, QStringLiteral("engine-problem"));
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}
