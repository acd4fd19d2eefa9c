// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AssignmentFilterViewModel.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

CanvasInstant instantOf(const QDateTime &dateTime)
{
    return CanvasInstant(std::chrono::milliseconds(dateTime.toMSecsSinceEpoch()));
}

std::optional<CanvasInstant> dueDateOf(const CanvasAssignment &assignment)
{
    return assignment.dueAt ? DueDateCache::shared().date(*assignment.dueAt) : std::nullopt;
}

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
    const QDateTime nowTime = now();
    const CanvasInstant current = instantOf(nowTime);
    // Seven days on at the same local clock time.
    const QDateTime weekEndTime = nowTime.toTimeZone(QTimeZone::systemTimeZone()).addDays(7);
    const CanvasInstant weekEnd = weekEndTime.isValid() ? instantOf(weekEndTime) : current;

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
    qint64 overdue = 0;
    qint64 upcoming = 0;
    qint64 later = 0;
    for (const CanvasAssignment &assignment : std::as_const(m_allAssignments)) {
        const bool isSubmitted = assignment.isSubmitted(m_submissions);
        const auto due = dueDateOf(assignment);
        if (!isSubmitted) {
            if (due && *due < current)
                ++overdue;
            else if (due && *due <= weekEnd)
                ++upcoming;
            else
                ++later;
        }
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
        case DueDateFilter::upcoming:
            listed = !due || *due >= current;
            break;
        case DueDateFilter::pastDue:
            listed = due && *due < current;
            break;
        case DueDateFilter::thisWeek:
            listed = due && *due >= current && *due <= weekEnd;
            break;
        case DueDateFilter::completed:
            listed = false;
            break;
        }
        if (listed)
            pending.append(assignment);
    }

    m_filteredPending = sorted(pending);
    Q_EMIT filteredPendingChanged();
    m_filteredSubmitted = sorted(submitted);
    Q_EMIT filteredSubmittedChanged();
    m_overdueCount = overdue;
    m_upcomingCount = upcoming;
    m_laterCount = later;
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
            keys.push_back(dueDateOf(assignment).value_or(soonest ? distantFuture : distantPast));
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
        if (const auto due = dueDateOf(assignment)) {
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
