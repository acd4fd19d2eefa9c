// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Settings/DeletionOutcome.h"
#include "App/Shell/WindowNotice.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class QJSEngine;
class QQmlEngine;

// What the end of the student's data on this computer did: after "Delete Account", what was
// removed, what could not be and what goes at the next start; what a sign-out's study browser
// wipe had to leave until the next start; and, at a start that finished a deletion, that it did.
// The deletion and the sign-outs take the Settings tab away, so the window shows this until it is
// dismissed.
class DataRemovalNotice : public WindowNotice
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Named among what a deletion removed, or could not remove when Google kept the events.
    static inline const QString googleEventsLeftText =
        QStringLiteral("the assignment events synced to your Google Calendar");
    static inline const QString googleEventsRemovedText = googleEventsLeftText;
    static inline const QString signInsRemovedText = QStringLiteral("your saved sign-ins");

    static DataRemovalNotice &shared();
    static DataRemovalNotice *create(QQmlEngine *, QJSEngine *);

    // After an account deletion, in the app or at the start that finished it.
    static QVariantMap deletionTexts(const DeletionOutcome &outcome);
    // After a sign-out: what the browser engine still holds. Empty when nothing.
    static QVariantMap signOutTexts(const QStringList &untilNextStart);

    void reportDeletion(const DeletionOutcome &outcome);
    void reportSignOut(const QStringList &untilNextStart);

private:
    // One for the process (`shared()`); QML is handed that one, never a new one.
    explicit DataRemovalNotice(QObject *parent) : WindowNotice(parent) {}
};
