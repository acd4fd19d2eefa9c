// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Workspace.h"

#include "support/HangTimeout.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Records every URL handed to the opener's first callback in opened and to its second in shown, so
// a test can see which desktop path the Workspace took without launching anything. Setting
// showItemAvailable to false makes the show callback refuse, which drives the fallback to the
// folder.
struct RecordingOpener
{
    QList<QUrl> opened;
    QList<QUrl> shown;
    bool showItemAvailable = true;

    // The lambdas capture this, so the recorder must outlive any Workspace built from this Opener;
    // each test declares the recorder first, so the Workspace is destroyed before it. The open
    // callback always reports success. The show callback succeeds only while showItemAvailable is
    // true, and records nothing when it refuses.
    Workspace::Opener opener()
    {
        return {[this](const QUrl &url) { opened << url; return true; },
                [this](const QUrl &url) { if (!showItemAvailable) return false; shown << url; return true; }};
    }
};

} // namespace

TEST(WorkspaceTest, OpensOnlyWebAndMailAddresses)
{
    RecordingOpener recorder;
    Workspace workspace(recorder.opener());
    // Each address is paired with whether openUrl should accept it: http and https in any letter
    // case with a host, and mailto with a recipient. An empty host, an empty mailto, other schemes
    // and the empty URL are refused.
    const QList<std::pair<QString, bool>> cases = {
        {"https://school.example/privacy", true},
        {"http://127.0.0.1:8080/page?x=1", true},
        {"HTTPS://school.example/", true},
        {"mailto:support@vemparisto.example?subject=Vemparisto%20Feedback", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example/a", false},
        {"smb://server/share", false},
        {"https://", false},
        {"mailto:", false},
        {"", false},
    };
    for (const auto &[address, allowed] : cases) {
        const auto result = workspace.openUrl(QUrl(address));
        EXPECT_EQ(result.has_value(), allowed) << address.toStdString();
        if (!allowed) {
            // error() is read only for refused addresses, where the result holds no value.
            EXPECT_EQ(result.error(), WorkspaceError::unsupportedAddress) << address.toStdString();
        }
    }
    // The four accepted addresses are the only ones that reach the open callback, so a refused
    // address is never handed to the desktop at all.
    EXPECT_EQ(recorder.opened.size(), 4);
}

TEST(WorkspaceTest, ComposeMailEncodesSubjectAndBodyInOrder)
{
    RecordingOpener recorder;
    Workspace workspace(recorder.opener());
    // The subject and body hold characters that mean something in a query or fragment (&, %, ?, +,
    // =, #, comma) and newlines. Each must be percent-encoded so that none of them starts a new
    // parameter or cuts the URL short.
    ASSERT_TRUE(workspace.composeMail(QStringLiteral("prof.smith@school.example"),
                                      QStringLiteral("BIO 101 - Ann & Bob"),
                                      QStringLiteral("Dear Prof. Smith,\n\n---\n100% sure? a+b=c #1")));
    ASSERT_EQ(recorder.opened.size(), 1);
    const QUrl url = recorder.opened.first();
    // Traced: space becomes %20, & becomes %26, comma %2C, newline %0A, % becomes %25, ? %3F, +
    // %2B, = %3D and # %23, while - and . stay as they are; subject always comes before body.
    EXPECT_EQ(url.toEncoded(),
              QByteArray("mailto:prof.smith@school.example?subject=BIO%20101%20-%20Ann%20%26%20Bob"
                         "&body=Dear%20Prof.%20Smith%2C%0A%0A---%0A100%25%20sure%3F%20a%2Bb%3Dc%20%231"));
}

TEST(WorkspaceTest, MailtoKeepsFeedbackSubjectAndRefusesSmuggledHeaders)
{
    // With an empty body, only the subject is appended; with both subject and body empty, the URL
    // has no query at all.
    EXPECT_EQ(Workspace::mailtoUrl(QStringLiteral("support@vemparisto.example"), QStringLiteral("Vemparisto Feedback"), {})
                  ->toEncoded(),
              QByteArray("mailto:support@vemparisto.example?subject=Vemparisto%20Feedback"));
    EXPECT_EQ(Workspace::mailtoUrl(QStringLiteral("a@b.example"), {}, {})->toEncoded(), QByteArray("mailto:a@b.example"));

    // Each bad address either adds recipients or headers (?bcc=, a comma), breaks the URL (a
    // space, #), or lacks a part around the @. Every one must be refused with invalidMailAddress
    // rather than turned into a URL.
    for (const char *bad : {"", "not-an-address", "a@b.example?bcc=c@d.example", "a@b.example,c@d.example",
                            "a b@c.example", "a@b.example#x", "@b.example"}) {
        const auto url = Workspace::mailtoUrl(QString::fromUtf8(bad), QStringLiteral("s"), {});
        ASSERT_FALSE(url.has_value()) << bad;
        EXPECT_EQ(url.error(), WorkspaceError::invalidMailAddress);
    }
}

TEST(WorkspaceTest, RevealSelectsFileOrFallsBackToItsFolder)
{
    // The space and the # in the name would break the URL if the path were pasted in as text; the
    // recorded URL must still convert back to exactly this path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Study Guide #1.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    RecordingOpener recorder;
    Workspace workspace(recorder.opener());
    // First pass: the show callback accepts, so the file itself is selected and the open callback
    // stays untouched.
    ASSERT_TRUE(workspace.revealFile(path));
    ASSERT_EQ(recorder.shown.size(), 1);
    EXPECT_EQ(recorder.shown.first().toLocalFile(), path);
    EXPECT_TRUE(recorder.opened.isEmpty());

    // Second pass: the show callback refuses at once, so revealFile opens the containing folder
    // instead and still reports success.
    recorder.showItemAvailable = false;
    ASSERT_TRUE(workspace.revealFile(path));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), QUrl::fromLocalFile(dir.path()));

    // The file's own URL is appended after the folder URL from the fallback.
    ASSERT_TRUE(workspace.openFile(path));
    EXPECT_EQ(recorder.opened.last(), QUrl::fromLocalFile(path));

    // A path that does not exist, and an empty path, are both refused with fileMissing.
    EXPECT_EQ(workspace.revealFile(dir.filePath(QStringLiteral("gone.pdf"))).error(), WorkspaceError::fileMissing);
    EXPECT_EQ(workspace.openFile(QString()).error(), WorkspaceError::fileMissing);
}

TEST(WorkspaceTest, ReportsWhenTheDesktopCannotOpen)
{
    // The Opener's open callback always refuses and it has no show callback; openUrl turns that
    // refusal into openFailed.
    Workspace workspace(Workspace::Opener{[](const QUrl &) { return false; }, {}});
    EXPECT_EQ(workspace.openUrl(QUrl(QStringLiteral("https://x.example"))).error(), WorkspaceError::openFailed);
    // Every error the caller can hear needs text to show the student.
    EXPECT_FALSE(workspaceErrorMessage(WorkspaceError::openFailed).isEmpty());
}

// A desktop that takes the address and gives up afterwards: the caller hears of it once, through
// its LateFailure, whichever way in it used.
TEST(WorkspaceTest, PassesALaterRefusalToTheCaller)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("guide.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QList<Workspace::LateFailure> pending;
    // Only the third callback is set. It accepts at once and keeps the LateFailure, so the test
    // can fire it later, as a desktop that gives up after taking the address would.
    Workspace workspace(Workspace::Opener{{}, {}, [&](const QUrl &, const Workspace::LateFailure &failed) {
                                              pending << failed;
                                              return true;
                                          }, {}});
    QList<WorkspaceError> heard;
    const auto listen = [&heard](WorkspaceError error) { heard << error; };
    ASSERT_TRUE(workspace.openFile(path, listen));
    ASSERT_TRUE(workspace.openUrl(QUrl(QStringLiteral("https://x.example")), listen));
    ASSERT_TRUE(workspace.composeMail(QStringLiteral("a@b.example"), {}, {}, listen));
    // With a listener given, all three ways in go through this answering callback: file, web
    // address and mail.
    ASSERT_EQ(pending.size(), 3);
    EXPECT_TRUE(heard.isEmpty()) << "nothing is heard before the desktop answers";
    // The first and third failures are fired and the second never is. The listener hears exactly
    // those two, in the order fired, so each LateFailure reaches the listener passed with its own
    // call.
    pending[0](WorkspaceError::openFailed);
    pending[2](WorkspaceError::handlerFailed);
    EXPECT_EQ(heard, (QList<WorkspaceError>{WorkspaceError::openFailed, WorkspaceError::handlerFailed}));
}

// A file manager that turns "show this file" down later: the folder is opened instead, and only
// when that fails too does the caller hear of it.
TEST(WorkspaceTest, RevealFallsBackToTheFolderWhenTheFileManagerRefusesLater)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("guide.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // refuseShowing keeps the LateFailure handed to the show callback; a later reveal replaces it.
    // The open callback records folder URLs and succeeds or fails as folderOpens says.
    Workspace::LateFailure refuseShowing;
    QList<QUrl> opened;
    bool folderOpens = true;
    Workspace workspace(Workspace::Opener{
        {}, {},
        [&](const QUrl &url, const Workspace::LateFailure &) {
            opened << url;
            return folderOpens;
        },
        [&](const QUrl &, const Workspace::LateFailure &failed) {
            refuseShowing = failed;
            return true;
        }});
    QList<WorkspaceError> heard;
    ASSERT_TRUE(workspace.revealFile(path, [&heard](WorkspaceError error) { heard << error; }));
    // Nothing falls back until the file manager refuses.
    EXPECT_TRUE(opened.isEmpty());
    // The refusal makes Workspace open the folder. Because that succeeds, the listener stays
    // silent.
    refuseShowing(WorkspaceError::openFailed);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    EXPECT_TRUE(heard.isEmpty()) << "the folder opened";

    // Second round: opening the folder fails too, so the listener hears openFailed exactly once.
    folderOpens = false;
    ASSERT_TRUE(workspace.revealFile(path, [&heard](WorkspaceError error) { heard << error; }));
    refuseShowing(WorkspaceError::openFailed);
    EXPECT_EQ(heard, QList<WorkspaceError>{WorkspaceError::openFailed});
}

// The desktop's own opener watches xdg-open: its "no method available" status (3) reads as no app
// set up, any other failure as the app giving up. A stand-in xdg-open on PATH answers.
TEST(WorkspaceTest, TheDesktopOpenerReadsXdgOpensAnswer)
{
    // A script named xdg-open is placed in bin, which comes first on PATH, so the desktop opener
    // runs it instead of any system copy.
    QTemporaryDir bin;
    const QString argumentsFile = bin.filePath(QStringLiteral("arguments"));
    // Each call rewrites the script: it saves its first argument to argumentsFile and exits with
    // the given status. An ASSERT inside the lambda only leaves the lambda, so HasFatalFailure is
    // checked after each call.
    const auto installLauncher = [&](int status) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        script.remove();
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(argumentsFile).arg(status).toUtf8());
        script.close();
        // The script must be executable to be found and run through PATH.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    ScopedEnvironment path("PATH", bin.path() + QStringLiteral(":/usr/bin:/bin"));
    // One opener is created and reused across all three exit statuses.
    const Workspace::Opener desktop = Workspace::desktopOpener();

    const struct
    {
        int status;
        WorkspaceError expected;
    } cases[] = {{3, WorkspaceError::openFailed}, {4, WorkspaceError::handlerFailed}, {1, WorkspaceError::handlerFailed}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        installLauncher(c.status);
        ASSERT_FALSE(HasFatalFailure());
        std::optional<WorkspaceError> heard;
        const QUrl address(QStringLiteral("mailto:support@vemparisto.example?subject=Vemparisto%20Feedback"));
        // The call returns true as soon as the script is started. The outcome comes later through
        // the listener, so the test waits up to hangTimeoutMs for it.
        ASSERT_TRUE(desktop.openUrlAnswering(address, [&heard](WorkspaceError error) { heard = error; }))
            << "xdg-open is there, so the address is handed over";
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.has_value(); }, hangTimeoutMs));
        EXPECT_EQ(*heard, c.expected);
        QFile arguments(argumentsFile);
        ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
        // The encoded address reaches the script unchanged as its first argument, query and %20
        // included.
        EXPECT_EQ(arguments.readAll(), address.toEncoded());
    }
}
