// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasInstitutionSearchService.h"
#include "support/HangTimeout.h"
#include "Platform/NetworkSession.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/TestEnvironment.h"

#include "support/LogCapture.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// Each test runs against a local demo server. SetUp installs a fresh shared NetworkSession, starts
// the server, and points the service at the server's base address plus searchPath. TearDown stops
// the server before it removes the shared session.
class InstitutionSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
        // A start result of zero or less fails set-up, so no test body runs without a server.
        ASSERT_GT(m_directory.start(), 0);
        m_service = std::make_unique<CanvasInstitutionSearchService>(QString::fromStdString(m_directory.baseUrl())
                                                                     + CanvasInstitutionSearchService::searchPath);
    }
    void TearDown() override
    {
        m_directory.stop();
        NetworkSession::setSharedForTesting(nullptr);
    }

    // Blocks until the service's coroutine finishes, then returns either the list of schools or
    // the CanvasFailure.
    std::expected<QList<CanvasInstitution>, CanvasFailure> search(const QString &query)
    {
        return QCoro::waitFor(m_service->search(query));
    }
    // Counts only requests to the search endpoint, so a short query passes when this stays zero
    // after clearRequests().
    size_t searchesSent() const
    {
        size_t count = 0;
        for (const auto &request : m_directory.requests())
            count += request.path == "/api/v1/accounts/search";
        return count;
    }
    // Makes the server answer the search path with this status and body. The tests that need an
    // unparsable reply pair badJson with status 0.
    void answerWith(int status, std::string body = {}, bool badJson = false)
    {
        demoschool::Fault fault;
        fault.status = status;
        fault.body = std::move(body);
        fault.badJson = badJson;
        m_directory.injectFault("/api/v1/accounts/search", fault);
    }

    // Declared before the server, so by member order it is built before it and destroyed after it.
    TestEnvironment m_environment;
    demoschool::DemoSchoolServer m_directory;
    std::unique_ptr<CanvasInstitutionSearchService> m_service;
};

// The three-character limit counts what a reader sees as characters. An e plus a combining accent
// counts once, so two of them (four code units) send nothing and three do. Two flags built from
// four code points also send nothing, while three spaces count and are not trimmed. A short query
// still succeeds with an empty list and logs no [Search] line.
TEST_F(InstitutionSearchTest, QueriesShorterThanThreeCharactersSendNothing)
{
    struct Case
    {
        QString query;
        bool sent;
    };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("ab"), false},
        {QStringLiteral("e\u0301e\u0301"), false},             // two accented letters, four code units
        {QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"), false}, // two flags
        {QStringLiteral("abc"), true},
        {QStringLiteral("   "), true},                          // counted as received, not trimmed
        {QStringLiteral("e\u0301e\u0301e\u0301"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // Cleared for each case, so searchesSent() counts only this query's requests.
        m_directory.clearRequests();
        LogCapture log;
        const auto found = search(c.query);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(searchesSent(), c.sent ? 1u : 0u);
        if (!c.sent) {
            EXPECT_TRUE(found->isEmpty());
            EXPECT_TRUE(log.lines().filter(QStringLiteral("[Search]")).isEmpty());
        }
    }
}

TEST_F(InstitutionSearchTest, TheQueryTravelsIntactAndResultsKeepTheDirectorysOrder)
{
    LogCapture log;
    // &, + and # would split or cut a query string if sent unescaped. The server must receive a
    // single name parameter equal to the whole text.
    const QString query = QStringLiteral("Demo & Co+ #1");
    (void)search(query);
    const auto requests = m_directory.requests();
    ASSERT_EQ(searchesSent(), 1u);
    EXPECT_EQ(requests.back().params, (std::vector<std::pair<std::string, std::string>>{{"name", query.toStdString()}}));
    // The directory search declares that it accepts JSON and carries no Authorization header.
    EXPECT_EQ(requests.back().header("Accept"), std::string("application/json"));
    EXPECT_FALSE(requests.back().header("Authorization").has_value());
    EXPECT_EQ(log.lines().filter(QStringLiteral("🔍 [Search] Searching institutions: 'Demo & Co+ #1'")).size(), 1);

    // The demo directory's own answer must include the server's own school domain.
    const auto found = search(QStringLiteral("Vemparisto Demo"));
    ASSERT_TRUE(found.has_value()) << found.error().message().toStdString();
    ASSERT_FALSE(found->isEmpty());
    bool ownSchoolListed = false;
    for (const CanvasInstitution &institution : *found)
        ownSchoolListed |= institution.domain == QString::fromStdString(m_directory.ownDomain());
    EXPECT_TRUE(ownSchoolListed);
    EXPECT_EQ(log.lines().filter(QStringLiteral("✅ [Search] Found %1 institutions").arg(found->size())).size(), 1);

    // The injected reply lists B before A, and the result must keep that order rather than sort by
    // distance. A null distance decodes to none and the integer 2 to 2.0.
    answerWith(200, R"([{"name":"B","domain":"b.test","distance":null},{"name":"A","domain":"a.test","distance":2}])");
    const auto ordered = search(QStringLiteral("any"));
    ASSERT_TRUE(ordered.has_value());
    ASSERT_EQ(ordered->size(), 2);
    EXPECT_EQ(ordered->at(0).domain, QStringLiteral("b.test"));
    EXPECT_FALSE(ordered->at(0).distance.has_value());
    EXPECT_EQ(ordered->at(1).distance, 2.0);
}

// Every status other than 200, 204 and 304 included, is logged with its code and returned as a
// successful empty list, not as a failure. A 200 with an empty array logs a count of zero instead.
TEST_F(InstitutionSearchTest, AnyStatusButOkIsAnEmptyResult)
{
    for (int status : {204, 304, 404, 429, 500}) {
        SCOPED_TRACE(status);
        answerWith(status);
        LogCapture log;
        const auto found = search(QStringLiteral("school"));
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(found->isEmpty());
        EXPECT_EQ(log.lines().filter(QStringLiteral("❌ [Search] Failed with status %1").arg(status)).size(), 1);
    }
    answerWith(200, "[]");
    LogCapture log;
    const auto none = search(QStringLiteral("school"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("✅ [Search] Found 0 institutions")).size(), 1);
}

// Each of these bodies fails the whole search with a decode error: an unparsable body, a single
// object instead of an array, and an array with one element lacking domain. One bad school is
// enough to lose the list.
TEST_F(InstitutionSearchTest, RepliesThatAreNotAListOfSchoolsFailTheSearch)
{
    const std::pair<std::string, bool> bodies[] = {
        {"", true},
        {R"({"name":"A","domain":"a"})", false},
        {R"([{"name":"A","domain":"a.test"},{"name":"No domain"}])", false},
    };
    for (const auto &[body, badJson] : bodies) {
        SCOPED_TRACE(body);
        // Unparsable bodies are injected with status 0 and the badJson flag. The others go out as
        // ordinary 200 replies.
        answerWith(badJson ? 0 : 200, body, badJson);
        const auto found = search(QStringLiteral("school"));
        ASSERT_FALSE(found.has_value());
        EXPECT_NE(found.error().decodeError(), nullptr);
    }
}

TEST_F(InstitutionSearchTest, TransportFailuresFailTheSearch)
{
    demoschool::Fault slow;
    slow.delay = std::chrono::milliseconds(hangTimeoutMs); // only the client's time-out ends it
    m_directory.injectFault("/api/v1/accounts/search", slow);
    // The service's own limit is set after construction and is far shorter than the delay. The
    // failure must therefore be a transport error marked timedOut.
    m_service->requestTimeout = std::chrono::milliseconds(200);
    const auto found = search(QStringLiteral("school"));
    ASSERT_FALSE(found.has_value());
    ASSERT_NE(found.error().transportError(), nullptr);
    EXPECT_TRUE(found.error().transportError()->timedOut);
}

TEST(InstitutionSearchSettingTest, TheDirectoryAddressIsASetting)
{
    // The variable's previous value is saved here and restored at the end of the test.
    const QByteArray previous = qgetenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable);
    qunsetenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable);
    EXPECT_EQ(CanvasInstitutionSearchService::defaultSearchBaseURL(),
              QStringLiteral("https://canvas.instructure.com/api/v1/accounts/search"));
    // An override that already ends in a slash gets the search path appended without a doubled
    // slash.
    qputenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable, "http://127.0.0.1:5555/");
    EXPECT_EQ(CanvasInstitutionSearchService::defaultSearchBaseURL(),
              QStringLiteral("http://127.0.0.1:5555/api/v1/accounts/search"));
    if (previous.isEmpty())
        qunsetenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable);
    else
        qputenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable, previous);
}

} // namespace
