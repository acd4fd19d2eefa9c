// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/AssignmentFilters.h"
#include "Calendar/DueBuckets.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/DueDateCache.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// The decisions behind the Assignments tab's views: which assignment is next, which courses the
// grid shows, how a tile or a course splits its work, what the preview card and the rows write.
// Plain functions of their inputs and of `now`, so each can be tested alone.
namespace AssignmentRules {

using AssignmentFilters::DueDateFilter;

// The due instant; none when `dueAt` is missing or does not parse.
std::optional<CanvasInstant> dueInstant(const CanvasAssignment &assignment);
// The due instant with the distant future standing in for none (sorts after every dated one).
CanvasInstant dueOrDistantFuture(const CanvasAssignment &assignment);
bool isOverdue(const CanvasAssignment &assignment, CanvasInstant now);
CanvasInstant instantOf(const QDateTime &dateTime);

// Where a piece of work stands on every screen that shows it: done by the done rule
// (`CanvasAssignment::isSubmitted`: handed in, graded or excused), whatever its date; else overdue
// when its due date has passed; else open.
enum class Standing { done, overdue, open };
Standing standing(const CanvasAssignment &assignment, const QHash<qint64, CanvasSubmission> &submissions,
                  CanvasInstant now);
// The study button's word: "View" for done work, "Submit" for overdue work, else "Start".
QString actionText(Standing standing);

// The next-assignment card: the not-submitted past-due assignment that became due most recently,
// else the earliest due one (undated last); ties go to the first in the list.
std::optional<CanvasAssignment> primaryAssignment(const QList<CanvasAssignment> &assignments,
                                                  const QHash<qint64, CanvasSubmission> &submissions,
                                                  CanvasInstant now);

// The grid's courses: all of `coursesWithAssignments` without a search text, else those with at
// least one listed assignment.
QList<CanvasCourse> visibleCourses(const QString &searchText, const QList<CanvasCourse> &coursesWithAssignments,
                                   const QList<CanvasAssignment> &filteredPending,
                                   const QList<CanvasAssignment> &filteredSubmitted);

// A chip click: the chip's filter, or back to all when it is already active.
DueDateFilter toggledChip(DueDateFilter current, DueDateFilter chip);

// The not-submitted work of one course split by the due instant, each keeping the list's order.
struct DueSplit
{
    QList<CanvasAssignment> overdue;
    QList<CanvasAssignment> upcoming;
};
DueSplit splitByDue(const QList<CanvasAssignment> &pending, CanvasInstant now);

// What a course tile and the course header show of one course. The counts and the ring cover all
// of the course's work, whatever the search or the due-date chip: they describe the course, and a
// narrowed list must not make a course look finished. The Next Due box picks from the work the
// filter lists, so the chips still choose what it shows.
struct CourseTally
{
    DueBuckets::Counts open; // not-submitted work by when it is due
    int submitted = 0;
    // Of the listed work: the earliest not past due (undated last), else the one that passed most
    // recently; ties go to the first in the list. Points into `listedPending` of tallyCourses.
    const CanvasAssignment *next = nullptr;
    bool nextIsPastDue = false;

    int openCount() const { return int(open.pastDue + open.upcoming + open.afterThisWeek()); }
    int total() const { return openCount() + submitted; }
};
// Every course's tally in one pass over each list; `listedPending` is the filter's output.
QHash<qint64, CourseTally> tallyCourses(const QList<CanvasAssignment> &assignments,
                                        const QHash<qint64, CanvasSubmission> &submissions,
                                        const QList<CanvasAssignment> &listedPending, const DueBuckets::Edges &edges);

// The colour of a due text: calm from 24 hours on, orange from 6 hours, red below (overdue too).
enum class Urgency { calm, soon, urgent };
Urgency urgency(const CanvasAssignment &assignment, CanvasInstant now);

// The points as Canvas gives them ("2.5 pts", "10 pts"); empty for a value that is no number.
QString pointsText(double points);
// "online_upload" → "Online Upload".
QString submissionTypeText(const QString &key);
// Canvas's "none" (nothing to hand in) and an empty type name no submission type.
bool isNoSubmission(const QString &type);
// Every submission type, joined with ", "; none when there is no type.
std::optional<QString> submissionTypesText(const std::optional<QList<QString>> &types);
// The first type alone, when it names a submission type.
std::optional<QString> firstSubmissionTypeText(const std::optional<QList<QString>> &types);
// A row's detail line: the points and the submission type, " · " between them only when both
// are there ("10 pts · Online Upload", "Online Upload", "").
QString detailLine(const QString &pointsText, const QString &typeText);

// The description as plain text for the preview card, cut at 300 user-perceived characters.
std::optional<QString> cleanDescription(const std::optional<QString> &description);
constexpr qsizetype descriptionCap = 300;

// The grade, else the score written "%.0f" (an exact half to the even neighbour), else "Excused"
// for excused work.
std::optional<QString> scoreText(const std::optional<CanvasSubmission> &submission);
// The newest non-blank comment, by its stamp compared as text; untrimmed.
std::optional<QString> latestComment(const std::optional<CanvasSubmission> &submission);

// Where the preview card goes: its width and centre in the overlay's space. `overlay` is the
// overlay's frame and `anchor` the row's frame, both in window coordinates.
struct Placement
{
    double width = 0;
    double x = 0;
    double y = 0;
};
Placement placement(const QRectF &overlay, const QRectF &anchor, bool hasDescription, bool hasSubmissionTypes);

// The toolbar's counts: items "overdue", "separator", "upcoming", "later" as they show.
struct CountItem
{
    QString kind;
    QString text;
};
QList<CountItem> countItems(qint64 overdue, qint64 upcoming, qint64 later);

// What the tab's content area shows.
enum class Content { loading, failed, allCaughtUp, overview, detail };
Content content(bool hasAssignments, bool isLoading, bool hasError, bool hasLoaded, bool courseOpen);

} // namespace AssignmentRules
