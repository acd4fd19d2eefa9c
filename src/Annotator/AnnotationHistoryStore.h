// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Annotator/AnnotationHistoryEntry.h"
#include "Platform/StorageError.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <expected>

// The annotation runs kept on disk, newest first: one file per run in one folder. Reading the
// folder at creation skips files that cannot be read and leaves them where they are.
//
// As a list model it feeds the history sheet (one row per entry).
class AnnotationHistoryStore : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The annotator's view model holds the history.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString storageSizeText READ storageSizeText NOTIFY storageChanged)

public:
    enum Role {
        FileNameRole = Qt::UserRole + 1,
        ProviderRole,
        StyleNameRole,
        DateTextRole,
        AnnotationCountRole,
        HasDocumentRole, // the entry remembers a PDF that is still where it was
        ModelRole,       // the model that wrote the notes
    };

    static inline const QString folderName = QStringLiteral("annotation_history");
    // "<data folder>/annotation_history"
    static QString defaultDirectory();

    explicit AnnotationHistoryStore(QString directory, QObject *parent = nullptr);

    const QString &directory() const { return m_directory; }
    const QList<AnnotationHistoryEntry> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }

    // The entry's file, written whole and atomically (owner-only) into the folder. Pure file work:
    // callable from any thread.
    static StorageResult writeEntry(const QString &directory, const AnnotationHistoryEntry &entry);
    // Lists `entry` at the front; its file must already be on disk.
    void insertSaved(const AnnotationHistoryEntry &entry);

    Q_INVOKABLE void deleteEntry(const QUuid &id);
    Q_INVOKABLE void deleteEntryAt(int row);
    Q_INVOKABLE void clearAll();

    // The size of everything directly in the folder: "1023 B", "1.0 KB", "1.0 MB" (always a full
    // stop, whatever the locale). Computed on every read.
    QString storageSizeText() const;
    static QString formatSize(qint64 bytes);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    // Files were added or removed: storageSizeText may read differently.
    void storageChanged();

private:
    void load();
    void removeFile(const QUuid &id) const;

    QString m_directory;
    QList<AnnotationHistoryEntry> m_entries;
};
