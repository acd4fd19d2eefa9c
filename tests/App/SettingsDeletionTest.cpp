// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Deleting the account from the settings screen, against the backend stand-in over real HTTP:
// a failure is shown and changes nothing; success removes the account's local data and ends
// both sessions.
#include "App/Settings/SettingsModel.h"
#include "Backend/BackendTestEnvironment.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QStringList studentData{
    QStringLiteral("courses/101/modules.json"),       QStringLiteral("ingestion/101/items.json"),
    QStringLiteral("embeddings/vectors_101.json"),    QStringLiteral("ocr_cache/abc.txt"),
    QStringLiteral("study_tool_history.json"),
};

class SettingsDeletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.signIn());
        for (const QString &relative : studentData) {
            QFile file(Paths::dataPath(relative));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("student data");
        }
        // Something that is not the student's: the application's own update cache.
        QFile unrelated(Paths::dataPath(QStringLiteral("crashes/keep.txt")));
        ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
        unrelated.write("x");

        DefaultsStore &defaults = DefaultsStore::standard();
        defaults.setString(QStringLiteral("lastEmbedded_101"), QStringLiteral("2024-09-01T10:00:00Z"));
        defaults.setString(QStringLiteral("lastEmbedded_202"), QStringLiteral("2024-09-02T10:00:00Z"));
        defaults.setBoolean(SettingsModel::gradeUpdatesKey, false);
        defaults.setString(QStringLiteral("google_last_sync_date"), QStringLiteral("2024-09-02T10:00:00Z"));
        defaults.setString(QStringLiteral("com.vemparisto.canvas.google_calendar_id"), QStringLiteral("cal-1"));
        SecretStore::shared().setValue(QStringLiteral("com.vemparisto.canvas.google_access_token"), QStringLiteral("g-token"));
        SecretStore::shared().setValue(QStringLiteral("com.vemparisto.canvas.google_refresh_token"), QStringLiteral("g-refresh"));
        KeychainHelper::save(QStringLiteral("session-cookie-value"), QStringLiteral("canvas_access_token"));
        KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));

        model.setAuthManager(&canvas);
        LocalDataWipe::Hooks hooks;
        hooks.resetVectorIndex = [this] { ++vectorIndexResets; };
        hooks.disconnectGoogleCalendar = [this] { ++googleDisconnects; };
        model.setWipeHooks(hooks);
    }

    bool runDeletion() { return QCoro::waitFor(model.runDeleteAccount()); }

    void expectNothingChanged()
    {
        for (const QString &relative : studentData)
            EXPECT_TRUE(QFile::exists(Paths::dataDir() + QLatin1Char('/') + relative)) << relative.toStdString();
        EXPECT_TRUE(DefaultsStore::standard().contains(QStringLiteral("lastEmbedded_101")));
        EXPECT_TRUE(SecretStore::shared().value(QStringLiteral("com.vemparisto.canvas.google_access_token")));
        EXPECT_TRUE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value());
        EXPECT_TRUE(env.auth().isAuthenticated());
        EXPECT_TRUE(env.auth().storedAccessToken().has_value());
        EXPECT_EQ(vectorIndexResets, 0);
        EXPECT_EQ(googleDisconnects, 0);
        EXPECT_FALSE(model.isDeletingAccount());
    }

    BackendTestEnvironment env;
    CanvasAuthManager canvas;
    SettingsModel model;
    int vectorIndexResets = 0;
    int googleDisconnects = 0;
};

} // namespace

TEST_F(SettingsDeletionTest, SuccessRemovesTheLocalDataAndEndsBothSessions)
{
    QSignalSpy finished(&model, &SettingsModel::deleteAccountFinished);
    EXPECT_TRUE(runDeletion());

    EXPECT_EQ(env.requestsTo("/v1/auth/account"), 1);
    for (const QString &relative : studentData)
        EXPECT_FALSE(QFile::exists(Paths::dataDir() + QLatin1Char('/') + relative)) << relative.toStdString();
    for (const char *folder : {"courses", "ingestion", "embeddings", "ocr_cache"})
        EXPECT_FALSE(QDir(Paths::dataDir() + QLatin1Char('/') + QLatin1String(folder)).exists()) << folder;
    EXPECT_TRUE(QFile::exists(Paths::dataDir() + QStringLiteral("/crashes/keep.txt")));

    DefaultsStore &defaults = DefaultsStore::standard();
    EXPECT_FALSE(defaults.contains(QStringLiteral("lastEmbedded_101")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("lastEmbedded_202")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("google_last_sync_date")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("com.vemparisto.canvas.google_calendar_id")));
    EXPECT_EQ(defaults.boolean(SettingsModel::gradeUpdatesKey), false); // preferences are not account data
    EXPECT_FALSE(SecretStore::shared().value(QStringLiteral("com.vemparisto.canvas.google_access_token")));
    EXPECT_FALSE(SecretStore::shared().value(QStringLiteral("com.vemparisto.canvas.google_refresh_token")));
    EXPECT_EQ(vectorIndexResets, 1);
    EXPECT_EQ(googleDisconnects, 1);

    EXPECT_FALSE(env.auth().isAuthenticated());
    EXPECT_FALSE(env.auth().storedAccessToken().has_value());
    EXPECT_FALSE(env.auth().storedRefreshToken().has_value());
    EXPECT_FALSE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value());
    EXPECT_FALSE(KeychainHelper::read(QStringLiteral("canvas_auth_mode")).has_value());
    EXPECT_FALSE(canvas.isAuthenticated());

    EXPECT_TRUE(model.deleteAccountError().isEmpty());
    EXPECT_FALSE(model.isDeletingAccount());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().at(0).toBool());
}

TEST_F(SettingsDeletionTest, FailureIsShownAndChangesNothing)
{
    const struct
    {
        const char *name;
        backend::Fault fault;
        QString shown;
    } cases[] = {
        {"backend's own message", backend::Fault::withStatus(500, R"({"error":"db","message":"Database unavailable"})"),
         QStringLiteral("Database unavailable")},
        {"no answer at all", backend::Fault::dropped(), SettingsModel::deleteAccountFailedText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.server().clearFaults();
        env.server().injectFault("/v1/auth/account", c.fault);
        QSignalSpy finished(&model, &SettingsModel::deleteAccountFinished);
        EXPECT_FALSE(runDeletion());
        EXPECT_EQ(model.deleteAccountError(), c.shown);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(finished.first().at(0).toBool());
        expectNothingChanged();
    }
}

TEST_F(SettingsDeletionTest, ARetryAfterAFailureClearsTheMessageAndSucceeds)
{
    env.server().injectFault("/v1/auth/account", backend::Fault::withStatus(503).limitedTo(1));
    EXPECT_FALSE(runDeletion());
    EXPECT_FALSE(model.deleteAccountError().isEmpty());
    EXPECT_TRUE(runDeletion());
    EXPECT_TRUE(model.deleteAccountError().isEmpty());
    EXPECT_FALSE(env.auth().isAuthenticated());
}

TEST_F(SettingsDeletionTest, DeletionRunsToItsEndWhenTheScreenIsGone)
{
    auto screen = std::make_unique<SettingsModel>();
    screen->setAuthManager(&canvas);
    LocalDataWipe::Hooks hooks;
    hooks.resetVectorIndex = [] {};
    hooks.disconnectGoogleCalendar = [] {};
    screen->setWipeHooks(hooks);
    auto task = screen->runDeleteAccount();
    screen.reset(); // the student left the tab while the request was out
    EXPECT_TRUE(QCoro::waitFor(std::move(task)));
    EXPECT_FALSE(QFile::exists(Paths::dataDir() + QStringLiteral("/study_tool_history.json")));
    EXPECT_FALSE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value());
    EXPECT_FALSE(env.auth().isAuthenticated());
}
