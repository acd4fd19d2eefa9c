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

// What the end of the student's data on this computer left behind: what "Delete Account" could
// not remove, what a sign-out's study browser wipe had to leave until the next start, and that a
// start finished a deletion a kill had interrupted. The deletion and the sign-outs take the
// Settings tab away, so the window shows this until it is dismissed.
class DataRemovalNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    // {title, message, confirmLabel}; empty while nothing is to be told.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
public:
    // Named among what a deletion could not remove when Google kept the synced events.
    static inline const QString googleEventsLeftText =
        QStringLiteral("the assignment events synced to your Google Calendar");

    static DataRemovalNotice &shared();
    static DataRemovalNotice *create(QQmlEngine *, QJSEngine *);

    // After "Delete Account": what could not be removed (paths, or what a stored item is) and what
    // the browser engine still holds, which goes at the next start. Empty when both are empty.
    static QVariantMap deletionTexts(const QStringList &notRemoved, const QStringList &untilNextStart);
    // After a sign-out: what the browser engine still holds. Empty when nothing.
    static QVariantMap signOutTexts(const QStringList &untilNextStart);
    // At start, after finishing a deletion a kill interrupted; `accountMayRemain` when the backend
    // had not yet confirmed the account's deletion.
    static QVariantMap finishedDeletionTexts(bool accountMayRemain, const QStringList &notRemoved);

    bool isShown() const { return !m_texts.isEmpty(); }
    QVariantMap texts() const { return m_texts; }

    void reportDeletion(const QStringList &notRemoved, const QStringList &untilNextStart);
    void reportSignOut(const QStringList &untilNextStart);
    void reportFinishedDeletion(bool accountMayRemain, const QStringList &notRemoved);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    // One for the process (`shared()`); QML is handed that one, never a new one.
    explicit DataRemovalNotice(QObject *parent) : QObject(parent) {}
    void show(const QVariantMap &texts);

    QVariantMap m_texts;
};
