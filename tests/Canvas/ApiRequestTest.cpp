// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApiTestFixture.h"
#include "support/HangTimeout.h"

#include <QTcpServer>

namespace {

using ApiRequestTest = ApiTestFixture;

const std::string profilePath = "/api/v1/users/self/profile";

// Each case stores a mode, token and expiry, then checks which credential header one request
// carries, and that Accept is always application/json.
TEST_F(ApiRequestTest, TheAuthorisationHeaderFollowsTheStoredModeAndToken)
{
    const QString token = QString::fromLatin1(acceptedToken);
    struct Case
    {
        const char *label;
        std::optional<QString> mode;
        std::optional<QString> token;
        std::optional<QString> expiry;
        const char *header; // nullptr: neither header
        const char *value;
    };
    // An hour ahead counts as valid, while 299 seconds counts as expiring: an expiring OAuth token
    // is sent as X-CSRF-Token rather than Bearer.
    const QString valid = expiryIn(3600);
    const QString expired = expiryIn(299);
    // With no mode, the expiry decides: a valid one sends Bearer, and a missing or unreadable one
    // sends X-CSRF-Token. The COOKIE_AUTH marker, an empty token or no token sends neither header.
    // Mode names are compared with case, so "Web_Session" takes the Bearer path.
    const Case cases[] = {
        {"web session, token", QStringLiteral("web_session"), token, valid, "X-CSRF-Token", acceptedToken},
        {"web session, token without expiry", QStringLiteral("web_session"), token, std::nullopt, "X-CSRF-Token", acceptedToken},
        {"web session, cookies only", QStringLiteral("web_session"), QStringLiteral("COOKIE_AUTH"), valid, nullptr, nullptr},
        {"web session, empty token", QStringLiteral("web_session"), QString(), valid, nullptr, nullptr},
        {"web session, no token", QStringLiteral("web_session"), std::nullopt, valid, nullptr, nullptr},
        {"oauth, valid token", QStringLiteral("oauth"), token, valid, "Authorization", "Bearer demo-student-token"},
        {"oauth, expiring token", QStringLiteral("oauth"), token, expired, "X-CSRF-Token", acceptedToken},
        {"oauth, cookies only marker expired", QStringLiteral("oauth"), QStringLiteral("COOKIE_AUTH"), expired, nullptr, nullptr},
        {"no mode, valid token", std::nullopt, token, valid, "Authorization", "Bearer demo-student-token"},
        {"no mode, token without expiry", std::nullopt, token, std::nullopt, "X-CSRF-Token", acceptedToken},
        {"no mode, unreadable expiry", std::nullopt, token, QStringLiteral(" 99999999999.0"), "X-CSRF-Token", acceptedToken},
        {"no mode, no token", std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr},
        {"other mode, marker is never sent", QStringLiteral("oauth"), QStringLiteral("COOKIE_AUTH"), std::nullopt, nullptr, nullptr},
        {"case matters", QStringLiteral("Web_Session"), token, valid, "Authorization", "Bearer demo-student-token"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        storeSession(c.mode, c.token, c.expiry);
        m_school.clearRequests();
        (void)QCoro::waitFor(m_api->makeURL(QString::fromStdString(profilePath)));
        const auto sent = requestsTo(profilePath);
        ASSERT_EQ(sent.size(), 1u);
        const auto csrf = sent.front().header("X-CSRF-Token");
        const auto bearer = sent.front().header("Authorization");
        if (c.header == nullptr) {
            EXPECT_FALSE(csrf.has_value());
            EXPECT_FALSE(bearer.has_value());
        } else if (std::string(c.header) == "Authorization") {
            EXPECT_EQ(bearer, std::string(c.value));
            EXPECT_FALSE(csrf.has_value());
        } else {
            EXPECT_EQ(csrf, std::string(c.value));
            EXPECT_FALSE(bearer.has_value());
        }
        EXPECT_EQ(sent.front().header("Accept"), std::string("application/json"));
    }
}

TEST_F(ApiRequestTest, StatusesAreMappedAndRefusedBodiesDropped)
{
    const std::string path = "/api/v1/courses";
    struct Case
    {
        int status;
        std::optional<CanvasAPIError> error; // nullopt: success
    };
    // 204 and 304 count as success. Statuses with no kind of their own, such as 400, 405 and 5xx,
    // become serverError carrying the code.
    const Case cases[] = {
        {200, std::nullopt},
        {204, std::nullopt},
        {304, std::nullopt},
        {400, CanvasAPIError::serverError(400)},
        {403, CanvasAPIError::forbidden()},
        {404, CanvasAPIError::notFound()},
        {405, CanvasAPIError::serverError(405)},
        {429, CanvasAPIError::rateLimited()},
        {500, CanvasAPIError::serverError(500)},
        {503, CanvasAPIError::serverError(503)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        demoschool::Fault fault;
        fault.status = c.status;
        // Only the 200 case gets a body, so only its body is compared.
        if (c.status == 200)
            fault.body = R"({"ok":true})";
        m_school.injectFault(path, fault);
        const auto reply = QCoro::waitFor(m_api->makeURL(QString::fromStdString(path)));
        if (!c.error) {
            ASSERT_TRUE(reply.has_value()) << reply.error().message().toStdString();
            EXPECT_EQ(reply->status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(reply->body, QByteArray(R"({"ok":true})"));
            }
        } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), CanvasFailure(*c.error));
        }
    }
}

TEST_F(ApiRequestTest, UnauthorisedIsLoggedWithTheAddressButNeitherQueryNorToken)
{
    storeSession(QStringLiteral("web_session"), QStringLiteral("stale-token-value"), farExpiry());
    LogCapture log;
    const CanvasQueryItems items{{QStringLiteral("per_page"), QStringLiteral("100")}};
    const auto reply = QCoro::waitFor(m_api->makeURL(QStringLiteral("/api/v1/courses"), items));
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().isUnauthorized());

    // Exactly one line, which ends with the address without its query. No log line contains the
    // token or the query.
    const QStringList lines = log.linesContaining(QStringLiteral("❌ [API] 401 Unauthorized — "));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("com.vemparisto.canvas.API ")));
    EXPECT_TRUE(lines.front().endsWith(m_baseURL + QStringLiteral("/api/v1/courses"))) << lines.front().toStdString();
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("stale-token-value")));
        EXPECT_FALSE(line.contains(QStringLiteral("per_page")));
    }
    // The session itself is left as it was.
    EXPECT_EQ(KeychainHelper::read(QStringLiteral("canvas_access_token")), QStringLiteral("stale-token-value"));
    // A 401 leaves the stored token in place and does not mark the session expired.
    EXPECT_FALSE(m_auth->sessionExpired());
}

TEST_F(ApiRequestTest, TransportFailuresPassThroughUnchanged)
{
    demoschool::Fault slow;
    // The server waits hangTimeoutMs, so the 200 ms client time-out must fire first, giving a
    // transport error with timedOut set.
    slow.delay = std::chrono::milliseconds(hangTimeoutMs); // only the client's time-out ends it
    m_school.injectFault("/api/v1/courses", slow);
    m_api->requestTimeout = std::chrono::milliseconds(200);
    const auto late = QCoro::waitFor(m_api->makeURL(QStringLiteral("/api/v1/courses")));
    ASSERT_FALSE(late.has_value());
    ASSERT_NE(late.error().transportError(), nullptr);
    EXPECT_TRUE(late.error().transportError()->timedOut);

    // A school that is not there: nothing listens on the port any more.
    QTcpServer probe;
    // Listening takes a free local port and closing it frees it again, so connecting there is
    // refused rather than timed out.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString goneURL = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const auto client = std::make_shared<CanvasAPIService>(m_auth.get(), goneURL);
    const auto refused = QCoro::waitFor(client->makeURL(QStringLiteral("/api/v1/courses")));
    ASSERT_FALSE(refused.has_value());
    ASSERT_NE(refused.error().transportError(), nullptr);
    EXPECT_FALSE(refused.error().transportError()->timedOut);
}

TEST_F(ApiRequestTest, AnAddressThatCannotBeFormedSendsNothing)
{
    const auto client = std::make_shared<CanvasAPIService>(m_auth.get(), QStringLiteral("https://"));
    const auto reply = QCoro::waitFor(client->request(QStringLiteral("/api/v1/courses")));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), CanvasFailure(CanvasAPIError::invalidURL()));
}

TEST_F(ApiRequestTest, ANewSignInReachesAnExistingClient)
{
    // The same m_api is used before and after storing a session, so credentials are read on each
    // request, not fixed when the client is created.
    storeSession(std::nullopt, std::nullopt, std::nullopt);
    const auto before = QCoro::waitFor(m_api->makeURL(QString::fromStdString(profilePath)));
    ASSERT_FALSE(before.has_value());
    EXPECT_TRUE(before.error().isUnauthorized());

    storeSession(QStringLiteral("web_session"), QString::fromLatin1(acceptedToken), farExpiry());
    const auto after = QCoro::waitFor(m_api->makeURL(QString::fromStdString(profilePath)));
    ASSERT_TRUE(after.has_value()) << after.error().message().toStdString();
    EXPECT_EQ(after->status, 200);
}

TEST_F(ApiRequestTest, CredentialsHeadersDoNotFollowARedirectToAnotherHost)
{
    // The second server needs no credentials and runs on another loopback address, so a download
    // redirected there crosses to another host.
    demoschool::Options storageOptions = schoolOptions();
    storageOptions.requireAuth = false;
    demoschool::DemoSchoolServer storage(storageOptions);
    // start returns the bound port; 0 means it did not start.
    ASSERT_GT(storage.start("127.0.0.2", 0), 0);
    m_school.setDownloadRedirectOrigin(storage.baseUrl());

    const demoschool::SampleFile &file = m_school.sample().files.front();
    const QString path = QStringLiteral("/courses/%1/files/%2/download").arg(file.courseId).arg(file.id);
    for (const QString &mode : {QStringLiteral("web_session"), QStringLiteral("oauth")}) {
        SCOPED_TRACE(mode.toStdString());
        storeSession(mode, QString::fromLatin1(acceptedToken), expiryIn(3600));
        m_school.clearRequests();
        storage.clearRequests();
        const auto reply = QCoro::waitFor(m_api->makeURL(path));
        ASSERT_TRUE(reply.has_value()) << reply.error().message().toStdString();
        EXPECT_EQ(reply->body, QByteArray::fromStdString(file.bytes));

        const auto first = requestsTo(path.toStdString());
        ASSERT_EQ(first.size(), 1u);
        // The first request to the school carries one credential header of either kind, depending
        // on the mode.
        EXPECT_TRUE(first.front().header("Authorization").has_value() || first.front().header("X-CSRF-Token").has_value());
        const auto hops = storage.requests();
        ASSERT_FALSE(hops.empty());
        // Every request that reached the other host carries neither header, in both modes.
        for (const auto &hop : hops) {
            EXPECT_FALSE(hop.header("Authorization").has_value());
            EXPECT_FALSE(hop.header("X-CSRF-Token").has_value());
        }
    }
}

} // namespace
