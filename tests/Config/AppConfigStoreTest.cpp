// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasInstitution.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// SetUp saves and clears the default-school variable and resets the shared store; TearDown
// restores both. Each test therefore starts with no environment override.
class AppConfigStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previousDefault = qgetenv(AppConfigStore::defaultSchoolEnvironmentVariable);
        qunsetenv(AppConfigStore::defaultSchoolEnvironmentVariable);
        AppConfigStore::resetSharedForTesting();
    }
    void TearDown() override
    {
        AppConfigStore::resetSharedForTesting();
        // qgetenv returns empty both for an unset variable and for an empty one, so an empty saved
        // value is restored as unset.
        if (m_previousDefault.isEmpty())
            qunsetenv(AppConfigStore::defaultSchoolEnvironmentVariable);
        else
            qputenv(AppConfigStore::defaultSchoolEnvironmentVariable, m_previousDefault);
    }

    // Reads the raw value in the defaults store, or nullopt when nothing was written, without
    // going through the store's own reading.
    static std::optional<QString> storedAddress()
    {
        return DefaultsStore::standard().string(AppConfigStore::baseURLKey);
    }

    TestEnvironment m_environment;
    QByteArray m_previousDefault;
};

TEST_F(AppConfigStoreTest, SavingAnAddressStoresItsNormalisedForm)
{
    struct Case
    {
        const char *typed;
        const char *stored;
    };
    const Case cases[] = {
        {"  school.instructure.com/ \n", "https://school.instructure.com"},
        {"https://school.instructure.com/", "https://school.instructure.com"},
        {"https://school.instructure.com//", "https://school.instructure.com/"},
        {"https://school.instructure.com", "https://school.instructure.com"},
        {"   ", "https:/"},
        {"", "https:/"},
        // Plain http only where nothing leaves the machine.
        {"http://school.instructure.com/", "https://school.instructure.com"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.4.5.6:8080", "http://127.4.5.6:8080"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"http://[::1]:3000/", "http://[::1]:3000"},
        {"http://127.0.0.1.example.com", "https://127.0.0.1.example.com"},
        {"http://localhost.example.com", "https://localhost.example.com"},
        {"http://10.0.0.2", "https://10.0.0.2"},
    };
    // One store is reused for every case, so each write replaces the previous stored address.
    AppConfigStore store;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        store.setCanvasBaseURL(QString::fromUtf8(c.typed));
        EXPECT_EQ(storedAddress(), QString::fromUtf8(c.stored));
        // The static reader must agree with what was stored, not with the typed text.
        EXPECT_EQ(AppConfigStore::currentBaseURL(), QString::fromUtf8(c.stored));
        // The published text stays as typed.
        EXPECT_EQ(store.canvasBaseURL(), QString::fromUtf8(c.typed));
    }
}

TEST_F(AppConfigStoreTest, NothingStoredGivesTheDefaultSchoolWhichTheEnvironmentCanOverride)
{
    // With nothing stored and the variable unset, the default address starts with https and has no
    // trailing slash.
    EXPECT_TRUE(AppConfigStore::currentBaseURL().startsWith(QLatin1String("https://")));
    EXPECT_FALSE(AppConfigStore::currentBaseURL().endsWith(QLatin1Char('/')));

    // The override is normalised too: the trailing slash goes, and http stays because the host is
    // loopback.
    qputenv(AppConfigStore::defaultSchoolEnvironmentVariable, "http://127.0.0.1:4567/");
    EXPECT_EQ(AppConfigStore::currentBaseURL(), QStringLiteral("http://127.0.0.1:4567"));

    // The shared instance starts with that address and no name, and writes nothing.
    AppConfigStore &store = AppConfigStore::shared();
    EXPECT_EQ(store.canvasBaseURL(), QStringLiteral("http://127.0.0.1:4567"));
    EXPECT_EQ(store.canvasInstitutionName(), QString());
    // Creating the shared instance from the override must write neither key to the defaults store.
    EXPECT_FALSE(storedAddress().has_value());
    EXPECT_FALSE(DefaultsStore::standard().contains(AppConfigStore::institutionNameKey));
}

TEST_F(AppConfigStoreTest, TheSharedInstanceStartsFromTheStoredSchool)
{
    // Both values are written before shared() is first used after the reset in SetUp, so the
    // instance starts from them.
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QStringLiteral("https://a.instructure.com"));
    DefaultsStore::standard().setString(AppConfigStore::institutionNameKey, QStringLiteral("A University"));
    EXPECT_EQ(AppConfigStore::shared().canvasBaseURL(), QStringLiteral("https://a.instructure.com"));
    EXPECT_EQ(AppConfigStore::shared().canvasInstitutionName(), QStringLiteral("A University"));
}

TEST_F(AppConfigStoreTest, AStoredPlainHttpAddressOfAnOutsideHostIsReadAsHttps)
{
    // A settings file written by hand (or by an older version) must not send the session in clear.
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QStringLiteral("http://school.example.edu"));
    EXPECT_EQ(AppConfigStore::currentBaseURL(), QStringLiteral("https://school.example.edu"));
    // A loopback address stored with http keeps http when read back.
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QStringLiteral("http://127.0.0.1:9000"));
    EXPECT_EQ(AppConfigStore::currentBaseURL(), QStringLiteral("http://127.0.0.1:9000"));
}

TEST_F(AppConfigStoreTest, SelectingASchoolStoresItsAddressAndNameAndTellsListeners)
{
    AppConfigStore store;
    QSignalSpy addressSpy(&store, &AppConfigStore::canvasBaseURLChanged);
    QSignalSpy nameSpy(&store, &AppConfigStore::canvasInstitutionNameChanged);

    // The domain has no scheme and gains https. The two trailing fields are not checked by this
    // test.
    store.selectInstitution(CanvasInstitution{QStringLiteral("Example State University"),
                                              QStringLiteral("esu.instructure.com"), 1.5, std::nullopt});

    EXPECT_EQ(store.canvasBaseURL(), QStringLiteral("https://esu.instructure.com"));
    EXPECT_EQ(storedAddress(), QStringLiteral("https://esu.instructure.com"));
    EXPECT_EQ(store.canvasInstitutionName(), QStringLiteral("Example State University"));
    EXPECT_EQ(DefaultsStore::standard().string(AppConfigStore::institutionNameKey),
              QStringLiteral("Example State University"));
    // Each change signal must fire exactly once for one selection.
    EXPECT_EQ(addressSpy.count(), 1);
    EXPECT_EQ(nameSpy.count(), 1);

    // A new store (the next launch) sees the same school.
    AppConfigStore next;
    EXPECT_EQ(next.canvasBaseURL(), QStringLiteral("https://esu.instructure.com"));
    EXPECT_EQ(next.canvasInstitutionName(), QStringLiteral("Example State University"));
}

TEST_F(AppConfigStoreTest, SelectingASchoolOnThisMachineKeepsPlainHttp)
{
    // The demo school lists itself with its loopback host and port; it serves no TLS.
    AppConfigStore store;
    // A loopback host with a port keeps http when selected from the list.
    store.selectInstitution(CanvasInstitution{QStringLiteral("Vemparisto Demo School"),
                                              QStringLiteral("127.0.0.1:8765"), std::nullopt, std::nullopt});
    EXPECT_EQ(storedAddress(), QStringLiteral("http://127.0.0.1:8765"));
    EXPECT_EQ(AppConfigStore::currentBaseURL(), QStringLiteral("http://127.0.0.1:8765"));
}

TEST_F(AppConfigStoreTest, SettingTheNameStoresItExactly)
{
    AppConfigStore store;
    // Leading and trailing spaces must survive, so names are stored untrimmed.
    store.setCanvasInstitutionName(QStringLiteral("  École Polytechnique  "));
    EXPECT_EQ(DefaultsStore::standard().string(AppConfigStore::institutionNameKey),
              QStringLiteral("  École Polytechnique  "));
}

} // namespace
