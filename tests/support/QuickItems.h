// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Items of a scene as the screen tests look for them.
#include <QList>
#include <QQuickItem>

// `root` and every item below it, depth first. A web view is listed but not entered: its inner
// items belong to QtWebEngine, built without type information, which the sanitizer's vptr check
// reports on any call into them.
inline QList<QQuickItem *> allItemsBelow(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    if (root->inherits("QQuickWebEngineView"))
        return items;
    for (QQuickItem *child : root->childItems())
        items += allItemsBelow(child);
    return items;
}
