// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarSyncStatus.h"

#include <QVariantMap>

namespace CalendarSyncStatus {

namespace {

void addRows(QVariantList &out, const Connection &connection, const QString &retryExport,
             const QString &retryDisconnect, const QString &refreshEvents)
{
    const auto row = [&](const QString &text, const QString &action) {
        out.append(QVariantMap{{QStringLiteral("calendar"), connection.name},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("action"), connection.connected && !connection.busy ? action : QString()}});
    };
    if (!connection.errorMessage.isEmpty())
        row(connection.errorMessage, connection.disconnectFailed ? retryDisconnect : retryExport);
    if (!connection.connected)
        return;
    if (!connection.importFailure.isEmpty())
        row(QStringLiteral("Your events could not be refreshed. ") + connection.importFailure, refreshEvents);
    for (const QString &calendar : connection.unrefreshedCalendars) {
        row(QStringLiteral("“%1” could not be refreshed. Its last known events are shown.").arg(calendar),
            refreshEvents);
    }
    // Nothing to try again: the event itself repeats that often.
    for (const QString &calendar : connection.cutShortCalendars)
        row(QStringLiteral("“%1” has an event that repeats too often to show every time.").arg(calendar), QString());
}

} // namespace

QVariantList rows(const Connection &system, const Connection &google)
{
    QVariantList out;
    addRows(out, system, retrySystemExport, QString(), refreshSystemEvents);
    addRows(out, google, retryGoogleExport, retryGoogleDisconnect, refreshGoogleEvents);
    return out;
}

} // namespace CalendarSyncStatus
