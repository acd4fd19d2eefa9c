// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Whole percentages as the screens show them (wholePercent: rounded to the nearest, a share that
// is neither none nor all never 0 or 100), for QML.
//
//   text: Percent.of(submitted, total) + "%"
class Percent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Percent(QObject *parent = nullptr);
    Q_INVOKABLE int of(double part, double whole) const;
};
