// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The assignments list's due-date filter and sort order, each named by its text.
namespace AssignmentFilters {
Q_NAMESPACE

// Which not-submitted assignments the list shows, by due date.
enum class DueDateFilter {
    all,       // "All"
    upcoming,  // "Upcoming": undated, or due now or later
    pastDue,   // "Past Due": due before now
    thisWeek,  // "This Week": due from now to the same clock time seven days on
    completed, // "Completed": none; the submitted list is the one to show
};
Q_ENUM_NS(DueDateFilter)

// How both lists are ordered.
enum class SortOrder {
    soonest, // "Soonest": due date ascending, undated last
    latest,  // "Latest": due date descending, undated last
    name,    // "Name": by name, letter case ignored, in the user's locale
    points,  // "Points": highest first, missing counted as 0
};
Q_ENUM_NS(SortOrder)

QString rawValue(DueDateFilter filter);
QString rawValue(SortOrder order);
// Only the exact texts (letter case included) name a case.
std::optional<DueDateFilter> dueDateFilterFromRawValue(const QString &text);
std::optional<SortOrder> sortOrderFromRawValue(const QString &text);
// Every case, in declaration order.
const QList<DueDateFilter> &allDueDateFilters();
const QList<SortOrder> &allSortOrders();

} // namespace AssignmentFilters

using DueDateFilter = AssignmentFilters::DueDateFilter;
using SortOrder = AssignmentFilters::SortOrder;
