// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "StudyTools/StudyToolHistoryEntry.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

class StudyToolHistoryStore;

namespace HistoryText {

struct CourseGroup
{
    QString courseName;
    QList<StudyToolHistoryEntry> entries;
};

// Sections by course, in the order of each course's newest entry; names compared exactly.
QList<CourseGroup> groupByCourse(const QList<StudyToolHistoryEntry> &entries);
// "3.0 × 5.0 in · 2-sided" for cards; "A, B + 3 more" for the rest.
QString detailLine(const StudyToolHistoryEntry &entry);
// "book.pages", "checkmark.square", "note.text".
QString toolSymbol(AIStudyTool tool);

} // namespace HistoryText

// The History tab: the store's entries as one list of course headers and entry rows, the
// selected entry, and the delete, clear and copy actions.
class HistoryController : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
    Q_PROPERTY(QString selectedEntryId READ selectedEntryIdText WRITE selectEntry NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTool READ selectedTool NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedSymbol READ selectedSymbol NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedContent READ selectedContent NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedCourseName READ selectedCourseName NOTIFY selectionChanged)
    Q_PROPERTY(QDateTime selectedTimestamp READ selectedTimestamp NOTIFY selectionChanged)
    Q_PROPERTY(QStringList selectedMaterialTitles READ selectedMaterialTitles NOTIFY selectionChanged)
    Q_PROPERTY(double selectedCardWidth READ selectedCardWidth NOTIFY selectionChanged)
    Q_PROPERTY(double selectedCardHeight READ selectedCardHeight NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedDoubleSided READ selectedDoubleSided NOTIFY selectionChanged)
    // Why the last change to the history could not be written; empty once a later one was.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        EntryIdRole,
        CourseNameRole,
        ToolRole,
        SymbolRole,
        DetailLineRole,
        TimestampRole,
        IsSelectedRole,
    };

    // The shared store unless one is given.
    explicit HistoryController(QObject *parent = nullptr);
    explicit HistoryController(StudyToolHistoryStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int entryCount() const;
    const std::optional<QUuid> &selectedEntryId() const { return m_selectedId; }
    QString selectedEntryIdText() const;
    void selectEntry(const QString &id);
    bool hasSelection() const { return selectedEntry() != nullptr; }
    const StudyToolHistoryEntry *selectedEntry() const;
    QString selectedTool() const;
    QString selectedSymbol() const;
    QString selectedContent() const;
    QString selectedCourseName() const;
    QDateTime selectedTimestamp() const;
    QStringList selectedMaterialTitles() const;
    double selectedCardWidth() const;
    double selectedCardHeight() const;
    bool selectedDoubleSided() const;

    Q_INVOKABLE void selectFirstEntryIfNeeded();
    Q_INVOKABLE void deleteEntry(const QString &id);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void copyContent(const QString &id) const;
    // "This will permanently delete all 12 saved outputs."
    Q_INVOKABLE QString clearMessage() const;

    QString saveError() const { return m_saveError; }

Q_SIGNALS:
    void entriesChanged();
    void selectionChanged();
    void saveErrorChanged();

private:
    struct Row
    {
        bool header = false;
        QString courseName;
        StudyToolHistoryEntry entry;
    };
    void rebuild();
    void setSelected(std::optional<QUuid> id);

    QPointer<StudyToolHistoryStore> m_store;
    QList<Row> m_rows;
    std::optional<QUuid> m_selectedId;
    QString m_saveError;
};
