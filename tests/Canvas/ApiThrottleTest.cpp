// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Canvas's throttle over real HTTP: a throttled request waits and is asked again within bounds,
// a low budget slows requests down, and a school that stays throttled ends as a throttle failure,
// never a short list. Pauses are recorded, not waited for (the school's clock runs ahead instead).
#include "ApiTestFixture.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"

namespace {

using namespace std::chrono_literals;

class ApiThrottleTest : public ApiTestFixture
{
protected:
    std::string assignmentsPath(qint64 courseId) const
    {
        return "/api/v1/courses/" + std::to_string(courseId) + "/assignments";
    }
    int bigCourseTotal() const
    {
        for (const auto &course : m_school.sample().courses)
            if (course.id == m_school.sample().bigCourseId)
                return course.assignmentCount;
        return 0;
    }
    CanvasResult<QList<CanvasAssignment>> listBigCourse(int perPage)
    {
        const CanvasQueryItems items{{QStringLiteral("per_page"), QString::number(perPage)}};
        return QCoro::waitFor(m_api->fetchPaginated<CanvasAssignment>(
            QString::fromStdString(assignmentsPath(m_school.sample().bigCourseId)), items));
    }
    // A budget small enough that a walk of many pages meets it: each request costs 50 and the
    // budget refills 10 a second, as Canvas's does.
    void tightBudget() { m_school.setThrottle(demoschool::ThrottleSettings::bucket(200, 50)); }
    // A school whose bucket is 100, not Canvas's 600: a request reserves 50 while it runs, then
    // costs 6; the budget refills 10 a second.
    void smallBucket() { m_school.setThrottle(demoschool::ThrottleSettings::bucket(100, 6)); }
    std::chrono::milliseconds plannedPauses() const
    {
        std::chrono::milliseconds total{0};
        for (const auto pause : m_pauses)
            total += pause;
        return total;
    }
    void withoutPacing()
    {
        auto policy = m_api->throttle->policy();
        policy.lowBudget = 0;
        m_api->throttle->setPolicy(policy);
    }
    static demoschool::Fault throttled(int times, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        demoschool::Fault fault;
        fault.throttle = true;
        fault.times = times;
        fault.headers = std::move(headers);
        return fault;
    }
};

TEST_F(ApiThrottleTest, AListingThatMeetsTheThrottleMidWalkWaitsAndCompletes)
{
    // Page 1 of one course announces page 2 on another address, which is throttled twice.
    const std::string second = assignmentsPath(101);
    demoschool::Fault link;
    link.rawLinkHeader = "<" + m_school.baseUrl() + second + "?per_page=100>; rel=\"next\"";
    link.times = 1;
    m_school.injectFault(assignmentsPath(102), link);
    m_school.injectFault(second, throttled(2));

    LogCapture log;
    const auto assignments = listBigCourse(7);
    ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
    EXPECT_EQ(assignments->size(), 7 + 18);
    EXPECT_EQ(requestsTo(second).size(), 3u);
    // Back-off with jitter: half of each step fixed, half random; the step doubles.
    ASSERT_EQ(m_pauses.size(), 2u);
    EXPECT_GE(m_pauses[0], 1s);
    EXPECT_LE(m_pauses[0], 2s);
    EXPECT_GE(m_pauses[1], 2s);
    EXPECT_LE(m_pauses[1], 4s);
    EXPECT_EQ(m_api->throttle->counters().retries, 2);
    EXPECT_EQ(log.linesContaining(QStringLiteral("⏳ [API] Canvas is throttling requests")).size(), 2);
}

TEST_F(ApiThrottleTest, ARequestBudgetThatRunsOutIsWaitedForAndTheListingCompletes)
{
    tightBudget();
    withoutPacing();
    const auto assignments = listBigCourse(7);
    ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
    EXPECT_EQ(assignments->size(), bigCourseTotal());
    EXPECT_GT(m_school.throttledCount(), 0) << "the walk met the throttle";
    EXPECT_EQ(m_api->throttle->counters().retries, m_school.throttledCount());
}

TEST_F(ApiThrottleTest, ALowBudgetSlowsRequestsDownBeforeCanvasRefusesThem)
{
    tightBudget();
    const auto assignments = listBigCourse(7);
    ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
    EXPECT_EQ(assignments->size(), bigCourseTotal());
    EXPECT_EQ(m_school.throttledCount(), 0) << "pacing kept the walk within the budget";
    EXPECT_GT(m_api->throttle->counters().pacedRequests, 0);
    for (const auto pause : m_pauses)
        EXPECT_LE(pause, m_api->throttle->policy().longestPacing);
}

TEST_F(ApiThrottleTest, ASmallBucketIsPacedOnlyWhenItRunsLowAndOnlyAsLongAsItsRefillNeeds)
{
    smallBucket();
    // Three requests leave 82 of 100: far from what Canvas refuses, so nothing waits.
    const auto few = listBigCourse(50);
    ASSERT_TRUE(few.has_value()) << few.error().message().toStdString();
    EXPECT_EQ(requestsTo(assignmentsPath(m_school.sample().bigCourseId)).size(), 3u);
    EXPECT_TRUE(m_pauses.empty()) << "paced " << plannedPauses().count() << " ms with most of the bucket left";

    // Eighteen more run it low. Canvas lets a request in while more than 50 is left, so the k-th
    // request of the walk can go once (k - 1) * 6 - 50 + what the first walk spent has refilled:
    // the floor. Pacing waits no more than the floor and the low mark's margin above the reserve.
    m_school.clearRequests();
    const double spentBefore = 3 * 6.0; // the first walk's
    const auto many = listBigCourse(7);
    ASSERT_TRUE(many.has_value()) << many.error().message().toStdString();
    const int requests = int(requestsTo(assignmentsPath(m_school.sample().bigCourseId)).size());
    ASSERT_EQ(requests, 18);
    EXPECT_EQ(m_school.throttledCount(), 0);
    const auto policy = m_api->throttle->policy();
    const double floor = (spentBefore + (requests - 1) * 6.0 - policy.reserve) / policy.refillPerSecond;
    const double margin = (*m_api->throttle->lowMark() - policy.reserve) / policy.refillPerSecond;
    const double planned = double(plannedPauses().count()) / 1000.0;
    EXPECT_GT(planned, 0.0);
    EXPECT_LE(planned, floor + margin + 0.1) << "floor " << floor << " s";
    EXPECT_EQ(m_api->throttle->counters().retries, 0);
}

TEST_F(ApiThrottleTest, AThrottleThatDoesNotLiftEndsAsAThrottleFailureWithinItsBounds)
{
    const std::string path = assignmentsPath(m_school.sample().bigCourseId);
    m_school.injectFault(path, throttled(-1));
    const auto policy = m_api->throttle->policy();

    const auto assignments = listBigCourse(100);
    ASSERT_FALSE(assignments.has_value()) << "never a short or empty list";
    EXPECT_EQ(assignments.error(), CanvasFailure(CanvasAPIError::rateLimited()));
    EXPECT_EQ(assignments.error().message(), QStringLiteral("Too many requests. Please try again later."));
    EXPECT_EQ(int(requestsTo(path).size()), policy.maxAttempts);
    std::chrono::milliseconds total{0};
    for (const auto pause : m_pauses)
        total += pause;
    EXPECT_LE(total, policy.maxTotalWait);
    EXPECT_EQ(int(m_pauses.size()), policy.maxAttempts - 1);

    // A Retry-After longer than the time left is not waited for at all.
    m_school.clearRequests();
    const int retriesBefore = m_api->throttle->counters().retries;
    m_school.injectFault(path, throttled(-1, {{"Retry-After", "3600"}}));
    EXPECT_FALSE(listBigCourse(100).has_value());
    EXPECT_EQ(requestsTo(path).size(), 1u);
    EXPECT_EQ(m_api->throttle->counters().retries, retriesBefore);
}

TEST_F(ApiThrottleTest, RetryAfterIsWaitedOutInFull)
{
    const std::string path = assignmentsPath(m_school.sample().bigCourseId);
    m_school.injectFault(path, throttled(1, {{"Retry-After", "5"}}));
    const auto assignments = listBigCourse(100);
    ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
    ASSERT_EQ(m_pauses.size(), 1u);
    EXPECT_GE(m_pauses[0], 5s);
    EXPECT_LE(m_pauses[0], 5500ms);
}

TEST_F(ApiThrottleTest, AThrottledFavouritesListDoesNotDoubleTheRequests)
{
    m_school.injectFault("/api/v1/users/self/favorites/courses", throttled(-1));
    const auto courses = QCoro::waitFor(m_api->fetchCourses(true));
    ASSERT_FALSE(courses.has_value());
    EXPECT_TRUE(courses.error().isRateLimited());
    EXPECT_TRUE(requestsTo("/api/v1/courses").empty());

    // Any other failure of the favourites still falls back.
    m_school.injectFault("/api/v1/users/self/favorites/courses", demoschool::Fault{.status = 503});
    const auto fallback = QCoro::waitFor(m_api->fetchCourses(true));
    ASSERT_TRUE(fallback.has_value()) << fallback.error().message().toStdString();
    EXPECT_EQ(requestsTo("/api/v1/courses").size(), 1u);
}

TEST(ApiThrottlePolicy, BackOffGrowsWithJitterAndStaysWithinItsBounds)
{
    CanvasThrottle throttle;
    CanvasThrottle::Policy policy;
    policy.maxAttempts = 5;
    policy.maxTotalWait = 20s;
    policy.firstDelay = 2s;
    policy.longestDelay = 6s;
    throttle.setPolicy(policy);

    for (int round = 0; round < 50; ++round) {
        struct Step
        {
            int attempts;
            std::chrono::milliseconds waited;
            std::chrono::milliseconds low;
            std::chrono::milliseconds high;
        };
        const Step steps[] = {
            {1, 0s, 1s, 2s},  // 2 s step
            {2, 2s, 2s, 4s},  // 4 s step
            {3, 6s, 3s, 6s},  // 8 s capped at 6 s
            {4, 18s, 1s, 2s}, // only 2 s of the total wait left
        };
        for (const Step &step : steps) {
            const auto delay = throttle.retryDelay(step.attempts, step.waited, std::nullopt);
            ASSERT_TRUE(delay.has_value()) << step.attempts;
            EXPECT_GE(*delay, step.low) << step.attempts;
            EXPECT_LE(*delay, step.high) << step.attempts;
        }
    }
    EXPECT_FALSE(throttle.retryDelay(5, 0s, std::nullopt).has_value()) << "attempts used up";
    EXPECT_FALSE(throttle.retryDelay(2, 20s, std::nullopt).has_value()) << "total wait used up";
    EXPECT_FALSE(throttle.retryDelay(1, 0s, 21s).has_value()) << "a Retry-After that does not fit";
    const auto asked = throttle.retryDelay(1, 0s, 10s);
    ASSERT_TRUE(asked.has_value());
    EXPECT_GE(*asked, 10s);
}

TEST(ApiThrottlePolicy, PacingFollowsTheBudgetCanvasReports)
{
    CanvasThrottle throttle;
    EXPECT_EQ(throttle.pacingDelay(), 0ms) << "nothing known yet";
    HttpResponse response;
    response.status = 200;
    response.headers = {{"X-Rate-Limit-Remaining", "590.0"}, {"X-Request-Cost", "1.2"}};
    throttle.noteReply(response);
    EXPECT_EQ(throttle.pacingDelay(), 0ms);

    response.headers = {{"X-Rate-Limit-Remaining", "50.0"}};
    throttle.noteReply(response);
    EXPECT_EQ(throttle.pacingDelay(), 5s) << "(100 - 50) / 10 a second";
    throttle.notePacing(5s);
    EXPECT_EQ(throttle.pacingDelay(), 0ms) << "the wait refilled it";

    throttle.noteThrottled();
    EXPECT_EQ(throttle.pacingDelay(), throttle.policy().longestPacing);
}

TEST(ApiThrottlePolicy, TheLowMarkFollowsTheSchoolsBucket)
{
    struct Case
    {
        const char *label;
        QList<QByteArray> reported; // the budgets replies reported, in order
        double lowMark;
        std::chrono::milliseconds delay;
    };
    const Case cases[] = {
        {"Canvas's bucket of 600", {"600.0", "90.0"}, 100, 1s},
        {"a bucket of 100, most of it left", {"100.0", "81.0"}, 62.5, 0s},
        {"a bucket of 100 running low", {"100.0", "55.0"}, 62.5, 750ms},
        {"the bucket is the largest budget seen", {"90.0", "100.0", "70.0", "60.0"}, 62.5, 250ms},
        {"a bucket no larger than the reserve", {"40.0", "30.0"}, 50, 2s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CanvasThrottle throttle;
        EXPECT_FALSE(throttle.lowMark().has_value());
        HttpResponse response;
        response.status = 200;
        for (const QByteArray &remaining : c.reported) {
            response.headers = {{"X-Rate-Limit-Remaining", remaining}};
            throttle.noteReply(response);
        }
        ASSERT_TRUE(throttle.lowMark().has_value());
        EXPECT_DOUBLE_EQ(*throttle.lowMark(), c.lowMark);
        EXPECT_EQ(throttle.pacingDelay(), c.delay);
    }
}

} // namespace
