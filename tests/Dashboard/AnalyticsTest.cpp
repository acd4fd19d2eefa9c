// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AnalyticsController.h"
#include "Dashboard/AnalyticsFigures.h"
#include "Dashboard/AssignmentRules.h"
#include "Dashboard/FocusSessionManager.h"
#include "DashboardTestSupport.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace dashboardtest;
using namespace AnalyticsFigures;

namespace {

const QDateTime fixedNow = QDateTime::fromString(QStringLiteral("2026-03-12T12:00:00Z"), Qt::ISODate);
const CanvasInstant now = AssignmentRules::instantOf(fixedNow);

QString at(qint64 seconds)
{
    return fixedNow.addSecs(seconds).toString(Qt::ISODate);
}

CanvasSubmission withState(const char *state, bool submittedAt)
{
    CanvasSubmission s;
    s.workflowState = QString::fromLatin1(state);
    if (submittedAt)
        s.submittedAt = QStringLiteral("2026-03-01T00:00:00Z");
    return s;
}

TEST(AnalyticsFiguresTest, PastDueAndCompletionCountOnlyRealSubmissions)
{
    const QList<CanvasAssignment> assignments{assignment(1, 1, at(-60)), assignment(2, 1, at(-60)),
                                              assignment(3, 1, at(-60)), assignment(4, 2, at(60))};
    const QHash<qint64, CanvasSubmission> submissions{
        {1, withState("submitted", false)}, {2, withState("graded", false)}, {3, withState("graded", true)}};
    // Only the graded one without a submission time still waits for the student.
    EXPECT_EQ(pastDueCount(assignments, submissions, now), 1);

    CanvasCourse noCode = course(2, QStringLiteral("Chemistry"));
    const auto rings = completion({course(1, QStringLiteral("Biology"), QStringLiteral("BIO")), noCode,
                                   course(3, QStringLiteral("Empty"))},
                                  assignments, submissions);
    ASSERT_EQ(rings.size(), 2); // a course without assignments gets no ring
    EXPECT_EQ(rings[0].label, QStringLiteral("BIO"));
    EXPECT_EQ(rings[0].submitted, 2);
    EXPECT_EQ(rings[0].total, 3);
    EXPECT_EQ(rings[1].label, QStringLiteral("Course"));
    EXPECT_EQ(rings[1].submitted, 0);
}

TEST(AnalyticsFiguresTest, CoursesCountsOnlyAvailableOnes)
{
    CanvasCourse a = course(1, QStringLiteral("A")), b = course(2, QStringLiteral("B")), c = course(3, QStringLiteral("C"));
    a.workflowState = QStringLiteral("available");
    b.workflowState = QStringLiteral("completed");
    EXPECT_EQ(activeCourseCount({a, b, c}), 1);
}

TEST(AnalyticsFiguresTest, BarHeightsAndGradeFills)
{
    EXPECT_EQ(barHeights({3600, 900, 0, 0, 0, 0, 0}), (QList<double>{80, 20, 4, 4, 4, 4, 4}));
    EXPECT_EQ(barHeights({1, 36000}), (QList<double>{4, 80}));
    EXPECT_EQ(barHeights({0, 0}), (QList<double>{4, 4}));
    EXPECT_TRUE(barHeights({}).isEmpty());

    const std::pair<std::optional<double>, double> fills[] = {
        {std::nullopt, 0}, {-5, 0}, {0, 0}, {70, 0.7}, {100, 1}, {120, 1}, {std::nan(""), 0}};
    for (const auto &[score, expected] : fills)
        EXPECT_DOUBLE_EQ(gradeFraction(score), expected);
}

class AnalyticsControllerTest : public ::testing::Test
{
protected:
    TestEnvironment environment;
    QDateTime clock = QDateTime(QDate(2026, 3, 12), QTime(15, 0));
    CanvasWebviewTimeStore store{QDir(environment.dataDir()).filePath(QStringLiteral("focus-time.json")),
                                 [this] { return clock; }};
    DashboardViewModel hub;
};

TEST_F(AnalyticsControllerTest, FiguresFollowTheHubAndTheTracker)
{
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock, 3600));
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock.addDays(-1), 900));
    ASSERT_TRUE(store.record(std::nullopt, std::nullopt, clock.addDays(-2), 60));
    FocusSessionManager focus(&store, [this] { return clock; });
    AnalyticsController analytics;
    QAbstractItemModelTester grades(analytics.grades(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester rings(analytics.completions(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    analytics.setFocusManager(&focus);
    analytics.setHub(&hub);
    EXPECT_FALSE(analytics.hasCourses());

    EXPECT_EQ(analytics.figures().value("today").toString(), QStringLiteral("1h 0m"));
    EXPECT_EQ(analytics.figures().value("streak").toString(), QStringLiteral("3d"));
    EXPECT_TRUE(analytics.figures().value("streakHot").toBool());
    const QVariantList chart = analytics.chart();
    ASSERT_EQ(chart.size(), 7);
    EXPECT_DOUBLE_EQ(chart.last().toMap().value("height").toDouble(), 80); // today, rightmost
    EXPECT_DOUBLE_EQ(chart[5].toMap().value("height").toDouble(), 20);
    EXPECT_FALSE(chart.first().toMap().value("strong").toBool());
    EXPECT_EQ(chart.last().toMap().value("label").toString(), QLocale().toString(QDate(2026, 3, 12), QStringLiteral("ddd")));

    HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("Biology"), QStringLiteral("BIO"))});
    HubStateForTesting::setAssignments(hub, {assignment(10, 1, dueIn(-3600)), assignment(11, 1, dueIn(3600))});
    HubStateForTesting::setSubmissions(hub, {{10, submittedFor(10)}});
    EXPECT_TRUE(analytics.hasCourses());
    // Submitted work is not past due, whatever its date.
    EXPECT_EQ(analytics.figures().value("pastDue").toString(), QStringLiteral("0"));
    EXPECT_EQ(analytics.figures().value("submitted").toString(), QStringLiteral("1"));
    ASSERT_EQ(analytics.completions()->count(), 1);
    EXPECT_EQ(analytics.completions()->get(0).value("submitted").toInt(), 1);
    EXPECT_EQ(analytics.completions()->get(0).value("total").toInt(), 2);
    EXPECT_EQ(analytics.grades()->count(), 0); // no grade entry, no row
}

// `count` assignments over three courses; every `pastDueEvery`-th is past due and unsubmitted,
// every third is submitted.
QList<CanvasAssignment> manyAssignments(int count, int pastDueEvery, QHash<qint64, CanvasSubmission> &submissions)
{
    QList<CanvasAssignment> list;
    submissions.clear();
    for (int i = 0; i < count; ++i) {
        const bool pastDue = i % pastDueEvery == 0;
        list.append(assignment(i + 1, 1 + i % 3, dueIn(pastDue ? -3600 - i : 86400 + i)));
        if (!pastDue && i % 3 == 0)
            submissions.insert(i + 1, submittedFor(i + 1));
    }
    return list;
}

bool waitForCount(const AnalyticsController &analytics)
{
    return QTest::qWaitFor([&] { return !analytics.isCounting(); }, hangTimeoutMs);
}

// Every count started has ended and handed its result to the main thread, where it has been
// taken or dropped: a stale one would show by now.
bool everyCountHandedIn()
{
    QThreadPool::globalInstance()->waitForDone();
    return waitForQueuedEvents();
}

TEST_F(AnalyticsControllerTest, ALongListIsCountedInTheBackgroundAndTheNewestCountWins)
{
    FocusSessionManager focus(&store, [this] { return clock; });
    AnalyticsController analytics;
    analytics.setFocusManager(&focus);
    analytics.setHub(&hub);
    HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("A"), QStringLiteral("A1")), course(2, QStringLiteral("B")),
                                         course(3, QStringLiteral("C"))});
    const int count = int(AnalyticsController::inlineCountLimit) + 1000;

    QHash<qint64, CanvasSubmission> submissions;
    const QList<CanvasAssignment> first = manyAssignments(count, 10, submissions);
    HubStateForTesting::setSubmissions(hub, submissions);
    HubStateForTesting::setAssignments(hub, first);
    EXPECT_TRUE(analytics.isCounting()); // the window goes on drawing meanwhile
    ASSERT_TRUE(waitForCount(analytics));
    EXPECT_EQ(analytics.figures().value("pastDue").toString(), QString::number(count / 10));
    EXPECT_EQ(analytics.figures().value("submitted").toString(), QString::number(submissions.size()));
    ASSERT_EQ(analytics.completions()->count(), 3);
    int total = 0;
    for (int row = 0; row < 3; ++row)
        total += analytics.completions()->get(row).value("total").toInt();
    EXPECT_EQ(total, count);

    // Two publications in a row: whichever count ends last, the second list's figures stay.
    const QList<CanvasAssignment> second = manyAssignments(count, 4, submissions);
    HubStateForTesting::setSubmissions(hub, submissions);
    HubStateForTesting::setAssignments(hub, first);
    HubStateForTesting::setAssignments(hub, second);
    ASSERT_TRUE(waitForCount(analytics));
    ASSERT_TRUE(everyCountHandedIn());
    EXPECT_EQ(analytics.figures().value("pastDue").toString(), QString::number((count + 3) / 4));

    // Back to a short list: counted at once, and no late background count overwrites it.
    HubStateForTesting::setAssignments(hub, second.mid(0, 8)); // ids 1…8: 1 and 5 are past due
    EXPECT_FALSE(analytics.isCounting());
    ASSERT_TRUE(everyCountHandedIn());
    EXPECT_EQ(analytics.figures().value("pastDue").toString(), QStringLiteral("2"))
        << "submitted " << analytics.figures().value("submitted").toString().toStdString();
}

} // namespace
