// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/MaterialRows.h"

#include "Platform/Graphemes.h"
#include "StudyTools/StudyToolPrompt.h"

QString FlatListRow::identity() const
{
    return kind == Kind::sectionHeader ? QStringLiteral("header_") + MaterialTypes::textForm(type) : item.id;
}

namespace MaterialRows {

QString groupIcon(StudyMaterialItem::MaterialType type)
{
    using Type = StudyMaterialItem::MaterialType;
    switch (type) {
    case Type::page:
        return QStringLiteral("doc.text");
    case Type::moduleItem:
        return QStringLiteral("folder");
    case Type::file:
        return QStringLiteral("paperclip");
    case Type::announcement:
        return QStringLiteral("megaphone");
    case Type::discussion:
        return QStringLiteral("bubble.left.and.bubble.right");
    case Type::assignment:
        return QStringLiteral("pencil.circle");
    case Type::syllabus:
        return QStringLiteral("doc.plaintext");
    }
    return QStringLiteral("doc");
}

Grouping group(const QList<StudyMaterialItem> &materials)
{
    Grouping result;
    for (const auto type : allMaterialTypes) {
        QList<StudyMaterialItem> items;
        for (const StudyMaterialItem &item : materials) {
            if (item.type == type)
                items.append(item);
        }
        if (items.isEmpty())
            continue;
        const QString icon = groupIcon(type);
        result.rows.append(FlatListRow{FlatListRow::Kind::sectionHeader, type, icon, static_cast<int>(items.size()), {}});
        for (const StudyMaterialItem &item : items)
            result.rows.append(FlatListRow{FlatListRow::Kind::material, type, icon, 0, item});
        result.groups.append(MaterialGroup{type, icon, std::move(items)});
    }
    return result;
}

} // namespace MaterialRows

int MaterialRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MaterialRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FlatListRow &row = m_rows[index.row()];
    const bool header = row.kind == FlatListRow::Kind::sectionHeader;
    switch (role) {
    case IsHeaderRole:
        return header;
    case RowIdRole:
        return row.identity();
    case Qt::DisplayRole:
    case TitleRole:
        return header ? MaterialTypes::textForm(row.type) : row.item.title;
    case TypeTextRole:
        return MaterialTypes::textForm(row.type);
    case IconRole:
        return row.icon;
    case CountRole:
        return row.count;
    case IsSelectedRole:
        return !header && m_selected.contains(row.item.id);
    case HasTextRole:
        return !header && StudyToolPrompt::hasText(row.item);
    case PreviewRole:
        // Cut before it reaches the text item, however long the material is.
        return header || !row.item.content ? QString() : Graphemes::truncated(*row.item.content, 80);
    default:
        return {};
    }
}

QHash<int, QByteArray> MaterialRowModel::roleNames() const
{
    return {
        {IsHeaderRole, "isHeader"}, {RowIdRole, "rowId"},     {TitleRole, "title"},
        {TypeTextRole, "typeText"}, {IconRole, "icon"},       {CountRole, "count"},
        {IsSelectedRole, "isSelected"}, {HasTextRole, "hasText"}, {PreviewRole, "preview"},
    };
}

void MaterialRowModel::setRows(QList<FlatListRow> rows, QSet<QString> selected)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_selected = std::move(selected);
    endResetModel();
}

void MaterialRowModel::setSelection(QSet<QString> selected)
{
    const QSet<QString> previous = std::exchange(m_selected, std::move(selected));
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const FlatListRow &row = m_rows[i];
        if (row.kind != FlatListRow::Kind::material)
            continue;
        if (previous.contains(row.item.id) != m_selected.contains(row.item.id)) {
            const QModelIndex at = index(static_cast<int>(i));
            Q_EMIT dataChanged(at, at, {IsSelectedRole});
        }
    }
}
