// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/StoredFileIndex.h"

#include "CourseContent/CourseContentStorage.h"

#include <QFile>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// A whole number that fits a signed 64-bit integer; nothing for any other value.
std::optional<qint64> wholeNumber(const nlohmann::json &value)
{
    if (!value.is_number_integer())
        return std::nullopt;
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    return value.get<qint64>();
}

// A text value when the key is there; nothing when it is missing; an error when it is of another kind.
std::optional<std::optional<QString>> optionalText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::optional<QString>();
    if (!found->is_string())
        return std::nullopt;
    return std::optional<QString>(QString::fromStdString(found->get<std::string>()));
}

} // namespace

// An entry as it is written: an object with a whole-number id and, where present, text dates and
// names and a whole-number size. Anything else is damage (a hand edit, another program's file):
// read as a mere gap, it would have every file downloaded again in silence.
std::optional<StoredFileIndex::Entry> StoredFileIndex::entryOf(const std::string &name, const nlohmann::json &value)
{
    if (!value.is_object() || !value.contains("id"))
        return std::nullopt;
    const auto id = wholeNumber(value.at("id"));
    const auto updatedAt = optionalText(value, "updated_at");
    const auto displayName = optionalText(value, "display_name");
    if (!id || !updatedAt || !displayName)
        return std::nullopt;
    Entry entry{QString::fromStdString(name), *id, *updatedAt, std::nullopt, *displayName};
    if (const auto size = value.find("size"); size != value.end()) {
        entry.size = wholeNumber(*size);
        if (!entry.size)
            return std::nullopt;
    }
    return entry;
}

StoredFileIndex StoredFileIndex::load(qint64 courseId)
{
    return read(courseId).index;
}

StoredFileIndex::Reading StoredFileIndex::read(qint64 courseId)
{
    QFile file(CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeWhatReads(file.readAll());
}

std::optional<StoredFileIndex> StoredFileIndex::decode(const QByteArray &bytes)
{
    Reading reading = decodeWhatReads(bytes);
    if (reading.problem)
        return std::nullopt;
    return std::move(reading.index);
}

StoredFileIndex::Reading StoredFileIndex::decodeWhatReads(const QByteArray &bytes)
{
    Reading reading;
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        reading.problem = json.is_discarded() ? QStringLiteral("it is not JSON; cut short, perhaps")
                                              : QStringLiteral("it is not a JSON object");
        return reading;
    }
    qsizetype unreadable = 0;
    for (const auto &[name, value] : json.items()) {
        const auto entry = entryOf(name, value);
        if (!entry) {
            ++unreadable;
            continue;
        }
        reading.index.m_entries.append(*entry);
    }
    if (unreadable > 0)
        reading.problem = QStringLiteral("%1 of its %2 entries are not of the shape it is written in")
                              .arg(unreadable)
                              .arg(unreadable + reading.index.m_entries.size());
    return reading;
}

QByteArray StoredFileIndex::encode() const
{
    nlohmann::json json = nlohmann::json::object();
    for (const Entry &entry : m_entries) {
        nlohmann::json value;
        value["id"] = entry.fileId;
        if (entry.updatedAt)
            value["updated_at"] = entry.updatedAt->toStdString();
        if (entry.size)
            value["size"] = *entry.size;
        if (entry.displayName)
            value["display_name"] = entry.displayName->toStdString();
        json[entry.name.toStdString()] = std::move(value);
    }
    return QByteArray::fromStdString(json.dump());
}

bool StoredFileIndex::sameName(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString StoredFileIndex::alternativeName(const QString &name, qint64 fileId)
{
    const QString tag = QStringLiteral(" (") + QString::number(fileId) + QLatin1Char(')');
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return name + tag;
    return name.left(dot) + tag + name.mid(dot);
}

const StoredFileIndex::Entry *StoredFileIndex::holder(const QString &name) const
{
    for (const Entry &entry : m_entries) {
        if (sameName(entry.name, name))
            return &entry;
    }
    return nullptr;
}

std::optional<QString> StoredFileIndex::nameFor(const CanvasFile &file) const
{
    const auto canvasName = CourseContentStorage::storedName(file.filename);
    if (!canvasName)
        return std::nullopt;
    const QString alternative = alternativeName(*canvasName, file.id);
    for (const Entry &entry : m_entries) {
        if (entry.fileId == file.id && (sameName(entry.name, *canvasName) || sameName(entry.name, alternative)))
            return entry.name;
    }
    for (const QString &candidate : {*canvasName, alternative}) {
        // A name of a partial download's form would be hidden from the listing and tidied away.
        if (CourseContentStorage::isPartialDownload(candidate))
            continue;
        const Entry *taken = holder(candidate);
        if (!taken || taken->fileId == file.id)
            return candidate;
    }
    return std::nullopt;
}

bool StoredFileIndex::holdsCurrent(const QString &name, const CanvasFile &file) const
{
    const Entry *entry = holder(name);
    return entry && entry->fileId == file.id && entry->updatedAt == file.updatedAt
        && (!entry->size || entry->size == file.size);
}

std::optional<QString> StoredFileIndex::currentName(const CanvasFile &file) const
{
    for (const Entry &entry : m_entries) {
        if (entry.fileId == file.id && holdsCurrent(entry.name, file))
            return entry.name;
    }
    return std::nullopt;
}

QList<StoredFileIndex::Entry> StoredFileIndex::record(const QString &name, const CanvasFile &file)
{
    QList<Entry> displaced;
    m_entries.removeIf([&](const Entry &entry) {
        const bool sameFile = entry.fileId == file.id;
        const bool sameSlot = sameName(entry.name, name);
        if (sameFile == sameSlot && sameFile)
            return true; // the file's own entry under this name: replaced below
        if (sameFile || sameSlot) {
            displaced.append(entry);
            return true;
        }
        return false;
    });
    const Entry entry{name, file.id, file.updatedAt, file.size, file.displayName};
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), entry,
                                     [](const Entry &a, const Entry &b) { return a.name < b.name; });
    m_entries.insert(at, entry);
    return displaced;
}

std::optional<StoredFileIndex::Entry> StoredFileIndex::otherHolder(const QString &name, qint64 fileId) const
{
    const Entry *entry = holder(name);
    if (!entry || entry->fileId == fileId)
        return std::nullopt;
    return *entry;
}

std::optional<StoredFileIndex::Entry> StoredFileIndex::forget(qint64 fileId)
{
    std::optional<Entry> forgotten;
    m_entries.removeIf([&](const Entry &entry) {
        if (entry.fileId != fileId)
            return false;
        forgotten = entry;
        return true;
    });
    return forgotten;
}

bool StoredFileIndex::noteDisplayName(const CanvasFile &file)
{
    bool changed = false;
    for (Entry &entry : m_entries) {
        if (entry.fileId == file.id && entry.displayName != file.displayName) {
            entry.displayName = file.displayName;
            changed = true;
        }
    }
    return changed;
}

std::optional<QString> StoredFileIndex::displayNameOf(const QString &name) const
{
    const Entry *entry = holder(name);
    if (!entry || !entry->displayName || entry->displayName->isEmpty())
        return std::nullopt;
    return entry->displayName;
}

bool StoredFileIndex::markUnnamed()
{
    bool changed = false;
    for (Entry &entry : m_entries) {
        if (!entry.displayName) {
            entry.displayName = QString();
            changed = true;
        }
    }
    return changed;
}
