// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/CalendarStore.h"

#include <QDateTime>
#include <QList>

#include <algorithm>

// The instants the events begin, in UTC and in order: what a calendar reader shows, whatever zone
// the file and the machine are in.
inline QList<QDateTime> occurrenceStarts(const QList<CalendarStore::Event> &events)
{
    QList<QDateTime> out;
    for (const CalendarStore::Event &e : events)
        out.append(e.startDate.toUTC());
    std::sort(out.begin(), out.end());
    return out;
}
