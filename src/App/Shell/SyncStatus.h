// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QString>

// The line beside the toolbar's Sync button: what the hub's sync is doing, or when it last
// finished. Empty before the first sync.
namespace SyncStatus {

QString text(bool isSyncing, bool isLoading, const QDateTime &lastSyncDate, const QDateTime &now);

} // namespace SyncStatus
