// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Credentials (Canvas session token, refresh token and cookie archive; account tokens; Google
// tokens; API keys; client secrets), under the same key names the settings use.
//
// All secrets form one item in the system keyring (Secret Service / KWallet through QtKeychain),
// read once at start-up into memory and written through on every change. When no keyring answers
// (within a second), they live in an owner-only (0600) file "secrets.json" in the config root.
// Reads are served from memory and may come from any thread. When the keyring answers and a
// fallback file is also there, the file is the newer copy (it is only written while the keyring
// is out of reach): its secrets move into the keyring and the file is removed. A keyring write
// that fails moves the store to the file for the rest of the run, so no secret is lost.
//
// $VEMPARISTO_SECRET_BACKEND = "file" skips the keyring (tests, the demo); "memory" keeps secrets
// in this process only.
class SecretStore : public QObject
{
    Q_OBJECT
public:
    enum class Backend { Keyring, File, Memory };
    Q_ENUM(Backend)

    static SecretStore &shared();
    static void setSharedForTesting(std::unique_ptr<SecretStore> store);

    explicit SecretStore(Backend preferred, QString fallbackFilePath, QObject *parent = nullptr);

    // Loads the secrets from the keyring (or the fallback file). Awaited once at start-up,
    // before anything reads a credential; bounded to about a second when no keyring answers.
    QCoro::Task<void> load();
    bool isLoaded() const;
    Backend backend() const;

    std::optional<QString> value(const QString &key) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QString &value);
    void remove(const QString &key);
    void removeAll(const QStringList &keys);

Q_SIGNALS:
    void changed(const QString &key);

public:
    // The keyring item that holds all secrets as one JSON object.
    static QString keyringService() { return QStringLiteral("Vemparisto"); }
    static QString keyringKey() { return QStringLiteral("secrets"); }

private:
    enum class KeyringAnswer { Found, NotFound, Unavailable };
    struct KeyringRead
    {
        KeyringAnswer answer = KeyringAnswer::Unavailable;
        QByteArray data;
    };

    QCoro::Task<KeyringRead> readKeyring();
    std::optional<std::map<QString, QString>> readFile() const;
    void adopt(const std::map<QString, QString> &loaded); // values set before loading win
    std::string snapshot() const;
    void persist(); // write-through of the whole map to the active backend
    void writeFile();
    void writeKeyring(); // on the store's thread
    void keyringWriteFinished(bool succeeded);

    std::atomic<Backend> m_backend;
    QString m_fallbackFilePath;
    std::atomic<bool> m_loaded = false;
    mutable std::mutex m_mutex;
    std::mutex m_fileMutex; // keeps file writes in the order of their snapshots
    std::map<QString, QString> m_values;
    bool m_removeFileAfterKeyringWrite = false;
    bool m_changedWhileLoading = false; // guarded by m_mutex
};
