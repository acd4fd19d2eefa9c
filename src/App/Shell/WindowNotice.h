// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// A notice the window shows over whichever screen is up until the student dismisses it (the
// dialog NoticeDialog): {title, message, confirmLabel}, empty while nothing is to be told. What is
// told before the window exists waits for it. A newer notice takes the place of one shown.
class WindowNotice : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
public:
    using QObject::QObject;

    bool isShown() const { return !m_texts.isEmpty(); }
    QVariantMap texts() const { return m_texts; }

    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

protected:
    void show(const QVariantMap &texts);

private:
    QVariantMap m_texts;
};
