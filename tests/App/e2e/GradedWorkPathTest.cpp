// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A student looks back at graded work in the demo school's BIO-101: the exam graded on paper and
// the graded lab report show their grades, "Done" and "View" in the preview card, never "Past
// Due", a drop zone or "Start"; missed work reads "Overdue" in the list, the card and the
// calendar's day alike. Every text of these screens (the submitted rows and their pills, the due
// lines, the toolbar's counts, the preview card, the calendar's day) is readable in both
// appearances at the smallest window and at large ones.
#include "App/Hub/DashboardTab.h"
#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/MainWindowController.h"
#include "Calendar/CalendarTabController.h"
#include "Calendar/CalendarViewModel.h"
#include "Dashboard/AssignmentsTabController.h"
#include "KeyboardFocus.h"
#include "ScreenCapture.h"
#include "WalkSignIn.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "support/PictureColours.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace gradedwork {

constexpr qint64 biology = 101;

void click(QQuickWindow *window, QQuickItem *item)
{
    ASSERT_TRUE(item);
    QTest::mouseClick(window, Qt::LeftButton, {}, PictureColours::sceneRect(item).center());
}

// The name a list row shows.
QString rowName(QQuickItem *row)
{
    QQuickItem *name = findItemIn(row, QStringLiteral("rowName"));
    return name ? name->property("text").toString() : QString();
}

// The visible list row of an assignment, by its name.
QQuickItem *rowNamed(QQuickWindow *window, const QString &name)
{
    for (QQuickItem *item : allItemsBelow(window->contentItem())) {
        if (item->objectName() == QStringLiteral("assignmentRow") && item->isVisible() && rowName(item) == name)
            return item;
    }
    return nullptr;
}

// The names of the list rows on screen, for a failure's message.
QStringList rowNames(QQuickWindow *window)
{
    QStringList names;
    for (QQuickItem *item : allItemsBelow(window->contentItem()))
        if (item->objectName() == QStringLiteral("assignmentRow"))
            names.append(rowName(item) + (item->isVisible() ? QString() : QStringLiteral(" (hidden)")));
    return names;
}

// What the open course's list holds for an assignment (its row of the tab's model).
QVariantMap listed(AssignmentsTabController *tab, const QString &name)
{
    for (const QVariantMap &row : tab->detailRows()->rows())
        if (row.value(QStringLiteral("name")).toString() == name)
            return row;
    return {};
}

QString textOf(QQuickWindow *window, const char *objectName)
{
    QQuickItem *item = findItem(window, objectName);
    return item && item->isVisible() ? item->property("text").toString() : QString();
}

const CanvasAssignment *assignmentNamed(DashboardViewModel *hub, const QString &name)
{
    for (const CanvasAssignment &assignment : hub->allAssignments())
        if (assignment.courseId == biology && assignment.name == name)
            return &assignment;
    return nullptr;
}

} // namespace gradedwork


TEST(GradedWorkPathTest, GradedWorkShowsItsGradeAndEveryTextIsReadable)
{
    WebTestEnvironment environment;
    WalkWindow walk(environment.dataDir());
    ASSERT_TRUE(walk.standIns.started);
    ASSERT_TRUE(walk.root);
    QQuickWindow *window = walk.window;
    createAccountAndSignInToSchool(window, walk.standIns, QStringLiteral("Graded Student"),
                                   QStringLiteral("graded.student@example.edu"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto *controller = findIn<MainWindowController>(window);
    ASSERT_TRUE(controller);
    DashboardViewModel *hub = controller->hub();
    ASSERT_TRUE(waitUntil([&] { return controller->showOnboarding(); }));
    pressKey(window, Qt::Key_Escape); // skips the first-run tour
    ASSERT_TRUE(waitUntil([&] { return !controller->showOnboarding(); }));

    ScreenCapture capture(window, ContrastAudit::Scope::allTexts,
                          {QSize(900, 600), QSize(1366, 768), QSize(1440, 900)});
    hub->setSelectedTab(DashboardTab::assignments);
    QQuickItem *listView = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (listView = findItem(window, "assignmentsTab")) != nullptr; }));
    auto *tab = listView->property("controller").value<AssignmentsTabController *>();
    ASSERT_TRUE(tab);

    // The overview and its toolbar's counts.
    ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "countsRow")) && !tab->countItems().isEmpty(); }));
    capture.capture(QStringLiteral("30-overview-toolbar"));

    // BIO-101 with its submitted work open.
    const CanvasAssignment *exam = gradedwork::assignmentNamed(hub, QStringLiteral("Unit Exam 1"));
    const CanvasAssignment *lab = gradedwork::assignmentNamed(hub, QStringLiteral("Lab Report 1"));
    ASSERT_TRUE(exam && lab) << "the demo school's BIO-101 has no Unit Exam 1 or Lab Report 1";
    const QString examName = exam->name;
    const QString labName = lab->name;
    const QString examDue = exam->dueAt.value_or(QString());
    tab->openCourse(double(gradedwork::biology));
    ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "submittedToggle")); }));
    // The course's open work first: the missed work and the due lines under the dates.
    capture.capture(QStringLiteral("31-bio-101"));
    // Then only its done work, opened.
    gradedwork::click(window, findItem(window, "detailChip_Completed"));
    ASSERT_TRUE(waitUntil([&] { return tab->dueDateFilter() == QStringLiteral("Completed"); }));
    // The list is rebuilt for the chip: the submitted header alone, closed. It opens as a tap on it
    // opens it.
    ASSERT_TRUE(waitUntil([&] { return tab->detailRows()->rows().size() == 1; }));
    tab->toggleSubmitted();
    ASSERT_TRUE(waitUntil([&] { return gradedwork::rowNamed(window, examName) && gradedwork::rowNamed(window, labName); }))
        << gradedwork::rowNames(window).join(u", ").toStdString();
    capture.capture(QStringLiteral("32-bio-101-submitted"));

    // The preview of each piece of graded work: its grade, "Done" and "View".
    const struct
    {
        const QString &name;
        const char *grade;
        const char *picture;
    } graded[] = {{examName, "81", "33-preview-unit-exam-1"}, {labName, "19.5", "34-preview-lab-report-1"}};
    for (const auto &work : graded) {
        SCOPED_TRACE(work.picture);
        QQuickItem *row = gradedwork::rowNamed(window, work.name);
        ASSERT_TRUE(row);
        // The row itself shows the grade in its pill.
        EXPECT_EQ(gradedwork::listed(tab, work.name).value(QStringLiteral("scoreText")).toString(),
                  QString::fromLatin1(work.grade));
        gradedwork::click(window, findItemIn(row, QStringLiteral("rowName")));
        ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "previewCard")); }));
        EXPECT_EQ(gradedwork::textOf(window, "previewStartText"), QStringLiteral("View"));
        EXPECT_EQ(gradedwork::textOf(window, "previewGradeText"), QString::fromLatin1(work.grade));
        EXPECT_EQ(findItem(window, "previewCountdown")->property("text").toString(), QStringLiteral("Done"));
        EXPECT_FALSE(shown(findItem(window, "previewOverdue")));
        EXPECT_FALSE(shown(findItem(window, "dropZone")));
        capture.capture(QString::fromLatin1(work.picture));
        gradedwork::click(window, findItem(window, "previewClose"));
        ASSERT_TRUE(waitUntil([&] { return !tab->previewState()->isVisible(); }));
    }

    // Missed work: "Overdue" and "Submit", past due by the countdown.
    gradedwork::click(window, findItem(window, "detailChip_All"));
    ASSERT_TRUE(waitUntil([&] { return tab->dueDateFilter() == QStringLiteral("All"); }));
    QQuickItem *missed = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *item : allItemsBelow(window->contentItem()))
            if (item->objectName() == QStringLiteral("assignmentRow") && item->isVisible()
                && item->property("isPastDue").toBool())
                missed = item;
        return missed != nullptr;
    })) << "BIO-101 has no missed work to compare";
    const double missedDue = gradedwork::listed(tab, gradedwork::rowName(missed)).value(QStringLiteral("dueAtMs")).toDouble();
    gradedwork::click(window, findItemIn(missed, QStringLiteral("rowName")));
    ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "previewCard")); }));
    EXPECT_TRUE(shown(findItem(window, "previewOverdue")));
    EXPECT_EQ(gradedwork::textOf(window, "previewStartText"), QStringLiteral("Submit"));
    EXPECT_EQ(findItem(window, "previewCountdown")->property("text").toString(), QStringLiteral("Past Due"));
    capture.capture(QStringLiteral("35-preview-overdue"));
    gradedwork::click(window, findItem(window, "previewClose"));
    ASSERT_TRUE(waitUntil([&] { return !tab->previewState()->isVisible(); }));

    // The calendar's day of the exam: "Done" for it, the word the list uses for missed work.
    hub->setSelectedTab(DashboardTab::calendar);
    QQuickItem *calendarTab = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (calendarTab = findItem(window, "calendarTab")) != nullptr; }));
    auto *calendarController = calendarTab->property("controller").value<CalendarTabController *>();
    ASSERT_TRUE(calendarController);
    CalendarViewModel *month = calendarController->viewModel();
    const QDateTime examDay = QDateTime::fromString(examDue, Qt::ISODate);
    ASSERT_TRUE(examDay.isValid()) << examDue.toStdString();
    month->setDisplayedMonth(examDay);
    month->selectDay(examDay);
    QStringList statuses;
    ASSERT_TRUE(waitUntil([&] {
        statuses.clear();
        for (QQuickItem *item : allItemsBelow(window->contentItem()))
            if (item->objectName() == QStringLiteral("statusBadge") && item->isVisible())
                statuses.append(item->property("text").toString());
        return !statuses.isEmpty();
    }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Done"))) << statuses.join(u", ").toStdString();
    EXPECT_FALSE(statuses.contains(QStringLiteral("Late"))) << statuses.join(u", ").toStdString();
    capture.capture(QStringLiteral("36-calendar-exam-day"));
    const QDateTime missedDay = QDateTime::fromMSecsSinceEpoch(qint64(missedDue));
    month->setDisplayedMonth(missedDay);
    month->selectDay(missedDay);
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *item : allItemsBelow(window->contentItem()))
            if (item->objectName() == QStringLiteral("statusBadge") && item->isVisible()
                && item->property("text").toString() == QStringLiteral("Overdue"))
                return true;
        return false;
    })) << "the missed work's day shows no \"Overdue\"";
    capture.capture(QStringLiteral("37-calendar-missed-day"));

    for (const QString &warning : walk.harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}
