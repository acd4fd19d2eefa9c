// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "CanvasAuth/CanvasAuthManager.h"

// The sign-in sheet: shows the school's address, covers the browser for its first second, shows
// failed page loads, and on a captured session closes itself, tells its opener and hands the
// token to the session manager, in that order.
class SignInSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString canvasURL READ canvasURL WRITE setCanvasURL NOTIFY canvasURLChanged)
    Q_PROPERTY(QString displayAddress READ displayAddress NOTIFY canvasURLChanged)
    Q_PROPERTY(CanvasAuthManager *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int curtainDelayMs MEMBER m_curtainDelayMs NOTIFY curtainDelayMsChanged)
public:
    explicit SignInSheetModel(QObject *parent = nullptr);

    QString canvasURL() const { return m_canvasURL; }
    void setCanvasURL(const QString &address);
    // The address without "https://" (wherever it stands); "http://" stays.
    QString displayAddress() const;
    CanvasAuthManager *authManager() const { return m_authManager; }
    void setAuthManager(CanvasAuthManager *manager);
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }

    // The browser area is on screen: the curtain goes a second later, whatever the page does.
    Q_INVOKABLE void browserShown();
    Q_INVOKABLE void handleLoginSuccess(const QString &token);
    Q_INVOKABLE void handleLoginFailure(const QString &message);

Q_SIGNALS:
    void canvasURLChanged();
    void authManagerChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void curtainDelayMsChanged();
    // The sheet closes itself.
    void dismissRequested();
    // Told to the opener before the session manager gets the token.
    void credentialsCaptured(const QString &token);

private:
    QString m_canvasURL;
    QPointer<CanvasAuthManager> m_authManager;
    bool m_isLoading = true;
    QString m_errorMessage;
    int m_curtainDelayMs = 1000;
    bool m_curtainScheduled = false;
};
