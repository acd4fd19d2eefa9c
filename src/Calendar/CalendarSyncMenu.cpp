// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarSyncMenu.h"

#include "Ui/ConfirmationTexts.h"

namespace CalendarSyncMenu {

namespace {

QVariantMap item(const char *kind, const QString &text = {}, const char *symbol = "", const QString &action = {})
{
    return {{QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("text"), text},
            {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
            {QStringLiteral("action"), action}};
}

QVariantMap confirmation(const QString &title, const QString &message)
{
    return ConfirmationTexts::make(title, message, QStringLiteral("Disconnect"));
}

QVariantMap asking(QVariantMap entry, const QVariantMap &question)
{
    entry.insert(QStringLiteral("confirmation"), question);
    return entry;
}

} // namespace

QVariantMap disconnectSystemConfirmation()
{
    return confirmation(QStringLiteral("Disconnect System Calendar?"),
                        QStringLiteral("This will delete the assignment due dates exported to your calendar folder, "
                                       "with the \"Canvas Assignments\" calendar that holds them. Your own "
                                       "calendars and events stay as they are."));
}

QVariantMap disconnectGoogleConfirmation()
{
    return confirmation(QStringLiteral("Disconnect Google Calendar?"),
                        QStringLiteral("This will remove all synced events from your Google Calendar and revoke "
                                       "access."));
}

QVariantMap face(const State &state)
{
    const bool connected = state.systemConnected || state.googleConnected;
    const bool syncing = state.systemSyncing || state.googleSyncing;
    return {{QStringLiteral("connected"), connected},
            {QStringLiteral("syncing"), syncing},
            {QStringLiteral("symbol"),
             connected ? QStringLiteral("calendar.badge.checkmark") : QStringLiteral("calendar.badge.plus")}};
}

QVariantList items(const State &state)
{
    QVariantList list;
    if (state.systemConnected) {
        list.append(item("label", QStringLiteral("System Calendar Connected"), "checkmark.circle.fill"));
        list.append(item("button", QStringLiteral("Refresh System Calendar Events"), "arrow.clockwise", refreshSystem));
        list.append(asking(item("destructive", QStringLiteral("Disconnect System Calendar"), "xmark.circle", disconnectSystem),
                           disconnectSystemConfirmation()));
    } else {
        list.append(item("button", QStringLiteral("Connect System Calendar"), "apple.logo", connectSystem));
    }
    if (!state.googleOffered)
        return list;
    list.append(item("divider"));
    if (state.googleConnected) {
        const QString label = state.googleEmail.isEmpty() ? QStringLiteral("Google Calendar Connected") : state.googleEmail;
        list.append(item("label", label, "checkmark.circle.fill"));
        list.append(item("button", QStringLiteral("Refresh Google Events"), "arrow.clockwise", refreshGoogle));
        list.append(asking(item("destructive", QStringLiteral("Disconnect Google Calendar"), "xmark.circle", disconnectGoogle),
                           disconnectGoogleConfirmation()));
    } else {
        list.append(item("button", QStringLiteral("Connect Google Calendar"), "globe", connectGoogle));
    }
    return list;
}

} // namespace CalendarSyncMenu
