// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Sign Out" and "Disconnect Canvas" against a signed-in account on the backend stand-in: sign-out
// leaves no Canvas credentials behind, so a restart would ask for the account and then for Canvas;
// disconnecting ends only the Canvas session.
#include "App/Shell/AppCommands.h"
#include "Backend/BackendTestEnvironment.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"

#include <gtest/gtest.h>

namespace {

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
    }

    BackendTestEnvironment env;
    CanvasAuthManager canvas;
    AppCommands commands;
};

} // namespace

TEST_F(ShellSignOutTest, SignOutEndsBothSessionsAndKeepsNoCanvasCredentials)
{
    ASSERT_TRUE(commands.signOut(&canvas));
    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_FALSE(KeychainHelper::read(canvas.accessTokenKey).has_value());
    EXPECT_FALSE(KeychainHelper::read(canvas.authModeKey).has_value());

    // A new session manager (the next launch) finds nothing to restore.
    CanvasAuthManager relaunched(CanvasAuthManager::RestoreStoredSession);
    EXPECT_FALSE(relaunched.isAuthenticated());
}

TEST_F(ShellSignOutTest, DisconnectCanvasKeepsTheAccountSignedIn)
{
    ASSERT_TRUE(commands.disconnectCanvas(&canvas));
    EXPECT_TRUE(env.auth().isAuthenticated());
    EXPECT_FALSE(KeychainHelper::read(canvas.accessTokenKey).has_value());
}
