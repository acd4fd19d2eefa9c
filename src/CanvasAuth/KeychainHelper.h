// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <chrono>
#include <map>
#include <optional>

class DefaultsStore;

// The credential entries of the application: one key prefix, every entry a text value.
// Credentials proper (tokens, the cookie archive) live in the secret store; the other entries
// (the session mode, expiry times, user names) in the defaults store. Both use the same full
// key, "com.vemparisto.canvas." followed by the entry's name.
class KeychainHelper
{
public:
    KeychainHelper() = delete;

    static inline const QString keyPrefix = QStringLiteral("com.vemparisto.canvas.");

    static DefaultsStore &defaults();
    static QString fullKey(const QString &entryName) { return keyPrefix + entryName; }
    // Tokens and cookie archives are secrets; expiry times, modes and names are not.
    static bool isSecretEntry(const QString &entryName);

    // A failed write is also told through the stores' `writeFailed`, which the window shows.
    static StorageResult save(const QString &value, const QString &entryName);
    // Secret entries written together: after a kill either all of them or none are stored.
    static StorageResult saveSecrets(const std::map<QString, QString> &entries);
    static std::optional<QString> read(const QString &entryName);
    static StorageResult remove(const QString &entryName);

    // Items an earlier version kept in the system keyring under the service
    // "com.vemparisto.canvas" (one generic-password item per entry). The keyring can only delete
    // by service and key, so these are the keys that were ever written there.
    static inline const QString legacyKeyringService = QStringLiteral("com.vemparisto.canvas");
    static QStringList legacyKeyringKeys();
    // Deletes those items, bounded to about a second and a no-op where no keyring answers; prints
    // "[KeychainHelper] Purged legacy Keychain entries." to standard output when any went. Start it
    // and let it run: nothing waits for it. The result is the number of items deleted.
    static QCoro::Task<int> purgeLegacyKeychainEntries(std::chrono::milliseconds bound = std::chrono::milliseconds(1000));
};
