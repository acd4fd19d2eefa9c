// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/OpenProblem.h"
#include "Platform/Pasteboard.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A desktop that takes or refuses at once, or takes and refuses later when told to.
struct StandInDesktop
{
    bool takesAddresses = true;
    bool showsItems = true;
    QList<QUrl> opened;
    QList<QUrl> shown;
    QList<Workspace::LateFailure> pending;

    Workspace::Opener opener()
    {
        return {{}, {},
                [this](const QUrl &url, const Workspace::LateFailure &failed) {
                    opened << url;
                    pending << failed;
                    return takesAddresses;
                },
                [this](const QUrl &url, const Workspace::LateFailure &failed) {
                    if (!showsItems)
                        return false;
                    shown << url;
                    pending << failed;
                    return true;
                }};
    }
};

class OpenProblemTest : public ::testing::Test
{
protected:
    OpenProblemTest()
    {
        QFile file(pdf);
        file.open(QIODevice::WriteOnly);
    }

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("Study Guide - Biology.pdf"));
    StandInDesktop desktop;
    Workspace workspace{desktop.opener()};
    OpenProblem problem{&workspace};
};

} // namespace

// What the student reads and can do, for each thing that could not be opened, whether the desktop
// refused at once or after having taken it.
TEST_F(OpenProblemTest, SaysWhatFailedAndOffersAWayOut)
{
    const struct
    {
        const char *name;
        std::function<bool(OpenProblem &)> open;
        const char *message;
        bool showInFolder;
        const char *copyTitle;
        QString copied;
    } cases[] = {
        {"PDF", [this](OpenProblem &p) { return p.openFile(pdf); }, "No app is set up to open PDF files.", true, "", {}},
        {"feedback mail", [](OpenProblem &p) { return p.openUrl(QUrl(QStringLiteral("mailto:support@vemparisto.example?subject=Vemparisto%20Feedback"))); },
         "No mail app is set up.", false, "Copy Address", QStringLiteral("support@vemparisto.example")},
        {"teacher mail", [](OpenProblem &p) { return p.composeMail(QStringLiteral("prof@school.example"), QStringLiteral("BIO 101"), {}); },
         "No mail app is set up.", false, "Copy Address", QStringLiteral("prof@school.example")},
        {"web page", [](OpenProblem &p) { return p.openUrl(QUrl(QStringLiteral("https://school.example/courses/1?x=2"))); },
         "No web browser is set up.", false, "Copy Address", QStringLiteral("https://school.example/courses/1?x=2")},
    };
    for (const bool later : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (later ? ", refused later" : ", refused at once"));
            desktop.takesAddresses = later;
            desktop.pending.clear();
            EXPECT_EQ(c.open(problem), later);
            if (later) {
                EXPECT_FALSE(problem.isShown()) << "nothing to tell before the desktop answers";
                ASSERT_EQ(desktop.pending.size(), 1);
                desktop.pending.first()(WorkspaceError::openFailed);
            }
            EXPECT_TRUE(problem.isShown());
            EXPECT_EQ(problem.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(problem.canShowInFolder(), c.showInFolder);
            EXPECT_EQ(problem.copyTitle(), QString::fromUtf8(c.copyTitle));
            if (!c.copied.isEmpty()) {
                problem.copy();
                EXPECT_EQ(Pasteboard::text(), c.copied);
            }
        }
    }
}

// "Show in Folder" after a PDF found no app: the file is shown selected; when no file manager
// takes it either, the sentence says so and offers the file's path instead.
TEST_F(OpenProblemTest, ShowInFolderRevealsTheFileAndSaysWhenThatFailsToo)
{
    desktop.takesAddresses = false;
    EXPECT_FALSE(problem.openFile(pdf));
    ASSERT_TRUE(problem.canShowInFolder());

    problem.showInFolder();
    EXPECT_EQ(desktop.shown, QList<QUrl>{QUrl::fromLocalFile(pdf)});
    EXPECT_FALSE(problem.isShown()) << "the file manager took it";

    desktop.showsItems = false;
    EXPECT_FALSE(problem.revealFile(pdf));
    EXPECT_EQ(problem.message(), QStringLiteral("No file manager is set up."));
    EXPECT_FALSE(problem.canShowInFolder());
    EXPECT_EQ(problem.copyTitle(), QStringLiteral("Copy Path"));
    problem.copy();
    EXPECT_EQ(Pasteboard::text(), pdf);

    EXPECT_FALSE(problem.openFile(dir.filePath(QStringLiteral("gone.pdf"))));
    EXPECT_EQ(problem.message(), QStringLiteral("The file no longer exists."));
    EXPECT_FALSE(problem.canShowInFolder());
    EXPECT_TRUE(problem.copyTitle().isEmpty());
}

// A new open starts clean; an app that gives up says so in its own words; a late answer for a
// screen that has gone is dropped.
TEST_F(OpenProblemTest, EachOpenStartsCleanAndLateAnswersOutliveNothing)
{
    desktop.takesAddresses = false;
    problem.openFile(pdf);
    ASSERT_TRUE(problem.isShown());
    QSignalSpy changed(&problem, &OpenProblem::changed);
    desktop.takesAddresses = true;
    EXPECT_TRUE(problem.openFile(pdf));
    EXPECT_FALSE(problem.isShown());
    EXPECT_EQ(changed.size(), 1);

    desktop.pending.last()(WorkspaceError::handlerFailed);
    EXPECT_EQ(problem.message(), QStringLiteral("The app set up to open PDF files couldn't open it."));
    EXPECT_TRUE(problem.canShowInFolder());
    problem.dismiss();
    EXPECT_FALSE(problem.isShown());

    auto gone = std::make_unique<OpenProblem>(&workspace);
    gone->openUrl(QUrl(QStringLiteral("https://school.example/")));
    const Workspace::LateFailure late = desktop.pending.last();
    gone.reset();
    late(WorkspaceError::openFailed); // no screen to tell, nothing happens

    EXPECT_EQ(OpenProblem::sentence(WorkspaceError::openFailed, OpenProblem::Target::file, QStringLiteral("/tmp/notes")),
              QStringLiteral("No app is set up to open this file."));
}
