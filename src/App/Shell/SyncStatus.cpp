// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SyncStatus.h"

#include "Ui/RelativeDateFormatter.h"

namespace SyncStatus {

QString text(bool isSyncing, bool isLoading, const QDateTime &lastSyncDate, const QDateTime &now)
{
    if (isSyncing || isLoading)
        return QStringLiteral("Syncing…");
    if (!lastSyncDate.isValid())
        return {};
    // In the style of every relative time of the app ("Synced 9 minutes ago").
    return QStringLiteral("Last synced ") + RelativeDateFormatter::elapsed(lastSyncDate, now);
}

} // namespace SyncStatus
