// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApiTestFixture.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasSubmission.h"

namespace {

class ApiPaginationTest : public ApiTestFixture
{
protected:
    void SetUp() override
    {
        ApiTestFixture::SetUp();
        m_courseId = m_school.sample().bigCourseId;
        // m_path carries no query, because requestsTo and injectFault key on the bare path while
        // the query changes from page to page.
        m_path = "/api/v1/courses/" + std::to_string(m_courseId) + "/assignments";
        // If no sample course has the chosen id, m_total stays 0 and every count check below
        // compares against zero.
        for (const auto &course : m_school.sample().courses)
            if (course.id == m_courseId)
                m_total = course.assignmentCount;
    }

    // Only per_page is sent. QCoro::waitFor blocks until fetchPaginated has followed every next
    // link, so the result holds all pages joined, or the first failure.
    CanvasResult<QList<CanvasAssignment>> list(int perPage)
    {
        const CanvasQueryItems items{{QStringLiteral("per_page"), QString::number(perPage)}};
        return QCoro::waitFor(m_api->fetchPaginated<CanvasAssignment>(QString::fromStdString(m_path), items));
    }

    // The fault replaces the Link header that the server sends on m_path with the given raw text,
    // so a test can announce any next page, or none.
    void setLinkHeader(const std::string &header)
    {
        demoschool::Fault fault;
        fault.rawLinkHeader = header;
        m_school.injectFault(m_path, fault);
    }

    std::string origin() const { return m_school.baseUrl(); }

    qint64 m_courseId = 0;
    std::string m_path;
    // The number of assignments the whole listing must produce, summed over all pages.
    int m_total = 0;
};

TEST_F(ApiPaginationTest, AllPagesAreJoinedInOrderWhateverThePageSize)
{
    // 100 and 7 give different page counts for the same listing, so the joining and counting below
    // are checked in both cases.
    for (int perPage : {100, 7}) {
        SCOPED_TRACE(perPage);
        // Requests and the log are reset each round, so the counts below cover this page size
        // alone.
        m_school.clearRequests();
        LogCapture log;
        const auto assignments = list(perPage);
        ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
        ASSERT_EQ(assignments->size(), m_total);

        // Rounded-up division. For example, with 20 assignments and 7 per page this is (20 + 6) /
        // 7 = 3 requests.
        const int pages = (m_total + perPage - 1) / perPage;
        const auto sent = requestsTo(m_path);
        ASSERT_EQ(int(sent.size()), pages);
        // Later pages use the server's own links: its query, not ours again.
        for (size_t i = 1; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].param("page"), std::to_string(i + 1));
        // One "Paginating page" line is logged per followed next link, so there is one fewer than
        // the number of pages.
        EXPECT_EQ(log.linesContaining(QStringLiteral("📡 [API] Paginating page")).size(), pages - 1);
        EXPECT_EQ(log.linesContaining(QStringLiteral("📡 [API] Pagination complete — %1 pages, %2 items total")
                                          .arg(pages)
                                          .arg(m_total))
                      .size(),
                  1);
        // Paging lines carry no query.
        for (const QString &line : log.linesContaining(QStringLiteral("Paginating")))
            EXPECT_FALSE(line.contains(QLatin1Char('?'))) << line.toStdString();
    }

    // Pages concatenate in the server's order: compare with one request of everything.
    const auto byHundreds = list(100);
    // Both sizes were already checked equal to m_total in the loop, so indexing bySevens by
    // byHundreds' range stays within both lists.
    const auto bySevens = list(7);
    ASSERT_TRUE(byHundreds.has_value() && bySevens.has_value());
    for (qsizetype i = 0; i < byHundreds->size(); ++i)
        EXPECT_EQ((*byHundreds)[i].id, (*bySevens)[i].id);
}

TEST_F(ApiPaginationTest, ListingsEndWhereNoNextPageIsAnnounced)
{
    // The absolute address of the listing, which is what Link headers carry.
    const std::string self = origin() + m_path;
    struct Case
    {
        const char *label;
        std::string header;
    };
    // None of these is a quoted rel="next". The third case shows that an unquoted next is not
    // followed either.
    const Case cases[] = {
        {"no Link at all", ""},
        {"only other relations", "<" + self + "?page=1>; rel=\"current\",<" + self + "?page=1>; rel=\"first\",<" + self
                                     + "?page=9>; rel=\"last\""},
        {"unquoted relation", "<" + self + "?page=2>; rel=next"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        setLinkHeader(c.header);
        m_school.clearRequests();
        LogCapture log;
        const auto assignments = list(7);
        ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
        // Exactly one page of 7 comes back from a single request, with no pagination lines in the
        // log.
        EXPECT_EQ(assignments->size(), 7);
        EXPECT_EQ(requestsTo(m_path).size(), 1u);
        EXPECT_TRUE(log.linesContaining(QStringLiteral("[API] Pagination")).isEmpty());
    }
}

TEST_F(ApiPaginationTest, LinksThatCannotBeFollowedSafelyFailTheListing)
{
    struct Case
    {
        const char *label;
        demoschool::Fault fault;
        CanvasPaginationError error;
    };
    demoschool::Fault foreign;
    // Same port but another loopback address: a change of host alone makes the link foreign.
    foreign.nextLinkHost = "http://127.0.0.2:" + std::to_string(m_school.port());
    demoschool::Fault otherPort;
    // Same host on another port is treated as foreign too.
    otherPort.nextLinkHost = "http://127.0.0.1:1";
    demoschool::Fault looping;
    // The server's next link names the page that was just fetched.
    looping.selfReferencingNext = true;
    demoschool::Fault empty;
    empty.rawLinkHeader = "<>; rel=\"next\"";
    demoschool::Fault garbage;
    garbage.rawLinkHeader = "<http://exa mple.com/x>; rel=\"next\"";
    const Case cases[] = {
        {"next on another host", foreign, CanvasPaginationError::foreignNextLink},
        {"next on another port", otherPort, CanvasPaginationError::foreignNextLink},
        {"next repeats the page", looping, CanvasPaginationError::repeatedNextLink},
        {"empty next", empty, CanvasPaginationError::invalidNextLink},
        {"next is no address", garbage, CanvasPaginationError::invalidNextLink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        m_school.injectFault(m_path, c.fault);
        m_school.clearRequests();
        const auto assignments = list(7);
        // The listing fails as a whole, and the failure carries a pagination reason that the next
        // line requires to be present.
        ASSERT_FALSE(assignments.has_value());
        ASSERT_NE(assignments.error().paginationError(), nullptr) << assignments.error().message().toStdString();
        EXPECT_EQ(*assignments.error().paginationError(), c.error);
        // Never more than the first page and one repeat of it.
        EXPECT_LE(requestsTo(m_path).size(), 2u);
    }
}

TEST_F(ApiPaginationTest, ALaterPageThatFailsFailsTheWholeListing)
{
    // Page 1 announces a next page whose request is refused: nothing of page 1 is returned.
    setLinkHeader("<" + origin() + "/api/v1/courses/999999/assignments?page=2>; rel=\"next\"");
    const auto assignments = list(7);
    ASSERT_FALSE(assignments.has_value());
    EXPECT_EQ(assignments.error(), CanvasFailure(CanvasAPIError::notFound()));

    // A later page whose body is not a list fails as a decoding error.
    setLinkHeader("<" + origin() + "/api/v1/users/self/profile?page=2>; rel=\"next\"");
    const auto decoded = list(7);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_NE(decoded.error().decodeError(), nullptr);
}

TEST_F(ApiPaginationTest, AnEmptyPageAddsNothingButTheNextLinkStillCounts)
{
    // Page 1 is an empty list that points at the real first page of the big course.
    const std::string emptyPath = "/api/v1/courses/" + std::to_string(m_courseId) + "/pages";
    // The fault makes the course's pages endpoint answer 200 with an empty list, plus a next link
    // to the assignments listing at 100 per page.
    demoschool::Fault empty;
    empty.status = 200;
    empty.body = "[]";
    empty.rawLinkHeader = "<" + origin() + m_path + "?per_page=100>; rel=\"next\"";
    m_school.injectFault(emptyPath, empty);
    const auto assignments =
        QCoro::waitFor(m_api->fetchPaginated<CanvasAssignment>(QString::fromStdString(emptyPath), {}));
    ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
    // Every assignment arrives through the next link, even though page 1 contributed nothing.
    EXPECT_EQ(assignments->size(), m_total);
}

TEST_F(ApiPaginationTest, AListingStopsAfterTheLastPageItAllows)
{
    // With 7 per page this case needs more than 21 assignments in the sample. The fourth page is
    // never requested: the listing fails after three requests.
    m_api->maxPages = 3;
    const auto capped = list(7);
    ASSERT_FALSE(capped.has_value());
    ASSERT_NE(capped.error().paginationError(), nullptr);
    EXPECT_EQ(*capped.error().paginationError(), CanvasPaginationError::tooManyPages);
    EXPECT_EQ(requestsTo(m_path).size(), 3u);

    // A listing that ends within the limit is untouched by it.
    m_api->maxPages = (m_total + 6) / 7;
    const auto exact = list(7);
    ASSERT_TRUE(exact.has_value()) << exact.error().message().toStdString();
    EXPECT_EQ(exact->size(), m_total);
}

TEST_F(ApiPaginationTest, BookmarkPagesWithoutALastLinkAreFollowedToTheEnd)
{
    // Canvas pages the submissions of a course by bookmark: "page=bookmark:…", no "last" link.
    const std::string path = "/api/v1/courses/" + std::to_string(m_courseId) + "/students/submissions";
    LogCapture log;
    const auto submissions = QCoro::waitFor(m_api->fetchSubmissions(m_courseId));
    ASSERT_TRUE(submissions.has_value()) << submissions.error().message().toStdString();
    EXPECT_EQ(submissions->size(), m_total);
    const auto sent = requestsTo(path);
    // fetchSubmissions needs exactly two requests here: the first page and one bookmark page.
    ASSERT_EQ(sent.size(), 2u);
    // rfind with position 0 is a prefix test. value_or("") makes a missing page parameter fail the
    // check instead of dereferencing an empty optional.
    EXPECT_EQ(sent[1].param("page").value_or("").rfind("bookmark:", 0), 0u);
    EXPECT_EQ(sent[1].param("student_ids[]"), "self") << "the server's link keeps the query";
    // Ids go into a set, so one record seen twice would make the set smaller than m_total.
    QSet<qint64> ids;
    for (const CanvasSubmission &submission : *submissions)
        ids.insert(submission.id);
    EXPECT_EQ(ids.size(), m_total) << "no record twice, none left out";

    // The same with small pages.
    m_school.clearRequests();
    const CanvasQueryItems items{{QStringLiteral("student_ids[]"), QStringLiteral("self")},
                                 {QStringLiteral("per_page"), QStringLiteral("7")}};
    const auto small = QCoro::waitFor(m_api->fetchPaginated<CanvasSubmission>(QString::fromStdString(path), items));
    ASSERT_TRUE(small.has_value()) << small.error().message().toStdString();
    EXPECT_EQ(small->size(), m_total);
    // At 7 per page the request count is rounded-up division, the same as with page numbers.
    EXPECT_EQ(int(requestsTo(path).size()), (m_total + 6) / 7);
}

TEST_F(ApiPaginationTest, TheFavouritesComeWholeWithoutALinkHeader)
{
    // makeURL returns the raw reply, so the headers and the unparsed body can both be checked.
    const auto reply = QCoro::waitFor(m_api->makeURL(QStringLiteral("/api/v1/users/self/favorites/courses"),
                                                     {{QStringLiteral("per_page"), QStringLiteral("1")}}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->header("Link").has_value());
    const auto json = parseCanvasJson(reply->body);
    ASSERT_TRUE(json.has_value());
    EXPECT_GT(json->size(), 1u) << "per_page does not cut it";
}

} // namespace
