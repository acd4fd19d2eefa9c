// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/SignInSheetModel.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "demo-school/DemoSchoolServer.h"
#include "demo-school/WebSessions.h"

#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Set for the child process that checks the restore: the root of the first process's data and
// the stand-in school's address.
constexpr const char *childRootVariable = "VEMPARISTO_E2E_ROOT";
constexpr const char *childSchoolVariable = "VEMPARISTO_E2E_SCHOOL";

const char *fillIdentityProviderForm = R"JS(
    document.getElementById('username').value = 'student';
    document.getElementById('password').value = 'student';
    HTMLFormElement.prototype.submit.call(document.querySelector('form'));
)JS";

QString headerValue(const demoschool::RecordedRequest &request, const char *name)
{
    return QString::fromStdString(request.header(name).value_or(std::string()));
}

} // namespace

// The real sign-in sheet through the school's single sign-on: the identity provider's form is
// filled by script, the sheet captures the session, the manager verifies it, and a new process
// on the same data signs in from the stored session without any sheet.
TEST(SignInEndToEndTest, SignsInThroughSingleSignOnAndANewProcessRestoresTheSession)
{
    WebTestEnvironment environment;
    demoschool::DemoSchoolServer school;
    ASSERT_GT(school.start(), 0);
    ASSERT_FALSE(school.identityProviderUrl().empty()) << "the stand-in school runs no identity provider";
    const QString schoolAddress = QString::fromStdString(school.baseUrl());
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, schoolAddress);
    AppConfigStore::resetSharedForTesting();

    CanvasAuthManager manager;
    ScreenHarness harness;
    QQmlComponent component(&harness.engine(), ScreenHarness::screenUrl(QStringLiteral("CanvasWebLoginView.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("canvasURL"), schoolAddress}, {QStringLiteral("authManager"), QVariant::fromValue(&manager)}}));
    auto *sheet = qobject_cast<QQuickItem *>(object.get());
    ASSERT_TRUE(sheet) << component.errorString().toStdString();
    QQuickWindow window;
    sheet->setParentItem(window.contentItem());
    sheet->setSize(QSizeF(800, 700));
    window.resize(800, 700);
    window.show();

    auto *model = sheet->property("model").value<SignInSheetModel *>();
    ASSERT_TRUE(model);
    QSignalSpy dismissed(model, &SignInSheetModel::dismissRequested);
    QSignalSpy captured(model, &SignInSheetModel::credentialsCaptured);
    QSignalSpy finished(&manager, &CanvasAuthManager::loginFinished);

    // The school's /login sends the browser to the identity provider on another host.
    auto *browser = sheet->property("browser").value<QQuickItem *>();
    ASSERT_TRUE(browser);
    auto *view = browser->property("view").value<QObject *>();
    ASSERT_TRUE(view);
    const QString providerHost = QUrl(QString::fromStdString(school.identityProviderUrl())).host();
    ASSERT_TRUE(waitUntil([&] {
        return view->property("url").toUrl().host() == providerHost && !view->property("loading").toBool();
    })) << "never reached the identity provider; at " << view->property("url").toUrl().toString().toStdString();
    EXPECT_TRUE(captured.isEmpty()) << "nothing is captured on the identity provider's pages";

    ASSERT_TRUE(QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); })) << "the sign-in never reached the session manager";

    // The sheet closed itself and told its opener; the manager verified the session.
    EXPECT_EQ(dismissed.size(), 1);
    ASSERT_EQ(captured.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toBool(), true);
    EXPECT_TRUE(manager.isAuthenticated());
    ASSERT_TRUE(manager.currentUser().has_value());
    EXPECT_EQ(manager.currentUser()->name, QString::fromStdString(school.sample().userName));

    // The HttpOnly session cookie was captured into the shared jar, and its value is the token.
    const QString token = captured.at(0).at(0).toString();
    std::optional<QNetworkCookie> sessionCookie;
    for (const QNetworkCookie &cookie : NetworkSession::shared().cookieJar().allCookies()) {
        if (cookie.name() == demoschool::sessionCookieName)
            sessionCookie = cookie;
    }
    ASSERT_TRUE(sessionCookie.has_value());
    EXPECT_TRUE(sessionCookie->isHttpOnly());
    EXPECT_EQ(QString::fromUtf8(sessionCookie->value()), token);

    // Stored: the mode in the settings, the token and the cookie archive as secrets only.
    EXPECT_EQ(KeychainHelper::read(manager.authModeKey), CanvasAuthManager::webSessionMode);
    EXPECT_EQ(KeychainHelper::read(manager.accessTokenKey), token);
    EXPECT_TRUE(KeychainHelper::read(manager.cookieArchiveKey).has_value());
    QFile settings(environment.settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsText = settings.readAll();
    EXPECT_FALSE(settingsText.contains(token.toUtf8())) << "the session token is in the settings file";
    EXPECT_FALSE(settingsText.contains(manager.cookieArchiveKey.toUtf8()));
    EXPECT_FALSE(settingsText.contains(manager.accessTokenKey.toUtf8()));

    // The browser presented itself as the desktop Chrome it is.
    const auto requests = school.requests();
    const auto login = std::find_if(requests.begin(), requests.end(), [](const auto &r) { return r.path == "/login"; });
    ASSERT_NE(login, requests.end());
    const QString agent = headerValue(*login, "User-Agent");
    EXPECT_TRUE(agent.contains(QStringLiteral("Chrome/"))) << agent.toStdString();
    EXPECT_FALSE(agent.contains(QStringLiteral("QtWebEngine"))) << agent.toStdString();
    EXPECT_FALSE(agent.contains(QStringLiteral("Version/"))) << agent.toStdString();
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();

    // A relaunch: a new process on the same data signs in without a sheet.
    school.clearRequests();
    QProcess child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QString::fromLatin1(childRootVariable), environment.root());
    childEnvironment.insert(QString::fromLatin1(childSchoolVariable), schoolAddress);
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SignInRestoreChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(hangTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();

    // The child's check carried the restored cookie; no sign-in page was asked for.
    bool profileWithCookie = false;
    for (const auto &request : school.requests()) {
        EXPECT_NE(request.path, "/login");
        if (request.path == "/api/v1/users/self/profile"
            && headerValue(request, "Cookie").contains(QString::fromLatin1(demoschool::sessionCookieName)))
            profileWithCookie = true;
    }
    EXPECT_TRUE(profileWithCookie);
}

// Run by the test above as a new process; skips itself when started any other way.
TEST(SignInRestoreChild, RestoresTheStoredSessionWithoutTheSheet)
{
    const QString root = qEnvironmentVariable(childRootVariable);
    const QString school = qEnvironmentVariable(childSchoolVariable);
    if (root.isEmpty() || school.isEmpty())
        GTEST_SKIP() << "runs only as the restore step of the end-to-end sign-in";
    WebTestEnvironment environment(root);
    EXPECT_EQ(AppConfigStore::currentBaseURL(), school);
    EXPECT_TRUE(NetworkSession::shared().cookieJar().allCookies().isEmpty()) << "a new process starts with an empty jar";

    CanvasAuthManager manager;
    QSignalSpy checked(&manager, &CanvasAuthManager::sessionCheckFinished);
    manager.restoreSession();
    EXPECT_TRUE(manager.isAuthenticated());
    ASSERT_TRUE(waitUntil([&] { return !checked.isEmpty(); }));
    EXPECT_EQ(checked.at(0).at(0).value<CanvasAuthManager::ProfileCheck>(), CanvasAuthManager::ProfileCheck::Verified);
    EXPECT_TRUE(manager.isAuthenticated());
    EXPECT_FALSE(manager.sessionExpired());
    EXPECT_TRUE(manager.currentUser().has_value());
}
