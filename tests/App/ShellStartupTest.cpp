// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up order, the root gate and the command-line addresses.
#include "App/Shell/LaunchUrls.h"
#include "App/Shell/RootGate.h"
#include "App/Shell/StartupSequence.h"
#include "CanvasAuth/LaunchFlags.h"
#include "Platform/CrashReporter.h"
#include "Platform/Updater.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(ShellStartup, StepsRunInOrderAndTheInterfaceComesAfterTheCredentials)
{
    QStringList order;
    QStringList flagsSeen;
    StartupSteps steps;
    steps.startCrashReporter = [&] { order << "crash reporter"; };
    steps.createUpdateController = [&] { order << "updater"; };
    steps.purgeLegacyKeyring = [&] { order << "purge"; };
    steps.applyLaunchFlags = [&](const QStringList &arguments) { order << "flags"; flagsSeen = arguments; };
    steps.loadSecrets = [&] { order << "secrets"; };
    steps.startInterface = [&] { order << "interface"; };
    const QStringList arguments{"vemparisto", "--uitesting"};

    StartupSequence::run(steps, arguments);

    EXPECT_EQ(order, (QStringList{"crash reporter", "updater", "purge", "flags", "secrets", "interface"}));
    EXPECT_EQ(flagsSeen, arguments);
}

TEST(ShellStartup, StandardStepsStartTheReporterAndUpdaterBeforeAnyRestore)
{
    TestEnvironment environment;
    LaunchFlags::setUITesting(false);
    bool reporterRunningAtRestore = false;
    bool updaterMadeAtRestore = false;
    bool uiTestingAtRestore = false;
    StartupSteps steps = StartupSteps::standard();
    steps.purgeLegacyKeyring = nullptr; // no keyring in the test process
    steps.startInterface = [&] {
        reporterRunningAtRestore = CrashReporter::shared().isStarted();
        updaterMadeAtRestore = StartupSequence::updateController() != nullptr;
        uiTestingAtRestore = LaunchFlags::isUITesting();
    };

    StartupSequence::run(steps, {"vemparisto", "--uitesting"});

    EXPECT_TRUE(reporterRunningAtRestore);
    EXPECT_TRUE(updaterMadeAtRestore);
    EXPECT_TRUE(uiTestingAtRestore);
    LaunchFlags::setUITesting(false);
}

TEST(ShellStartup, RootGateAsksForTheAccountFirst)
{
    struct Case { bool account; bool canvas; RootGate::Screen screen; };
    const Case cases[] = {
        {false, false, RootGate::Screen::AccountSignIn},
        // A stored Canvas session never shows the window without an account.
        {false, true, RootGate::Screen::AccountSignIn},
        {true, false, RootGate::Screen::CanvasSignIn},
        {true, true, RootGate::Screen::Dashboard},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RootGate::screenFor(c.account, c.canvas), c.screen) << c.account << c.canvas;
}

TEST(ShellStartup, ReceivedUrlLinesLeaveOutQueryFragmentAndUserInfo)
{
    const QStringList arguments{
        "/usr/bin/vemparisto",
        "--uitesting",
        "vemparisto://oauth/callback?code=SECRETCODE&state=abc#frag",
        "https://user:pass@school.example.edu/courses/5?verifier=XYZ",
        "/home/student/notes.pdf",
        "-v",
    };

    const QStringList lines = LaunchUrls::receivedUrlLines(arguments);

    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Received URL: vemparisto://oauth/callback");
    EXPECT_EQ(lines[1], "Received URL: https://school.example.edu/courses/5");
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains("SECRETCODE"));
        EXPECT_FALSE(line.contains("XYZ"));
        EXPECT_FALSE(line.contains("pass"));
    }
}

TEST(ShellStartup, TheProgramNameIsNeverTakenForAnAddress)
{
    EXPECT_TRUE(LaunchUrls::receivedUrlLines({"vemparisto://weird-program-name"}).isEmpty());
    EXPECT_TRUE(LaunchUrls::receivedUrlLines({}).isEmpty());
}
