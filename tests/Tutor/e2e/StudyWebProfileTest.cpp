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
#include "Platform/LocalHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/Sentinels.h"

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

#include <optional>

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

// A school's page as the study browser meets it: a lasting cookie, a stylesheet that may be cached
// for an hour, and a script that keeps notes in the page's local and session storage.
void serveSchoolPages(httplib::Server &server)
{
    server.Get("/reading", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "school_session=student; Path=/; Max-Age=86400");
        res.set_content("<!doctype html><html><head><link rel=\"stylesheet\" href=\"/style.css\"></head>"
                        "<body><p>Week 3 reading</p><script>localStorage.setItem('notes', 'week 3');"
                        "sessionStorage.setItem('tab', 'reading');"
                        "window.addEventListener('load', () => { document.title = 'read'; });</script>"
                        "</body></html>",
                        "text/html");
    });
    server.Get("/style.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content("p { color: #333; }", "text/css");
    });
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

// Whenever the study window closed, the sign-out leaves nothing of the student's study browser on
// disk: the folder goes once the engine has let go of it, and nothing of the engine's brings it
// back (the HTTP cache, which the engine writes to after the profile went, is kept in memory).
TEST(StudyWebProfileWipe, NothingOfTheStudyBrowserStaysAfterASignOutWheneverTheWindowClosed)
{
    enum class Window { openAtTheSignOut, closedBefore, closedAMomentBefore };
    const struct
    {
        const char *what;
        Window window;
    } cases[] = {
        {"window open at the sign-out, closed by it", Window::openAtTheSignOut},
        {"window closed before the sign-out", Window::closedBefore},
        {"window closed a moment before the sign-out", Window::closedAMomentBefore},
    };
    LocalHttpServer school;
    serveSchoolPages(school.server);
    ASSERT_TRUE(school.start());
    const PatientStudyWipe patientWipe;
    std::optional<QStringList> leftOver;
    StudyWebProfile::wipeOnEverySignOut([&leftOver](const QStringList &paths) { leftOver = paths; });
    // Each case's own data root, kept to the end: what the engine would bring back later shows there.
    std::vector<std::unique_ptr<WebTestEnvironment>> roots;
    QStringList wiped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        roots.push_back(std::make_unique<WebTestEnvironment>());
        const QString folder = StudyWebProfile::storagePath();
        wiped << folder;
        leftOver.reset();
        {
            StudyWebProfile profile(QStringLiteral("127.0.0.1"));
            QQmlEngine engine;
            std::unique_ptr<QObject> browser = browserOn(engine, profile);
            ASSERT_NE(browser, nullptr);
            profile.addUser(browser.get()); // as the study window does
            browser->setProperty("url", school.url(QStringLiteral("/reading")));
            ASSERT_TRUE(waitUntil([&] { return browser->property("title").toString() == QStringLiteral("read"); }));
            // The engine keeps the school's cookie and the page's storage in the profile's folder.
            ASSERT_TRUE(waitUntil([&] {
                return QFileInfo::exists(folder + QStringLiteral("/Cookies"))
                       && QFileInfo::exists(folder + QStringLiteral("/Local Storage"));
            }));
            EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cache"))) << "an HTTP cache on disk";

            CanvasAuthManager manager;
            switch (c.window) {
            case Window::openAtTheSignOut:
                manager.logout();
                EXPECT_TRUE(QFileInfo::exists(folder)) << "removed under the open window";
                browser.reset();
                break;
            case Window::closedBefore:
                browser.reset();
                ASSERT_TRUE(waitForQueuedEvents()); // the closing has run its course on this side
                manager.logout();
                break;
            case Window::closedAMomentBefore:
                browser.reset();
                manager.logout();
                break;
            }
            ASSERT_TRUE(waitUntil([] { return !StudyWebProfile::isWiping(); }));
        }
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_FALSE(leftOver.has_value()) << leftOver.value_or(QStringList()).join(u' ').toStdString();
        EXPECT_FALSE(DefaultsStore::standard().contains(StudyWebProfile::wipePendingKey));
    }
    // Nothing came back while the later cases ran.
    for (const QString &folder : wiped)
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    while (!roots.empty())
        roots.pop_back();
}
