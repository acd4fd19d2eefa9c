// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SecretStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SecretServiceProbe.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QFile>
#include <QMetaEnum>
#include <QMetaObject>
#include <QPointer>
#include <nlohmann/json.hpp>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <chrono>

VEMPARISTO_LOG_CATEGORY(lcSecrets, "com.vemparisto.platform", "Secrets")

namespace {
std::unique_ptr<SecretStore> &sharedSlot()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}
std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}
SecretStore::Backend backendFromEnvironment()
{
    const QString chosen = qEnvironmentVariable("VEMPARISTO_SECRET_BACKEND");
    if (chosen == QLatin1String("file"))
        return SecretStore::Backend::File;
    if (chosen == QLatin1String("memory"))
        return SecretStore::Backend::Memory;
    return SecretStore::Backend::Keyring;
}

std::optional<std::map<QString, QString>> decodeSecrets(const QByteArray &bytes)
{
    auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    std::map<QString, QString> values;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (it->is_string())
            values[QString::fromStdString(it.key())] = QString::fromStdString(it->get<std::string>());
    }
    return values;
}
} // namespace

SecretStore &SecretStore::shared()
{
    std::lock_guard lock(sharedMutex());
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<SecretStore>(backendFromEnvironment(),
                                             Paths::configPath(QStringLiteral("secrets.json")));
    return *slot;
}

void SecretStore::setSharedForTesting(std::unique_ptr<SecretStore> store)
{
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(store);
}

SecretStore::SecretStore(Backend preferred, QString fallbackFilePath, QObject *parent)
    : QObject(parent)
    , m_backend(preferred)
    , m_fallbackFilePath(std::move(fallbackFilePath))
    , m_keyringReach(preferred == Backend::Keyring ? KeyringReach::answered : KeyringReach::notUsed)
{
}

QCoro::Task<void> SecretStore::load()
{
    if (m_loaded)
        co_return;
    QPointer<SecretStore> self(this);

    if (m_backend == Backend::Keyring) {
        const KeyringRead read = co_await readKeyring();
        if (!self)
            co_return;
        const KeyringFound found = co_await reachAfter(read.answer);
        if (!self)
            co_return;
        const KeyringReach reach = found.reach;
        m_keyringReach = reach;
        m_keyringItemAtLoad = found.item;
        if (reach != KeyringReach::answered) {
            qCInfo(lcSecrets).noquote() << "🔐 [Secrets] Keyring out of reach (" + QString::fromLatin1(QMetaEnum::fromType<KeyringReach>().valueToKey(int(reach)))
                                               + "); using the owner-only file";
            // It may hold the secrets of an earlier run, which this run can neither read nor remove.
            m_backend = Backend::File;
        } else {
            std::map<QString, QString> loaded;
            if (read.answer == KeyringAnswer::Found) {
                auto decoded = decodeSecrets(read.data);
                if (decoded)
                    loaded = std::move(*decoded);
                else
                    qCWarning(lcSecrets).noquote() << "⚠️ [Secrets] Keyring item is unreadable; starting empty";
            }
            if (QFile::exists(m_fallbackFilePath)) {
                if (auto fromFile = readFile()) {
                    qCInfo(lcSecrets).noquote() << "🔐 [Secrets] Moving secrets from the file into the keyring";
                    loaded = std::move(*fromFile);
                    m_removeFileAfterKeyringWrite = true;
                    m_fileReplacedKeyring = true;
                }
            }
            adopt(loaded);
            if (m_removeFileAfterKeyringWrite)
                writeKeyring();
        }
    }

    if (m_backend == Backend::File) {
        if (auto fromFile = readFile())
            adopt(*fromFile);
    }
    bool changedWhileLoading = false;
    {
        std::lock_guard lock(m_mutex);
        m_loaded = true;
        changedWhileLoading = std::exchange(m_changedWhileLoading, false);
    }
    if (changedWhileLoading)
        persist();
}

QCoro::Task<SecretStore::KeyringRead> SecretStore::readKeyring()
{
    auto *job = new QKeychain::ReadPasswordJob(keyringService());
    job->setAutoDelete(true); // also cleans up a job that answers after we stopped waiting
    job->setInsecureFallback(false);
    job->setKey(keyringKey());
    QPointer<QKeychain::ReadPasswordJob> guard(job);
    job->start();
    // Without a Secret Service a keyring job may never answer; start-up does not wait longer.
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, m_keyringAnswerBound);

    KeyringRead read;
    if (!finished || !guard) {
        read.answer = KeyringAnswer::Silent;
        co_return read;
    }
    switch (guard->error()) {
    case QKeychain::NoError:
        read.answer = KeyringAnswer::Found;
        read.data = guard->binaryData();
        break;
    case QKeychain::EntryNotFound:
        read.answer = KeyringAnswer::NotFound;
        break;
    case QKeychain::AccessDenied: // locked, and the student did not unlock it
    case QKeychain::AccessDeniedByUser:
        qCInfo(lcSecrets).noquote() << "🔐 [Secrets] Keyring is locked";
        read.answer = KeyringAnswer::Locked;
        break;
    default:
        qCInfo(lcSecrets).noquote() << "🔐 [Secrets] Keyring not usable:" << guard->error();
        read.answer = KeyringAnswer::Failed;
        break;
    }
    co_return read;
}

QCoro::Task<SecretStore::KeyringFound> SecretStore::reachAfter(KeyringAnswer answer)
{
    switch (answer) {
    case KeyringAnswer::Found:
        co_return KeyringFound{KeyringReach::answered, KeyringItem::present};
    case KeyringAnswer::Silent:
        co_return KeyringFound{KeyringReach::silent, KeyringItem::unknown};
    case KeyringAnswer::Locked:
    case KeyringAnswer::NotFound:
    case KeyringAnswer::Failed:
        break;
    }
    // Through libsecret, an item in a locked collection reads as "not found" once the unlock prompt
    // is dismissed (or cannot be shown); the service's own list tells, and whether a locked
    // keyring holds an item of ours at all. An error answer is told apart the same way: no bus, or
    // no keyring service on it.
    const SecretServiceProbe::Items items = co_await SecretServiceProbe::find(
        SecretServiceProbe::keychainAttributes(keyringService(), keyringKey()), m_keyringAnswerBound);
    using Probe = SecretServiceProbe::Reach;
    const KeyringItem listed = items.reach != Probe::answered ? KeyringItem::unknown
        : items.any()                                         ? KeyringItem::present
                                                              : KeyringItem::absent;
    if (answer == KeyringAnswer::Locked)
        co_return KeyringFound{KeyringReach::locked, listed};
    if (answer == KeyringAnswer::Failed) {
        switch (items.reach) {
        case Probe::noBus:
            co_return KeyringFound{KeyringReach::noBus, KeyringItem::unknown};
        case Probe::noService:
            co_return KeyringFound{KeyringReach::noService, KeyringItem::unknown};
        case Probe::answered:
        case Probe::silent:
            break;
        }
        co_return KeyringFound{KeyringReach::silent, listed};
    }
    switch (items.reach) {
    case Probe::answered:
        co_return KeyringFound{items.locked > 0 ? KeyringReach::locked : KeyringReach::answered, listed};
    case Probe::noService:
        // A keyring that is no Secret Service (KWallet through QtKeychain): its answer stands.
        co_return KeyringFound{KeyringReach::answered, KeyringItem::absent};
    case Probe::noBus:
    case Probe::silent:
        break;
    }
    co_return KeyringFound{KeyringReach::silent, KeyringItem::unknown};
}

std::optional<std::map<QString, QString>> SecretStore::readFile() const
{
    QFile file(m_fallbackFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto decoded = decodeSecrets(file.readAll());
    if (!decoded)
        qCWarning(lcSecrets).noquote() << "⚠️ [Secrets] Secrets file is unreadable; ignoring it";
    return decoded;
}

void SecretStore::adopt(const std::map<QString, QString> &loaded)
{
    std::lock_guard lock(m_mutex);
    for (const auto &[key, value] : loaded)
        m_values.try_emplace(key, value);
}

bool SecretStore::isLoaded() const
{
    return m_loaded;
}

void SecretStore::setKeyringAnswerBound(std::chrono::milliseconds bound)
{
    m_keyringAnswerBound = bound;
}

SecretStore::Backend SecretStore::backend() const
{
    return m_backend;
}

std::optional<QString> SecretStore::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

bool SecretStore::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QStringList SecretStore::keys() const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const auto &entry : m_values)
        out.append(entry.first);
    return out;
}

SecretStore::KeyringReach SecretStore::keyringReach() const
{
    return m_keyringReach;
}

bool SecretStore::keyringOutOfReach() const
{
    const KeyringReach reach = m_keyringReach;
    return reach != KeyringReach::notUsed && reach != KeyringReach::answered;
}

bool SecretStore::fileReplacedKeyringAtLoad() const
{
    return m_fileReplacedKeyring;
}

QCoro::Task<bool> SecretStore::settled(std::chrono::milliseconds bound)
{
    QPointer<SecretStore> self(this);
    // Changes made from another thread reach the keyring through this thread's queue.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const quint64 target = m_keyringWritesStarted;
    const QDeadlineTimer deadline(bound);
    while (m_keyringWritesAnswered < target && !deadline.hasExpired()) {
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        (void)co_await qCoro(this, &SecretStore::keyringWriteAnswered, remaining);
        if (!self)
            co_return false;
    }
    co_return m_keyringWritesAnswered >= target && !m_lastWriteFailed && !keyringOutOfReach();
}

QCoro::Task<SecretStore::Confirmation> SecretStore::confirmStored(std::chrono::milliseconds bound)
{
    QPointer<SecretStore> self(this);
    const QDeadlineTimer deadline(bound);
    const bool settledInTime = co_await settled(bound);
    if (!self)
        co_return Confirmation{};
    Confirmation confirmation;
    switch (m_keyringReach.load()) {
    case KeyringReach::notUsed:
        confirmation.keyring = true;
        break;
    case KeyringReach::answered:
        confirmation.keyring = settledInTime;
        if (confirmation.keyring && keys().isEmpty()) {
            // A removal through libsecret answers success while an item in a locked collection stays:
            // only the service's own list says the item is gone.
            const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
            const SecretServiceProbe::Items items = co_await SecretServiceProbe::find(
                SecretServiceProbe::keychainAttributes(keyringService(), keyringKey()), remaining);
            if (!self)
                co_return Confirmation{};
            using Probe = SecretServiceProbe::Reach;
            // A keyring that is no Secret Service (KWallet through QtKeychain) answered for itself.
            confirmation.keyring = (items.reach == Probe::answered && !items.any()) || items.reach == Probe::noService;
        }
        break;
    case KeyringReach::noBus:
    case KeyringReach::noService:
        break;
    case KeyringReach::locked:
    case KeyringReach::silent:
    case KeyringReach::refusedWrite: {
        // Out of reach, it has removed nothing; but where the service's own list holds no item
        // of ours at all (locked ones included), nothing of ours is left in it.
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        const SecretServiceProbe::Items items = co_await SecretServiceProbe::find(
            SecretServiceProbe::keychainAttributes(keyringService(), keyringKey()), remaining);
        if (!self)
            co_return Confirmation{};
        confirmation.keyring = items.reach == SecretServiceProbe::Reach::answered && !items.any();
        break;
    }
    }
    // Where the secrets live in the file it is written again from memory (removed when none is
    // left); anywhere else no copy of them may stay in it.
    if (m_backend == Backend::File)
        confirmation.file = writeFile().has_value();
    else
        confirmation.file = AtomicFile::remove(m_fallbackFilePath).has_value();
    co_return confirmation;
}

StorageResult SecretStore::setValue(const QString &key, const QString &value)
{
    return change({{key, value}});
}

StorageResult SecretStore::setValues(const std::map<QString, QString> &values)
{
    std::map<QString, std::optional<QString>> updates;
    for (const auto &[key, value] : values)
        updates.emplace(key, value);
    return change(updates);
}

StorageResult SecretStore::remove(const QString &key)
{
    return removeAll({key});
}

StorageResult SecretStore::removeAll(const QStringList &keys)
{
    std::map<QString, std::optional<QString>> updates;
    for (const QString &key : keys)
        updates.emplace(key, std::nullopt);
    return change(updates);
}

StorageResult SecretStore::forget(const QStringList &keys)
{
    std::map<QString, std::optional<QString>> updates;
    for (const QString &key : keys)
        updates.emplace(key, std::nullopt);
    return change(updates, true);
}

StorageResult SecretStore::change(const std::map<QString, std::optional<QString>> &updates, bool evenIfUnsaved)
{
    QStringList changedKeys;
    bool queueKeyringWrite = false;
    {
        std::lock_guard order(m_fileMutex);
        std::unique_lock lock(m_mutex);
        std::map<QString, QString> next = m_values;
        for (const auto &[key, value] : updates) {
            const auto found = next.find(key);
            if (value) {
                if (found != next.end() && found->second == *value)
                    continue;
                next[key] = *value;
            } else {
                if (found == next.end())
                    continue;
                next.erase(found);
            }
            changedKeys.append(key);
        }
        if (changedKeys.isEmpty())
            return {};
        if (!m_loaded) {
            // Writing before the stored secrets are in memory would replace them with this change
            // alone; the write waits for the end of loading instead.
            m_values = std::move(next);
            m_changedWhileLoading = true;
        } else {
            switch (m_backend.load()) {
            case Backend::Memory:
                m_values = std::move(next);
                break;
            case Backend::File: {
                lock.unlock(); // readers go on while the file is written
                auto written = writeFileWith(next);
                if (!written) {
                    qCWarning(lcSecrets).noquote() << "⚠️ [Secrets] Not saved:" << storageErrorMessage(written.error());
                    QMetaObject::invokeMethod(this, [this, error = written.error()] { Q_EMIT writeFailed(error); },
                                              Qt::AutoConnection);
                    if (!evenIfUnsaved)
                        return written;
                    lock.lock();
                    m_values = std::move(next);
                    lock.unlock();
                    for (const QString &key : std::as_const(changedKeys))
                        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::AutoConnection);
                    return written;
                }
                lock.lock();
                m_values = std::move(next);
                break;
            }
            case Backend::Keyring:
                m_values = std::move(next);
                queueKeyringWrite = true;
                break;
            }
        }
    }
    // Keyring jobs belong to the store's thread; a change from a worker is queued there.
    if (queueKeyringWrite)
        QMetaObject::invokeMethod(this, &SecretStore::writeKeyring, Qt::AutoConnection);
    for (const QString &key : std::as_const(changedKeys))
        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::AutoConnection);
    return {};
}

std::string SecretStore::serialize(const std::map<QString, QString> &values)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto &[key, value] : values)
        object[key.toStdString()] = value.toStdString();
    return object.dump();
}

std::string SecretStore::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return serialize(m_values);
}

void SecretStore::persist()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_loaded) {
            m_changedWhileLoading = true;
            return;
        }
    }
    switch (m_backend.load()) {
    case Backend::Memory:
        return;
    case Backend::File:
        if (auto written = writeFile(); !written)
            QMetaObject::invokeMethod(this, [this, error = written.error()] { Q_EMIT writeFailed(error); },
                                      Qt::AutoConnection);
        return;
    case Backend::Keyring:
        QMetaObject::invokeMethod(this, &SecretStore::writeKeyring, Qt::AutoConnection);
        return;
    }
}

StorageResult SecretStore::writeFile()
{
    std::lock_guard fileLock(m_fileMutex);
    std::map<QString, QString> values;
    {
        std::lock_guard lock(m_mutex);
        values = m_values;
    }
    auto written = writeFileWith(values);
    if (!written)
        qCWarning(lcSecrets).noquote() << "⚠️ [Secrets]" << storageErrorMessage(written.error());
    return written;
}

StorageResult SecretStore::writeFileWith(const std::map<QString, QString> &values)
{
    if (!values.empty())
        return AtomicFile::write(m_fallbackFilePath, QByteArray::fromStdString(serialize(values)), AtomicFile::OwnerOnly);
    // No secret left: no file that says there were some.
    return AtomicFile::remove(m_fallbackFilePath);
}

void SecretStore::writeKeyring()
{
    if (m_backend != Backend::Keyring) {
        persist();
        return;
    }
    // One job per change, each with the values of its moment: QtKeychain runs jobs one at a time
    // in the order they were started, and a job outlives this store, so a change made just before
    // quitting is written too. With no secret left the item itself goes.
    bool empty = false;
    {
        std::lock_guard lock(m_mutex);
        empty = m_values.empty();
    }
    QKeychain::Job *job = nullptr;
    if (empty) {
        job = new QKeychain::DeletePasswordJob(keyringService());
    } else {
        auto *write = new QKeychain::WritePasswordJob(keyringService());
        write->setBinaryData(QByteArray::fromStdString(snapshot()));
        job = write;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(keyringKey());
    ++m_keyringWritesStarted;
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *finished) {
        const QKeychain::Error error = finished->error();
        ++m_keyringWritesAnswered;
        // Removing an item that is not there leaves what was asked for.
        keyringWriteFinished(error == QKeychain::NoError
                                 || (error == QKeychain::EntryNotFound && qobject_cast<QKeychain::DeletePasswordJob *>(finished)),
                             error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser);
        Q_EMIT keyringWriteAnswered();
    });
    job->start();
}

void SecretStore::keyringWriteFinished(bool succeeded, bool refusedAsLocked)
{
    if (!succeeded) {
        if (m_backend == Backend::Keyring) {
            qCWarning(lcSecrets).noquote() << "⚠️ [Secrets] Keyring write failed; keeping secrets in the owner-only file";
            m_backend = Backend::File;
            // It keeps what it last took, which may be more than memory holds now.
            m_keyringReach = refusedAsLocked ? KeyringReach::locked : KeyringReach::refusedWrite;
            m_removeFileAfterKeyringWrite = false;
            auto written = writeFile();
            m_lastWriteFailed = !written;
            if (!written)
                Q_EMIT writeFailed(written.error());
        }
        return;
    }
    m_lastWriteFailed = false;
    // The file may go once the keyring holds everything that was in it.
    if (m_removeFileAfterKeyringWrite && m_backend == Backend::Keyring) {
        m_removeFileAfterKeyringWrite = false;
        QFile::remove(m_fallbackFilePath);
    }
}
