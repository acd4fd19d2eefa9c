// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings screen's rules: account rows, stored switches, the size of the local data and its
// clearing, the notifications it posts, logout, the support links and the confirmation texts.
#include "App/Settings/SettingsModel.h"
#include "App/Shell/SessionEndConfirmation.h"
#include "Backend/AuthService.h"
#include "Calendar/AssignmentTimeEstimator.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/SecretStore.h"
#include "Platform/Workspace.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A Canvas session whose profile the test sets.
class StubCanvasSession : public CanvasAuthManager
{
public:
    using CanvasAuthManager::CanvasAuthManager;
    void showUser(std::optional<CanvasUser> user) { setCurrentUser(std::move(user)); }
};

CanvasUser canvasUser(const QString &name, std::optional<QString> email)
{
    CanvasUser user;
    user.id = 7;
    user.name = name;
    user.email = std::move(email);
    return user;
}

void writeFile(const QString &relative, qint64 bytes)
{
    const QString path = Paths::dataPath(relative);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(bytes, 'x'));
}

QStringList rowTexts(const QVariantList &rows)
{
    QStringList texts;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        texts << map.value(QStringLiteral("label")).toString() + QStringLiteral("=") + map.value(QStringLiteral("value")).toString();
    }
    return texts;
}

QStringList postedNames(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &call : spy)
        names << call.at(0).toString();
    return names;
}

class SettingsModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AuthService::Options options;
        options.restoreAtCreation = false;
        AuthService::setSharedForTesting(std::make_unique<AuthService>(options));
    }
    void TearDown() override { AuthService::setSharedForTesting(nullptr); }

    TestEnvironment environment;
};

} // namespace

struct AccountRowsCase
{
    const char *name;
    std::optional<CanvasUser> user;
    QString baseURL;
    std::optional<QString> school;
    QStringList expected;
};

TEST_F(SettingsModelTest, AccountRowsFollowUserAddressAndSchool)
{
    const AccountRowsCase cases[] = {
        {"no user, no school", std::nullopt, QStringLiteral("https://school.instructure.com"), std::nullopt,
         {QStringLiteral("Canvas=school.instructure.com")}},
        {"user without e-mail", canvasUser(QStringLiteral("Ada Lovelace"), std::nullopt),
         QStringLiteral("https://school.instructure.com"), std::nullopt,
         {QStringLiteral("Name=Ada Lovelace"), QStringLiteral("Canvas=school.instructure.com")}},
        {"user with e-mail and school", canvasUser(QStringLiteral("Ada"), QStringLiteral("ada@school.edu")),
         QStringLiteral("https://school.instructure.com"), QStringLiteral("State University"),
         {QStringLiteral("Name=Ada"), QStringLiteral("Email=ada@school.edu"),
          QStringLiteral("Canvas=school.instructure.com"), QStringLiteral("School=State University")}},
        {"empty school name", std::nullopt, QStringLiteral("https://school.instructure.com"), QString(),
         {QStringLiteral("Canvas=school.instructure.com")}},
        {"plain http shown unchanged", std::nullopt, QStringLiteral("http://127.0.0.1:8080"), std::nullopt,
         {QStringLiteral("Canvas=http://127.0.0.1:8080")}},
    };
    for (const AccountRowsCase &c : cases) {
        SCOPED_TRACE(c.name);
        DefaultsStore &defaults = DefaultsStore::standard();
        defaults.setString(AppConfigStore::baseURLKey, c.baseURL);
        if (c.school)
            defaults.setString(AppConfigStore::institutionNameKey, *c.school);
        else
            defaults.remove(AppConfigStore::institutionNameKey);
        StubCanvasSession canvas;
        canvas.showUser(c.user);
        SettingsModel model;
        model.setAuthManager(&canvas);
        EXPECT_EQ(rowTexts(model.accountRows()), c.expected);
    }
}

TEST_F(SettingsModelTest, AccountRowsUpdateWhenTheUserOrSchoolChanges)
{
    StubCanvasSession canvas;
    SettingsModel model;
    model.setAuthManager(&canvas);
    QSignalSpy spy(&model, &SettingsModel::accountRowsChanged);
    canvas.showUser(canvasUser(QStringLiteral("Ada"), std::nullopt));
    DefaultsStore::standard().setString(AppConfigStore::institutionNameKey, QStringLiteral("Demo U"));
    EXPECT_GE(spy.count(), 2);
    EXPECT_TRUE(rowTexts(model.accountRows()).contains(QStringLiteral("School=Demo U")));
}

TEST_F(SettingsModelTest, DisplayedAddressDropsEveryHttpsPrefixOnly)
{
    EXPECT_EQ(SettingsModel::displayedBaseURL(QStringLiteral("https://a.edu/https://b")), QStringLiteral("a.edu/b"));
    EXPECT_EQ(SettingsModel::displayedBaseURL(QStringLiteral("http://a.edu")), QStringLiteral("http://a.edu"));
}

TEST_F(SettingsModelTest, SwitchesReadTrueUntilTurnedOffAndAreRememberedInTheStore)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setString(SettingsModel::gradeUpdatesKey, QStringLiteral("no")); // not a Boolean: counts as absent
    SettingsModel model;
    EXPECT_TRUE(model.assignmentReminders());
    EXPECT_TRUE(model.gradeUpdates());
    EXPECT_TRUE(model.autoSyncGoogleCal());

    QSignalSpy spy(&model, &SettingsModel::switchesChanged);
    model.setAssignmentReminders(false);
    model.setAutoSyncGoogleCal(false);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(defaults.boolean(SettingsModel::assignmentRemindersKey), false);
    EXPECT_EQ(defaults.boolean(SettingsModel::autoSyncGoogleCalKey), false);
    EXPECT_EQ(defaults.string(SettingsModel::gradeUpdatesKey), QStringLiteral("no")); // untouched

    // A later launch reads the file afresh.
    DefaultsStore::setStandardForTesting(std::make_unique<DefaultsStore>(defaults.filePath()));
    SettingsModel later;
    EXPECT_FALSE(later.assignmentReminders());
    EXPECT_TRUE(later.gradeUpdates());
    EXPECT_FALSE(later.autoSyncGoogleCal());
}

TEST_F(SettingsModelTest, FixedValuesAndGoogleSectionVisibility)
{
    SettingsModel model;
    EXPECT_EQ(model.autoSyncInterval(), QStringLiteral("30 min"));
    // The built-in Google client is a placeholder for now: the section stays out.
    EXPECT_FALSE(model.showsGoogleSection());
    EXPECT_NE(model.googleCalendar(), nullptr);
    EXPECT_NE(model.systemCalendar(), nullptr);
}

TEST_F(SettingsModelTest, StorageSizeShowsEllipsisFirstThenTheWholeDataFolder)
{
    writeFile(QStringLiteral("courses/1/modules.json"), 1'048'576);
    writeFile(QStringLiteral("embeddings/vectors_1.json"), 524'288);
    SettingsModel model;
    EXPECT_EQ(model.storageSize(), QStringLiteral("\u2026"));
    model.refreshStorageSize();
    EXPECT_EQ(model.storageSize(), QStringLiteral("1.5 MB"));
}

TEST_F(SettingsModelTest, ClearCacheRemovesCoursesKeepsTheRestAndAsksForAFullSync)
{
    writeFile(QStringLiteral("courses/1/modules.json"), 1'048'576);
    writeFile(QStringLiteral("courses/2/text/page_intro.txt"), 10);
    writeFile(QStringLiteral("embeddings/vectors_1.json"), 524'288);
    {
        auto &memo = AssignmentTimeEstimator::cache();
        std::lock_guard lock(memo.mutex);
        memo.entries.insert(42, {90});
    }
    SettingsModel model;
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    QSignalSpy clearing(&model, &SettingsModel::isClearingCacheChanged);

    model.clearCacheAndResync();

    EXPECT_FALSE(QDir(Paths::dataDir() + QStringLiteral("/courses")).exists());
    EXPECT_TRUE(QFile::exists(Paths::dataDir() + QStringLiteral("/embeddings/vectors_1.json")));
    {
        auto &memo = AssignmentTimeEstimator::cache();
        std::lock_guard lock(memo.mutex);
        EXPECT_TRUE(memo.entries.isEmpty());
    }
    EXPECT_EQ(model.storageSize(), QStringLiteral("0.5 MB")); // what clearing leaves is still counted
    EXPECT_FALSE(model.isClearingCache());
    EXPECT_EQ(clearing.count(), 2); // raised and lowered within the one step
    EXPECT_EQ(postedNames(posted), QStringList{NotificationCenter::settingsDidClearCache});
    EXPECT_FALSE(posted.first().at(1).isValid()); // no object
}

TEST_F(SettingsModelTest, ClearCachePostsEvenWhenRemovalFailsAndReadsTheSizeAgain)
{
    int sizeReads = 0;
    SettingsStorage storage;
    storage.totalStorageSize = [&] { return QStringLiteral("read %1").arg(++sizeReads); };
    storage.deleteAllCourses = [] {}; // nothing removed
    SettingsModel model;
    model.setStorage(storage);
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    model.clearCacheAndResync();
    EXPECT_EQ(model.storageSize(), QStringLiteral("read 1"));
    EXPECT_EQ(postedNames(posted), QStringList{NotificationCenter::settingsDidClearCache});
}

TEST_F(SettingsModelTest, SyncNowOnlyPostsTheGoogleSyncRequest)
{
    SettingsModel model;
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    model.syncGoogleNow();
    EXPECT_EQ(postedNames(posted), QStringList{NotificationCenter::googleCalendarSyncRequested});
    EXPECT_FALSE(posted.first().at(1).isValid());
}

TEST_F(SettingsModelTest, LogoutAsksThenEndsTheCanvasSessionAndTheAccountSession)
{
    KeychainHelper::save(QStringLiteral("session-cookie-value"), QStringLiteral("canvas_access_token"));
    KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
    SecretStore::shared().setValue(AuthService::accessTokenKey, QStringLiteral("a.b.c"));
    SecretStore::shared().setValue(AuthService::refreshTokenKey, QStringLiteral("refresh"));
    DefaultsStore::standard().setString(AuthService::userEmailKey, QStringLiteral("student@example.edu"));

    StubCanvasSession canvas;
    canvas.showUser(canvasUser(QStringLiteral("Ada"), std::nullopt));
    SettingsModel model;
    model.setAuthManager(&canvas);
    QSignalSpy webWipe(&canvas, &CanvasAuthManager::webDataClearRequested);

    model.logout();
    ASSERT_TRUE(SessionEndConfirmation::shared().isAsking());
    EXPECT_TRUE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value());
    SessionEndConfirmation::shared().confirm();

    EXPECT_FALSE(KeychainHelper::read(QStringLiteral("canvas_access_token")).has_value());
    EXPECT_FALSE(KeychainHelper::read(QStringLiteral("canvas_auth_mode")).has_value());
    EXPECT_FALSE(canvas.currentUser().has_value());
    EXPECT_EQ(webWipe.count(), 1);
    EXPECT_FALSE(SecretStore::shared().value(AuthService::accessTokenKey).has_value());
    EXPECT_FALSE(SecretStore::shared().value(AuthService::refreshTokenKey).has_value());
    EXPECT_FALSE(DefaultsStore::standard().contains(AuthService::userEmailKey));
    EXPECT_FALSE(AuthService::shared().isAuthenticated());
}

TEST_F(SettingsModelTest, SupportLinksOpenTheMailProgramAndThePrivacyPage)
{
    QList<QUrl> opened;
    Workspace::shared().setOpener({[&](const QUrl &url) { opened.append(url); return true; }, {}});
    SettingsModel model;
    model.sendFeedback();
    model.openPrivacyPolicy();
    Workspace::shared().setOpener(Workspace::desktopOpener());

    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:support@vemparisto.com?subject=Vemparisto%20Feedback"));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened[1].path(), QStringLiteral("/privacy"));
}

TEST_F(SettingsModelTest, ConfirmationsCarryTheirExactTexts)
{
    struct Case
    {
        QVariantMap texts;
        QString title, message, confirmLabel;
    };
    const Case cases[] = {
        {SettingsModel::clearCacheConfirmation(), QStringLiteral("Clear all cached data?"),
         QStringLiteral("This will delete all locally stored course content and re-download everything from Canvas."),
         QStringLiteral("Clear & Re-sync")},
        {SettingsModel::disconnectGoogleConfirmation(), QStringLiteral("Disconnect Google Calendar?"),
         QStringLiteral("This will remove all synced events from your Google Calendar and revoke access."),
         QStringLiteral("Disconnect")},
        {SettingsModel::deleteAccountConfirmation(), QStringLiteral("Delete your account?"),
         QStringLiteral("This permanently deletes your account and all data. This cannot be undone."),
         QStringLiteral("Delete Account")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.texts.value(QStringLiteral("title")).toString(), c.title);
        EXPECT_EQ(c.texts.value(QStringLiteral("message")).toString(), c.message);
        EXPECT_EQ(c.texts.value(QStringLiteral("confirmLabel")).toString(), c.confirmLabel);
    }
}

TEST_F(SettingsModelTest, LastSyncReadsAsARelativeDate)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-09-15T12:00:00Z"), Qt::ISODate);
    const struct
    {
        qint64 secondsAgo;
        const char *expected;
    } cases[] = {
        {0, "now"},          {1, "1 second ago"},   {45, "45 seconds ago"}, {60, "1 minute ago"},
        {300, "5 minutes ago"}, {7200, "2 hours ago"}, {86400, "yesterday"}, {3 * 86400, "3 days ago"},
        {14 * 86400, "2 weeks ago"}, {400 * 86400, "last year"}, {-3600, "in 1 hour"}, {-86400, "tomorrow"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsModel::relativeDate(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.expected))
            << c.secondsAgo;
    EXPECT_EQ(SettingsModel::relativeDate(QDateTime(), now), QString());
}
