#include "Platform/SecretStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QFile>
#include <QMetaObject>
#include <nlohmann/json.hpp>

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
{
}

QCoro::Task<void> SecretStore::load()
{
    // TODO(keyring): read the keyring item first; until then the keyring backend uses the file.
    if (m_backend == Backend::Keyring)
        m_backend = Backend::File;
    if (m_backend == Backend::File) {
        QFile file(m_fallbackFilePath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            std::lock_guard lock(m_mutex);
            if (parsed.is_object()) {
                for (auto it = parsed.begin(); it != parsed.end(); ++it) {
                    if (it->is_string())
                        m_values[QString::fromStdString(it.key())] = QString::fromStdString(it->get<std::string>());
                }
            }
        }
    }
    m_loaded = true;
    co_return;
}

bool SecretStore::isLoaded() const
{
    return m_loaded;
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

void SecretStore::setValue(const QString &key, const QString &value)
{
    {
        std::lock_guard lock(m_mutex);
        m_values[key] = value;
    }
    persist();
    QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::AutoConnection);
}

void SecretStore::remove(const QString &key)
{
    removeAll({key});
}

void SecretStore::removeAll(const QStringList &keys)
{
    QStringList removed;
    {
        std::lock_guard lock(m_mutex);
        for (const QString &key : keys) {
            if (m_values.erase(key) > 0)
                removed.append(key);
        }
    }
    if (removed.isEmpty())
        return;
    persist();
    for (const QString &key : removed)
        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::AutoConnection);
}

void SecretStore::persist()
{
    if (m_backend == Backend::Memory)
        return;
    nlohmann::json object = nlohmann::json::object();
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[key, value] : m_values)
            object[key.toStdString()] = value.toStdString();
    }
    auto written = AtomicFile::write(m_fallbackFilePath, QByteArray::fromStdString(object.dump()),
                                     AtomicFile::OwnerOnly);
    if (!written)
        qCWarning(lcSecrets).noquote() << "⚠️ [Secrets]" << AtomicFile::message(written.error());
}
