// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Items of a scene as the screen tests look for them.
#include <QList>
#include <QQuickItem>

// `root` and every item below it, depth first.
inline QList<QQuickItem *> allItemsBelow(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += allItemsBelow(child);
    return items;
}
