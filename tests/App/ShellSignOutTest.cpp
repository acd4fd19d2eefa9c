// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Sign Out" and "Disconnect Canvas" against a signed-in account on the backend stand-in: every
// place that offers them asks first and, cancelled, changes nothing; confirmed, sign-out leaves
// no Canvas credentials behind, so a restart would ask for the account and then for Canvas, and
// disconnecting ends only the Canvas session.
#include "App/Settings/SettingsModel.h"
#include "App/Shell/AppCommands.h"
#include "App/Shell/MainWindowController.h"
#include "App/Shell/SessionEndConfirmation.h"
#include "Backend/BackendTestEnvironment.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Action = SessionEndConfirmation::Action;

class ShellSignOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.signIn());
        KeychainHelper::save(CanvasAuthManager::webSessionMode, canvas.authModeKey);
        KeychainHelper::save(QStringLiteral("session-cookie-value"), canvas.accessTokenKey);
        commands.setAccountSignedIn(true);
        commands.setCanvasConnected(true);
        settings.setAuthManager(&canvas);
        window.setAuthManager(&canvas);
    }

    void TearDown() override { question().cancel(); }

    static SessionEndConfirmation &question() { return SessionEndConfirmation::shared(); }

    bool canvasStored() const { return KeychainHelper::read(canvas.accessTokenKey).has_value(); }

    BackendTestEnvironment env;
    CanvasAuthManager canvas;
    AppCommands commands;
    SettingsModel settings;
    MainWindowController window;
};

} // namespace

TEST_F(ShellSignOutTest, EveryPlaceAsksFirstAndCancellingChangesNothing)
{
    const struct
    {
        const char *place;
        Action asked;
        std::function<void()> start;
    } places[] = {
        {"menu bar, Disconnect Canvas", Action::disconnectCanvas, [this] { ASSERT_TRUE(commands.disconnectCanvas(&canvas)); }},
        {"menu bar, Sign Out", Action::signOut, [this] { ASSERT_TRUE(commands.signOut(&canvas)); }},
        {"toolbar, Disconnect Canvas", Action::disconnectCanvas, [this] { window.logout(); }},
        {"toolbar, Sign Out", Action::signOut, [this] { window.signOut(); }},
        {"Settings, Disconnect Canvas", Action::disconnectCanvas, [this] { settings.disconnectCanvas(); }},
        {"Settings, Sign Out of Vemparisto", Action::signOut, [this] { settings.logout(); }},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.place);
        place.start();
        ASSERT_TRUE(question().isAsking());
        EXPECT_EQ(question().pendingAction(), place.asked);
        EXPECT_EQ(question().texts(), SessionEndConfirmation::textsFor(place.asked));
        EXPECT_FALSE(question().texts().value(QStringLiteral("title")).toString().isEmpty());
        EXPECT_TRUE(env.auth().isAuthenticated());
        EXPECT_TRUE(canvasStored());

        question().cancel();
        EXPECT_FALSE(question().isAsking());
        EXPECT_TRUE(question().texts().isEmpty());
        question().confirm(); // nothing is asked any more: nothing happens
        EXPECT_TRUE(env.auth().isAuthenticated());
        EXPECT_TRUE(canvasStored());
    }
}

TEST_F(ShellSignOutTest, SignOutEndsBothSessionsAndKeepsNoCanvasCredentials)
{
    ASSERT_TRUE(commands.signOut(&canvas));
    question().confirm();
    EXPECT_FALSE(question().isAsking());
    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_FALSE(KeychainHelper::read(canvas.accessTokenKey).has_value());
    EXPECT_FALSE(KeychainHelper::read(canvas.authModeKey).has_value());

    // A new session manager (the next launch) finds nothing to restore.
    CanvasAuthManager relaunched(CanvasAuthManager::RestoreStoredSession);
    EXPECT_FALSE(relaunched.isAuthenticated());
}

TEST_F(ShellSignOutTest, DisconnectCanvasKeepsTheAccountSignedIn)
{
    settings.disconnectCanvas();
    question().confirm();
    EXPECT_TRUE(env.auth().isAuthenticated());
    EXPECT_FALSE(canvasStored());
}

TEST_F(ShellSignOutTest, HiddenMenuItemsAskNothing)
{
    commands.setCanvasConnected(false);
    EXPECT_FALSE(commands.disconnectCanvas(&canvas));
    commands.setAccountSignedIn(false);
    EXPECT_FALSE(commands.signOut(&canvas));
    EXPECT_FALSE(question().isAsking());
}
