// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/StudyWebProfile.h"

#include "CanvasAuth/CanvasWebProfile.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Tutor/Session/StudyCookieRules.h"

#include <QDir>
#include <QSet>
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

VEMPARISTO_LOG_CATEGORY(lcStudyWebProfile, "com.vemparisto.canvas", "StudySession")

namespace {

QList<StudyWebProfile *> &liveProfiles()
{
    static QList<StudyWebProfile *> profiles;
    return profiles;
}

// Once the engine has opened a profile's folder it keeps files in it open for the rest of the run,
// also after the profile object is gone.
QSet<QString> &foldersOpenedByEngine()
{
    static QSet<QString> folders;
    return folders;
}

bool engineHoldsFolder()
{
    return foldersOpenedByEngine().contains(StudyWebProfile::storagePath());
}

} // namespace

StudyWebProfile::StudyWebProfile(QString schoolHost, QObject *parent)
    : QObject(parent)
    , m_schoolHost(std::move(schoolHost))
    , m_downloads(std::make_unique<NetworkSession>())
{
    liveProfiles().append(this);
}

StudyWebProfile::~StudyWebProfile()
{
    liveProfiles().removeAll(this);
}

QString StudyWebProfile::storagePath()
{
    return Paths::dataDir() + QStringLiteral("/web/") + storageName;
}

QQuickWebEngineProfile *StudyWebProfile::engineProfile()
{
    if (m_profile)
        return m_profile;
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setStorageName(storageName);
    m_profile->setOffTheRecord(false);
    // Under the student's data folder, so the data folder's rules (and tests' temporary roots) hold.
    const QString root = storagePath();
    (void)Paths::makePrivatePath(root);
    foldersOpenedByEngine().insert(root);
    m_profile->setPersistentStoragePath(root);
    m_profile->setCachePath(root + QStringLiteral("/cache"));
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::AllowPersistentCookies);
    // A Safari identity on this engine makes identity providers refuse the sign-in.
    m_profile->setHttpUserAgent(CanvasWebProfile::desktopUserAgent(m_profile->httpUserAgent()));
    QWebEngineCookieStore *store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &StudyWebProfile::cookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &StudyWebProfile::cookieRemoved);
    store->loadAllCookies(); // the ones kept from earlier sessions arrive as cookieAdded
    return m_profile;
}

QString StudyWebProfile::userAgent()
{
    return engineProfile()->httpUserAgent();
}

QString StudyWebProfile::downloadUserAgent() const
{
    return m_profile ? m_profile->httpUserAgent() : QString();
}

void StudyWebProfile::cookieAdded(const QNetworkCookie &cookie)
{
    StudyCookieRules::mirrorAdded(m_downloads->cookieJar(), cookie, m_schoolHost);
}

void StudyWebProfile::cookieRemoved(const QNetworkCookie &cookie)
{
    StudyCookieRules::mirrorRemoved(m_downloads->cookieJar(), cookie, m_schoolHost);
}

void StudyWebProfile::clearWebData()
{
    if (m_profile) {
        m_profile->cookieStore()->deleteAllCookies();
        m_profile->clearHttpCache();
    }
    m_downloads->cookieJar().clear();
}

StudyWebProfile::StoredDataWipe StudyWebProfile::wipeStoredData()
{
    for (StudyWebProfile *profile : liveProfiles())
        profile->clearWebData();
    DefaultsStore &defaults = DefaultsStore::standard();
    if (engineHoldsFolder()) {
        // Local storage and the like have no call to clear them; the next start removes them
        // before any page loads.
        if (!defaults.setBoolean(wipePendingKey, true)) {
            qCWarning(lcStudyWebProfile).noquote() << "⚠️ [StudySession] Could not note the study browser's data for removal";
            return StoredDataWipe::failed;
        }
        qCInfo(lcStudyWebProfile).noquote()
            << "🧹 [StudySession] Study browser cookies and cache cleared; its folder goes at the next start";
        return StoredDataWipe::atNextStart;
    }
    QDir folder(storagePath());
    if (folder.exists() && !folder.removeRecursively()) {
        (void)defaults.setBoolean(wipePendingKey, true);
        qCWarning(lcStudyWebProfile).noquote() << "⚠️ [StudySession] Could not remove the study browser's data; trying again at the next start";
        return StoredDataWipe::failed;
    }
    (void)defaults.remove(wipePendingKey);
    qCInfo(lcStudyWebProfile).noquote() << "🧹 [StudySession] Study browser data removed";
    return StoredDataWipe::removed;
}

void StudyWebProfile::finishPendingWipe()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    if (!defaults.boolean(wipePendingKey).value_or(false) || engineHoldsFolder())
        return;
    QDir folder(storagePath());
    if (folder.exists() && !folder.removeRecursively()) {
        qCWarning(lcStudyWebProfile).noquote() << "⚠️ [StudySession] Could not remove the study browser's data left by a sign-out";
        return;
    }
    (void)defaults.remove(wipePendingKey);
    qCInfo(lcStudyWebProfile).noquote() << "🧹 [StudySession] Study browser data left by a sign-out removed";
}

void StudyWebProfile::wipeOnEverySignOut()
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted, [](const QString &name, const QVariant &) {
        if (name == NotificationCenter::canvasDidSignOut)
            wipeStoredData();
    });
}
