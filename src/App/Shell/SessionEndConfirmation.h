// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class CanvasAuthManager;
class QJSEngine;
class QQmlEngine;

// "Disconnect Canvas" and "Sign Out" end sessions the student may still want, so each asks first,
// from wherever it starts (menu bar, toolbar, Settings): asking only raises the question, which
// the window's one dialog shows; `confirm()` acts and `cancel()` drops it.
class SessionEndConfirmation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY questionChanged)
    // {title, message, confirmLabel} of the question asked now; empty while none is.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY questionChanged)
public:
    enum class Action { disconnectCanvas, signOut };

    static SessionEndConfirmation &shared();
    static SessionEndConfirmation *create(QQmlEngine *, QJSEngine *);

    static QVariantMap textsFor(Action action);

    bool isAsking() const { return m_pending.has_value(); }
    std::optional<Action> pendingAction() const { return m_pending; }
    QVariantMap texts() const { return m_pending ? textsFor(*m_pending) : QVariantMap(); }

    // Ends the Canvas session of `manager` once confirmed; the account stays signed in.
    Q_INVOKABLE void askToDisconnectCanvas(CanvasAuthManager *manager);
    // Ends the Canvas session of `manager` (when given), then the account session, once confirmed.
    Q_INVOKABLE void askToSignOut(CanvasAuthManager *manager);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void questionChanged();

private:
    // One for the process (`shared()`); QML is handed that one, never a new one.
    explicit SessionEndConfirmation(QObject *parent) : QObject(parent) {}
    void ask(Action action, CanvasAuthManager *manager);

    std::optional<Action> m_pending;
    QPointer<CanvasAuthManager> m_manager;
};
