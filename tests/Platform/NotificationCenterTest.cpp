// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/NotificationCenter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

// Checks that NotificationCenter::shared() hands back one instance, and that post() calls every
// observer of the posted signal before it returns, passing the name and the optional object. It
// also checks that each name constant holds its own identifier as text. Observers are plain
// connections to posted.
TEST(NotificationCenterTest, DeliversNameAndObjectSynchronouslyToObservers)
{
    NotificationCenter &center = NotificationCenter::shared();
    // Every caller must reach the same center, so a post made through one reference reaches
    // observers connected through another.
    EXPECT_EQ(&center, &NotificationCenter::shared());

    QList<std::pair<QString, QVariant>> received;
    // The lambda captures the local list by reference, so the connection handle is kept in order
    // to cut it off before the list goes away.
    const auto connection = QObject::connect(&center, &NotificationCenter::posted,
                                             [&](const QString &name, const QVariant &object) {
                                                 received.append({name, object});
                                             });
    center.post(NotificationCenter::navigateToTab, QVariant::fromValue(3));
    center.post(NotificationCenter::syncDataRequested);
    // The shared center outlives this test, so without this disconnect a later post would append
    // to a list that no longer exists.
    QObject::disconnect(connection);

    ASSERT_EQ(received.size(), 2); // delivered before post() returned
    EXPECT_EQ(received[0].first, QStringLiteral("navigateToTab"));
    EXPECT_EQ(received[0].second.toInt(), 3);
    EXPECT_EQ(received[1].first, QStringLiteral("syncDataRequested"));
    // A post with no object reaches observers as an invalid QVariant, not as a default number or
    // string.
    EXPECT_FALSE(received[1].second.isValid());
}

TEST(NotificationCenterTest, NameTextsMatchTheirConstants)
{
    // Observers compare names as text, so each constant must equal the spelling of its own name.
    EXPECT_EQ(NotificationCenter::settingsDidClearCache, QStringLiteral("settingsDidClearCache"));
    EXPECT_EQ(NotificationCenter::googleCalendarSyncRequested, QStringLiteral("googleCalendarSyncRequested"));
    EXPECT_EQ(NotificationCenter::appleCalendarSyncRequested, QStringLiteral("appleCalendarSyncRequested"));
    EXPECT_EQ(NotificationCenter::googleCalendarDidConnect, QStringLiteral("googleCalendarDidConnect"));
}
