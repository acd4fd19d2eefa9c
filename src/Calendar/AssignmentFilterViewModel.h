// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/AssignmentFilters.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasSubmission.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

// The assignments list's search, due-date filter and sort order, and its three counters of due
// work. The list hands in the hub's assignments, courses and submissions (`update`) and writes
// the three inputs; every write restarts a 16 ms wait after which the outputs are worked out
// once, so typing a word costs one recomputation.
//
// Main thread only. Nothing is fetched, stored or logged.
class AssignmentFilterViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AssignmentFilters::DueDateFilter dueDateFilter READ dueDateFilter WRITE setDueDateFilter NOTIFY dueDateFilterChanged)
    Q_PROPERTY(AssignmentFilters::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(qint64 overdueCount READ overdueCount NOTIFY countsChanged)
    Q_PROPERTY(qint64 upcomingCount READ upcomingCount NOTIFY countsChanged)
    Q_PROPERTY(qint64 laterCount READ laterCount NOTIFY countsChanged)
public:
    static constexpr std::chrono::milliseconds debounceInterval{16};

    explicit AssignmentFilterViewModel(QObject *parent = nullptr);

    // --- inputs ---
    DueDateFilter dueDateFilter() const { return m_dueDateFilter; }
    void setDueDateFilter(DueDateFilter filter);
    SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(SortOrder order);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // Stores the data at once; the courses and lists follow at the next turn of the event loop.
    void update(QList<CanvasAssignment> assignments, QList<CanvasCourse> courses,
                QHash<qint64, CanvasSubmission> submissions);

    // --- outputs ---
    const QList<CanvasAssignment> &filteredPending() const { return m_filteredPending; }
    const QList<CanvasAssignment> &filteredSubmitted() const { return m_filteredSubmitted; }
    // Courses with any assignment, the one with the earliest not-submitted due date first.
    const QList<CanvasCourse> &coursesWithAssignments() const { return m_coursesWithAssignments; }
    qint64 overdueCount() const { return m_overdueCount; }
    qint64 upcomingCount() const { return m_upcomingCount; }
    qint64 laterCount() const { return m_laterCount; }

    // --- the model's own steps ---
    void recompute();
    void rebuildCoursesWithAssignments();
    // A new list in the current sort order; equal keys keep their order.
    QList<CanvasAssignment> sorted(const QList<CanvasAssignment> &assignments) const;
    // The first course of that id's name, or "Course " and the id.
    QString courseName(qint64 courseId) const;

    // Test hook: the clock (the system clock when empty).
    std::function<QDateTime()> clockForTesting;

Q_SIGNALS:
    void dueDateFilterChanged();
    void sortOrderChanged();
    void searchTextChanged();
    // Each recomputation publishes both lists and the counts anew.
    void filteredPendingChanged();
    void filteredSubmittedChanged();
    void countsChanged();
    void coursesWithAssignmentsChanged();

private:
    QDateTime now() const;

    DueDateFilter m_dueDateFilter = DueDateFilter::all;
    SortOrder m_sortOrder = SortOrder::soonest;
    QString m_searchText;
    QList<CanvasAssignment> m_filteredPending;
    QList<CanvasAssignment> m_filteredSubmitted;
    QList<CanvasCourse> m_coursesWithAssignments;
    qint64 m_overdueCount = 0;
    qint64 m_upcomingCount = 0;
    qint64 m_laterCount = 0;
    QList<CanvasAssignment> m_allAssignments;
    QHash<qint64, CanvasSubmission> m_submissions;
    QList<CanvasCourse> m_courses;
    QTimer m_debounce;
    // Sort keys of the names under the user's locale, made once per name until the next update:
    // typing with the name order on re-sorts the same names again and again.
    mutable std::optional<QCollator> m_collator;
    mutable QHash<QString, QCollatorSortKey> m_nameKeys;
};
