// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the desktop could not open from the study tools' panel ("No file manager is set up.")
// is about that screen: leaving the tab takes the sentence away, so it is not there, stale, when
// the student comes back.
#include "App/Hub/DashboardViewModel.h"
#include "Platform/OpenProblem.h"
#include "Platform/Workspace.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(StudyToolsTabLeft, LeavingTheTabTakesTheOpenProblemAway)
{
    TestEnvironment environment;
    Workspace::shared().setOpener({[](const QUrl &) { return false; }, [](const QUrl &) { return false; }});
    struct Restore
    {
        ~Restore() { Workspace::shared().setOpener(Workspace::desktopOpener()); }
    } restore;
    DashboardViewModel hub;
    OpenProblem &problem = hub.studyToolsVM()->openProblem();

    // A study guide saved as a PDF that the desktop cannot show.
    const QString saved = environment.dataDir() + QStringLiteral("/Biology Study Guide.pdf");
    QDir().mkpath(environment.dataDir());
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();

    hub.setSelectedTab(DashboardTab::studyTools);
    problem.revealFile(saved);
    ASSERT_EQ(problem.message(), QStringLiteral("No file manager is set up."));
    // Staying on the tab keeps it.
    hub.setSelectedTab(DashboardTab::studyTools);
    EXPECT_TRUE(problem.isShown());

    hub.setSelectedTab(DashboardTab::courseMaterial);
    EXPECT_FALSE(problem.isShown());
    hub.setSelectedTab(DashboardTab::studyTools);
    EXPECT_FALSE(problem.isShown()) << "back on the tab, nothing stale";
}
