// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/StudyWebProfile.h"

#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/CanvasWebProfile.h"
#include "Platform/NetworkSession.h"
#include "Platform/Paths.h"
#include "Tutor/Session/StudyCookieRules.h"

#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

StudyWebProfile::StudyWebProfile(QString schoolHost, QObject *parent)
    : QObject(parent)
    , m_schoolHost(std::move(schoolHost))
    , m_downloads(std::make_unique<NetworkSession>())
{
}

StudyWebProfile::~StudyWebProfile() = default;

QQuickWebEngineProfile *StudyWebProfile::engineProfile()
{
    if (m_profile)
        return m_profile;
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setStorageName(storageName);
    m_profile->setOffTheRecord(false);
    // Under the student's data folder, so the data folder's rules (and tests' temporary roots) hold.
    const QString root = Paths::dataPath(QStringLiteral("web/") + storageName);
    (void)Paths::makePrivatePath(root);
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

void StudyWebProfile::clearOnSignOut(CanvasAuthManager *manager)
{
    connect(manager, &CanvasAuthManager::webDataClearRequested, this, &StudyWebProfile::clearWebData);
}
