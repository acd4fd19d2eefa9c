// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>

#include <mutex>

// Time estimates per assignment id, worked out on demand and kept until a full sync or the
// settings screen's cache clearing empties them.
namespace AssignmentTimeEstimator {

struct Estimate
{
    double minutes = 0;
};

// The shared memo. Hold the lock while reading or replacing it.
struct Cache
{
    std::mutex mutex;
    QHash<qint64, Estimate> entries;
};
Cache &cache();
// Replaces the memo by an empty one.
void clearCache();

} // namespace AssignmentTimeEstimator
