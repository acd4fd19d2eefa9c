// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one main() of every test executable: a GUI application on the offscreen platform (so QML
// and QtPdf work without a display) and GoogleTest, in folders of the program's own.
#include "support/TestProgramFolders.h"
#include "support/WebEngineFlags.h"

#include <QGuiApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // First, and gone last: what the application keeps goes with the program.
    const TestProgramFolders folders(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A screen that holds a web view (the study session's browser) starts the web engine.
    useTestWebEngineFlags();
    ::testing::InitGoogleMock(&argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("VemparistoTests"));
    return RUN_ALL_TESTS();
}
