// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A new student's first launch through the real window: an account is created on the backend
// stand-in and confirmed with the mailed code, the demo school is picked and signed in to in the
// embedded browser, and the main window opens with the school's courses loaded.
#include "App/Hub/DashboardViewModel.h"
#include "Backend/AccountSignInModel.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Backend/EmailVerificationModel.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "backend/BackendServer.h"
#include "demo-school/DemoSchoolServer.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)

namespace {

const char *fillIdentityProviderForm = R"JS(
    document.getElementById('username').value = 'student';
    document.getElementById('password').value = 'student';
    HTMLFormElement.prototype.submit.call(document.querySelector('form'));
)JS";

template <typename T>
T *findIn(QObject *root)
{
    return root ? root->findChild<T *>() : nullptr;
}

// The sign-in sheet's web view (a QML type of the web engine module, found by its class name).
QObject *findWebView(QObject *root)
{
    for (QObject *object : root->findChildren<QObject *>()) {
        if (QByteArray(object->metaObject()->className()).contains("WebEngineView"))
            return object;
    }
    return nullptr;
}

// Where the screenshot goes: $VEMPARISTO_E2E_ARTIFACTS, else the working folder.
QString screenshotPath(const QString &name)
{
    QString folder = qEnvironmentVariable("VEMPARISTO_E2E_ARTIFACTS");
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/") + name;
}

} // namespace

TEST(NewStudentPathTest, CreatesAnAccountSignsInToTheSchoolAndLandsOnTheMainWindow)
{
    WebTestEnvironment environment;

    backend::Options options;
    options.outboxDir = (environment.dataDir() + QStringLiteral("/outbox")).toStdString();
    options.passwordIterations = 1000;
    options.logRequests = false;
    backend::BackendServer backendServer(options);
    ASSERT_GT(backendServer.start(), 0);
    qputenv("VEMPARISTO_BACKEND_URL", QByteArray::fromStdString(backendServer.baseUrl()));

    demoschool::DemoSchoolServer school;
    ASSERT_GT(school.start(), 0);
    qputenv("VEMPARISTO_SCHOOL_SEARCH_URL", QByteArray::fromStdString(school.baseUrl()));

    AuthService::Options serviceOptions;
    serviceOptions.restoreAtCreation = false;
    serviceOptions.openBrowser = [](const QUrl &) {};
    AuthService::setSharedForTesting(std::make_unique<AuthService>(serviceOptions));

    ScreenHarness harness;
    QQmlComponent component(&harness.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->resize(1200, 800);
    window->show();

    // 1. The account screen: create an account, then confirm it with the mailed code.
    const QString email = QStringLiteral("new.student@example.edu");
    AppAuthViewModel *account = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (account = findIn<AppAuthViewModel>(window)) != nullptr; }));
    AccountSignInModel *form = account->signIn();
    form->selectMode(true);
    form->setName(QStringLiteral("New Student"));
    form->setEmail(email);
    form->setPassword(QStringLiteral("correct horse 1"));
    ASSERT_TRUE(form->canSubmit());
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return account->screen() == AppAuthViewModel::Screen::EmailVerification; }, 10000))
        << account->errorMessage().toStdString();
    const auto code = backendServer.lastCodeFor(email.toStdString());
    ASSERT_TRUE(code.has_value()) << "no verification code in the outbox";
    account->verification()->setVerificationCode(QString::fromStdString(*code));
    account->verification()->verify();
    ASSERT_TRUE(waitUntil([&] { return AuthService::shared().isAuthenticated(); }, 10000))
        << account->errorMessage().toStdString();

    // 2. The Canvas sign-in screen: pick the demo school and sign in through its identity provider.
    LoginViewModel *login = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (login = findIn<LoginViewModel>(window)) != nullptr; }));
    login->setProperty("sheetSwitchDelayMs", 10);
    login->startSignIn();
    SchoolPickerModel *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = findIn<SchoolPickerModel>(window)) != nullptr; }));
    picker->setSearchText(QStringLiteral("Vemparisto Demo"));
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching() && !picker->searchResults().isEmpty(); }, 10000));
    picker->pickInstitution(0);

    QObject *view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = findWebView(window)) != nullptr; }, 10000));
    const QString providerHost = QUrl(QString::fromStdString(school.identityProviderUrl())).host();
    ASSERT_TRUE(waitUntil([&] {
        return view->property("url").toUrl().host() == providerHost && !view->property("loading").toBool();
    }, 30000)) << "never reached the identity provider";
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));

    auto *canvasSession = findIn<CanvasAuthManager>(window);
    ASSERT_TRUE(canvasSession);
    ASSERT_TRUE(waitUntil([&] { return canvasSession->isAuthenticated(); }, 30000)) << "the school sign-in never finished";

    // 3. The main window: its hub loads the school's courses.
    DashboardViewModel *hub = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (hub = findIn<DashboardViewModel>(window)) != nullptr; }, 30000))
        << "the main window never opened";
    ASSERT_TRUE(waitUntil([&] { return hub->courseCount() > 0 && !hub->isLoadingInitial(); }, 30000));
    EXPECT_GT(hub->assignmentCount(), 0);
    EXPECT_FALSE(hub->errorMessage().has_value()) << hub->errorMessage().value_or(QString()).toStdString();

    QTest::qWait(500); // let the window draw its loaded state
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    const QString mainWindowShot = screenshotPath(QStringLiteral("new-student-main-window.png"));
    EXPECT_TRUE(shot.save(mainWindowShot)) << mainWindowShot.toStdString();

    // The settings tab in the real window: it shows the signed-in student and the school.
    hub->setSelectedTab(DashboardTab::settings);
    QTest::qWait(1500); // the first-run tour comes up a second after the window
    const QString settingsShot = screenshotPath(QStringLiteral("new-student-settings.png"));
    EXPECT_TRUE(window->grabWindow().save(settingsShot)) << settingsShot.toStdString();

    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();

    root.reset();
    AuthService::setSharedForTesting(nullptr);
    backendServer.stop();
    qunsetenv("VEMPARISTO_BACKEND_URL");
    qunsetenv("VEMPARISTO_SCHOOL_SEARCH_URL");
}
