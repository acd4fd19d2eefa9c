#include "CanvasAuth/KeychainHelper.h"

#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"

DefaultsStore &KeychainHelper::defaults()
{
    return DefaultsStore::standard();
}

bool KeychainHelper::isSecretEntry(const QString &entryName)
{
    return entryName.endsWith(QLatin1String("_token")) || entryName.endsWith(QLatin1String("_cookie_archive"));
}

void KeychainHelper::save(const QString &value, const QString &entryName)
{
    const QString key = fullKey(entryName);
    if (isSecretEntry(entryName))
        SecretStore::shared().setValue(key, value);
    else
        defaults().setString(key, value);
}

std::optional<QString> KeychainHelper::read(const QString &entryName)
{
    const QString key = fullKey(entryName);
    if (isSecretEntry(entryName))
        return SecretStore::shared().value(key);
    return defaults().string(key);
}

void KeychainHelper::remove(const QString &entryName)
{
    const QString key = fullKey(entryName);
    if (isSecretEntry(entryName))
        SecretStore::shared().remove(key);
    else
        defaults().remove(key);
}
