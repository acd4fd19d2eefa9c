// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Connect System Calendar" in the Calendar tab with the real manager over a calendars folder:
// the due dates are written there and the student's own events appear in the calendar. A
// disconnect that keeps the app's calendar folder for the student's own file in it says so on
// the tab (with pictures in both appearances, at the smallest and a large window).
#include "App/ScreenPictures.h"
#include "CalendarTestSupport.h"
#include "Calendar/CalendarSyncMenu.h"
#include "Calendar/CalendarTabController.h"
#include "Calendar/CalendarViewModel.h"
#include "Platform/VdirCalendarStore.h"
#include "support/HangTimeout.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace calendartest;

namespace {

// The demo school, and a calendars folder of the student's own for the system calendar.
class SystemCalendarTab : public ::testing::Test
{
protected:
    // Every test here loads the demo school's hub, so a school that failed to start stops the test
    // before any manager is built.
    void SetUp() override { ASSERT_TRUE(school.started()); }

    TestEnvironment environment;
    DemoHub school;
    // root is set from folder.path() as the object is built, which works only because folder is
    // declared above root and so exists first.
    QTemporaryDir folder;
    const QString root = folder.path();
};

TEST_F(SystemCalendarTab, ConnectWritesTheFolderAndShowsPersonalEvents)
{
    // The personal collection needs its subfolder before the QFile writes below, because opening a
    // file for writing does not create missing folders.
    QDir().mkpath(root + QStringLiteral("/personal"));
    {
        QFile displayName(root + QStringLiteral("/personal/displayname"));
        ASSERT_TRUE(displayName.open(QIODevice::WriteOnly));
        displayName.write("Personal");
        // A weekly club evening through the shown months.
        const QDate start = QDate::currentDate().addDays(-14);
        // The event starts 14 days before today at 18:00 with no zone suffix, runs two hours, and
        // repeats weekly ten times. Its last occurrence is start plus 63 days, which is today plus
        // 49, so several occurrences fall in the shown months.
        QFile club(root + QStringLiteral("/personal/club.ics"));
        ASSERT_TRUE(club.open(QIODevice::WriteOnly));
        club.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:club\r\nSUMMARY:Chess club\r\n"
                   "DTSTART:" + start.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T180000\r\n"
                   "DURATION:PT2H\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    // The manager's store and its folder both point at the same temporary root, so the files it
    // writes and the student's collection share one tree.
    AppleCalendarManager system(std::make_shared<VdirCalendarStore>(root), root);
    Journal journal;
    // The controller is given a Google manager as well, but this test makes no checks on the
    // recording one.
    RecordingGoogleCalendar google{journal};
    CalendarTabController controller;
    controller.setHub(&school.hub());
    controller.setAppleCalendarManager(&system);
    controller.setGoogleCalendarManager(&google);
    school.load();
    ASSERT_TRUE(school.hub().lastLoadComplete());

    // Connecting runs asynchronously, so the checks below first wait for the club events and a
    // finished sync.
    controller.triggerMenuAction(CalendarSyncMenu::connectSystem);
    // Counts events titled Chess club that come from the system source. With the weekly rule
    // expanded, more than one is expected.
    const auto clubEvents = [&] {
        int count = 0;
        for (const ExternalCalendarEvent &e : controller.viewModel()->externalEvents())
            count += e.title == QStringLiteral("Chess club") && e.source == ExternalCalendarEvent::EventSource::apple;
        return count;
    };
    // Waiting only for events could pass while a sync is still running, so the wait also needs
    // isSyncing to be false and a valid last sync date. On timeout the manager's error text is
    // printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clubEvents() > 0 && !system.isSyncing() && system.lastSyncDate().isValid(); }, hangTimeoutMs))
        << system.errorMessage().toStdString();
    EXPECT_TRUE(system.isConnected());
    EXPECT_EQ(system.errorMessage(), QString());
    // Each written due date is one .ics file in canvas-assignments, so the file count must match
    // the manager's synced event count.
    const QStringList written = QDir(root + QStringLiteral("/canvas-assignments")).entryList({QStringLiteral("*.ics")}, QDir::Files);
    EXPECT_GT(written.size(), 0);
    EXPECT_EQ(written.size(), system.syncedEventCount());
    // Each occurrence is its own event.
    QSet<QString> ids;
    for (const ExternalCalendarEvent &e : controller.viewModel()->externalEvents())
        ids.insert(e.id);
    // If the expanded occurrences kept the shared UID club as their id, the set would be smaller
    // than the event list.
    EXPECT_EQ(ids.size(), controller.viewModel()->externalEvents().size());

    controller.triggerMenuAction(CalendarSyncMenu::disconnectSystem);
    // Removing the system events from the view model happens at once, while deleting the app's
    // folder is only awaited below.
    EXPECT_EQ(clubEvents(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(root + QStringLiteral("/canvas-assignments")); }, hangTimeoutMs));
    // Disconnecting removes only the app's own folder. The student's collection beside it stays.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/personal/club.ics")));
}

// The texts of the tab's sync status rows.
QStringList statusTexts(QQuickItem *root)
{
    // Walks the visual item tree breadth first from root, taking the text of every visible item
    // named syncStatusText. Only childItems are followed, so items that are QObject children alone
    // are not seen.
    QStringList texts;
    QList<QQuickItem *> items{root};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (item->objectName() == u"syncStatusText" && item->isVisible())
            texts.append(item->property("text").toString());
        items += item->childItems();
    }
    return texts;
}

TEST_F(SystemCalendarTab, ADisconnectThatKeepsTheStudentsFileSaysSo)
{
    AppleCalendarManager system(std::make_shared<VdirCalendarStore>(root), root);
    Journal journal;
    RecordingGoogleCalendar google{journal};
    school.load();
    ASSERT_TRUE(school.hub().lastLoadComplete());

    // The qrc import path lets the inline host resolve the Vemparisto.Calendar module from
    // resources.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    // QML warnings are collected for the whole test and turned into failures at its end.
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError> &list) { warnings += list; });
    QQuickWindow window;
    window.resize(900, 600);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vemparisto.Calendar\nAssignmentCalendarView {}\n",
                      QUrl(QStringLiteral("qrc:/systemcalendartab/Host.qml")));
    // beginCreate lets the hub and managers be set before completeCreate finishes building the
    // component, so the view sees them from the start.
    QQuickItem *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
    ASSERT_NE(tab, nullptr) << component.errorString().toStdString();
    tab->setProperty("hub", QVariant::fromValue<QObject *>(&school.hub()));
    // The cast stores the base GoogleCalendarManager pointer type in the QVariant.
    tab->setProperty("googleCalendarManager", QVariant::fromValue(static_cast<GoogleCalendarManager *>(&google)));
    tab->setProperty("appleCalendarManager", QVariant::fromValue(&system));
    // A visual parent makes the tab draw in the window, and the QObject parent gives the content
    // item ownership of it.
    tab->setParentItem(window.contentItem());
    tab->setParent(window.contentItem());
    // Both size signals keep the tab filling the window. The direct setSize below covers the first
    // size, which no signal reports.
    QObject::connect(&window, &QQuickWindow::widthChanged, tab, [&] { tab->setSize(window.size()); });
    QObject::connect(&window, &QQuickWindow::heightChanged, tab, [&] { tab->setSize(window.size()); });
    tab->setSize(window.size());
    component.completeCreate();
    window.show();
    // The tab builds its own controller, so the test drives the tab through that one.
    auto *controller = tab->property("controller").value<CalendarTabController *>();
    ASSERT_NE(controller, nullptr);

    controller->triggerMenuAction(CalendarSyncMenu::connectSystem);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !system.isSyncing() && system.lastSyncDate().isValid(); }, hangTimeoutMs))
        << system.errorMessage().toStdString();
    const QString ours = root + QStringLiteral("/canvas-assignments");
    // The student's file is placed in the app's folder after the first sync, so it is the only
    // file there that the app did not write.
    QFile own(ours + QStringLiteral("/study-group.ics"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:study-group\r\n"
              "SUMMARY:Study group\r\nDTSTART:20300312T150000Z\r\nDTEND:20300312T160000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    own.close();

    controller->triggerMenuAction(CalendarSyncMenu::disconnectSystem);
    // The expected row is the manager's own kept-folder text for this one folder, with the tab's
    // prefix added.
    const QString kept = QStringLiteral("System Calendar: ") + AppleCalendarManager::keptFoldersText({ours});
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusTexts(tab).contains(kept); }, hangTimeoutMs)) << statusTexts(tab).join(u'|').toStdString();
    // After the disconnect, the folder must list only the student's file, hidden entries included,
    // so every file the app wrote is gone.
    EXPECT_EQ(QDir(ours).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("study-group.ics")});
    keepScreenPictures(window, QStringLiteral("calendar-disconnect-kept-folder"));

    // Connecting again starts without it.
    controller->triggerMenuAction(CalendarSyncMenu::connectSystem);
    // A new connect clears the kept-folder notice from the status rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return system.isConnected() && !statusTexts(tab).contains(kept); }, hangTimeoutMs));
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

} // namespace
