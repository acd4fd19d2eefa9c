// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Calendar API v3 half of the Google stand-in.
#include "FakeGoogle.h"
#include "FakeGoogleTime.h"

#include <algorithm>
#include <regex>
#include <set>

using nlohmann::json;

namespace {

// Every 400 from the Calendar half is built here in the "global" domain; the reason defaults to
// "invalid", and callers pass "parseError", "required", "badRequest" or "timeRangeEmpty" where
// Google uses them.
FakeGoogle::Reply badRequest(const std::string &message, const std::string &reason = "invalid")
{
    return FakeGoogle::apiError(400, "global", reason, message);
}

// One 404 body serves unknown paths, unknown calendars, unknown events and unsupported methods on
// a known path, so a wrong verb answers 404 rather than 405.
FakeGoogle::Reply notFound()
{
    return FakeGoogle::apiError(404, "global", "notFound", "Not Found");
}

// Ranks roles so minAccessRole can be compared with >=; any role not listed, freeBusyReader
// included, ranks 0.
int accessRank(const std::string &role)
{
    if (role == "owner")
        return 3;
    if (role == "writer")
        return 2;
    if (role == "reader")
        return 1;
    return 0; // freeBusyReader
}

// "p<offset>" page tokens; nothing on a bad token.
std::optional<size_t> pageOffset(const FakeGoogle::Request &request)
{
    // No pageToken means offset 0; otherwise it must be "p" followed only by digits, e.g. "p250"
    // gives 250, while "p" alone or "q5" gives nullopt, which callers answer with 400 "Invalid
    // Value".
    const auto token = request.param("pageToken");
    if (!token)
        return 0;
    if (token->size() < 2 || (*token)[0] != 'p' || !std::all_of(token->begin() + 1, token->end(), ::isdigit))
        return std::nullopt;
    return std::stoul(token->substr(1));
}

std::optional<size_t> pageSize(const FakeGoogle::Request &request, size_t fallback, size_t cap)
{
    // An absent maxResults gives the fallback; empty, non-digit, longer than six digits or zero is
    // refused; larger values are clamped, e.g. 5000 with a cap of 2500 gives 2500.
    const auto text = request.param("maxResults");
    if (!text)
        return fallback;
    if (text->empty() || text->size() > 6 || !std::all_of(text->begin(), text->end(), ::isdigit) || std::stoul(*text) == 0)
        return std::nullopt;
    return std::min<size_t>(std::stoul(*text), cap);
}

// One page of `items`, with "nextPageToken" when more follow.
json page(const std::vector<json> &items, size_t offset, size_t size)
{
    // E.g. seven items, offset 0, size 2 yields items 0 and 1 and nextPageToken "p2"; offset 5,
    // size 2 yields items 5 and 6 and no token, since 7 is not below 7; an offset past the end
    // yields an empty array and no token.
    json out = json::array();
    for (size_t i = offset; i < items.size() && i < offset + size; ++i)
        out.push_back(items[i]);
    json body{{"items", out}};
    if (offset + size < items.size())
        body["nextPageToken"] = "p" + std::to_string(offset + size);
    return body;
}

// An event id an insert may choose: base32hex ("a"–"v" and digits), 5 to 1024 characters.
bool isEventIdChoice(const json &id)
{
    // A non-string id, such as a number, is refused outright rather than converted.
    if (!id.is_string())
        return false;
    const std::string text = id.get<std::string>();
    return text.size() >= 5 && text.size() <= 1024
           && std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'v') || (c >= '0' && c <= '9'); });
}

bool isHttpUrl(const std::string &text)
{
    static const std::regex form(R"(^https?://[^\s/?#]+([/?#]\S*)?$)", std::regex::icase);
    return std::regex_match(text, form);
}

} // namespace

FakeGoogle::Reply FakeGoogle::answerCalendar(const Request &request, const std::vector<std::string> &segments)
{
    // Segments are the path pieces after /calendar/v3; the calendar list and calendar insert are
    // matched first, and every other route needs calendars/{id} naming a stored calendar.
    const auto &s = segments;
    if (s.size() == 3 && s[0] == "users" && s[1] == "me" && s[2] == "calendarList" && request.method == "GET")
        return listCalendars(request);
    if (s.size() == 1 && s[0] == "calendars" && request.method == "POST")
        return insertCalendar(request);
    if (s.size() < 2 || s[0] != "calendars")
        return notFound();
    // The calendar is looked up before the method is checked, so an unknown calendar answers 404
    // whatever the method.
    Calendar *calendar = findCalendar(s[1]);
    if (!calendar)
        return notFound();
    if (s.size() == 2) {
        if (request.method == "GET")
            return {200, calendar->resource.dump(), {}};
        if (request.method == "DELETE") {
            // Removing a calendar drops it and all its events outright, unlike events, which are
            // only marked cancelled; `calendar` points into m_calendars and must not be used after
            // the erase.
            const std::string id = s[1];
            std::erase_if(m_calendars, [&](const Calendar &c) { return c.resource["id"] == id; });
            return {204, {}, {}};
        }
        return notFound();
    }
    // Below calendars/{id} only events and events/{eventId} exist; any deeper path answers 404.
    if (s[2] != "events" || s.size() > 4)
        return notFound();
    if (s.size() == 3) {
        if (request.method == "GET")
            return listEvents(request, *calendar);
        if (request.method == "POST")
            return writeEvent(request, *calendar, nullptr);
        return notFound();
    }
    if (request.method == "DELETE")
        return deleteEventReply(*calendar, s[3]);
    if (request.method == "PUT" || request.method == "PATCH")
        return writeEvent(request, *calendar, &s[3]);
    // A single event is returned as stored, without recurrence expansion; a cancelled one answers
    // 410 and an id not present answers 404.
    if (request.method == "GET") {
        for (const auto &event : calendar->events) {
            if (event["id"] == s[3]) {
                if (event.value("status", "") == "cancelled")
                    return FakeGoogle::apiError(410, "global", "deleted", "Resource has been deleted");
                return {200, present(*calendar, event).dump(), {}};
            }
        }
    }
    return notFound();
}

FakeGoogle::Reply FakeGoogle::listCalendars(const Request &request)
{
    // Without minAccessRole the minimum ranks 0 and every calendar is listed; a calendar with no
    // accessRole counts as an owner.
    const int minimum = accessRank(request.param("minAccessRole").value_or("freeBusyReader"));
    std::vector<json> items;
    for (const auto &calendar : m_calendars) {
        if (accessRank(calendar.resource.value("accessRole", "owner")) >= minimum)
            items.push_back(calendar.resource);
    }
    // The default page holds 100 calendars and at most 250; a bad token or size is refused only
    // after filtering.
    const auto offset = pageOffset(request);
    const auto size = pageSize(request, 100, 250);
    if (!offset || !size)
        return badRequest("Invalid Value");
    json body = page(items, *offset, *size);
    body["kind"] = "calendar#calendarList";
    body["etag"] = "\"p33k\"";
    return {200, body.dump(), {}};
}

FakeGoogle::Reply FakeGoogle::insertCalendar(const Request &request)
{
    // Parsing with exceptions off yields a discarded value on malformed JSON, which is not an
    // object and so answers "Parse Error".
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return badRequest("Parse Error", "parseError");
    if (!body.contains("summary") || !body["summary"].is_string() || body["summary"].get<std::string>().empty())
        return badRequest("Missing title.", "required");
    const std::string zone = body.value("timeZone", "UTC");
    if (!fakegoogle::isZoneName(zone))
        return badRequest("Invalid time zone definition.");
    Calendar calendar;
    // A made-up id from newId with the group-calendar suffix; the caller cannot choose a
    // calendar's id.
    const std::string id = newId("c") + "@group.calendar.google.com";
    calendar.resource = {{"kind", "calendar#calendarListEntry"}, {"id", id}, {"summary", body["summary"]},
                         {"timeZone", zone}, {"accessRole", "owner"}};
    if (body.contains("description"))
        calendar.resource["description"] = body["description"];
    m_calendars.push_back(calendar);
    // The Calendar resource differs from the stored list entry: no accessRole and kind
    // "calendar#calendar"; its etag reads m_serial without advancing it.
    json answer = calendar.resource;
    answer.erase("accessRole");
    answer["kind"] = "calendar#calendar";
    answer["etag"] = "\"" + std::to_string(m_serial) + "\"";
    return {200, answer.dump(), {}};
}

std::optional<std::string> FakeGoogle::validateEvent(const json &event) const
{
    // Returns the first problem found as Google's message, or nullopt when the event is
    // acceptable; start is checked before end, so a missing start is reported even if end is also
    // bad.
    if (!event.is_object())
        return "Parse Error";
    // Bounds are seconds since 1970; a date-only value counts here as midnight UTC, without the
    // calendar zone instantOf applies, and dateTime wins when both are present.
    int64_t bounds[2] = {0, 0};
    const char *names[2] = {"start", "end"};
    for (int i = 0; i < 2; ++i) {
        const auto it = event.find(names[i]);
        if (it == event.end() || !it->is_object())
            return std::string("Missing ") + names[i] + " time.";
        if (it->contains("timeZone")
            && (!(*it)["timeZone"].is_string() || !fakegoogle::isZoneName((*it)["timeZone"].get<std::string>())))
            return std::string("Invalid time zone definition for ") + names[i] + " time.";
        if (it->contains("dateTime")) {
            const auto parsed = (*it)["dateTime"].is_string()
                                    ? fakegoogle::parseDateTime((*it)["dateTime"].get<std::string>())
                                    : std::nullopt;
            if (!parsed)
                return std::string("Invalid value for: Invalid format of ") + names[i] + ".dateTime";
            bounds[i] = *parsed;
        } else if (it->contains("date")) {
            const auto parsed = (*it)["date"].is_string() ? fakegoogle::parseDate((*it)["date"].get<std::string>())
                                                          : std::nullopt;
            if (!parsed)
                return std::string("Invalid value for: Invalid format of ") + names[i] + ".date";
            bounds[i] = *parsed * 86400;
        } else {
            return std::string("Missing ") + names[i] + " time.";
        }
    }
    // Equal start and end pass; only an end strictly before start, e.g. 10:00 to 09:00, is the
    // empty range.
    if (bounds[1] < bounds[0])
        return "The specified time range is empty.";
    if (event.contains("reminders")) {
        const json &reminders = event["reminders"];
        if (!reminders.is_object())
            return "Invalid value for: reminders";
        if (reminders.contains("overrides")) {
            if (!reminders["overrides"].is_array())
                return "Invalid value for: reminders.overrides";
            for (const auto &override : reminders["overrides"]) {
                // Each override needs integer minutes from 0 to 40320 inclusive (28 × 24 × 60); a
                // fractional or string value is refused.
                if (!override.is_object() || !override.contains("minutes") || !override["minutes"].is_number_integer()
                    || override["minutes"].get<int64_t>() < 0 || override["minutes"].get<int64_t>() > 40320)
                    return "Invalid value for: reminders.overrides.minutes";
                // A missing method reads as "" and is refused, so every override must name popup
                // or email.
                const std::string method = override.value("method", "");
                if (method != "popup" && method != "email")
                    return "Invalid value for: reminders.overrides.method";
            }
        }
    }
    if (event.contains("source")) {
        const json &source = event["source"];
        if (!source.is_object() || !source.contains("url") || !source["url"].is_string()
            || !isHttpUrl(source["url"].get<std::string>()))
            return "Invalid source URL.";
    }
    if (event.contains("extendedProperties")) {
        const json &properties = event["extendedProperties"];
        if (!properties.is_object())
            return "Invalid value for: extendedProperties";
        // Each of "private" and "shared", when present, must be an object whose values are all
        // strings, e.g. {"private": {"n": 1}} is refused.
        for (const char *scope : {"private", "shared"}) {
            if (!properties.contains(scope))
                continue;
            if (!properties[scope].is_object())
                return "Invalid value for: extendedProperties";
            for (const auto &[name, value] : properties[scope].items()) {
                if (!value.is_string())
                    return "Invalid value for: extendedProperties";
            }
        }
    }
    return std::nullopt;
}

FakeGoogle::Reply FakeGoogle::writeEvent(const Request &request, Calendar &calendar, const std::string *eventId)
{
    // Serves insert (eventId null), PUT, which replaces the stored event with the body, and PATCH,
    // which merges the body into it.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return badRequest("Parse Error", "parseError");
    json *existing = nullptr;
    if (eventId) {
        // The scan keeps the last event with a matching id.
        for (auto &event : calendar.events) {
            if (event["id"] == *eventId)
                existing = &event;
        }
        if (!existing)
            return notFound();
        if (existing->value("status", "") == "cancelled")
            return FakeGoogle::apiError(410, "global", "deleted", "Resource has been deleted");
        // PATCH applies a JSON merge patch to a copy of the stored event, so validation sees the
        // merged result; a null member in the patch removes that member.
        if (request.method == "PATCH") {
            json merged = *existing;
            merged.merge_patch(body);
            body = merged;
        }
    }
    // Only the empty-range message maps to reason "timeRangeEmpty"; every other problem answers
    // "invalid".
    if (const auto problem = validateEvent(body)) {
        const bool empty = *problem == "The specified time range is empty.";
        return badRequest(*problem, empty ? "timeRangeEmpty" : "invalid");
    }
    // A chosen id is checked only on insert and against every stored event, cancelled ones
    // included, so reusing a deleted event's id answers 409; on PUT or PATCH any id in the body is
    // replaced by the path's.
    if (!existing && body.contains("id")) {
        if (!isEventIdChoice(body["id"]))
            return badRequest("Invalid resource id value.");
        for (const auto &event : calendar.events) {
            if (event["id"] == body["id"])
                return FakeGoogle::apiError(409, "global", "duplicate", "The requested identifier already exists.");
        }
    }
    // Server-owned fields override the body: status becomes "confirmed" and each write takes a
    // fresh etag from ++m_serial.
    body["kind"] = "calendar#event";
    body["status"] = "confirmed";
    body["etag"] = "\"" + std::to_string(++m_serial) + "\"";
    if (existing) {
        body["id"] = *eventId;
        *existing = body;
    } else {
        if (!body.contains("id"))
            body["id"] = newId("e");
        calendar.events.push_back(body);
    }
    // The answer is shown in the calendar zone's offset and carries an htmlLink that is not
    // stored.
    json answer = present(calendar, body);
    answer["htmlLink"] = "https://www.google.com/calendar/event?eid=" + body["id"].get<std::string>();
    return {200, answer.dump(), {}};
}

FakeGoogle::Reply FakeGoogle::deleteEventReply(Calendar &calendar, const std::string &eventId)
{
    // Deletion is soft: the event stays with status "cancelled", so later GET, PUT, PATCH and
    // DELETE answer 410, listings skip it, and its id cannot be chosen again.
    for (auto &event : calendar.events) {
        if (event["id"] != eventId)
            continue;
        if (event.value("status", "") == "cancelled")
            return FakeGoogle::apiError(410, "global", "deleted", "Resource has been deleted");
        event["status"] = "cancelled";
        return {204, {}, {}};
    }
    return notFound();
}

namespace {

// A member of a stored event, or null when the event has none (a const json's [] would read
// past its end).
const json &field(const json &event, const char *name)
{
    // A function-local static null value keeps the returned reference valid after the call;
    // contains() on it is false.
    static const json none;
    const auto found = event.find(name);
    return found != event.end() ? *found : none;
}

// Seconds since 1970 of a start or end: a date is midnight in the calendar's zone.
std::optional<int64_t> instantOf(const json &field, const std::string &zone)
{
    // dateTime is preferred over date; a date is midnight in the zone, converted by subtracting
    // the offset looked up twice, first at the wall-clock seconds and then at the estimate, so the
    // offset in force at the real instant is used near a DST change; e.g. local 86400 with an
    // offset of 7200 gives 79200.
    if (!field.is_object())
        return std::nullopt;
    if (field.contains("dateTime") && field["dateTime"].is_string())
        return fakegoogle::parseDateTime(field["dateTime"].get<std::string>());
    if (field.contains("date") && field["date"].is_string()) {
        const auto days = fakegoogle::parseDate(field["date"].get<std::string>());
        if (!days)
            return std::nullopt;
        const int64_t local = *days * 86400;
        return local - fakegoogle::zoneOffset(zone, local - fakegoogle::zoneOffset(zone, local));
    }
    return std::nullopt;
}

struct Rule
{
    // Days between occurrences after INTERVAL is applied.
    int64_t step = 0; // days
    int count = 0;    // 0: none
    // Last second of the UNTIL day in UTC seconds; empty when UNTIL is absent or unreadable.
    std::optional<int64_t> until;
};

std::optional<Rule> readRule(const json &recurrence)
{
    // Only the first RRULE line is used; EXDATE lines are read by expand, and parts other than
    // FREQ, COUNT, INTERVAL and UNTIL are ignored.
    for (const auto &line : recurrence) {
        if (!line.is_string() || !line.get<std::string>().starts_with("RRULE:"))
            continue;
        Rule rule;
        int interval = 1;
        std::string text = line.get<std::string>().substr(6);
        std::regex part(R"(([A-Z]+)=([^;]+))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), part); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1], value = (*it)[2];
            if (name == "FREQ")
                rule.step = value == "DAILY" ? 1 : value == "WEEKLY" ? 7 : 0;
            else if (name == "COUNT")
                rule.count = std::stoi(value);
            else if (name == "INTERVAL")
                interval = std::max(1, std::stoi(value));
            else if (name == "UNTIL" && value.size() >= 8) {
                // The first eight characters are read as YYYYMMDD and any time part is dropped;
                // day number d becomes d × 86400 + 86399.
                const std::string date = value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6, 2);
                const auto days = fakegoogle::parseDate(date);
                if (days)
                    rule.until = *days * 86400 + 86399;
            }
        }
        // A FREQ other than DAILY or WEEKLY leaves step 0, so the event is not expanded and is
        // listed as stored.
        if (rule.step == 0)
            return std::nullopt;
        // E.g. FREQ=WEEKLY;INTERVAL=2 gives a step of 14 days.
        rule.step *= interval;
        return rule;
    }
    return std::nullopt;
}

std::string compact(const std::string &text)
{
    // Strips dashes and colons so a formatted date or time matches the basic form EXDATE values
    // are written in.
    std::string out;
    for (char c : text) {
        if (c != '-' && c != ':')
            out += c;
    }
    return out;
}

} // namespace

std::vector<json> FakeGoogle::expand(const Calendar &calendar, const json &event) const
{
    // With no usable rule, or a start or end that cannot be read, the stored event comes back
    // alone, recurrence included.
    const std::string zone = calendar.resource.value("timeZone", "UTC");
    const auto rule = event.contains("recurrence") ? readRule(event["recurrence"]) : std::nullopt;
    if (!rule)
        return {event};
    const bool allDay = field(event, "start").contains("date");
    const auto start = instantOf(field(event, "start"), zone);
    const auto end = instantOf(field(event, "end"), zone);
    if (!start || !end)
        return {event};
    std::set<std::string> excluded;
    // Each EXDATE value is everything after the first colon, split on commas, and is compared
    // verbatim with an occurrence's key: the compact date for all-day events, the compact UTC time
    // for timed ones.
    for (const auto &line : event["recurrence"]) {
        const std::string text = line.is_string() ? line.get<std::string>() : "";
        if (text.starts_with("EXDATE")) {
            const std::string values = text.substr(text.find(':') + 1);
            size_t from = 0;
            while (from < values.size()) {
                const size_t comma = values.find(',', from);
                excluded.insert(values.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        }
    }
    // Occurrences keep the local wall-clock time of the first one across DST changes.
    const int64_t firstLocal = *start + fakegoogle::zoneOffset(zone, *start);
    // Length is kept in seconds, so every occurrence spans the same duration as the first.
    const int64_t length = *end - *start;
    std::vector<json> out;
    // At most 1000 occurrences, so a rule without COUNT or UNTIL yields 1000.
    for (int i = 0; i < 1000; ++i) {
        if (rule->count > 0 && i >= rule->count)
            break;
        const int64_t local = firstLocal + int64_t(i) * rule->step * 86400;
        // The same two-step local-to-instant conversion as instantOf, so a 09:00 weekly event
        // stays at 09:00 local when the offset changes.
        const int64_t instant = local - fakegoogle::zoneOffset(zone, local - fakegoogle::zoneOffset(zone, local));
        // UNTIL is inclusive: an occurrence at any instant up to the end of that UTC day is kept.
        if (rule->until && instant > *rule->until)
            break;
        json occurrence = event;
        occurrence.erase("recurrence");
        occurrence["recurringEventId"] = event["id"];
        std::string key;
        if (allDay) {
            // E.g. a three-day all-day event has a length of 259200 seconds, so each occurrence
            // ends three days after its start day.
            const int64_t day = local / 86400;
            const int64_t days = length / 86400;
            occurrence["start"] = {{"date", fakegoogle::formatDate(day)}};
            occurrence["end"] = {{"date", fakegoogle::formatDate(day + days)}};
            key = compact(fakegoogle::formatDate(day));
        } else {
            // Timed occurrences are written with offset 0 here; present later rewrites them in the
            // calendar zone, and other members of start and end, such as timeZone, are kept.
            occurrence["start"]["dateTime"] = fakegoogle::formatDateTime(instant, 0);
            occurrence["end"]["dateTime"] = fakegoogle::formatDateTime(instant + length, 0);
            key = compact(fakegoogle::formatDateTime(instant, 0));
        }
        occurrence["originalStartTime"] = occurrence["start"];
        // Occurrence ids are the event's id, "_" and the key.
        occurrence["id"] = event["id"].get<std::string>() + "_" + key;
        // The exclusion is tested after the occurrence is built, so excluded occurrences still
        // count toward COUNT and the 1000 cap.
        if (excluded.contains(key))
            continue;
        out.push_back(occurrence);
    }
    return out;
}

json FakeGoogle::present(const Calendar &calendar, const json &event) const
{
    // Only dateTime members of start, end and originalStartTime are rewritten, each with the
    // zone's offset at its own instant; dates and unparsable values stay as stored.
    const std::string zone = calendar.resource.value("timeZone", "UTC");
    json out = event;
    for (const char *name : {"start", "end", "originalStartTime"}) {
        if (!out.contains(name) || !out[name].contains("dateTime"))
            continue;
        if (const auto instant = fakegoogle::parseDateTime(out[name]["dateTime"].get<std::string>()))
            out[name]["dateTime"] = fakegoogle::formatDateTime(*instant, fakegoogle::zoneOffset(zone, *instant));
    }
    return out;
}

FakeGoogle::Reply FakeGoogle::listEvents(const Request &request, Calendar &calendar)
{
    const std::string zone = calendar.resource.value("timeZone", "UTC");
    // singleEvents counts only when exactly "true".
    const bool single = request.param("singleEvents") == "true";
    const auto orderBy = request.param("orderBy");
    if (orderBy && *orderBy != "startTime" && *orderBy != "updated")
        return badRequest("Invalid Value");
    // startTime ordering needs singleEvents=true; "updated" is accepted but leaves the stored
    // order.
    if (orderBy == "startTime" && !single)
        return badRequest("The requested ordering is not available for the particular query.", "badRequest");
    std::optional<int64_t> lower, upper;
    if (const auto text = request.param("timeMin")) {
        lower = fakegoogle::parseDateTime(*text);
        if (!lower)
            return badRequest("Bad Request", "badRequest");
    }
    if (const auto text = request.param("timeMax")) {
        upper = fakegoogle::parseDateTime(*text);
        if (!upper)
            return badRequest("Bad Request", "badRequest");
    }
    // timeMax equal to timeMin is refused as well.
    if (lower && upper && *upper <= *lower)
        return badRequest("Bad Request", "timeRangeEmpty");
    std::vector<std::pair<std::string, std::string>> wanted;
    for (auto [it, end] = request.params.equal_range("privateExtendedProperty"); it != end; ++it) {
        // Each filter is "name=value" split at the first "=", so the value may itself contain "=";
        // every filter must match.
        const auto equals = it->second.find('=');
        if (equals == std::string::npos)
            return badRequest("Invalid Value");
        wanted.emplace_back(it->second.substr(0, equals), it->second.substr(equals + 1));
    }

    std::vector<std::pair<int64_t, json>> found;
    for (const auto &stored : calendar.events) {
        // Cancelled events are skipped before expansion, so a deleted recurring event yields no
        // occurrences.
        if (stored.value("status", "") == "cancelled")
            continue;
        bool matches = true;
        for (const auto &[name, value] : wanted) {
            const json *properties = stored.contains("extendedProperties") && stored["extendedProperties"].contains("private")
                                         ? &stored["extendedProperties"]["private"]
                                         : nullptr;
            if (!properties || !properties->contains(name) || (*properties)[name] != value)
                matches = false;
        }
        if (!matches)
            continue;
        // Without singleEvents a recurring event is listed once, filtered by its first
        // occurrence's start and end.
        for (const auto &event : single ? expand(calendar, stored) : std::vector<json>{stored}) {
            const auto start = instantOf(field(event, "start"), zone);
            const auto end = instantOf(field(event, "end"), zone);
            if (!start || !end)
                continue;
            // An event is kept when it overlaps the window: it must end after timeMin and start
            // before timeMax, so one from 09:00 to 10:00 is dropped by a timeMin of 10:00.
            if ((lower && *end <= *lower) || (upper && *start >= *upper))
                continue;
            found.emplace_back(*start, present(calendar, event));
        }
    }
    // The stable sort keeps stored order for equal starts; without orderBy items stay in stored
    // order, with each event's occurrences together.
    if (orderBy == "startTime")
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<json> items;
    for (auto &[start, event] : found)
        items.push_back(std::move(event));
    const auto offset = pageOffset(request);
    // The default page holds 250 events and at most 2500.
    const auto size = pageSize(request, 250, 2500);
    if (!offset || !size)
        return badRequest("Invalid Value");
    json body = page(items, *offset, *size);
    body["kind"] = "calendar#events";
    body["summary"] = calendar.resource["summary"];
    body["timeZone"] = zone;
    return {200, body.dump(), {}};
}
