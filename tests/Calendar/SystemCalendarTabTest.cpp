// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Connect System Calendar" in the Calendar tab with the real manager over a calendars folder:
// the due dates are written there and the student's own events appear in the calendar.
#include "CalendarTestSupport.h"
#include "Calendar/CalendarSyncMenu.h"
#include "Calendar/CalendarTabController.h"
#include "Calendar/CalendarViewModel.h"
#include "Platform/VdirCalendarStore.h"
#include "support/HangTimeout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace calendartest;

namespace {

TEST(SystemCalendarTab, ConnectWritesTheFolderAndShowsPersonalEvents)
{
    TestEnvironment environment;
    DemoHub school;
    ASSERT_TRUE(school.started());
    QTemporaryDir folder;
    const QString root = folder.path();
    QDir().mkpath(root + QStringLiteral("/personal"));
    {
        QFile displayName(root + QStringLiteral("/personal/displayname"));
        ASSERT_TRUE(displayName.open(QIODevice::WriteOnly));
        displayName.write("Personal");
        // A weekly club evening through the shown months.
        const QDate start = QDate::currentDate().addDays(-14);
        QFile club(root + QStringLiteral("/personal/club.ics"));
        ASSERT_TRUE(club.open(QIODevice::WriteOnly));
        club.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:club\r\nSUMMARY:Chess club\r\n"
                   "DTSTART:" + start.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T180000\r\n"
                   "DURATION:PT2H\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    AppleCalendarManager system(std::make_shared<VdirCalendarStore>(root), root);
    Journal journal;
    RecordingGoogleCalendar google{journal};
    CalendarTabController controller;
    controller.setHub(&school.hub());
    controller.setAppleCalendarManager(&system);
    controller.setGoogleCalendarManager(&google);
    school.load();
    ASSERT_TRUE(school.hub().lastLoadComplete());

    controller.triggerMenuAction(CalendarSyncMenu::connectSystem);
    const auto clubEvents = [&] {
        int count = 0;
        for (const ExternalCalendarEvent &e : controller.viewModel()->externalEvents())
            count += e.title == QStringLiteral("Chess club") && e.source == ExternalCalendarEvent::EventSource::apple;
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return clubEvents() > 0 && !system.isSyncing() && system.lastSyncDate().isValid(); }, hangTimeoutMs))
        << system.errorMessage().toStdString();
    EXPECT_TRUE(system.isConnected());
    EXPECT_EQ(system.errorMessage(), QString());
    const QStringList written = QDir(root + QStringLiteral("/canvas-assignments")).entryList({QStringLiteral("*.ics")}, QDir::Files);
    EXPECT_GT(written.size(), 0);
    EXPECT_EQ(written.size(), system.syncedEventCount());
    // Each occurrence is its own event.
    QSet<QString> ids;
    for (const ExternalCalendarEvent &e : controller.viewModel()->externalEvents())
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), controller.viewModel()->externalEvents().size());

    controller.triggerMenuAction(CalendarSyncMenu::disconnectSystem);
    EXPECT_EQ(clubEvents(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(root + QStringLiteral("/canvas-assignments")); }, hangTimeoutMs));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/personal/club.ics")));
}

} // namespace
