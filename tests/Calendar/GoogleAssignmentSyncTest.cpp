// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The export of assignments into the dedicated Google calendar: idempotent across re-runs, lost
// maps, failures and a deleted calendar.
#include "GoogleTestSupport.h"
#include "support/HangTimeout.h"

#include <QTimer>

using namespace googletest;
using namespace std::chrono_literals;

namespace {

// Fixture for the export runs. The helpers read the dedicated calendar's current id each time they
// are called, so they follow a calendar that was made again.
class GoogleAssignmentSyncTest : public GoogleFixture
{
protected:
    void sync(const QList<CanvasAssignment> &list)
    {
        // Blocks until the run ends. Every run gets the same one-entry course name map, keyed 7,
        // so the tests differ only in the assignment list.
        QCoro::waitFor(manager->syncAssignments(list, {{7, QStringLiteral("Biology")}}));
    }

    // Every assignment has exactly one event in the dedicated calendar.
    void expectOneEventEach(const QList<CanvasAssignment> &list)
    {
        const std::string calendar = dedicatedCalendar();
        // An ASSERT in this helper leaves only the helper; the calling test goes on and reports
        // its later failures too.
        ASSERT_FALSE(calendar.empty());
        // Checking the total as well as each id also catches stale or doubled events: three listed
        // assignments plus a leftover fourth event fail here even though each id has one event.
        EXPECT_EQ(google.events(calendar).size(), size_t(list.size()));
        for (const CanvasAssignment &a : list)
            ASSERT_EQ(eventsFor(calendar, a.id), 1) << a.id;
    }

    // Built fresh on each call from the stored calendar id, so fault paths and request counts
    // track whichever calendar exists at that moment.
    std::string eventsPath() { return "/calendar/v3/calendars/" + dedicatedCalendar() + "/events"; }
};

TEST_F(GoogleAssignmentSyncTest, ColdRunThenReRunCreatesNothingNew)
{
    google.setQuota(10000, 1min); // two runs back to back exceed a minute's quota; the benchmark covers that
    connected();
    const auto list = assignments(300);
    sync(list);
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(manager->syncedEventCount(), 300);
    expectOneEventEach(list);
    // One write per assignment plus at most four other requests: 300 events may cost 304 requests.
    // This rules out a lookup or retry per event.
    EXPECT_LE(int(google.requests().size()), 300 + 4);
    EXPECT_EQ(GoogleCalendarService::loadEventMap().size(), 300);
    // The synced count is stored as text, so the check compares against the string "300".
    EXPECT_EQ(DefaultsStore::standard().string(GoogleCalendarManager::syncedCountKey), QStringLiteral("300"));

    google.clearRequests();
    sync(list);
    EXPECT_EQ(google.count("POST", eventsPath()), 0);
    // The re-run finds every event through the stored map and updates each one in place: 300 PUTs
    // and no POST.
    EXPECT_EQ(google.count("PUT", eventsPath()), 300);
    expectOneEventEach(list);
}

TEST_F(GoogleAssignmentSyncTest, AFailedRunKeepsWhatItCreatedAndDeletesNothing)
{
    connected();
    // These three events belong to assignments missing from the later list, so the runs below
    // treat them as stale.
    const auto old = assignments(3, 1);
    sync(old);
    const auto list = assignments(300);
    // The 150th to 154th creations fail: the fifth failure ends the run.
    google.injectFault({"POST", eventsPath(), FakeGoogle::backendError(500), 149, 5});
    sync(list);
    EXPECT_EQ(manager->errorMessage(), "Sync failed: Google Calendar is temporarily unavailable. Try again in a few minutes.");
    EXPECT_EQ(manager->syncedEventCount(), 3); // the last successful run's
    EXPECT_EQ(google.count("DELETE", eventsPath()), 0);
    // Creations 0 to 148 succeeded before the first fault. The map therefore holds the 3 earlier
    // entries plus 149, and the failed run deleted nothing.
    EXPECT_EQ(GoogleCalendarService::loadEventMap().size(), 3 + 149);

    // With the fault used up, the retry writes the remaining events without doubling the 149
    // already made, and it removes the three stale ones.
    sync(list);
    ASSERT_EQ(manager->errorMessage(), QString());
    expectOneEventEach(list); // the three old ones went as stale, nothing doubled
}

TEST_F(GoogleAssignmentSyncTest, ALostOrUnreadableMapCreatesNoDuplicate)
{
    connected();
    const auto list = assignments(20);
    sync(list);
    // Four states of the stored map: absent, not JSON, JSON of the wrong shape, and an object
    // whose value is a number. No POST may reach the events path in any of them, so each run must
    // recognise the existing events without the map.
    for (const char *stored : {"", "not json", "[]", R"({"1000":5})"}) {
        // The empty entry stands for removing the key instead of storing text.
        if (*stored)
            DefaultsStore::standard().setString(GoogleCalendarService::eventMapKey, stored);
        else
            DefaultsStore::standard().remove(GoogleCalendarService::eventMapKey);
        google.clearRequests();
        sync(list);
        EXPECT_EQ(google.count("POST", eventsPath()), 0) << stored;
        expectOneEventEach(list);
    }

}

TEST_F(GoogleAssignmentSyncTest, GoneEventsAreCreatedAgain)
{
    connected();
    const auto list = assignments(3);
    sync(list);
    auto map = GoogleCalendarService::loadEventMap();
    google.deleteEvent(dedicatedCalendar(), map.value(1000).toStdString()); // 410 on update
    google.deleteEvent(dedicatedCalendar(), map.value(1001).toStdString());
    map.insert(1001, QStringLiteral("neverexisted"));                        // 404 on update
    GoogleCalendarService::saveEventMap(map);
    // The run must answer both the 410 and the 404 on update by creating the event again, with no
    // error and a count of 3.
    sync(list);
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(manager->syncedEventCount(), 3);
    expectOneEventEach(list);
    // The placeholder id must be replaced by the id of the newly created event.
    EXPECT_NE(GoogleCalendarService::loadEventMap().value(1001), QStringLiteral("neverexisted"));
}

TEST_F(GoogleAssignmentSyncTest, FailedWritesAreCountedAndShownTheFifthEndsTheRun)
{
    // One and four failures stay under the limit and end the run as incomplete; five end it as
    // failed.
    for (const int failures : {1, 4, 5}) {
        connected();
        const auto list = assignments(10, 5000 + failures * 100);
        // Lets the first two event inserts through, then fails the next `failures` of them. The
        // prefix with a trailing slash matches event inserts under any calendar.
        google.injectFault({"POST", "/calendar/v3/calendars/", FakeGoogle::backendError(500), 2, failures});
        sync(list);
        if (failures < 5) {
            // The run ends, but it does not say it went well.
            EXPECT_EQ(manager->errorMessage(), failures == 1
                                                   ? QString("Sync incomplete: 1 event could not be written to Google Calendar.")
                                                   : QString("Sync incomplete: %1 events could not be written to Google Calendar.").arg(failures));
            EXPECT_EQ(manager->failedEventCount(), failures);
            // Failed writes do not count as synced: with 4 failures, 6 of the 10 are synced.
            EXPECT_EQ(manager->syncedEventCount(), 10 - failures);
            // Retry: the rest goes through and the message goes.
            sync(list);
            EXPECT_EQ(manager->errorMessage(), QString());
            EXPECT_EQ(manager->failedEventCount(), 0);
            expectOneEventEach(list);
        } else {
            EXPECT_TRUE(manager->errorMessage().startsWith("Sync failed: ")) << failures;
            // This round reads 10 from the previous round's successful retry, because the clean-up
            // below keeps the synced count key.
            EXPECT_EQ(manager->syncedEventCount(), 10); // unchanged from the run before
        }
        // Resets between rounds: the manager is dropped, and every calendar, the map and the
        // stored calendar id are removed, so each round's connected() starts from nothing.
        manager.reset();
        for (const std::string &id : google.calendarIds())
            google.removeCalendar(id);
        DefaultsStore::standard().removeAll({GoogleCalendarService::eventMapKey, GoogleCalendarManager::calendarIdKey});
    }
}

TEST_F(GoogleAssignmentSyncTest, AStaleEventIsForgottenOnlyOnceItsDeleteWorked)
{
    connected();
    const auto list = assignments(3);
    sync(list);
    // Dropping the third assignment makes its event, keyed 1002, stale.
    const QList<CanvasAssignment> kept = list.mid(0, 2);
    // Only the first DELETE fails, and only once.
    google.injectFault({"DELETE", eventsPath(), FakeGoogle::backendError(500), 0, 1});
    sync(kept);
    EXPECT_EQ(manager->errorMessage(), "Sync incomplete: 1 event could not be removed from Google Calendar.");
    EXPECT_EQ(manager->failedEventCount(), 1);
    // The map entry stays because its delete failed, and the event is still one of the 3 in the
    // calendar.
    EXPECT_TRUE(GoogleCalendarService::loadEventMap().contains(1002));
    EXPECT_EQ(google.events(dedicatedCalendar()).size(), 3u);

    sync(kept);
    EXPECT_EQ(manager->errorMessage(), QString());
    // Once the delete goes through, the entry leaves the map.
    EXPECT_FALSE(GoogleCalendarService::loadEventMap().contains(1002));
    expectOneEventEach(kept);
}

TEST_F(GoogleAssignmentSyncTest, ADeletedDedicatedCalendarIsMadeAgain)
{
    connected();
    const auto list = assignments(5);
    sync(list);
    const std::string first = dedicatedCalendar();
    // Removed only on the server; the stored calendar id still names it.
    google.removeCalendar(first);
    sync(list);
    EXPECT_EQ(manager->errorMessage(), QString());
    // A new calendar with a new id takes the old one's place.
    EXPECT_NE(dedicatedCalendar(), first);
    expectOneEventEach(list);
}

TEST_F(GoogleAssignmentSyncTest, ADisconnectDuringAnExportPublishesNothingLate)
{
    connected();
    // 10 ms per request keeps the 40-event export running long enough to disconnect partway
    // through.
    google.setLatency(10ms);
    auto running = manager->syncAssignments(assignments(40), {});
    // Some of the forty events written, the rest still to come.
    ASSERT_TRUE(waitUntil([&] { return google.count("POST", "/calendar/v3/calendars/") >= 5; }, hangTimeoutMs));
    ASSERT_TRUE(manager->isSyncing());
    manager->disconnect();
    // The run must still be awaited after the disconnect, so that it has ended before the checks.
    QCoro::waitFor(std::move(running));
    // The disconnect waits for the export to stop, then removes what it wrote.
    ASSERT_TRUE(waitUntil([&] { return !manager->isConnected(); }, hangTimeoutMs));
    // No calendar id, count, map or message may reappear after the disconnect's clean-up, not even
    // from the run that was still writing.
    EXPECT_TRUE(dedicatedCalendar().empty());
    EXPECT_FALSE(manager->isSyncing());
    EXPECT_EQ(manager->syncedEventCount(), 0);
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_FALSE(DefaultsStore::standard().contains(GoogleCalendarService::eventMapKey));
    EXPECT_FALSE(DefaultsStore::standard().contains(GoogleCalendarManager::syncedCountKey));
}

TEST_F(GoogleAssignmentSyncTest, ExportWithoutAConnectionSaysSo)
{
    // A manager built without connected() has no account, so the run must stop before sending any
    // request.
    manager = std::make_unique<GoogleCalendarManager>(options());
    sync(assignments(1));
    EXPECT_EQ(manager->errorMessage(), "Not connected to Google Calendar.");
    EXPECT_TRUE(google.requests().empty());
}

} // namespace
