// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tests' usual main(), after the process has entered a mount namespace of its own (before any
// thread starts, which the namespace calls require), so its tests can mount small disks.
#include "SmallDisk.h"
#include "support/TestProgramFolders.h"

#include <QGuiApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    SmallDisk::enterPrivateMountNamespace();
    const TestProgramFolders folders(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("VemparistoTests"));
    return RUN_ALL_TESTS();
}
