// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarManagerState.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The calendar tab's sync status: one row per thing that did not work, for both connections,
// with the action that tries it again.
namespace CalendarSyncStatus {

struct Connection
{
    QString name; // "System Calendar", "Google Calendar"
    bool connected = false;
    // An export, a disconnect or an import is running: no retry is offered meanwhile.
    bool busy = false;
    QString errorMessage;
    // What the message is about: the export, unless a disconnect could not finish.
    bool disconnectFailed = false;
    // … or a new sign-in that failed while an earlier one is still connected.
    bool signInFailed = false;
    // The calendars the last import could not read.
    QList<UnreadCalendar> unreadCalendars;
    // Why the last import could not read the calendars at all.
    QString importFailure;
    // Events of this connection are shown (read by an earlier import).
    bool eventsShown = false;
    // Calendars with an event that repeats too often to show every occurrence.
    QStringList cutShortCalendars;
};

// The actions the rows name.
inline const QString retrySystemExport = QStringLiteral("retrySystemExport");
inline const QString retryGoogleExport = QStringLiteral("retryGoogleExport");
inline const QString retryGoogleDisconnect = QStringLiteral("retryGoogleDisconnect");
inline const QString retryGoogleSignIn = QStringLiteral("retryGoogleSignIn");
inline const QString refreshSystemEvents = QStringLiteral("refreshSystemEvents");
inline const QString refreshGoogleEvents = QStringLiteral("refreshGoogleEvents");

// [{calendar, text, action}], the system calendar's first; `action` is empty when there is
// nothing to try again (not connected, or busy).
QVariantList rows(const Connection &system, const Connection &google);

} // namespace CalendarSyncStatus
