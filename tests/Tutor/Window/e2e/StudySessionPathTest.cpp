// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A student opens a demo assignment in the study-session window of the real application, with
// both stand-ins: the study browser (its own profile, so the school asks for a sign-in once more)
// signs in, shows the assignment and reads it; Exit ends the focus session.

#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/MainWindowController.h"
#include "App/e2e/ScreenCapture.h"
#include "Backend/AccountSignInModel.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Backend/EmailVerificationModel.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "Dashboard/FocusSessionManager.h"
#include "Tutor/Window/CanvasBrowserController.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "backend/BackendServer.h"
#include "demo-school/DemoSchoolServer.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_AnnotatorPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_StudyToolsPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)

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

// The web views of the window, by class name (a QML type of the web engine module).
QList<QObject *> webViews(QObject *root)
{
    QList<QObject *> views;
    for (QObject *object : root->findChildren<QObject *>())
        if (QByteArray(object->metaObject()->className()).contains("WebEngineView"))
            views.append(object);
    return views;
}

QQuickItem *findItemIn(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItemIn(child, name))
            return found;
    return nullptr;
}

QQuickItem *findItem(QQuickWindow *window, const char *name)
{
    return findItemIn(window->contentItem(), QString::fromLatin1(name));
}

// A picture of the window as it stands (the session view's contrast is audited by its own test;
// the dashboard beneath the session layer stays on screen for the audit here).
void saveShot(QQuickWindow *window, const char *name)
{
    QTest::qWait(300);
    const QImage shot = window->grabWindow();
    EXPECT_TRUE(shot.save(ScreenCapture::folder() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

} // namespace

TEST(StudySessionPathTest, OpensADemoAssignmentSignsInReadsThePageAndExits)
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
    ASSERT_TRUE(window);
    window->resize(1440, 900);
    window->show();

    // An account on the backend and the school's sign-in in the app.
    const QString email = QStringLiteral("study.student@example.edu");
    AppAuthViewModel *account = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (account = findIn<AppAuthViewModel>(window)) != nullptr; }));
    AccountSignInModel *form = account->signIn();
    form->selectMode(true);
    form->setName(QStringLiteral("Study Student"));
    form->setEmail(email);
    form->setPassword(QStringLiteral("correct horse 1"));
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return account->screen() == AppAuthViewModel::Screen::EmailVerification; }, 10000));
    const auto code = backendServer.lastCodeFor(email.toStdString());
    ASSERT_TRUE(code.has_value());
    account->verification()->setVerificationCode(QString::fromStdString(*code));
    QMetaObject::invokeMethod(account->verification(), "verify");
    ASSERT_TRUE(waitUntil([&] { return AuthService::shared().isAuthenticated(); }, 10000));

    LoginViewModel *login = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (login = findIn<LoginViewModel>(window)) != nullptr; }));
    login->setProperty("sheetSwitchDelayMs", 10);
    login->startSignIn();
    SchoolPickerModel *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = findIn<SchoolPickerModel>(window)) != nullptr; }));
    picker->setSearchText(QStringLiteral("Vemparisto Demo"));
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching() && !picker->searchResults().isEmpty(); }, 10000));
    picker->pickInstitution(0);
    const QString providerHost = QUrl(QString::fromStdString(school.identityProviderUrl())).host();
    QObject *signInView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto views = webViews(window);
        signInView = views.isEmpty() ? nullptr : views.first();
        return signInView && signInView->property("url").toUrl().host() == providerHost
               && !signInView->property("loading").toBool();
    }, 30000));
    ASSERT_TRUE(QMetaObject::invokeMethod(signInView, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));
    auto *canvasSession = findIn<CanvasAuthManager>(window);
    ASSERT_TRUE(waitUntil([&] { return canvasSession && canvasSession->isAuthenticated(); }, 30000));

    MainWindowController *controller = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (controller = findIn<MainWindowController>(window)) != nullptr; }, 30000));
    DashboardViewModel *hub = controller->hub();
    ASSERT_TRUE(waitUntil([&] { return hub->courseCount() > 0 && !hub->isLoadingInitial(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return controller->showOnboarding(); }, 5000));
    controller->setShowOnboarding(false); // the first-run tour is another walk's

    // Open a demo assignment with a description, as its Start button does.
    std::optional<CanvasAssignment> assignment;
    for (const CanvasAssignment &candidate : hub->allAssignments())
        if (candidate.htmlUrl && candidate.description && candidate.description->size() > 100) {
            assignment = candidate;
            break;
        }
    ASSERT_TRUE(assignment.has_value());
    hub->openStudySession(*assignment, hub->courseName(*assignment));
    ASSERT_TRUE(FocusSessionManager::shared().isActive());
    StudySessionViewModel *session = hub->activeStudySessionVM();
    ASSERT_TRUE(session);

    // The study browser has a profile of its own: the school asks for a sign-in first.
    CanvasBrowserController *browser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *item = findItem(window, "canvasWebBrowser");
        browser = item ? item->property("controller").value<CanvasBrowserController *>() : nullptr;
        return browser != nullptr;
    }, 10000)) << harness.warnings().join(QLatin1Char('\n')).toStdString();
    QObject *studyView = findItem(window, "canvasWebBrowser")->property("webView").value<QObject *>();
    ASSERT_TRUE(studyView);
    ASSERT_TRUE(waitUntil([&] {
        return studyView->property("url").toUrl().host() == providerHost && !studyView->property("loading").toBool()
               && !browser->isNavigating();
    }, 30000)) << "the study browser never showed the school's sign-in: "
               << studyView->property("url").toUrl().toString().toStdString() << " session at "
               << session->currentURL().value_or(QUrl()).toString().toStdString() << " navigating " << browser->isNavigating()
               << " html " << assignment->htmlUrl->toStdString() << " same session " << (browser->session() == session) << "\n"
               << harness.warnings().join(QLatin1Char('\n')).toStdString();
    saveShot(window, "16-study-session-sign-in");
    ASSERT_TRUE(QMetaObject::invokeMethod(studyView, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));

    // Signed in, the browser comes back to the assignment (or, where the school drops the return
    // address, the student opens it again from its dashboard).
    const QUrl assignmentPage(*assignment->htmlUrl);
    ASSERT_TRUE(waitUntil([&] {
        const QUrl now = studyView->property("url").toUrl();
        return !browser->isNavigating() && now.host() == assignmentPage.host() && now.path() != u"/login"
               && !now.path().startsWith(u"/login/");
    }, 30000));
    if (studyView->property("url").toUrl().path() != assignmentPage.path())
        session->setCurrentURL(assignmentPage);
    ASSERT_TRUE(waitUntil([&] {
        return studyView->property("url").toUrl().path() == assignmentPage.path() && !browser->isNavigating()
               && !session->isExtractingContent();
    }, 30000));
    // The page is read: its text and title reach the session (the chat pane's status row shows
    // "Page loaded · N chars" from them).
    ASSERT_TRUE(waitUntil([&] { return session->pageContent().contains(assignment->name); }, 10000))
        << session->pageContent().toStdString();
    EXPECT_FALSE(session->pageTitle().isEmpty());
    QQuickItem *title = findItem(window, "pageTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), session->pageTitle());
    QTest::qWait(2700); // the second read
    saveShot(window, "17-study-session-assignment");

    // The chat walk (question, thinking dots, answer with citations) continues here.

    // Exit ends the focus session and closes the window.
    QQuickItem *exitButton = findItem(window, "exitButton");
    ASSERT_TRUE(exitButton);
    QMetaObject::invokeMethod(exitButton, "clicked");
    ASSERT_TRUE(waitUntil([&] { return !hub->isStudySessionActive(); }, 5000));
    EXPECT_FALSE(FocusSessionManager::shared().isActive());
    ASSERT_TRUE(waitUntil([&] { return hub->activeStudySessionVM() == nullptr; }, 5000));

    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
    root.reset();
    AuthService::setSharedForTesting(nullptr);
    backendServer.stop();
    qunsetenv("VEMPARISTO_BACKEND_URL");
    qunsetenv("VEMPARISTO_SCHOOL_SEARCH_URL");
}
