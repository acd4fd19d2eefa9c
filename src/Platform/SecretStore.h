// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Credentials (Canvas session token, refresh token and cookie archive; account tokens; Google
// tokens; API keys; client secrets), under the same key names the settings use.
//
// All secrets form one item in the system keyring (Secret Service / KWallet through QtKeychain),
// read once at start-up into memory and written through on every change. When no keyring answers
// (within a second), or it is locked, they live in an owner-only (0600) file "secrets.json" in the
// config root, and the keyring counts as out of reach: it may hold secrets of an earlier run that
// this run can neither read nor remove.
// Reads are served from memory and may come from any thread. When the keyring answers and a
// fallback file is also there, the file is the newer copy (it is only written while the keyring
// is out of reach): its secrets move into the keyring and the file is removed. A keyring write
// that fails moves the store to the file for the rest of the run, so no secret is lost.
//
// A change the file cannot take is not made: the setter returns the cause, memory keeps what
// the file holds and `writeFailed` tells the cause. A keyring write finishes later (`settled`
// waits for it); when the keyring refuses it and the file then fails too, `writeFailed` tells the
// cause. With no secret left, the keyring item and the file are removed rather than left empty.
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
    // How long `load` waits for the keyring's first answer before it takes the file. The second
    // keeps start-up quick without a Secret Service; a test against a real one in an instrumented
    // (sanitizer) build answers slower and sets more before `load`.
    void setKeyringAnswerBound(std::chrono::milliseconds bound);
    Backend backend() const;

    std::optional<QString> value(const QString &key) const;
    bool contains(const QString &key) const;
    StorageResult setValue(const QString &key, const QString &value);
    // Several secrets in one write (an access token and the refresh token that goes with it):
    // after a kill either all of them or none are stored.
    StorageResult setValues(const std::map<QString, QString> &values);
    StorageResult remove(const QString &key);
    StorageResult removeAll(const QStringList &keys);
    // Removes `keys` from memory in any case, unlike `removeAll`, whose failed write keeps them: what
    // a deletion removed must not sign anything in again in this run. Written through as any change;
    // the cause when the file refused it.
    StorageResult forget(const QStringList &keys);
    QStringList keys() const;

    // Where the keyring stands in this run.
    enum class KeyringReach {
        notUsed,      // the file or memory was chosen: no keyring is tried
        answered,     // it answered at loading and has taken every write since
        noBus,        // there was no session bus to reach it through
        noService,    // the session bus has no keyring service
        locked,       // the item is in a locked collection, or the keyring refused access
        silent,       // no answer within the bound
        refusedWrite, // it refused a write, and the file took over
    };
    Q_ENUM(KeyringReach)
    KeyringReach keyringReach() const;
    // Whether the keyring may still hold secrets that this store no longer has (neither `notUsed`
    // nor `answered`): what it holds is out of this run's reach.
    bool keyringOutOfReach() const;
    // Loading took the fallback file's secrets over the keyring item's: the file is the newer copy
    // (written while the keyring was out of reach), and the item is overwritten with it.
    bool fileReplacedKeyringAtLoad() const;
    // What loading found of the app's item in the keyring: there (read, or listed while locked),
    // not there (the keyring, or the service's own list, answered without it), or unknown (no
    // keyring was looked in: the file or memory was chosen, or nothing answered).
    enum class KeyringItem { unknown, present, absent };
    Q_ENUM(KeyringItem)
    KeyringItem keyringItemAtLoad() const { return m_keyringItemAtLoad; }
    QString fallbackFilePath() const { return m_fallbackFilePath; }
    // Ends when every change made so far is written where the secrets live (the keyring's jobs
    // answer on the event loop); true when all went through and no keyring is out of reach, false
    // when one failed or `bound` passed first.
    QCoro::Task<bool> settled(std::chrono::milliseconds bound);

    // Whether the places where secrets live hold what memory holds, confirmed by each place itself.
    struct Confirmation
    {
        // The file holds exactly what memory holds, or is gone where the secrets live elsewhere.
        bool file = false;
        // No keyring is used, or the keyring's jobs have all gone through and, when no secret is
        // left, the Secret Service lists no item of ours (locked ones included); or, for a keyring
        // out of reach, the Secret Service lists no item of ours at all.
        bool keyring = false;
    };
    // Ends once both are confirmed or `bound` has passed: the file is written again from memory
    // (or removed), the keyring's jobs are awaited and its item looked up.
    QCoro::Task<Confirmation> confirmStored(std::chrono::milliseconds bound);

Q_SIGNALS:
    void changed(const QString &key);
    // A change could not be written: the file refused it (the setter returned the cause too), or
    // one already in memory could be written neither to the keyring nor to the file.
    void writeFailed(StorageError error);
    // A keyring job of a change has answered (`settled` counts them).
    void keyringWriteAnswered();

public:
    // The keyring item that holds all secrets as one JSON object.
    static QString keyringService() { return QStringLiteral("Vemparisto"); }
    static QString keyringKey() { return QStringLiteral("secrets"); }

private:
    // Failed: an error answer (no bus, no service); Silent: none within the bound.
    enum class KeyringAnswer { Found, NotFound, Locked, Failed, Silent };
    struct KeyringRead
    {
        KeyringAnswer answer = KeyringAnswer::Failed;
        QByteArray data;
    };

    QCoro::Task<KeyringRead> readKeyring();
    // Where the keyring stands after `read`, and whether it holds the app's item, asking the Secret
    // Service what QtKeychain cannot tell.
    struct KeyringFound
    {
        KeyringReach reach = KeyringReach::silent;
        KeyringItem item = KeyringItem::unknown;
    };
    QCoro::Task<KeyringFound> reachAfter(KeyringAnswer answer);
    std::optional<std::map<QString, QString>> readFile() const;
    void adopt(const std::map<QString, QString> &loaded); // values set before loading win
    // Applies `updates` (a value, or none to remove the key) as one write.
    // `evenIfUnsaved`: memory takes the change also when the file refuses it.
    StorageResult change(const std::map<QString, std::optional<QString>> &updates, bool evenIfUnsaved = false);
    std::string snapshot() const;
    static std::string serialize(const std::map<QString, QString> &values);
    void persist(); // write-through of the whole map to the active backend
    StorageResult writeFile();
    // The whole map to the file, or the file removed when the map is empty.
    StorageResult writeFileWith(const std::map<QString, QString> &values);
    void writeKeyring(); // on the store's thread
    void keyringWriteFinished(bool succeeded, bool refusedAsLocked);

    std::atomic<Backend> m_backend;
    QString m_fallbackFilePath;
    std::atomic<bool> m_loaded = false;
    mutable std::mutex m_mutex;
    std::mutex m_fileMutex; // one change or file write at a time, in the order of their snapshots
    std::map<QString, QString> m_values;
    bool m_removeFileAfterKeyringWrite = false;
    std::chrono::milliseconds m_keyringAnswerBound{1000};
    bool m_changedWhileLoading = false; // guarded by m_mutex
    std::atomic<KeyringReach> m_keyringReach;
    bool m_fileReplacedKeyring = false;
    std::atomic<KeyringItem> m_keyringItemAtLoad = KeyringItem::unknown;
    // Keyring jobs started and answered, on the store's thread; they answer in the order started.
    quint64 m_keyringWritesStarted = 0;
    quint64 m_keyringWritesAnswered = 0;
    // The last write (to the keyring, or to the file after the keyring refused) failed.
    bool m_lastWriteFailed = false;
};
