// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CanvasAuth/CanvasWebProfile.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QQuickWebEngineProfile>

// The logic of the embedded sign-in browser (the web view itself lives in QML): opens the
// school's login page once, reads every page that finishes, and a second after a signed-in
// Canvas page has finished, captures the session once: the profile's cookies go into the
// application's cookie jar (Canvas cookies first, then the single-sign-on provider's), and the
// token (session cookie, CSRF token or "COOKIE_AUTH") is handed over through `loginSucceeded`.
class SignInBrowserController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString canvasURL READ canvasURL WRITE setCanvasURL NOTIFY canvasURLChanged)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(bool hasCompletedLogin READ hasCompletedLogin NOTIFY hasCompletedLoginChanged)
    Q_PROPERTY(int captureDelayMs MEMBER m_captureDelayMs NOTIFY captureDelayMsChanged)
public:
    static inline const QString navigationFailedPrefix = QStringLiteral("Navigation failed: ");

    explicit SignInBrowserController(QObject *parent = nullptr);

    QString canvasURL() const { return m_canvasURL; }
    // Only the first value counts once the login page has been requested.
    void setCanvasURL(const QString &address);
    bool hasCompletedLogin() const { return m_hasCompletedLogin; }
    QQuickWebEngineProfile *profile() { return m_profile.engineProfile(); }
    CanvasWebProfile &webProfile() { return m_profile; }

    // The view is ready: the first call requests the login page (`loadRequested`), later calls
    // do nothing. An address that does not form a valid login address loads nothing.
    Q_INVOKABLE void start();
    // The web view's load notifications (status, error domain and code as the engine gives them).
    Q_INVOKABLE void loadingChanged(const QUrl &url, int status, int errorDomain, int errorCode,
                                    const QString &errorString);
    // A page finished loading / failed to load.
    void pageFinished(const QUrl &url);
    void pageFailed(const QString &description);
    // The answer of the CSRF script asked for through `scriptRequested`.
    Q_INVOKABLE void csrfScriptAnswered(const QVariant &value);

    // How long the capture waits for the script's answer before going on without a CSRF token.
    int csrfTimeoutMs = 5000;

Q_SIGNALS:
    void canvasURLChanged();
    void hasCompletedLoginChanged();
    void captureDelayMsChanged();
    void loadRequested(const QUrl &url);
    void scriptRequested(const QString &script);
    void loginSucceeded(const QString &token);
    void loginFailed(const QString &message);

private:
    void extractSession();
    void finishCapture(const std::optional<QString> &csrfToken);

    QString m_canvasURL;
    CanvasWebProfile m_profile;
    bool m_initialLoadComplete = false;
    bool m_hasCompletedLogin = false;
    bool m_awaitingScript = false;
    int m_captureDelayMs = 1000;
    QList<QNetworkCookie> m_capturedCanvasCookies;
    QTimer m_scriptTimeout;
};
