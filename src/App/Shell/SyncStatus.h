// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QString>

// The line beside the toolbar's Sync button: what the hub's sync is doing, or when its last full
// sync (the one that also syncs course material) finished. Empty before the first one: the first
// load after sign-in fetches courses and due work only.
namespace SyncStatus {

QString text(bool isSyncing, bool isLoading, const QDateTime &lastSyncDate, const QDateTime &now);

} // namespace SyncStatus
