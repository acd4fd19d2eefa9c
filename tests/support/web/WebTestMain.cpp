// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main() of the web-view tests: the web engine is set up before the application object, with
// the flags a headless, offline test machine needs, in folders of the program's own.
#include "support/TestProgramFolders.h"
#include "support/WebEngineFlags.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // First, and gone last: the web engine has shut down with the application object by then.
    const TestProgramFolders folders(argv[0]);
    // The engine keeps each web profile for the whole run (one per school, as the application
    // does) and writes its cache into the profile's folder until it shuts down: a test's folder
    // goes with the program's.
    TestProgramFolders::keepTestFoldersToTheEnd();
    useTestWebEngineFlags();
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("VemparistoWebTests"));
    QQuickStyle::setStyle(QStringLiteral("Fusion")); // as the application

    return RUN_ALL_TESTS();
}
