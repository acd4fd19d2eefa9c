// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The calendar tab's controller against a hub loaded from the demo school and two recording
// calendar managers: what each event makes it ask of the managers, the merge order, the export
// gate, the menu per connection state, the alerts and the study-session button.
#include "Calendar/CalendarExport.h"
#include "Calendar/CalendarSyncMenu.h"
#include "Calendar/CalendarSyncStatus.h"
#include "Calendar/CalendarTabController.h"
#include "CalendarTestSupport.h"
#include "Dashboard/FocusSessionManager.h"
#include "Platform/NotificationCenter.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// The hub's own hook for tests to publish lists directly.
struct HubStateForTesting
{
    // Goes through the hub's own setter rather than a load, so the test picks the exact list that
    // listeners receive.
    static void setAssignments(DashboardViewModel &hub, QList<CanvasAssignment> assignments)
    {
        hub.setAllAssignments(std::move(assignments));
    }
    static void setCourses(DashboardViewModel &hub, QList<CanvasCourse> courses)
    {
        hub.setCourses(std::move(courses));
    }
    static void setSubmissions(DashboardViewModel &hub, QHash<qint64, CanvasSubmission> submissions)
    {
        // No setter is used here: the map is replaced directly and the change signal is emitted by
        // hand so listeners see the new submissions.
        hub.m_submissions = std::move(submissions);
        Q_EMIT hub.submissionsChanged();
    }
};

using namespace calendartest;

namespace {

// Members are destroyed in reverse order of declaration. The controller goes first, before the
// managers and hub it points at, and the journal outlives both recording managers that hold a
// reference to it.
class CalendarTabControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A port above zero means the in-process demo school is serving; no test can load the hub
        // without it.
        ASSERT_TRUE(school.started());
        controller.setHub(&school.hub());
        controller.setAppleCalendarManager(&system);
        controller.setGoogleCalendarManager(&google);
        // Shortened so Google's follow-up step runs within the test's waits.
        controller.googleFollowUpDelay = std::chrono::milliseconds(10);
    }

    // A loaded hub whose lists the test then chooses.
    void loadHub(QList<CanvasAssignment> assignments, QList<CanvasCourse> courses = {course(1, u"Biology"_qs)})
    {
        // The real load runs first so the hub reports a complete load, which the export gate
        // requires. The hub's lists are then overwritten with the test's own.
        school.load();
        ASSERT_TRUE(school.hub().lastLoadComplete());
        HubStateForTesting::setCourses(school.hub(), std::move(courses));
        HubStateForTesting::setAssignments(school.hub(), std::move(assignments));
        // No submissions at all, so nothing is left out of an export as submitted.
        HubStateForTesting::setSubmissions(school.hub(), {});
        settle();
        // Whatever the load and the setters prompted the managers to do is dropped, so each test's
        // journal starts empty.
        journal.entries.clear();
    }

    // The hub's list reaches the controller through a queued connection: once a call queued after
    // it has run, so has the controller's answer to it.
    static void settle() { EXPECT_TRUE(waitForQueuedEvents()); }

    // A due date relative to the current UTC time, so the assignments stay in the future whenever
    // the test runs; for example, 2 gives a date two days from now in ISO form.
    static QString dueInDays(int days)
    {
        return QDateTime::currentDateTimeUtc().addDays(days).toString(Qt::ISODate);
    }

    TestEnvironment environment;
    DemoHub school;
    Journal journal;
    RecordingSystemCalendar system{journal};
    RecordingGoogleCalendar google{journal};
    CalendarTabController controller;
};

} // namespace

// The cases run in order on one controller and share its state, so each expectation depends on the
// ones before it. For example, "the same list again" asks nothing only because the case before has
// already exported that list.
TEST_F(CalendarTabControllerTest, EachEventAsksTheConnectedCalendarsForWhatItShould)
{
    loadHub({assignment(1, 1, dueInDays(2)), assignment(2, 1, dueInDays(3))});
    system.setConnected(true);
    google.setConnected(true);

    struct Case
    {
        const char *event;
        std::function<void()> happen;
        QStringList asked;
    };
    // Appearing imports from and exports to both calendars. A changed due date only exports, a
    // repeated list or a course rename asks nothing, a month change only imports, and a new Google
    // connection imports and exports for Google alone.
    const Case cases[] = {
        {"the tab appears", [&] { controller.appeared(); },
         {u"system.import"_qs, u"google.import"_qs, u"system.export"_qs, u"google.export"_qs}},
        {"the hub publishes a changed list",
         [&] {
             HubStateForTesting::setAssignments(school.hub(), {assignment(1, 1, dueInDays(4)), assignment(2, 1, dueInDays(3))});
         },
         {u"system.export"_qs, u"google.export"_qs}},
        {"the hub publishes the same list again",
         [&] { HubStateForTesting::setAssignments(school.hub(), school.hub().allAssignments()); }, {}},
        {"the courses change", [&] { HubStateForTesting::setCourses(school.hub(), {course(1, u"Biology II"_qs)}); }, {}},
        {"the month changes", [&] { controller.viewModel()->moveMonth(1); },
         {u"system.import"_qs, u"google.import"_qs}},
        {"Google reports a new connection", [&] {
             // The spy exists before the notification is posted, so a refresh that finishes
             // quickly is still counted.
             QSignalSpy done(&controller, &CalendarTabController::googleRefreshFinished);
             NotificationCenter::shared().post(NotificationCenter::googleCalendarDidConnect);
             ASSERT_TRUE(done.wait(hangTimeoutMs));
         },
         {u"google.import"_qs, u"google.export"_qs}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event);
        // Cleared per case, so the entries show only what this event asked.
        journal.entries.clear();
        c.happen();
        // Drains the queued connection between hub and controller before the journal is read.
        settle();
        EXPECT_EQ(journal.entries, c.asked);
    }
    // The courses change fed the view model without asking anything.
    EXPECT_EQ(controller.viewModel()->courseName(1), u"Biology II"_qs);
    // Imports are anchored on the shown month.
    EXPECT_EQ(system.anchors.last(), controller.viewModel()->displayedMonth());
    // Both managers get the same anchor, the month the view model shows after the month change.
    EXPECT_EQ(google.anchors.last(), controller.viewModel()->displayedMonth());
}

// Nothing is connected yet, so appearing asks neither manager anything, but the view model still
// receives the hub's one assignment.
TEST_F(CalendarTabControllerTest, NothingConnectedMeansOnlyFeedingAndMenuActionsReachOnlyTheirCalendars)
{
    loadHub({assignment(1, 1, dueInDays(2))});
    controller.appeared();
    settle();
    EXPECT_TRUE(journal.entries.isEmpty());
    EXPECT_EQ(controller.viewModel()->assignments().size(), 1);

    system.setConnected(true);
    google.setConnected(true);
    journal.entries.clear();
    // Once both are connected, the journal shows this action running both imports and both
    // exports.
    controller.triggerMenuAction(CalendarSyncMenu::refreshSystem);
    settle();
    EXPECT_EQ(journal.entries,
              (QStringList{u"system.import"_qs, u"google.import"_qs, u"system.export"_qs, u"google.export"_qs}));

    journal.entries.clear();
    // Google's refresh ends asynchronously, so the test waits for the controller's finish signal
    // instead of settling.
    QSignalSpy done(&controller, &CalendarTabController::googleRefreshFinished);
    controller.triggerMenuAction(CalendarSyncMenu::refreshGoogle);
    ASSERT_TRUE(done.wait(hangTimeoutMs));
    EXPECT_EQ(journal.entries, (QStringList{u"google.import"_qs, u"google.export"_qs}));
}

// The system calendar's events always come before Google's in the merged list, whatever order they
// were published in: "g" arrives first, yet "s" is placed ahead of it.
TEST_F(CalendarTabControllerTest, ImportedEventsMergeSystemCalendarFirstAndDisconnectTakesOnlyItsOwn)
{
    loadHub({});
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const auto systemEvent = event(u"s"_qs, start, start.addSecs(3600), false, ExternalCalendarEvent::EventSource::apple);
    const auto googleEvent = event(u"g"_qs, start, start.addSecs(3600), false, ExternalCalendarEvent::EventSource::google);
    auto ids = [&] {
        QStringList list;
        for (const auto &e : controller.viewModel()->externalEvents())
            list.append(e.id);
        return list;
    };

    system.setConnected(true);
    google.setConnected(true);
    google.publish({googleEvent});
    EXPECT_EQ(ids(), QStringList{u"g"_qs});
    system.publish({systemEvent});
    EXPECT_EQ(ids(), (QStringList{u"s"_qs, u"g"_qs}));
    // A publish replaces Google's whole list; "g2" joins after "g" and stays behind the system
    // calendar's event.
    google.publish({googleEvent, event(u"g2"_qs, start, start.addSecs(60), false)});
    EXPECT_EQ(ids(), (QStringList{u"s"_qs, u"g"_qs, u"g2"_qs}));

    // A new tab merges what the managers already hold, even when no import changes it.
    CalendarTabController another;
    another.setHub(&school.hub());
    another.setAppleCalendarManager(&system);
    another.setGoogleCalendarManager(&google);
    // The second controller has seen no publish, yet once it appears it shows all three events,
    // "s", "g" and "g2".
    another.appeared();
    EXPECT_EQ(another.viewModel()->externalEvents().size(), 3);
    // Cleared here, so the later check sees only the two disconnects.
    journal.entries.clear();

    // A renamed event with the same id reaches the calendar.
    auto renamed = googleEvent;
    renamed.title = u"Dentist (moved)"_qs;
    google.publish({renamed, event(u"g2"_qs, start, start.addSecs(60), false)});
    // Index 1 because the system calendar's event holds index 0.
    EXPECT_EQ(controller.viewModel()->externalEvents()[1].title, u"Dentist (moved)"_qs);

    // Google's manager keeps its last import after a disconnect; it must not come back with the
    // system calendar's next change.
    controller.triggerMenuAction(CalendarSyncMenu::disconnectGoogle);
    EXPECT_EQ(ids(), QStringList{u"s"_qs});
    // A later change from the system calendar re-merges only its own events.
    system.publish({systemEvent, event(u"s2"_qs, start, start.addSecs(60), false, ExternalCalendarEvent::EventSource::apple)});
    EXPECT_EQ(ids(), (QStringList{u"s"_qs, u"s2"_qs}));
    // The recording system manager clears its own events when it disconnects, which leaves nothing
    // to show.
    controller.triggerMenuAction(CalendarSyncMenu::disconnectSystem);
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_EQ(journal.entries, (QStringList{u"google.disconnect"_qs, u"system.disconnect"_qs}));

    // A calendar disconnected elsewhere (the settings screen) leaves the calendar too.
    google.setConnected(true);
    // Reconnecting brings back the events the Google manager still held.
    EXPECT_EQ(ids(), (QStringList{u"g"_qs, u"g2"_qs}));
    google.setConnected(false);
    EXPECT_TRUE(ids().isEmpty());
}

// Assignment 3 has a submitted submission and is left out of the export. Assignment 2's submission
// is only "graded", so it stays in. Course 10 is named by its code "BIO-101"; course 11 has no
// code and is named in full.
TEST_F(CalendarTabControllerTest, ExportsLeaveSubmittedWorkOutAndNameCoursesByCode)
{
    loadHub({assignment(1, 10, dueInDays(2)), assignment(2, 11, dueInDays(3)), assignment(3, 10, dueInDays(4))},
            {course(10, u"Biology"_qs, u"BIO-101"_qs), course(11, u"World History"_qs)});
    CanvasSubmission onlyGraded;
    onlyGraded.workflowState = u"graded"_qs;
    HubStateForTesting::setSubmissions(school.hub(), {{3, submitted(3)}, {2, onlyGraded}});
    system.setConnected(true);
    controller.appeared();
    settle();
    // The one export comes from the tab appearing, since only the system calendar is connected.
    ASSERT_EQ(system.exported.size(), 1);
    EXPECT_EQ(idsOf(system.exported.first()), (QList<qint64>{1, 2}));
    EXPECT_EQ(system.exportedNames, (QHash<qint64, QString>{{10, u"BIO-101"_qs}, {11, u"World History"_qs}}));
    // The calendar itself shows every assignment.
    EXPECT_EQ(controller.viewModel()->assignments().size(), 3);
}

// Exports happen only after a complete load. An empty list before any load, or a partial list
// after a failed course, never reaches the calendars, while imports and the tab's own display go
// on.
TEST_F(CalendarTabControllerTest, NoExportUnlessTheHubsLastLoadFetchedEveryCourse)
{
    system.setConnected(true);
    google.setConnected(true);

    // Before any load (an offline launch): the empty list must not reach the calendars.
    controller.appeared();
    settle();
    EXPECT_EQ(journal.entries, (QStringList{u"system.import"_qs, u"google.import"_qs}));

    // A load in which one course's assignments failed.
    const auto &courses = school.school().sample().courses;
    // An open course that has assignments, so a fault on its assignments makes the load incomplete
    // while other courses still arrive.
    const auto open = std::find_if(courses.begin(), courses.end(), [](const auto &c) {
        return c.workflowState == "available" && !c.accessRestrictedByDate && c.assignmentCount > 0;
    });
    ASSERT_NE(open, courses.end());
    demoschool::Fault failure;
    failure.status = 500;
    // The demo school answers that course's assignments request with status 500 until its faults
    // are cleared.
    school.school().injectFault("/api/v1/courses/" + std::to_string(open->id) + "/assignments", failure);
    journal.entries.clear();
    school.load();
    settle();
    EXPECT_FALSE(school.hub().lastLoadComplete());
    EXPECT_FALSE(school.hub().allAssignments().isEmpty());
    EXPECT_TRUE(journal.entries.filter(u"export"_qs).isEmpty()) << journal.entries.join(u", "_qs).toStdString();
    EXPECT_FALSE(controller.viewModel()->assignments().isEmpty()) << "the calendar still shows what came";
    // An explicit refresh asks the same gate and still exports nothing.
    controller.triggerMenuAction(CalendarSyncMenu::refreshSystem);
    settle();
    EXPECT_TRUE(journal.entries.filter(u"export"_qs).isEmpty());
    // Asked for by the student, the refusal is said, in the calendar's state and in the tab.
    const QString refusal = *CalendarExport::refusal(false);
    EXPECT_EQ(system.errorMessage(), refusal);
    EXPECT_EQ(google.errorMessage(), refusal);
    // One row per calendar carrying the refusal; index 1 is Google's, since the system calendar's
    // rows come first.
    ASSERT_EQ(controller.syncStatusRows().size(), 2);
    EXPECT_EQ(controller.syncStatusRows()[1].toMap()[u"text"_qs], refusal);
    // Triggering the row's own action runs the retry the row offers.
    controller.triggerMenuAction(controller.syncStatusRows()[1].toMap()[u"action"_qs].toString());
    settle();
    EXPECT_TRUE(journal.entries.filter(u"export"_qs).isEmpty()) << "a retry asks the same guard";

    // The next complete load exports once its list reaches the tab.
    school.school().clearFaults();
    journal.entries.clear();
    school.load();
    settle();
    ASSERT_TRUE(school.hub().lastLoadComplete());
    EXPECT_EQ(journal.entries.filter(u"export"_qs), (QStringList{u"system.export"_qs, u"google.export"_qs}));
}

// Rows appear in a fixed order: the system calendar's problem, then Google's export message, then
// each unread Google calendar. Triggering an action runs exactly the step the row names.
TEST_F(CalendarTabControllerTest, SyncStatusListsWhatFailedAndRetryRunsIt)
{
    loadHub({assignment(1, 1, dueInDays(2))});
    system.setConnected(true);
    google.setConnected(true);
    // Both managers are connected but have nothing to report, so there are no rows.
    EXPECT_TRUE(controller.syncStatusRows().isEmpty());

    // Google reports a partial export of 3 events plus one unread calendar; the system calendar
    // reports one failure message.
    google.setProblems(u"Sync incomplete: 3 events could not be written to Google Calendar."_qs, 3, {u"Work"_qs});
    system.setProblems(u"Sync failed: The calendar is read-only."_qs);
    const QVariantList rows = controller.syncStatusRows();
    ASSERT_EQ(rows.size(), 3);
    const auto row = [&](int i, const char *field) { return rows[i].toMap()[QString::fromLatin1(field)].toString(); };
    EXPECT_EQ(row(0, "calendar"), u"System Calendar"_qs);
    EXPECT_EQ(row(0, "action"), CalendarSyncStatus::retrySystemExport);
    EXPECT_EQ(row(1, "text"), u"Sync incomplete: 3 events could not be written to Google Calendar."_qs);
    EXPECT_EQ(row(1, "action"), CalendarSyncStatus::retryGoogleExport);
    // Nothing of "Work" was ever read: no last events to speak of.
    EXPECT_EQ(row(2, "text"), u"“Work” could not be read."_qs);
    EXPECT_EQ(row(2, "action"), CalendarSyncStatus::refreshGoogleEvents);

    // The three actions run in row order, and the journal records them in that same order.
    for (const QString &action : {row(0, "action"), row(1, "action"), row(2, "action")})
        controller.triggerMenuAction(action);
    settle();
    EXPECT_EQ(journal.entries, (QStringList{u"system.export"_qs, u"google.export"_qs, u"google.import"_qs}));
    // The retried Google export sends the same list the controller reports as unsubmitted.
    EXPECT_EQ(google.exported.last(), controller.unsubmittedAssignments());

    // A disconnect that could not remove the events is retried as a disconnect; nothing is
    // offered while the calendar is busy or not connected.
    google.setProblems(u"Could not remove the synced events from Google Calendar."_qs, 0, {}, true);
    EXPECT_EQ(controller.syncStatusRows().last().toMap()[u"action"_qs], CalendarSyncStatus::retryGoogleDisconnect);
    // While the manager is syncing, the row stays but offers no action.
    google.setSyncing(true);
    EXPECT_EQ(controller.syncStatusRows().last().toMap()[u"action"_qs], QString());
    google.setSyncing(false);
    google.setConnected(false);
    EXPECT_EQ(controller.syncStatusRows().last().toMap()[u"action"_qs], QString());

    // An import that read nothing is refreshed; an event that repeats too often has nothing to retry.
    google.setConnected(true);
    // Google's earlier problems are cleared so the only Google row left comes from the failed read
    // of its calendar list.
    google.setProblems({});
    google.failImport(u"Google Calendar is temporarily unavailable. Try again in a few minutes."_qs);
    // "Work" is passed as cut short, not unrefreshed, so the row gets the "repeats too often"
    // sentence, which has no action.
    system.setProblems({}, {}, {u"Work"_qs});
    const QVariantList imports = controller.syncStatusRows();
    ASSERT_EQ(imports.size(), 2);
    EXPECT_EQ(imports[0].toMap()[u"text"_qs], u"“Work” has an event that repeats too often to show every time."_qs);
    EXPECT_EQ(imports[0].toMap()[u"action"_qs], QString());
    EXPECT_EQ(imports[1].toMap()[u"text"_qs],
              u"Your events could not be read. Google Calendar is temporarily unavailable. Try again in a few minutes."_qs);
    EXPECT_EQ(imports[1].toMap()[u"action"_qs], CalendarSyncStatus::refreshGoogleEvents);
}

// A refused sign-in is retried by authorizing again, not by exporting.
TEST_F(CalendarTabControllerTest, RetryOfARefusedSignInSignsInAgain)
{
    loadHub({assignment(1, 1, dueInDays(2))});
    google.setConnected(true, u"ada@example.com"_qs);
    google.refuseSignIn(u"You did not allow Vemparisto to use your Google account. To go on, sign in again and allow access."_qs);
    ASSERT_EQ(controller.syncStatusRows().size(), 1);
    const QString action = controller.syncStatusRows()[0].toMap()[u"action"_qs].toString();
    EXPECT_EQ(action, CalendarSyncStatus::retryGoogleSignIn);
    controller.triggerMenuAction(action);
    EXPECT_EQ(journal.entries, QStringList{u"google.authorize"_qs});

    // Once an export has spoken since, its message is retried as an export again.
    google.setProblems(u"Sync failed: Google Calendar could not be reached. Check your internet connection."_qs);
    EXPECT_EQ(controller.syncStatusRows()[0].toMap()[u"action"_qs], CalendarSyncStatus::retryGoogleExport);
}

// The menu texts follow each connection's state. An empty entry sits between the system calendar's
// items and Google's, and it is absent when Google has no configured client and is not connected.
// The face symbol shows a checkmark once either calendar is connected.
TEST_F(CalendarTabControllerTest, MenuItemsFollowTheConnections)
{
    struct Case
    {
        const char *what;
        bool systemConnected;
        bool placeholder;
        bool googleConnected;
        QString email;
        QStringList texts;
        const char *symbol;
    };
    // Each case sets all three inputs, so nothing leaks from one case to the next.
    const Case cases[] = {
        {"nothing connected", false, false, false, {},
         {u"Connect System Calendar"_qs, u""_qs, u"Connect Google Calendar"_qs}, "calendar.badge.plus"},
        {"only Google, address known", false, false, true, u"student@example.edu"_qs,
         {u"Connect System Calendar"_qs, u""_qs, u"student@example.edu"_qs, u"Refresh Google Events"_qs,
          u"Disconnect Google Calendar"_qs},
         "calendar.badge.checkmark"},
        {"only Google, address unknown", false, false, true, {},
         {u"Connect System Calendar"_qs, u""_qs, u"Google Calendar Connected"_qs, u"Refresh Google Events"_qs,
          u"Disconnect Google Calendar"_qs},
         "calendar.badge.checkmark"},
        {"system calendar, no Google client", true, true, false, {},
         {u"System Calendar Connected"_qs, u"Refresh System Calendar Events"_qs, u"Disconnect System Calendar"_qs},
         "calendar.badge.checkmark"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        system.setConnected(c.systemConnected);
        // With this set and Google not connected, the menu holds no Google items at all.
        google.placeholder = c.placeholder;
        google.setConnected(c.googleConnected, c.email);
        QStringList texts;
        for (const QVariant &item : controller.syncMenuItems())
            texts.append(item.toMap().value(u"text"_qs).toString());
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(controller.syncMenuFace().value(u"symbol"_qs).toString(), QString::fromLatin1(c.symbol));
        EXPECT_FALSE(controller.syncMenuFace().value(u"syncing"_qs).toBool());
    }
    google.setSyncing(true);
    EXPECT_TRUE(controller.syncMenuFace().value(u"syncing"_qs).toBool());
    // After the last case, only the system calendar is connected; a running sync keeps its three
    // items.
    EXPECT_EQ(controller.syncMenuItems().size(), 3) << "the items stay while an export runs";
}

// A denied request shows an alert with the manager's own message and runs nothing more. A granted
// request is followed by an import and an export. An unconfigured Google client raises a fresh
// alert on every attempt.
TEST_F(CalendarTabControllerTest, ConnectingExplainsRefusalsAndFollowsAGrant)
{
    loadHub({assignment(1, 1, dueInDays(2))});
    QSignalSpy alerts(&controller, &CalendarTabController::alertChanged);

    system.grantAccess = false;
    system.denialMessage = u"Calendar access was denied. You can allow it in your desktop's privacy settings."_qs;
    QSignalSpy connectDone(&controller, &CalendarTabController::systemCalendarConnectFinished);
    controller.triggerMenuAction(CalendarSyncMenu::connectSystem);
    // The recording manager's request returns without suspending, so the connect may already have
    // finished inside the trigger; the count is checked before waiting.
    ASSERT_TRUE(connectDone.count() == 1 || connectDone.wait(hangTimeoutMs));
    EXPECT_TRUE(controller.alertShown());
    EXPECT_EQ(controller.alertTitle(), u"System Calendar"_qs);
    EXPECT_EQ(controller.alertMessage(), system.denialMessage);
    controller.dismissAlert();
    EXPECT_FALSE(controller.alertShown());
    // After a denial the journal holds only the request, with no import or export.
    EXPECT_EQ(journal.entries, QStringList{u"system.requestAccess"_qs});

    journal.entries.clear();
    system.grantAccess = true;
    controller.triggerMenuAction(CalendarSyncMenu::connectSystem);
    ASSERT_TRUE(connectDone.count() == 2 || connectDone.wait(hangTimeoutMs));
    EXPECT_EQ(journal.entries, (QStringList{u"system.requestAccess"_qs, u"system.import"_qs, u"system.export"_qs}));
    EXPECT_FALSE(controller.alertShown());

    // Google without a configured client explains how to set one up, each time anew.
    google.placeholder = true;
    // The serial grows with each alert shown, even when the same alert repeats: two attempts make
    // it 2 higher.
    const int serial = controller.alertSerial();
    controller.triggerMenuAction(CalendarSyncMenu::connectGoogle);
    controller.dismissAlert();
    controller.triggerMenuAction(CalendarSyncMenu::connectGoogle);
    EXPECT_EQ(controller.alertSerial(), serial + 2);
    EXPECT_EQ(controller.alertTitle(), u"Google Calendar Not Configured"_qs);
    EXPECT_TRUE(controller.alertMessage().contains(u"VEMPARISTO_GOOGLE_CLIENT_ID"_qs));
    EXPECT_TRUE(controller.alertMessage().contains(u"\"Desktop app\""_qs));
    google.placeholder = false;
    journal.entries.clear();
    // With a configured client, connecting goes straight to authorization.
    controller.triggerMenuAction(CalendarSyncMenu::connectGoogle);
    EXPECT_EQ(journal.entries, QStringList{u"google.authorize"_qs});
}

TEST_F(CalendarTabControllerTest, StartOpensTheStudySessionForThatAssignment)
{
    CanvasAssignment a = assignment(41, 1, dueInDays(1), u"Lab 4"_qs);
    a.htmlUrl = u"https://school.example/courses/1/assignments/41"_qs;
    loadHub({a});
    controller.appeared();
    // "999" matches no loaded assignment, so no session opens.
    controller.openStudySession(u"999"_qs, u"Biology"_qs);
    EXPECT_FALSE(school.hub().isStudySessionActive());
    controller.openStudySession(u"41"_qs, u"Biology"_qs);
    EXPECT_TRUE(school.hub().isStudySessionActive());
    ASSERT_NE(school.hub().activeStudySessionVM(), nullptr);
    EXPECT_EQ(school.hub().activeStudySessionVM()->currentCourseId, std::optional<qint64>(1));
    // The hub's session and the shared focus-session manager are reset, so later tests start with
    // no session running.
    school.hub().clearActiveStudySession();
    FocusSessionManager::shared().endSession();
}
