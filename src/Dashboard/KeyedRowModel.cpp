// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/KeyedRowModel.h"

#include <QSet>

namespace {

QString keyOf(const QVariantMap &row)
{
    return row.value(QStringLiteral("key")).toString();
}

} // namespace

KeyedRowModel::KeyedRowModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles))
{
    if (!m_roles.contains("key"))
        m_roles.prepend("key");
}

int KeyedRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int field = role - Qt::UserRole;
    if (field < 0 || field >= m_roles.size())
        return role == Qt::DisplayRole ? m_rows[index.row()].value(QStringLiteral("key")) : QVariant();
    return m_rows[index.row()].value(QString::fromLatin1(m_roles[field]));
}

QHash<int, QByteArray> KeyedRowModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles[i]);
    return names;
}

QVariantMap KeyedRowModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row] : QVariantMap();
}

void KeyedRowModel::setRows(const QList<QVariantMap> &rows)
{
    const int before = count();
    QSet<QString> wanted;
    for (const QVariantMap &row : rows)
        wanted.insert(keyOf(row));

    // Rows that go, from the end so indexes stay valid; neighbours leave as one block.
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(keyOf(m_rows[i]))) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(keyOf(m_rows[first - 1])))
            --first;
        beginRemoveRows({}, first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    for (int i = 0; i < rows.size(); ++i) {
        const QString key = keyOf(rows[i]);
        int found = -1;
        for (int j = i; j < m_rows.size(); ++j) {
            if (keyOf(m_rows[j]) == key) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, rows[i]);
            endInsertRows();
            continue;
        }
        if (found != i) {
            beginMoveRows({}, found, found, {}, i);
            m_rows.move(found, i);
            endMoveRows();
        }
        if (m_rows[i] != rows[i]) {
            m_rows[i] = rows[i];
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
    if (count() != before)
        Q_EMIT countChanged();
}
