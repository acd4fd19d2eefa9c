// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The line beside the Sync button: what the sync is doing, or when the last full sync finished,
// in the style of every relative time of the app ("Synced 9 minutes ago").
#include "App/Shell/SyncStatus.h"

#include <gtest/gtest.h>

TEST(ShellSyncStatus, SaysWhetherASyncRunsOrWhenTheLastEnded)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T12:00:00Z"), Qt::ISODate);
    const struct
    {
        const char *what;
        bool syncing;
        bool loading;
        QDateTime last;
        const char *expected;
    } cases[] = {
        {"never synced", false, false, QDateTime(), ""},
        {"first load running", false, true, QDateTime(), "Syncing…"},
        {"sync running after an earlier one", true, false, now.addSecs(-600), "Syncing…"},
        {"seconds ago", false, false, now.addSecs(-20), "Last synced just now"},
        {"a clock set back", false, false, now.addSecs(300), "Last synced just now"},
        {"minutes ago", false, false, now.addSecs(-5 * 60), "Last synced 5 minutes ago"},
        {"one hour ago", false, false, now.addSecs(-3600), "Last synced 1 hour ago"},
        {"yesterday", false, false, now.addDays(-1), "Last synced yesterday"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncStatus::text(c.syncing, c.loading, c.last, now), QString::fromUtf8(c.expected)) << c.what;
}

