// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QQuickWebEngineProfile>

// The one web profile every rendered message shares: off the record (a message page keeps no
// cookies, storage or disk cache), so the engine loads the bundled libraries once for all messages.
class RichMessageProfile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
public:
    using QObject::QObject;

    // Made on first use, once per process; the web engine must be initialised by then.
    static QQuickWebEngineProfile *shared();
    QQuickWebEngineProfile *profile() const { return shared(); }
};
