// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QNetworkCookie>
#include <QObject>
#include <QString>

#include <memory>

class CanvasAuthManager;
class NetworkSession;
class QQuickWebEngineProfile;

// The study browser's web profile: one named, persistent profile (the student stays signed in to
// Canvas between sessions) with the engine's own desktop user agent, and a network session of its
// own for the tutor's downloads whose cookie jar mirrors the profile's cookies for the school's
// host. Sign-out (`webDataClearRequested`) wipes both.
class StudyWebProfile : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageName = QStringLiteral("study");

    // `schoolHost`: the host whose cookies the downloads may carry.
    explicit StudyWebProfile(QString schoolHost, QObject *parent = nullptr);
    ~StudyWebProfile() override;

    // Made on first use (the web engine must be initialised by then); the browser and the
    // hidden page loader both use this very object.
    QQuickWebEngineProfile *engineProfile();
    // The downloads' session: same user agent as the browser, the school's cookies only.
    NetworkSession &downloadSession() { return *m_downloads; }
    QString userAgent();
    // The browser's user agent once its profile exists (empty before): what downloads send.
    QString downloadUserAgent() const;
    const QString &schoolHost() const { return m_schoolHost; }

    // Removes the profile's cookies, cache and the mirrored jar (the sign-out wipe).
    void clearWebData();
    // Wipes on every sign-out of `manager` for as long as both live.
    void clearOnSignOut(CanvasAuthManager *manager);

private:
    void cookieAdded(const QNetworkCookie &cookie);
    void cookieRemoved(const QNetworkCookie &cookie);

    QString m_schoolHost;
    QQuickWebEngineProfile *m_profile = nullptr;
    std::unique_ptr<NetworkSession> m_downloads;
};
