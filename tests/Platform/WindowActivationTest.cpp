// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a launch's X11 startup id says: the time of the student's click, and the message that ends
// the launch's busy feedback, in the pieces the startup-notification protocol sends; and a window
// brought forward for a later launch comes back from being minimized as it was.
#include "Platform/WindowActivation.h"

#include "support/HangTimeout.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

TEST(WindowActivation, TheStartupIdGivesTheTimeOfTheClickThatStartedTheLaunch)
{
    const struct
    {
        const char *id;
        quint32 time;
    } cases[] = {
        {"kwin-1234-host-0_TIME5678", 5678},
        {"gnome-shell/Vemparisto/2151-1-host_TIME4294967295", 4294967295u},
        {"launcher-without-a-time", 0},
        {"_TIME", 0},
        {"x_TIME12abc", 0},        // the time ends the id
        {"x_TIME4294967296", 0},   // past what an X timestamp holds
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowActivation::startupTime(QString::fromLatin1(c.id)), c.time) << c.id;
}

TEST(WindowActivation, TheRemovalMessageIsSentInTwentyBytePiecesEndingInANul)
{
    const struct
    {
        QString id;
        QByteArray message;
    } cases[] = {
        {QStringLiteral("short"), "remove: ID=short"},
        {QStringLiteral("kwin-1234-host-0_TIME5678-longer-than-one-piece"), "remove: ID=kwin-1234-host-0_TIME5678-longer-than-one-piece"},
        // A value with a space, a quote or a backslash is quoted, and quotes and backslashes escaped.
        {QStringLiteral("a \"b\"\\c"), "remove: ID=\"a \\\"b\\\"\\\\c\""},
    };
    for (const auto &c : cases) {
        const QList<QByteArray> pieces = WindowActivation::startupRemovalPieces(c.id);
        QByteArray joined;
        for (const QByteArray &piece : pieces) {
            EXPECT_EQ(piece.size(), 20);
            joined += piece;
        }
        // Exactly the pieces the message and its NUL need; the last one padded with NULs.
        EXPECT_EQ(pieces.size(), (c.message.size() + 1 + 19) / 20) << c.message.toStdString();
        EXPECT_EQ(joined.first(c.message.size() + 1), c.message + '\0');
        EXPECT_EQ(joined.count('\0'), joined.size() - c.message.size());
    }
}

// A later launch brings the window back from the dock as it was before it was minimized: normal,
// maximized or full screen; a window that is not minimized keeps its state.
TEST(WindowActivation, AMinimizedWindowComesBackAsItWasAndOthersKeepTheirState)
{
    for (const Qt::WindowStates before : {Qt::WindowStates(Qt::WindowNoState), Qt::WindowStates(Qt::WindowMaximized),
                                          Qt::WindowStates(Qt::WindowFullScreen)}) {
        SCOPED_TRACE(int(before));
        for (const bool minimized : {true, false}) {
            QWindow window;
            window.resize(400, 300);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, hangTimeoutMs));
            window.setWindowStates(minimized ? before | Qt::WindowMinimized : before);
            if (minimized) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return window.visibility() == QWindow::Minimized; }, hangTimeoutMs));
            }

            WindowActivation::bringForward({&window}, {});
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.windowStates() == before; }, hangTimeoutMs))
                << int(window.windowStates());
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.visibility() != QWindow::Minimized; }, hangTimeoutMs));
        }
    }
}
