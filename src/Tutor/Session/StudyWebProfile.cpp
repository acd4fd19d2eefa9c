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

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

#include <QCoro/QCoroTimer>
#include <algorithm>

VEMPARISTO_LOG_CATEGORY(lcStudyWebProfile, "com.vemparisto.canvas", "StudySession")

namespace {

QList<StudyWebProfile *> &liveProfiles()
{
    static QList<StudyWebProfile *> profiles;
    return profiles;
}

StudyWebProfile::WipeTiming &wipeTiming()
{
    static StudyWebProfile::WipeTiming timing;
    return timing;
}

// The wipe under way, which a second request for the same folder joins.
struct WipeRun
{
    bool running = false;
    QString folder;
    QStringList leftOver;
};

WipeRun &wipeRun()
{
    static WipeRun run;
    return run;
}

// Whether this process holds a file below `folder` open (the engine's storage runs in it).
bool holdsAFileIn(const QString &folder)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QString inside = QDir::cleanPath(folder) + QLatin1Char('/');
    const QStringList open = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return std::ranges::any_of(open, [&](const QString &descriptor) {
        return QFileInfo(descriptors.filePath(descriptor)).symLinkTarget().startsWith(inside);
    });
}

// Removes the profile's folder, and the web folder when nothing else is left in it; true when the
// profile's folder is gone.
bool removeFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().rmdir(QFileInfo(folder).absolutePath());
    return !QFileInfo::exists(folder);
}

QCoro::Task<void> waitForCondition(std::function<bool()> done, std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired())
        co_await QCoro::sleepFor(wipeTiming().poll);
}

} // namespace

void StudyWebProfile::setWipeTimingForTesting(WipeTiming timing)
{
    wipeTiming() = timing;
}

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
    return Paths::dataDir() + QLatin1Char('/') + folderName + QLatin1Char('/') + storageName;
}

QQuickWebEngineProfile *StudyWebProfile::engineProfile()
{
    if (m_profile)
        return m_profile;
    m_profile = new QQuickWebEngineProfile(this);
    // Under the student's data folder, so the data folder's rules (and tests' temporary roots)
    // hold. The paths go first: a profile named before it has them opens its history and icons
    // in the engine's own folder in the home folder, and keeps them there.
    const QString root = storagePath();
    (void)Paths::makePrivatePath(root);
    m_profile->setPersistentStoragePath(root);
    m_profile->setCachePath(root + QStringLiteral("/cache"));
    // The engine writes a disk cache's index after the profile has gone, making its folders anew
    // wherever a sign-out has just removed them; a cache in memory goes with the profile.
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setStorageName(storageName);
    m_profile->setOffTheRecord(false);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::AllowPersistentCookies);
    // A Safari identity on this engine makes identity providers refuse the sign-in.
    m_profile->setHttpUserAgent(CanvasWebProfile::desktopUserAgent(m_profile->httpUserAgent()));
    QWebEngineCookieStore *store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &StudyWebProfile::cookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &StudyWebProfile::cookieRemoved);
    store->loadAllCookies(); // the ones kept from earlier sessions arrive as cookieAdded
    return m_profile;
}

void StudyWebProfile::addUser(QObject *user)
{
    if (user && !m_users.contains(user))
        m_users.append(user);
}

bool StudyWebProfile::hasUsers()
{
    m_users.removeAll(nullptr);
    return !m_users.isEmpty();
}

void StudyWebProfile::releaseEngineProfile()
{
    delete std::exchange(m_profile, nullptr);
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

void StudyWebProfile::clearCookies()
{
    if (m_profile)
        m_profile->cookieStore()->deleteAllCookies();
    m_downloads->cookieJar().clear();
}

void StudyWebProfile::clearHttpCache()
{
    if (m_profile)
        m_profile->clearHttpCache();
}

bool StudyWebProfile::isWiping()
{
    return wipeRun().running;
}

QCoro::Task<QStringList> StudyWebProfile::wipeStoredData()
{
    WipeRun &run = wipeRun();
    // The folder of the moment: the data root may be another by the time the engine lets go.
    const QString folder = storagePath();
    while (run.running) {
        const bool sameFolder = run.folder == folder;
        co_await waitForCondition([&run] { return !run.running; }, std::chrono::hours(1));
        if (sameFolder)
            co_return run.leftOver;
    }
    run.running = true;
    run.folder = folder;
    // Noted first: a run that ends before the folder went leaves it to the next start.
    const bool noted = bool(DefaultsStore::standard().setBoolean(wipePendingKey, true));
    for (StudyWebProfile *profile : liveProfiles())
        profile->clearCookies();

    // The study windows close with the session (the sign-out takes the main window); the engine's
    // profile goes only after the last of them, and its files close with it.
    const WipeTiming timing = wipeTiming();
    co_await waitForCondition([] {
        return std::ranges::none_of(liveProfiles(), [](StudyWebProfile *profile) { return profile->hasUsers(); });
    }, timing.usersBound);
    bool released = true;
    for (StudyWebProfile *profile : liveProfiles()) {
        if (profile->hasUsers()) {
            released = false;
            profile->clearHttpCache();
        } else {
            profile->releaseEngineProfile();
        }
    }
    bool gone = false;
    if (released) {
        // The engine closes the profile's files after the profile went, writing its last settings
        // as it does: a file it still holds would be written again, and one it creates while the
        // folder is being removed keeps the folder. Each look removes what it can once nothing is
        // held; the folder is gone once a look finds nothing held and removes it all.
        co_await waitForCondition([&folder] { return !holdsAFileIn(folder) && removeFolder(folder); },
                                  timing.filesBound);
        gone = !QFileInfo::exists(folder);
    }
    // Removing what a live profile holds open would break the window that shows it.
    const QStringList leftOver = gone ? QStringList() : QStringList{QDir::toNativeSeparators(folder)};
    if (leftOver.isEmpty()) {
        (void)DefaultsStore::standard().remove(wipePendingKey);
        qCInfo(lcStudyWebProfile).noquote() << "🧹 [StudySession] Study browser data removed";
    } else if (!noted) {
        qCWarning(lcStudyWebProfile).noquote() << "⚠️ [StudySession] Could not note the study browser's data for removal";
    } else {
        qCInfo(lcStudyWebProfile).noquote()
            << "🧹 [StudySession] Study browser cookies and cache cleared; what the engine holds goes at the next start";
    }
    run.leftOver = leftOver;
    run.running = false;
    co_return leftOver;
}

void StudyWebProfile::finishPendingWipe()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    if (!defaults.boolean(wipePendingKey).value_or(false))
        return;
    if (!removeFolder(storagePath())) {
        qCWarning(lcStudyWebProfile).noquote() << "⚠️ [StudySession] Could not remove the study browser's data left by a sign-out";
        return;
    }
    (void)defaults.remove(wipePendingKey);
    qCInfo(lcStudyWebProfile).noquote() << "🧹 [StudySession] Study browser data left by a sign-out removed";
}

namespace {

QCoro::Task<void> wipeAfterSignOut(std::function<void(const QStringList &)> leftOverReport)
{
    const QStringList leftOver = co_await StudyWebProfile::wipeStoredData();
    if (!leftOver.isEmpty() && leftOverReport)
        leftOverReport(leftOver);
}

} // namespace

void StudyWebProfile::wipeOnEverySignOut(std::function<void(const QStringList &)> leftOver)
{
    static bool watching = false;
    static std::function<void(const QStringList &)> report;
    report = std::move(leftOver);
    if (watching)
        return;
    watching = true;
    QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted, [](const QString &name, const QVariant &) {
        if (name == NotificationCenter::canvasDidSignOut)
            wipeAfterSignOut(report);
    });
}
