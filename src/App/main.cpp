// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/BrowserEngineCheck.h"
#include "App/Shell/LaunchClaim.h"
#include "App/Shell/LaunchUrls.h"
#include "App/Shell/SingleInstance.h"
#include "App/Shell/StartNotice.h"
#include "App/Shell/StartScreen.h"
#include "App/Shell/StartupSequence.h"
#include "Platform/GraphicsCache.h"
#include "Platform/Log.h"
#include "Platform/WindowActivation.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CanvasAuthPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_AnnotatorPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_StudyToolsPlugin)

int main(int argc, char *argv[])
{
    Log::installMessageHandler();
    // Before the application object and the browser engine, which read Qt Quick's graphics
    // settings once, as they start.
    GraphicsCache::keepInAppFolder();
    // Before the application object: its X11 connection takes the startup id out of the environment.
    const WindowActivation::LaunchToken launchToken = WindowActivation::fromEnvironment();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vemparisto"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vemparisto"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("vemparisto.com"));
    // Matches the window to its desktop entry (the Wayland app id, the dock's icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.vemparisto.Vemparisto"));
    // One style for every stock control: Fusion draws with the application palette, which the
    // theme sets on each change of appearance.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    const QStringList arguments = QCoreApplication::arguments();
    // A second launch (an address opened from the desktop, or a plain start) goes to the window
    // already open on the same data, which notes the address as it would at launch and comes to
    // the front in the name of that launch. A launch that waits for it, or cannot start, says so
    // in a window of its own.
    SingleInstance instance;
    StartScreen startScreen;
    QObject::connect(&instance, &SingleInstance::stillStarting, &startScreen,
                     [&startScreen](const QString &heading, const QString &message) { startScreen.show(heading, message, true); });
    QObject::connect(&startScreen, &StartScreen::stopWaitingRequested, &instance, [&instance] { instance.stopWaiting(); });
    // What the student should know of the data folder, from the start on.
    QObject::connect(&instance, &SingleInstance::warning, &app,
                     [](const QString &title, const QString &message) { StartNotice::shared().report(title, message); });
    // Connected before the claim: the app serves from inside it, and the claim's own event loop
    // may take a later launch before it returns. A launch taken with nothing connected would be
    // acknowledged and lost.
    QObject::connect(&instance, &SingleInstance::launchReceived, &app,
                     [](const QStringList &handed, const WindowActivation::LaunchToken &token) {
                         LaunchUrls::printReceivedUrls(handed);
                         WindowActivation::bringForward(QGuiApplication::topLevelWindows(), token);
                     });
    const auto role = LaunchClaim::run(instance, arguments, launchToken);
    if (!role) {
        std::fprintf(stderr, "%s\n", qPrintable(instance.message(role.error())));
        if (role.error() == SingleInstanceError::stoppedWaiting)
            return 1;
        startScreen.show(instance.heading(role.error()), instance.reason(role.error()), false, instance.addressNote(),
                         instance.addresses());
        QGuiApplication::exec();
        return 1;
    }
    startScreen.close();
    if (*role == SingleInstance::Role::Secondary)
        return 0;
    std::unique_ptr<QQmlApplicationEngine> engine;
    StartupSteps steps = StartupSteps::standard();
    // The window's session managers restore stored sessions when made, so the interface comes last.
    // When the browser engine cannot start, a window says why instead of the app vanishing at the
    // first sign-in.
    const auto engineProblem = BrowserEngineCheck::problem(BrowserEngineCheck::Environment::current(arguments));
    steps.startInterface = [&engine, &app, &engineProblem] {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(engine.get(), &QQmlApplicationEngine::objectCreated, &app,
                         [](QObject *object, const QUrl &) {
                             if (!object)
                                 QCoreApplication::exit(1);
                         }, Qt::QueuedConnection);
        if (engineProblem) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(engineProblem->title), qPrintable(engineProblem->message));
            engine->setInitialProperties({{QStringLiteral("heading"), engineProblem->title},
                                          {QStringLiteral("message"), engineProblem->message}});
            engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/StartProblemWindow.qml")));
            return;
        }
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    };
    StartupSequence::run(steps, arguments);
    LaunchUrls::printReceivedUrls(arguments);
    // Launches made while it started waited for it; from here on one it does not take in time
    // says it does not answer.
    instance.markStarted();

    const int status = QGuiApplication::exec();
    engine.reset(); // the window goes before the application object
    return status;
}
