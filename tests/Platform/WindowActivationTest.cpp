// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a launch's X11 startup id says: the time of the student's click, and the message that ends
// the launch's busy feedback, in the pieces the startup-notification protocol sends.
#include "Platform/WindowActivation.h"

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
