// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/CanvasWebviewTimeStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcWebviewTime, "com.vemparisto.analytics", "WebviewTime")

using nlohmann::json;

struct CanvasWebviewTimeStore::Snapshot
{
    bool fileExists = false;
    bool unreadable = false; // the file or one of its two values could not be read
    QByteArray raw;
    json document = json::object();
    std::optional<QList<FocusSessionEntry>> entries; // none when absent or unreadable
    bool entriesStored = false;
    QMap<QString, double> totals;
};

namespace {

std::optional<qint64> optionalId(const json &object, const char *key, bool &ok)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<qint64>();
}

std::optional<QList<FocusSessionEntry>> decodeEntries(const json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QList<FocusSessionEntry> entries;
    entries.reserve(qsizetype(value.size()));
    for (const json &element : value) {
        if (!element.is_object())
            return std::nullopt;
        const auto date = element.find("date");
        const auto duration = element.find("duration");
        const auto timestamp = element.find("timestamp");
        if (date == element.end() || !date->is_string() || duration == element.end() || !duration->is_number()
            || timestamp == element.end() || !timestamp->is_number())
            return std::nullopt;
        bool ok = true;
        FocusSessionEntry entry;
        entry.date = QString::fromStdString(date->get<std::string>());
        entry.duration = duration->get<double>();
        entry.timestamp = timestamp->get<double>();
        entry.assignmentId = optionalId(element, "assignmentId", ok);
        entry.courseId = optionalId(element, "courseId", ok);
        if (!ok)
            return std::nullopt;
        entries.append(std::move(entry));
    }
    return entries;
}

std::optional<json> encodeEntries(const QList<FocusSessionEntry> &entries)
{
    json array = json::array();
    for (const FocusSessionEntry &entry : entries) {
        if (!std::isfinite(entry.duration) || !std::isfinite(entry.timestamp))
            return std::nullopt;
        json object{{"date", entry.date.toStdString()}, {"duration", entry.duration}};
        if (entry.assignmentId)
            object["assignmentId"] = *entry.assignmentId;
        if (entry.courseId)
            object["courseId"] = *entry.courseId;
        object["timestamp"] = entry.timestamp;
        array.push_back(std::move(object));
    }
    return array;
}

std::optional<QMap<QString, double>> decodeTotals(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    QMap<QString, double> totals;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_number())
            return std::nullopt;
        totals.insert(QString::fromStdString(it.key()), it.value().get<double>());
    }
    return totals;
}

json encodeTotals(const QMap<QString, double> &totals)
{
    json object = json::object();
    for (auto it = totals.begin(); it != totals.end(); ++it)
        object[it.key().toStdString()] = it.value();
    return object;
}

double secondsSince1970(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

CanvasWebviewTimeStore &CanvasWebviewTimeStore::shared()
{
    static CanvasWebviewTimeStore *instance = [] {
        auto *store = new CanvasWebviewTimeStore;
        store->migrateLegacyTotals();
        return store;
    }();
    return *instance;
}

CanvasWebviewTimeStore::CanvasWebviewTimeStore(QString filePath, Clock clock)
    : m_filePath(std::move(filePath)), m_clock(std::move(clock))
{
}

QString CanvasWebviewTimeStore::filePath() const
{
    return m_filePath.isEmpty() ? Paths::dataPath(fileName) : m_filePath;
}

QDateTime CanvasWebviewTimeStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString CanvasWebviewTimeStore::dayKey(const QDate &date)
{
    // Four-digit year, two-digit month and day, whatever the locale's digits.
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

std::optional<QDate> CanvasWebviewTimeStore::parseDayKey(const QString &key)
{
    const QDate date = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid() || dayKey(date) != key)
        return std::nullopt;
    return date;
}

CanvasWebviewTimeStore::Snapshot CanvasWebviewTimeStore::read() const
{
    Snapshot snapshot;
    QFile file(filePath());
    if (!file.exists())
        return snapshot;
    snapshot.fileExists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        snapshot.unreadable = true;
        return snapshot;
    }
    snapshot.raw = file.readAll();
    json document = json::parse(snapshot.raw.constBegin(), snapshot.raw.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        snapshot.unreadable = true;
        return snapshot;
    }
    if (const auto it = document.find(entriesUDKey.toStdString()); it != document.end()) {
        snapshot.entriesStored = true;
        snapshot.entries = decodeEntries(*it);
        if (!snapshot.entries)
            snapshot.unreadable = true;
    }
    if (const auto it = document.find(legacyUDKey.toStdString()); it != document.end()) {
        if (auto totals = decodeTotals(*it))
            snapshot.totals = std::move(*totals);
        else
            snapshot.unreadable = true;
    }
    snapshot.document = std::move(document);
    return snapshot;
}

StorageResult CanvasWebviewTimeStore::write(const Snapshot &snapshot)
{
    const QString path = filePath();
    if (snapshot.unreadable && snapshot.fileExists) {
        // Keep what could not be read before anything replaces it.
        const QFileInfo info(path);
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
        const QString aside = info.dir().filePath(info.completeBaseName() + QStringLiteral(".unreadable-") + stamp
                                                  + QStringLiteral(".") + info.suffix());
        QByteArray raw = snapshot.raw;
        if (raw.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                raw = file.readAll();
            else
                return std::unexpected(StorageError::permissionDenied);
        }
        if (auto kept = AtomicFile::write(aside, raw); !kept)
            return kept;
        qCWarning(lcWebviewTime).noquote() << "⚠️ [WebviewTime] Kept an unreadable study-time file aside as"
                                           << QFileInfo(aside).fileName();
    }
    return AtomicFile::write(path, QByteArray::fromStdString(snapshot.document.dump()));
}

StorageResult CanvasWebviewTimeStore::record(std::optional<qint64> assignmentId, std::optional<qint64> courseId,
                                             const QDateTime &date, double duration)
{
    if (!(duration >= minimumDuration) || !std::isfinite(duration))
        return {};
    const QString key = dayKey(date.toLocalTime().date());
    Snapshot snapshot = read();
    QList<FocusSessionEntry> entries = snapshot.entries.value_or(QList<FocusSessionEntry>{});
    entries.append({key, duration, assignmentId, courseId, secondsSince1970(date)});
    const auto encoded = encodeEntries(entries);
    if (!encoded)
        return std::unexpected(StorageError::other);
    snapshot.totals[key] += duration;
    if (snapshot.unreadable && !snapshot.document.is_object())
        snapshot.document = json::object();
    snapshot.document[entriesUDKey.toStdString()] = *encoded;
    snapshot.document[legacyUDKey.toStdString()] = encodeTotals(snapshot.totals);
    if (auto written = write(snapshot); !written) {
        qCWarning(lcWebviewTime).noquote() << "❌ [WebviewTime] Could not record study time:"
                                           << storageErrorMessage(written.error());
        return written;
    }
    qCInfo(lcWebviewTime).noquote() << QStringLiteral("⏱ [WebviewTime] Recorded %1s on %2 (assignment: %3)")
                                           .arg(QString::number(duration, 'f', 0), key,
                                                assignmentId ? QString::number(*assignmentId)
                                                             : QStringLiteral("none"));
    return {};
}

QList<FocusSessionEntry> CanvasWebviewTimeStore::loadEntries() const
{
    return read().entries.value_or(QList<FocusSessionEntry>{});
}

StorageResult CanvasWebviewTimeStore::saveEntries(const QList<FocusSessionEntry> &entries)
{
    const auto encoded = encodeEntries(entries);
    if (!encoded)
        return std::unexpected(StorageError::other);
    Snapshot snapshot = read();
    if (snapshot.unreadable && !snapshot.document.is_object())
        snapshot.document = json::object();
    snapshot.document[entriesUDKey.toStdString()] = *encoded;
    return write(snapshot);
}

QMap<QString, double> CanvasWebviewTimeStore::loadDayTotals() const
{
    return read().totals;
}

double CanvasWebviewTimeStore::todayTotal() const
{
    return loadDayTotals().value(dayKey(now().toLocalTime().date()), 0.0);
}

double CanvasWebviewTimeStore::weekTotal() const
{
    const QDate today = now().toLocalTime().date();
    const int firstWeekday = int(QLocale().firstDayOfWeek());
    const int back = (today.dayOfWeek() - firstWeekday + 7) % 7;
    const QDate weekStart = today.addDays(-back);
    double total = 0;
    const QMap<QString, double> totals = loadDayTotals();
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        const auto day = parseDayKey(it.key());
        if (day && *day >= weekStart)
            total += it.value();
    }
    return total;
}

void CanvasWebviewTimeStore::migrateLegacyTotals()
{
    const Snapshot snapshot = read();
    // Any stored entries value, even an empty or unreadable one, means the conversion has run.
    if (snapshot.entriesStored || snapshot.totals.isEmpty())
        return;
    QList<FocusSessionEntry> entries;
    for (auto it = snapshot.totals.begin(); it != snapshot.totals.end(); ++it) {
        const auto day = parseDayKey(it.key());
        if (!day)
            continue;
        entries.append({it.key(), it.value(), std::nullopt, std::nullopt, secondsSince1970(day->startOfDay())});
    }
    if (!saveEntries(entries))
        return;
    qCInfo(lcWebviewTime).noquote()
        << QStringLiteral("🔄 [WebviewTime] Migrated %1 legacy day entries to structured format").arg(entries.size());
}
