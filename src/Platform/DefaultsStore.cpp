// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/DefaultsStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QFile>
#include <QMetaObject>

#include <charconv>
#include <cmath>

// Holds the settings in memory as one JSON object read once from the file, and writes every change
// to disk before memory takes it. Each setter goes through setValues or removeAll, which change a
// copy under m_mutex and pass it to save: an atomic owner-only write, or removal of the file once
// no key is left. Only when the save succeeds does the copy replace m_values and a `changed` per
// key get queued; otherwise `writeFailed` is queued. The typed getters all read through json() and
// return nothing for a missing key or another JSON type.
VEMPARISTO_LOG_CATEGORY(lcDefaults, "com.vemparisto.platform", "Defaults")

namespace {
// Function-local statics are made on first call; the slot is only touched under standardMutex.
std::unique_ptr<DefaultsStore> &standardSlot()
{
    static std::unique_ptr<DefaultsStore> store;
    return store;
}
std::mutex &standardMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string keyOf(const QString &key)
{
    return key.toStdString();
}
} // namespace

// The lock makes two threads' first calls build a single store; a reference returned earlier still
// refers to a store that setStandardForTesting has since replaced and destroyed.
DefaultsStore &DefaultsStore::standard()
{
    std::lock_guard lock(standardMutex());
    auto &slot = standardSlot();
    if (!slot)
        slot = std::make_unique<DefaultsStore>(Paths::configPath(QStringLiteral("settings.json")));
    return *slot;
}

void DefaultsStore::setStandardForTesting(std::unique_ptr<DefaultsStore> store)
{
    std::lock_guard lock(standardMutex());
    standardSlot() = std::move(store);
}

DefaultsStore::DefaultsStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    load();
}

// A missing or unopenable file leaves m_values the empty object. Parsing without exceptions yields
// a discarded value on bad JSON, which is not an object, so a top-level array or number is also
// moved aside.
void DefaultsStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults).noquote() << "⚠️ [Defaults] Settings file could not be read; starting empty";
        return;
    }
    const QByteArray bytes = file.readAll();
    auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_object()) {
        m_values = std::move(parsed);
    } else {
        // Keep the unreadable file aside instead of overwriting what the student had.
        qCWarning(lcDefaults).noquote() << "⚠️ [Defaults] Settings file is not valid JSON; kept as .corrupt";
        // QFile::rename does not overwrite, so an older .corrupt copy is removed first.
        QFile::remove(m_filePath + QStringLiteral(".corrupt"));
        QFile::rename(m_filePath, m_filePath + QStringLiteral(".corrupt"));
    }
}

StorageResult DefaultsStore::save(const nlohmann::json &values) const
{
    // A store emptied (a deletion's last step) has no file: one removal, so that a kill leaves
    // either what was there or nothing, never an empty file that nothing would remove.
    if (values.empty()) {
        auto removed = AtomicFile::remove(m_filePath);
        if (!removed)
            qCWarning(lcDefaults).noquote() << "⚠️ [Defaults] Emptied settings not removed:" << storageErrorMessage(removed.error());
        return removed;
    }
    // Two-space indentation keeps the file readable by hand.
    const std::string text = values.dump(2);
    auto written = AtomicFile::write(m_filePath, QByteArray::fromStdString(text), AtomicFile::OwnerOnly);
    if (!written)
        qCWarning(lcDefaults).noquote() << "⚠️ [Defaults] Settings not saved:" << storageErrorMessage(written.error());
    return written;
}

void DefaultsStore::reportFailure(StorageError error)
{
    // AutoConnection with a functor runs the emit directly on the store's own thread and queues it
    // from any other thread.
    QMetaObject::invokeMethod(this, [this, error] { Q_EMIT writeFailed(error); }, Qt::AutoConnection);
}

// Keys whose stored value already equals the new one are skipped, and a key given twice keeps the
// later value but is reported once; when nothing differs nothing is written and success is
// returned. Signals go out after the lock is released, so a slot that calls back into the store
// cannot block on this non-recursive mutex.
StorageResult DefaultsStore::setValues(std::vector<std::pair<QString, nlohmann::json>> values)
{
    QStringList changedKeys;
    {
        std::lock_guard lock(m_mutex);
        // The change is made on a copy and takes effect only once the file holds it.
        nlohmann::json next = m_values;
        for (auto &[key, value] : values) {
            auto found = next.find(keyOf(key));
            if (found != next.end() && *found == value)
                continue;
            next[keyOf(key)] = std::move(value);
            if (!changedKeys.contains(key))
                changedKeys.append(key);
        }
        if (changedKeys.isEmpty())
            return {};
        if (auto written = save(next); !written) {
            reportFailure(written.error());
            return written;
        }
        m_values = std::move(next);
    }
    for (const QString &key : std::as_const(changedKeys))
        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::AutoConnection);
    return {};
}

// The value is copied out under the lock, so a later change does not alter what the caller holds.
std::optional<nlohmann::json> DefaultsStore::json(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_values.find(keyOf(key));
    if (found == m_values.end())
        return std::nullopt;
    return *found;
}

std::optional<QString> DefaultsStore::string(const QString &key) const
{
    auto value = json(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> DefaultsStore::boolean(const QString &key) const
{
    auto value = json(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> DefaultsStore::integer(const QString &key) const
{
    auto value = json(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<qint64>();
}

std::optional<double> DefaultsStore::number(const QString &key) const
{
    auto value = json(key);
    if (!value || !value->is_number())
        return std::nullopt;
    // Integers count as numbers here and come back converted to double.
    return value->get<double>();
}

std::optional<QStringList> DefaultsStore::stringList(const QString &key) const
{
    auto value = json(key);
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList list;
    // One non-string element makes the whole list missing: ["a", 1] gives nothing rather than
    // ["a"].
    for (const auto &element : *value) {
        if (!element.is_string())
            return std::nullopt;
        list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

bool DefaultsStore::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(keyOf(key));
}

// nlohmann's default object is a std::map, so keys come back sorted.
QStringList DefaultsStore::keys() const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        result.append(QString::fromStdString(it.key()));
    return result;
}

StorageResult DefaultsStore::setString(const QString &key, const QString &value)
{
    return setValues({{key, value.toStdString()}});
}

StorageResult DefaultsStore::setBoolean(const QString &key, bool value)
{
    return setValues({{key, value}});
}

StorageResult DefaultsStore::setInteger(const QString &key, qint64 value)
{
    return setValues({{key, static_cast<std::int64_t>(value)}});
}

StorageResult DefaultsStore::setJson(const QString &key, const nlohmann::json &value)
{
    return setValues({{key, value}});
}

StorageResult DefaultsStore::setNumber(const QString &key, double value)
{
    if (!std::isfinite(value))
        return {}; // JSON has no NaN or infinity; ignoring it keeps the file readable
    return setValues({{key, value}});
}

StorageResult DefaultsStore::setStringList(const QString &key, const QStringList &value)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &element : value)
        array.push_back(element.toStdString());
    return setValues({{key, std::move(array)}});
}

// All pairs go through one setValues call, so they reach the file in a single write.
StorageResult DefaultsStore::setStrings(const QList<std::pair<QString, QString>> &values)
{
    std::vector<std::pair<QString, nlohmann::json>> converted;
    converted.reserve(size_t(values.size()));
    for (const auto &[key, value] : values)
        converted.emplace_back(key, value.toStdString());
    return setValues(std::move(converted));
}

StorageResult DefaultsStore::remove(const QString &key)
{
    return removeAll({key});
}

// Keys not present are ignored; when the last key goes, `next` is empty and save removes the file.
StorageResult DefaultsStore::removeAll(const QStringList &keys)
{
    QStringList removed;
    {
        std::lock_guard lock(m_mutex);
        nlohmann::json next = m_values;
        for (const QString &key : keys) {
            if (next.erase(keyOf(key)) > 0)
                removed.append(key);
        }
        if (removed.isEmpty())
            return {};
        if (auto written = save(next); !written) {
            reportFailure(written.error());
            return written;
        }
        m_values = std::move(next);
    }
    for (const QString &key : std::as_const(removed))
        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::AutoConnection);
    return {};
}

// Without a precision, to_chars gives the shortest text that reads back as the same double. For
// example, 1700000000 becomes "1700000000" and then "1700000000.0"; 0.1 stays "0.1"; 0.00001 is
// below 1e-4 and so comes out in exponent form. Magnitudes from 9007199254740992 (2^53) upward are
// also written in exponent form.
QString DefaultsStore::formatDecimal(double value)
{
    if (!std::isfinite(value))
        return {};
    // Plain digits across the range of whole numbers a double holds exactly (expiry times are
    // ~1.7e9 and must read "1700000000.0", not "1.7e+09"); exponent form only for the very large
    // and the very small, where plain digits would run to hundreds of characters.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    if (error != std::errc())
        return {};
    QString text = QString::fromLatin1(buffer, end - buffer);
    // Only fixed output gets ".0"; scientific text never does, since `plain` is false there.
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// from_chars skips no whitespace and takes no leading "+", so " 1" and "+1" are missing. "1e400"
// overflows and fails, and "inf" or "nan" parse but are rejected as not finite. "1700000000.0"
// gives 1700000000.
std::optional<double> DefaultsStore::parseDecimal(const QString &text)
{
    const std::string bytes = text.toStdString();
    if (bytes.empty())
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (error != std::errc() || end != bytes.data() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
