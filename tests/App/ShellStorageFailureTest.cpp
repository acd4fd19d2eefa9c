// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A setting the disk refuses is told in the window's error banner, whichever screen changed it.
#include "App/Shell/MainWindowController.h"
#include "Platform/AtomicFile.h"
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cerrno>

TEST(ShellStorageFailure, ARefusedSettingShowsInTheBannerUntilDismissed)
{
    TestEnvironment environment;
    MainWindowController controller;
    Theme theme;
    ASSERT_TRUE(controller.errorMessage().isEmpty());
    QSignalSpy messages(&controller, &MainWindowController::errorMessageChanged);

    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    theme.setThemeMode(QStringLiteral("dark"));
    AtomicFile::setFailureInjectorForTesting({});
    QCoreApplication::processEvents();

    // The choice is not made, and the student is told why.
    EXPECT_EQ(theme.themeMode(), QStringLiteral("system"));
    EXPECT_EQ(controller.errorMessage(), storageErrorMessage(StorageError::diskFull));
    EXPECT_GE(messages.count(), 1);

    controller.dismissError();
    EXPECT_TRUE(controller.errorMessage().isEmpty());

    // Once the disk takes writes again the same choice goes through without a message.
    theme.setThemeMode(QStringLiteral("dark"));
    QCoreApplication::processEvents();
    EXPECT_EQ(theme.themeMode(), QStringLiteral("dark"));
    EXPECT_TRUE(controller.errorMessage().isEmpty());
}
