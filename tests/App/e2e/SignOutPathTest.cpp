// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A student on a shared computer signs in to the demo school in the study browser, then ends
// their sessions from Settings: each way asks first, "Disconnect Canvas" takes the study
// browser's sign-in with it (the next session shows the school's sign-in page, not the
// assignment), and "Delete Account" leaves nothing of them in the data and config roots at once,
// nor anything of the web engine in the home folder, and the account screen does not greet them as
// returning. Every question and the screen after each answer are saved in both appearances at two
// sizes.
#include "App/Hub/DashboardTab.h"
#include "support/HangTimeout.h"
#include "App/Settings/DataRemovalNotice.h"
#include "App/Settings/SettingsModel.h"
#include "App/Shell/StartupSequence.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"
#include "ScreenCapture.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "Tutor/Window/CanvasBrowserController.h"
#include "WalkSignIn.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "PatientStudyWipe.h"
#include "support/ScopedEnvironment.h"

#include <QDirIterator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString email = QStringLiteral("shared.computer@example.edu");

class SignOutPath
{
public:
    SignOutPath(QQuickWindow *window, WalkStandIns &standIns)
        : m_window(window)
        , m_providerHost(QUrl(QString::fromStdString(standIns.school.identityProviderUrl())).host())
    {
    }

    DashboardViewModel *hub() const
    {
        MainWindowController *controller = findIn<MainWindowController>(m_window);
        return controller ? controller->hub() : nullptr;
    }

    // A demo assignment with a page of its own.
    CanvasAssignment assignment() const
    {
        for (const CanvasAssignment &candidate : hub()->allAssignments())
            if (candidate.htmlUrl && candidate.description && candidate.description->size() > 100)
                return candidate;
        ADD_FAILURE() << "no demo assignment with a page";
        return {};
    }

    // Opens the study session on `assignment` and waits until its browser has settled: on the
    // school's sign-in page, or on the assignment. Returns the page's address.
    QUrl openStudySession(const CanvasAssignment &assignment)
    {
        hub()->openStudySession(assignment, hub()->courseName(assignment));
        CanvasBrowserController *browser = nullptr;
        const bool found = waitUntil([&] {
            QQuickItem *item = findItem(m_window, "canvasWebBrowser");
            browser = item ? item->property("controller").value<CanvasBrowserController *>() : nullptr;
            m_view = item ? item->property("webView").value<QObject *>() : nullptr;
            return browser && m_view;
        }, hangTimeoutMs);
        EXPECT_TRUE(found) << "the study browser never showed";
        if (!found)
            return {};
        const QString assignmentPath = QUrl(*assignment.htmlUrl).path();
        EXPECT_TRUE(waitUntil([&] {
            const QUrl now = m_view->property("url").toUrl();
            return !m_view->property("loading").toBool() && !browser->isNavigating()
                   && (now.host() == m_providerHost || now.path() == assignmentPath);
        }, hangTimeoutMs)) << m_view->property("url").toUrl().toString().toStdString();
        return m_view->property("url").toUrl();
    }

    // The study browser's sign-in, on the identity provider's page it shows.
    void signInInStudyBrowser(const CanvasAssignment &assignment)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(m_view, "runJavaScript", Q_ARG(QString, QString::fromUtf8(fillIdentityProviderForm))));
        const QString assignmentPath = QUrl(*assignment.htmlUrl).path();
        ASSERT_TRUE(waitUntil([&] {
            return m_view->property("url").toUrl().path() == assignmentPath && !m_view->property("loading").toBool();
        }, hangTimeoutMs)) << m_view->property("url").toUrl().toString().toStdString();
    }

    void closeStudySession()
    {
        QQuickItem *exitButton = findItem(m_window, "exitButton");
        ASSERT_TRUE(exitButton);
        QMetaObject::invokeMethod(exitButton, "clicked");
        ASSERT_TRUE(waitUntil([&] { return hub()->activeStudySessionVM() == nullptr; }, hangTimeoutMs));
        m_view = nullptr;
    }

    bool isProviderPage(const QUrl &address) const { return address.host() == m_providerHost; }

    void openSettings()
    {
        hub()->setSelectedTab(DashboardTab::settings);
        ASSERT_TRUE(waitUntil([&] { return findIn<SettingsModel>(m_window) != nullptr; }, hangTimeoutMs));
    }

    // Presses a Settings button that asks, keeps pictures of the question and answers it. No notice
    // is up: its message and button would be taken for the question's.
    void pressAndConfirm(const char *button, const QString &picture, ScreenCapture &capture)
    {
        ASSERT_FALSE(DataRemovalNotice::shared().isShown())
            << DataRemovalNotice::shared().texts().value(u"message"_qs).toString().toStdString();
        QQuickItem *item = findItem(m_window, button);
        ASSERT_TRUE(item) << button;
        QMetaObject::invokeMethod(item, "clicked");
        QQuickItem *question = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            question = findItem(m_window, "confirmationMessage");
            return question && question->isVisible();
        }, hangTimeoutMs)) << button << " asked nothing";
        capture.capture(picture);
        // The question's own answer, in its dialog.
        QQuickItem *confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (confirm = findItemIn(question->parentItem(), QStringLiteral("confirmButton"))) && confirm->isVisible();
        }, hangTimeoutMs));
        QMetaObject::invokeMethod(confirm, "clicked");
    }

private:
    QQuickWindow *m_window;
    QString m_providerHost;
    QObject *m_view = nullptr;
};

// Everything below `root`, relative to it.
QStringList everythingIn(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    return found;
}

} // namespace

TEST(SignOutPathTest, EndingASessionAsksAndLeavesNothingOfTheStudentBehind)
{
    // A home folder of the test's own: whatever the web engine would keep outside the data root
    // shows there.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedEnvironment homeVariable("HOME", home.path());
    const ScopedEnvironment dataHome("XDG_DATA_HOME", home.path() + QStringLiteral("/.local/share"));
    const ScopedEnvironment cacheHome("XDG_CACHE_HOME", home.path() + QStringLiteral("/.cache"));
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config"));
    WebTestEnvironment environment;
    WalkStandIns standIns(environment.dataDir());
    ASSERT_TRUE(standIns.started);
    // What main does before the window: every Canvas sign-out wipes the study browser.
    StartupSteps::standard().wipeStudyBrowserOnSignOut();
    const PatientStudyWipe patientWipe;

    ScreenHarness harness;
    std::unique_ptr<QObject> root = showMainWindow(harness);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window);
    createAccountAndSignInToSchool(window, standIns, QStringLiteral("Shared Computer"), email);
    ASSERT_FALSE(HasFatalFailure());
    // The first-run tour is another walk's: skipped once, it stays away.
    MainWindowController *firstWindow = findIn<MainWindowController>(window);
    ASSERT_TRUE(waitUntil([&] { return firstWindow->showOnboarding(); }, hangTimeoutMs));
    firstWindow->setShowOnboarding(false);
    DefaultsStore::standard().setBoolean(QStringLiteral("hasCompletedOnboarding"), true);

    // 1. The study browser asks for the school's sign-in once, then shows the assignment.
    auto firstRun = std::make_unique<SignOutPath>(window, standIns);
    const CanvasAssignment assignment = firstRun->assignment();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(firstRun->isProviderPage(firstRun->openStudySession(assignment)));
    firstRun->signInInStudyBrowser(assignment);
    ASSERT_FALSE(HasFatalFailure());
    firstRun->closeStudySession();
    // Signed in, a new session goes straight to the assignment.
    EXPECT_FALSE(firstRun->isProviderPage(firstRun->openStudySession(assignment)));
    firstRun->closeStudySession();
    ASSERT_FALSE(HasFatalFailure());
    firstRun.reset();

    // The app is closed and started again: both sessions come back, and no study window is
    // opened in this run.
    root.reset();
    root = showMainWindow(harness);
    window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] {
        MainWindowController *controller = findIn<MainWindowController>(window);
        return controller && controller->hub()->courseCount() > 0;
    }, hangTimeoutMs)) << "the stored sessions did not come back";
    ScreenCapture capture(window);
    SignOutPath path(window, standIns);

    // 2. "Disconnect Canvas" in Settings asks, then ends the Canvas session, the study browser's
    // too, although no study window was opened in this run.
    path.openSettings();
    capture.capture(QStringLiteral("30-settings-signed-in"));
    path.pressAndConfirm("disconnectCanvasButton", QStringLiteral("31-ask-disconnect-canvas"), capture);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return findIn<LoginViewModel>(window) != nullptr; }, hangTimeoutMs));
    capture.capture(QStringLiteral("32-after-disconnect-canvas"));
    EXPECT_TRUE(AuthService::shared().isAuthenticated()) << "disconnecting Canvas keeps the account";
    ASSERT_TRUE(waitUntil([] { return !StudyWebProfile::isWiping(); }, hangTimeoutMs));
    EXPECT_FALSE(QFileInfo::exists(StudyWebProfile::storagePath())) << "the study browser's data waits for the next start";

    // The next person signs in to the app's Canvas again and opens a session: the study browser
    // shows the school's sign-in page, not the previous student's assignment.
    signInToSchool(window, standIns);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(path.isProviderPage(path.openStudySession(assignment)))
        << "the study browser kept the previous student's Canvas sign-in";
    path.signInInStudyBrowser(assignment);
    path.closeStudySession();
    ASSERT_FALSE(HasFatalFailure());

    // 3. "Sign Out of Vemparisto" asks, then ends both sessions.
    path.openSettings();
    path.pressAndConfirm("signOutButton", QStringLiteral("33-ask-sign-out"), capture);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return !AuthService::shared().isAuthenticated(); }, hangTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return findIn<AppAuthViewModel>(window) != nullptr; }, hangTimeoutMs));
    capture.capture(QStringLiteral("34-after-sign-out"));
    // The study window of this run closed a while ago: its profile went with the sign-out.
    ASSERT_TRUE(waitUntil([] { return !StudyWebProfile::isWiping(); }, hangTimeoutMs));
    EXPECT_FALSE(QFileInfo::exists(StudyWebProfile::storagePath())) << "the study browser's data waits for the next start";

    // 4. Back in, "Delete Account" removes everything of the student.
    AppAuthViewModel *account = findIn<AppAuthViewModel>(window);
    account->signIn()->selectMode(false);
    account->signIn()->setEmail(email);
    account->signIn()->setPassword(QStringLiteral("correct horse 1"));
    account->signIn()->submit();
    ASSERT_TRUE(waitUntil([&] { return AuthService::shared().isAuthenticated(); }, hangTimeoutMs)) << account->errorMessage().toStdString();
    signInToSchool(window, standIns);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(path.isProviderPage(path.openStudySession(assignment)));
    path.closeStudySession();
    path.openSettings();
    path.pressAndConfirm("deleteAccountButton", QStringLiteral("35-ask-delete-account"), capture);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return !AuthService::shared().isAuthenticated(); }, hangTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return findIn<AppAuthViewModel>(window) != nullptr; }, hangTimeoutMs));
    // The screen after it holds the notice of what went, once it has opened.
    QObject *notice = window->findChild<QObject *>(QStringLiteral("dataRemovalNotice"));
    ASSERT_TRUE(notice);
    ASSERT_TRUE(waitUntil([&] { return notice->property("opened").toBool(); }, hangTimeoutMs)) << "no notice of what went";
    capture.capture(QStringLiteral("36-after-delete-account"));
    // The study windows closed with the main window, and the study browser's profile went with
    // its folder.
    ASSERT_TRUE(waitUntil([] { return !StudyWebProfile::isWiping(); }, hangTimeoutMs));
    // The window says what went, and that nothing stayed.
    EXPECT_EQ(DataRemovalNotice::shared().texts().value(u"title"_qs).toString(), QStringLiteral("Account deleted"))
        << DataRemovalNotice::shared().texts().value(u"message"_qs).toString().toStdString();
    DataRemovalNotice::shared().dismiss(); // as the student does; the next window must not open with it
    AppAuthViewModel *accountScreen = findIn<AppAuthViewModel>(window);
    ASSERT_TRUE(accountScreen);
    EXPECT_EQ(accountScreen->signIn()->title(), QStringLiteral("Create your account"))
        << "the deleted student is greeted as returning";

    // The data root holds nothing of the student; the backend stand-in's mail folder is not the app's.
    QStringList left;
    for (const QString &entry : everythingIn(environment.dataDir()))
        if (!entry.startsWith(u"outbox"))
            left << entry;
    EXPECT_EQ(left.join(u' ').toStdString(), "");
    EXPECT_FALSE(DefaultsStore::standard().contains(StudyWebProfile::wipePendingKey));
    // Nothing of the web engine anywhere in the home folder: its default folders for this
    // application are not there, and no folder of it elsewhere either.
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppLocalDataLocation,
                                QStandardPaths::CacheLocation, QStandardPaths::AppConfigLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        ASSERT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
        EXPECT_EQ(everythingIn(folder).join(u' ').toStdString(), "") << folder.toStdString();
    }
    QStringList engineFiles;
    for (const QString &entry : everythingIn(home.path()))
        if (entry.contains(u"QtWebEngine") || entry.contains(QLatin1Char('/') + StudyWebProfile::storageName + QLatin1Char('/')))
            engineFiles << entry;
    EXPECT_EQ(engineFiles.join(u' ').toStdString(), "");
    EXPECT_FALSE(SecretStore::shared().contains(AuthService::accessTokenKey));
    EXPECT_FALSE(SecretStore::shared().contains(QStringLiteral("com.vemparisto.canvas.canvas_access_token")));

    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
    root.reset();
}
