// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Google export over a connection that closes after Google carried out a request and before
// its answer (a phone hotspot, a proxy): the network layer sends the request again, and nothing
// may end up twice. Also what a disconnect removes, work that is all submitted, and a calendar
// whose events cannot be read. The student's own calendars, one of them named like the app's,
// must come out of every case as they went in.
#include "GoogleTestSupport.h"

#include <nlohmann/json.hpp>

using namespace googletest;
using nlohmann::json;

namespace {

class GoogleDroppedConnectionTest : public GoogleFixture
{
protected:
    GoogleDroppedConnectionTest()
    {
        personal = google.addCalendar("Personal", "UTC");
        google.addEvent(personal, {{"summary", "Dentist"},
                                   {"start", {{"dateTime", "2030-01-02T15:00:00Z"}}},
                                   {"end", {{"dateTime", "2030-01-02T16:00:00Z"}}}});
        lookalike = google.addCalendar("Canvas Assignments", "UTC");
        google.addEvent(lookalike, {{"summary", "My own list"}, {"start", {{"date", "2030-01-03"}}}, {"end", {{"date", "2030-01-04"}}}});
        before = studentsCalendars();
    }

    json studentsCalendars()
    {
        json out = json::object();
        for (const std::string &id : {personal, lookalike})
            out[id] = {{"calendar", *google.calendar(id)}, {"events", google.events(id, true)}};
        return out;
    }

    // The calendars the app made (they carry its description).
    std::vector<std::string> appCalendars()
    {
        std::vector<std::string> out;
        for (const std::string &id : google.calendarIds()) {
            if (google.calendar(id)->value("description", "") == GoogleCalendarService::calendarDescription.toStdString())
                out.push_back(id);
        }
        return out;
    }

    void sync(const QList<CanvasAssignment> &list)
    {
        QCoro::waitFor(manager->syncAssignments(list, {{7, QStringLiteral("Biology")}}));
    }

    int dropped()
    {
        const auto all = google.requests();
        return int(std::count_if(all.begin(), all.end(), [](const FakeGoogle::Request &r) { return r.status == 0; }));
    }

    // One app calendar holding exactly one event per dated assignment, the student's calendars
    // as they were, and a run that says what happened (`failed` writes that got no answer).
    void expectSound(const QList<CanvasAssignment> &list, int failed = 0)
    {
        EXPECT_EQ(manager->failedEventCount(), failed);
        if (failed == 0)
            EXPECT_EQ(manager->errorMessage(), QString());
        else
            EXPECT_TRUE(manager->errorMessage().startsWith("Sync incomplete: ")) << manager->errorMessage().toStdString();
        const auto calendars = appCalendars();
        ASSERT_EQ(calendars.size(), 1u);
        EXPECT_EQ(google.events(calendars[0]).size(), size_t(list.size()));
        for (const CanvasAssignment &a : list)
            EXPECT_EQ(eventsFor(calendars[0], a.id), 1) << a.id;
        EXPECT_EQ(studentsCalendars(), before);
    }

    std::string personal;
    std::string lookalike;
    json before;
};

TEST_F(GoogleDroppedConnectionTest, ARequestCarriedOutButNotAnsweredIsNotMadeTwice)
{
    struct Case
    {
        const char *what;
        FakeGoogle::Fault fault;
        // Writes the run could not confirm: the network layer sends a request once more after
        // its connection closed unanswered; a second drop reaches the run as a failure.
        int failed;
    };
    // "/calendar/v3/calendars" alone matches the calendar insert first; with a "/" only the
    // event inserts.
    const Case cases[] = {
        {"an event insert", {"POST", "/calendar/v3/calendars/", {}, 1, 1, true}, 0},
        {"the calendar insert", {"POST", "/calendar/v3/calendars", {}, 0, 1, true}, 0},
        {"the same event insert and its resend", {"POST", "/calendar/v3/calendars/", {}, 2, 2, true}, 1},
    };
    const auto list = assignments(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &id : appCalendars())
            google.removeCalendar(id);
        DefaultsStore::standard().removeAll({GoogleCalendarService::eventMapKey, GoogleCalendarManager::calendarIdKey});
        connected();
        google.clearRequests();
        google.injectFault(c.fault);
        sync(list);
        EXPECT_EQ(dropped(), c.fault.times);
        expectSound(list, c.failed);

        // The next run finds everything in place.
        google.clearRequests();
        sync(list);
        EXPECT_EQ(google.count("POST", "/calendar/v3/calendars"), 0);
        expectSound(list);
    }
}

TEST_F(GoogleDroppedConnectionTest, AnExtraCalendarThatCouldNotBeRemovedLeavesTheRunIncompleteUntilItGoes)
{
    const auto list = assignments(3);
    for (const bool relaunch : {false, true}) {
        SCOPED_TRACE(relaunch ? "removed after a relaunch" : "removed by the next run");
        for (const std::string &id : appCalendars())
            google.removeCalendar(id);
        DefaultsStore::standard().removeAll({GoogleCalendarService::eventMapKey, GoogleCalendarManager::calendarIdKey});
        connected();
        // The calendar insert is carried out and its answer lost, so the resent insert makes a
        // second calendar; the empty extra cannot be removed (Google is briefly unavailable).
        google.injectFault({"POST", "/calendar/v3/calendars", {}, 0, 1, true});
        google.injectFault({"DELETE", "/calendar/v3/calendars/", FakeGoogle::backendError(503), 0, 1});
        sync(list);
        EXPECT_EQ(appCalendars().size(), 2u);
        EXPECT_EQ(manager->errorMessage(),
                  "Sync incomplete: a second “Canvas Assignments” calendar could not be removed from Google Calendar.");
        EXPECT_EQ(manager->failedEventCount(), 0);
        EXPECT_EQ(manager->syncedEventCount(), 3);

        if (relaunch)
            connected();
        sync(list);
        expectSound(list);
        EXPECT_EQ(studentsCalendars(), before);
    }
}

TEST_F(GoogleDroppedConnectionTest, WhileAnExtraCalendarStaysEachRunListsEveryCalendarsEventsOnce)
{
    connected();
    const auto list = assignments(3);
    // As above, and the extra stays for two runs.
    google.injectFault({"POST", "/calendar/v3/calendars", {}, 0, 1, true});
    google.injectFault({"DELETE", "/calendar/v3/calendars/", FakeGoogle::backendError(503), 0, 2});
    sync(list);
    ASSERT_EQ(appCalendars().size(), 2u);
    const std::string kept = DefaultsStore::standard().string(GoogleCalendarManager::calendarIdKey).value_or(QString()).toStdString();
    const auto calendars = appCalendars();
    const std::string extra = calendars[0] == kept ? calendars[1] : calendars[0];
    ASSERT_NE(extra, kept);

    google.clearRequests();
    sync(list);
    EXPECT_EQ(appCalendars().size(), 2u);
    EXPECT_EQ(manager->errorMessage(),
              "Sync incomplete: a second “Canvas Assignments” calendar could not be removed from Google Calendar.");
    EXPECT_EQ(google.count("GET", "/calendar/v3/calendars/" + kept + "/events"), 1);
    EXPECT_EQ(google.count("GET", "/calendar/v3/calendars/" + extra + "/events"), 1);

    sync(list);
    expectSound(list);
}

TEST_F(GoogleDroppedConnectionTest, DuplicatesLeftByAnEarlierRunAreCutToOne)
{
    connected();
    const auto list = assignments(3);
    sync(list);
    // Two extra copies of one assignment's event, as an insert carried out three times left them.
    const std::string calendar = appCalendars().at(0);
    json copy = google.events(calendar).at(0);
    const std::string kept = copy["id"];
    for (int i = 0; i < 2; ++i) {
        copy.erase("id");
        google.addEvent(calendar, copy);
    }
    sync(list);
    expectSound(list);
    EXPECT_EQ(google.events(calendar).size(), 3u);
    EXPECT_EQ(eventsFor(calendar, list[0].id), 1);
    EXPECT_TRUE(GoogleCalendarService::loadEventMap().values().contains(QString::fromStdString(kept)));
}

TEST_F(GoogleDroppedConnectionTest, AnEventTheStudentDeletedIsWrittenAgainUnderTheNextId)
{
    connected();
    const auto list = assignments(2);
    sync(list);
    const std::string calendar = appCalendars().at(0);
    for (const auto &event : google.events(calendar))
        google.deleteEvent(calendar, event["id"]); // Google keeps them, and their ids, as cancelled
    DefaultsStore::standard().remove(GoogleCalendarService::eventMapKey);
    sync(list);
    expectSound(list);
}

TEST_F(GoogleDroppedConnectionTest, DisconnectRemovesWhatTheAppWroteAndAReconnectStartsClean)
{
    connected();
    const auto list = assignments(4);
    sync(list);
    expectSound(list);

    // A removal that fails keeps the connection, says so, and can be tried again.
    google.injectFault({"DELETE", "/calendar/v3/calendars/", FakeGoogle::backendError(503), 0, 1});
    EXPECT_FALSE(QCoro::waitFor(manager->disconnectAndRemoveEvents()));
    EXPECT_TRUE(manager->isConnected());
    EXPECT_TRUE(manager->disconnectFailed());
    EXPECT_EQ(manager->errorMessage(), "Could not remove the synced events from Google Calendar, so it is still connected. "
                                       "Google Calendar is temporarily unavailable. Try again in a few minutes.");
    EXPECT_EQ(google.count("POST", "/revoke"), 0);
    EXPECT_EQ(appCalendars().size(), 1u);

    EXPECT_TRUE(QCoro::waitFor(manager->disconnectAndRemoveEvents()));
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_TRUE(appCalendars().empty());
    EXPECT_EQ(studentsCalendars(), before);
    EXPECT_TRUE(waitUntil([&] { return google.count("POST", "/revoke") == 1; }));

    connected();
    sync(list);
    expectSound(list);
}

TEST_F(GoogleDroppedConnectionTest, WorkThatIsAllSubmittedLeavesNoEvents)
{
    connected();
    const auto list = assignments(3);
    sync(list);
    const std::string calendar = appCalendars().at(0);

    CanvasAssignment undated = list[0];
    undated.dueAt.reset();
    google.clearRequests();
    sync({undated});
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_TRUE(google.events(calendar).empty());
    EXPECT_EQ(GoogleCalendarService::loadEventMap().size(), 0);
    EXPECT_EQ(google.count("POST", "/calendar/v3/calendars"), 0);
    sync({});
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(studentsCalendars(), before);

    // With no calendar of its own, nothing is made just to be empty.
    EXPECT_TRUE(QCoro::waitFor(manager->disconnectAndRemoveEvents()));
    connected();
    sync({});
    EXPECT_TRUE(appCalendars().empty());
    EXPECT_EQ(manager->errorMessage(), QString());
}

TEST_F(GoogleDroppedConnectionTest, ACalendarThatCannotBeReadKeepsItsEventsAndIsNamed)
{
    GoogleCalendarManager &m = connected();
    const QDateTime january(QDate(2030, 1, 10), QTime(12, 0));
    const auto titles = [&] {
        QStringList out;
        for (const ExternalCalendarEvent &e : m.importedEvents())
            out.append(e.title);
        out.sort();
        return out;
    };
    QCoro::waitFor(m.importPersonalEvents(january));
    // A calendar of the student's named like the app's is theirs, and shown.
    ASSERT_EQ(titles(), (QStringList{"Dentist", "My own list"}));

    google.injectFault({"GET", "/calendar/v3/calendars/" + personal + "/events",
                        FakeGoogle::backendError(500), 0, 1});
    QCoro::waitFor(m.importPersonalEvents(january));
    EXPECT_EQ(titles(), (QStringList{"Dentist", "My own list"}));
    EXPECT_EQ(m.unrefreshedCalendars(), QStringList{"Personal"});

    QCoro::waitFor(m.importPersonalEvents(january));
    EXPECT_EQ(titles(), (QStringList{"Dentist", "My own list"}));
    EXPECT_TRUE(m.unrefreshedCalendars().isEmpty());
}

} // namespace
