// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApiTestFixture.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasSubmission.h"

#include <QSet>
#include <stdexcept>

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// The fixture adds two lookups over the demo school's sample data and its record of requests.
class ApiOperationsTest : public ApiTestFixture
{
protected:
    // Returns the first sample course that is not date-restricted and whose state is "available".
    // It throws logic_error when there is none, which fails the test that asked.
    const demoschool::SampleCourse &openCourse() const
    {
        for (const auto &course : m_school.sample().courses)
            if (!course.accessRestrictedByDate && course.workflowState == "available")
                return course;
        throw std::logic_error("the demo school has no open course");
    }

    // Returns the query parameters of the most recent request to path, in the order they were
    // sent, or an empty list when nothing went there. Comparisons against it are ordered vector
    // equality, so repeated keys such as two include[] entries count, and so does their order.
    Params lastParams(const std::string &path) const
    {
        const auto found = requestsTo(path);
        return found.empty() ? Params{} : found.back().params;
    }
};

TEST_F(ApiOperationsTest, CoursesComeFromTheFavouritesWithTheirIncludes)
{
    LogCapture log;
    // With false, each returned course must be available and not restricted by date.
    const auto courses = QCoro::waitFor(m_api->fetchCourses(false));
    ASSERT_TRUE(courses.has_value()) << courses.error().message().toStdString();
    ASSERT_FALSE(courses->isEmpty());
    for (const CanvasCourse &course : *courses) {
        EXPECT_EQ(course.workflowState, QStringLiteral("available"));
        EXPECT_FALSE(course.accessRestrictedByDate.value_or(false));
    }
    // Favourites are asked for with per_page 100 and the two includes, in that order. While
    // favourites succeed, /api/v1/courses is never called.
    EXPECT_EQ(lastParams("/api/v1/users/self/favorites/courses"),
              (Params{{"per_page", "100"}, {"include[]", "teachers"}, {"include[]", "term"}}));
    EXPECT_TRUE(requestsTo("/api/v1/courses").empty());
    EXPECT_EQ(log.linesContaining(QStringLiteral("✅ [API] Fetched %1 favorite courses").arg(courses->size())).size(), 1);

    (void)QCoro::waitFor(m_api->fetchCourses(true));
    // Passing true adds total_scores as the first include, ahead of teachers and term.
    EXPECT_EQ(lastParams("/api/v1/users/self/favorites/courses"),
              (Params{{"per_page", "100"}, {"include[]", "total_scores"}, {"include[]", "teachers"}, {"include[]", "term"}}));
}

// A 401 from the favourites endpoint triggers the fallback to /api/v1/courses, which sends
// enrollment_state=active after the includes and logs the refusal's sentence.
TEST_F(ApiOperationsTest, AFailedFavouritesListFallsBackToActiveCourses)
{
    demoschool::Fault refused;
    refused.status = 401;
    m_school.injectFault("/api/v1/users/self/favorites/courses", refused);

    LogCapture log;
    const auto courses = QCoro::waitFor(m_api->fetchCourses(false));
    ASSERT_TRUE(courses.has_value()) << courses.error().message().toStdString();
    EXPECT_FALSE(courses->isEmpty());
    EXPECT_EQ(lastParams("/api/v1/courses"), (Params{{"per_page", "100"},
                                                     {"include[]", "teachers"},
                                                     {"include[]", "term"},
                                                     {"enrollment_state", "active"}}));
    EXPECT_EQ(log.linesContaining(QStringLiteral("⚠️ [API] Favorites endpoint failed (Authentication required. "
                                                 "Please login again.), falling back to /courses"))
                  .size(),
              1);

    // When the fallback is refused too, that refusal is what the caller gets.
    m_school.injectFault("/api/v1/courses", refused);
    // With the fallback refused as well, the caller gets that refusal, so isUnauthorized holds.
    const auto refusedAgain = QCoro::waitFor(m_api->fetchCourses(false));
    ASSERT_FALSE(refusedAgain.has_value());
    EXPECT_TRUE(refusedAgain.error().isUnauthorized());
}

// None of the three favourites survives: one is completed, one has no state, one is restricted.
// The fallback keeps 10 (no enrollments field), 13 (type "student") and 14 (one StudentEnrollment
// among others). It drops 11 (teacher only), 12 (an empty list), 15 (completed) and 16
// (restricted).
TEST_F(ApiOperationsTest, CoursesAreFilteredBeforeAndAfterTheFallback)
{
    demoschool::Fault concluded;
    concluded.status = 200;
    concluded.body = R"([{"id":1,"name":"Old","workflow_state":"completed"},
                         {"id":2,"name":"No state"},
                         {"id":3,"name":"Locked","workflow_state":"available","access_restricted_by_date":true}])";
    m_school.injectFault("/api/v1/users/self/favorites/courses", concluded);

    demoschool::Fault all;
    all.status = 200;
    all.body = R"([{"id":10,"name":"No enrolments","workflow_state":"available"},
                   {"id":11,"name":"Teaching","workflow_state":"available","enrollments":[{"type":"TeacherEnrollment"}]},
                   {"id":12,"name":"Empty","workflow_state":"available","enrollments":[]},
                   {"id":13,"name":"Short type","workflow_state":"available","enrollments":[{"type":"student"}]},
                   {"id":14,"name":"Student","workflow_state":"available","enrollments":[{"type":"TeacherEnrollment"},{"type":"StudentEnrollment"}]},
                   {"id":15,"name":"Done","workflow_state":"completed","enrollments":[{"type":"StudentEnrollment"}]},
                   {"id":16,"access_restricted_by_date":true}])";
    m_school.injectFault("/api/v1/courses", all);

    LogCapture log;
    const auto courses = QCoro::waitFor(m_api->fetchCourses(false));
    ASSERT_TRUE(courses.has_value()) << courses.error().message().toStdString();
    QList<qint64> ids;
    for (const CanvasCourse &course : *courses)
        ids.append(course.id);
    EXPECT_EQ(ids, (QList<qint64>{10, 13, 14}));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Favorites returned 0 courses after filtering")).size(), 1);
    // The expected count in this line, "filtered from 6", is what the fallback log must report for
    // the body above.
    EXPECT_EQ(log.linesContaining(QStringLiteral("✅ [API] Fetched 3 courses via fallback (filtered from 6)")).size(), 1);

    // A fallback that keeps nothing is an empty list, not a failure.
    all.body = R"([{"id":15,"name":"Done","workflow_state":"completed"}])";
    // Injecting again on the same path gives a body whose only course is completed. Filtering it
    // to nothing yields an empty list that still counts as success.
    m_school.injectFault("/api/v1/courses", all);
    const auto none = QCoro::waitFor(m_api->fetchCourses(false));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
}

// The expected count comes from the sample data and must exceed 100. With per_page 100 that needs
// at least two pages; for example, 130 assignments would come as 100 and then 30.
TEST_F(ApiOperationsTest, AssignmentsOfABigCourseArriveFromAllPagesInOrder)
{
    const qint64 courseId = m_school.sample().bigCourseId;
    int expected = 0;
    for (const auto &course : m_school.sample().courses)
        if (course.id == courseId)
            expected = course.assignmentCount;
    ASSERT_GT(expected, 100);

    LogCapture log;
    const auto assignments = QCoro::waitFor(m_api->fetchAssignments(courseId, true));
    ASSERT_TRUE(assignments.has_value()) << assignments.error().message().toStdString();
    EXPECT_EQ(assignments->size(), expected);
    // The set of ids having the full count shows that no assignment was returned twice across
    // pages.
    QSet<qint64> ids;
    for (const CanvasAssignment &assignment : *assignments)
        ids.insert(assignment.id);
    EXPECT_EQ(ids.size(), expected);

    const std::string path = "/api/v1/courses/" + std::to_string(courseId) + "/assignments";
    const auto pages = requestsTo(path);
    ASSERT_GE(pages.size(), 2u);
    // Only the first request's parameters are fixed here; later page requests are not checked.
    EXPECT_EQ(pages.front().params, (Params{{"per_page", "100"}, {"order_by", "due_at"}, {"include[]", "submission"}}));
    EXPECT_EQ(log.linesContaining(QStringLiteral("📡 [API] Paginating page 2 — ")).size(), 1);
    // The completion line must report the number of requests actually sent to the path and the
    // full item count.
    EXPECT_EQ(log.linesContaining(QStringLiteral("📡 [API] Pagination complete — %1 pages, %2 items total")
                                      .arg(pages.size())
                                      .arg(expected))
                  .size(),
              1);

    // Clearing the record makes front() the first request of the next call, which omits the
    // submission include.
    m_school.clearRequests();
    (void)QCoro::waitFor(m_api->fetchAssignments(courseId, false));
    EXPECT_EQ(requestsTo(path).front().params, (Params{{"per_page", "100"}, {"order_by", "due_at"}}));
}

// Each listing is checked right after its own call, because lastParams reads the newest request.
// Announcements and discussion topics share one path, so a later call would otherwise hide the
// earlier one's parameters.
TEST_F(ApiOperationsTest, ListingsOfACourseSendTheirQueryItems)
{
    const qint64 id = openCourse().id;
    const std::string course = "/api/v1/courses/" + std::to_string(id);

    const auto submissions = QCoro::waitFor(m_api->fetchSubmissions(id));
    ASSERT_TRUE(submissions.has_value()) << submissions.error().message().toStdString();
    // student_ids[]=self limits the submissions to the signed-in student, and the comments come
    // along through the include.
    EXPECT_EQ(lastParams(course + "/students/submissions"),
              (Params{{"student_ids[]", "self"}, {"per_page", "100"}, {"include[]", "submission_comments"}}));

    const auto modules = QCoro::waitFor(m_api->fetchModules(id));
    ASSERT_TRUE(modules.has_value()) << modules.error().message().toStdString();
    EXPECT_FALSE(modules->isEmpty());
    EXPECT_EQ(lastParams(course + "/modules"), (Params{{"include[]", "items"}, {"per_page", "100"}}));

    const auto pages = QCoro::waitFor(m_api->fetchPages(id));
    ASSERT_TRUE(pages.has_value()) << pages.error().message().toStdString();
    EXPECT_EQ(lastParams(course + "/pages"), (Params{{"per_page", "100"}}));

    const auto files = QCoro::waitFor(m_api->fetchFiles(id));
    ASSERT_TRUE(files.has_value()) << files.error().message().toStdString();
    EXPECT_EQ(lastParams(course + "/files"), (Params{{"per_page", "100"}}));

    const auto announcements = QCoro::waitFor(m_api->fetchAnnouncements(id));
    ASSERT_TRUE(announcements.has_value()) << announcements.error().message().toStdString();
    EXPECT_EQ(lastParams(course + "/discussion_topics"),
              (Params{{"only_announcements", "true"}, {"per_page", "100"}, {"order_by", "recent_activity"}}));

    const auto topics = QCoro::waitFor(m_api->fetchDiscussionTopics(id));
    ASSERT_TRUE(topics.has_value()) << topics.error().message().toStdString();
    EXPECT_EQ(lastParams(course + "/discussion_topics"),
              (Params{{"per_page", "100"}, {"order_by", "recent_activity"}, {"exclude_context_module_locked_topics", "true"}}));
}

TEST_F(ApiOperationsTest, SingleRecordsAreFetchedAndLogged)
{
    const qint64 id = openCourse().id;
    LogCapture log;

    // The single-record fetches reuse ids and slugs taken from listings, so they exist in the demo
    // school.
    const auto assignments = QCoro::waitFor(m_api->fetchAssignments(id, false));
    ASSERT_TRUE(assignments.has_value() && !assignments->isEmpty());
    const qint64 assignmentId = assignments->front().id;
    const auto assignment = QCoro::waitFor(m_api->fetchAssignment(id, assignmentId));
    ASSERT_TRUE(assignment.has_value()) << assignment.error().message().toStdString();
    EXPECT_EQ(assignment->id, assignmentId);
    EXPECT_EQ(log.linesContaining(QStringLiteral("📝 [API] Fetching single assignment %1 for course %2").arg(assignmentId).arg(id)).size(), 1);

    const auto pages = QCoro::waitFor(m_api->fetchPages(id));
    ASSERT_TRUE(pages.has_value() && !pages->isEmpty());
    const auto page = QCoro::waitFor(m_api->fetchPage(id, pages->front().url));
    ASSERT_TRUE(page.has_value()) << page.error().message().toStdString();
    EXPECT_EQ(page->url, pages->front().url);

    const demoschool::SampleFile &sampleFile = m_school.sample().files.front();
    const auto file = QCoro::waitFor(m_api->fetchFile(sampleFile.id));
    ASSERT_TRUE(file.has_value()) << file.error().message().toStdString();
    EXPECT_EQ(file->displayName, QString::fromStdString(sampleFile.displayName));
    EXPECT_EQ(log.linesContaining(QStringLiteral("📁 [API] Fetching file metadata for file %1").arg(sampleFile.id)).size(), 1);

    const auto syllabus = QCoro::waitFor(m_api->fetchSyllabus(id));
    ASSERT_TRUE(syllabus.has_value()) << syllabus.error().message().toStdString();
    EXPECT_EQ(syllabus->id, id);
    // The syllabus comes from the course record itself, asked for with syllabus_body as its only
    // include.
    EXPECT_EQ(lastParams("/api/v1/courses/" + std::to_string(id)), (Params{{"include[]", "syllabus_body"}}));

    // Only open courses are tried. Courses marked hasFrontPage must return one, and every other
    // open course must fail with exactly notFound.
    for (const auto &course : m_school.sample().courses) {
        if (course.accessRestrictedByDate || course.workflowState != "available")
            continue;
        SCOPED_TRACE(course.name);
        const auto front = QCoro::waitFor(m_api->fetchFrontPage(course.id));
        if (course.hasFrontPage) {
            EXPECT_TRUE(front.has_value());
        } else {
            ASSERT_FALSE(front.has_value());
            EXPECT_EQ(front.error(), CanvasFailure(CanvasAPIError::notFound()));
        }
    }
}

// A slug holding a space, a slash, "?" and "#" must travel as one escaped path segment. The server
// does not know it, so the fetch fails with notFound.
TEST_F(ApiOperationsTest, APageSlugIsOnePathSegment)
{
    const qint64 id = openCourse().id;
    const auto page = QCoro::waitFor(m_api->fetchPage(id, QStringLiteral("week 1/intro?draft=1#top")));
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error(), CanvasFailure(CanvasAPIError::notFound()));

    const auto requests = m_school.requests();
    ASSERT_FALSE(requests.empty());
    const auto &sent = requests.back();
    // Nothing of the slug leaked into the query, and it stayed below "/pages/".
    EXPECT_TRUE(sent.query.empty()) << sent.query;
    // rfind with a start position of 0 only matches at the very beginning, so it works as a
    // starts-with test.
    EXPECT_EQ(sent.path.rfind("/api/v1/courses/" + std::to_string(id) + "/pages/", 0), 0u) << sent.path;
    // The slash, "?" and "#" of the slug must each appear percent-encoded, as %2F, %3F and %23.
    for (const char *escaped : {"%2F", "%3F", "%23"})
        EXPECT_NE(sent.path.find(escaped), std::string::npos) << sent.path;
}

// Three bodies that are not records: a 304 with no body, malformed JSON, and a list in which one
// element lacks "id". Each must fail as a decode error, not as an API or transport error.
TEST_F(ApiOperationsTest, BodiesThatAreNotRecordsFailAsDecodingErrors)
{
    const qint64 id = openCourse().id;
    const std::string path = "/api/v1/courses/" + std::to_string(id) + "/front_page";

    demoschool::Fault notModified;
    notModified.status = 304;
    m_school.injectFault(path, notModified);
    const auto empty = QCoro::waitFor(m_api->fetchFrontPage(id));
    ASSERT_FALSE(empty.has_value());
    // A 304 is not treated as an API error; its empty body fails at decoding.
    EXPECT_NE(empty.error().decodeError(), nullptr);

    demoschool::Fault garbled;
    garbled.badJson = true;
    m_school.injectFault("/api/v1/courses/" + std::to_string(id) + "/modules", garbled);
    const auto modules = QCoro::waitFor(m_api->fetchModules(id));
    ASSERT_FALSE(modules.has_value());
    EXPECT_NE(modules.error().decodeError(), nullptr);

    demoschool::Fault missingKey;
    missingKey.status = 200;
    missingKey.body = R"([{"id":1,"name":"ok","position":1},{"name":"no id"}])";
    m_school.injectFault("/api/v1/courses/" + std::to_string(id) + "/pages", missingKey);
    const auto pages = QCoro::waitFor(m_api->fetchPages(id));
    ASSERT_FALSE(pages.has_value());
    // One bad element fails the whole listing, rather than being dropped while the rest are
    // returned.
    ASSERT_NE(pages.error().decodeError(), nullptr);
}

} // namespace
