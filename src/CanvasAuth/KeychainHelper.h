#pragma once

#include <QString>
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

    static void save(const QString &value, const QString &entryName);
    static std::optional<QString> read(const QString &entryName);
    static void remove(const QString &entryName);
};
