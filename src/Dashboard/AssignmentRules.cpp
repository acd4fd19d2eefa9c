// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AssignmentRules.h"

#include "Calendar/DueBuckets.h"
#include "Canvas/CanvasPoints.h"
#include "Platform/Graphemes.h"
#include "Platform/NumberText.h"

#include <QRegularExpression>

#include <algorithm>

namespace AssignmentRules {

namespace {

// The platform's distant future and past: far beyond any Canvas date, still comparable.
constexpr CanvasInstant distantFuture{std::chrono::sys_days{std::chrono::year{4001} / 1 / 1}};

// Delegates to the assignment's own done rule, so every function here judges submitted work the
// same way.
bool isSubmitted(const CanvasAssignment &assignment, const QHash<qint64, CanvasSubmission> &submissions)
{
    return assignment.isSubmitted(submissions);
}

} // namespace

std::optional<CanvasInstant> dueInstant(const CanvasAssignment &assignment)
{
    return DueBuckets::dueOf(assignment);
}

CanvasInstant dueOrDistantFuture(const CanvasAssignment &assignment)
{
    // Undated work takes the constant far date, so it sorts after every dated assignment in the
    // comparisons of primaryAssignment and tallyCourses.
    return dueInstant(assignment).value_or(distantFuture);
}

bool isOverdue(const CanvasAssignment &assignment, CanvasInstant now)
{
    return DueBuckets::isPastDue(dueInstant(assignment), now);
}

CanvasInstant instantOf(const QDateTime &dateTime)
{
    // The epoch count is absolute, so the QDateTime's own time zone does not change the resulting
    // instant.
    return CanvasInstant{std::chrono::milliseconds{dateTime.toMSecsSinceEpoch()}};
}

Standing standing(const CanvasAssignment &assignment, const QHash<qint64, CanvasSubmission> &submissions,
                  CanvasInstant now)
{
    // Submission is checked before the date, so handed-in, graded or excused work reads as done
    // even when its due date has passed.
    if (isSubmitted(assignment, submissions))
        return Standing::done;
    return isOverdue(assignment, now) ? Standing::overdue : Standing::open;
}

QString actionText(Standing standing)
{
    switch (standing) {
    case Standing::done:
        return QStringLiteral("View");
    case Standing::overdue:
        return QStringLiteral("Submit");
    case Standing::open:
        break;
    }
    // Open breaks out of the switch to this single return, which also answers for any value
    // outside the three enumerators.
    return QStringLiteral("Start");
}

std::optional<CanvasAssignment> primaryAssignment(const QList<CanvasAssignment> &assignments,
                                                  const QHash<qint64, CanvasSubmission> &submissions,
                                                  CanvasInstant now)
{
    // One pass tracks two candidates, the latest past-due and the earliest overall; pointers into
    // `assignments` avoid copying until the winner is returned.
    const CanvasAssignment *latestPastDue = nullptr;
    CanvasInstant latestPastDueAt{};
    const CanvasAssignment *earliest = nullptr;
    CanvasInstant earliestAt{};
    for (const CanvasAssignment &assignment : assignments) {
        if (isSubmitted(assignment, submissions))
            continue;
        const CanvasInstant due = dueOrDistantFuture(assignment);
        // Undated work carries the far date and so never counts as past due here. Strict
        // comparisons keep the first of equal dates. Example: at 10:00 with dues 08:00, 09:00 and
        // 12:00, 09:00 wins; with only 12:00 and an undated one, 12:00 wins as earliest.
        if (due < now && (!latestPastDue || due > latestPastDueAt)) {
            latestPastDue = &assignment;
            latestPastDueAt = due;
        }
        // The earliest is tracked among all unsubmitted work, past-due included, but it is
        // returned only when nothing is past due.
        if (!earliest || due < earliestAt) {
            earliest = &assignment;
            earliestAt = due;
        }
    }
    if (latestPastDue)
        return *latestPastDue;
    if (earliest)
        return *earliest;
    // Empty when the list is empty or every assignment in it is submitted.
    return std::nullopt;
}

QList<CanvasCourse> visibleCourses(const QString &searchText, const QList<CanvasCourse> &coursesWithAssignments,
                                   const QList<CanvasAssignment> &filteredPending,
                                   const QList<CanvasAssignment> &filteredSubmitted)
{
    // A blank or whitespace-only search keeps every course, even one whose assignments the
    // due-date chip hides.
    if (searchText.trimmed().isEmpty())
        return coursesWithAssignments;
    // Course ids from both filtered lists go into a set; the result keeps the order of
    // coursesWithAssignments.
    QSet<qint64> listed;
    for (const CanvasAssignment &assignment : filteredPending)
        listed.insert(assignment.courseId);
    for (const CanvasAssignment &assignment : filteredSubmitted)
        listed.insert(assignment.courseId);
    QList<CanvasCourse> result;
    for (const CanvasCourse &course : coursesWithAssignments)
        if (listed.contains(course.id))
            result.append(course);
    return result;
}

DueDateFilter toggledChip(DueDateFilter current, DueDateFilter chip)
{
    // Clicking the active chip returns to all; any other chip replaces the current filter.
    return current == chip ? DueDateFilter::all : chip;
}

DueSplit splitByDue(const QList<CanvasAssignment> &pending, CanvasInstant now)
{
    DueSplit split;
    for (const CanvasAssignment &assignment : pending)
        (isOverdue(assignment, now) ? split.overdue : split.upcoming).append(assignment);
    return split;
}

QHash<qint64, CourseTally> tallyCourses(const QList<CanvasAssignment> &assignments,
                                        const QHash<qint64, CanvasSubmission> &submissions,
                                        const QList<CanvasAssignment> &listedPending, const DueBuckets::Edges &edges)
{
    QHash<qint64, CourseTally> tallies;
    for (const CanvasAssignment &assignment : assignments) {
        // operator[] creates a zeroed tally on a course's first assignment, so every course with
        // any assignment gets an entry.
        CourseTally &tally = tallies[assignment.courseId];
        if (assignment.isSubmitted(submissions))
            ++tally.submitted;
        else
            tally.open.add(DueBuckets::bucketOf(assignment, edges));
    }
    // The next due: the first of the earliest not past due, else the first of the latest past.
    QHash<qint64, CanvasInstant> nextAt;
    // `next` stores the address of an element of listedPending, so that list must outlive the
    // returned tallies.
    for (const CanvasAssignment &assignment : listedPending) {
        CourseTally &tally = tallies[assignment.courseId];
        const CanvasInstant due = dueOrDistantFuture(assignment);
        const bool pastDue = isOverdue(assignment, edges.now);
        const auto it = nextAt.constFind(assignment.courseId);
        // A course's first listed assignment wins outright. When candidate and pick lie on the
        // same side of now, a past-due one replaces the pick only if it passed later, an upcoming
        // one only if due earlier. Example: pick past due at 09:00, candidate upcoming at 15:00,
        // so the sides differ and the upcoming one wins; reversed, a past-due candidate never
        // displaces an upcoming pick.
        bool better = it == nextAt.cend();
        if (!better && pastDue == tally.nextIsPastDue)
            better = pastDue ? due > *it : due < *it;
        else if (!better)
            better = tally.nextIsPastDue; // work still ahead wins over work already missed
        if (better) {
            tally.next = &assignment;
            tally.nextIsPastDue = pastDue;
            // nextAt keeps the pick's due instant per course, because the tally holds only the
            // pointer and the flag.
            nextAt.insert(assignment.courseId, due);
        }
    }
    return tallies;
}

Urgency urgency(const CanvasAssignment &assignment, CanvasInstant now)
{
    const auto due = dueInstant(assignment);
    if (!due)
        return Urgency::calm;
    // Hours are fractional and turn negative once the date has passed, so overdue work also falls
    // below 6 and reads urgent. Example: 5.5 h gives urgent, 23 h soon, exactly 24 h calm.
    const double hours = std::chrono::duration<double>(*due - now).count() / 3600.0;
    if (hours < 6)
        return Urgency::urgent;
    if (hours < 24)
        return Urgency::soon;
    return Urgency::calm;
}

QString pointsText(double points)
{
    return CanvasPoints::shortText(points);
}

QString submissionTypeText(const QString &key)
{
    // Underscores become spaces before splitting, so "online_upload" and "online upload" give the
    // same words; empty pieces from doubled separators rejoin as extra spaces.
    QStringList words = QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

bool isNoSubmission(const QString &type)
{
    return type.isEmpty() || type == QLatin1String("none");
}

std::optional<QString> submissionTypesText(const std::optional<QList<QString>> &types)
{
    if (!types)
        return std::nullopt;
    QStringList texts;
    for (const QString &type : *types)
        if (!isNoSubmission(type))
            texts.append(submissionTypeText(type));
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QStringLiteral(", "));
}

std::optional<QString> firstSubmissionTypeText(const std::optional<QList<QString>> &types)
{
    // Only the first entry is looked at: a list starting with "none" yields nothing even if later
    // entries name real types.
    if (!types || types->isEmpty() || isNoSubmission(types->first()))
        return std::nullopt;
    return submissionTypeText(types->first());
}

QString detailLine(const QString &pointsText, const QString &typeText)
{
    QStringList parts;
    // Empty parts are skipped, so the middle dot appears only between two present parts.
    for (const QString &part : {pointsText, typeText})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> cleanDescription(const std::optional<QString> &description)
{
    if (!description || description->isEmpty())
        return std::nullopt;
    // Statics compile each pattern once for all calls. The break pattern matches "<br>", "<br/>"
    // and "<br />"; it is case-sensitive, so other spellings fall to the generic tag removal.
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression whiteRun(QStringLiteral("\\s{3,}"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = *description;
    // Breaks and paragraph ends become newlines before tags are stripped; otherwise their line
    // structure would vanish with the tags.
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(QStringLiteral("</p>"), QStringLiteral("\n"));
    text.remove(tag);
    // Entities are decoded after tag removal, so an encoded tag survives as visible text instead
    // of being stripped.
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // Any run of three or more whitespace characters, newlines included, collapses to one blank
    // line; runs of one or two stay. Example: "a\n\n\nb" becomes "a\n\nb".
    text.replace(whiteRun, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The cap applies after trimming, so leading and trailing whitespace does not use any of it.
    return Graphemes::truncated(text, descriptionCap);
}

std::optional<QString> scoreText(const std::optional<CanvasSubmission> &submission)
{
    if (!submission)
        return std::nullopt;
    // A non-empty grade string wins over the numeric score; an empty grade falls through to the
    // score.
    if (submission->grade && !submission->grade->isEmpty())
        return *submission->grade;
    // Per the header's rule, 7.5 is written "8" and 6.5 "6".
    if (submission->score)
        return wholeNumberAsPrintf(*submission->score);
    // "Excused" shows only when neither a grade nor a score is present.
    if (submission->excused.value_or(false))
        return QStringLiteral("Excused");
    return std::nullopt;
}

std::optional<QString> latestComment(const std::optional<CanvasSubmission> &submission)
{
    if (!submission || !submission->submissionComments)
        return std::nullopt;
    const CanvasSubmissionComment *newest = nullptr;
    for (const CanvasSubmissionComment &comment : *submission->submissionComments) {
        // Blank comments are skipped when choosing, but the chosen comment keeps its own
        // surrounding whitespace.
        if (comment.comment.trimmed().isEmpty())
            continue;
        // Strictly greater: of equal stamps the first received stays.
        if (!newest || comment.createdAt > newest->createdAt)
            newest = &comment;
    }
    if (!newest)
        return std::nullopt;
    return newest->comment;
}

Placement placement(const QRectF &overlay, const QRectF &anchor, bool hasDescription, bool hasSubmissionTypes)
{
    // Example: overlay 400×600 at top 0, row from y 100 to 140 centred at x 200, with description
    // and types: width is min(352, 380) = 352, h = 220, below = 140 + 6 + 110 = 256 whose bottom
    // 366 stays under 584, so y = 256; x = 200 lies within [192, 208] and stays.
    const double W = overlay.width();
    const double H = overlay.height();
    Placement result;
    result.width = std::min(W - 48, 380.0);
    // The card height is a fixed estimate, not a measurement: 140, or 200 with a description, plus
    // 20 for a types line.
    const double h = (hasDescription ? 200.0 : 140.0) + (hasSubmissionTypes ? 20.0 : 0.0);
    // Both candidates are card centres 6 points past the row, measured from the overlay's top.
    // Below is tried first; above only if it keeps 16 points from the top; otherwise the card is
    // centred vertically.
    const double below = (anchor.bottom() - overlay.top()) + 6 + h / 2;
    const double above = (anchor.top() - overlay.top()) - 6 - h / 2;
    if (below + h / 2 < H - 16)
        result.y = below;
    else if (above - h / 2 > 16)
        result.y = above;
    else
        result.y = H / 2;
    const double w = result.width;
    double x = anchor.center().x() - overlay.left();
    // The lower bound is applied last, so on an overlay too narrow for both 16-point margins the
    // left margin wins.
    x = std::min(x, W - w / 2 - 16);
    x = std::max(x, w / 2 + 16);
    result.x = x;
    return result;
}

QList<CountItem> countItems(qint64 overdue, qint64 upcoming, qint64 later)
{
    QList<CountItem> items;
    const QString separator = QStringLiteral("·");
    // A separator appears only between two shown items: after overdue when anything follows, after
    // upcoming only when later shows. Example: (2, 0, 3) gives "2 overdue", "·", "3 later".
    if (overdue > 0)
        items.append({QStringLiteral("overdue"), QStringLiteral("%1 overdue").arg(overdue)});
    if (overdue > 0 && (upcoming > 0 || later > 0))
        items.append({QStringLiteral("separator"), separator});
    if (upcoming > 0)
        items.append({QStringLiteral("upcoming"), QStringLiteral("%1 upcoming").arg(upcoming)});
    if (upcoming > 0 && later > 0)
        items.append({QStringLiteral("separator"), separator});
    if (later > 0)
        items.append({QStringLiteral("later"), QStringLiteral("%1 later").arg(later)});
    return items;
}

Content content(bool hasAssignments, bool isLoading, bool hasError, bool hasLoaded, bool courseOpen)
{
    // Having assignments outranks loading and error, so a reload or a failed sync keeps the lists
    // on screen. Without assignments, no completed sync also reads as loading rather than all
    // caught up.
    if (hasAssignments)
        return courseOpen ? Content::detail : Content::overview;
    if (isLoading)
        return Content::loading;
    if (hasError)
        return Content::failed;
    return hasLoaded ? Content::allCaughtUp : Content::loading;
}

} // namespace AssignmentRules
