// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>

// The month grid's cells as a list model whose rows stay in place: a month change or a new
// selection updates the cells the grid already has instead of building new ones, so the frame
// after it stays cheap.
class CalendarGridModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Cell
    {
        QDateTime date; // the start of the day
        int dayNumber = 0;
        bool isCurrentMonth = false;
        bool isToday = false;
        bool isSelected = false;
        QList<int> dots; // palette indexes; -1 is the grey personal-event dot
        bool operator==(const Cell &) const = default;
    };

    enum Role { DateRole = Qt::UserRole + 1, DayNumberRole, IsCurrentMonthRole, IsTodayRole, IsSelectedRole, DotsRole };

    using QAbstractListModel::QAbstractListModel;

    const QList<Cell> &cells() const { return m_cells; }
    // Adds or removes rows at the end as the week count changes and announces the changed rows.
    void setCells(QList<Cell> cells);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Cell> m_cells;
};
