// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SyncStatus.h"

#include "App/Settings/SettingsModel.h"
#include "CanvasAuth/CanvasAuthManager.h"

namespace SyncStatus {

QString text(bool isSyncing, bool isLoading, const QDateTime &lastSyncDate, const QDateTime &now)
{
    if (isSyncing || isLoading)
        return QStringLiteral("Syncing…");
    if (!lastSyncDate.isValid())
        return {};
    // Within the first minute a count of seconds would tick on screen for nothing.
    if (lastSyncDate.secsTo(now) < 60)
        return QStringLiteral("Last synced just now");
    return QStringLiteral("Last synced ") + SettingsModel::relativeDate(lastSyncDate, now);
}

} // namespace SyncStatus
