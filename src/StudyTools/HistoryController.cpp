// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/HistoryController.h"

#include "Platform/Pasteboard.h"
#include "StudyTools/StudyToolHistoryStore.h"

#include <QSet>

namespace HistoryText {

QList<CourseGroup> groupByCourse(const QList<StudyToolHistoryEntry> &entries)
{
    QList<CourseGroup> groups;
    QHash<QString, qsizetype> indexOf;
    for (const StudyToolHistoryEntry &entry : entries) {
        auto it = indexOf.constFind(entry.courseName);
        if (it == indexOf.constEnd()) {
            it = indexOf.insert(entry.courseName, groups.size());
            groups.append({entry.courseName, {}});
        }
        groups[*it].entries.append(entry);
    }
    return groups;
}

QString detailLine(const StudyToolHistoryEntry &entry)
{
    if (entry.tool == AIStudyTool::indexCard) {
        const auto size = [](const std::optional<double> &value) {
            return value ? QString::number(*value, 'f', 1) : QStringLiteral("?");
        };
        QString line = size(entry.cardWidthInches) + QStringLiteral(" × ") + size(entry.cardHeightInches)
                       + QStringLiteral(" in");
        if (entry.cardDoubleSided.value_or(false))
            line += QStringLiteral(" · 2-sided");
        return line;
    }
    QString line = entry.materialTitles.mid(0, 2).join(QStringLiteral(", "));
    if (entry.materialTitles.size() > 2)
        line += QStringLiteral(" + %1 more").arg(entry.materialTitles.size() - 2);
    return line;
}

QString toolSymbol(AIStudyTool tool)
{
    switch (tool) {
    case AIStudyTool::studyGuide:
        return QStringLiteral("book.pages");
    case AIStudyTool::practiceExam:
        return QStringLiteral("checkmark.square");
    case AIStudyTool::indexCard:
        return QStringLiteral("note.text");
    }
    return {};
}

} // namespace HistoryText

HistoryController::HistoryController(QObject *parent)
    : HistoryController(&StudyToolHistoryStore::shared(), parent)
{
}

HistoryController::HistoryController(StudyToolHistoryStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    connect(store, &StudyToolHistoryStore::entriesChanged, this, &HistoryController::rebuild);
    connect(store, &StudyToolHistoryStore::saveFailed, this, [this](const QString &message) {
        m_saveError = QStringLiteral("History could not be saved: ") + message;
        Q_EMIT saveErrorChanged();
    });
    rebuild();
}

void HistoryController::rebuild()
{
    beginResetModel();
    m_rows.clear();
    if (m_store) {
        for (const HistoryText::CourseGroup &group : HistoryText::groupByCourse(m_store->entries())) {
            m_rows.append({true, group.courseName, {}});
            for (const StudyToolHistoryEntry &entry : group.entries)
                m_rows.append({false, group.courseName, entry});
        }
    }
    endResetModel();
    Q_EMIT entriesChanged();
    // The detail looks the selection up again: an entry removed elsewhere shows the placeholder.
    Q_EMIT selectionChanged();
}

int HistoryController::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant HistoryController::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case IsHeaderRole:
        return row.header;
    case CourseNameRole:
        return row.courseName;
    case EntryIdRole:
        return row.header ? QString() : StudyToolHistoryFile::idText(row.entry.id);
    case Qt::DisplayRole:
    case ToolRole:
        return row.header ? row.courseName : StudyTools::textForm(row.entry.tool);
    case SymbolRole:
        return row.header ? QString() : HistoryText::toolSymbol(row.entry.tool);
    case DetailLineRole:
        return row.header ? QString() : HistoryText::detailLine(row.entry);
    case TimestampRole:
        return row.header ? QDateTime() : row.entry.dateTime();
    case IsSelectedRole:
        return !row.header && m_selectedId == row.entry.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryController::roleNames() const
{
    return {{IsHeaderRole, "isHeader"},   {EntryIdRole, "entryId"},       {CourseNameRole, "courseName"},
            {ToolRole, "tool"},           {SymbolRole, "symbol"},         {DetailLineRole, "detailLine"},
            {TimestampRole, "timestamp"}, {IsSelectedRole, "isSelected"}};
}

int HistoryController::entryCount() const
{
    return m_store ? m_store->count() : 0;
}

QString HistoryController::selectedEntryIdText() const
{
    return m_selectedId ? StudyToolHistoryFile::idText(*m_selectedId) : QString();
}

void HistoryController::selectEntry(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    setSelected(uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid));
}

void HistoryController::setSelected(std::optional<QUuid> id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {IsSelectedRole});
    Q_EMIT selectionChanged();
}

const StudyToolHistoryEntry *HistoryController::selectedEntry() const
{
    if (!m_selectedId || !m_store)
        return nullptr;
    for (const StudyToolHistoryEntry &entry : m_store->entries()) {
        if (entry.id == *m_selectedId)
            return &entry;
    }
    return nullptr;
}

QString HistoryController::selectedTool() const
{
    const auto *entry = selectedEntry();
    return entry ? StudyTools::textForm(entry->tool) : QString();
}

QString HistoryController::selectedSymbol() const
{
    const auto *entry = selectedEntry();
    return entry ? HistoryText::toolSymbol(entry->tool) : QString();
}

QString HistoryController::selectedContent() const
{
    const auto *entry = selectedEntry();
    return entry ? entry->content : QString();
}

QString HistoryController::selectedCourseName() const
{
    const auto *entry = selectedEntry();
    return entry ? entry->courseName : QString();
}

QDateTime HistoryController::selectedTimestamp() const
{
    const auto *entry = selectedEntry();
    return entry ? entry->dateTime() : QDateTime();
}

QStringList HistoryController::selectedMaterialTitles() const
{
    const auto *entry = selectedEntry();
    return entry ? entry->materialTitles : QStringList();
}

double HistoryController::selectedCardWidth() const
{
    const auto *entry = selectedEntry();
    return entry ? entry->cardWidthInches.value_or(3.0) : 3.0;
}

double HistoryController::selectedCardHeight() const
{
    const auto *entry = selectedEntry();
    return entry ? entry->cardHeightInches.value_or(5.0) : 5.0;
}

bool HistoryController::selectedDoubleSided() const
{
    const auto *entry = selectedEntry();
    return entry && entry->cardDoubleSided.value_or(false);
}

void HistoryController::selectFirstEntryIfNeeded()
{
    if (m_selectedId || !m_store || m_store->entries().isEmpty())
        return;
    setSelected(m_store->entries().first().id);
}

void HistoryController::deleteEntry(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull() || !m_store)
        return;
    m_store->removeEntries(uuid);
    m_store->save();
    if (m_selectedId == uuid) {
        setSelected(m_store->entries().isEmpty() ? std::nullopt
                                                 : std::optional<QUuid>(m_store->entries().first().id));
    }
}

void HistoryController::clearAll()
{
    if (!m_store)
        return;
    m_store->setEntries({});
    m_store->save();
    setSelected(std::nullopt);
}

void HistoryController::copyContent(const QString &id) const
{
    if (!m_store)
        return;
    const QUuid uuid = QUuid::fromString(id);
    for (const StudyToolHistoryEntry &entry : m_store->entries()) {
        if (entry.id == uuid) {
            Pasteboard::copyText(entry.content);
            return;
        }
    }
}

QString HistoryController::clearMessage() const
{
    return QStringLiteral("This will permanently delete all %1 saved outputs.").arg(entryCount());
}
