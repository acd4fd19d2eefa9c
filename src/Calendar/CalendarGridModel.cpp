// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/CalendarGridModel.h"

#include <QVariantList>

void CalendarGridModel::setCells(QList<Cell> cells)
{
    const qsizetype before = m_cells.size();
    const qsizetype after = cells.size();
    if (after < before) {
        beginRemoveRows({}, int(after), int(before - 1));
        m_cells.resize(after);
        endRemoveRows();
    }
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype row = 0; row < std::min(before, after); ++row) {
        if (m_cells[row] == cells[row])
            continue;
        m_cells[row] = cells[row];
        firstChanged = firstChanged < 0 ? row : firstChanged;
        lastChanged = row;
    }
    if (firstChanged >= 0)
        Q_EMIT dataChanged(index(int(firstChanged)), index(int(lastChanged)));
    if (after > before) {
        beginInsertRows({}, int(before), int(after - 1));
        for (qsizetype row = before; row < after; ++row)
            m_cells.append(cells[row]);
        endInsertRows();
    }
}

int CalendarGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant CalendarGridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Cell &cell = m_cells[index.row()];
    switch (role) {
    case DateRole:
        return cell.date;
    case DayNumberRole:
        return cell.dayNumber;
    case IsCurrentMonthRole:
        return cell.isCurrentMonth;
    case IsTodayRole:
        return cell.isToday;
    case IsSelectedRole:
        return cell.isSelected;
    case DotsRole: {
        QVariantList dots;
        for (int dot : cell.dots)
            dots.append(dot);
        return dots;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> CalendarGridModel::roleNames() const
{
    return {{DateRole, "date"},           {DayNumberRole, "dayNumber"}, {IsCurrentMonthRole, "isCurrentMonth"},
            {IsTodayRole, "isToday"},     {IsSelectedRole, "isSelected"}, {DotsRole, "dots"}};
}
