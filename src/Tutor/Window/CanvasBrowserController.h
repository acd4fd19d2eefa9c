// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CanvasAuth/CanvasAuthManager.h"
#include "Tutor/Session/StudySessionViewModel.h"

#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class StudyWebProfile;

// The object "canvasOverlay" that the overlay observer posts to through the web channel.
class CanvasOverlayEndpoint : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QVariant &body) { Q_EMIT messagePosted(body); }
Q_SIGNALS:
    void messagePosted(const QVariant &body);
};

// The rules of the study browser (CanvasWebBrowser.qml): which address to load, what each
// navigation does to the session, what becomes of the page scripts' results and of the overlay
// observer's messages, the re-read 2.5 s after a load and the session's pending script. The web
// view itself stays in QML; it reports its loads here and runs the scripts this asks for.
class CanvasBrowserController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StudySessionViewModel *session READ session WRITE setSession NOTIFY sessionChanged)
    // Where the school's pages live; overlay messages count only from there.
    Q_PROPERTY(QUrl schoolOrigin READ schoolOrigin WRITE setSchoolOrigin NOTIFY schoolOriginChanged)
    // Signing out of Canvas wipes the study browser's cookies.
    Q_PROPERTY(CanvasAuthManager *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(QQmlWebChannel *channel READ channel CONSTANT)
    Q_PROPERTY(QString overlayObserverScript READ overlayObserverScript CONSTANT)
    Q_PROPERTY(bool isNavigating READ isNavigating NOTIFY isNavigatingChanged)
public:
    enum ScriptPurpose { PageText, Links, PendingScript };
    Q_ENUM(ScriptPurpose)

    // How the page's findings reach the session; tests watch them here.
    struct SessionCalls
    {
        std::function<void(const QString &address, const QString &title)> fetchCanvasFile;
        std::function<void(const QString &pageText)> fetchEmbeddedPDFs;
    };

    explicit CanvasBrowserController(QObject *parent = nullptr);
    ~CanvasBrowserController() override;

    StudySessionViewModel *session() const { return m_session; }
    void setSession(StudySessionViewModel *session);
    QUrl schoolOrigin() const { return m_schoolOrigin; }
    void setSchoolOrigin(const QUrl &origin);
    CanvasAuthManager *authManager() const { return m_authManager; }
    void setAuthManager(CanvasAuthManager *manager);
    QQuickWebEngineProfile *profile() const;
    QQmlWebChannel *channel() const { return m_channel; }
    QString overlayObserverScript() const;
    bool isNavigating() const { return m_isNavigating; }

    SessionCalls calls;
    std::chrono::milliseconds reReadDelay{2500};
    std::chrono::milliseconds pendingScriptDelay{1500};

    // The view exists: load the session's page when it has one.
    Q_INVOKABLE void viewReady(const QUrl &viewAddress);
    // The view's address changed (loads, history moves, redirects).
    Q_INVOKABLE void viewAddressChanged(const QUrl &viewAddress);
    // WebEngineView.loadingChanged: status as QWebEngineLoadingInfo::LoadStatus, errorDomain as
    // its ErrorDomain.
    Q_INVOKABLE void loadingChanged(int status, const QUrl &viewAddress, const QString &viewTitle, int errorDomain = 0);
    Q_INVOKABLE void scriptFinished(int purpose, const QVariant &result);
    Q_INVOKABLE void historyChanged(bool canGoBack, bool canGoForward);

    void handlePageTextResult(const QVariant &result);
    void handleLinkResult(const QVariant &result);
    void handleOverlayMessage(const QVariant &body);

Q_SIGNALS:
    void sessionChanged();
    void profileChanged();
    void schoolOriginChanged();
    void authManagerChanged();
    void isNavigatingChanged();
    void loadRequested(const QUrl &url);
    void scriptRequested(const QString &script, int purpose);

private:
    void setNavigating(bool navigating);
    void loadSessionAddressIfIdle();
    void navigationStarted();
    void navigationFinished(const QUrl &viewAddress, const QString &viewTitle);
    void navigationFailed();
    void attachProfile();

    QPointer<StudySessionViewModel> m_session;
    QUrl m_schoolOrigin;
    QPointer<CanvasAuthManager> m_authManager;
    QPointer<StudyWebProfile> m_profile;
    QQmlWebChannel *m_channel = nullptr;
    CanvasOverlayEndpoint *m_overlay = nullptr;
    QUrl m_viewAddress;
    bool m_viewReady = false;
    bool m_isNavigating = false;
    QTimer m_reRead;
    QTimer m_pendingScript;
    QString m_pendingScriptText;
    QMetaObject::Connection m_addressConnection;
};
