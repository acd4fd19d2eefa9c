// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Google Calendar records, the event body, the REST client and the personal-event import.
#include "GoogleTestSupport.h"

#include "Calendar/GoogleCalendarRecords.h"
#include "support/LogCapture.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using namespace googletest;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Decoding rejects a whole answer when any member has the wrong type or an item lacks its id. Null
// members, null lists and unknown keys are accepted.
TEST(GoogleCalendarRecordsTest, AnswersDecodeStrictly)
{
    struct Case
    {
        const char *body;
        bool ok;
    };
    const Case eventLists[] = {
        {R"({})", true},
        {R"({"items":null,"kind":"calendar#events","etag":"x"})", true},
        {R"({"items":[{"id":"a","summary":null}]})", true},
        {R"({"items":[{"id":"a","start":"2025-03-10"}]})", false},
        {R"({"items":[{"id":"a"},{"summary":"no id"}]})", false},
        {R"({"items":[{"id":5}]})", false},
        {R"({"items":[{"id":"a","extendedProperties":{"private":{"k":1}}}]})", false},
        {R"([])", false},
        {R"(not json)", false},
    };
    for (const Case &c : eventLists)
        EXPECT_EQ(GCalJson::decodeEventList(c.body).has_value(), c.ok) << c.body;
    // One calendar without an id fails the whole calendar list.
    EXPECT_FALSE(GCalJson::decodeCalendarList(R"({"items":[{"id":"a"},{"summary":"x"}]})"));
    // A null id counts as missing in a single event answer.
    EXPECT_FALSE(GCalJson::decodeEventResponse(R"({"id":null})"));
    const auto listed = GCalJson::decodeEventList(R"({"items":[{"id":"a","summary":null,"start":{"date":"2025-03-10"}}],"nextPageToken":"p"})");
    ASSERT_TRUE(listed);
    // A null summary decodes to an empty optional, not an empty string.
    EXPECT_FALSE((*listed->items)[0].summary);
    EXPECT_EQ((*listed->items)[0].start->date, QStringLiteral("2025-03-10"));
    EXPECT_EQ(listed->nextPageToken, QStringLiteral("p"));
}

// Encoding writes only the members that are set.
TEST(GoogleCalendarRecordsTest, AbsentMembersAreLeftOut)
{
    GCalEventRequest request;
    request.summary = "A";
    request.start = {"2025-01-01T00:00:00Z", "UTC"};
    request.end = {"2025-01-01T00:30:00Z", "UTC"};
    auto body = json::parse(GCalJson::encode(request).toStdString());
    // Only summary, start and end were set, so the body has exactly 3 keys.
    EXPECT_EQ(body.size(), 3u);
    request.reminders = GCalEventReminders{false, std::nullopt};
    body = json::parse(GCalJson::encode(request).toStdString());
    // Reminders with no overrides are written as useDefault alone, with no overrides key.
    EXPECT_EQ(body["reminders"], json({{"useDefault", false}}));
}

TEST(GoogleEventRequestTest, BodyOfOneAssignment)
{
    CanvasAssignment a;
    a.id = 42;
    a.name = "Lab report";
    a.pointsPossible = 20;
    a.submissionTypes = QList<QString>{"online_upload", "ONLINE_TEXT_ENTRY"};
    a.htmlUrl = "https://school.example/courses/1/assignments/42";
    const QDateTime due = QDateTime::fromString("2025-02-01T04:59:00.750Z", Qt::ISODateWithMs);
    // The request is built from the assignment, the course name and a due time passed separately.
    const GCalEventRequest request = GoogleCalendarService::makeEventRequest(a, "Biology", due);
    EXPECT_EQ(request.summary, "Lab report");
    // The description gives the course name, points and submission types on separate lines, then a
    // blank line, the link, another blank line and the signature. Types are title-cased word by
    // word whatever their case: ONLINE_TEXT_ENTRY becomes Online Text Entry.
    EXPECT_EQ(*request.description, "Biology\n20 points\nOnline Upload, Online Text Entry\n\n"
                                    "https://school.example/courses/1/assignments/42\n\n— Synced by Vemparisto");
    // Milliseconds are dropped: a due time of 04:59:00.750 starts at 04:59:00Z and ends 30 minutes
    // later, at 05:29:00Z.
    EXPECT_EQ(request.start.dateTime, "2025-02-01T04:59:00Z");
    EXPECT_EQ(request.end.dateTime, "2025-02-01T05:29:00Z");
    const auto body = json::parse(GCalJson::encode(request).toStdString());
    EXPECT_FALSE(body.contains("colorId"));
    // Default reminders are off, and two popups are set, at 15 and 60 minutes.
    EXPECT_EQ(body["reminders"], json::parse(R"({"useDefault":false,"overrides":[{"method":"popup","minutes":15},{"method":"popup","minutes":60}]})"));
    EXPECT_EQ(body["source"], json({{"title", "Canvas LMS"}, {"url", a.htmlUrl->toStdString()}}));
    // The assignment id travels as the string "42" in a private extended property.
    EXPECT_EQ(body["extendedProperties"]["private"]["vemparistoAssignmentId"], "42");

    // 30 minutes apart across the 2025-03-09 change to daylight-saving time in the US.
    const QDateTime beforeChange = QDateTime::fromString("2025-03-09T09:45:00Z", Qt::ISODate);
    const auto across = GoogleCalendarService::makeEventRequest(a, "Biology", beforeChange);
    // The end is added in UTC: 09:45Z plus 30 minutes is 10:15Z, whatever the local clock does.
    EXPECT_EQ(across.end.dateTime, "2025-03-09T10:15:00Z");
}

TEST(GoogleEventRequestTest, DescriptionLinesAndSource)
{
    struct Case
    {
        std::optional<double> points;
        std::optional<QList<QString>> types;
        std::optional<QString> url;
        QString description;
        bool hasSource;
    };
    const QString tail = "\n\n— Synced by Vemparisto";
    // Points round half to even, as 12.5 to 12 and 13.5 to 14. A points value of 0 leaves its line
    // out, yet 0.4 still shows as "0 points", so the check is on the raw value. An empty types
    // list adds no line.
    const Case cases[] = {
        {12.5, std::nullopt, std::nullopt, "Course\n12 points" + tail, false},
        {13.5, std::nullopt, std::nullopt, "Course\n14 points" + tail, false},
        {99.6, std::nullopt, std::nullopt, "Course\n100 points" + tail, false},
        {0.4, std::nullopt, std::nullopt, "Course\n0 points" + tail, false},
        {0, QList<QString>{}, std::nullopt, "Course" + tail, false},
        {std::nullopt, QList<QString>{"none"}, std::nullopt, "Course\nNone" + tail, false},
        // Only a web address is written: the calendar would show another as a link.
        {std::nullopt, std::nullopt, QString("javascript:alert(1)"), "Course" + tail, false},
        {std::nullopt, std::nullopt, QString("file:///etc/passwd"), "Course" + tail, false},
        {std::nullopt, std::nullopt, QString(""), "Course" + tail, false},
        {std::nullopt, std::nullopt, QString("http://school.example/a"), "Course\n\nhttp://school.example/a" + tail, true},
    };
    for (const Case &c : cases) {
        CanvasAssignment a;
        a.id = 1;
        a.name = "A";
        a.pointsPossible = c.points;
        a.submissionTypes = c.types;
        a.htmlUrl = c.url;
        // The due time does not affect these checks, so the current time serves.
        const auto request = GoogleCalendarService::makeEventRequest(a, "Course", QDateTime::currentDateTimeUtc());
        EXPECT_EQ(*request.description, c.description);
        // A source is attached only when the link was written into the description.
        EXPECT_EQ(request.source.has_value(), c.hasSource) << c.description.toStdString();
    }
}

TEST(GoogleEventRequestTest, TimeZoneIsAnIanaName)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"America/New_York", "America/New_York"}, {"Europe/Berlin", "Europe/Berlin"}, {"UTC", "UTC"},
        {"", "UTC"}, {"UTC+01:00", "UTC"}, {"Not/A_Zone", "UTC"}, {"../../etc/passwd", "UTC"},
    };
    // Known zone names pass through. An empty name, an offset form, an unknown name and a
    // path-like value all fall back to UTC.
    for (const auto &[system, expected] : cases)
        EXPECT_EQ(GoogleCalendarService::ianaZoneId(system), expected) << system.toStdString();
}

TEST(GoogleEventIdTest, ChosenIdsAreBase32HexAndOnePerSchoolAssignmentAndGeneration)
{
    // Lower-case base32hex: digits and the letters a to v, 5 to 1024 characters long.
    const QRegularExpression base32hex(QStringLiteral("^[a-v0-9]{5,1024}$"));
    QSet<QString> seen;
    for (const QString &school : {QStringLiteral("https://school.example"), QStringLiteral("https://other.example")}) {
        for (const qint64 assignment : {qint64(1), qint64(42), qint64(9007199254740993), qint64(-5)}) {
            for (const int generation : {0, 1, 12}) {
                const QString id = GoogleCalendarService::eventIdFor(school, assignment, generation);
                EXPECT_TRUE(base32hex.match(id).hasMatch()) << id.toStdString();
                // The same inputs must give the same id on every call.
                EXPECT_EQ(id, GoogleCalendarService::eventIdFor(school, assignment, generation));
                seen.insert(id);
            }
        }
    }
    // 2 schools × 4 assignments × 3 generations must give 24 distinct ids, so each part of the
    // input must change the id.
    EXPECT_EQ(seen.size(), 2 * 4 * 3);
}

TEST(GoogleCalendarLogTest, CalendarIdsThatAreAddressesStayOutOfTheLog)
{
    const std::pair<QString, QString> cases[] = {
        {"/calendar/v3/calendars/ada%40example.com/events/e1", "/calendar/v3/calendars/…@…/events/e1"},
        {"ada@example.com", "…@…"},
        {"/calendar/v3/users/me/calendarList", "/calendar/v3/users/me/calendarList"},
    };
    // Calendar ids shaped like e-mail addresses are masked, whether the @ is written plainly or
    // percent-encoded inside a path. Paths without one pass unchanged.
    for (const auto &[input, logged] : cases)
        EXPECT_EQ(GoogleCalendarService::forLog(input), logged);
}

// An empty fixture that only groups the service-level tests under their own name.
class GoogleServiceTest : public GoogleFixture
{
};

TEST_F(GoogleServiceTest, IdsTravelAsOnePathSegment)
{
    connected();
    const std::string calendar = google.addCalendar("Canvas Assignments");
    // A space, #, / and ? would otherwise split the path or start a query or fragment, so the id
    // must be percent-encoded into one segment for the fake to find the event.
    const std::string odd = "id with #hash/slash?q";
    google.addEvent(calendar, {{"id", odd}, {"start", {{"date", "2030-01-01"}}}, {"end", {{"date", "2030-01-02"}}}});
    const auto deleted = QCoro::waitFor(service()->deleteEvent(QString::fromStdString(calendar), QString::fromStdString(odd)));
    ASSERT_TRUE(deleted) << deleted.error().description().toStdString();
    EXPECT_TRUE(google.events(calendar).empty());
    // The second delete of the same id still reaches the service and gets 410, which comes back as
    // an error with that status and a description.
    const auto gone = QCoro::waitFor(service()->deleteEvent(QString::fromStdString(calendar), QString::fromStdString(odd)));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().status, 410);
    EXPECT_EQ(gone.error().description(), "The calendar or event is no longer in Google Calendar.");
}

TEST_F(GoogleServiceTest, DedicatedCalendarIsFoundByWhatTheAppWroteOrCreated)
{
    const std::string marker = GoogleCalendarService::calendarDescription.toStdString();
    connected();
    // Three calendars to pass over: a lower-case name, one with the app's description that the
    // account can only read, and one with the same name but no description.
    google.addCalendar("canvas assignments");
    const std::string shared = google.addCalendar("Canvas Assignments", "UTC", "reader", marker);
    const std::string studentsOwn = google.addCalendar("Canvas Assignments"); // same name, not the app's
    // With no stored id and no calendar that qualifies, ensureCalendar creates a fresh one with
    // the app's name and description and stores its id.
    const auto created = QCoro::waitFor(service()->ensureCalendar());
    ASSERT_TRUE(created);
    EXPECT_NE(created->toStdString(), shared);
    EXPECT_NE(created->toStdString(), studentsOwn);
    EXPECT_EQ(google.calendar(created->toStdString())->value("summary", ""), "Canvas Assignments");
    EXPECT_EQ(google.calendar(created->toStdString())->value("description", ""), marker);
    EXPECT_EQ(DefaultsStore::standard().string(GoogleCalendarManager::calendarIdKey), *created);
    google.clearRequests();
    EXPECT_EQ(*QCoro::waitFor(service()->ensureCalendar()), *created);
    // The second call is answered without any request.
    EXPECT_TRUE(google.requests().empty());

    // A new connection finds it again by its stored id, even renamed and without its description.
    const std::string renamed = google.addCalendar("Uni deadlines");
    DefaultsStore::standard().setString(GoogleCalendarManager::calendarIdKey, QString::fromStdString(renamed));
    google.removeCalendar(created->toStdString());
    connected();
    EXPECT_EQ(QCoro::waitFor(service()->ensureCalendar())->toStdString(), renamed);
}

TEST_F(GoogleServiceTest, RefusedTokenIsRenewedAndTheRequestSentOnce)
{
    connected();
    google.expireAccessTokens(); // Google no longer takes it, though its stored expiry is an hour away
    const auto calendars = QCoro::waitFor(service()->listCalendars());
    ASSERT_TRUE(calendars) << calendars.error().description().toStdString();
    // The refused request leads to exactly one token renewal, and the list request is sent once
    // more: 2 GETs in all.
    EXPECT_EQ(google.count("POST", "/token"), 1);
    EXPECT_EQ(google.count("GET", "/calendar/v3/users/me/calendarList"), 2);
}

TEST_F(GoogleServiceTest, RateAnswersAreWaitedOutButOtherRefusalsAreNot)
{
    connected();
    // Builds a usage-limit error body with the given reason. The Retry-After header is added only
    // when a value is given.
    const auto rate = [](int status, const char *reason, std::optional<int> retryAfter) {
        FakeGoogle::Reply reply{status, json{{"error", {{"errors", json::array({{{"domain", "usageLimits"}, {"reason", reason}}})}, {"code", status}}}}.dump(), {}};
        if (retryAfter)
            reply.headers["Retry-After"] = std::to_string(*retryAfter);
        return reply;
    };
    // Two 429s with Retry-After 0 and one 403 with a rate reason are all retried: 3 refusals plus
    // the final answer make 4 GETs.
    google.injectFault({"GET", "/calendar/v3/users/me/calendarList", rate(429, "rateLimitExceeded", 0), 0, 2});
    google.injectFault({"GET", "/calendar/v3/users/me/calendarList", rate(403, "userRateLimitExceeded", std::nullopt), 0, 1});
    ASSERT_TRUE(QCoro::waitFor(service()->listCalendars()));
    EXPECT_EQ(google.count("GET", "/calendar/v3/users/me/calendarList"), 4);

    google.clearRequests();
    // A 403 for missing permission is not retried: there is one GET, and its status reaches the
    // caller.
    google.injectFault({"GET", "/calendar/v3/users/me/calendarList", rate(403, "insufficientPermissions", std::nullopt), 0, 1});
    const auto refused = QCoro::waitFor(service()->listCalendars());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(google.count("GET", "/calendar/v3/users/me/calendarList"), 1);
}

TEST_F(GoogleServiceTest, ARateRefusalIsLoggedAsARateLimitNotAsAMissingScope)
{
    connected();
    const auto refusal = [](const char *reason) {
        return FakeGoogle::Reply{403, json{{"error", {{"errors", json::array({{{"domain", "usageLimits"}, {"reason", reason}}})}, {"code", 403}}}}.dump(), {}};
    };
    struct Case
    {
        const char *reason;
        bool scopeLine;
    };
    // Both refusals are 403, so the log line has to be chosen from the reason in the body, not
    // from the status.
    for (const Case &c : {Case{"rateLimitExceeded", false}, Case{"insufficientPermissions", true}}) {
        // A fresh capture for each case keeps each case's lines apart.
        LogCapture log;
        google.injectFault({"GET", "/calendar/v3/users/me/calendarList", refusal(c.reason), 0, 1});
        QCoro::waitFor(service()->listCalendars());
        const QString lines = log.lines().join(QLatin1Char('\n'));
        EXPECT_EQ(lines.contains("insufficient OAuth scope"), c.scopeLine) << c.reason;
        EXPECT_EQ(lines.contains("rate limit"), !c.scopeLine) << c.reason;
    }
}

TEST_F(GoogleServiceTest, ListsFollowEveryPage)
{
    connected();
    const std::string calendar = google.addCalendar("Big", "UTC");
    for (int i = 0; i < 260; ++i) {
        // Days run from 01 to 28, zero-padded: i = 30 gives 2030-01-03.
        const std::string day = "2030-01-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1);
        google.addEvent(calendar, {{"summary", "E" + std::to_string(i)},
                                   {"start", {{"dateTime", day + "T10:00:00Z"}}},
                                   {"end", {{"dateTime", day + "T11:00:00Z"}}}});
    }
    const auto events = QCoro::waitFor(service()->listEvents(QString::fromStdString(calendar), "2029-12-01T00:00:00Z",
                                                             "2030-03-01T00:00:00Z"));
    ASSERT_TRUE(events);
    // All 260 events come back only if the next page token is followed; 2 GETs mean exactly one
    // follow-up page.
    EXPECT_EQ(events->size(), 260);
    EXPECT_EQ(google.count("GET", "/calendar/v3/calendars/" + calendar + "/events"), 2);
}

TEST_F(GoogleServiceTest, PersonalEventsKeepTheirCalendarsColourAndTimes)
{
    GoogleCalendarManager &m = connected();
    // index 0, the app's: skipped but uses up blue
    google.addCalendar("Canvas Assignments", "UTC", "owner", GoogleCalendarService::calendarDescription.toStdString());
    const std::string personal = google.addCalendar("Personal", "America/Los_Angeles");
    google.addEvent(personal, {{"summary", "Trip"}, {"start", {{"date", "2025-03-10"}}}, {"end", {{"date", "2025-03-13"}}}});
    google.addEvent(personal, {{"start", {{"dateTime", "2025-03-10T09:00:00-07:00"}}},
                               {"end", {{"dateTime", "2025-03-10T10:00:00-07:00"}}}});
    // With no end, this event is left out of the 6 results.
    google.addEvent(personal, {{"summary", "Broken"}, {"start", {{"date", "2025-03-11"}}}});
    const std::string club = google.addCalendar("Club", "Europe/Berlin");
    // Four weekly occurrences, each imported as its own event with its own id.
    google.addEvent(club, {{"summary", "Weekly"},
                           {"start", {{"dateTime", "2025-03-03T17:00:00Z"}, {"timeZone", "Europe/Berlin"}}},
                           {"end", {{"dateTime", "2025-03-03T18:00:00Z"}, {"timeZone", "Europe/Berlin"}}},
                           {"recurrence", json::array({"RRULE:FREQ=WEEKLY;COUNT=4"})}});

    // The reference time is 15 March 2025, 15:00 local time.
    QCoro::waitFor(m.importPersonalEvents(QDateTime(QDate(2025, 3, 15), QTime(15, 0))));
    const auto &events = m.importedEvents();
    // Trip, the untitled event and the four occurrences of Weekly make 6. The indexes below expect
    // Personal's events first, then Club's.
    ASSERT_EQ(events.size(), 6);
    const ExternalCalendarEvent &trip = events[0];
    EXPECT_EQ(trip.title, "Trip");
    EXPECT_TRUE(trip.isAllDay);
    EXPECT_EQ(trip.startDate, QDate(2025, 3, 10).startOfDay());
    EXPECT_EQ(trip.endDate, QDate(2025, 3, 12).startOfDay()); // shown 10–12 March
    // Colours follow each calendar's position in the list: the app's calendar takes 0, Personal 1
    // and Club 2.
    EXPECT_EQ(trip.calendarColor, GoogleCalendarService::paletteColor(1));
    EXPECT_EQ(events[1].title, "(No Title)");
    // 09:00 at -07:00 is 16:00 UTC.
    EXPECT_EQ(events[1].startDate, QDateTime(QDate(2025, 3, 10), QTime(16, 0), Qt::UTC));
    QSet<QString> ids;
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(events[i].calendarName, "Club");
        EXPECT_EQ(events[i].calendarColor, GoogleCalendarService::paletteColor(2));
        EXPECT_TRUE(events[i].id.startsWith("gcal_"));
        ids.insert(events[i].id);
    }
    // Four distinct ids show that each occurrence got its own.
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(events[2].source, ExternalCalendarEvent::EventSource::google);
}

TEST_F(GoogleServiceTest, OnlyTheLatestImportIsShown)
{
    GoogleCalendarManager &m = connected();
    const std::string personal = google.addCalendar("Personal", "UTC");
    google.addEvent(personal, {{"summary", "March"}, {"start", {{"date", "2025-03-10"}}}, {"end", {{"date", "2025-03-11"}}}});
    google.addEvent(personal, {{"summary", "October"}, {"start", {{"date", "2025-10-10"}}}, {"end", {{"date", "2025-10-11"}}}});
    // 30 ms per request lets the two imports overlap.
    google.setLatency(30ms);
    auto older = m.importPersonalEvents(QDateTime(QDate(2025, 3, 15), QTime(12, 0)));
    auto newer = m.importPersonalEvents(QDateTime(QDate(2025, 10, 15), QTime(12, 0)));
    // Awaiting the newer import first lets the older one finish last, and its March result still
    // must not replace the October one.
    QCoro::waitFor(std::move(newer));
    QCoro::waitFor(std::move(older));
    ASSERT_EQ(m.importedEvents().size(), 1);
    EXPECT_EQ(m.importedEvents()[0].title, "October");
}

} // namespace
