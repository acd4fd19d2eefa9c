// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Google stand-in answers inserts with a chosen event id as Calendar v3 does (base32hex ids of
// 5 to 1024 characters, 409 "duplicate" for an id the calendar holds, deleted events included),
// lists calendars with their descriptions, and can carry out a request and then close its
// connection without an answer.
#include "fakes/FakeGoogle.h"
#include "support/HttpClientWaits.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

class GoogleStandinTest : public ::testing::Test
{
protected:
    GoogleStandinTest()
    {
        token = google.issueTokens().first;
        calendar = google.addCalendar("Canvas Assignments", "UTC", "owner", "Made here.");
        waitOnlyForHangs(client);
    }

    httplib::Result insert(const json &id)
    {
        json body{{"summary", "Essay"},
                  {"start", {{"dateTime", "2030-01-01T09:00:00Z"}}},
                  {"end", {{"dateTime", "2030-01-01T09:30:00Z"}}}};
        if (!id.is_null())
            body["id"] = id;
        return client.Post("/calendar/v3/calendars/" + calendar + "/events", headers(), body.dump(), "application/json");
    }
    httplib::Headers headers() const { return {{"Authorization", "Bearer " + token}}; }
    static std::string reason(const httplib::Result &result)
    {
        return json::parse(result->body)["error"]["errors"][0]["reason"];
    }

    FakeGoogle google;
    httplib::Client client{"127.0.0.1", google.port()};
    std::string token;
    std::string calendar;
};

TEST_F(GoogleStandinTest, AChosenIdIsTakenOnceAndKeptByADeletedEvent)
{
    const auto created = insert("canvas0a1b2c3d4e5f");
    ASSERT_EQ(created->status, 200);
    EXPECT_EQ(json::parse(created->body)["id"], "canvas0a1b2c3d4e5f");

    const auto again = insert("canvas0a1b2c3d4e5f");
    ASSERT_EQ(again->status, 409);
    EXPECT_EQ(reason(again), "duplicate");
    EXPECT_EQ(google.events(calendar).size(), 1u);

    google.deleteEvent(calendar, "canvas0a1b2c3d4e5f");
    EXPECT_EQ(insert("canvas0a1b2c3d4e5f")->status, 409);
    // Another calendar may hold the same id.
    const std::string other = google.addCalendar("Other");
    json body{{"id", "canvas0a1b2c3d4e5f"}, {"start", {{"date", "2030-01-01"}}}, {"end", {{"date", "2030-01-02"}}}};
    EXPECT_EQ(client.Post("/calendar/v3/calendars/" + other + "/events", headers(), body.dump(), "application/json")->status, 200);
}

TEST_F(GoogleStandinTest, OnlyBase32HexIdsOfFiveTo1024CharactersAreTaken)
{
    const std::pair<json, int> cases[] = {
        {"abcde", 200},
        {std::string(1024, 'v'), 200},
        {"0123456789", 200},
        {"abcd", 400},                      // too short
        {std::string(1025, 'a'), 400},      // too long
        {"abcdw", 400},                     // "w" is past base32hex
        {"ABCDE", 400},                     // upper case
        {"abc-de", 400},
        {5, 400},                           // not a string
        {nullptr, 200},                     // none: Google makes one
    };
    for (const auto &[id, status] : cases) {
        const auto answer = insert(id);
        ASSERT_TRUE(answer) << id.dump();
        EXPECT_EQ(answer->status, status) << id.dump().substr(0, 40);
    }
}

TEST_F(GoogleStandinTest, TheCalendarListCarriesDescriptions)
{
    const auto listed = client.Get("/calendar/v3/users/me/calendarList?minAccessRole=owner", headers());
    ASSERT_EQ(listed->status, 200);
    const json items = json::parse(listed->body)["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["description"], "Made here.");
}

TEST_F(GoogleStandinTest, ADroppedConnectionHasNoAnswerButTheRequestWasCarriedOut)
{
    // The second insert is carried out and its connection closed; the others are answered.
    google.injectFault({"POST", "/calendar/v3/calendars/", {}, 1, 1, true});
    EXPECT_EQ(insert("first0")->status, 200);
    const auto dropped = insert("second");
    EXPECT_FALSE(dropped) << "an answer came: " << dropped->status;
    EXPECT_EQ(google.events(calendar).size(), 2u);
    EXPECT_EQ(insert("second")->status, 409);
    EXPECT_EQ(insert("third0")->status, 200);
    const auto log = google.requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].status, 0) << "logged as unanswered";
}

} // namespace
