// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every stand-in server waits for a sender that goes quiet in the middle of its request, as the
// services it stands in for do. A busy machine can keep the app off the CPU for seconds while it
// sends a long prompt; cpp-httplib's own default gives up after 5 s and answers 400.
#include "BackendTestSupport.h"
#include "Platform/LocalHttpServer.h"
#include "demo-school/ContentOverlay.h"
#include "demo-school/DemoSchoolServer.h"
#include "fakes/FakeGemini.h"
#include "fakes/FakeGoogle.h"
#include "support/RawHttpExchange.h"

#include <chrono>
#include <future>
#include <regex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Longer than cpp-httplib's default read timeout of 5 s.
constexpr auto senderStall = 6s;

struct StandIn
{
    std::string name;
    std::string origin; // "http://<ipv4>:<port>"
    std::string target;
    std::string contentType;
    std::string body;
};

// The request in two parts, split in the middle of its body.
std::vector<std::string> requestInTwoParts(const StandIn &standIn, const std::string &host)
{
    const std::string head = "POST " + standIn.target + " HTTP/1.1\r\nHost: " + host
                             + "\r\nConnection: close\r\nContent-Type: " + standIn.contentType
                             + "\r\nContent-Length: " + std::to_string(standIn.body.size()) + "\r\n\r\n";
    const std::size_t half = standIn.body.size() / 2;
    return {head + standIn.body.substr(0, half), standIn.body.substr(half)};
}

// The status line of the reply ("HTTP/1.1 401 Unauthorized"), or what came instead.
std::string statusLine(const std::string &reply)
{
    return reply.substr(0, reply.find("\r\n"));
}

class StandInWaits : public backend::testing::BackendFixture
{
protected:
    void SetUp() override
    {
        startServer();
        ASSERT_GT(school.start(), 0);
        local.server.Post("/echo", [](const httplib::Request &request, httplib::Response &response) {
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
        ASSERT_TRUE(local.start());
    }

    std::vector<StandIn> standIns() const
    {
        const std::string jsonType = "application/json";
        const std::string formType = "application/x-www-form-urlencoded";
        // Long enough to be sent in more than one piece, as a prompt with course material is.
        const std::string padding(8'000, 'x');
        return {
            {"the backend", "http://127.0.0.1:" + std::to_string(server->port()), "/v1/auth/login", jsonType,
             R"({"email":"slow@example.com","password":"wrong","padding":")" + padding + "\"}"},
            {"the demo school", school.baseUrl(), "/login/oauth2/token", formType,
             "grant_type=refresh_token&refresh_token=unknown&padding=" + padding},
            {"the school's identity provider", school.identityProviderUrl(), "/idp/login", formType,
             "username=student&password=wrong&padding=" + padding},
            {"the school's file store", school.fileHostOrigin(), "/files/1", formType, "padding=" + padding},
            {"the outside site", school.overlay().outsideSiteOrigin(), "/handouts", formType, "padding=" + padding},
            {"Google", google.baseUrl(), "/token", formType, "grant_type=authorization_code&code=unknown&padding=" + padding},
            {"Gemini", gemini.baseUrl(), "/v1beta/models/gemini-2.0-flash:generateContent", jsonType,
             R"({"contents":[],"padding":")" + padding + "\"}"},
            {"a test's own server", local.origin().toStdString(), "/echo", formType, "padding=" + padding},
        };
    }

    demoschool::DemoSchoolServer school;
    FakeGoogle google;
    FakeGemini gemini;
    LocalHttpServer local;
};

TEST_F(StandInWaits, ASenderThatStallsMidBodyIsAnsweredAsOneThatDoesNot)
{
    const std::regex origin(R"(http://([0-9.]+):([0-9]+))");
    struct Exchange
    {
        StandIn standIn;
        std::string expected;
        std::future<std::string> stalled;
    };
    std::vector<Exchange> exchanges;
    for (const auto &standIn : standIns()) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(standIn.origin, parts, origin)) << standIn.name << ": " << standIn.origin;
        const std::string ipv4 = parts[1], host = parts[1].str() + ":" + parts[2].str();
        const int port = std::stoi(parts[2]);
        const auto request = requestInTwoParts(standIn, host);
        // What the stand-in answers a sender that keeps going, then the same request stalled.
        const std::string expected = statusLine(exchangeOnOwnConnection(ipv4, port, {request[0] + request[1]}));
        ASSERT_TRUE(expected.starts_with("HTTP/1.1 ")) << standIn.name << ": " << expected;
        ASSERT_FALSE(expected.starts_with("HTTP/1.1 400 ")) << standIn.name << " refuses the request itself";
        exchanges.push_back({standIn, expected, std::async(std::launch::async, [ipv4, port, request] {
                                 return exchangeOnOwnConnection(ipv4, port, request, senderStall);
                             })});
    }
    for (auto &exchange : exchanges)
        EXPECT_EQ(statusLine(exchange.stalled.get()), exchange.expected) << exchange.standIn.name;
}

} // namespace
