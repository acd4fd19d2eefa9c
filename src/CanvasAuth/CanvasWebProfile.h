// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>

class QQuickWebEngineProfile;
class QWebEngineCookieStore;

// The web engine profile of one sign-in browser: new and off the record (memory only), so every
// browser starts without the cookies, cache or storage of an earlier sign-in and loses them when
// it closes. It keeps the cookies the engine reports as they arrive (HttpOnly included), in
// arrival order, because the engine's cookie store offers no way to list them later.
class CanvasWebProfile : public QObject
{
    Q_OBJECT
public:
    explicit CanvasWebProfile(QObject *parent = nullptr);
    ~CanvasWebProfile() override;

    // Made on first use (the web engine must be initialised by then).
    QQuickWebEngineProfile *engineProfile();

    // The cookies now held by the profile, in the order they first arrived.
    const QList<QNetworkCookie> &cookies() const { return m_cookies; }

    // The engine's own desktop Chrome identity without the toolkit's token: identity providers
    // treat it as the ordinary browser it is.
    static QString desktopUserAgent(const QString &engineUserAgent);

    // Fed by the engine's cookie store; public so the bookkeeping can be checked without one.
    void recordCookieAdded(const QNetworkCookie &cookie);
    void recordCookieRemoved(const QNetworkCookie &cookie);
    // Removes every cookie of the engine's store and the list (the sign-out wipe).
    void clearCookies();
    // The sign-out wipe for every sign-in browser open now; returns how many were wiped.
    static int clearAllLiveProfiles();

private:
    QQuickWebEngineProfile *m_profile = nullptr;
    QList<QNetworkCookie> m_cookies;
};
