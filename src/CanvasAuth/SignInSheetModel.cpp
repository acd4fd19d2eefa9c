// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/SignInSheetModel.h"

#include "CanvasAuth/CanvasAuthManager.h"
#include "Platform/Log.h"

VEMPARISTO_LOG_CATEGORY(lcLoginSheet, "com.vemparisto.canvas", "LoginSheet")

SignInSheetModel::SignInSheetModel(QObject *parent)
    : QObject(parent)
{
}

void SignInSheetModel::setCanvasURL(const QString &address)
{
    // Setting the same address again emits nothing.
    if (address == m_canvasURL)
        return;
    m_canvasURL = address;
    Q_EMIT canvasURLChanged();
}

QString SignInSheetModel::displayAddress() const
{
    return QString(m_canvasURL).remove(QStringLiteral("https://"));
}

void SignInSheetModel::setAuthManager(CanvasAuthManager *manager)
{
    if (manager == m_authManager)
        return;
    m_authManager = manager;
    Q_EMIT authManagerChanged();
}

void SignInSheetModel::browserShown()
{
    // Only the first call schedules the timer. Later calls leave the first deadline in place.
    if (m_curtainScheduled)
        return;
    m_curtainScheduled = true;
    QTimer::singleShot(m_curtainDelayMs, this, [this] {
        // The flag is cleared only here, so the change is signalled at most once.
        if (!m_isLoading)
            return;
        m_isLoading = false;
        Q_EMIT isLoadingChanged();
    });
}

void SignInSheetModel::handleLoginSuccess(const QString &token)
{
    // Only used to label the log line: the token is passed on unchanged either way.
    const bool cookieOnly = token == CanvasAuthManager::cookieOnlyMarker;
    qCInfo(lcLoginSheet).noquote() << "🎊 [LoginSheet] onLoginSuccess — token type:"
                                   << (cookieOnly ? "Cookie-only" : "Session/CSRF");
    // Hold the manager: a handler of the signals below may close the sheet and delete this model.
    const QPointer<CanvasAuthManager> manager = m_authManager;
    // `dismissRequested` handlers may delete this model. The local guards let the code check that,
    // and keep the manager pointer without reading a member of a deleted object.
    const QPointer<SignInSheetModel> self(this);
    Q_EMIT dismissRequested();
    if (self)
        Q_EMIT credentialsCaptured(token);
    // If no manager was set, or it was destroyed, the token is not handed on; only a warning
    // records it.
    if (manager)
        manager->loginWithSession(token);
    else
        qCWarning(lcLoginSheet).noquote() << "❌ [LoginSheet] No session manager to hand the session to";
}

void SignInSheetModel::handleLoginFailure(const QString &message)
{
    qCWarning(lcLoginSheet).noquote() << "❌ [LoginSheet] Login failed:" << message;
    // The message is logged every time, but repeating the current message does not signal again.
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}
