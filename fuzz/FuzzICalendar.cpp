// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a file of the student's calendars folder. What comes out lies in the window, ends
// no earlier than it starts and has an identifier of its own; an event that reads can be written
// back and read again.
#include "FuzzCheck.h"
#include "Platform/ICalendarFile.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLogs();
    const QByteArray input = Fuzz::bytes(data, size);
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime end(QDate(2025, 7, 1), QTime(0, 0), Qt::UTC);
    const QList<CalendarStore::Event> events = ICalendarFile::occurrences(input, QStringLiteral("calendar/file"), start, end);
    QSet<QString> ids;
    for (const CalendarStore::Event &event : events) {
        FUZZ_CHECK(event.startDate.isValid() && event.endDate.isValid());
        FUZZ_CHECK(event.endDate >= event.startDate);
        FUZZ_CHECK(event.startDate < end);
        FUZZ_CHECK(!ids.contains(event.id));
        ids.insert(event.id);
    }
    if (const auto main = ICalendarFile::readMain(input))
        FUZZ_CHECK(ICalendarFile::readMain(ICalendarFile::write(*main, input)).has_value());
    return 0;
}
