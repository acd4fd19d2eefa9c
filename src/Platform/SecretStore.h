#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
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
// Reads are served from memory and may come from any thread.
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

private:
    void persist(); // write-through of the whole map to the active backend

    Backend m_backend;
    QString m_fallbackFilePath;
    bool m_loaded = false;
    mutable std::mutex m_mutex;
    std::map<QString, QString> m_values;
};
