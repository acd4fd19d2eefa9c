// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SessionEndConfirmation.h"

#include "Backend/AuthService.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "Ui/ConfirmationTexts.h"

#include <QJSEngine>

#include <utility>

SessionEndConfirmation &SessionEndConfirmation::shared()
{
    static SessionEndConfirmation *confirmation = new SessionEndConfirmation(nullptr); // lives until the process ends
    return *confirmation;
}

SessionEndConfirmation *SessionEndConfirmation::create(QQmlEngine *, QJSEngine *)
{
    SessionEndConfirmation *confirmation = &shared();
    QJSEngine::setObjectOwnership(confirmation, QJSEngine::CppOwnership);
    return confirmation;
}

QVariantMap SessionEndConfirmation::textsFor(Action action)
{
    using ConfirmationTexts::make;
    switch (action) {
    case Action::disconnectCanvas:
        return make(QStringLiteral("Disconnect Canvas?"),
                    QStringLiteral("This signs you out of Canvas on this computer, in the study browser too. "
                                   "Your course material stays, and you can sign in again at any time."),
                    QStringLiteral("Disconnect"));
    case Action::signOut:
        return make(QStringLiteral("Sign Out of Vemparisto?"),
                    QStringLiteral("This signs you out of your Vemparisto account and out of Canvas on this "
                                   "computer. Your course material and calendars stay."),
                    QStringLiteral("Sign Out"));
    }
    return {};
}

void SessionEndConfirmation::ask(Action action, CanvasAuthManager *manager)
{
    m_pending = action;
    m_manager = manager;
    Q_EMIT questionChanged();
}

void SessionEndConfirmation::askToDisconnectCanvas(CanvasAuthManager *manager)
{
    if (manager)
        ask(Action::disconnectCanvas, manager);
}

void SessionEndConfirmation::askToSignOut(CanvasAuthManager *manager)
{
    ask(Action::signOut, manager);
}

void SessionEndConfirmation::confirm()
{
    const std::optional<Action> action = std::exchange(m_pending, std::nullopt);
    const QPointer<CanvasAuthManager> manager = std::exchange(m_manager, nullptr);
    if (!action)
        return;
    Q_EMIT questionChanged();
    // Canvas first, so no Canvas credentials outlive the account session.
    if (manager)
        manager->logout();
    if (*action == Action::signOut)
        AuthService::shared().signOut();
}

void SessionEndConfirmation::cancel()
{
    if (!m_pending)
        return;
    m_pending.reset();
    m_manager.clear();
    Q_EMIT questionChanged();
}
