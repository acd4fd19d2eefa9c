// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Workspace.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct RecordingOpener
{
    QList<QUrl> opened;
    QList<QUrl> shown;
    bool showItemAvailable = true;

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
            EXPECT_EQ(result.error(), WorkspaceError::unsupportedAddress) << address.toStdString();
        }
    }
    EXPECT_EQ(recorder.opened.size(), 4);
}

TEST(WorkspaceTest, ComposeMailEncodesSubjectAndBodyInOrder)
{
    RecordingOpener recorder;
    Workspace workspace(recorder.opener());
    ASSERT_TRUE(workspace.composeMail(QStringLiteral("prof.smith@school.example"),
                                      QStringLiteral("BIO 101 - Ann & Bob"),
                                      QStringLiteral("Dear Prof. Smith,\n\n---\n100% sure? a+b=c #1")));
    ASSERT_EQ(recorder.opened.size(), 1);
    const QUrl url = recorder.opened.first();
    EXPECT_EQ(url.toEncoded(),
              QByteArray("mailto:prof.smith@school.example?subject=BIO%20101%20-%20Ann%20%26%20Bob"
                         "&body=Dear%20Prof.%20Smith%2C%0A%0A---%0A100%25%20sure%3F%20a%2Bb%3Dc%20%231"));
}

TEST(WorkspaceTest, MailtoKeepsFeedbackSubjectAndRefusesSmuggledHeaders)
{
    EXPECT_EQ(Workspace::mailtoUrl(QStringLiteral("support@vemparisto.example"), QStringLiteral("Vemparisto Feedback"), {})
                  ->toEncoded(),
              QByteArray("mailto:support@vemparisto.example?subject=Vemparisto%20Feedback"));
    EXPECT_EQ(Workspace::mailtoUrl(QStringLiteral("a@b.example"), {}, {})->toEncoded(), QByteArray("mailto:a@b.example"));

    for (const char *bad : {"", "not-an-address", "a@b.example?bcc=c@d.example", "a@b.example,c@d.example",
                            "a b@c.example", "a@b.example#x", "@b.example"}) {
        const auto url = Workspace::mailtoUrl(QString::fromUtf8(bad), QStringLiteral("s"), {});
        ASSERT_FALSE(url.has_value()) << bad;
        EXPECT_EQ(url.error(), WorkspaceError::invalidMailAddress);
    }
}

TEST(WorkspaceTest, RevealSelectsFileOrFallsBackToItsFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Study Guide #1.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    RecordingOpener recorder;
    Workspace workspace(recorder.opener());
    ASSERT_TRUE(workspace.revealFile(path));
    ASSERT_EQ(recorder.shown.size(), 1);
    EXPECT_EQ(recorder.shown.first().toLocalFile(), path);
    EXPECT_TRUE(recorder.opened.isEmpty());

    recorder.showItemAvailable = false;
    ASSERT_TRUE(workspace.revealFile(path));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), QUrl::fromLocalFile(dir.path()));

    ASSERT_TRUE(workspace.openFile(path));
    EXPECT_EQ(recorder.opened.last(), QUrl::fromLocalFile(path));

    EXPECT_EQ(workspace.revealFile(dir.filePath(QStringLiteral("gone.pdf"))).error(), WorkspaceError::fileMissing);
    EXPECT_EQ(workspace.openFile(QString()).error(), WorkspaceError::fileMissing);
}

TEST(WorkspaceTest, ReportsWhenTheDesktopCannotOpen)
{
    Workspace workspace(Workspace::Opener{[](const QUrl &) { return false; }, {}});
    EXPECT_EQ(workspace.openUrl(QUrl(QStringLiteral("https://x.example"))).error(), WorkspaceError::openFailed);
    EXPECT_FALSE(workspaceErrorMessage(WorkspaceError::openFailed).isEmpty());
}
