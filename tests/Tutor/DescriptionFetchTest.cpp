// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The full assignment description, fetched from the demo school and merged into the page text.

#include "Canvas/ApiTestFixture.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "support/HangTimeout.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds on ApiTestFixture, which supplies the REST client, the school's base address and the
// recorded requests, and finds in the first course the first assignment whose description is over
// 100 characters.
class DescriptionFetchTest : public ApiTestFixture
{
protected:
    void SetUp() override
    {
        ApiTestFixture::SetUp();
        // The flag is stored before any session is built, so each session in these tests reads it
        // as set.
        DefaultsStore::standard().setBoolean(StudySessionViewModel::dismissedAutoAnalysisKey, true);
        const auto courses = QCoro::waitFor(m_api->fetchCourses(false));
        ASSERT_TRUE(courses && !courses->isEmpty());
        const auto assignments = QCoro::waitFor(m_api->fetchAssignments(courses->front().id, false));
        ASSERT_TRUE(assignments);
        for (const auto &candidate : *assignments)
            if (candidate.description && candidate.description->size() > 100) {
                assignment = candidate;
                break;
            }
        // An id of 0 means the loop found no assignment with a long enough description.
        ASSERT_NE(assignment.id, 0) << "the demo school has no assignment with a description";
        // pageURL is the browser address of the assignment, from which the session derives what to
        // fetch; apiPath is the REST path whose requests are counted.
        pageURL = QUrl(m_baseURL + QStringLiteral("/courses/%1/assignments/%2").arg(assignment.courseId).arg(assignment.id));
        apiPath = QStringLiteral("/api/v1/courses/%1/assignments/%2").arg(assignment.courseId).arg(assignment.id).toStdString();
    }

    // Runs the event loop until the spy has seen `count` signals or hangTimeoutMs has passed, and
    // says whether the count was reached.
    static bool waitForFetch(QSignalSpy &finished, qsizetype count)
    {
        return QTest::qWaitFor([&] { return finished.size() >= count; }, hangTimeoutMs);
    }

    CanvasAssignment assignment;
    QUrl pageURL;
    std::string apiPath;
    const QString pageText = QStringLiteral("Assignment page header and a truncated description... read more");
    // The exact separator expected between the page text and the fetched description.
    const QString heading = QStringLiteral("\n\n--- Full Assignment Description (from Canvas API) ---\n\n");
};

} // namespace

TEST_F(DescriptionFetchTest, DescriptionStaysThroughTheReExtraction)
{
    StudySessionViewModel session;
    session.apiService = m_api;
    session.beginSession(assignment, QStringLiteral("Course"), {});
    QSignalSpy finished(&session, &StudySessionViewModel::assignmentDescriptionFinished);

    session.updatePageContent(assignment.name, pageText, pageURL);
    ASSERT_TRUE(waitForFetch(finished, 1));
    const QString merged = session.pageContent();
    // The merged text is the page text, the heading, then the description as plain text, with its
    // HTML tags removed.
    ASSERT_TRUE(merged.startsWith(pageText + heading)) << merged.toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("Read the instructions carefully")));
    EXPECT_FALSE(merged.contains(QStringLiteral("<p>")));
    // The second loaded source's size text must follow the merged text, counted in graphemes.
    EXPECT_EQ(session.contextManager()->loadedSources()[1].detail, ContextManager::sizeText(Graphemes::count(merged)));

    // The browser reads the page again 2.5 s after the load, without the description.
    session.updatePageContent(assignment.name, pageText, pageURL);
    EXPECT_EQ(session.pageContent(), merged);
    EXPECT_TRUE(session.buildSystemPrompt().contains(merged));
    EXPECT_EQ(session.contextManager()->loadedSources()[1].detail, ContextManager::sizeText(Graphemes::count(merged)));

    // A new visit fetches again and does not merge twice. Its fetch also shows that the read of
    // the same visit started none: that one would have been sent first.
    session.resetPageState();
    // After resetPageState the merged text is there at once, from the earlier fetch, while a
    // second fetch goes out; exactly two requests in all show that the repeated read above sent
    // none.
    session.updatePageContent(assignment.name, pageText, pageURL);
    EXPECT_EQ(session.pageContent(), merged);
    ASSERT_TRUE(waitForFetch(finished, 2));
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(requestsTo(apiPath).size(), 2u);
    EXPECT_EQ(session.pageContent(), merged);
}

TEST_F(DescriptionFetchTest, ResultAfterNavigationChangesNothing)
{
    StudySessionViewModel session;
    session.apiService = m_api;
    QSignalSpy finished(&session, &StudySessionViewModel::assignmentDescriptionFinished);
    session.updatePageContent(assignment.name, pageText, pageURL);
    session.resetPageState();
    const QUrl other(m_baseURL + QStringLiteral("/courses/%1/pages/syllabus").arg(assignment.courseId));
    session.updatePageContent(QStringLiteral("Syllabus"), QStringLiteral("Syllabus text"), other);
    ASSERT_TRUE(waitForFetch(finished, 1));
    // The result that arrives after navigating to the syllabus leaves the syllabus text and title
    // as they are.
    EXPECT_EQ(session.pageContent(), QStringLiteral("Syllabus text"));
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Syllabus"));

    // Back on the assignment: the text fetched meanwhile is merged at once.
    session.resetPageState();
    session.updatePageContent(assignment.name, pageText, pageURL);
    EXPECT_TRUE(session.pageContent().startsWith(pageText + heading));
}

TEST_F(DescriptionFetchTest, KeyGuardsAndRefusals)
{
    StudySessionViewModel session;
    QSignalSpy finished(&session, &StudySessionViewModel::assignmentDescriptionFinished);
    // With no REST client no fetch starts and no key is recorded.
    session.updatePageContent(assignment.name, pageText, pageURL); // no REST client: nothing fetched
    EXPECT_EQ(session.lastFetchedAssignmentKey, std::nullopt);

    session.apiService = m_api;
    const QUrl missing(m_baseURL + QStringLiteral("/courses/%1/assignments/999999999").arg(assignment.courseId));
    session.updatePageContent(assignment.name, pageText, missing);
    // The key is "<course id>-<assignment id>", taken from the address even when that assignment
    // does not exist.
    EXPECT_EQ(session.lastFetchedAssignmentKey, QStringLiteral("%1-999999999").arg(assignment.courseId));
    ASSERT_TRUE(waitForFetch(finished, 1));
    EXPECT_EQ(session.pageContent(), pageText);
    const std::string missingPath = QStringLiteral("/api/v1/courses/%1/assignments/999999999").arg(assignment.courseId).toStdString();
    // One fetch may make more than one request, so later counts are compared with multiples of
    // this number.
    const size_t oneFetch = requestsTo(missingPath).size();
    ASSERT_GT(oneFetch, 0u);
    session.updatePageContent(assignment.name, pageText, missing); // a failed fetch is not retried on this visit
    // A new visit asks again; a retry of the first visit's would have been sent before it.
    session.resetPageState();
    session.updatePageContent(assignment.name, pageText, missing);
    ASSERT_TRUE(waitForFetch(finished, 2));
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(requestsTo(missingPath).size(), 2 * oneFetch);

    // A page address that names no assignment leaves the last key unchanged.
    session.updatePageContent(assignment.name, pageText, QUrl(m_baseURL + QStringLiteral("/courses/1/pages/x")));
    EXPECT_EQ(session.lastFetchedAssignmentKey, QStringLiteral("%1-999999999").arg(assignment.courseId));
}
