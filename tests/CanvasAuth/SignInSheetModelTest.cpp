// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/ReAuthSheetModel.h"
#include "CanvasAuth/SignInSheetModel.h"
#include "Backend/AuthService.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Ui/SymbolNames.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The sheets and the sign-in screen against a real session manager, whose profile checks go to
// a local stand-in school (which refuses them: these tests look at what the screens do, not at
// whether a sign-in succeeds).
class SignInScreensModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test requires start() to return a positive value before anything uses the server's
        // address.
        ASSERT_GT(school.start(), 0);
        // The server's address is stored before the config reset, so the manager's profile checks
        // go to this server.
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QString::fromStdString(school.baseUrl()));
        AppConfigStore::resetSharedForTesting();
        NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
    }
    void TearDown() override
    {
        AppConfigStore::resetSharedForTesting();
    }

    // Records the order in which the outputs of a sheet happen.
    template <typename Sender, typename Signal>
    void record(Sender *sender, Signal signal, const char *name)
    {
        QObject::connect(sender, signal, &manager, [this, name] { events << QString::fromLatin1(name); });
    }

    TestEnvironment environment;
    demoschool::DemoSchoolServer school;
    CanvasAuthManager manager;
    // The order in which the recorded outputs fired, compared as a whole list.
    QStringList events;
};

} // namespace

TEST_F(SignInScreensModelTest, SignInSheetClosesThenTellsItsOpenerThenHandsOverTheToken)
{
    SignInSheetModel sheet;
    sheet.setAuthManager(&manager);
    record(&sheet, &SignInSheetModel::dismissRequested, "dismiss");
    record(&sheet, &SignInSheetModel::credentialsCaptured, "captured");
    // The manager starting to load stands for its session login having begun.
    QObject::connect(&manager, &CanvasAuthManager::isLoadingChanged, &manager, [this] {
        if (manager.isLoading())
            events << QStringLiteral("loginWithSession");
    });
    QSignalSpy captured(&sheet, &SignInSheetModel::credentialsCaptured);

    // Success closes the sheet, then emits the token to the opener, then starts the manager's
    // login. The token is already in the keychain when the call returns.
    sheet.handleLoginSuccess(QStringLiteral("session-value"));
    EXPECT_EQ(events, (QStringList{"dismiss", "captured", "loginWithSession"}));
    EXPECT_EQ(captured.at(0).at(0).toString(), QStringLiteral("session-value"));
    EXPECT_EQ(KeychainHelper::read(manager.accessTokenKey), QStringLiteral("session-value"));

    // The check ends (refused by the school) and the manager publishes the outcome.
    QSignalSpy finished(&manager, &CanvasAuthManager::loginFinished);
    // The server refuses the profile check, so the manager ends with its generic sign-in failure
    // message.
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
    EXPECT_FALSE(manager.isLoading());
    EXPECT_EQ(manager.errorMessage(), CanvasAuthManager::signInFailedMessage);
}

TEST_F(SignInScreensModelTest, SignInSheetShowsTheLatestFailureAndLiftsTheCurtainAfterItsDelay)
{
    SignInSheetModel sheet;
    // A 20 ms delay keeps the wait for the curtain short.
    sheet.setProperty("curtainDelayMs", 20);
    sheet.setCanvasURL(QStringLiteral("https://canvas.school.example.edu"));
    // An https address is shown as its host alone. The http address with a port is shown whole.
    EXPECT_EQ(sheet.displayAddress(), QStringLiteral("canvas.school.example.edu"));
    sheet.setCanvasURL(QStringLiteral("http://127.0.0.1:3000"));
    EXPECT_EQ(sheet.displayAddress(), QStringLiteral("http://127.0.0.1:3000"));

    // The sheet is loading before its browser is shown. browserShown() starts the delay, after
    // which loading drops and isLoadingChanged fires.
    EXPECT_TRUE(sheet.isLoading());
    sheet.browserShown();
    QSignalSpy curtain(&sheet, &SignInSheetModel::isLoadingChanged);
    ASSERT_TRUE(curtain.wait(hangTimeoutMs));
    EXPECT_FALSE(sheet.isLoading());

    sheet.handleLoginFailure(QStringLiteral("Navigation failed: first"));
    // Only the most recent failure message is kept.
    sheet.handleLoginFailure(QStringLiteral("Navigation failed: second"));
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("Navigation failed: second"));
}

TEST_F(SignInScreensModelTest, ReAuthSheetGivesUpAfterThreeFailedLoads)
{
    ReAuthSheetModel sheet;
    sheet.setAuthManager(&manager);
    sheet.handleLoginFailure(QStringLiteral("Navigation failed: one"));
    sheet.handleLoginFailure(QStringLiteral("Navigation failed: two"));
    // Two failures still show the browser, with the latest message.
    EXPECT_FALSE(sheet.showFailure());
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("Navigation failed: two"));
    // The third failure counts and switches to the failure view, but does not overwrite the
    // message.
    sheet.handleLoginFailure(QStringLiteral("Navigation failed: three"));
    EXPECT_EQ(sheet.attempts(), 3);
    EXPECT_TRUE(sheet.showFailure());
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("Navigation failed: two")); // left, no longer shown
}

TEST_F(SignInScreensModelTest, ReAuthSheetHandsOverTheTokenBeforeLoweringSessionExpired)
{
    manager.setSessionExpired(true);
    ReAuthSheetModel sheet;
    sheet.setAuthManager(&manager);
    sheet.handleLoginFailure(QStringLiteral("Navigation failed: one"));
    sheet.handleLoginFailure(QStringLiteral("Navigation failed: two"));
    QObject::connect(&manager, &CanvasAuthManager::isLoadingChanged, &manager, [this] {
        if (manager.isLoading())
            events << QStringLiteral("loginWithSession");
    });
    record(&manager, &CanvasAuthManager::sessionExpiredChanged, "sessionExpired");
    sheet.handleLoginSuccess(QStringLiteral("new-session"));
    // The manager's login starts before sessionExpired is lowered.
    EXPECT_EQ(events, (QStringList{"loginWithSession", "sessionExpired"}));
    EXPECT_FALSE(manager.sessionExpired());
    EXPECT_FALSE(sheet.showFailure());
}

TEST_F(SignInScreensModelTest, ReAuthSignOutRemovesTheStoredSession)
{
    KeychainHelper::save(CanvasAuthManager::webSessionMode, manager.authModeKey);
    KeychainHelper::save(QStringLiteral("old"), manager.accessTokenKey);
    ReAuthSheetModel sheet;
    sheet.setAuthManager(&manager);
    // Clears both the stored mode and the stored token, and leaves the manager signed out.
    sheet.signOut(); // "Sign Out", "Cancel" and Escape all end here
    EXPECT_FALSE(KeychainHelper::read(manager.authModeKey).has_value());
    EXPECT_FALSE(KeychainHelper::read(manager.accessTokenKey).has_value());
    EXPECT_FALSE(manager.isAuthenticated());
}

TEST_F(SignInScreensModelTest, ReAuthTitleNamesTheStoredSchool)
{
    ReAuthSheetModel sheet;
    // With no stored institution name, or an empty one, the title falls back to the generic Canvas
    // wording.
    EXPECT_EQ(sheet.title(), QStringLiteral("Reconnect to Canvas"));
    DefaultsStore::standard().setString(AppConfigStore::institutionNameKey, QString());
    EXPECT_EQ(sheet.title(), QStringLiteral("Reconnect to Canvas"));
    DefaultsStore::standard().setString(AppConfigStore::institutionNameKey, QStringLiteral("Riverside Academy"));
    EXPECT_EQ(sheet.title(), QStringLiteral("Reconnect to Riverside Academy"));
    // The sheet's address is whatever the config currently holds.
    EXPECT_EQ(sheet.canvasURL(), AppConfigStore::currentBaseURL());
}

TEST_F(SignInScreensModelTest, LoginScreenStartClearsTheStaleSessionAndOpensThePicker)
{
    LoginViewModel screen;
    screen.setAuthManager(&manager);
    manager.setSessionExpired(true);
    // Starting a sign-in lowers sessionExpired and opens the school picker, not the web sign-in.
    screen.startSignIn();
    EXPECT_FALSE(manager.sessionExpired());
    EXPECT_TRUE(screen.showingSchoolPicker());
    EXPECT_FALSE(screen.showingWebLogin());
}

TEST_F(SignInScreensModelTest, LoginScreenOpensTheSignInSheetOnTheSchoolJustPicked)
{
    LoginViewModel screen;
    // A 10 ms gap between the picker closing and the sign-in sheet opening.
    screen.setProperty("sheetSwitchDelayMs", 10);
    screen.setAuthManager(&manager);
    screen.startSignIn();
    AppConfigStore::shared().setCanvasBaseURL(QStringLiteral("https://picked.example.edu"));
    QSignalSpy opened(&screen, &LoginViewModel::showingWebLoginChanged);
    // The sheet's address is read from the config as it stands when the school is picked.
    screen.schoolSelected();
    EXPECT_FALSE(screen.showingSchoolPicker());
    EXPECT_FALSE(screen.showingWebLogin()) << "one sheet at a time";
    // The screen shows it is at work from the moment the picker closes: the sheet's browser can
    // take seconds to start.
    EXPECT_TRUE(screen.isOpeningSignIn());
    EXPECT_TRUE(screen.isBusy());
    ASSERT_TRUE(opened.wait(hangTimeoutMs));
    EXPECT_TRUE(screen.showingWebLogin());
    EXPECT_EQ(screen.webLoginURL(), QStringLiteral("https://picked.example.edu"));
    EXPECT_TRUE(screen.isBusy()) << "until the sheet closes";

    // Closed without a sign-in: the button is ready again.
    screen.setShowingWebLogin(false);
    EXPECT_FALSE(screen.isOpeningSignIn());
    EXPECT_FALSE(screen.isBusy());
}

TEST_F(SignInScreensModelTest, LoginScreenStaysBusyFromTheCaptureUntilTheCheckEnds)
{
    LoginViewModel screen;
    screen.setAuthManager(&manager);
    SignInSheetModel sheet;
    sheet.setAuthManager(&manager);
    // The sheet's capture reaches the screen the way an opener would wire it.
    QObject::connect(&sheet, &SignInSheetModel::credentialsCaptured, &screen, &LoginViewModel::credentialsCaptured);

    EXPECT_FALSE(screen.isBusy());
    sheet.handleLoginSuccess(CanvasAuthManager::cookieOnlyMarker);
    // A capture puts the screen into finishing, which counts as busy until the manager's
    // loginFinished.
    EXPECT_TRUE(screen.isFinishingLogin());
    EXPECT_TRUE(screen.isBusy());
    screen.startSignIn();
    EXPECT_FALSE(screen.showingSchoolPicker()) << "the button does nothing while busy";

    QSignalSpy finished(&manager, &CanvasAuthManager::loginFinished);
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
    EXPECT_FALSE(screen.isFinishingLogin());
    EXPECT_FALSE(screen.isBusy());
}

TEST_F(SignInScreensModelTest, LoginScreenBackSignsOutOfTheAccountOnly)
{
    AuthService::Options options;
    // Not restoring at creation keeps the account from loading any stored state during the test.
    options.restoreAtCreation = false;
    AuthService account(options);
    DefaultsStore::standard().setString(AuthService::userNameKey, QStringLiteral("Student"));
    KeychainHelper::save(CanvasAuthManager::webSessionMode, manager.authModeKey);
    LoginViewModel screen;
    screen.setAuthManager(&manager);
    screen.setAuthService(&account);
    // Back clears only the account's stored user name. The web-session mode in the keychain and
    // the school address stay.
    screen.back();
    EXPECT_FALSE(DefaultsStore::standard().string(AuthService::userNameKey).has_value());
    EXPECT_EQ(KeychainHelper::read(manager.authModeKey), CanvasAuthManager::webSessionMode);
    EXPECT_EQ(AppConfigStore::currentBaseURL(), QString::fromStdString(school.baseUrl()));
}

TEST_F(SignInScreensModelTest, LoginScreenBannerCloseLowersSessionExpiredAndFeatureIconsAreMapped)
{
    LoginViewModel screen;
    screen.setAuthManager(&manager);
    manager.setSessionExpired(true);
    // Closing the banner lowers the manager's sessionExpired flag.
    screen.dismissExpiredBanner();
    EXPECT_FALSE(manager.sessionExpired());

    // Every feature row's icon name must resolve to a symbol codepoint.
    for (const QVariant &row : LoginViewModel::features()) {
        const QString icon = row.toMap().value(QStringLiteral("icon")).toString();
        EXPECT_TRUE(SymbolNames::codepoint(icon).has_value()) << icon.toStdString();
    }
}
