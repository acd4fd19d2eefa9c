// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "CanvasAuth/CanvasAuthManager.h"

// The re-authentication sheet shown while the session manager reports `sessionExpired`: names
// the school, opens the sign-in browser on the stored school address, hands a captured token to
// the manager and lowers `sessionExpired` (which closes the sheet). After three failed page loads
// only "Sign Out" remains; "Cancel" (and Escape) sign out at any time.
class ReAuthSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CanvasAuthManager *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(QString title READ title NOTIFY schoolChanged)
    Q_PROPERTY(QString canvasURL READ canvasURL NOTIFY schoolChanged)
    Q_PROPERTY(QString displayAddress READ displayAddress NOTIFY schoolChanged)
    Q_PROPERTY(int attempts READ attempts NOTIFY attemptsChanged)
    Q_PROPERTY(bool showFailure READ showFailure NOTIFY showFailureChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int curtainDelayMs MEMBER m_curtainDelayMs NOTIFY curtainDelayMsChanged)
public:
    static constexpr int failuresBeforeGivingUp = 3;
    static inline const QString failureText =
        QStringLiteral("Unable to reconnect -- please sign out and try again.");

    explicit ReAuthSheetModel(QObject *parent = nullptr);

    CanvasAuthManager *authManager() const { return m_authManager; }
    void setAuthManager(CanvasAuthManager *manager);
    // "Reconnect to " and the stored school name ("Canvas" when none is stored).
    QString title() const;
    // The stored school address, read now.
    QString canvasURL() const;
    QString displayAddress() const;
    int attempts() const { return m_attempts; }
    bool showFailure() const { return m_showFailure; }
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }

    Q_INVOKABLE void browserShown();
    Q_INVOKABLE void handleLoginSuccess(const QString &token);
    Q_INVOKABLE void handleLoginFailure(const QString &message);
    // "Sign Out", "Cancel" and Escape.
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void authManagerChanged();
    void schoolChanged();
    void attemptsChanged();
    void showFailureChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void curtainDelayMsChanged();

private:
    QPointer<CanvasAuthManager> m_authManager;
    int m_attempts = 0;
    bool m_showFailure = false;
    bool m_isLoading = true;
    QString m_errorMessage;
    int m_curtainDelayMs = 1000;
    bool m_curtainScheduled = false;
};
