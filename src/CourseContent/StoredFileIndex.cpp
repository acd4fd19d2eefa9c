// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/StoredFileIndex.h"

#include "CourseContent/CourseContentStorage.h"

#include <QFile>

#include <algorithm>
#include <nlohmann/json.hpp>

StoredFileIndex StoredFileIndex::load(qint64 courseId)
{
    QFile file(CourseContentStorage::shared().courseDirectory(courseId) + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll()).value_or(StoredFileIndex());
}

std::optional<StoredFileIndex> StoredFileIndex::decode(const QByteArray &bytes)
{
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    StoredFileIndex index;
    for (const auto &[name, value] : json.items()) {
        if (!value.is_object())
            return std::nullopt;
        const auto id = value.find("id");
        if (id == value.end() || !id->is_number_integer())
            return std::nullopt;
        Entry entry{QString::fromStdString(name), id->get<qint64>(), std::nullopt, std::nullopt};
        if (const auto updated = value.find("updated_at"); updated != value.end() && updated->is_string())
            entry.updatedAt = QString::fromStdString(updated->get<std::string>());
        if (const auto size = value.find("size"); size != value.end() && size->is_number_integer())
            entry.size = size->get<qint64>();
        index.m_entries.append(std::move(entry));
    }
    return index;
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
    const Entry entry{name, file.id, file.updatedAt, file.size};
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
