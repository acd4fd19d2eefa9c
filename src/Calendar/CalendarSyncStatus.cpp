// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarSyncStatus.h"

#include <QVariantMap>

namespace CalendarSyncStatus {

namespace {

// `sentence`, then the reason when there is one, ended by a full stop like every sentence here.
QString withReason(const QString &sentence, const QString &reason)
{
    QString out = sentence;
    const QString why = reason.trimmed();
    if (why.isEmpty())
        return out;
    out += QLatin1Char(' ') + why;
    if (!why.endsWith(QLatin1Char('.')) && !why.endsWith(QLatin1Char('!')) && !why.endsWith(QLatin1Char('?'))
        && !why.endsWith(QStringLiteral("…")) && !why.endsWith(QStringLiteral(".”")))
        out += QLatin1Char('.');
    return out;
}

struct Actions
{
    QString retryExport, retryDisconnect, retrySignIn, refreshEvents;
};

void addRows(QVariantList &out, const Connection &connection, const Actions &actions)
{
    const auto row = [&](const QString &text, const QString &action) {
        out.append(QVariantMap{{QStringLiteral("calendar"), connection.name},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("action"), connection.connected && !connection.busy ? action : QString()}});
    };
    if (!connection.errorMessage.isEmpty())
        row(connection.errorMessage, connection.disconnectFailed ? actions.retryDisconnect
                                     : connection.signInFailed   ? actions.retrySignIn
                                                                 : actions.retryExport);
    if (!connection.connected)
        return;
    // Events read before are named only when some are shown; otherwise nothing was read.
    if (!connection.importFailure.isEmpty()) {
        row(withReason(connection.eventsShown ? QStringLiteral("Your events could not be refreshed, so the ones read before are shown.")
                                              : QStringLiteral("Your events could not be read."),
                       connection.importFailure),
            actions.refreshEvents);
    }
    for (const UnreadCalendar &calendar : connection.unreadCalendars) {
        const QString what = calendar.lastEventsShown
            ? QStringLiteral("“%1” could not be refreshed, so its last known events are shown.")
            : QStringLiteral("“%1” could not be read.");
        row(withReason(what.arg(calendar.name), calendar.failure), actions.refreshEvents);
    }
    // Nothing to try again: the event itself repeats that often.
    for (const QString &calendar : connection.cutShortCalendars)
        row(QStringLiteral("“%1” has an event that repeats too often to show every time.").arg(calendar), QString());
}

} // namespace

QVariantList rows(const Connection &system, const Connection &google)
{
    QVariantList out;
    addRows(out, system, {retrySystemExport, QString(), QString(), refreshSystemEvents});
    addRows(out, google, {retryGoogleExport, retryGoogleDisconnect, retryGoogleSignIn, refreshGoogleEvents});
    return out;
}

} // namespace CalendarSyncStatus
