// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationHistoryStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/TimeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

VEMPARISTO_LOG_CATEGORY(lcAnnotationHistory, "com.vemparisto.canvas", "AnnotationHistory")

QString AnnotationHistoryStore::defaultDirectory()
{
    return Paths::dataDir() + QLatin1Char('/') + folderName;
}

AnnotationHistoryStore::AnnotationHistoryStore(QString directory, QObject *parent)
    : QAbstractListModel(parent)
    , m_directory(std::move(directory))
{
    load();
}

void AnnotationHistoryStore::load()
{
    const QDir folder(m_directory);
    const QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    QList<AnnotationHistoryEntry> loaded;
    for (const QString &name : names) {
        if (!AnnotationHistoryEntry::isHistoryFileName(name))
            continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto entry = AnnotationHistoryEntry::decoded(file.readAll());
        if (!entry) {
            qCWarning(lcAnnotationHistory).noquote() << "⚠️ [AnnotationHistory] Skipped an unreadable entry:" << name;
            continue;
        }
        loaded.append(*entry);
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const AnnotationHistoryEntry &a, const AnnotationHistoryEntry &b) { return a.date > b.date; });
    m_entries = std::move(loaded);
}

StorageResult AnnotationHistoryStore::writeEntry(const QString &directory, const AnnotationHistoryEntry &entry)
{
    if (const StorageResult made = Paths::makePrivatePath(directory); !made)
        return made;
    return AtomicFile::write(directory + u'/' + AnnotationHistoryEntry::fileNameFor(entry.id), entry.encoded());
}

void AnnotationHistoryStore::insertSaved(const AnnotationHistoryEntry &entry)
{
    beginInsertRows({}, 0, 0);
    m_entries.prepend(entry);
    endInsertRows();
    Q_EMIT countChanged();
    Q_EMIT storageChanged();
}

void AnnotationHistoryStore::removeFile(const QUuid &id) const
{
    QFile::remove(m_directory + u'/' + AnnotationHistoryEntry::fileNameFor(id)); // a file already gone is fine
}

void AnnotationHistoryStore::deleteEntry(const QUuid &id)
{
    removeFile(id);
    const bool listed = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                    [&](const AnnotationHistoryEntry &entry) { return entry.id == id; });
    if (listed) {
        beginResetModel();
        m_entries.removeIf([&](const AnnotationHistoryEntry &entry) { return entry.id == id; });
        endResetModel();
        Q_EMIT countChanged();
    }
    Q_EMIT storageChanged();
}

void AnnotationHistoryStore::deleteEntryAt(int row)
{
    if (row >= 0 && row < m_entries.size())
        deleteEntry(m_entries.at(row).id);
}

void AnnotationHistoryStore::clearAll()
{
    if (m_entries.isEmpty())
        return;
    for (const AnnotationHistoryEntry &entry : std::as_const(m_entries))
        removeFile(entry.id);
    beginResetModel();
    m_entries.clear();
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT storageChanged();
}

QString AnnotationHistoryStore::storageSizeText() const
{
    qint64 total = 0;
    const QDir folder(m_directory);
    if (folder.exists()) {
        const QFileInfoList items =
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &item : items) {
            if (item.isFile())
                total += item.size();
        }
    }
    return formatSize(total);
}

QString AnnotationHistoryStore::formatSize(qint64 bytes)
{
    // The C locale: one decimal and a full stop wherever the student lives.
    const QLocale c = QLocale::c();
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return c.toString(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return c.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

int AnnotationHistoryStore::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AnnotationHistoryStore::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const AnnotationHistoryEntry &entry = m_entries.at(index.row());
    switch (role) {
    case FileNameRole:
        return entry.fileName;
    case ProviderRole:
        return entry.provider;
    case ModelRole:
        return entry.modelText();
    case StyleNameRole:
        return AnnotationStyles::displayName(AnnotationStyles::fromRawValue(entry.style).value_or(AnnotationStyle::student));
    case DateTextRole:
        return TimeText::dateAndTime(entry.date.toLocalTime());
    case AnnotationCountRole:
        return qint64(entry.annotationCount);
    case HasDocumentRole: {
        const auto path = entry.pdfBookmark ? AnnotationHistoryEntry::pathOfBookmark(*entry.pdfBookmark) : std::nullopt;
        return path && QFileInfo(*path).isFile();
    }
    }
    return {};
}

QHash<int, QByteArray> AnnotationHistoryStore::roleNames() const
{
    return {{FileNameRole, "fileName"},
            {ProviderRole, "provider"},
            {ModelRole, "notesModel"},
            {StyleNameRole, "styleName"},
            {DateTextRole, "dateText"},
            {AnnotationCountRole, "annotationCount"},
            {HasDocumentRole, "hasDocument"}};
}
