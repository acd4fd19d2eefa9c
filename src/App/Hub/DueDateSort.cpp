// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DueDateSort.h"

#include <algorithm>

namespace {

CanvasInstant sortKey(const CanvasAssignment &assignment)
{
    if (assignment.dueAt) {
        if (const auto date = DueDateCache::shared().date(*assignment.dueAt))
            return *date;
    }
    return CanvasInstant::max(); // later than any real due date
}

} // namespace

void sortAssignmentsByDueDate(QList<CanvasAssignment> &assignments)
{
    std::stable_sort(assignments.begin(), assignments.end(),
                     [](const CanvasAssignment &a, const CanvasAssignment &b) { return sortKey(a) < sortKey(b); });
}
