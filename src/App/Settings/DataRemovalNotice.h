// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What "Delete Account" could not remove. The deletion signs the student out,
// which takes the Settings tab away, so the window shows this until it is dismissed.
class DataRemovalNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    // {title, message, confirmLabel}; empty while nothing is to be told.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
public:
    static DataRemovalNotice &shared();
    static DataRemovalNotice *create(QQmlEngine *, QJSEngine *);

    // The message for `leftOver` (paths, or what a stored item is); empty when nothing was left.
    static QVariantMap textsFor(const QStringList &leftOver);

    bool isShown() const { return !m_texts.isEmpty(); }
    QVariantMap texts() const { return m_texts; }

    // Shows what was left, or nothing when `leftOver` is empty.
    void report(const QStringList &leftOver);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    // One for the process (`shared()`); QML is handed that one, never a new one.
    explicit DataRemovalNotice(QObject *parent) : QObject(parent) {}

    QVariantMap m_texts;
};
