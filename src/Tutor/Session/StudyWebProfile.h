// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QNetworkCookie>
#include <QObject>
#include <QString>

#include <memory>

class NetworkSession;
class QQuickWebEngineProfile;

// The study browser's web profile: one named, persistent profile (the student stays signed in to
// Canvas between sessions) with the engine's own desktop user agent, and a network session of its
// own for the tutor's downloads whose cookie jar mirrors the profile's cookies for the school's
// host. Every Canvas sign-out wipes both, and the profile's folder, whether or not a study window
// was opened in this run (`wipeOnEverySignOut`).
class StudyWebProfile : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageName = QStringLiteral("study");
    // Set while the profile's folder waits for the next start to be removed.
    static inline const QString wipePendingKey = QStringLiteral("studyBrowser_wipePending");

    // What `wipeStoredData` did with the profile's folder.
    enum class StoredDataWipe {
        removed,     // gone now (or there was none)
        atNextStart, // the engine holds it open: its cookies and cache went now, the rest goes at the next start
        failed,      // it could not be removed; the next start tries again
    };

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

    // Removes the profile's cookies, cache and the mirrored jar.
    void clearWebData();

    // The profile's folder: "web/study" below the data root.
    static QString storagePath();
    // Wipes what the study browser keeps of the student (cookies, cache, local storage). The
    // engine keeps a profile's folder open from the first page of the run on, so then the
    // cookies and cache go at once through the engine and the folder at the next start;
    // otherwise the folder goes now.
    static StoredDataWipe wipeStoredData();
    // At start, before any page loads: removes the folder a wipe left for the next start.
    static void finishPendingWipe();
    // From now on every Canvas sign-out, from any session manager, runs `wipeStoredData`.
    static void wipeOnEverySignOut();

private:
    void cookieAdded(const QNetworkCookie &cookie);
    void cookieRemoved(const QNetworkCookie &cookie);

    QString m_schoolHost;
    QQuickWebEngineProfile *m_profile = nullptr;
    std::unique_ptr<NetworkSession> m_downloads;
};
