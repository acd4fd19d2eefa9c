// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the student reads when Google refuses or cannot be reached: one sentence per kind of
// failure, with at most Google's one-line message, whichever request met it (the calendar list,
// the token renewal); Google's answer itself goes to the log. And an import that cannot read the
// calendar list is shown with a refresh instead of being only logged.
#include "GoogleTestSupport.h"

#include "Calendar/CalendarSyncStatus.h"
#include "Calendar/CalendarTabController.h"
#include "support/LogCapture.h"

using namespace googletest;

namespace {

// The sentences the student is meant to read. Each check compares the manager's text with "Sync
// failed: " plus one of these, character for character, so any change in wording must be made here
// as well.
const QString unavailable = QStringLiteral("Google Calendar is temporarily unavailable. Try again in a few minutes.");
const QString quota = QStringLiteral("Google Calendar's request limit was reached. Try again later.");
const QString accessRefused =
    QStringLiteral("Google Calendar refused Vemparisto's access. Reconnect Google Calendar and allow access to your calendars.");
const QString notFound = QStringLiteral("The calendar or event is no longer in Google Calendar.");
const QString unreachable = QStringLiteral("Google Calendar could not be reached. Check your internet connection.");

// The path the fake server matches faults against. A fault here makes the run fail at the very
// first read, the list of calendars.
const std::string calendarList = "/calendar/v3/users/me/calendarList";

class GoogleFailureMessagesTest : public GoogleFixture
{
protected:
    // Exports two assignments under the course with id 7, "Biology". It blocks on the coroutine so
    // that each check sees the finished run, which is why a good run counts 2 events.
    void sync() { QCoro::waitFor(manager->syncAssignments(assignments(2), {{7, QStringLiteral("Biology")}})); }

    // The student's own calendar "Personal" with one hour-long event, "Dentist", from `start`.
    std::string addPersonalCalendarWithAnEventAt(const QDateTime &start)
    {
        const std::string personal = google.addCalendar("Personal", "UTC");
        // Both ends are sent in UTC ISO form. The end is `start` plus 3600 seconds, so a start at
        // 10:00 UTC ends at 11:00 UTC.
        google.addEvent(personal, {{"summary", "Dentist"},
                                   {"start", {{"dateTime", start.toUTC().toString(Qt::ISODate).toStdString()}}},
                                   {"end", {{"dateTime", start.addSecs(3600).toUTC().toString(Qt::ISODate).toStdString()}}}});
        return personal;
    }
};

TEST_F(GoogleFailureMessagesTest, EachKindOfFailureIsOneSentence)
{
    struct Case
    {
        const char *what;
        // The method and path the fault matches, and the reply it gives. The cases "beyond every
        // wait", "again after a renewed token" and "closed twice" add counts, so the fault
        // outlasts what the manager tries again.
        FakeGoogle::Fault fault;
        // The access token has run out, so the run starts with a renewal at the token endpoint.
        bool renews;
        QString message;
    };
    // Google's message is 300 characters long. The expected text keeps only 200 of them and then
    // an ellipsis, so a message is cut to that length.
    const QString longLine(300, QLatin1Char('x'));
    const Case cases[] = {
        {"503 on the calendar list", {"GET", calendarList, FakeGoogle::backendError(503)}, false, unavailable},
        {"500", {"GET", calendarList, FakeGoogle::backendError(500)}, false, unavailable},
        {"a front end's HTML page", {"GET", calendarList, FakeGoogle::unavailablePage(502)}, false, unavailable},
        {"429 beyond every wait", {"GET", calendarList, FakeGoogle::rateLimitExceeded(429), 0, 7}, false, quota},
        {"403 quotaExceeded beyond every wait", {"GET", calendarList, FakeGoogle::quotaExceeded(), 0, 7}, false, quota},
        {"403 forbidden",
         {"GET", calendarList, FakeGoogle::forbidden("You need to have writer access to this calendar.")},
         false,
         QStringLiteral("Google Calendar refused the request: You need to have writer access to this calendar.")},
        {"403 insufficientPermissions", {"GET", calendarList, FakeGoogle::insufficientPermissions()}, false, accessRefused},
        {"401 again after a renewed token",
         {"GET", calendarList, FakeGoogle::apiError(401, "global", "authError", "Invalid Credentials"), 0, 2},
         false,
         accessRefused},
        {"404", {"GET", calendarList, FakeGoogle::apiError(404, "global", "notFound", "Not Found")}, false, notFound},
        {"400 whose message runs over lines",
         {"GET", calendarList, FakeGoogle::apiError(400, "global", "invalid", "Invalid Value\n  at line 3\n{\"detail\": 1}")},
         false,
         QStringLiteral("Google Calendar refused the request: Invalid Value.")},
        {"400 with a very long message",
         {"GET", calendarList, FakeGoogle::apiError(400, "global", "invalid", longLine.toStdString())},
         false,
         QStringLiteral("Google Calendar refused the request: ") + QString(200, QLatin1Char('x')) + QStringLiteral("…")},
        {"400 without a message",
         {"GET", calendarList, FakeGoogle::apiError(400, "global", "invalid", "")},
         false,
         QStringLiteral("Google Calendar refused the request.")},
        {"a connection closed twice without an answer", {"GET", calendarList, {}, 0, 2, true}, false, unreachable},
        {"the token endpoint's HTML 503 while renewing", {"POST", "/token", FakeGoogle::unavailablePage(503)}, true, unavailable},
        {"the token endpoint's JSON 500 while renewing",
         {"POST", "/token", FakeGoogle::oauthError(500, "internal_failure", "Backend Error")},
         true,
         unavailable},
        {"the token endpoint's 429", {"POST", "/token", FakeGoogle::oauthError(429, "rate_limit_exceeded", "Slow down")}, true, quota},
        {"the token endpoint refusing the request",
         {"POST", "/token", FakeGoogle::oauthError(400, "invalid_request", "Missing required parameter: client_id")},
         true,
         QStringLiteral("Google refused the sign-in: Missing required parameter: client_id.")},
        {"the token endpoint refusing a scope, with Google's lists of scopes",
         {"POST", "/token",
          FakeGoogle::oauthError(400, "invalid_scope", "Some requested scopes were invalid. {valid=[openid], invalid=[x]}")},
         true,
         QStringLiteral("Google refused the sign-in: Some requested scopes were invalid.")},
        {"the token endpoint refusing without saying why",
         {"POST", "/token", FakeGoogle::oauthError(400, "invalid_request", "")},
         true,
         QStringLiteral("Google refused the sign-in.")},
    };
    // Each case starts from a fresh `connected()` manager, so a renewal or a failure in one case
    // cannot leak into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        connected();
        // Without a stored expiry the access token counts as run out. The run therefore has to go
        // to the token endpoint, where the POST faults wait.
        if (c.renews)
            DefaultsStore::standard().remove(GoogleCalendarManager::tokenExpiryKey);
        google.injectFault(c.fault);
        sync();
        // The expected text drops what Google adds beyond one sentence: a multi-line message keeps
        // its first line, and an empty one leaves just the sentence with its full stop.
        EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: ") + c.message);
        // None of these ends the sign-in: the next run, with Google answering again, goes through.
        EXPECT_TRUE(manager->isConnected());
        // No fault is injected again, so this run reaches Google. A cleared message and the 2
        // exported events show the failure left nothing behind.
        sync();
        EXPECT_EQ(manager->errorMessage(), QString());
        EXPECT_EQ(manager->syncedEventCount(), 2);
    }
}

TEST_F(GoogleFailureMessagesTest, AnAddressWithoutHttpsIsBlamedNotTheConnection)
{
    const QString notSent = QStringLiteral("Nothing was sent to Google, because an address Vemparisto is set up to use for "
                                           "Google does not start with https. Check the VEMPARISTO_GOOGLE_… settings.");
    {
        // The plain-http API address only lasts for this block. The token case below therefore
        // meets exactly one bad address.
        ScopedEnvironment plainApi{"VEMPARISTO_GOOGLE_API_URL", "http://calendar.example"};
        connected();
        sync();
        EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: ") + notSent);
    }
    ScopedEnvironment plainToken{"VEMPARISTO_GOOGLE_TOKEN_URL", "http://accounts.example/token"};
    connected();
    // Forcing a renewal makes the run need the plain-http token address. It must refuse it before
    // anything goes out.
    DefaultsStore::standard().remove(GoogleCalendarManager::tokenExpiryKey);
    sync();
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: ") + notSent);
    const auto requests = google.requests();
    // The token endpoint never saw a request, so "Nothing was sent" in the message holds true.
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto &r) { return r.path == "/token"; }));
}

TEST_F(GoogleFailureMessagesTest, GooglesAnswerGoesToTheLogOnOneLineWithoutTheToken)
{
    connected();
    // The capture starts after `connected()`, so it only collects lines from the failing runs
    // below.
    LogCapture log;
    google.injectFault({"GET", calendarList, FakeGoogle::backendError(503)});
    sync();
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: ") + unavailable);
    // Exactly one log line names the status, method and path. Retries or repeats would make the
    // count larger than 1.
    const QStringList logged = log.linesContaining(QStringLiteral("API error 503 on GET /calendar/v3/users/me/calendarList"));
    ASSERT_EQ(logged.size(), 1);
    // The log keeps the body Google sent, including its `reason`, while the student's sentence
    // does not.
    EXPECT_TRUE(logged[0].contains(QStringLiteral(R"("reason": "backendError")"))) << logged[0].toStdString();
    // The whole answer was squeezed onto one line.
    EXPECT_FALSE(logged[0].contains(QLatin1Char('\n')));
    // `accessToken` is the fixture's token. No captured line may contain it, the failed request
    // included.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(accessToken)) << line.toStdString();

    // A renewal that meets an outage logs the page, and the student reads about the outage, not
    // about the sign-in.
    DefaultsStore::standard().remove(GoogleCalendarManager::tokenExpiryKey);
    google.injectFault({"POST", "/token", FakeGoogle::unavailablePage(503)});
    sync();
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: ") + unavailable);
    // Of the HTML page Google sent, at least its doctype is logged, and just once.
    EXPECT_EQ(log.linesContaining(QStringLiteral("Token request failed (HTTP 503): <!DOCTYPE html>")).size(), 1);
}

TEST_F(GoogleFailureMessagesTest, AnImportThatCannotListTheCalendarsShowsARowWithRefresh)
{
    // `connected()` hands back the fixture's manager, already signed in, so the controller below
    // watches the same object the imports run on.
    GoogleCalendarManager &m = connected();
    const QDateTime today = QDateTime::currentDateTime();
    // The event starts now, and each import reads from `today`, so the event falls inside what is
    // read.
    addPersonalCalendarWithAnEventAt(today);
    CalendarTabController controller;
    controller.setGoogleCalendarManager(&m);
    const auto titles = [&] {
        QStringList out;
        for (const ExternalCalendarEvent &e : m.importedEvents())
            out.append(e.title);
        return out;
    };
    // Only rows naming "Google Calendar" count, so rows about anything else the controller reports
    // cannot affect the checks.
    const auto googleRows = [&] {
        QVariantList out;
        for (const QVariant &row : controller.syncStatusRows()) {
            if (row.toMap()[QStringLiteral("calendar")] == QStringLiteral("Google Calendar"))
                out.append(row);
        }
        return out;
    };

    // At a launch (nothing imported yet), and after an import that worked: no event is lost,
    // and the student sees why none are new.
    for (const bool importedBefore : {false, true}) {
        SCOPED_TRACE(importedBefore ? "after an import" : "at a launch");
        if (importedBefore) {
            // A good import first, so the failing one below has events it must keep.
            QCoro::waitFor(m.importPersonalEvents(today));
            ASSERT_EQ(titles(), QStringList{QStringLiteral("Dentist")});
        }
        google.injectFault({"GET", calendarList, FakeGoogle::backendError(503)});
        QCoro::waitFor(m.importPersonalEvents(today));
        // A failed read of the calendar list keeps what was imported before. At a launch that
        // leaves an empty list.
        EXPECT_EQ(titles(), importedBefore ? QStringList{QStringLiteral("Dentist")} : QStringList());
        EXPECT_EQ(m.importFailure(), unavailable);
        ASSERT_EQ(googleRows().size(), 1);
        const QVariantMap row = googleRows()[0].toMap();
        // The row's wording depends on whether earlier events are still shown, and it ends with
        // the same sentence as `importFailure()`.
        EXPECT_EQ(row[QStringLiteral("text")],
                  (importedBefore ? QStringLiteral("Your events could not be refreshed, so the ones read before are shown. ")
                                  : QStringLiteral("Your events could not be read. "))
                      + unavailable);
        EXPECT_EQ(row[QStringLiteral("action")], CalendarSyncStatus::refreshGoogleEvents);

        // The row's action is handed back to the controller just as the menu would. It starts a
        // fresh import, which meets no fault this time.
        controller.triggerMenuAction(row[QStringLiteral("action")].toString());
        // The action gives back nothing to wait on, so the test polls until the failure has
        // cleared.
        ASSERT_TRUE(waitUntil([&] { return m.importFailure().isEmpty(); }));
        EXPECT_EQ(titles(), QStringList{QStringLiteral("Dentist")});
        EXPECT_TRUE(googleRows().isEmpty());
    }

    // A disconnect forgets it with the events.
    google.injectFault({"GET", calendarList, FakeGoogle::backendError(503)});
    // A failure is set up again, so the disconnect below has something to forget.
    QCoro::waitFor(m.importPersonalEvents(today));
    ASSERT_FALSE(m.importFailure().isEmpty());
    // Disconnecting clears the failure along with the events, so nothing shows for an account that
    // has gone.
    EXPECT_TRUE(QCoro::waitFor(m.disconnectAndRemoveEvents()));
    EXPECT_EQ(m.importFailure(), QString());
}

TEST_F(GoogleFailureMessagesTest, ACalendarThatCannotBeReadIsNamedWithWhyAndItsLastEventsOnlyWhenShown)
{
    GoogleCalendarManager &m = connected();
    const QDateTime today = QDateTime::currentDateTime();
    const std::string personal = addPersonalCalendarWithAnEventAt(today);
    CalendarTabController controller;
    controller.setGoogleCalendarManager(&m);
    const auto texts = [&] {
        QStringList out;
        for (const QVariant &row : controller.syncStatusRows())
            out.append(row.toMap()[QStringLiteral("text")].toString());
        return out;
    };
    // Only the "Personal" calendar's events fail, with a 500. The import right after its first use
    // works without removing it, so this fault lasts no longer than one import.
    const FakeGoogle::Fault eventsFail{"GET", "/calendar/v3/calendars/" + personal + "/events", FakeGoogle::backendError(500), 0, 1};

    // The first import after launch: nothing of it was ever read, so nothing of it is shown.
    google.injectFault(eventsFail);
    QCoro::waitFor(m.importPersonalEvents(today));
    EXPECT_TRUE(m.importedEvents().isEmpty());
    // The row names the calendar in curly quotes and gives the same reason as the other rows.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("“Personal” could not be read. ") + unavailable});

    // With no fault, the event is read and the row goes away.
    QCoro::waitFor(m.importPersonalEvents(today));
    ASSERT_EQ(m.importedEvents().size(), 1);
    EXPECT_EQ(texts(), QStringList());

    google.injectFault(eventsFail);
    // The refresh fails, yet the event read before is still counted. The row says it is the last
    // known one.
    QCoro::waitFor(m.importPersonalEvents(today));
    EXPECT_EQ(m.importedEvents().size(), 1);
    EXPECT_EQ(texts(),
              QStringList{QStringLiteral("“Personal” could not be refreshed, so its last known events are shown. ") + unavailable});
}

} // namespace
