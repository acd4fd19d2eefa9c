// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where a message page may go: its own load once, clicked links out to the desktop, nothing else.

#include "Platform/Workspace.h"
#include "Tutor/Render/RichMessagePage.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class RecordingOpener
{
public:
    RecordingOpener()
    {
        Workspace::shared().setOpener({[this](const QUrl &url) { opened.append(url); return true; },
                                       [](const QUrl &) { return true; }});
    }
    ~RecordingOpener() { Workspace::shared().setOpener(Workspace::desktopOpener()); }
    QList<QUrl> opened;
};

const QUrl loadedPage(QStringLiteral("data:text/html;charset=UTF-8,%3C!DOCTYPE%20html%3E"));

} // namespace

TEST(RichMessageNavigation, OnlyTheExpectedLoadIsAcceptedAndOnlyOnce)
{
    RecordingOpener opener;
    RichMessagePage page;
    using Decision = RichMessagePage::Decision;

    EXPECT_EQ(page.decision(loadedPage, false, true), Decision::refuse); // nothing expected yet
    page.expectLoad();
    EXPECT_EQ(page.decision(QUrl(QStringLiteral("https://example.org/")), false, true), Decision::refuse);
    EXPECT_EQ(page.decision(loadedPage, false, false), Decision::refuse); // a frame, not the page
    EXPECT_EQ(page.decision(loadedPage, false, true), Decision::load);
    EXPECT_EQ(page.decision(loadedPage, false, true), Decision::refuse); // a second data: page
    page.expectLoad();
    EXPECT_EQ(page.decision(loadedPage, true, true), Decision::openOutside); // a clicked data: link is no load
    EXPECT_TRUE(opener.opened.isEmpty());                                    // nor opened outside
    EXPECT_EQ(page.decision(loadedPage, false, true), Decision::load);
}

TEST(RichMessageNavigation, ClickedLinksReachTheDesktopOnlyAsWebOrMailAddresses)
{
    RecordingOpener opener;
    RichMessagePage page;
    struct Case { const char *url; bool opened; };
    const Case cases[] = {
        {"https://example.org/notes?a=1&b=2", true},
        {"http://127.0.0.1:8742/courses/1", true},
        {"mailto:teacher@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"qrc:/vemparisto/render/render.js", false},
        {"smb://server/share", false},
    };
    for (const Case &c : cases) {
        opener.opened.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(page.decision(url, true, true), RichMessagePage::Decision::openOutside) << c.url;
        EXPECT_EQ(opener.opened, c.opened ? QList<QUrl>{url} : QList<QUrl>{}) << c.url;
    }
    // A link clicked inside a frame goes nowhere.
    opener.opened.clear();
    EXPECT_EQ(page.decision(QUrl(QStringLiteral("https://example.org/")), true, false), RichMessagePage::Decision::refuse);
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST(RichMessageNavigation, PageIsRebuiltOnlyWhenTextOrPaletteChanges)
{
    RichMessagePage page;
    QSignalSpy rebuilt(&page, &RichMessagePage::htmlChanged);
    page.setContent(QStringLiteral("$x$"));
    page.setContent(QStringLiteral("$x$"));
    page.setDark(true);
    page.setDark(true);
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_TRUE(page.html().contains(QStringLiteral("color: #e0e0e0;")));
    EXPECT_TRUE(page.html().contains(QStringLiteral("\"$x$\"")));
}
