// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/AssignmentTimeEstimator.h"

namespace AssignmentTimeEstimator {

Cache &cache()
{
    static Cache shared;
    return shared;
}

void clearCache()
{
    Cache &memo = cache();
    std::lock_guard lock(memo.mutex);
    memo.entries = {};
}

} // namespace AssignmentTimeEstimator
