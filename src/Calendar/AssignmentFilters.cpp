// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AssignmentFilters.h"

namespace AssignmentFilters {

QString rawValue(DueDateFilter filter)
{
    switch (filter) {
    case DueDateFilter::all:
        return QStringLiteral("All");
    case DueDateFilter::upcoming:
        return QStringLiteral("Upcoming");
    case DueDateFilter::pastDue:
        return QStringLiteral("Past Due");
    case DueDateFilter::thisWeek:
        return QStringLiteral("This Week");
    case DueDateFilter::completed:
        return QStringLiteral("Completed");
    }
    return {};
}

QString rawValue(SortOrder order)
{
    switch (order) {
    case SortOrder::soonest:
        return QStringLiteral("Soonest");
    case SortOrder::latest:
        return QStringLiteral("Latest");
    case SortOrder::name:
        return QStringLiteral("Name");
    case SortOrder::points:
        return QStringLiteral("Points");
    }
    return {};
}

const QList<DueDateFilter> &allDueDateFilters()
{
    static const QList<DueDateFilter> cases = {DueDateFilter::all, DueDateFilter::upcoming, DueDateFilter::pastDue,
                                               DueDateFilter::thisWeek, DueDateFilter::completed};
    return cases;
}

const QList<SortOrder> &allSortOrders()
{
    static const QList<SortOrder> cases = {SortOrder::soonest, SortOrder::latest, SortOrder::name, SortOrder::points};
    return cases;
}

std::optional<DueDateFilter> dueDateFilterFromRawValue(const QString &text)
{
    for (DueDateFilter filter : allDueDateFilters()) {
        if (rawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

std::optional<SortOrder> sortOrderFromRawValue(const QString &text)
{
    for (SortOrder order : allSortOrders()) {
        if (rawValue(order) == text)
            return order;
    }
    return std::nullopt;
}

} // namespace AssignmentFilters
