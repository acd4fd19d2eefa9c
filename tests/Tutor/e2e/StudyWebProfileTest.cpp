// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study browser's profile on the real web engine: its identity, and which of its cookies the
// tutor's downloads carry.

#include "CanvasAuth/CanvasAuthManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "WebTestEnvironment.h"
#include "WebWait.h"
#include "PatientStudyWipe.h"
#include "support/ScopedEnvironment.h"

#include <QDateTime>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QRegularExpression>
#include <QWebEngineCookieStore>
#include <gtest/gtest.h>

namespace {

QNetworkCookie cookie(const char *name, const char *domain, const char *path = "/", bool secure = false)
{
    QNetworkCookie c(name, "value");
    c.setDomain(QString::fromLatin1(domain));
    c.setPath(QString::fromLatin1(path));
    c.setSecure(secure);
    c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    return c;
}

QStringList sentTo(StudyWebProfile &profile, const char *url)
{
    QStringList names;
    for (const auto &c : profile.downloadSession().cookieJar().cookiesForUrl(QUrl(QString::fromLatin1(url))))
        names.append(QString::fromLatin1(c.name()));
    names.sort();
    return names;
}

// The engine opens a profile's cookie store with its first page, as the study browser's view does.
std::unique_ptr<QObject> browserOn(QQmlEngine &engine, StudyWebProfile &profile)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtWebEngine\nWebEngineView { width: 40; height: 40 }", QUrl());
    std::unique_ptr<QObject> view(
        component.createWithInitialProperties({{QStringLiteral("profile"), QVariant::fromValue(profile.engineProfile())}}));
    if (view)
        view->setProperty("url", QUrl(QStringLiteral("about:blank")));
    return view;
}

// A study browser showing a page on the profile; a sign-out's wipe waits for the engine as long
// as a hang takes.
class StudyBrowserShown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        browser = browserOn(engine, profile);
        ASSERT_NE(browser, nullptr);
    }

    WebTestEnvironment environment;
    const PatientStudyWipe patientWipe;
    StudyWebProfile profile{QStringLiteral("127.0.0.1")};
    QQmlEngine engine;
    std::unique_ptr<QObject> browser;
};

} // namespace

TEST(StudyWebProfile, NamedPersistentProfileWithTheEnginesOwnIdentity)
{
    WebTestEnvironment environment;
    StudyWebProfile profile(QStringLiteral("127.0.0.1"));
    QQuickWebEngineProfile *engine = profile.engineProfile();
    EXPECT_EQ(profile.engineProfile(), engine); // one object for the browser and the hidden loader
    EXPECT_EQ(engine->storageName(), StudyWebProfile::storageName);
    EXPECT_FALSE(engine->isOffTheRecord());
    EXPECT_TRUE(engine->persistentStoragePath().startsWith(environment.dataDir()));
    const QString agent = profile.userAgent();
    EXPECT_FALSE(agent.contains(QStringLiteral("QtWebEngine")));
    EXPECT_TRUE(agent.contains(QStringLiteral("Chrome/")));
}

TEST_F(StudyBrowserShown, DownloadsCarryOnlyTheSchoolsCookiesAndLoseThemOnSignOut)
{
    QWebEngineCookieStore *store = profile.engineProfile()->cookieStore();
    QStringList reported;
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, [&reported](const QNetworkCookie &c) {
        reported.append(QString::fromLatin1(c.name()) + QLatin1Char('@') + c.domain() + c.path());
    });
    // Host-only cookies, as a site sets them without a Domain attribute.
    store->setCookie(cookie("school_session", ""), QUrl(QStringLiteral("http://127.0.0.1/")));
    store->setCookie(cookie("school_files", "", "/files"), QUrl(QStringLiteral("http://127.0.0.1/files/")));
    store->setCookie(cookie("idp_session", ""), QUrl(QStringLiteral("http://127.0.0.2/")));
    store->setCookie(cookie("tracker", ".example.com"), QUrl(QStringLiteral("https://www.example.com/")));
    // Every cookie has been heard of, and handled: the profile hears of each before this list does.
    ASSERT_TRUE(waitUntil([&] {
        for (const char *name : {"school_session@", "school_files@", "idp_session@", "tracker@"})
            if (reported.filter(QRegularExpression(QLatin1Char('^') + QString::fromLatin1(name))).isEmpty())
                return false;
        return true;
    })) << reported.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(sentTo(profile, "http://127.0.0.1/files/1/download"), QStringList({"school_files", "school_session"}));
    EXPECT_EQ(sentTo(profile, "http://127.0.0.1/courses/1"), QStringList({"school_session"}));
    EXPECT_EQ(sentTo(profile, "http://127.0.0.2/"), QStringList());
    EXPECT_EQ(sentTo(profile, "https://www.example.com/"), QStringList());
    EXPECT_EQ(profile.downloadSession().cookieJar().allCookies().size(), 2);

    // The browser deleting a cookie deletes it here.
    store->deleteCookie(cookie("school_files", "", "/files"), QUrl(QStringLiteral("http://127.0.0.1/files/")));
    ASSERT_TRUE(waitUntil([&] { return sentTo(profile, "http://127.0.0.1/files/1/download").size() == 1; }));

    // Any Canvas sign-out wipes the browser and the downloads' jar at once; the folder goes as
    // soon as the window that shows the profile has closed and the engine has let go of it.
    StudyWebProfile::wipeOnEverySignOut();
    profile.addUser(browser.get());
    CanvasAuthManager manager;
    manager.logout();
    EXPECT_TRUE(profile.downloadSession().cookieJar().allCookies().isEmpty());
    // A cookie the school sets after the wipe arrives after whatever the wipe set off: once it is
    // here, nothing else was mirrored back.
    store->setCookie(cookie("school_after", ""), QUrl(QStringLiteral("http://127.0.0.1/")));
    ASSERT_TRUE(waitUntil([&] { return sentTo(profile, "http://127.0.0.1/").contains(QStringLiteral("school_after")); }));
    EXPECT_EQ(sentTo(profile, "http://127.0.0.1/files/1/download"), QStringList{QStringLiteral("school_after")});
    EXPECT_EQ(profile.downloadSession().cookieJar().allCookies().size(), 1);
    EXPECT_EQ(DefaultsStore::standard().boolean(StudyWebProfile::wipePendingKey), true);
    EXPECT_TRUE(QFileInfo::exists(StudyWebProfile::storagePath())) << "the open window's profile is kept";
    browser.reset();
    ASSERT_TRUE(waitUntil([] { return !StudyWebProfile::isWiping(); }));
    EXPECT_FALSE(QFileInfo::exists(StudyWebProfile::storagePath()));
    EXPECT_FALSE(DefaultsStore::standard().contains(StudyWebProfile::wipePendingKey));
}

// Every path the engine writes to lies in the profile's folder, History and the page icons
// included, which the engine otherwise keeps in its own folder in the home folder.
TEST(StudyWebProfile, EverythingTheEngineKeepsIsInTheProfilesFolder)
{
    WebTestEnvironment environment;
    QTemporaryDir home;
    const ScopedEnvironment dataHome("XDG_DATA_HOME", home.path() + QStringLiteral("/.local/share"));
    const ScopedEnvironment cacheHome("XDG_CACHE_HOME", home.path() + QStringLiteral("/.cache"));
    const auto outside = [&home] {
        QStringList found;
        QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    StudyWebProfile profile(QStringLiteral("127.0.0.1"));
    QQmlEngine engine;
    const auto browser = browserOn(engine, profile);
    ASSERT_NE(browser, nullptr);
    // The engine opens the history with the first page, wherever it keeps it.
    const QString history = StudyWebProfile::storagePath() + QStringLiteral("/History");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(history) || !outside().isEmpty(); }));
    EXPECT_TRUE(QFileInfo::exists(history));
    EXPECT_EQ(outside().join(u' ').toStdString(), "");
}

// A sign-out after the study window closed: the profile that showed pages goes at once, and with
// it the folder, cache and all, without the engine tripping over a cache clearing left under way.
TEST_F(StudyBrowserShown, ASignOutAfterTheWindowClosedLetsTheProfileGoAndRemovesItsFolder)
{
    const QString history = StudyWebProfile::storagePath() + QStringLiteral("/History");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(history); }));
    browser.reset();

    StudyWebProfile::wipeOnEverySignOut();
    CanvasAuthManager manager;
    manager.logout();
    ASSERT_TRUE(waitUntil([] { return !StudyWebProfile::isWiping(); }));
    EXPECT_FALSE(QFileInfo::exists(StudyWebProfile::storagePath()));
    EXPECT_FALSE(DefaultsStore::standard().contains(StudyWebProfile::wipePendingKey));
}
