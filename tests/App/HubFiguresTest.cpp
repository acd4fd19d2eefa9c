// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Grade texts, the analytics figures, the expired-session test, the due-date order and the
// course labels.
#include "App/Hub/DueDateSort.h"
#include "HubTestFixture.h"

namespace {

CanvasCourse course(qint64 id, QString name, std::optional<QString> code = std::nullopt,
                    std::optional<double> score = std::nullopt)
{
    CanvasCourse c;
    c.id = id;
    c.name = std::move(name);
    c.courseCode = std::move(code);
    c.workflowState = QStringLiteral("available");
    if (score) {
        CanvasEnrollment enrollment;
        enrollment.type = QStringLiteral("student");
        enrollment.computedCurrentScore = score;
        c.enrollments = QList<CanvasEnrollment>{enrollment};
    }
    return c;
}

CanvasAssignment assignment(qint64 id, std::optional<QString> dueAt, qint64 courseId = 1)
{
    CanvasAssignment a;
    a.id = id;
    a.courseId = courseId;
    a.dueAt = std::move(dueAt);
    return a;
}

QString isoIn(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODate);
}

} // namespace

// Each case sets only the current grade and score. With both, the score follows the grade in
// brackets, rounded to one decimal (88.46 gives "B+ (88.5%)"). With only one, that one is shown,
// and a score always gets one decimal (91 gives "91.0%"). With neither, the text is "N/A".
TEST(HubFigures, DisplayGradeCombinesGradeAndScore)
{
    struct Case
    {
        std::optional<QString> grade;
        std::optional<double> score;
        QString expected;
    } cases[] = {
        {QStringLiteral("B+"), 88.46, QStringLiteral("B+ (88.5%)")},
        {QStringLiteral("A"), std::nullopt, QStringLiteral("A")},
        {std::nullopt, 91.0, QStringLiteral("91.0%")},
        {std::nullopt, 75.0, QStringLiteral("75.0%")},
        {std::nullopt, std::nullopt, QStringLiteral("N/A")},
        {QString(), 90.0, QStringLiteral(" (90.0%)")}, // an empty grade still counts as present
    };
    for (const Case &c : cases) {
        CourseGradeInfo info;
        info.currentGrade = c.grade;
        info.currentScore = c.score;
        info.finalGrade = QStringLiteral("F"); // the final values play no part
        EXPECT_EQ(info.displayGrade(), c.expected) << c.expected.toStdString();
    }
}

// The average is taken over the first enrolment's score of each course that has one. A course
// without a score is skipped, not counted as zero: 80 and 85 give 82.5, and course 4 does not pull
// it down.
TEST(HubFigures, AverageUsesFirstEnrolmentScoresOnly)
{
    TestEnvironment environment;
    DashboardViewModel hub;
    // With no courses at all, the text is an em dash rather than a number.
    EXPECT_EQ(hub.averageGradeText(), QStringLiteral("\u2014"));

    // Only the first enrolment's 99 should count here; the later 10.0 is appended as a second
    // enrolment and must be ignored.
    CanvasCourse withTwoEnrolments = course(3, QStringLiteral("C"), std::nullopt, 99.0);
    CanvasEnrollment later;
    later.computedCurrentScore = 10.0;
    withTwoEnrolments.enrollments->append(later);
    HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("A"), std::nullopt, 80.0),
                                         course(2, QStringLiteral("B"), std::nullopt, 85.0),
                                         course(4, QStringLiteral("No enrolment"))});
    EXPECT_EQ(hub.averageGradeText(), QStringLiteral("82.5%"));

    HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("A"), std::nullopt, 80.0), withTwoEnrolments});
    // 80 and 99 average to 89.5. Had the later 10.0 been used, the result would differ.
    EXPECT_EQ(hub.averageGradeText(), QStringLiteral("89.5%"));

    HubStateForTesting::setCourses(hub, {course(4, QStringLiteral("No scores"))});
    EXPECT_EQ(hub.averageGradeText(), QStringLiteral("\u2014"));
}

// Past due means a parsable date before now. Assignments 1 (an hour ago) and 5 (a minute ago)
// qualify, and they come back in input order. The future date, the missing date and the unparsable
// "next week" are all left out.
TEST(HubFigures, PastDueAndSubmittedCounts)
{
    TestEnvironment environment;
    DashboardViewModel hub;
    HubStateForTesting::setAssignments(hub, {assignment(1, isoIn(-3600)), assignment(2, isoIn(3600)),
                                             assignment(3, std::nullopt), assignment(4, QStringLiteral("next week")),
                                             assignment(5, isoIn(-60))});
    QList<qint64> pastDue;
    for (const auto &a : hub.pastDueAssignments())
        pastDue.append(a.id);
    EXPECT_EQ(pastDue, (QList<qint64>{1, 5}));

    auto submission = [](qint64 assignmentId, std::optional<QString> submittedAt, std::optional<QString> state) {
        CanvasSubmission s;
        s.assignmentId = assignmentId;
        s.submittedAt = std::move(submittedAt);
        s.workflowState = std::move(state);
        return s;
    };
    HubStateForTesting::setSubmissions(hub, {
        {1, submission(1, QStringLiteral("2026-01-01T00:00:00Z"), QStringLiteral("graded"))},
        {2, submission(2, std::nullopt, QStringLiteral("submitted"))},
        {3, submission(3, std::nullopt, QStringLiteral("Submitted"))}, // case matters
        {4, submission(4, std::nullopt, QStringLiteral("graded"))},
        {99, submission(99, QStringLiteral("2026-01-01T00:00:00Z"), std::nullopt)}, // not in the list
    });
    // The expected 2 is assignments 1 (a submission time) and 2 (the exact state "submitted"). The
    // capitalised state and a graded entry without a submission time do not count, and neither
    // does an entry whose assignment is not in the hub.
    EXPECT_EQ(hub.submittedCount(), 2);
}

// Only the unauthorised error and a transport error whose text says authentication is required
// count as an auth error. A server error that carries 401 does not, and neither does a forbidden
// answer with the same words in the school's message.
TEST(HubFigures, AuthErrorIsUnauthorisedOrItsPhrase)
{
    struct Case
    {
        CanvasFailure failure;
        bool expected;
    } cases[] = {
        {CanvasAPIError::unauthorized(), true},
        {CanvasAPIError::forbidden(), false},
        // The school's words on a refusal are shown, never read as a verdict on the session.
        {CanvasAPIError::forbidden().withCanvasMessage(QStringLiteral("Authentication required by the library proxy.")),
         false},
        {CanvasAPIError::notFound(), false},
        {CanvasAPIError::serverError(401), false},
        {CanvasTransportError{QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused")}, false},
        {CanvasTransportError{QNetworkReply::UnknownNetworkError, QStringLiteral("Authentication required by proxy")},
         true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DashboardViewModel::isAuthError(c.failure), c.expected) << c.failure.message().toStdString();
}

// Assignments are ordered by the instant they are due, not by their text. Assignments 4 and 6 name
// the same instant in different zones and keep their input order. The missing, unparsable and
// empty dates (1, 3, 5) go last, also in input order.
TEST(HubDueDateSort, OrdersByInstantStablyWithUnparsableLast)
{
    QList<CanvasAssignment> empty;
    sortAssignmentsByDueDate(empty);
    EXPECT_TRUE(empty.isEmpty());

    QList<CanvasAssignment> list = {
        assignment(1, std::nullopt),
        assignment(2, QStringLiteral("2026-05-01T10:00:00Z")),
        assignment(3, QStringLiteral("not a date")),
        assignment(4, QStringLiteral("2026-04-01T10:00:00.000Z")),
        assignment(5, QString()),
        assignment(6, QStringLiteral("2026-04-01T12:00:00+02:00")), // the same instant as 4
        assignment(7, QStringLiteral("2026-03-01T00:00:00Z")),
    };
    sortAssignmentsByDueDate(list);
    QList<qint64> order;
    for (const auto &a : list)
        order.append(a.id);
    EXPECT_EQ(order, (QList<qint64>{7, 4, 6, 2, 1, 3, 5}));

    // Reverse order comes out sorted; sorted input is unchanged.
    QList<CanvasAssignment> reversed;
    // Id i gets day i + 10, so ids 9 down to 0 run from the 19th back to the 10th; sorting must
    // give ids 0 to 9. A second sort then checks that sorted input stays as it is.
    for (int i = 9; i >= 0; --i)
        reversed.append(assignment(i, QStringLiteral("2026-01-%1T00:00:00Z").arg(i + 10)));
    sortAssignmentsByDueDate(reversed);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(reversed[i].id, i);
    const auto before = reversed;
    sortAssignmentsByDueDate(reversed);
    EXPECT_EQ(reversed, before);
}

// When an id repeats, the later course wins ("Biology II"). An empty name falls back to the course
// code, and a missing code falls back to "Course <id>". A present but empty code gives an empty
// label rather than "Course 4".
TEST(HubCourseNames, LabelsFallBackToCodeThenId)
{
    TestEnvironment environment;
    DashboardViewModel hub;
    HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("Biology")),
                                         course(2, QString(), QStringLiteral("CS 101")),
                                         course(3, QString()),
                                         course(4, QString(), QString()),
                                         course(1, QStringLiteral("Biology II"))});
    const QHash<qint64, QString> expected = {{1, QStringLiteral("Biology II")},
                                             {2, QStringLiteral("CS 101")},
                                             {3, QStringLiteral("Course 3")},
                                             {4, QString()}};
    EXPECT_EQ(hub.courseNameMap(), expected);
    EXPECT_EQ(hub.courseName(assignment(1, std::nullopt, 2)), QStringLiteral("CS 101"));
    // A course id that no course has still gets a label, built from the id: 17 gives "Course 17".
    EXPECT_EQ(hub.courseName(assignment(1, std::nullopt, 17)), QStringLiteral("Course 17"));

    HubStateForTesting::setCourses(hub, {});
    EXPECT_TRUE(hub.courseNameMap().isEmpty());
}
