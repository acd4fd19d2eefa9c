// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Laid over a web view, it takes the wheel events and hands them to the nearest enclosing
// Flickable (a ListView of messages), so the list scrolls over a message as over any other item;
// the page itself never scrolls. Clicks, hover and keys pass through to the view below.
class WheelToList : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit WheelToList(QQuickItem *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
