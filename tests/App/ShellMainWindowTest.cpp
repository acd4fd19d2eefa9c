// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window's behaviour: notifications, the export after load, closing a study session,
// the tour timer, the theme button and the account menu's label.
#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/MainWindowController.h"
#include "App/Shell/OnboardingTour.h"
#include "App/Shell/ThemeButton.h"
#include "Calendar/CalendarExport.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "HubTestFixture.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Ui/SymbolNames.h"
#include "Ui/Theme.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"
#include "support/Sentinels.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A coroutine that completes at once, so every recorded export, import and quota refresh finishes
// without waiting.
QCoro::Task<void> finishedTask()
{
    co_return;
}

// Stands in for the calendar managers, the quota mirror and the focus tracker; records calls.
struct ServiceRecorder
{
    // Read through the lambdas at call time, so a change after services() still changes what the
    // controller sees.
    bool googleConnected = false;
    bool systemConnected = false;
    // The service calls in the order they happen; the tests compare it whole, so the order
    // matters.
    QStringList calls;
    // Run inside endFocusSession after the call is recorded, so a test can look at the
    // controller's state at that moment.
    std::function<void()> onEndFocus;

    // The services keep `this`: only a recorder that outlives them may hand them out (no
    // temporaries).
    ShellServices services() &
    {
        ShellServices s;
        s.googleConnected = [this] { return googleConnected; };
        s.systemCalendarConnected = [this] { return systemConnected; };
        // The assignments and the hash are ignored; only the call is recorded.
        s.exportToGoogle = [this](QList<CanvasAssignment>, QHash<qint64, QString>) {
            calls << "google export";
            return finishedTask();
        };
        s.exportToSystemCalendar = [this](QList<CanvasAssignment>, QHash<qint64, QString>) {
            calls << "system export";
            return finishedTask();
        };
        // The reason text is kept, so the tests can compare it with CalendarExport::refusal.
        s.refuseGoogleExport = [this](const QString &reason) { calls << "google refused: " + reason; };
        s.refuseSystemCalendarExport = [this](const QString &reason) { calls << "system refused: " + reason; };
        s.importGoogleEvents = [this](QDateTime) {
            calls << "google import";
            return finishedTask();
        };
        s.refreshQuota = [this] {
            calls << "quota refresh";
            return finishedTask();
        };
        s.startQuotaPolling = [this] { calls << "quota polling"; };
        s.endFocusSession = [this] {
            calls << "end focus";
            if (onEndFocus)
                onEndFocus();
        };
        return s;
    }
};

// For example, assignment(3) has id 3 and the name "Assignment 3".
CanvasAssignment assignment(qint64 id)
{
    CanvasAssignment a;
    a.id = id;
    a.name = QStringLiteral("Assignment %1").arg(id);
    return a;
}

// Both fields are optional, so a test can tell an absent value from an empty one.
CanvasSubmission submission(std::optional<QString> submittedAt, std::optional<QString> workflowState)
{
    CanvasSubmission s;
    s.submittedAt = std::move(submittedAt);
    s.workflowState = std::move(workflowState);
    return s;
}

} // namespace

TEST(ShellMainWindow, NavigateToTabSelectsOnlyForATabValue)
{
    TestEnvironment environment;
    MainWindowController controller;
    QSignalSpy changed(&controller, &MainWindowController::selectedTabIndexChanged);
    QSignalSpy eased(&controller, &MainWindowController::tabNavigated);

    // A plain int 6 is the settings tab's index (see the check after the next post), yet neither
    // it, a qint64, a string nor a post without an object selects anything.
    NotificationCenter::shared().post(NotificationCenter::navigateToTab, QVariant(6));
    NotificationCenter::shared().post(NotificationCenter::navigateToTab, QVariant(qint64(6)));
    NotificationCenter::shared().post(NotificationCenter::navigateToTab, QVariant(QStringLiteral("settings")));
    NotificationCenter::shared().post(NotificationCenter::navigateToTab);
    EXPECT_EQ(controller.hub()->selectedTab(), DashboardTab::assignments);
    EXPECT_EQ(changed.count(), 0);

    // Only a DashboardTab value selects a tab, and the settings tab maps to index 6.
    NotificationCenter::shared().post(NotificationCenter::navigateToTab, QVariant::fromValue(DashboardTab::settings));
    EXPECT_EQ(controller.selectedTabIndex(), 6);
    NotificationCenter::shared().post(NotificationCenter::navigateToTab, QVariant::fromValue(DashboardTab::history));
    EXPECT_EQ(controller.hub()->selectedTab(), DashboardTab::history);
    // Only the notification's changes are eased in; a sidebar pick is not.
    EXPECT_EQ(eased.count(), 2);
    // A direct pick such as the sidebar's changes the tab without emitting tabNavigated.
    controller.selectTab(2);
    EXPECT_EQ(eased.count(), 2);
}

TEST(ShellMainWindow, UnsubmittedRule)
{
    const QList<CanvasAssignment> all{assignment(1), assignment(2), assignment(3), assignment(4),
                                      assignment(5), assignment(6), assignment(7)};
    QHash<qint64, CanvasSubmission> submissions;
    submissions.insert(1, submission(QStringLiteral("2024-01-01T10:00:00Z"), QStringLiteral("graded")));
    submissions.insert(2, submission(QString(), std::nullopt));            // empty time still counts
    submissions.insert(3, submission(std::nullopt, QStringLiteral("submitted")));
    submissions.insert(4, submission(std::nullopt, QStringLiteral("Submitted"))); // case matters
    submissions.insert(5, submission(std::nullopt, QStringLiteral("unsubmitted")));
    submissions.insert(6, submission(std::nullopt, std::nullopt));
    // 7 has no entry.

    QList<qint64> ids;
    for (const auto &a : CalendarExport::unsubmittedAssignments(all, submissions))
        ids << a.id;
    // Traced: ids 1 and 2 drop for having a submission time (2's is empty); 3 drops for the exact
    // state "submitted". 4 ("Submitted"), 5 ("unsubmitted"), 6 (both absent) and 7 (no entry)
    // stay, in input order.
    EXPECT_EQ(ids, (QList<qint64>{4, 5, 6, 7}));

    ids.clear();
    // With no submissions at all, every assignment stays, in input order.
    for (const auto &a : CalendarExport::unsubmittedAssignments(all, {}))
        ids << a.id;
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(ShellMainWindow, AutoSyncGoogleSettingReadsAbsentAndNonBooleanAsOn)
{
    TestEnvironment environment;
    auto &store = DefaultsStore::standard();
    EXPECT_TRUE(CalendarExport::autoSyncGoogleEnabled(store));
    // Only a stored boolean false turns the setting off; the string "false" and the integer 0 both
    // read as on.
    store.setString(CalendarExport::autoSyncGoogleKey, QStringLiteral("false"));
    EXPECT_TRUE(CalendarExport::autoSyncGoogleEnabled(store));
    store.setInteger(CalendarExport::autoSyncGoogleKey, 0);
    EXPECT_TRUE(CalendarExport::autoSyncGoogleEnabled(store));
    store.setBoolean(CalendarExport::autoSyncGoogleKey, false);
    EXPECT_FALSE(CalendarExport::autoSyncGoogleEnabled(store));
    store.setBoolean(CalendarExport::autoSyncGoogleKey, true);
    EXPECT_TRUE(CalendarExport::autoSyncGoogleEnabled(store));
}

TEST(ShellMainWindow, ExportAfterLoadTable)
{
    enum class Setting { absent, off, on };
    struct Case { Setting setting; bool google, system, loadComplete; QStringList calls; };
    const Case cases[] = {
        {Setting::absent, true, false, true, {"google export"}},
        {Setting::on, true, true, true, {"google export", "system export"}},
        // The setting off skips Google only.
        {Setting::off, true, true, true, {"system export"}},
        {Setting::on, false, false, true, {}},
        {Setting::on, false, true, true, {"system export"}},
        // A failed or partial load exports nowhere, so no synced event is deleted.
        {Setting::on, true, true, false, {}},
        {Setting::absent, true, false, false, {}},
    };
    // A fresh environment for each case, so one case's setting does not carry into the next.
    for (const Case &c : cases) {
        TestEnvironment environment;
        if (c.setting != Setting::absent)
            DefaultsStore::standard().setBoolean(CalendarExport::autoSyncGoogleKey, c.setting == Setting::on);
        ServiceRecorder recorder;
        recorder.googleConnected = c.google;
        recorder.systemConnected = c.system;
        MainWindowController controller;
        controller.setServicesForTesting(recorder.services());

        // waitFor runs the coroutine to its end; the recorder's tasks finish at once, so the calls
        // are complete here.
        QCoro::waitFor(controller.exportAfterLoad(c.loadComplete));

        EXPECT_EQ(recorder.calls, c.calls) << int(c.setting) << c.google << c.system << c.loadComplete;
    }
}

TEST(ShellMainWindow, CalendarNotificationsRunTheirExports)
{
    TestEnvironment environment;
    ServiceRecorder recorder; // neither connected: the managers refuse for themselves
    MainWindowController controller;
    controller.setServicesForTesting(recorder.services());
    // The follow-up delay is cut to 1 ms, so the wait below ends quickly.
    controller.googleFollowUpDelay = std::chrono::milliseconds(1);
    // A complete load, so no export is refused for the load's sake.
    HubStateForTesting::setLoadComplete(*controller.hub(), true);

    NotificationCenter::shared().post(NotificationCenter::googleCalendarSyncRequested);
    NotificationCenter::shared().post(NotificationCenter::appleCalendarSyncRequested);
    // Both exports are recorded by the time post returns, with no event loop in between.
    EXPECT_EQ(recorder.calls, (QStringList{"google export", "system export"}));

    recorder.calls.clear();
    QSignalSpy followUp(&controller, &MainWindowController::googleFollowUpFinished);
    NotificationCenter::shared().post(NotificationCenter::googleCalendarDidConnect);
    EXPECT_TRUE(recorder.calls.isEmpty()); // it waits first
    ASSERT_TRUE(followUp.wait(hangTimeoutMs));
    // After the delay, the follow-up exports to Google and then imports from it.
    EXPECT_EQ(recorder.calls, (QStringList{"google export", "google import"}));
}

TEST(ShellMainWindow, EveryExportPathRefusesAfterAnIncompleteLoad)
{
    TestEnvironment environment;
    ServiceRecorder recorder;
    recorder.googleConnected = true;
    recorder.systemConnected = true;
    MainWindowController controller;
    controller.setServicesForTesting(recorder.services());
    controller.googleFollowUpDelay = std::chrono::milliseconds(1);
    HubStateForTesting::setLoadComplete(*controller.hub(), false); // a course's assignments did not load
    // The refusal text for an incomplete load; the dereference needs refusal(false) to hold a
    // value.
    const QString reason = *CalendarExport::refusal(false);

    controller.requestGoogleExport();                                          // toolbar
    NotificationCenter::shared().post(NotificationCenter::googleCalendarSyncRequested); // Ctrl+Shift+G, Settings "Sync Now"
    NotificationCenter::shared().post(NotificationCenter::appleCalendarSyncRequested);
    QSignalSpy followUp(&controller, &MainWindowController::googleFollowUpFinished);
    NotificationCenter::shared().post(NotificationCenter::googleCalendarDidConnect);
    ASSERT_TRUE(followUp.wait(hangTimeoutMs));
    QCoro::waitFor(controller.exportAfterLoad(false));
    // Five calls: the toolbar, the sync request and the connect follow-up each refuse Google, the
    // system calendar refuses once, and the follow-up's import still runs. exportAfterLoad(false)
    // adds nothing.
    EXPECT_EQ(recorder.calls, (QStringList{"google refused: " + reason, "google refused: " + reason,
                                           "system refused: " + reason, "google refused: " + reason, "google import"}));
}

TEST(ShellMainWindow, ObserversEndWithTheWindow)
{
    TestEnvironment environment;
    ServiceRecorder recorder;
    {
        MainWindowController controller;
        controller.setServicesForTesting(recorder.services());
    }
    NotificationCenter::shared().post(NotificationCenter::googleCalendarSyncRequested);
    NotificationCenter::shared().post(NotificationCenter::navigateToTab, QVariant::fromValue(DashboardTab::settings));
    // Once the controller is destroyed, posts reach no observer of it, so nothing is recorded and
    // the destroyed controller is not called.
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST(ShellMainWindow, ClosingAStudySessionEndsFocusBeforeTheFlagsClear)
{
    TestEnvironment environment;
    ServiceRecorder recorder;
    MainWindowController controller;
    bool activeWhenFocusEnded = false;
    // Reads the active flag while the focus session is ending; true shows that focus ends before
    // the flag clears.
    recorder.onEndFocus = [&] { activeWhenFocusEnded = controller.hub()->isStudySessionActive(); };
    controller.setServicesForTesting(recorder.services());
    // The flag is set without a session view model.
    controller.hub()->setStudySessionActive(true);
    // The flag alone, without a session, shows no layer.
    EXPECT_FALSE(controller.studySessionShown());

    controller.closeStudySession();

    EXPECT_EQ(recorder.calls, QStringList{"end focus"});
    EXPECT_TRUE(activeWhenFocusEnded);
    EXPECT_FALSE(controller.hub()->isStudySessionActive());
    EXPECT_EQ(controller.hub()->activeStudySessionVM(), nullptr);
}

TEST(ShellMainWindow, TourTimerDependsOnTheFlagAtShowTime)
{
    {
        TestEnvironment environment;
        ServiceRecorder recorder; // the services call into it: it outlives the controller
        MainWindowController controller;
        controller.setServicesForTesting(recorder.services());
        controller.tourDelay = std::chrono::milliseconds(20);
        QSignalSpy shown(&controller, &MainWindowController::showOnboardingChanged);
        // Showing the window schedules the tour timer, because the tour is not yet completed.
        controller.windowShown();
        // Finishing the tour meanwhile does not cancel a timer already scheduled.
        DefaultsStore::standard().setBoolean(OnboardingTour::completedKey, true);
        EXPECT_FALSE(controller.showOnboarding());
        ASSERT_TRUE(shown.wait(hangTimeoutMs));
        EXPECT_TRUE(controller.showOnboarding());
    }
    {
        TestEnvironment environment;
        // With the flag set before the window is shown, no timer is scheduled.
        DefaultsStore::standard().setBoolean(OnboardingTour::completedKey, true);
        ServiceRecorder recorder;
        MainWindowController controller;
        controller.setServicesForTesting(recorder.services());
        controller.tourDelay = std::chrono::milliseconds(20);
        controller.windowShown();
        // Five times the 20 ms delay, 100 ms, passes without the tour showing.
        passTimersDueWithin(controller.tourDelay * 5); // the tour's timer would have fired by then
        EXPECT_FALSE(controller.showOnboarding());
    }
}

TEST(ShellMainWindow, ThemeButtonCyclesAndNamesTheMode)
{
    TestEnvironment environment;
    Theme theme;
    EXPECT_EQ(ThemeButton::tooltip(theme.themeMode()), "Theme: System");
    QStringList tooltips;
    // Each cycle goes system, then light, then dark, then back to system.
    for (int i = 0; i < 3; ++i) {
        theme.cycleThemeMode();
        tooltips << ThemeButton::tooltip(theme.themeMode());
    }
    EXPECT_EQ(tooltips, (QStringList{"Theme: Light", "Theme: Dark", "Theme: System"}));
    // A mode outside the three known ones is named as System.
    EXPECT_EQ(ThemeButton::tooltip(QStringLiteral("sepia")), "Theme: System");
    // Every symbol the button can show has a glyph.
    for (const char *mode : {"system", "light", "dark"}) {
        const QString symbol = ThemeButton::symbolName(QString::fromLatin1(mode));
        EXPECT_TRUE(SymbolNames::codepoint(symbol).has_value()) << symbol.toStdString();
    }
    // Light and dark show different symbols.
    EXPECT_NE(ThemeButton::symbolName("light"), ThemeButton::symbolName("dark"));
}

namespace {
class ProfileSettableManager : public CanvasAuthManager
{
public:
    using CanvasAuthManager::setCurrentUser;
};
} // namespace

TEST(ShellMainWindow, AccountMenuLabelAndHeader)
{
    TestEnvironment environment;
    ProfileSettableManager manager;
    MainWindowController controller;
    controller.setAuthManager(&manager);
    // With no current user, the title is "Account".
    EXPECT_EQ(controller.accountMenuTitle(), "Account");
    EXPECT_FALSE(controller.hasCurrentUser());

    struct Case { std::optional<QString> shortName, email; QString title, emailLine; };
    const Case cases[] = {
        {QStringLiteral("Sam"), QStringLiteral("sam@school.edu"), "Sam", "sam@school.edu"},
        {std::nullopt, QStringLiteral("sam@school.edu"), "Account", "sam@school.edu"},
        {QString(), std::nullopt, "Account", ""},
    };
    // The title is the short name when one is given and not empty, otherwise "Account". The name
    // is the full name every time, and an absent email gives an empty line.
    for (const Case &c : cases) {
        CanvasUser user;
        user.id = 1;
        user.name = QStringLiteral("Sam Student");
        user.shortName = c.shortName;
        user.email = c.email;
        manager.setCurrentUser(user);
        EXPECT_TRUE(controller.hasCurrentUser());
        EXPECT_EQ(controller.accountMenuTitle(), c.title);
        EXPECT_EQ(controller.accountName(), "Sam Student");
        EXPECT_EQ(controller.accountEmail(), c.emailLine);
    }
}

TEST(ShellMainWindow, StartupWithAFailedLoadSkipsTheExportsButStillStartsTheQuota)
{
    TestEnvironment environment;
    // The default school points at a closed local port, so the startup load fails.
    qputenv("VEMPARISTO_DEFAULT_SCHOOL_URL", "http://127.0.0.1:9"); // a closed port: the load fails
    CanvasAuthManager manager;
    ServiceRecorder recorder;
    recorder.googleConnected = true;
    recorder.systemConnected = true;
    MainWindowController controller;
    controller.setServicesForTesting(recorder.services());
    controller.setAuthManager(&manager);

    QCoro::waitFor(controller.runStartup());
    // Unset after startup, so later tests do not inherit it.
    qunsetenv("VEMPARISTO_DEFAULT_SCHOOL_URL");

    EXPECT_FALSE(controller.hub()->lastLoadComplete());
    // Quota refresh and then polling still run in that order, while neither calendar export is
    // called.
    EXPECT_EQ(recorder.calls, (QStringList{"quota refresh", "quota polling"}));
}
