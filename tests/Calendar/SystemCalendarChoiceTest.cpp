// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The system calendar manager against an in-memory store: which calendar the export writes
// into, what a failed pass leaves behind, what a disconnect deletes, and what the import shows.
#include "FakeCalendarStore.h"
#include "SystemCalendarTestSupport.h"

using namespace systemcalendartest;
using Source = CalendarStore::Source;
using Type = CalendarStore::SourceType;

namespace {

class SystemCalendarChoiceTest : public SystemCalendarFixture
{
protected:
    SystemCalendarChoiceTest() { store->sourceList = {Source{QStringLiteral("local"), QStringLiteral("On My Computer"), Type::local}}; }

    AppleCalendarManager &connected()
    {
        manager = makeManager(store);
        connect(*manager);
        return *manager;
    }

    std::shared_ptr<FakeCalendarStore> store = std::make_shared<FakeCalendarStore>();
    std::unique_ptr<AppleCalendarManager> manager;
};

TEST_F(SystemCalendarChoiceTest, ConsentIsKeptAndRestoredAtTheNextLaunch)
{
    auto first = makeManager(store);
    EXPECT_FALSE(first->isConnected());
    EXPECT_EQ(first->authorizationStatus(), AppleCalendarManager::notDetermined);
    connect(*first);
    EXPECT_EQ(first->authorizationStatus(), AppleCalendarManager::fullAccess);
    sync(*first, assignments({1}));
    const QDateTime lastSync = first->lastSyncDate();
    first.reset();

    auto relaunched = makeManager(store);
    EXPECT_TRUE(relaunched->isConnected());
    EXPECT_EQ(relaunched->syncedEventCount(), 1);
    EXPECT_EQ(relaunched->lastSyncDate(), lastSync);
}

TEST_F(SystemCalendarChoiceTest, StoredWritableCalendarIsUsedWithoutNewWrites)
{
    store->addCalendar(QStringLiteral("mine"), QStringLiteral("Homework"));
    DefaultsStore::standard().setString(AppleCalendarManager::calendarIdKey, QStringLiteral("mine"));
    sync(connected(), assignments({1, 2}));
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(store->eventsIn(QStringLiteral("mine")).size(), 2);
    EXPECT_FALSE(store->journal.join(QLatin1Char(' ')).contains(QStringLiteral("create:")));
    EXPECT_EQ(stored(AppleCalendarManager::calendarIdKey), QStringLiteral("mine"));
    EXPECT_EQ(stored(AppleCalendarManager::createdCalendarKey), std::nullopt);
}

// Each row sets up the store; the export then writes into `chosen`, after trying to create the
// calendar on the sources in `creationOrder`.
struct ChoiceCase
{
    const char *name;
    std::function<void(FakeCalendarStore &)> setUp;
    QString chosen;
    QStringList creationOrder;
    bool created = false;
};

TEST_F(SystemCalendarChoiceTest, ChoiceChain)
{
    const QList<ChoiceCase> cases{
        {"read-only stored calendar gives way to a writable one of the app's found later",
         [](FakeCalendarStore &s) {
             s.addOwnCalendar(QStringLiteral("old"), false);
             s.addCalendar(QStringLiteral("case"), QStringLiteral("canvas assignments")).madeByThisApp = true;
             s.addCalendar(QStringLiteral("theirs"), QStringLiteral("Canvas Assignments"));
             s.addOwnCalendar(QStringLiteral("ca"));
             DefaultsStore::standard().setString(AppleCalendarManager::calendarIdKey, QStringLiteral("old"));
         },
         QStringLiteral("ca"), {}},
        {"a Canvas Assignments calendar the student made is not taken over",
         [](FakeCalendarStore &s) { s.addCalendar(QStringLiteral("theirs"), QStringLiteral("Canvas Assignments")); },
         QStringLiteral("new-1"), {QStringLiteral("local")}, true},
        {"sources are tried local, CalDAV, Exchange whatever their listed order",
         [](FakeCalendarStore &s) {
             s.sourceList = {Source{QStringLiteral("ex"), QStringLiteral("Work"), Type::exchange},
                             Source{QStringLiteral("dav"), QStringLiteral("Nextcloud"), Type::calDAV},
                             Source{QStringLiteral("loc"), QStringLiteral("Local"), Type::local}};
             s.rejectingSources = {QStringLiteral("loc"), QStringLiteral("dav")};
         },
         QStringLiteral("new-1"), {QStringLiteral("loc"), QStringLiteral("dav"), QStringLiteral("ex")}, true},
        {"two CalDAV sources keep their order; all refuse, the default calendar takes over",
         [](FakeCalendarStore &s) {
             s.sourceList = {Source{QStringLiteral("dav1"), QStringLiteral("A"), Type::calDAV},
                             Source{QStringLiteral("sub"), QStringLiteral("Holidays"), Type::subscribed},
                             Source{QStringLiteral("dav2"), QStringLiteral("B"), Type::calDAV}};
             s.rejectingSources = {QStringLiteral("dav1"), QStringLiteral("dav2"), QStringLiteral("sub")};
             s.addCalendar(QStringLiteral("home"), QStringLiteral("Home"));
             s.addCalendar(QStringLiteral("personal"), QStringLiteral("Personal"));
             s.defaultCalendarId = QStringLiteral("personal");
         },
         QStringLiteral("personal"), {QStringLiteral("dav1"), QStringLiteral("dav2"), QStringLiteral("sub")}},
        {"a read-only default leaves the first writable calendar",
         [](FakeCalendarStore &s) {
             s.rejectingSources = {QStringLiteral("local")};
             s.addCalendar(QStringLiteral("birthdays"), QStringLiteral("Birthdays"), false);
             s.addCalendar(QStringLiteral("home"), QStringLiteral("Home"));
             s.defaultCalendarId = QStringLiteral("birthdays");
         },
         QStringLiteral("home"), {QStringLiteral("local")}},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FakeCalendarStore>();
        store->sourceList = {Source{QStringLiteral("local"), QStringLiteral("On My Computer"), Type::local}};
        DefaultsStore::standard().removeAll({AppleCalendarManager::calendarIdKey, AppleCalendarManager::createdCalendarKey});
        c.setUp(*store);
        sync(connected(), assignments({1}));
        EXPECT_EQ(manager->errorMessage(), QString());
        EXPECT_EQ(stored(AppleCalendarManager::calendarIdKey), c.chosen);
        EXPECT_EQ(store->eventsIn(c.chosen), QStringList{CalendarStore::eventId(c.chosen, QStringLiteral("vemparisto-assignment-1"))});
        QStringList tried;
        for (const QString &entry : store->journal)
            if (entry.startsWith(QStringLiteral("create:")))
                tried.append(entry.mid(7));
        EXPECT_EQ(tried, c.creationOrder);
        EXPECT_EQ(stored(AppleCalendarManager::createdCalendarKey).has_value(), c.created);
    }
}

TEST_F(SystemCalendarChoiceTest, NoWritableCalendarNamesTheCalendarFolder)
{
    store->rejectingSources = {QStringLiteral("local")};
    store->addCalendar(QStringLiteral("ro"), QStringLiteral("Holidays"), false);
    sync(connected(), assignments({1}));
    EXPECT_EQ(manager->errorMessage(),
              QStringLiteral("Sync failed: No writable calendar found. Please make the calendar folder /calendars (or a "
                             "calendar in it) writable, then try again."));
    EXPECT_FALSE(manager->isSyncing());
    EXPECT_FALSE(manager->lastSyncDate().isValid());
}

TEST_F(SystemCalendarChoiceTest, NotConnectedExportOnlyTellsSo)
{
    manager = makeManager(store);
    sync(*manager, assignments({1}));
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Not connected to System Calendar."));
    EXPECT_TRUE(store->journal.isEmpty());
}

TEST_F(SystemCalendarChoiceTest, ExportUpdatesMappedEventsAndRemovesStaleOnes)
{
    sync(connected(), assignments({1, 2, 3}));
    const QString calendar = *stored(AppleCalendarManager::calendarIdKey);
    ASSERT_EQ(store->eventsIn(calendar).size(), 3);

    QList<CanvasAssignment> next = assignments({1, 2});
    next[0].name = QStringLiteral("Renamed");
    next[1].dueAt = QStringLiteral("not a date");
    sync(*manager, next);
    EXPECT_EQ(manager->syncedEventCount(), 1);
    EXPECT_EQ(store->eventsIn(calendar), QStringList{CalendarStore::eventId(calendar, QStringLiteral("vemparisto-assignment-1"))});
    EXPECT_EQ(store->stored.first().title, QStringLiteral("📌 Renamed"));
    EXPECT_EQ(AppleCalendarManager::loadEventMap().keys(), QList<qint64>{1});

    sync(*manager, {});
    EXPECT_TRUE(store->eventsIn(calendar).isEmpty());
    EXPECT_EQ(stored(AppleCalendarManager::eventMapKey), QStringLiteral("{}"));
    EXPECT_EQ(manager->syncedEventCount(), 0);
}

TEST_F(SystemCalendarChoiceTest, EventContent)
{
    QList<CanvasAssignment> list = assignments({1, 2, 3});
    list[0].submissionTypes = QList<QString>{QStringLiteral("online_upload"), QStringLiteral("ONLINE_TEXT_ENTRY")};
    list[1].pointsPossible = 0;
    list[1].htmlUrl.reset();
    list[1].courseId = 99;
    list[2].htmlUrl = QStringLiteral("javascript:alert(1)");
    sync(connected(), list);
    const QString calendar = *stored(AppleCalendarManager::calendarIdKey);
    const auto event = [&](qint64 id) { return store->stored.value(CalendarStore::eventId(calendar, AppleCalendarManager::eventUid(id))); };

    const CalendarStore::Event first = event(1);
    EXPECT_EQ(first.title, QStringLiteral("📌 Essay 1"));
    EXPECT_EQ(first.startDate, QDateTime(QDate(2030, 3, 10), QTime(16, 0), Qt::UTC));
    EXPECT_EQ(first.startDate.secsTo(first.endDate), 1800);
    EXPECT_EQ(first.alarmOffsets, (QList<int>{-900, -3600}));
    EXPECT_EQ(first.notes, QStringLiteral("📚 Biology\n📝 20 points\n📤 Online Upload, Online Text Entry\n\n🔗 "
                                          "https://school.example/courses/7/assignments/1\n\n— Synced by Vemparisto"));
    EXPECT_EQ(first.url, QUrl(QStringLiteral("https://school.example/courses/7/assignments/1")));

    EXPECT_EQ(event(2).notes, QStringLiteral("📚 Course\n\n— Synced by Vemparisto"));
    EXPECT_EQ(event(2).url, std::nullopt);
    // Only a web address becomes the event's link; the notes still show the text.
    EXPECT_EQ(event(3).url, std::nullopt);
    EXPECT_TRUE(event(3).notes->contains(QStringLiteral("🔗 javascript:alert(1)")));
}

TEST_F(SystemCalendarChoiceTest, FailedSaveLeavesNothingPendingAndKeepsTheSummary)
{
    sync(connected(), assignments({1}));
    const QDateTime lastSync = manager->lastSyncDate();
    const QString calendar = *stored(AppleCalendarManager::calendarIdKey);

    store->failSaveNumber = store->saves + 3;
    sync(*manager, assignments({1, 2, 3, 4}));
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: The calendar could not be written. The disk is full, so "
                                                      "the change could not be saved. Free up some space and try again."));
    EXPECT_FALSE(store->hasPending());
    EXPECT_EQ(store->eventsIn(calendar).size(), 1);
    EXPECT_EQ(manager->syncedEventCount(), 1);
    EXPECT_EQ(manager->lastSyncDate(), lastSync);
    EXPECT_EQ(AppleCalendarManager::loadEventMap().keys(), QList<qint64>{1});

    // The next successful commit writes only its own events, not the failed pass's leftovers.
    sync(*manager, assignments({1, 5}));
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(store->eventsIn(calendar).size(), 2);
}

TEST_F(SystemCalendarChoiceTest, StaleCalendarIsRetriedOnceFromScratch)
{
    sync(connected(), assignments({1, 2}));
    const QString calendar = *stored(AppleCalendarManager::calendarIdKey);
    store->journal.clear();
    store->commitErrors = {CalendarStore::Error{CalendarStore::Error::Code::calendarReadOnly, {}}};
    sync(*manager, assignments({1, 2, 3}));
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(store->eventsIn(calendar).size(), 3);
    EXPECT_EQ(store->journal.count(QStringLiteral("commit")), 2);
    EXPECT_TRUE(store->journal.contains(QStringLiteral("reset")));

    // A second failure of the same kind is shown, not retried again.
    store->journal.clear();
    store->commitErrors = {CalendarStore::Error{CalendarStore::Error::Code::calendarReadOnly, {}},
                           CalendarStore::Error{CalendarStore::Error::Code::calendarReadOnly, {}}};
    sync(*manager, assignments({1}));
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: The calendar is read-only."));
    EXPECT_EQ(store->journal.count(QStringLiteral("commit")), 2);
}

TEST_F(SystemCalendarChoiceTest, ChangedCalendarStartsANewMap)
{
    store->addOwnCalendar(QStringLiteral("a"));
    sync(connected(), assignments({1, 2}));
    ASSERT_EQ(stored(AppleCalendarManager::calendarIdKey), QStringLiteral("a"));
    // The student makes the calendar read-only (a subscribed copy, say): the map's events there
    // can no longer be written, so the export starts over in a new calendar.
    store->find(QStringLiteral("a"))->allowsContentModifications = false;
    sync(*manager, assignments({1, 2}));
    EXPECT_EQ(manager->errorMessage(), QString());
    const QString now = *stored(AppleCalendarManager::calendarIdKey);
    EXPECT_NE(now, QStringLiteral("a"));
    EXPECT_EQ(store->eventsIn(now).size(), 2);
    EXPECT_EQ(store->eventsIn(QStringLiteral("a")).size(), 2);
    for (const QString &eventId : AppleCalendarManager::loadEventMap())
        EXPECT_TRUE(eventId.startsWith(now + QLatin1Char('/'))) << eventId.toStdString();

    // A choice that fails after it stored the new calendar does not leave the old map behind.
    store->find(now)->allowsContentModifications = false;
    store->failSaveNumber = store->saves + 1;
    sync(*manager, assignments({1, 2}));
    EXPECT_FALSE(manager->errorMessage().isEmpty());
    EXPECT_EQ(stored(AppleCalendarManager::eventMapKey), std::nullopt);
}

struct DisconnectCase
{
    const char *name;
    std::function<void(FakeCalendarStore &)> setUp;
    bool calendarRemoved;
    // A calendar of the student's that must keep all its events.
    QString untouched;
};

TEST_F(SystemCalendarChoiceTest, DisconnectDeletesOnlyWhatTheAppMade)
{
    const QList<DisconnectCase> cases{
        {"a calendar the app created goes whole", [](FakeCalendarStore &) {}, true},
        {"the student's own Canvas Assignments calendar is never written and keeps everything",
         [](FakeCalendarStore &s) {
             s.addCalendar(QStringLiteral("theirs"), QStringLiteral("Canvas Assignments"));
             s.addEvent(QStringLiteral("theirs"), QStringLiteral("lab"), QDateTime(QDate(2030, 3, 1), QTime(9, 0), Qt::UTC));
         },
         true, QStringLiteral("theirs")},
        {"a Canvas Assignments calendar an older version chose by its name keeps all but the synced events",
         [](FakeCalendarStore &s) {
             s.addCalendar(QStringLiteral("theirs"), QStringLiteral("Canvas Assignments"));
             s.addEvent(QStringLiteral("theirs"), QStringLiteral("lab"), QDateTime(QDate(2030, 3, 1), QTime(9, 0), Qt::UTC));
             DefaultsStore::standard().setString(AppleCalendarManager::calendarIdKey, QStringLiteral("theirs"));
         },
         false},
        {"a fallback calendar keeps the student's events",
         [](FakeCalendarStore &s) {
             s.rejectingSources = {QStringLiteral("local")};
             s.addCalendar(QStringLiteral("theirs"), QStringLiteral("Personal"));
             s.defaultCalendarId = QStringLiteral("theirs");
             s.addEvent(QStringLiteral("theirs"), QStringLiteral("lab"), QDateTime(QDate(2030, 3, 1), QTime(9, 0), Qt::UTC));
         },
         false},
    };
    for (const DisconnectCase &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FakeCalendarStore>();
        store->sourceList = {Source{QStringLiteral("local"), QStringLiteral("On My Computer"), Type::local}};
        c.setUp(*store);
        sync(connected(), assignments({1, 2}));
        const QString calendar = *stored(AppleCalendarManager::calendarIdKey);
        ASSERT_EQ(manager->errorMessage(), QString());
        QCoro::waitFor(manager->disconnectAndWait());

        EXPECT_EQ(store->find(calendar) == nullptr, c.calendarRemoved);
        if (!c.calendarRemoved) {
            EXPECT_EQ(store->eventsIn(calendar), QStringList{CalendarStore::eventId(calendar, QStringLiteral("lab"))});
        }
        if (!c.untouched.isEmpty()) {
            EXPECT_NE(calendar, c.untouched);
            EXPECT_EQ(store->eventsIn(c.untouched), QStringList{CalendarStore::eventId(c.untouched, QStringLiteral("lab"))});
        }
        EXPECT_FALSE(manager->isConnected());
        EXPECT_EQ(manager->authorizationStatus(), AppleCalendarManager::fullAccess);
        EXPECT_FALSE(manager->lastSyncDate().isValid());
        EXPECT_EQ(manager->syncedEventCount(), 0);
        for (const QString &key : {AppleCalendarManager::calendarIdKey, AppleCalendarManager::eventMapKey,
                                   AppleCalendarManager::lastSyncKey, AppleCalendarManager::syncedCountKey})
            EXPECT_FALSE(DefaultsStore::standard().contains(key)) << key.toStdString();
        // It lasts across a launch until the student connects again.
        EXPECT_FALSE(makeManager(store)->isConnected());
        DefaultsStore::standard().remove(AppleCalendarManager::disconnectedKey);
    }
}

TEST_F(SystemCalendarChoiceTest, DisconnectDuringAnExportLeavesNothingBehind)
{
    connected();
    auto running = manager->syncAssignments(assignments({1, 2, 3}), courseNames);
    QCoro::waitFor(manager->disconnectAndWait());
    QCoro::waitFor(std::move(running));
    // Whether the pass committed before the disconnect or was dropped before its commit, the
    // created calendar is gone, nothing was published and nothing was stored.
    QCoro::waitFor(manager->disconnectAndWait());
    EXPECT_TRUE(store->calendarList.isEmpty());
    EXPECT_FALSE(manager->isSyncing());
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_FALSE(manager->lastSyncDate().isValid());
    EXPECT_EQ(stored(AppleCalendarManager::calendarIdKey), std::nullopt);
    EXPECT_EQ(stored(AppleCalendarManager::eventMapKey), std::nullopt);
}

// The calendar is forgotten only once it is gone: a removal that fails leaves it stored, and the
// next start finishes the disconnect.
TEST_F(SystemCalendarChoiceTest, ADisconnectForgetsTheCalendarOnlyOnceItIsGone)
{
    sync(connected(), assignments({1, 2}));
    const QString calendar = *stored(AppleCalendarManager::calendarIdKey);
    store->removeCalendarErrors = {CalendarStore::Error{CalendarStore::Error::Code::calendarNotRemoved, {}}};
    EXPECT_FALSE(QCoro::waitFor(manager->disconnectAndWait()).gone);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_NE(store->find(calendar), nullptr);
    EXPECT_EQ(stored(AppleCalendarManager::calendarIdKey), calendar);
    EXPECT_TRUE(AppleCalendarManager::disconnectPending());

    auto relaunched = makeManager(store);
    EXPECT_FALSE(relaunched->isConnected());
    EXPECT_TRUE(QCoro::waitFor(relaunched->finishInterruptedDisconnect()).gone);
    EXPECT_EQ(store->find(calendar), nullptr);
    for (const QString &key : {AppleCalendarManager::calendarIdKey, AppleCalendarManager::createdCalendarKey,
                               AppleCalendarManager::eventMapKey})
        EXPECT_FALSE(DefaultsStore::standard().contains(key)) << key.toStdString();
    EXPECT_FALSE(AppleCalendarManager::disconnectPending());
    EXPECT_TRUE(QCoro::waitFor(relaunched->finishInterruptedDisconnect()).gone) << "nothing left to do";
}

// Every failure of the calendar store reads as a sentence of its own after "Sync failed: ".
TEST_F(SystemCalendarChoiceTest, StoreFailuresReadAsSentences)
{
    using Code = CalendarStore::Error::Code;
    const struct
    {
        CalendarStore::Error error;
        QString shown;
    } cases[] = {
        {{Code::eventNotRemoved, {}}, QStringLiteral("Sync failed: An old event could not be removed from the calendar.")},
        {{Code::writeFailed, {}}, QStringLiteral("Sync failed: The calendar could not be written.")},
        {{Code::writeFailed, storageErrorMessage(StorageError::diskFull)},
         QStringLiteral("Sync failed: The calendar could not be written. ") + storageErrorMessage(StorageError::diskFull)},
        {{Code::invalidIdentifier, {}}, QStringLiteral("Sync failed: The calendar item identifier is not valid.")},
    };
    sync(connected(), assignments({1, 2}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        store->commitErrors = {c.error};
        sync(*manager, assignments({1}));
        EXPECT_EQ(manager->errorMessage(), c.shown);
    }
    // No message of the store runs on without an end, nor starts with a small letter.
    for (const Code code : {Code::calendarNotFound, Code::calendarReadOnly, Code::sourceRejected, Code::invalidIdentifier,
                            Code::writeFailed, Code::eventNotRemoved, Code::calendarNotRemoved}) {
        const QString text = CalendarStore::Error{code, {}}.description();
        EXPECT_TRUE(text.endsWith(QLatin1Char('.')) && text.at(0).isUpper()) << text.toStdString();
    }
}

TEST_F(SystemCalendarChoiceTest, ImportLeavesOutOnlyTheAppsOwnEvents)
{
    const QDateTime march(QDate(2030, 3, 12), QTime(10, 0), Qt::UTC);
    store->addCalendar(QStringLiteral("personal"), QStringLiteral("Personal"));
    store->addOwnCalendar(QStringLiteral("other"));
    store->addEvent(QStringLiteral("personal"), QStringLiteral("gym"), march, QStringLiteral("Gym"));
    store->addEvent(QStringLiteral("personal"), QStringLiteral("untitled"), march.addDays(1)).location = QStringLiteral("Room 4");
    store->addEvent(QStringLiteral("other"), QStringLiteral("x"), march, QStringLiteral("Their own"));
    store->addEvent(QStringLiteral("personal"), QStringLiteral("far"), march.addYears(1), QStringLiteral("Next year"));
    connected();

    const auto titles = [&] {
        QStringList out;
        for (const ExternalCalendarEvent &e : manager->importedEvents())
            out.append(e.title);
        out.sort();
        return out;
    };
    // No calendar written yet: every calendar counts, whatever its title.
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("(No Title)"), QStringLiteral("Gym"), QStringLiteral("Their own")}));
    for (const ExternalCalendarEvent &e : manager->importedEvents()) {
        EXPECT_EQ(e.source, ExternalCalendarEvent::EventSource::apple);
        EXPECT_EQ(e.notes, std::nullopt);
    }

    // In the app's own calendar only what the app wrote is left out: a due date it exported, not
    // an event the student put there.
    store->addEvent(QStringLiteral("other"), AppleCalendarManager::eventUid(9), march, QStringLiteral("📌 Essay 9"));
    DefaultsStore::standard().setString(AppleCalendarManager::calendarIdKey, QStringLiteral("other"));
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("(No Title)"), QStringLiteral("Gym"), QStringLiteral("Their own")}));

    // Exported into the Personal calendar as a fallback: the due dates are hidden there, the
    // student's events are not.
    DefaultsStore::standard().setString(AppleCalendarManager::calendarIdKey, QStringLiteral("personal"));
    sync(*manager, assignments({1}));
    ASSERT_EQ(store->eventsIn(QStringLiteral("personal")).size(), 4);
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("(No Title)"), QStringLiteral("Gym"), QStringLiteral("Their own")}));

    // While disconnected an import changes nothing.
    manager->disconnect();
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    EXPECT_TRUE(manager->importedEvents().isEmpty());
}

TEST_F(SystemCalendarChoiceTest, ACalendarThatCannotBeReadKeepsItsLastEventsAndIsNamed)
{
    const QDateTime march(QDate(2030, 3, 12), QTime(10, 0), Qt::UTC);
    store->addCalendar(QStringLiteral("personal"), QStringLiteral("Personal"));
    store->addCalendar(QStringLiteral("club"), QStringLiteral("Club"));
    store->addEvent(QStringLiteral("personal"), QStringLiteral("gym"), march, QStringLiteral("Gym"));
    store->addEvent(QStringLiteral("club"), QStringLiteral("chess"), march.addDays(1), QStringLiteral("Chess"));
    connected();
    const auto titles = [&] {
        QStringList out;
        for (const ExternalCalendarEvent &e : manager->importedEvents())
            out.append(e.title);
        return out;
    };
    // Unreadable at the first import: nothing of it was read, so nothing of it is shown.
    store->unreadable.insert(QStringLiteral("personal"));
    store->unreadableReason = QStringLiteral("Its folder may not be read by your account.");
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Chess")});
    EXPECT_EQ(manager->unreadCalendars(),
              (QList<UnreadCalendar>{{QStringLiteral("Personal"), store->unreadableReason, false}}));
    store->unreadableReason.clear();

    store->unreadable.clear();
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    ASSERT_EQ(titles(), (QStringList{QStringLiteral("Gym"), QStringLiteral("Chess")}));

    store->unreadable.insert(QStringLiteral("personal"));
    store->addEvent(QStringLiteral("club"), QStringLiteral("quiz"), march.addDays(2), QStringLiteral("Quiz"));
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Gym"), QStringLiteral("Chess"), QStringLiteral("Quiz")}));
    EXPECT_EQ(manager->unrefreshedCalendars(), QStringList{QStringLiteral("Personal")});
    EXPECT_EQ(manager->unreadCalendars(), (QList<UnreadCalendar>{{QStringLiteral("Personal"), {}, true}}));

    // Read again: what it holds now, and no more warning.
    store->unreadable.clear();
    store->stored.remove(CalendarStore::eventId(QStringLiteral("personal"), QStringLiteral("gym")));
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Chess"), QStringLiteral("Quiz")}));
    EXPECT_TRUE(manager->unrefreshedCalendars().isEmpty());
}

TEST(SystemCalendarImportWindow, MonthArithmetic)
{
    struct Case
    {
        QDateTime anchor;
        QDate start;
        QDate end;
    };
    const QList<Case> cases{
        {QDateTime(QDate(2025, 3, 15), QTime(15, 30)), QDate(2025, 2, 15), QDate(2025, 5, 15)},
        {QDateTime(QDate(2025, 3, 31), QTime(9, 0)), QDate(2025, 2, 28), QDate(2025, 5, 31)},
        {QDateTime(QDate(2024, 3, 31), QTime(0, 0)), QDate(2024, 2, 29), QDate(2024, 5, 31)},
    };
    for (const Case &c : cases) {
        const auto [start, end] = AppleCalendarManager::importWindow(c.anchor);
        EXPECT_EQ(start, c.start.startOfDay()) << c.anchor.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(end, c.end.startOfDay()) << c.anchor.toString(Qt::ISODate).toStdString();
    }
}

} // namespace
