// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One course's work in every state Canvas can hold it, and what each screen makes of it: the
// preview card and its countdown, the course's list, the calendar's day panel and Analytics. Done
// work (handed in, graded, on paper too, or excused) is nowhere overdue, late or past due, offers
// no Start, and shows its grade; Canvas's missing mark and work never handed in are overdue
// everywhere, in one word.
#include "Calendar/CalendarContext.h"
#include "Calendar/CalendarRows.h"
#include "Dashboard/AnalyticsController.h"
#include "Dashboard/AssignmentsTabController.h"
#include "Dashboard/FocusSessionManager.h"
#include "DashboardTestSupport.h"
#include "Ui/CountdownTimer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dashboardtest;

namespace donework {

constexpr qint64 biology = 101;

struct Case
{
    const char *what;
    qint64 id;
    qint64 dueInSeconds;
    std::function<void(CanvasSubmission &)> shape; // none: Canvas holds no submission
    // What every screen must agree on.
    const char *standing; // "done", "overdue" or "open"
    const char *grade;    // the done work's pill, else empty
};

CanvasSubmission submissionFor(qint64 assignmentId, const std::function<void(CanvasSubmission &)> &shape)
{
    CanvasSubmission s;
    s.id = 400000 + assignmentId;
    s.assignmentId = assignmentId;
    s.userId = 5;
    shape(s);
    return s;
}

const QList<Case> &cases()
{
    static const QList<Case> all = {
        {"Unit Exam 1: graded on paper, no submission time", 1, -20 * 86400,
         [](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.score = 81;
             s.grade = QStringLiteral("81");
             s.missing = false;
         },
         "done", "81"},
        {"Lab Report 1: handed in and graded", 2, -18 * 86400,
         [](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.submittedAt = QStringLiteral("2026-01-01T19:02:45Z");
             s.score = 19.5;
             s.grade = QStringLiteral("19.5");
         },
         "done", "19.5"},
        {"excused", 3, -10 * 86400,
         [](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.excused = true;
         },
         "done", "Excused"},
        {"handed in, not graded yet", 4, -2 * 86400,
         [](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("submitted");
             s.submittedAt = QStringLiteral("2026-01-01T21:40:12Z");
         },
         "done", "Submitted"},
        {"Canvas's missing mark with its zero", 5, -5 * 86400,
         [](CanvasSubmission &s) {
             s.workflowState = QStringLiteral("graded");
             s.score = 0;
             s.grade = QStringLiteral("0");
             s.missing = true;
         },
         "overdue", ""},
        {"never handed in", 6, -86400, {}, "overdue", ""},
        {"due in three days", 7, 3 * 86400, {}, "open", ""},
    };
    return all;
}

class DoneWorkAcrossScreens : public ::testing::Test
{
protected:
    TestEnvironment environment;
    DashboardViewModel hub;
    AssignmentsTabController tab;
    AnalyticsController analytics;

    ~DoneWorkAcrossScreens() override { FocusSessionManager::shared().endSession(); }

    void SetUp() override
    {
        QList<CanvasAssignment> assignments;
        QHash<qint64, CanvasSubmission> submissions;
        for (const Case &c : cases()) {
            assignments.append(assignment(c.id, biology, dueIn(c.dueInSeconds), QString::fromLatin1(c.what)));
            if (c.shape)
                submissions.insert(c.id, submissionFor(c.id, c.shape));
        }
        HubStateForTesting::setCourses(hub, {course(biology, QStringLiteral("Biology 101: Cells and Systems"),
                                                    QStringLiteral("BIO-101"))});
        HubStateForTesting::setAssignments(hub, assignments);
        HubStateForTesting::setSubmissions(hub, submissions);
        HubStateForTesting::setLoaded(hub);
        analytics.setHub(&hub);
        tab.setHub(&hub);
        // The filter publishes on a later turn; work its lists out now.
        QCoreApplication::processEvents();
        tab.filter()->rebuildCoursesWithAssignments();
        tab.filter()->recompute();
        tab.openCourse(biology);
        tab.toggleSubmitted();
    }

    QVariantMap rowOf(qint64 id) const
    {
        for (const QVariantMap &row : tab.detailRows()->rows())
            if (row.value(QStringLiteral("kind")) == QStringLiteral("assignment")
                && row.value(QStringLiteral("assignmentId")).toLongLong() == id)
                return row;
        return {};
    }
};

} // namespace donework

using donework::DoneWorkAcrossScreens;


TEST_F(DoneWorkAcrossScreens, EveryScreenSaysTheSameOfEachPieceOfWork)
{
    const CalendarContext calendar = CalendarContext::current();
    const CanvasInstant now(std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch()));
    int overdue = 0;
    for (const donework::Case &c : donework::cases()) {
        SCOPED_TRACE(c.what);
        const bool done = QByteArray(c.standing) == "done";
        const bool isOverdue = QByteArray(c.standing) == "overdue";
        if (isOverdue)
            ++overdue;

        // The course's list: its section, its pill and its button.
        const QVariantMap row = rowOf(c.id);
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(row.value("section").toString(),
                  done ? QStringLiteral("submitted") : isOverdue ? QStringLiteral("pastDue") : QStringLiteral("upcoming"));
        EXPECT_EQ(row.value("isPastDue").toBool(), isOverdue);
        EXPECT_EQ(row.value("actionText").toString(),
                  done ? QStringLiteral("View") : isOverdue ? QStringLiteral("Submit") : QStringLiteral("Start"));
        if (done) {
            EXPECT_EQ(row.value("scoreText").toString(), QString::fromLatin1(c.grade));
        }

        // The preview card the row opens, and the countdown on it.
        tab.showPreview(double(c.id), QRectF(50, 100, 400, 40));
        const QVariantMap card = tab.preview();
        EXPECT_EQ(card.value("isDone").toBool(), done);
        EXPECT_EQ(card.value("isOverdue").toBool(), isOverdue);
        EXPECT_EQ(card.value("scoreText").toString(), QString::fromLatin1(c.grade));
        EXPECT_EQ(card.value("actionText").toString(), row.value("actionText").toString());
        EXPECT_EQ(card.value("showsDropZone").toBool(), !done && !isOverdue);
        CountdownTimer countdown;
        countdown.setDueAt(card.value("dueAt").toString());
        countdown.setIsDone(card.value("isDone").toBool());
        countdown.start();
        EXPECT_EQ(countdown.isPastDue(), isOverdue);
        if (done) {
            EXPECT_EQ(countdown.text(), QStringLiteral("Done"));
            EXPECT_EQ(countdown.urgency(), CountdownTimer::Done);
            EXPECT_EQ(countdown.symbol(), QStringLiteral("checkmark.circle"));
        } else if (isOverdue) {
            EXPECT_EQ(countdown.text(), QStringLiteral("Past Due"));
        } else {
            EXPECT_EQ(countdown.urgency(), CountdownTimer::Calm);
        }
        tab.previewState()->dismiss();

        // The calendar's day panel: the same word as the list for missed work.
        const CanvasAssignment *assignment = nullptr;
        for (const CanvasAssignment &a : hub.allAssignments())
            if (a.id == c.id)
                assignment = &a;
        ASSERT_NE(assignment, nullptr);
        const QVariantMap dayRow = CalendarRows::assignmentRow(*assignment, QStringLiteral("BIO-101"), hub.submissions(),
                                                               calendar, now);
        EXPECT_EQ(dayRow.value("status").toString(),
                  done ? QStringLiteral("Done") : isOverdue ? QStringLiteral("Overdue") : QStringLiteral("Due"));
        EXPECT_EQ(dayRow.value("isOverdue").toBool(), isOverdue);
        EXPECT_EQ(dayRow.value("studyButton").toString(), done ? QStringLiteral("Resume") : QStringLiteral("Start"));
    }

    // Analytics counts the same work past due and the same work done.
    const QVariantMap figures = analytics.figures();
    EXPECT_EQ(figures.value("pastDue").toString(), QString::number(overdue));
    EXPECT_EQ(figures.value("submitted").toString(), QStringLiteral("4"));
    // The list's overdue word is the calendar's: no "Late" anywhere for missed work.
    QStringList toolbar;
    for (const QVariant &item : tab.countItems())
        toolbar.append(item.toMap().value("text").toString());
    EXPECT_TRUE(toolbar.contains(QStringLiteral("%1 overdue").arg(overdue))) << toolbar.join(u", ").toStdString();
}

// A submission that arrives while the card is up turns it from overdue to done at once.
TEST_F(DoneWorkAcrossScreens, WorkHandedInWhileTheCardIsUpTurnsItDone)
{
    tab.showPreview(6.0, QRectF(50, 100, 400, 40));
    ASSERT_TRUE(tab.preview().value("isOverdue").toBool());
    QHash<qint64, CanvasSubmission> submissions = hub.submissions();
    submissions.insert(6, donework::submissionFor(6, [](CanvasSubmission &s) {
                           s.workflowState = QStringLiteral("submitted");
                           s.submittedAt = QStringLiteral("2026-01-02T08:00:00Z");
                       }));
    HubStateForTesting::setSubmissions(hub, submissions);
    const QVariantMap card = tab.preview();
    EXPECT_TRUE(card.value("isDone").toBool());
    EXPECT_FALSE(card.value("isOverdue").toBool());
    EXPECT_EQ(card.value("scoreText").toString(), QStringLiteral("Submitted"));
    EXPECT_EQ(card.value("actionText").toString(), QStringLiteral("View"));
    EXPECT_FALSE(card.value("showsDropZone").toBool());
}
