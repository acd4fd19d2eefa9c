// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/StudyMaterialItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

// The catalogue grouped by material type, in the order of the type list.
struct MaterialGroup
{
    StudyMaterialItem::MaterialType type = StudyMaterialItem::MaterialType::page;
    QString icon;
    QList<StudyMaterialItem> items;

    QString identity() const { return MaterialTypes::textForm(type); }
    // The icon is presentation only.
    friend bool operator==(const MaterialGroup &a, const MaterialGroup &b)
    {
        return a.type == b.type && a.items == b.items;
    }
};

// One row of the material list: a group's header, or one material.
struct FlatListRow
{
    enum class Kind { sectionHeader, material };

    Kind kind = Kind::material;
    StudyMaterialItem::MaterialType type = StudyMaterialItem::MaterialType::page;
    QString icon;
    int count = 0;          // headers: the materials in the group
    StudyMaterialItem item; // materials

    // "header_Page" for a header, the material's id for a material.
    QString identity() const;
    friend bool operator==(const FlatListRow &, const FlatListRow &) = default;
};

namespace MaterialRows {

// The group's symbol name: "doc.text", "folder", "paperclip", …
QString groupIcon(StudyMaterialItem::MaterialType type);

struct Grouping
{
    QList<MaterialGroup> groups;
    QList<FlatListRow> rows;
};
// Types in declaration order; types without materials are left out.
Grouping group(const QList<StudyMaterialItem> &materials);

} // namespace MaterialRows

// The material list as QML draws it.
class MaterialRowModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        RowIdRole,
        TitleRole,
        TypeTextRole,
        IconRole,
        CountRole,
        IsSelectedRole,
        HasTextRole,
        PreviewRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<FlatListRow> rows, QSet<QString> selected);
    // Tells the views which rows changed their selected state.
    void setSelection(QSet<QString> selected);

private:
    QList<FlatListRow> m_rows;
    QSet<QString> m_selected;
};
