// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Render/WheelToList.h"

#include <QCoreApplication>
#include <QWheelEvent>

WheelToList::WheelToList(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void WheelToList::wheelEvent(QWheelEvent *event)
{
    QQuickItem *list = parentItem();
    while (list && !list->inherits("QQuickFlickable"))
        list = list->parentItem();
    if (!list) {
        event->ignore();
        return;
    }
    const QPointF position = mapToItem(list, event->position());
    QWheelEvent forwarded(position, event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                          event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                          event->source(), event->pointingDevice());
    forwarded.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(list, &forwarded);
    event->setAccepted(true);
}
