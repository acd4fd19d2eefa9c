// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/KeychainHelper.h"
#include "Platform/KeyringPurge.h"
#include "Platform/SecretStore.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// (How long it takes is no test's business: the purge's own bound keeps it short, and a loaded
// machine may take any time over the same steps.)
TEST(KeychainPurgeTest, WithoutAKeyringThePurgeEndsAndDeletesNothing)
{
    // No session bus here: the keyring cannot answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vemparisto-test-bus");
    testing::internal::CaptureStdout();
    const int deleted = QCoro::waitFor(KeychainHelper::purgeLegacyKeychainEntries(std::chrono::milliseconds(500)));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(KeychainPurgeTest, TheApplicationsOwnItemIsNeverAPurgeTarget)
{
    EXPECT_EQ(QCoro::waitFor(KeyringPurge::deleteItems(SecretStore::keyringService(), {SecretStore::keyringKey()})), 0);
    EXPECT_NE(KeychainHelper::legacyKeyringService, SecretStore::keyringService());
}

} // namespace
