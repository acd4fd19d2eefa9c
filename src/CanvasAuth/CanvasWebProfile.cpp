// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasWebProfile.h"

#include <QQuickWebEngineProfile>
#include <QRegularExpression>
#include <QWebEngineCookieStore>

namespace {
QList<CanvasWebProfile *> &liveProfiles()
{
    static QList<CanvasWebProfile *> profiles;
    return profiles;
}
} // namespace

CanvasWebProfile::CanvasWebProfile(QObject *parent)
    : QObject(parent)
{
    liveProfiles().append(this);
}

CanvasWebProfile::~CanvasWebProfile()
{
    liveProfiles().removeAll(this);
}

int CanvasWebProfile::clearAllLiveProfiles()
{
    const QList<CanvasWebProfile *> profiles = liveProfiles();
    for (CanvasWebProfile *profile : profiles)
        profile->clearCookies();
    return int(profiles.size());
}

QQuickWebEngineProfile *CanvasWebProfile::engineProfile()
{
    if (m_profile)
        return m_profile;
    // A profile without a storage name is off the record.
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setOffTheRecord(true);
    m_profile->setHttpUserAgent(desktopUserAgent(m_profile->httpUserAgent()));
    QWebEngineCookieStore *store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CanvasWebProfile::recordCookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CanvasWebProfile::recordCookieRemoved);
    return m_profile;
}

QString CanvasWebProfile::desktopUserAgent(const QString &engineUserAgent)
{
    static const QRegularExpression toolkitToken(QStringLiteral("\\s*QtWebEngine/\\S+"));
    QString agent = engineUserAgent;
    agent.remove(toolkitToken);
    return agent.simplified();
}

void CanvasWebProfile::recordCookieAdded(const QNetworkCookie &cookie)
{
    for (QNetworkCookie &known : m_cookies) {
        if (known.hasSameIdentifier(cookie)) {
            known = cookie;
            return;
        }
    }
    m_cookies.append(cookie);
}

void CanvasWebProfile::recordCookieRemoved(const QNetworkCookie &cookie)
{
    m_cookies.removeIf([&](const QNetworkCookie &known) { return known.hasSameIdentifier(cookie); });
}

void CanvasWebProfile::clearCookies()
{
    if (m_profile)
        m_profile->cookieStore()->deleteAllCookies();
    m_cookies.clear();
}
