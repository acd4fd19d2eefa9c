// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The calendar screens load offscreen with a hub loaded from the demo school and recording
// calendar managers, without a single QML warning, in both appearances and at the window's
// smallest and a large size; outside text stays plain text; the grid, the day panel, the menu
// and the time-estimate badge answer clicks.
//
// Set VEMPARISTO_SCREENSHOT_DIR to keep a picture of every size and appearance there.
#include "Calendar/AssignmentTimeEstimator.h"
#include "support/HangTimeout.h"
#include "Calendar/CalendarTabController.h"
#include "CalendarTestSupport.h"
#include "Dashboard/FocusSessionManager.h"
#include "Ui/SymbolNames.h"
#include "Ui/Theme.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Gives the calendar's QML screens a real QML engine, with a demo hub and recording calendar
// managers injected, and checks their layout, text format and click handling. Each test loads the
// school, optionally rewrites the hub's assignments or submissions through HubStateForTesting,
// then builds the tab with showTab, usually once per appearance and size through
// inEveryAppearance. It then inspects the tab by walking its item tree with allItems, findNamed
// and texts. Clicks go through click, and soon waits for the model to react; the recording
// managers' side effects are read back from the shared journal, which tests clear before each
// checked action. Any QML warning collected by the engine during a test becomes a failure when the
// fixture is destroyed.
Q_IMPORT_QML_PLUGIN(Vemparisto_CalendarPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

struct HubStateForTesting
{
    // Goes through the hub's own setter, so whatever that setter notifies happens as in the app.
    static void setAssignments(DashboardViewModel &hub, QList<CanvasAssignment> assignments)
    {
        hub.setAllAssignments(std::move(assignments));
    }
    // Writes the hub's submissions member directly, bypassing any setter.
    static void setSubmissions(DashboardViewModel &hub, QHash<qint64, CanvasSubmission> submissions)
    {
        hub.m_submissions = std::move(submissions);
        // Emitted by hand because the direct write above notifies nothing; screens bound to the
        // submissions would otherwise keep showing the old state.
        Q_EMIT hub.submissionsChanged();
    }
};

using namespace calendartest;

namespace {

// Depth-first, root before its children, and hidden items included. Every call rebuilds the whole
// list, so each findNamed or texts call walks the full tree again.
QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += allItems(child);
    return items;
}

// The day cells of the grid, in grid order.
QList<QQuickItem *> cellsOf(QQuickItem *grid)
{
    // Only direct children of the grid that expose a dayNumber property count as cells; headers
    // and other decoration are skipped.
    QList<QQuickItem *> cells;
    for (QQuickItem *child : grid->childItems()) {
        if (child->property("dayNumber").isValid())
            cells.append(child);
    }
    // Child order need not follow the layout, so cells are sorted by (y, x) into row-major order:
    // a cell at y 0, x 300 comes before one at y 40, x 0. last() is therefore the bottom-right
    // cell.
    std::sort(cells.begin(), cells.end(), [](QQuickItem *a, QQuickItem *b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    return cells;
}

// Noon today, local time: on today's page whatever the hour.
QString noonToday()
{
    // Built from today's local date and then sent as a UTC ISO string, so when it is read back in
    // local time it falls on today. Noon keeps it away from either end of the day.
    return QDateTime(QDate::currentDate(), QTime(12, 0)).toUTC().toString(Qt::ISODate);
}

QQuickItem *findNamed(QQuickItem *root, const QString &name)
{
    // Returns the first visible match in tree order, or nullptr. A hidden item with the same name
    // cannot shadow a shown one, and a name that is shown only conditionally reads as absent while
    // hidden.
    for (QQuickItem *item : allItems(root)) {
        if (item->objectName() == name && item->isVisible())
            return item;
    }
    return nullptr;
}

QList<QQuickItem *> texts(QQuickItem *root, const QString &text)
{
    QList<QQuickItem *> found;
    for (QQuickItem *item : allItems(root)) {
        // Requires both the exact text and a QQuickText-derived item, so buttons or other items
        // that merely carry a text property are not counted. Unlike findNamed, hidden texts are
        // included.
        if (item->property("text").toString() == text && item->inherits("QQuickText"))
            found.append(item);
    }
    return found;
}

void click(QQuickWindow &window, QQuickItem *item)
{
    // Renders a frame first so the item's geometry is current before its click point is computed.
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(waitForNextFrame(window));
    clickItem(window, item);
}

// Runs the event loop until `done` holds; false after a hang's time.
template <class Predicate>
bool soon(Predicate done)
{
    // Polls the predicate while processing events and returns true as soon as it holds, so models
    // and bindings get to run between checks.
    return QTest::qWaitFor(done, hangTimeoutMs);
}

class CalendarScreensTest : public ::testing::Test
{
protected:
    CalendarScreensTest()
    {
        // The Qt 6 resource prefix under which the statically imported QML modules place their
        // files, so "import Vemparisto.Calendar" resolves.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Warnings are only gathered here; they are reported at teardown, so one test sees every
        // warning it caused.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
    }

    ~CalendarScreensTest() override
    {
        // Each warning is a separate failure, so a test whose checks all pass still fails on any
        // QML warning.
        for (QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    // The tab in a window of `size`, fed from the hub.
    QQuickItem *showTab(QQuickWindow &window, QSize size)
    {
        window.resize(size);
        window.setColor(Theme::windowBackground()); // as the application window paints it
        // The inline QML wraps the real view. The URL only names the document for errors and
        // relative lookups.
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.Calendar\nAssignmentCalendarView {}\n",
                          QUrl(QStringLiteral("qrc:/calendarscreens/Host.qml")));
        // beginCreate leaves the object incomplete, so the properties below are set before
        // completeCreate and are already in place when the view's bindings and completion handlers
        // first run.
        QQuickItem *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!tab) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&school.hub()));
        tab->setProperty("googleCalendarManager", QVariant::fromValue(static_cast<GoogleCalendarManager *>(&google)));
        tab->setProperty("appleCalendarManager", QVariant::fromValue(static_cast<AppleCalendarManager *>(&system)));
        tab->setParentItem(window.contentItem());
        // Also gives the tab a QObject parent so it is freed with the window's content item if an
        // assertion ends the test before the explicit delete.
        tab->setParent(window.contentItem()); // goes with the window, as an item declared in it would
        tab->setSize(size);
        component.completeCreate();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Waits one frame so the layout has set sizes before callers measure anything.
        EXPECT_TRUE(waitForNextFrame(window)); // laid out
        return tab;
    }

    void keepPicture(QQuickWindow &window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        // The window is grabbed even when no folder is set, so every test also checks that the
        // scene renders to a non-null image.
        EXPECT_TRUE(waitForSceneAtRest(window));
        QImage picture = window.grabWindow();
        EXPECT_FALSE(picture.isNull());
        // Saving is skipped when the folder is unset or cannot be created. Names join into, for
        // example, "calendar-dark-900x600.png".
        if (!folder.isEmpty() && QDir().mkpath(folder))
            picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // `check` on the tab in both appearances at each size (the tab's share of the window), with
    // the picture's name.
    template <class Check>
    void inEveryAppearance(const std::vector<std::pair<QSize, const char *>> &sizes, Check check)
    {
        // The theme key is written to the shared defaults before each window exists, so every
        // freshly built tab reads that appearance. The key is left at "dark" afterwards.
        for (const char *appearance : {"light", "dark"}) {
            DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(appearance));
            for (const auto &[size, sizeName] : sizes) {
                SCOPED_TRACE(std::string(appearance) + " " + sizeName);
                // A new window and tab for each size, so nothing laid out at one size carries over
                // to the next.
                QQuickWindow window;
                QQuickItem *tab = showTab(window, size);
                ASSERT_NE(tab, nullptr);
                // The picture name joins appearance and size name, for example "light-900x600". An
                // assertion failing inside check leaves only the lambda; the loop goes on to the
                // next size.
                check(window, tab, size, QString::fromLatin1(appearance) + QLatin1Char('-') + QString::fromLatin1(sizeName));
                delete tab;
            }
        }
    }

    CalendarTabController *controllerOf(QQuickItem *tab) const
    {
        // Reads the controller the QML side exposes. If it were absent this returns null, and
        // callers dereference it without checking.
        return tab->property("controller").value<CalendarTabController *>();
    }

    TestEnvironment environment;
    DemoHub school;
    // Declared before the two recording managers because they take it in their constructors and
    // members are built in declaration order.
    Journal journal;
    RecordingSystemCalendar system{journal};
    RecordingGoogleCalendar google{journal};
    // Declared after the hub and managers, so the engine is destroyed before the objects its
    // components pointed at.
    QQmlEngine engine;
    QList<QQmlError> warnings;
};

} // namespace

TEST_F(CalendarScreensTest, TheTabDrawsTheDemoSchoolInBothAppearancesAtSmallAndLargeSizes)
{
    ASSERT_TRUE(school.started());
    school.load();
    // Outside names that look like markup, a personal event today and one over the next days.
    QList<CanvasAssignment> assignments = school.hub().allAssignments();
    ASSERT_FALSE(assignments.isEmpty());
    // A copy of a real assignment keeps its course and other fields valid. Only the id, name and
    // due date change, and the new id keeps it from merging with the original.
    CanvasAssignment tagged = assignments.first();
    tagged.id = 990001;
    tagged.name = u"<b>x</b>"_qs;
    tagged.dueAt = noonToday();
    // Prepended so the demo's own assignments stay alongside it.
    assignments.prepend(tagged);
    HubStateForTesting::setAssignments(school.hub(), assignments);
    const QDateTime now = QDateTime::currentDateTime();
    auto lunch = event(u"lunch"_qs, now, now.addSecs(3600), false, ExternalCalendarEvent::EventSource::apple);
    lunch.title = u"<i>Lunch</i> with Sam"_qs;
    lunch.location = u"Cafeteria"_qs;
    lunch.calendarName = u"Home"_qs;
    // An all-day event from the start of today to one hour into the day after tomorrow, so it
    // spans several day cells.
    auto trip = event(u"trip"_qs, now.date().startOfDay(), now.date().addDays(2).startOfDay().addSecs(3600), true);
    trip.title = u"Field trip"_qs;
    system.publish({lunch});
    google.publish({trip});
    // Connected only after publishing, so the tab shows these events from its first frame.
    system.setConnected(true);
    google.setConnected(true, u"student@example.edu"_qs);

    // The tab's share of a 900 × 600 window (the sidebar takes 220) and of a large one.
    inEveryAppearance({{QSize(680, 600), "900x600"}, {QSize(1380, 1000), "1600x1000"}},
                      [&](QQuickWindow &window, QQuickItem *tab, QSize size, const QString &picture) {
        // The month row fits beside itself: nothing runs off the right edge.
        QQuickItem *grid = findNamed(tab, u"dayGrid"_qs);
        QQuickItem *panel = findNamed(tab, u"dayList"_qs);
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(panel, nullptr);
        // Measured in scene coordinates against the window width, because the tab starts at the
        // window's left edge.
        EXPECT_LE(panel->mapToScene(QPointF(panel->width(), 0)).x(), size.width());
        // The grid's title bar, header and cells stay inside its card.
        QQuickItem *card = grid->parentItem();
        // Walks up to the first ancestor that has a cornerRadius property; isNull also holds for a
        // property that does not exist at all.
        while (card && card->property("cornerRadius").isNull()) // the card surface
            card = card->parentItem();
        ASSERT_NE(card, nullptr);
        for (const char *name : {"todayButton", "nextMonthButton", "monthTitle"}) {
            QQuickItem *item = findNamed(tab, QString::fromLatin1(name));
            ASSERT_NE(item, nullptr) << name;
            // Right edges are mapped into the card's own coordinates, so a control that spills
            // past the card fails even though it is still inside the window.
            EXPECT_LE(item->mapToItem(card, QPointF(item->width(), 0)).x(), card->width()) << name;
        }
        const QQuickItem *lastCell = cellsOf(grid).last();
        EXPECT_LE(lastCell->mapToItem(card, QPointF(lastCell->width(), 0)).x(), card->width());
        // The day's rows wrap their course tags, points and due times rather than cut them; the
        // buttons stay inside.
        for (QQuickItem *item : allItems(panel)) {
            if (!item->isVisible())
                continue;
            const QString name = item->objectName();
            if (name == u"studyButton" || name == u"courseTag")
                EXPECT_LE(item->mapToItem(panel, QPointF(item->width(), 0)).x(), panel->width() + 0.5) << name.toStdString();
            // Once the rows have their width: a row laid out before its panel was may elide at first.
            if (name == u"courseTag")
                EXPECT_TRUE(QTest::qWaitFor([item] { return !item->property("truncated").toBool(); }, hangTimeoutMs))
                    << item->property("text").toString().toStdString();
        }
        EXPECT_GE(grid->width(), 280);
        // One grid cell per day in the view model's month, covering leading and trailing days as
        // well.
        EXPECT_EQ(cellsOf(grid).size(), controllerOf(tab)->viewModel()->monthDays().size());

        // Outside text is shown as it is.
        const QList<QQuickItem *> tags = texts(tab, u"<b>x</b>"_qs);
        // Both copies must set textFormat to PlainText; a text that rendered the markup would show
        // x in bold instead of the literal tags.
        EXPECT_GE(tags.size(), 2) << "the day panel and the overview";
        for (QQuickItem *item : tags)
            EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_FALSE(texts(tab, u"<i>Lunch</i> with Sam"_qs).isEmpty());

        keepPicture(window, QStringLiteral("calendar-") + picture);
    });
}

TEST_F(CalendarScreensTest, TheSyncStatusShowsWhatFailedWithARetry)
{
    ASSERT_TRUE(school.started());
    school.load();
    system.setConnected(true);
    google.setConnected(true, u"student@example.edu"_qs);
    // The problem text is paired with a count of 3.
    google.setProblems(u"Sync incomplete: 3 events could not be written to Google Calendar; a second “Canvas Assignments” "
                       "calendar could not be removed from Google Calendar."_qs,
                       3);
    google.failImport(u"Google Calendar is temporarily unavailable. Try again in a few minutes."_qs);
    // A system calendar name that looks like markup, to check the status text stays plain.
    system.setProblems({}, {u"<b>Work</b> shifts"_qs}, {u"Club"_qs});
    // Google's last events are still shown.
    const QDateTime now = QDateTime::currentDateTime();
    // An event published after the import failure, standing for what Google last delivered.
    google.publish({event(u"dentist"_qs, now, now.addSecs(3600), false)});
    google.setUnreadCalendars({{u"Personal"_qs, u"Google Calendar could not be reached. Check your internet connection."_qs, true}});

    // The tab's share of a 900 × 600 window (the sidebar takes 220) and of a 1440 × 900 one.
    inEveryAppearance({{QSize(680, 600), "900x600"}, {QSize(1220, 900), "1440x900"}},
                      [&](QQuickWindow &window, QQuickItem *tab, QSize size, const QString &picture) {
        QList<QQuickItem *> rows;
        for (QQuickItem *item : allItems(tab)) {
            if (item->objectName() == u"syncStatusRow" && item->isVisible())
                rows.append(item);
        }
        // The system calendar's unread and cut-short calendars, Google's export, import and unread
        // calendar.
        ASSERT_EQ(rows.size(), 5);
        for (QQuickItem *row : rows) {
            EXPECT_LE(row->mapToScene(QPointF(row->width(), 0)).x(), size.width());
            QQuickItem *text = findNamed(row, u"syncStatusText"_qs);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
            QQuickItem *retry = findNamed(row, u"syncStatusRetry"_qs);
            // Nothing to try again for an event that repeats too often.
            ASSERT_EQ(retry == nullptr, row == rows[1]);
            if (retry)
                EXPECT_LE(retry->mapToItem(row, QPointF(retry->width(), 0)).x(), row->width());
        }
        keepPicture(window, QStringLiteral("calendar-sync-status-") + picture);

        // The journal is shared fixture state that outlives each window, so it is cleared in every
        // pass to count only this pass's clicks.
        journal.entries.clear();
        click(window, findNamed(rows[2], u"syncStatusRetry"_qs));
        click(window, findNamed(rows[3], u"syncStatusRetry"_qs));
        EXPECT_TRUE(soon([&] { return journal.entries.size() >= 2; }));
        // The order follows the click order: Google's export row, then its import row.
        EXPECT_EQ(journal.entries, (QStringList{u"google.export"_qs, u"google.import"_qs}));
    });
}

TEST_F(CalendarScreensTest, ARefusedSignInIsRetriedAsASignIn)
{
    ASSERT_TRUE(school.started());
    school.load();
    system.setConnected(true);
    google.setConnected(true, u"student@example.edu"_qs);
    google.refuseSignIn(u"Google did not accept the access Vemparisto asked for. Google said: “Some requested scopes were "
                        "invalid.” Try again. If it happens again, check the Google client Vemparisto is set up with "
                        "(VEMPARISTO_GOOGLE_CLIENT_ID)."_qs);
    system.setUnreadCalendars({{u"Work shifts"_qs, u"Its folder may not be read by your account."_qs, false}});

    // The tab's share of a 900 × 600 window (the sidebar takes 220) and of a 1366 × 768 one.
    inEveryAppearance({{QSize(680, 600), "900x600"}, {QSize(1146, 768), "1366x768"}},
                      [&](QQuickWindow &window, QQuickItem *tab, QSize size, const QString &picture) {
        QList<QQuickItem *> rows;
        for (QQuickItem *item : allItems(tab)) {
            if (item->objectName() == u"syncStatusRow" && item->isVisible())
                rows.append(item);
        }
        // Only two rows: the system calendar's unread calendar and Google's refused sign-in.
        ASSERT_EQ(rows.size(), 2);
        for (QQuickItem *row : rows)
            EXPECT_LE(row->mapToScene(QPointF(row->width(), 0)).x(), size.width());
        keepPicture(window, QStringLiteral("calendar-refused-sign-in-") + picture);

        journal.entries.clear();
        click(window, findNamed(rows[1], u"syncStatusRetry"_qs));
        // Checked without waiting, so the retry must record its call synchronously, and it must be
        // a sign-in rather than an import or export.
        EXPECT_EQ(journal.entries, QStringList{u"google.authorize"_qs});
    });
}

TEST_F(CalendarScreensTest, GridPanelAndButtonsAnswerClicks)
{
    ASSERT_TRUE(school.started());
    school.load();
    CanvasAssignment a = school.hub().allAssignments().first();
    a.id = 990002;
    a.name = u"Click me"_qs;
    a.htmlUrl = u"https://school.example/courses/1/assignments/990002"_qs;
    a.dueAt = noonToday();
    // Replaces all demo assignments with this one, so today holds exactly one row and the month's
    // other days are empty.
    HubStateForTesting::setAssignments(school.hub(), {a});
    DefaultsStore::standard().setString(Theme::themeModeKey, u"dark"_qs);
    QQuickWindow window;
    QQuickItem *tab = showTab(window, QSize(1200, 900));
    ASSERT_NE(tab, nullptr);
    CalendarViewModel *vm = controllerOf(tab)->viewModel();
    // Kept as the baseline that later tells whether the view left this month and came back.
    const QString thisMonth = vm->monthTitle();

    click(window, findNamed(tab, u"nextMonthButton"_qs));
    EXPECT_TRUE(soon([&] { return vm->monthTitle() != thisMonth; }));
    // The label and the view model must agree once the change has gone through.
    EXPECT_EQ(findNamed(tab, u"monthTitle"_qs)->property("text").toString(), vm->monthTitle());

    // A day of the next month's first row: selected, the title stays.
    click(window, cellsOf(findNamed(tab, u"dayGrid"_qs)).last());
    // Compared with the calendar's dayOf on both sides, so only the day is checked.
    EXPECT_TRUE(soon([&] { return vm->calendar().dayOf(vm->selectedDate()) == vm->calendar().dayOf(vm->monthDays().last()); }));
    ASSERT_TRUE(waitForNextFrame(window)); // the day's panel shows that day
    // The empty-day text is shown exactly when the selected day has no assignments.
    EXPECT_EQ(findNamed(tab, u"emptyDayText"_qs) != nullptr, vm->selectedDayAssignments().isEmpty());

    click(window, findNamed(tab, u"todayButton"_qs));
    EXPECT_TRUE(soon([&] { return vm->monthTitle() == thisMonth; }));
    // Returning to this month brings back the badge on today's cell.
    EXPECT_TRUE(soon([&] { return findNamed(tab, u"todayBadge"_qs) != nullptr; }));

    click(window, findNamed(tab, u"studyButton"_qs));
    EXPECT_TRUE(soon([&] { return school.hub().isStudySessionActive(); }));
    // The focus session manager is shared by the whole process, so the session is ended here to
    // keep it from leaking into later tests.
    school.hub().clearActiveStudySession();
    FocusSessionManager::shared().endSession();

    // The menu opens with the items of the connection state.
    click(window, findNamed(tab, u"syncCalendarButton"_qs));
    // Searched from the window's content item rather than the tab, because the menu is not
    // necessarily inside the tab's item tree.
    EXPECT_TRUE(soon([&] { return !texts(window.contentItem(), u"Connect System Calendar"_qs).isEmpty(); }));
    EXPECT_FALSE(texts(window.contentItem(), u"Connect Google Calendar"_qs).isEmpty());
    keepPicture(window, u"calendar-menu-dark"_qs);
    // Escape dismisses the menu before the alert is triggered.
    QTest::keyClick(&window, Qt::Key_Escape);

    // An alert shows its texts and goes away with OK.
    google.placeholder = true;
    controllerOf(tab)->triggerMenuAction(u"connectGoogle"_qs);
    ASSERT_TRUE(soon([&] { return controllerOf(tab)->alertShown(); }));
    EXPECT_TRUE(soon([&] { return !texts(window.contentItem(), u"Google Calendar Not Configured"_qs).isEmpty(); }));
    keepPicture(window, u"calendar-alert-dark"_qs);
    QQuickItem *ok = nullptr;
    // The assignment inside the predicate keeps the button that was found for the click that
    // follows.
    ASSERT_TRUE(soon([&] { return (ok = findNamed(window.contentItem(), u"alertOkButton"_qs)) != nullptr; }));
    click(window, ok);
    EXPECT_TRUE(soon([&] { return !controllerOf(tab)->alertShown(); }));

    // Nothing in the next two weeks: the overview says so.
    EXPECT_EQ(findNamed(tab, u"allClearCard"_qs), nullptr);
    // With no assignments at all, both the overview card and the day panel fall back to their
    // empty states.
    HubStateForTesting::setAssignments(school.hub(), {});
    EXPECT_TRUE(soon([&] { return findNamed(tab, u"allClearCard"_qs) != nullptr; }));
    EXPECT_TRUE(soon([&] { return findNamed(tab, u"emptyDayText"_qs) != nullptr; }));
    delete tab;
}

// The menu's disconnects delete what the app wrote to a calendar: each asks first, as Settings
// does, and only the answer disconnects.
TEST_F(CalendarScreensTest, TheMenusDisconnectsAskFirst)
{
    ASSERT_TRUE(school.started());
    school.load();
    system.setConnected(true);
    google.placeholder = false;
    google.setConnected(true, u"student@example.edu"_qs);
    for (const char *mode : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        // Full window sizes here, unlike the tab's share used by inEveryAppearance.
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            QQuickWindow window;
            QQuickItem *tab = showTab(window, size);
            ASSERT_NE(tab, nullptr);
            // Looked up among QObject descendants, since the confirmation need not be an item in
            // the tab's tree; the last object with the name wins.
            QObject *question = nullptr;
            for (QObject *object : tab->findChildren<QObject *>())
                if (object->objectName() == u"syncMenuConfirmation"_qs)
                    question = object;
            ASSERT_TRUE(question);
            for (const auto &[item, title, journaled] :
                 {std::tuple{u"Disconnect System Calendar"_qs, u"Disconnect System Calendar?"_qs, u"system.disconnect"_qs},
                  std::tuple{u"Disconnect Google Calendar"_qs, u"Disconnect Google Calendar?"_qs, u"google.disconnect"_qs}}) {
                SCOPED_TRACE(item.toStdString());
                journal.entries.clear();
                click(window, findNamed(tab, u"syncCalendarButton"_qs));
                QList<QQuickItem *> entries;
                // The menu opens asynchronously, so its entry is waited for before being clicked.
                ASSERT_TRUE(soon([&] { return !(entries = texts(window.contentItem(), item)).isEmpty(); }));
                click(window, entries.first());
                ASSERT_TRUE(QTest::qWaitFor([&] { return question->property("visible").toBool(); }, hangTimeoutMs));
                EXPECT_EQ(question->property("title").toString(), title);
                EXPECT_FALSE(journal.entries.contains(journaled)) << "nothing is disconnected before the answer";
                keepPicture(window, u"calendar-menu-ask-"_qs + (item.contains(u"Google") ? u"google-"_qs : u"system-"_qs)
                                        + QString::fromLatin1(mode) + u"-%1x%2"_qs.arg(size.width()).arg(size.height()));
                // Dismissed through its reject method instead of a click, so the cancel path is
                // tested without depending on where the button sits.
                QMetaObject::invokeMethod(question, "reject");
                ASSERT_TRUE(QTest::qWaitFor([&] { return !question->property("visible").toBool(); }, hangTimeoutMs));
                // Still nothing recorded after the refusal: only acceptance may disconnect.
                EXPECT_FALSE(journal.entries.contains(journaled));
            }
            delete tab;
        }
    }

    // Confirmed, the disconnect runs.
    QQuickWindow window;
    QQuickItem *tab = showTab(window, QSize(900, 600));
    ASSERT_NE(tab, nullptr);
    journal.entries.clear();
    click(window, findNamed(tab, u"syncCalendarButton"_qs));
    QList<QQuickItem *> entries;
    ASSERT_TRUE(soon([&] { return !(entries = texts(window.contentItem(), u"Disconnect System Calendar"_qs)).isEmpty(); }));
    click(window, entries.first());
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(soon([&] { return (confirm = findNamed(window.contentItem(), u"confirmButton"_qs)) != nullptr; }));
    // Waits for any opening motion to settle so the click lands where the button finally rests.
    ASSERT_TRUE(waitForSceneAtRest(window)); // the question in place before it is answered
    click(window, confirm);
    // The whole journal is printed on failure, showing what ran instead.
    EXPECT_TRUE(soon([&] { return journal.entries.contains(u"system.disconnect"_qs); }))
        << journal.entries.join(u' ').toStdString();
    delete tab;
}

// An exam graded on paper (a score, no submission time) is marked done on its day; work Canvas
// calls missing is not.
TEST_F(CalendarScreensTest, AnExamGradedOnPaperIsMarkedDone)
{
    ASSERT_TRUE(school.started());
    school.load();
    CanvasAssignment exam = school.hub().allAssignments().first();
    exam.id = 990010;
    exam.name = u"Unit Exam 2"_qs;
    exam.submissionTypes = QList<QString>{u"on_paper"_qs};
    exam.pointsPossible = 100;
    // One minute past local midnight today, so both assignments fall on today's page.
    exam.dueAt = QDateTime(QDate::currentDate(), QTime(0, 1)).toUTC().toString(Qt::ISODate);
    // The lab copies the exam, due date included, and changes only the id, name, submission type
    // and points.
    CanvasAssignment lab = exam;
    lab.id = 990011;
    lab.name = u"Lab Report"_qs;
    lab.submissionTypes = QList<QString>{u"online_upload"_qs};
    lab.pointsPossible = 25;
    // A score and grade but no submission time, which is the case the test name calls graded on
    // paper.
    CanvasSubmission graded;
    graded.assignmentId = exam.id;
    graded.workflowState = u"graded"_qs;
    graded.score = 81;
    graded.grade = u"81"_qs;
    graded.missing = false;
    CanvasSubmission missing;
    missing.assignmentId = lab.id;
    missing.workflowState = u"unsubmitted"_qs;
    missing.missing = true;
    HubStateForTesting::setAssignments(school.hub(), {exam, lab});
    HubStateForTesting::setSubmissions(school.hub(), {{exam.id, graded}, {lab.id, missing}});

    inEveryAppearance({{QSize(680, 600), "900x600"}, {QSize(1220, 900), "1440x900"}},
                      [&](QQuickWindow &window, QQuickItem *tab, QSize, const QString &picture) {
        QStringList badges;
        for (QQuickItem *item : allItems(tab))
            if (item->objectName() == u"statusBadge"_qs && item->isVisible())
                badges.append(item->property("text").toString());
        // Sorted so the failure message lists badges in a stable order regardless of tree order.
        badges.sort();
        EXPECT_EQ(badges.count(u"Done"_qs), 1) << badges.join(u", "_qs).toStdString();
        // Exactly two shown badges, one per assignment, with only the exam's reading Done.
        EXPECT_EQ(badges.size(), 2);
        keepPicture(window, QStringLiteral("calendar-graded-on-paper-") + picture);

        // The day's rows as the panel lists them, drawn on their own: the cards' surfaces draw
        // no content in this harness.
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.Calendar\nimport Vemparisto.Ui\n"
                          "Rectangle { id: sheet; property var rows: []; color: Theme.cardBackground\n"
                          "  Column { x: 16; y: 16; width: Math.min(sheet.width - 32, 420); spacing: 8\n"
                          "    Repeater { model: sheet.rows\n"
                          "      CalendarAssignmentRow { required property var modelData; width: parent.width; entry: modelData } } } }\n",
                          QUrl(QStringLiteral("qrc:/calendarscreens/DayRows.qml")));
        // Owned by the unique_ptr and not QObject-parented, so the sheet is freed when the lambda
        // ends, before inEveryAppearance deletes the tab.
        std::unique_ptr<QQuickItem> sheet(qobject_cast<QQuickItem *>(component.create(engine.rootContext())));
        ASSERT_TRUE(sheet) << component.errorString().toStdString();
        // Fed with the controller's own assignment rows, so the sheet draws the same entries as
        // the panel.
        sheet->setProperty("rows", controllerOf(tab)->dayPanel().value(u"assignmentRows"_qs));
        sheet->setParentItem(window.contentItem());
        sheet->setSize(window.size());
        // Placed above the tab so the grabbed picture shows the rows rather than the tab beneath
        // them.
        sheet->setZ(10);
        keepPicture(window, QStringLiteral("calendar-graded-on-paper-rows-") + picture);
    });
}

// A day's row in panels of three widths: the course tag, points and due time wrap rather than
// being cut, and everything stays inside the row.
TEST_F(CalendarScreensTest, AssignmentRowWrapsInsideNarrowPanels)
{
    QQuickWindow window;
    // The window only hosts the row; the row's width is set directly for each case below.
    window.resize(600, 200);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vemparisto.Calendar\n"
                      "CalendarAssignmentRow { entry: ({id: '1', name: 'Simulation 1', courseName: 'Modern World History',"
                      " paletteIndex: 0, pointsText: '100 pts', dueTime: '11:59 PM', status: 'Due', isOverdue: false,"
                      " studyButton: 'Start'}) }\n",
                      QUrl(QStringLiteral("qrc:/calendarscreens/Row.qml")));
    std::unique_ptr<QQuickItem> row(qobject_cast<QQuickItem *>(component.create(engine.rootContext())));
    ASSERT_TRUE(row) << component.errorString().toStdString();
    row->setParentItem(window.contentItem());
    window.show();
    QList<QQuickItem *> parts;
    for (const char *name : {"studyButton", "statusBadge", "pointsText", "dueText", "courseTag", "assignmentName"})
        parts.append(findNamed(row.get(), QString::fromLatin1(name)));
    // Every named part must exist before widths are tried; a missing one would otherwise crash the
    // loop.
    ASSERT_FALSE(parts.contains(nullptr));
    for (const qreal width : {520.0, 300.0, 220.0}) {
        SCOPED_TRACE(width);
        row->setWidth(width);
        ASSERT_TRUE(waitForNextFrame(window)); // laid out at that width
        for (QQuickItem *part : parts) {
            SCOPED_TRACE(part->objectName().toStdString());
            const QRectF box = part->mapRectToItem(row.get(), part->boundingRect());
            // Each part's right edge must stay at least 10 pixels inside the row, with half a
            // pixel for rounding. At 220 that is 210.5.
            EXPECT_LE(box.right(), width - 10 + 0.5);
            // Bounded by implicitHeight, so wrapped text must grow the row's height rather than
            // overflow it.
            EXPECT_LE(box.bottom(), row->implicitHeight() + 0.5);
            // The assignment name is exempt, since it may elide; every other part must wrap
            // instead.
            if (part->objectName() != u"assignmentName"_qs)
                EXPECT_FALSE(part->property("truncated").toBool());
        }
    }
}

TEST_F(CalendarScreensTest, TimeEstimateBadgeOpensItsDetailAndEveryModelSymbolIsMapped)
{
    // Cleared before, so the estimate is computed from this assignment, and after, so its cached
    // result cannot affect other tests.
    AssignmentTimeEstimator::clearCache();
    CanvasAssignment a = assignment(77, 1, std::nullopt, u"Final <b>Research</b> Essay with a long title that runs on"_qs);
    a.submissionTypes = QList<QString>{u"online_upload"_qs};
    a.pointsPossible = 100;
    // 150 repetitions of "word " give a 150-word description.
    a.description = QString(u"word "_qs).repeated(150);
    const AssignmentTimeEstimate estimate = AssignmentTimeEstimator::estimate(a, u"Calculus"_qs);
    AssignmentTimeEstimator::clearCache();

    QQuickWindow window;
    window.resize(500, 700);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vemparisto.Calendar\n"
                      "Item { id: host; property var estimateValue; property alias badge: badge\n"
                      "  TimeEstimateBadge { id: badge; x: 90; y: 640; estimate: host.estimateValue } }\n",
                      QUrl(QStringLiteral("qrc:/calendarscreens/Badge.qml")));
    // beginCreate again, so the estimate is in place before the badge completes and first binds to
    // it.
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext())));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setProperty("estimateValue", QVariant::fromValue(estimate));
    root->setParentItem(window.contentItem());
    component.completeCreate();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitForNextFrame(window));

    QQuickItem *badge = root->property("badge").value<QQuickItem *>();
    ASSERT_NE(badge, nullptr);
    // The badge's label and help text both come from the estimate's own formatted time.
    EXPECT_EQ(findNamed(badge, u"badgeText"_qs)->property("text").toString(), estimate.formattedTime());
    EXPECT_EQ(badge->property("helpText").toString(), u"Estimated time: "_qs + estimate.formattedTime());
    click(window, badge);
    EXPECT_TRUE(soon([&] { return badge->property("showPopover").toBool(); }));
    // Waits one more frame so the popover's rows exist and are laid out before they are counted.
    ASSERT_TRUE(waitForNextFrame(window)); // its rows made and laid out
    const QList<QQuickItem *> rows = [&] {
        QList<QQuickItem *> found;
        for (QQuickItem *item : allItems(window.contentItem()))
            if (item->objectName() == u"breakdownRow")
                found.append(item);
        return found;
    }();
    // One breakdown row per estimate component.
    EXPECT_EQ(rows.size(), estimate.components.size());
    EXPECT_FALSE(texts(window.contentItem(), u"Confidence: High"_qs).isEmpty());
    // The name's markup must appear verbatim in a text item, so it was not rendered as rich text.
    EXPECT_FALSE(texts(window.contentItem(), a.name).isEmpty()) << "the name, as plain text";
    keepPicture(window, QStringLiteral("time-estimate-popover"));

    // A click outside closes it; the next click on the badge opens it again.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(480, 20));
    EXPECT_TRUE(soon([&] { return !badge->property("showPopover").toBool(); }));
    // Waits until the close has fully finished so the next click reopens the popover instead of
    // landing mid-close.
    ASSERT_TRUE(waitForSceneAtRest(window)); // closed, not closing
    click(window, badge);
    EXPECT_TRUE(soon([&] { return badge->property("showPopover").toBool(); }));

    // Every symbol the models hand to the screens has a glyph.
    QStringList symbols;
    // Component icons come from the estimate itself; the list below adds the fixed symbols named
    // in the screens' models.
    for (const EstimateComponent &c : estimate.components)
        symbols.append(c.icon);
    symbols << u"doc"_qs << u"star"_qs << u"textformat"_qs << u"doc.text.magnifyingglass"_qs << u"book"_qs
            << u"apple.logo"_qs << u"globe"_qs << u"calendar.badge.plus"_qs << u"calendar.badge.checkmark"_qs
            << u"arrow.clockwise"_qs << u"xmark.circle"_qs << u"checkmark.circle.fill"_qs << u"checkmark.shield"_qs
            << u"shield.lefthalf.filled"_qs << u"questionmark.diamond"_qs;
    // Each symbol must map to a codepoint; a symbol without one fails with its name in the
    // message.
    for (const QString &symbol : symbols)
        EXPECT_TRUE(SymbolNames::codepoint(symbol).has_value()) << symbol.toStdString();
}
