// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

class NetworkSession;
class QQuickWebEngineProfile;

// The study browser's web profile: one named, persistent profile (the student stays signed in to
// Canvas between sessions) with the engine's own desktop user agent, and a network session of its
// own for the tutor's downloads whose cookie jar mirrors the profile's cookies for the school's
// host. Everything the engine keeps of it on disk lies in its folder below the data root; its HTTP
// cache is in memory only. Every Canvas sign-out wipes both, and the profile's folder, whether or
// not a study window was opened in this run (`wipeOnEverySignOut`).
class StudyWebProfile : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageName = QStringLiteral("study");
    // The folder below the data root that holds the web profiles' storage.
    static inline const QString folderName = QStringLiteral("web");
    // Set while the profile's folder waits for the next start to be removed.
    static inline const QString wipePendingKey = QStringLiteral("studyBrowser_wipePending");

    // How long a wipe waits for the study windows to close and for the engine to let go of the
    // profile's folder (its files closed, the folder removed), and how often it looks. Tests
    // lengthen them.
    struct WipeTiming
    {
        std::chrono::milliseconds usersBound{5000};
        std::chrono::milliseconds filesBound{3000};
        std::chrono::milliseconds poll{50};
    };
    static void setWipeTimingForTesting(WipeTiming timing);

    // `schoolHost`: the host whose cookies the downloads may carry.
    explicit StudyWebProfile(QString schoolHost, QObject *parent = nullptr);
    ~StudyWebProfile() override;

    // Made on first use (the web engine must be initialised by then), with every path the engine
    // writes to in the profile's folder; the browser and the hidden page loader both use this
    // very object.
    QQuickWebEngineProfile *engineProfile();
    // `user` shows pages on the profile (a study browser, a session's page loader) for as long as
    // it lives: a wipe lets the engine's profile go only once every user is gone.
    void addUser(QObject *user);
    // The downloads' session: same user agent as the browser, the school's cookies only.
    NetworkSession &downloadSession() { return *m_downloads; }
    QString userAgent();
    // The browser's user agent once its profile exists (empty before): what downloads send.
    QString downloadUserAgent() const;
    const QString &schoolHost() const { return m_schoolHost; }

    // Removes the profile's cookies and the mirrored jar.
    void clearCookies();

    // The profile's folder: "web/study" below the data root.
    static QString storagePath();
    // Wipes what the study browser keeps of the student: the cookies at once, then, once the study
    // windows have closed, lets the engine's profile go and removes its folder as soon as the
    // engine has let go of it (a profile a window still shows keeps its folder and has its cache
    // cleared instead).
    // Returns what stays because the engine still holds it (paths); that goes at the next start.
    // A wipe asked for while one of the same folder runs waits for that one and shares its
    // outcome; one of another folder (another data root) waits for it to end, then runs.
    static QCoro::Task<QStringList> wipeStoredData();
    static bool isWiping();
    // At start, before any page loads: removes the folder a wipe left for the next start.
    static void finishPendingWipe();
    // From now on every Canvas sign-out, from any session manager, runs `wipeStoredData`;
    // `leftOver` hears what stayed, when something did.
    static void wipeOnEverySignOut(std::function<void(const QStringList &)> leftOver = {});

private:
    void cookieAdded(const QNetworkCookie &cookie);
    void cookieRemoved(const QNetworkCookie &cookie);
    bool hasUsers();
    // Only for a profile that stays: the engine finishes a cache clearing while it destroys the
    // profile, and then reads the profile's settings it has already freed.
    void clearHttpCache();
    // Deletes the engine's profile, which closes its files; the next use makes a new one.
    void releaseEngineProfile();

    QString m_schoolHost;
    QQuickWebEngineProfile *m_profile = nullptr;
    QList<QPointer<QObject>> m_users;
    std::unique_ptr<NetworkSession> m_downloads;
};
