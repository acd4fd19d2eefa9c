// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AssignmentFilterViewModel.h"

#include "Calendar/DueBuckets.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr CanvasInstant distantFuture = CanvasInstant::max();
constexpr CanvasInstant distantPast = CanvasInstant::min();

} // namespace

AssignmentFilterViewModel::AssignmentFilterViewModel(QObject *parent)
    : QObject(parent)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceInterval);
    connect(&m_debounce, &QTimer::timeout, this, &AssignmentFilterViewModel::recompute);
    m_debounce.start(); // the first recomputation, with the initial inputs
}

void AssignmentFilterViewModel::setDueDateFilter(DueDateFilter filter)
{
    const bool changed = filter != m_dueDateFilter;
    m_dueDateFilter = filter;
    if (changed)
        Q_EMIT dueDateFilterChanged();
    m_debounce.start(); // writing the same value recomputes too
}

void AssignmentFilterViewModel::setSortOrder(SortOrder order)
{
    const bool changed = order != m_sortOrder;
    m_sortOrder = order;
    if (changed)
        Q_EMIT sortOrderChanged();
    m_debounce.start();
}

void AssignmentFilterViewModel::setSearchText(const QString &text)
{
    const bool changed = text != m_searchText;
    m_searchText = text;
    if (changed)
        Q_EMIT searchTextChanged();
    m_debounce.start();
}

void AssignmentFilterViewModel::update(QList<CanvasAssignment> assignments, QList<CanvasCourse> courses,
                                       QHash<qint64, CanvasSubmission> submissions)
{
    m_allAssignments = std::move(assignments);
    m_courses = std::move(courses);
    m_submissions = std::move(submissions);
    m_collator.reset(); // the locale may have changed since
    m_nameKeys.clear();
    // Never inside update itself; dropped with this object if it goes first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildCoursesWithAssignments();
            recompute();
        },
        Qt::QueuedConnection);
}

QDateTime AssignmentFilterViewModel::now() const
{
    return clockForTesting ? clockForTesting() : QDateTime::currentDateTimeUtc();
}

QString AssignmentFilterViewModel::courseName(qint64 courseId) const
{
    for (const CanvasCourse &course : m_courses) {
        if (course.id == courseId)
            return course.name;
    }
    return QStringLiteral("Course ") + QString::number(courseId);
}

void AssignmentFilterViewModel::recompute()
{
    // The counts and the due-date filters sort work by the same edges.
    const DueBuckets::Edges edges = DueBuckets::edgesAt(now());

    const QString query = m_searchText.trimmed().toLower();
    // Course names lower-cased once per run rather than once per assignment.
    QHash<qint64, QString> lowerCourseNames;
    if (!query.isEmpty()) {
        for (const CanvasCourse &course : std::as_const(m_courses)) {
            if (!lowerCourseNames.contains(course.id))
                lowerCourseNames.insert(course.id, course.name.toLower());
        }
    }
    const auto passesSearch = [&](const CanvasAssignment &assignment) {
        if (query.isEmpty() || assignment.name.toLower().contains(query))
            return true;
        const auto it = lowerCourseNames.constFind(assignment.courseId);
        const QString course = it != lowerCourseNames.cend()
                                   ? *it
                                   : QStringLiteral("course ") + QString::number(assignment.courseId);
        return course.contains(query);
    };

    QList<CanvasAssignment> pending;
    QList<CanvasAssignment> submitted;
    DueBuckets::Counts counts;
    for (const CanvasAssignment &assignment : std::as_const(m_allAssignments)) {
        const bool isSubmitted = assignment.isSubmitted(m_submissions);
        const DueBuckets::Bucket bucket = DueBuckets::bucketOf(assignment, edges);
        if (!isSubmitted)
            counts.add(bucket);
        if (!passesSearch(assignment))
            continue;
        if (isSubmitted) {
            submitted.append(assignment);
            continue;
        }
        bool listed = false;
        switch (m_dueDateFilter) {
        case DueDateFilter::all:
            listed = true;
            break;
        case DueDateFilter::upcoming: // undated work included
            listed = bucket != DueBuckets::Bucket::pastDue;
            break;
        case DueDateFilter::pastDue:
            listed = bucket == DueBuckets::Bucket::pastDue;
            break;
        case DueDateFilter::thisWeek:
            listed = bucket == DueBuckets::Bucket::upcoming;
            break;
        case DueDateFilter::completed:
            listed = false;
            break;
        }
        if (listed)
            pending.append(assignment);
    }

    // Every output is in place before the first signal: a listener that reads the other lists
    // must not see them from the previous run.
    m_filteredPending = sorted(pending);
    m_filteredSubmitted = sorted(submitted);
    m_overdueCount = counts.pastDue;
    m_upcomingCount = counts.upcoming;
    m_laterCount = counts.afterThisWeek();
    Q_EMIT filteredPendingChanged();
    Q_EMIT filteredSubmittedChanged();
    Q_EMIT countsChanged();
}

QList<CanvasAssignment> AssignmentFilterViewModel::sorted(const QList<CanvasAssignment> &assignments) const
{
    // Keys are worked out once per element and the positions sorted, stably.
    std::vector<qsizetype> order(size_t(assignments.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);

    switch (m_sortOrder) {
    case SortOrder::soonest:
    case SortOrder::latest: {
        const bool soonest = m_sortOrder == SortOrder::soonest;
        std::vector<CanvasInstant> keys;
        keys.reserve(order.size());
        for (const CanvasAssignment &assignment : assignments)
            keys.push_back(DueBuckets::dueOf(assignment).value_or(soonest ? distantFuture : distantPast));
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return soonest ? keys[size_t(a)] < keys[size_t(b)] : keys[size_t(a)] > keys[size_t(b)];
        });
        break;
    }
    case SortOrder::name: {
        if (!m_collator) {
            m_collator.emplace(); // the user's locale
            m_collator->setCaseSensitivity(Qt::CaseInsensitive);
        }
        // Keys of the case-folded names: the "C" locale's keys ignore the case setting.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(order.size());
        for (const CanvasAssignment &assignment : assignments) {
            auto it = m_nameKeys.constFind(assignment.name);
            if (it == m_nameKeys.cend())
                it = m_nameKeys.insert(assignment.name, m_collator->sortKey(assignment.name.toCaseFolded()));
            keys.push_back(*it);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        break;
    }
    case SortOrder::points: {
        std::vector<double> keys;
        keys.reserve(order.size());
        for (const CanvasAssignment &assignment : assignments)
            keys.push_back(assignment.pointsPossible.value_or(0.0));
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return keys[size_t(a)] > keys[size_t(b)]; });
        break;
    }
    }

    QList<CanvasAssignment> result;
    result.reserve(assignments.size());
    for (qsizetype index : order)
        result.append(assignments[index]);
    return result;
}

void AssignmentFilterViewModel::rebuildCoursesWithAssignments()
{
    QSet<qint64> withAssignments;
    QHash<qint64, CanvasInstant> earliestPending;
    for (const CanvasAssignment &assignment : std::as_const(m_allAssignments)) {
        withAssignments.insert(assignment.courseId);
        if (assignment.isSubmitted(m_submissions))
            continue;
        if (const auto due = DueBuckets::dueOf(assignment)) {
            auto it = earliestPending.find(assignment.courseId);
            if (it == earliestPending.end())
                earliestPending.insert(assignment.courseId, *due);
            else if (*due < *it)
                *it = *due;
        }
    }
    QList<CanvasCourse> courses;
    std::vector<CanvasInstant> keys;
    for (const CanvasCourse &course : std::as_const(m_courses)) {
        if (!withAssignments.contains(course.id))
            continue;
        courses.append(course);
        keys.push_back(earliestPending.value(course.id, distantFuture));
    }
    std::vector<qsizetype> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return keys[size_t(a)] < keys[size_t(b)]; });
    QList<CanvasCourse> ordered;
    ordered.reserve(courses.size());
    for (qsizetype index : order)
        ordered.append(courses[index]);
    m_coursesWithAssignments = std::move(ordered);
    Q_EMIT coursesWithAssignmentsChanged();
}
