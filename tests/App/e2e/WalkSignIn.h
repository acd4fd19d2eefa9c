// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The start that walks through the real window share: both stand-ins in-process with the app
// pointed at them, a new account confirmed with the mailed code, and the demo school's sign-in.
#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/MainWindowController.h"
#include "Backend/AccountSignInModel.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Backend/EmailVerificationModel.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "CanvasAuth/SignInSheetModel.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "WindowWalk.h"
#include "backend/BackendServer.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/StandInAccountService.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline backend::Options walkBackendOptions(const QString &dataDir, bool recordRequests)
{
    backend::Options options;
    options.outboxDir = (dataDir + QStringLiteral("/outbox")).toStdString();
    options.passwordIterations = 1000;
    options.logRequests = false;
    options.recordRequests = recordRequests;
    return options;
}

// Both stand-ins for the life of the object, and the app's account service made fresh for them.
// Declare it before the window, so the window goes first.
class WalkStandIns
{
public:
    explicit WalkStandIns(const QString &dataDir, bool recordRequests = false)
        : backend(walkBackendOptions(dataDir, recordRequests))
    {
        started = backend.start() > 0 && school.start() > 0;
        qputenv("VEMPARISTO_BACKEND_URL", QByteArray::fromStdString(backend.baseUrl()));
        qputenv("VEMPARISTO_SCHOOL_SEARCH_URL", QByteArray::fromStdString(school.baseUrl()));
        useStandInAccountService();
    }
    ~WalkStandIns()
    {
        AuthService::setSharedForTesting(nullptr);
        backend.stop();
        qunsetenv("VEMPARISTO_BACKEND_URL");
        qunsetenv("VEMPARISTO_SCHOOL_SEARCH_URL");
    }
    WalkStandIns(const WalkStandIns &) = delete;
    WalkStandIns &operator=(const WalkStandIns &) = delete;

    bool started = false;
    backend::BackendServer backend;
    demoschool::DemoSchoolServer school;
};

// The application's window as main makes it (Main.qml, on `harness`'s engine), shown at 1440×900;
// null (with the failure added) when it could not be made.
inline std::unique_ptr<QObject> showMainWindow(ScreenHarness &harness)
{
    QQmlComponent component(&harness.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    std::unique_ptr<QObject> root(component.isReady() ? component.create() : nullptr);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    window->resize(1440, 900);
    window->show();
    return root;
}

// A walk's start: both stand-ins, and once they run the app's window on them as main shows it
// (see showMainWindow). Check `standIns.started`, then `root`. The window goes before the
// stand-ins.
struct WalkWindow
{
    explicit WalkWindow(const QString &dataDir, bool recordRequests = false)
        : standIns(dataDir, recordRequests)
    {
        if (!standIns.started)
            return;
        root = showMainWindow(harness);
        window = qobject_cast<QQuickWindow *>(root.get());
    }

    WalkStandIns standIns;
    ScreenHarness harness;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
};

// From the account screen of a new student to the Canvas sign-in screen: a new account confirmed
// with the mailed code. Check `HasFatalFailure()` after it. `look`, when given, is called while the
// code is asked for.
inline void createAccount(QQuickWindow *window, WalkStandIns &standIns, const QString &name, const QString &email,
                          const std::function<void(const QString &step)> &look = {})
{
    AppAuthViewModel *account = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (account = findIn<AppAuthViewModel>(window)) != nullptr; }));
    AccountSignInModel *form = account->signIn();
    form->selectMode(true);
    form->setName(name);
    form->setEmail(email);
    form->setPassword(QStringLiteral("correct horse 1"));
    ASSERT_TRUE(form->canSubmit());
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return account->screen() == AppAuthViewModel::Screen::EmailVerification; }))
        << account->errorMessage().toStdString();
    if (look)
        look(QStringLiteral("03-verify-email"));
    const auto code = standIns.backend.lastCodeFor(email.toStdString());
    ASSERT_TRUE(code.has_value());
    account->verification()->setVerificationCode(QString::fromStdString(*code));
    account->verification()->verify();
    ASSERT_TRUE(waitUntil([&] { return AuthService::shared().isAuthenticated(); }))
        << account->errorMessage().toStdString();
}

// From the Canvas sign-in screen to the main window with its courses: the demo school picked and
// signed in to through its identity provider in the sign-in web view. The first-run tour is left
// as it is. Check `HasFatalFailure()` after it.
// `look`, when given, is called with each step's name while that step is on screen (for pictures).
inline void signInToSchool(QQuickWindow *window, WalkStandIns &standIns,
                           const std::function<void(const QString &step)> &look = {})
{
    LoginViewModel *login = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (login = findIn<LoginViewModel>(window)) != nullptr; }));
    if (look)
        look(QStringLiteral("04-canvas-sign-in"));
    login->setProperty("sheetSwitchDelayMs", 10);
    login->startSignIn();
    SchoolPickerModel *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = findIn<SchoolPickerModel>(window)) != nullptr; }));
    picker->setSearchText(QStringLiteral("Vemparisto Demo"));
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching() && !picker->searchResults().isEmpty(); }));
    if (look)
        look(QStringLiteral("05-school-picker"));
    picker->pickInstitution(0);
    QObject *view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = findWebView(window)) != nullptr; }));
    const QString providerHost = QUrl(QString::fromStdString(standIns.school.identityProviderUrl())).host();
    ASSERT_TRUE(waitUntil([&] {
        return view->property("url").toUrl().host() == providerHost && !view->property("loading").toBool();
    })) << "never reached the identity provider";
    if (look) {
        // The sheet's loading curtain lifts a moment after the page shows.
        ASSERT_TRUE(waitUntil([&] {
            auto *sheet = findIn<SignInSheetModel>(window);
            return sheet && !sheet->isLoading();
        })) << "the sign-in sheet's curtain never lifted";
        look(QStringLiteral("05-school-sign-in"));
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));
    auto *canvasSession = findIn<CanvasAuthManager>(window);
    ASSERT_TRUE(canvasSession);
    ASSERT_TRUE(waitUntil([&] { return canvasSession->isAuthenticated(); })) << "the school sign-in never finished";

    MainWindowController *controller = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (controller = findIn<MainWindowController>(window)) != nullptr; }))
        << "the main window never opened";
    DashboardViewModel *hub = controller->hub();
    ASSERT_TRUE(waitUntil([&] { return hub->courseCount() > 0 && !hub->isLoadingInitial(); }));
}

// From the account screen to the main window with its courses: a new account, then the school.
inline void createAccountAndSignInToSchool(QQuickWindow *window, WalkStandIns &standIns, const QString &name,
                                           const QString &email)
{
    createAccount(window, standIns, name, email);
    if (::testing::Test::HasFatalFailure())
        return;
    signInToSchool(window, standIns);
}
