// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Canvas's throttle over real HTTP: a throttled request waits and is asked again within bounds,
// a low budget slows requests down, and a school that stays throttled ends as a throttle failure,
// never a short list. Pauses are recorded, not waited for (the school's clock runs ahead instead).
#include "ApiTestFixture.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"

#include <QElapsedTimer>
#include <QScopeGuard>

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
        policy.pacing = false;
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
    // the floor. Pacing waits no more than the floor and one request's margin.
    m_school.clearRequests();
    const double spentBefore = 3 * 6.0; // the first walk's
    const auto many = listBigCourse(7);
    ASSERT_TRUE(many.has_value()) << many.error().message().toStdString();
    const int requests = int(requestsTo(assignmentsPath(m_school.sample().bigCourseId)).size());
    ASSERT_EQ(requests, 18);
    EXPECT_EQ(m_school.throttledCount(), 0);
    const auto policy = m_api->throttle->policy();
    const double refill = 10; // the school's
    const double floor = (spentBefore + (requests - 1) * 6.0 - policy.reserve) / refill;
    const double planned = double(plannedPauses().count()) / 1000.0;
    EXPECT_GT(planned, 0.0);
    EXPECT_LE(planned, floor + 6.0 / refill + 0.1) << "floor " << floor << " s";
    EXPECT_EQ(m_api->throttle->counters().retries, 0);
}

// A school like a real one: a bucket of 100 that refills 2 a second, each request costing 1. The
// client learns the refill from the answers and waits only as long as it needs, with no refusal:
// within 1.2 times the floor, ((spent before + (N - 1) * cost) - (bucket - 50)) / refill. Also when
// the school cuts its bucket from 700 to 100 while the app runs.
TEST_F(ApiThrottleTest, AWalkIsPacedCloseToTheFloorOfTheSchoolsOwnRefill)
{
    struct Case
    {
        const char *label;
        demoschool::ThrottleSettings first;        // while a short walk runs
        std::optional<demoschool::ThrottleSettings> then; // changed before the long walk
    };
    const Case cases[] = {
        {"a bucket of 100 refilling 2 a second", demoschool::ThrottleSettings::bucket(100, 1, 2), std::nullopt},
        {"a bucket cut from 700 to 100 while the app runs", demoschool::ThrottleSettings::bucket(700, 1, 10),
         demoschool::ThrottleSettings::bucket(100, 1, 2)},
    };
    const std::string path = assignmentsPath(m_school.sample().bigCourseId);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CanvasThrottle::resetForTesting();
        m_api = std::make_shared<CanvasAPIService>(m_auth.get(), m_baseURL);
        m_school.clearRequests();
        m_school.setThrottle(c.first);
        const auto few = listBigCourse(50);
        ASSERT_TRUE(few.has_value()) << few.error().message().toStdString();
        const double spentBefore = double(requestsTo(path).size()) * c.first.requestCost;
        if (c.then)
            m_school.adjustThrottle(*c.then);
        const demoschool::ThrottleSettings budget = c.then.value_or(c.first);

        m_pauses.clear();
        m_school.clearRequests();
        const int refusedBefore = m_school.throttledCount();
        QElapsedTimer running;
        running.start();
        const auto walk = listBigCourse(1);
        const double ran = double(running.elapsed()) / 1000.0;
        ASSERT_TRUE(walk.has_value()) << walk.error().message().toStdString();
        const int requests = int(requestsTo(path).size());
        ASSERT_EQ(requests, bigCourseTotal());
        EXPECT_EQ(m_school.throttledCount(), refusedBefore) << "no refusal";
        const double floor = (spentBefore + (requests - 1) * budget.requestCost - (budget.highWater - budget.upFrontCost))
                             / budget.outflowPerSecond;
        const double planned = double(plannedPauses().count()) / 1000.0;
        EXPECT_LE(planned, 1.2 * floor) << "floor " << floor << " s";
        // The school refills while the requests themselves run too (slowly, under a sanitizer): the
        // pauses make up the rest of the floor, not all of it.
        EXPECT_GE(planned + ran, floor - 1.0) << "floor " << floor << " s, " << ran << " s running";
        const auto learned = m_api->throttle->budget();
        ASSERT_TRUE(learned.has_value());
        EXPECT_TRUE(learned->refillLearned);
        EXPECT_NEAR(learned->refillPerSecond, budget.outflowPerSecond, 0.2);
    }
}

// Requests that wait for the budget together do not go together: each running one holds a
// reservation the next must fit beside, and a bucket of 100 holds one of 50 at a time.
TEST_F(ApiThrottleTest, RequestsThatWaitTogetherGoOneAtATime)
{
    m_school.setThrottle(demoschool::ThrottleSettings::bucket(100, 49, 10));
    ASSERT_TRUE(QCoro::waitFor(m_api->fetchSyllabus(101)).has_value()); // 51 left: the next ones wait
    auto first = m_api->fetchSyllabus(101);
    auto second = m_api->fetchSyllabus(103);
    auto third = m_api->fetchSyllabus(104);
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).has_value());
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).has_value());
    EXPECT_TRUE(QCoro::waitFor(std::move(third)).has_value());
    EXPECT_EQ(m_school.throttledCount(), 0);
    EXPECT_EQ(m_api->throttle->counters().retries, 0);
}

// Every answer of the school reports the budget, refusals of other kinds too: a 403 whose plain
// text is not the throttle's fails at once with the school's words, however spent the budget is,
// and so does the profile check.
TEST_F(ApiThrottleTest, APlainRefusalFailsAtOnceWhateverBudgetItReports)
{
    // Each request overdraws a bucket of 100 that refills 2 a second: the answer reports less
    // than nothing, and a minute later the next request is let in again.
    m_school.setThrottle(demoschool::ThrottleSettings::bucket(100, 160, 2));
    withoutPacing();
    ASSERT_TRUE(QCoro::waitFor(m_api->fetchSyllabus(101)).has_value());
    m_school.advanceClock(std::chrono::seconds(60));
    const std::string closed = "This course is closed to students of your section.";
    const std::string files = "/api/v1/courses/101/files";
    const std::string profile = "/api/v1/users/self/profile";
    m_school.injectFault(files, demoschool::Fault{.status = 403, .body = closed});
    m_school.injectFault(profile, demoschool::Fault{.status = 403, .body = closed});
    m_pauses.clear();

    const auto listed = QCoro::waitFor(m_api->fetchFiles(101));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), CanvasFailure(CanvasAPIError::forbidden()));
    ASSERT_NE(listed.error().apiError(), nullptr);
    EXPECT_EQ(listed.error().apiError()->canvasMessage(), QString::fromStdString(closed));
    EXPECT_EQ(listed.error().message(), QString::fromStdString(closed)) << "the student reads the school's words";
    const auto refused = requestsTo(files);
    EXPECT_EQ(refused.size(), 1u);

    m_school.advanceClock(std::chrono::seconds(80));
    const auto verdict = QCoro::waitFor(m_auth->checkCurrentSession());
    EXPECT_NE(verdict, CanvasAuthManager::ProfileCheck::Verified);
    EXPECT_EQ(requestsTo(profile).size(), 1u);
    EXPECT_TRUE(m_pauses.empty()) << m_pauses.size() << " pauses";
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

// The throttle meets a school's answers as they come, the throttles' clock running between them.
TEST(ApiThrottlePolicy, PacingFollowsTheRefillAndTheBucketTheAnswersShow)
{
    struct Answer
    {
        double after;          // seconds since the previous answer
        const char *remaining; // X-Rate-Limit-Remaining
        const char *cost;      // X-Request-Cost, nullptr for none
        int status = 200;
    };
    struct Case
    {
        const char *label;
        QList<Answer> answers;
        double askedAfter; // seconds after the last answer
        std::chrono::milliseconds delay;
        std::optional<double> refill; // learned, when the answers show it
    };
    const Case cases[] = {
        {"nothing reported yet", {}, 0, 0ms, std::nullopt},
        {"most of a bucket left", {{0, "590.0", "1.0"}}, 0, 0ms, std::nullopt},
        // Each request costs 10 and the budget grows 2 a second: the next request needs 50 for
        // its reservation and its own cost above that, 60 in all, so 4 more: two seconds.
        {"a bucket of 100 refilling 2 a second, running low",
         {{0, "80.0", "10.0"}, {1, "72.0", "10.0"}, {1, "64.0", "10.0"}, {1, "56.0", "10.0"}}, 0, 2s, 2.0},
        {"the same, asked after it refilled a while",
         {{0, "80.0", "10.0"}, {1, "72.0", "10.0"}, {1, "64.0", "10.0"}, {1, "56.0", "10.0"}}, 1.5, 500ms, 2.0},
        {"a refill of 20 a second waits a tenth as long",
         {{0, "80.0", "10.0"}, {0.1, "72.0", "10.0"}, {0.1, "64.0", "10.0"}, {0.1, "56.0", "10.0"}}, 0, 200ms, 20.0},
        // The school cut its bucket from 700 to 100 while the app ran: one answer showing 699
        // says nothing about the budget now.
        {"a bucket cut from 700 to 100", {{0, "699.0", "1.0"}, {0.2, "698.4", "1.0"}, {1, "60.0", "1.0"}}, 0, 0ms,
         std::nullopt},
        // A refusal costs nothing and reports what is left.
        {"after a refusal",
         {{0, "56.0", "10.0"}, {1, "48.0", "10.0"}, {1, "50.0", nullptr, 403}}, 0, 5s, 2.0},
        // Answers at the brim say nothing about the refill: the bucket stayed full.
        {"a full bucket, idle", {{0, "99.0", "1.0"}, {5, "99.0", "1.0"}, {5, "99.0", "1.0"}}, 0, 0ms, std::nullopt},
    };
    CanvasThrottle::pauseHookForTesting = [](std::chrono::milliseconds) { return 0ms; };
    const auto unhook = qScopeGuard([] { CanvasThrottle::pauseHookForTesting = nullptr; });
    const auto letTimePass = [](double seconds) {
        QCoro::waitFor(CanvasThrottle::pause(std::chrono::milliseconds(qint64(seconds * 1000))));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CanvasThrottle throttle;
        for (const Answer &answer : c.answers) {
            letTimePass(answer.after);
            HttpResponse response;
            response.status = answer.status;
            response.headers = {{"X-Rate-Limit-Remaining", answer.remaining}};
            if (answer.cost)
                response.headers.append(QNetworkReply::RawHeaderPair("X-Request-Cost", answer.cost));
            throttle.noteReply(response);
            if (answer.status == 403)
                throttle.noteThrottled(response);
        }
        letTimePass(c.askedAfter);
        // The clock runs on while the test does: a few milliseconds of slack.
        EXPECT_NEAR(double(throttle.pacingDelay().count()), double(c.delay.count()), 30.0);
        const auto budget = throttle.budget();
        EXPECT_EQ(budget.has_value(), !c.answers.isEmpty());
        if (budget && c.refill) {
            EXPECT_TRUE(budget->refillLearned);
            EXPECT_NEAR(budget->refillPerSecond, *c.refill, *c.refill * 0.05);
        } else if (budget) {
            EXPECT_FALSE(budget->refillLearned);
        }
    }
}

TEST(ApiThrottlePolicy, ARefusalWithoutAReportMeansNothingIsLeft)
{
    CanvasThrottle throttle;
    HttpResponse response;
    response.status = 200;
    response.headers = {{"X-Rate-Limit-Remaining", "590.0"}, {"X-Request-Cost", "1.2"}};
    throttle.noteReply(response);
    EXPECT_EQ(throttle.pacingDelay(), 0ms);

    response.status = 429;
    response.headers = {};
    throttle.noteReply(response);
    throttle.noteThrottled(response);
    // 51.2 needed from nothing at Canvas's default refill of 10 a second.
    EXPECT_NEAR(double(throttle.pacingDelay().count()), 5120.0, 30.0);

    // A school that reports no budget on an accepted answer has none.
    response.status = 200;
    throttle.noteReply(response);
    EXPECT_EQ(throttle.pacingDelay(), 0ms);
    EXPECT_FALSE(throttle.budget().has_value());
}

} // namespace
