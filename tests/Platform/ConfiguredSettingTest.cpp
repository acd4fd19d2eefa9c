// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/ConfiguredSetting.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

const char *const variable = "VEMPARISTO_TEST_CONFIGURED_SETTING";
const QString key = QStringLiteral("com.vemparisto.test.configured_setting");

// The environment wins, then what is stored, then the fallback; white space alone is nothing,
// and a secret is looked for in the secret store only.
TEST(ConfiguredSettingTest, EnvironmentThenStoredThenFallback)
{
    struct Case
    {
        const char *name;
        QByteArray environment;
        std::optional<QString> stored;
        bool storedAsSecret;
        bool askForSecret;
        QString expected;
    };
    const Case cases[] = {
        {"environment over stored", " from-env ", QStringLiteral("stored"), false, false, QStringLiteral("from-env")},
        {"stored when the environment is blank", "   ", QStringLiteral(" stored "), false, false, QStringLiteral("stored")},
        {"fallback when both are blank", "", QStringLiteral("  "), false, false, QStringLiteral("fallback")},
        {"fallback when nothing is stored", "", std::nullopt, false, false, QStringLiteral("fallback")},
        {"a secret from the secret store", "", QStringLiteral("s3cret"), true, true, QStringLiteral("s3cret")},
        {"a secret is not read from the settings file", "", QStringLiteral("plain"), false, true, QStringLiteral("fallback")},
        {"a plain setting is not read from the secret store", "", QStringLiteral("hidden"), true, false, QStringLiteral("fallback")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment environment;
        ScopedEnvironment set(variable, c.environment);
        if (c.stored) {
            if (c.storedAsSecret)
                SecretStore::shared().setValue(key, *c.stored);
            else
                DefaultsStore::standard().setString(key, *c.stored);
        }
        EXPECT_EQ(configuredSetting(variable, key, QStringLiteral("fallback"), c.askForSecret), c.expected);
    }
}

} // namespace
