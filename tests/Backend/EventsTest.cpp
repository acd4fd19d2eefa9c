// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Analytics events reach the backend only while an access token is stored.
#include "BackendTestEnvironment.h"

#include "Platform/SecretStore.h"
#include "support/HangTimeout.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {

class EventsTest : public ::testing::Test
{
protected:
    std::vector<std::string> eventNames()
    {
        std::vector<std::string> names;
        for (const auto &event : env.server().events())
            names.push_back(event.name);
        return names;
    }

    bool waitForEvent(const std::string &name)
    {
        return QTest::qWaitFor([&] {
            const auto names = eventNames();
            return std::find(names.begin(), names.end(), name) != names.end();
        }, hangTimeoutMs);
    }

    std::vector<backend::RecordedRequest> eventRequests()
    {
        std::vector<backend::RecordedRequest> matching;
        for (const auto &request : env.server().requests())
            if (request.path == "/v1/v1/events")
                matching.push_back(request);
        return matching;
    }

    BackendTestEnvironment env;
};

} // namespace

TEST_F(EventsTest, SigningUpSendsLoginAndAccountCreated)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(waitForEvent("account_created"));
    ASSERT_TRUE(waitForEvent("login"));
    // Each event travels on its own, so they may arrive in either order.
    for (const auto &event : env.server().events()) {
        if (event.name == "login")
            EXPECT_EQ(nlohmann::json::parse(event.properties.value_or("{}")).value("provider", ""), "email");
        else
            EXPECT_FALSE(event.properties.has_value()) << event.name;
    }
    EXPECT_EQ(env.server().events().size(), 2u);
}

TEST_F(EventsTest, EventsWithoutTokenAreDroppedAndWithTokenAreSent)
{
    env.auth().trackEvent(QStringLiteral("dropped_while_signed_out"));
    ASSERT_TRUE(env.signIn());
    env.auth().trackEvent(QStringLiteral("canvas_connected"), {{QStringLiteral("method"), QStringLiteral("cookie")}});
    env.auth().trackEvent(QStringLiteral("pdf_opened"));
    ASSERT_TRUE(waitForEvent("canvas_connected"));
    ASSERT_TRUE(waitForEvent("pdf_opened"));

    const auto names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "dropped_while_signed_out"), 0);
    for (const auto &request : eventRequests()) {
        const auto body = nlohmann::json::parse(request.body);
        EXPECT_EQ(request.header("authorization").value_or("").rfind("Bearer ", 0), 0u);
        if (body.value("event", "") == "pdf_opened") {
            EXPECT_FALSE(body.contains("properties")) << "no properties means no member at all";
        }
        if (body.value("event", "") == "canvas_connected") {
            EXPECT_EQ(body["properties"], nlohmann::json({{"method", "cookie"}}));
        }
    }
}

TEST_F(EventsTest, RenewalSendsALoginEventAndAnExpiredTokenIsStillUsed)
{
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(waitForEvent("account_created"));
    QCoro::waitFor(env.auth().refreshSession());
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.server().events().size() == 3; }, hangTimeoutMs));
    EXPECT_EQ(env.server().events().back().name, "login");

    // A stored token that no longer passes is used as it is; the refusal is ignored.
    SecretStore::shared().setValue(AuthService::accessTokenKey, QStringLiteral("not.a.token"));
    env.server().clearRequests();
    env.auth().trackEvent(QStringLiteral("pdf_opened"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !eventRequests().empty(); }, hangTimeoutMs));
    EXPECT_EQ(eventRequests()[0].header("authorization"), "Bearer not.a.token");
    EXPECT_TRUE(env.auth().isAuthenticated()) << "a refused event does not end the session";
}
