// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sentences of the calendar tab's status rows for an import that did not read everything:
// events read before are named only when some are shown, and the reason follows when known.
#include "Calendar/CalendarSyncStatus.h"

#include <gtest/gtest.h>

namespace syncstatus {

const QString unavailable = QStringLiteral("Google Calendar is temporarily unavailable. Try again in a few minutes.");

// Each case gives one Google connection an unread-calendar list, an import failure and whether
// events are shown, then compares the texts of every row it yields, in order.
TEST(CalendarSyncStatusRows, AnImportThatReadNothingSaysSoAndNamesShownEventsOnlyWhenThereAreSome)
{
    // One row of the table: `what` names the case in failure output, `unread` and `importFailure`
    // go straight into the connection, and `texts` are the row sentences expected, in order.
    struct Case
    {
        const char *what;
        QList<UnreadCalendar> unread;
        QString importFailure;
        bool eventsShown;
        QStringList texts;
    };
    // The cases cover both sentence forms, "could not be read" and "could not be refreshed, so …
    // shown", with and without a reason. The "Club" case shows a reason being trimmed: "Permission
    // denied " loses its trailing space and gains a full stop.
    const Case cases[] = {
        {"a calendar never read, at the first import after launch",
         {{QStringLiteral("Work"), {}, false}},
         {},
         false,
         {QStringLiteral("“Work” could not be read.")}},
        {"a calendar never read, with the reason",
         {{QStringLiteral("Work"), unavailable, false}},
         {},
         true,
         {QStringLiteral("“Work” could not be read. ") + unavailable}},
        {"a calendar read before whose events are still shown",
         {{QStringLiteral("Work"), unavailable, true}},
         {},
         true,
         {QStringLiteral("“Work” could not be refreshed, so its last known events are shown. ") + unavailable}},
        {"a reason without a full stop gets one",
         {{QStringLiteral("Club"), QStringLiteral("Permission denied "), true}},
         {},
         true,
         {QStringLiteral("“Club” could not be refreshed, so its last known events are shown. Permission denied.")}},
        {"no calendar list, nothing shown", {}, unavailable, false, {QStringLiteral("Your events could not be read. ") + unavailable}},
        {"no calendar list, events of an earlier import shown",
         {},
         unavailable,
         true,
         {QStringLiteral("Your events could not be refreshed, so the ones read before are shown. ") + unavailable}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh connection per case, so no field carries over from the case before.
        CalendarSyncStatus::Connection google;
        google.name = QStringLiteral("Google Calendar");
        google.connected = true;
        google.unreadCalendars = c.unread;
        google.importFailure = c.importFailure;
        google.eventsShown = c.eventsShown;
        QStringList texts;
        // The first argument is passed empty, so the rows come from the Google connection alone.
        for (const QVariant &row : CalendarSyncStatus::rows({}, google)) {
            const QVariantMap fields = row.toMap();
            // Every unread-calendar and import-failure row here offers a refresh of Google events
            // as its action.
            EXPECT_EQ(fields[QStringLiteral("action")], CalendarSyncStatus::refreshGoogleEvents);
            texts.append(fields[QStringLiteral("text")].toString());
        }
        // Comparing whole lists checks the number of rows and their order as well as each text.
        EXPECT_EQ(texts, c.texts);
    }
}

} // namespace syncstatus
