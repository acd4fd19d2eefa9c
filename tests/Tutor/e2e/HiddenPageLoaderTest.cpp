// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The hidden page loader on the real web engine: a page's main text read with the study
// browser's cookies, and each way a load ends (text, failure, time-out, the loader going away)
// resuming its waiter exactly once.

#include "Platform/NetworkSession.h"
#include "Tutor/Session/HiddenPageLoader.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "WebTestEnvironment.h"
#include "WebWait.h"
#include "demo-school/DemoSchoolServer.h"
#include "demo-school/WebSessions.h"
#include "support/HttpClientWaits.h"
#include "support/Sentinels.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

namespace {

std::string firstMatch(const std::string &text, const std::string &pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// Accepts connections and never answers.
class SilentServer
{
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_held.append(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(m_server.serverPort())); }
    qsizetype connections() const { return m_held.size(); }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
};

struct Recorded
{
    QList<HiddenPageLoader::Outcome> outcomes;
};

// No time-out of the loader's is still to come: none can end a load that has ended.
bool noTimeOutPending(const HiddenPageLoader &loader)
{
    for (const QTimer *timer : loader.findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        if (timer->isActive())
            return false;
    return true;
}

QCoro::Task<void> awaitLoad(HiddenPageLoader *loader, QUrl url, Recorded *recorded)
{
    HiddenPageLoader::Awaiter loading = loader->load(url);
    HiddenPageLoader::Outcome outcome = co_await loading;
    recorded->outcomes.append(outcome);
}

class HiddenPageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        demoschool::Options options;
        options.today = "2026-03-02";
        server = std::make_unique<demoschool::DemoSchoolServer>(options);
        ASSERT_GT(server->start(), 0);
        base = QString::fromStdString(server->baseUrl());
        courseId = QString::number(server->sample().courses.front().id);
        // The study browser's own view opens the profile's cookie store.
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtWebEngine\nWebEngineView { width: 40; height: 40 }", QUrl());
        browser.reset(component.createWithInitialProperties(
            {{QStringLiteral("profile"), QVariant::fromValue(profile.engineProfile())}}));
        ASSERT_NE(browser, nullptr);
        browser->setProperty("url", QUrl(QStringLiteral("about:blank")));
    }

    // Signs in as the study browser would and leaves the session cookie in its store.
    void signIn()
    {
        httplib::Client school(server->baseUrl());
        waitOnlyForHangs(school);
        httplib::Client idp(server->identityProviderUrl());
        waitOnlyForHangs(idp);
        ASSERT_TRUE(school.Get("/login"));
        const auto answer = idp.Post("/idp/login", httplib::Params{{"username", "student"}, {"password", "student"}});
        ASSERT_TRUE(answer);
        const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
        const auto callback = school.Post("/login/callback", httplib::Params{{"ticket", ticket}});
        ASSERT_TRUE(callback);
        const std::string value = firstMatch(callback->get_header_value("Set-Cookie"), "_demo_canvas_session=([^;]+)");
        ASSERT_FALSE(value.empty());
        QNetworkCookie cookie(demoschool::sessionCookieName, QByteArray::fromStdString(value));
        cookie.setPath(QStringLiteral("/"));
        cookie.setHttpOnly(true);
        profile.engineProfile()->cookieStore()->setCookie(cookie, QUrl(base + QStringLiteral("/")));
        // The downloads' jar hears of it too.
        ASSERT_TRUE(waitUntil([&] { return !profile.downloadSession().cookieJar().allCookies().isEmpty(); }));
    }

    PageLink link(const QString &text, const QString &href)
    {
        PageLink made;
        made.id = href;
        made.text = text;
        made.href = href;
        return made;
    }

    WebTestEnvironment environment;
    std::unique_ptr<demoschool::DemoSchoolServer> server;
    QString base;
    QString courseId;
    StudyWebProfile profile{QStringLiteral("127.0.0.1")};
    QQmlEngine engine;
    std::unique_ptr<QObject> browser;
};

} // namespace

TEST_F(HiddenPageLoaderTest, SelectedLinksAreReadWithTheBrowsersSession)
{
    signIn();
    StudySessionViewModel session;
    session.webProfile = &profile;
    const QString wiki = base + QStringLiteral("/courses/") + courseId + QStringLiteral("/pages/embedded-reading");
    const std::string filePath = [&] {
        for (const auto &file : server->sample().files)
            if (file.courseId == server->sample().courses.front().id && file.contentType.starts_with("text/plain")
                && !file.lockedForUser)
                return "/courses/" + courseId.toStdString() + "/files/" + std::to_string(file.id) + "/download";
        return std::string();
    }();
    ASSERT_FALSE(filePath.empty());
    const QString file = base + QString::fromStdString(filePath);
    const QString later = base + QStringLiteral("/courses/") + courseId + QStringLiteral("/assignments");
    session.setExtractedLinks({link(QStringLiteral("Embedded Reading"), wiki), link(QStringLiteral("Notes"), file),
                               link(QStringLiteral("Assignments"), later)});
    session.toggleLinkSelection(wiki);
    session.toggleLinkSelection(file);
    QSignalSpy passes(&session, &StudySessionViewModel::linkPassFinished);

    session.fetchSelectedLinks();
    EXPECT_TRUE(session.isFetchingLinks());
    // A second pass while one runs is refused: the link selected now stays unloaded.
    session.toggleLinkSelection(later);
    session.fetchSelectedLinks();
    ASSERT_TRUE(waitUntil([&] { return passes.size() >= 1; }));
    ASSERT_TRUE(waitForQueuedEvents());
    EXPECT_EQ(passes.size(), 1);
    EXPECT_FALSE(session.isFetchingLinks());

    const QList<PageLink> &links = session.extractedLinks();
    ASSERT_EQ(links.size(), 3);
    ASSERT_TRUE(links[0].fetchedContent) << links[0].fetchError.value_or(QString()).toStdString();
    EXPECT_TRUE(links[0].fetchedContent->contains(QStringLiteral("Embedded Reading")));
    EXPECT_FALSE(links[0].fetchedContent->contains(QStringLiteral("Dashboard"))) // the global navigation
        << links[0].fetchedContent->toStdString();
    ASSERT_TRUE(links[1].fetchedContent) << links[1].fetchError.value_or(QString()).toStdString();
    EXPECT_TRUE(links[1].fetchedContent->contains(QStringLiteral("Cell theory")));
    EXPECT_FALSE(links[2].fetchedContent || links[2].isFetching || links[2].fetchError);

    EXPECT_TRUE(session.linkedPagesContext().startsWith(QStringLiteral("--- Content from: Embedded Reading (") + wiki));
    bool listed = false;
    for (const auto &source : session.contextManager()->loadedSources())
        listed = listed || (source.title == QStringLiteral("Linked Pages") && source.detail == QStringLiteral("2 pages loaded"));
    EXPECT_TRUE(listed); // the context list was rebuilt after the pass
}

TEST_F(HiddenPageLoaderTest, EachLoadEndsOnceByTextFailureOrTimeOut)
{
    signIn();
    // Far beyond what a load takes on a busy machine: these loads end by their pages.
    const std::chrono::milliseconds allowed(hangTimeoutMs);
    HiddenPageLoader loader(profile.engineProfile(), allowed);
    Recorded recorded;

    // Nothing listens: the load fails.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    awaitLoad(&loader, refused, &recorded);
    ASSERT_TRUE(waitUntil([&] { return recorded.outcomes.size() == 1; }));
    ASSERT_TRUE(recorded.outcomes[0].error);
    EXPECT_TRUE(recorded.outcomes[0].error->startsWith(QStringLiteral("Load failed: ")))
        << recorded.outcomes[0].error->toStdString();
    EXPECT_FALSE(recorded.outcomes[0].content);

    // A page of white space only.
    awaitLoad(&loader, QUrl(QStringLiteral("data:text/html,<html><body><div id='content'>   </div></body></html>")),
              &recorded);
    ASSERT_TRUE(waitUntil([&] { return recorded.outcomes.size() == 2; }));
    EXPECT_EQ(recorded.outcomes[1].error, QStringLiteral("Page had no text content"));

    // A signed-in page: its main text without the navigation, at most 10,000 characters.
    awaitLoad(&loader, QUrl(base + QStringLiteral("/courses/") + courseId + QStringLiteral("/pages/embedded-reading")),
              &recorded);
    ASSERT_TRUE(waitUntil([&] { return recorded.outcomes.size() == 3; }));
    ASSERT_TRUE(recorded.outcomes[2].content) << recorded.outcomes[2].error.value_or(QString()).toStdString();
    EXPECT_FALSE(recorded.outcomes[2].error);
    EXPECT_TRUE(recorded.outcomes[2].content->contains(QStringLiteral("Read the handout below before class.")));
    EXPECT_FALSE(recorded.outcomes[2].content->contains(QStringLiteral("Dashboard")));
    EXPECT_LE(recorded.outcomes[2].content->size(), HiddenPageLoader::textCap);

    // No time-out is left to end a load twice, nor a resumption on its way.
    EXPECT_TRUE(noTimeOutPending(loader));
    ASSERT_TRUE(waitForQueuedEvents());
    EXPECT_EQ(recorded.outcomes.size(), 3);

    // A page that never answers: the time-out, once.
    SilentServer silent;
    HiddenPageLoader impatient(profile.engineProfile(), std::chrono::milliseconds(500));
    Recorded timedOut;
    awaitLoad(&impatient, silent.url(), &timedOut);
    ASSERT_TRUE(waitUntil([&] { return timedOut.outcomes.size() == 1; }));
    EXPECT_EQ(timedOut.outcomes[0].error, QStringLiteral("Timed out loading page"));
    EXPECT_FALSE(timedOut.outcomes[0].content);
    EXPECT_TRUE(noTimeOutPending(impatient));
    ASSERT_TRUE(waitForQueuedEvents());
    EXPECT_EQ(timedOut.outcomes.size(), 1);
}

TEST_F(HiddenPageLoaderTest, TheWaiterResumesOnceWhenTheLoaderOrSessionGoes)
{
    SilentServer silent;
    Recorded recorded;
    // A time-out far beyond the wait, so that the loader's end, not the clock, ends the load even on
    // a machine too busy to keep the wait short.
    auto *loader = new HiddenPageLoader(profile.engineProfile(), std::chrono::milliseconds(hangTimeoutMs));
    awaitLoad(loader, silent.url(), &recorded);
    ASSERT_TRUE(waitUntil([&] { return silent.connections() > 0; })); // the page is on its way
    delete loader;
    ASSERT_TRUE(waitUntil([&] { return recorded.outcomes.size() == 1; }));
    EXPECT_EQ(recorded.outcomes[0].error, QStringLiteral("Session closed"));
    ASSERT_TRUE(waitForQueuedEvents());
    EXPECT_EQ(recorded.outcomes.size(), 1);

    // A session closed while its link pass waits for a page: nothing crashes, nothing is left.
    auto session = std::make_unique<StudySessionViewModel>();
    session->webProfile = &profile;
    const std::chrono::milliseconds pageTimeout(300);
    session->hiddenPageTimeout = pageTimeout;
    const QString slow = silent.url().toString();
    session->setExtractedLinks({link(QStringLiteral("Slow page"), slow)});
    session->toggleLinkSelection(slow);
    session->fetchSelectedLinks();
    ASSERT_TRUE(session->isFetchingLinks());
    session.reset();
    // Past the moment the gone session's page would have timed out, and its pass's resumption.
    ASSERT_TRUE(waitPastTimersDueWithin(2 * pageTimeout));
}
