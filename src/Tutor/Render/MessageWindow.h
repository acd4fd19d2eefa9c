// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Where a long message's web view sits inside the message. In a list the view is no taller than
// `limit` (about twice what the list shows): the scene graph clears and uploads a picture as large
// as the view for every frame the page draws. The page is scrolled to the window's top, so the
// text stays where the list puts it.
class MessageWindow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The window's top for a message `full` pixels tall whose part from `visibleTop` to
    // `visibleBottom` the list shows (message coordinates). The window `currentTop` is kept while
    // the shown part stays at least half a margin inside it (each move costs the page a scroll and
    // a new picture); otherwise the shown part goes to the window's middle. -1 when the message is
    // out of sight (the window stays where it is); 0 when the whole message fits.
    Q_INVOKABLE static double top(double full, double limit, double visibleTop, double visibleBottom,
                                  double currentTop);
};
