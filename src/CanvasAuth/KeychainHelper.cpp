// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/KeychainHelper.h"

#include "Platform/DefaultsStore.h"
#include "Platform/KeyringPurge.h"
#include "Platform/SecretStore.h"

#include <cstdio>

DefaultsStore &KeychainHelper::defaults()
{
    return DefaultsStore::standard();
}

bool KeychainHelper::isSecretEntry(const QString &entryName)
{
    return entryName.endsWith(QLatin1String("_token")) || entryName.endsWith(QLatin1String("_cookie_archive"));
}

StorageResult KeychainHelper::save(const QString &value, const QString &entryName)
{
    const QString key = fullKey(entryName);
    if (isSecretEntry(entryName))
        return SecretStore::shared().setValue(key, value);
    return defaults().setString(key, value);
}

StorageResult KeychainHelper::saveSecrets(const std::map<QString, QString> &entries)
{
    std::map<QString, QString> values;
    for (const auto &[entryName, value] : entries) {
        Q_ASSERT(isSecretEntry(entryName));
        values.emplace(fullKey(entryName), value);
    }
    return SecretStore::shared().setValues(values);
}

std::optional<QString> KeychainHelper::read(const QString &entryName)
{
    const QString key = fullKey(entryName);
    if (isSecretEntry(entryName))
        return SecretStore::shared().value(key);
    return defaults().string(key);
}

StorageResult KeychainHelper::remove(const QString &entryName)
{
    const QString key = fullKey(entryName);
    if (isSecretEntry(entryName))
        return SecretStore::shared().remove(key);
    return defaults().remove(key);
}

QStringList KeychainHelper::legacyKeyringKeys()
{
    return {
        QStringLiteral("canvas_access_token"), QStringLiteral("canvas_refresh_token"),
        QStringLiteral("canvas_token_expiry"), QStringLiteral("canvas_auth_mode"),
        QStringLiteral("canvas_cookie_archive"), QStringLiteral("auth_access_token"),
        QStringLiteral("auth_refresh_token"), QStringLiteral("auth_user_id"),
        QStringLiteral("auth_user_email"), QStringLiteral("auth_user_name"),
        QStringLiteral("auth_user_tier"),
    };
}

QCoro::Task<int> KeychainHelper::purgeLegacyKeychainEntries(std::chrono::milliseconds bound)
{
    const int deleted = co_await KeyringPurge::deleteItems(legacyKeyringService, legacyKeyringKeys(), bound);
    if (deleted > 0) {
        std::fputs("[KeychainHelper] Purged legacy Keychain entries.\n", stdout);
        std::fflush(stdout);
    }
    co_return deleted;
}
