// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The "Sync Calendar" menu of the calendar tab: its face and its items for the two connections
// as they are now.
namespace CalendarSyncMenu {

struct State
{
    bool systemConnected = false;
    bool systemSyncing = false;
    // Google items show only once a real client identifier is configured.
    bool googleOffered = false;
    bool googleConnected = false;
    bool googleSyncing = false;
    QString googleEmail;
};

// The menu's actions, as the items name them.
inline const QString connectSystem = QStringLiteral("connectSystem");
inline const QString refreshSystem = QStringLiteral("refreshSystem");
inline const QString disconnectSystem = QStringLiteral("disconnectSystem");
inline const QString connectGoogle = QStringLiteral("connectGoogle");
inline const QString refreshGoogle = QStringLiteral("refreshGoogle");
inline const QString disconnectGoogle = QStringLiteral("disconnectGoogle");

// {connected, syncing, symbol}: the status mark is a spinner while either calendar exports,
// else "calendar.badge.checkmark" when either is connected, else "calendar.badge.plus".
QVariantMap face(const State &state);

// [{kind: "label" | "button" | "destructive" | "divider", text, symbol, action}], top to bottom.
// No item is ever disabled. A "destructive" item also carries the question asked before its
// action runs, as `confirmation`.
QVariantList items(const State &state);

// The questions the two disconnects ask first, here and in Settings: {title, message, confirmLabel}.
QVariantMap disconnectSystemConfirmation();
QVariantMap disconnectGoogleConfirmation();

} // namespace CalendarSyncMenu
