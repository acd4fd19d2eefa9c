// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The system calendar over a real calendars folder: what the export writes, how it survives a
// deleted file, a lost map, a read-only folder and a failed write, what a disconnect removes, and
// that another iCalendar reader understands the files.
#include "OpenWatch.h"
#include "Platform/AtomicFile.h"
#include "Platform/ICalendarFile.h"
#include "Platform/VdirCalendarStore.h"
#include "SystemCalendarTestSupport.h"
#include "support/HangTimeout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace systemcalendartest;

namespace {

const QString dedicatedFolder = QStringLiteral("canvas-assignments");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SystemCalendarFolderTest : public SystemCalendarFixture
{
protected:
    ~SystemCalendarFolderTest() override
    {
        AtomicFile::setFailureInjectorForTesting({});
        // Let the temporary folder go away even after a test made parts read-only.
        QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QString &name : QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QFile::setPermissions(root() + QLatin1Char('/') + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString root() const { return folder.path() + QStringLiteral("/calendars"); }
    QString calendarPath(const QString &name = dedicatedFolder) const { return root() + QLatin1Char('/') + name; }

    AppleCalendarManager &launch()
    {
        manager.reset();
        manager = makeManager(std::make_shared<VdirCalendarStore>(root()), root());
        return *manager;
    }
    AppleCalendarManager &connected()
    {
        connect(launch());
        return *manager;
    }
    QStringList files(const QString &name = dedicatedFolder) const
    {
        return QDir(calendarPath(name)).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    }
    QStringList calendarFolders() const { return QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
    void addPersonalCalendar()
    {
        writeFile(calendarPath(QStringLiteral("personal")) + QStringLiteral("/displayname"), "Personal\n");
        writeFile(calendarPath(QStringLiteral("personal")) + QStringLiteral("/color"), "#34c759ff\n");
        writeFile(calendarPath(QStringLiteral("personal")) + QStringLiteral("/dentist.ics"),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:dentist\r\n"
                  "SUMMARY:Dentist\r\nDTSTART:20300311T150000Z\r\nDTEND:20300311T160000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    static void makeReadOnly(const QString &path)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    static void makeWritable(const QString &path)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir folder;
    std::unique_ptr<AppleCalendarManager> manager;
};

TEST_F(SystemCalendarFolderTest, ExportWritesOneFilePerAssignmentAndAReRunNothingNew)
{
    const QList<CanvasAssignment> list = assignments({11, 12, 13});
    sync(connected(), list);
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(manager->syncedEventCount(), 3);
    EXPECT_EQ(readFile(calendarPath() + QStringLiteral("/displayname")), QByteArray("Canvas Assignments"));
    EXPECT_EQ(readFile(calendarPath() + QStringLiteral("/color")), QByteArray("#5856d6"));
    const QStringList written{QStringLiteral("vemparisto-assignment-11.ics"), QStringLiteral("vemparisto-assignment-12.ics"),
                              QStringLiteral("vemparisto-assignment-13.ics")};
    EXPECT_EQ(files(), written);
    // Owner-only: no group or other bits.
    EXPECT_EQ(int(QFileInfo(calendarPath() + QLatin1Char('/') + written[0]).permissions() & 0x0077), 0);
    EXPECT_EQ(int(QFileInfo(calendarPath()).permissions() & 0x0077), 0);
    EXPECT_EQ(int(QFileInfo(root()).permissions() & 0x0077), 0);

    const auto event = ICalendarFile::readMain(readFile(calendarPath() + QLatin1Char('/') + written[0]));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->uid, QStringLiteral("vemparisto-assignment-11"));
    EXPECT_EQ(event->title, QStringLiteral("📌 Essay 11"));
    EXPECT_EQ(event->startDate, QDateTime(QDate(2030, 3, 10), QTime(16, 0), Qt::UTC));
    EXPECT_EQ(event->endDate, QDateTime(QDate(2030, 3, 10), QTime(16, 30), Qt::UTC));
    EXPECT_EQ(event->notes, AppleCalendarManager::eventNotes(list[0], QStringLiteral("Biology")));
    EXPECT_EQ(event->url, QUrl(QStringLiteral("https://school.example/courses/7/assignments/11")));
    EXPECT_EQ(event->alarmOffsets, (QList<int>{-900, -3600}));

    const auto map = AppleCalendarManager::loadEventMap();
    sync(*manager, list);
    EXPECT_EQ(files(), written);
    EXPECT_EQ(calendarFolders(), QStringList{dedicatedFolder});
    EXPECT_EQ(AppleCalendarManager::loadEventMap(), map);
}

TEST_F(SystemCalendarFolderTest, DeletedFileOrLostMapGivesNoDuplicate)
{
    const QList<CanvasAssignment> list = assignments({1, 2, 3});
    sync(connected(), list);
    ASSERT_TRUE(QFile::remove(calendarPath() + QStringLiteral("/vemparisto-assignment-2.ics")));
    sync(*manager, list);
    EXPECT_EQ(files().size(), 3);
    EXPECT_TRUE(QFileInfo::exists(calendarPath() + QStringLiteral("/vemparisto-assignment-2.ics")));

    // An export that stopped before it stored its map: the next one finds the same events.
    DefaultsStore::standard().remove(AppleCalendarManager::eventMapKey);
    DefaultsStore::standard().remove(AppleCalendarManager::calendarIdKey);
    sync(*manager, list);
    EXPECT_EQ(calendarFolders(), QStringList{dedicatedFolder});
    EXPECT_EQ(files().size(), 3);
    EXPECT_EQ(AppleCalendarManager::loadEventMap().size(), 3);
}

TEST_F(SystemCalendarFolderTest, EditsTheStudentMadeOutsideTheExportedFieldsSurvive)
{
    sync(connected(), assignments({1}));
    const QString path = calendarPath() + QStringLiteral("/vemparisto-assignment-1.ics");
    QByteArray bytes = readFile(path);
    bytes.replace("SUMMARY:", "LOCATION:Library\r\nSUMMARY:");
    writeFile(path, bytes);
    QList<CanvasAssignment> list = assignments({1});
    list[0].name = QStringLiteral("Essay, final; draft");
    sync(*manager, list);
    const auto event = ICalendarFile::readMain(readFile(path));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->location, QStringLiteral("Library"));
    EXPECT_EQ(event->title, QStringLiteral("📌 Essay, final; draft"));
    EXPECT_EQ(event->alarmOffsets.size(), 2);
}

TEST_F(SystemCalendarFolderTest, ReadOnlyFolderFailsCleanlyThenARetryWorks)
{
    sync(connected(), assignments({1, 2}));
    const QDateTime lastSync = manager->lastSyncDate();
    makeReadOnly(calendarPath());
    makeReadOnly(root());

    sync(*manager, assignments({1, 2, 3}));
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Sync failed: No writable calendar found. Please make the calendar "
                                                      "folder %1 (or a calendar in it) writable, then try again.")
                                           .arg(root()));
    EXPECT_EQ(files().size(), 2);
    EXPECT_EQ(manager->lastSyncDate(), lastSync);
    EXPECT_EQ(manager->syncedEventCount(), 2);

    makeWritable(root());
    makeWritable(calendarPath());
    sync(*manager, assignments({1, 2, 3}));
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(calendarFolders(), QStringList{dedicatedFolder});
    EXPECT_EQ(files().size(), 3);
}

TEST_F(SystemCalendarFolderTest, CalendarTurnedReadOnlyMidwayMovesToANewCalendar)
{
    sync(connected(), assignments({1}));
    // Only the calendar's own folder is read-only: the export makes a new dedicated calendar.
    makeReadOnly(calendarPath());
    sync(*manager, assignments({1, 2}));
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(calendarFolders(), (QStringList{dedicatedFolder, dedicatedFolder + QStringLiteral("-2")}));
    EXPECT_EQ(files(dedicatedFolder + QStringLiteral("-2")).size(), 2);
}

TEST_F(SystemCalendarFolderTest, FailedWriteIsReportedAndARerunCompletesWithoutDuplicates)
{
    sync(connected(), assignments({1}));
    int writes = 0;
    AtomicFile::setFailureInjectorForTesting([&writes](const QString &path) {
        return path.endsWith(QStringLiteral(".ics")) && ++writes == 2 ? ENOSPC : 0;
    });
    sync(*manager, assignments({1, 2, 3}));
    EXPECT_TRUE(manager->errorMessage().startsWith(QStringLiteral("Sync failed: The calendar could not be written. ")))
        << manager->errorMessage().toStdString();
    EXPECT_EQ(manager->syncedEventCount(), 1);
    EXPECT_EQ(AppleCalendarManager::loadEventMap().size(), 1);

    AtomicFile::setFailureInjectorForTesting({});
    sync(*manager, assignments({1, 2, 3}));
    EXPECT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(files().size(), 3);
    EXPECT_EQ(AppleCalendarManager::loadEventMap().size(), 3);
}

TEST_F(SystemCalendarFolderTest, DisconnectRemovesTheCalendarAndLastsAcrossARestart)
{
    sync(connected(), assignments({1, 2}));
    QCoro::waitFor(manager->disconnectAndWait());
    EXPECT_FALSE(QFileInfo::exists(calendarPath()));

    launch();
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(manager->authorizationStatus(), AppleCalendarManager::fullAccess);
    EXPECT_FALSE(manager->lastSyncDate().isValid());
    sync(*manager, assignments({1}));
    EXPECT_FALSE(QFileInfo::exists(calendarPath()));

    connected();
    sync(*manager, assignments({1}));
    EXPECT_EQ(files().size(), 1);
}

// What a kill during a disconnect leaves: the disconnect stored with its calendar (killed before
// the removal), or a hidden folder (killed while it was emptied). The next start removes either,
// and only then forgets the calendar.
TEST_F(SystemCalendarFolderTest, AnInterruptedDisconnectIsFinishedAtTheNextStart)
{
    addPersonalCalendar();
    sync(connected(), assignments({1, 2, 3}));
    // Killed right after the disconnect was stored.
    DefaultsStore::standard().setBoolean(AppleCalendarManager::disconnectedKey, true);
    // And what an earlier removal a kill cut short left, a moment ago.
    const QString halfRemoved = root() + QLatin1Char('/') + VdirCalendarStore::removedCalendarPrefix + QStringLiteral("Ab12Cd");
    writeFile(halfRemoved + QStringLiteral("/vemparisto-assignment-9.ics"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");

    launch();
    EXPECT_FALSE(manager->isConnected());
    ASSERT_TRUE(AppleCalendarManager::disconnectPending());
    EXPECT_TRUE(QCoro::waitFor(manager->finishInterruptedDisconnect()).gone);
    EXPECT_EQ(QDir(root()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("personal")});
    EXPECT_EQ(files(QStringLiteral("personal")), QStringList{QStringLiteral("dentist.ics")});
    EXPECT_FALSE(AppleCalendarManager::disconnectPending());
    EXPECT_FALSE(DefaultsStore::standard().contains(AppleCalendarManager::calendarIdKey));
}

// A reconnect after a disconnect that lost its calendar (as earlier versions did at a kill) finds
// the calendar the app made and keeps only the due dates it exports now.
TEST_F(SystemCalendarFolderTest, AReconnectKeepsNoEventItDidNotWrite)
{
    sync(connected(), assignments({1, 2, 3, 4, 5}));
    ASSERT_EQ(files().size(), 5);
    DefaultsStore::standard().removeAll({AppleCalendarManager::calendarIdKey, AppleCalendarManager::eventMapKey,
                                         AppleCalendarManager::createdCalendarKey});
    sync(connected(), assignments({2, 6}));
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(calendarFolders(), QStringList{dedicatedFolder});
    EXPECT_EQ(files(), (QStringList{QStringLiteral("vemparisto-assignment-2.ics"), QStringLiteral("vemparisto-assignment-6.ics")}));
}

TEST_F(SystemCalendarFolderTest, FallbackCalendarKeepsTheStudentsEvents)
{
    addPersonalCalendar();
    // No new calendar can be made in the folder, so the export falls back to Personal.
    makeReadOnly(root());
    sync(connected(), assignments({1, 2}));
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(stored(AppleCalendarManager::calendarIdKey), QStringLiteral("personal"));
    EXPECT_EQ(files(QStringLiteral("personal")).size(), 3);

    QCoro::waitFor(manager->refreshPersonalEvents(QDateTime(QDate(2030, 3, 11), QTime(12, 0), Qt::UTC)));
    ASSERT_EQ(manager->importedEvents().size(), 1);
    const ExternalCalendarEvent &dentist = manager->importedEvents().first();
    EXPECT_EQ(dentist.title, QStringLiteral("Dentist"));
    EXPECT_EQ(dentist.calendarName, QStringLiteral("Personal"));
    EXPECT_EQ(dentist.calendarColor, QColor(0x34, 0xc7, 0x59));
    EXPECT_EQ(dentist.id, QStringLiteral("personal/dentist"));

    QCoro::waitFor(manager->disconnectAndWait());
    EXPECT_EQ(files(QStringLiteral("personal")), QStringList{QStringLiteral("dentist.ics")});
    EXPECT_TRUE(QFileInfo::exists(calendarPath(QStringLiteral("personal")) + QStringLiteral("/displayname")));
}

TEST_F(SystemCalendarFolderTest, AStudentsOwnCanvasAssignmentsCalendarStaysTheirs)
{
    // Made by the student (or another program) before the app: the same name, the same folder
    // name the app would choose, no mark of the app.
    const QString theirs = calendarPath(dedicatedFolder);
    writeFile(theirs + QStringLiteral("/displayname"), "Canvas Assignments");
    writeFile(theirs + QStringLiteral("/color"), "#ff9500");
    writeFile(theirs + QStringLiteral("/reading.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:reading\r\n"
              "SUMMARY:Reading group\r\nDTSTART:20300312T150000Z\r\nDTEND:20300312T160000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto snapshot = [&] {
        QMap<QString, QByteArray> out;
        for (const QString &name : QDir(theirs).entryList(QDir::Files | QDir::Hidden))
            out.insert(name, readFile(theirs + QLatin1Char('/') + name));
        return out;
    };
    const auto before = snapshot();

    sync(connected(), assignments({1, 2}));
    ASSERT_EQ(manager->errorMessage(), QString());
    const QString ours = *stored(AppleCalendarManager::calendarIdKey);
    EXPECT_NE(ours, dedicatedFolder);
    EXPECT_EQ(files(ours).size(), 2);
    EXPECT_EQ(snapshot(), before);

    // Its events are the student's, and shown.
    QCoro::waitFor(manager->refreshPersonalEvents(QDateTime(QDate(2030, 3, 11), QTime(12, 0), Qt::UTC)));
    QStringList titles;
    for (const ExternalCalendarEvent &e : manager->importedEvents())
        titles.append(e.title);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Reading group")});

    // A new launch (no stored calendar) still does not take it.
    DefaultsStore::standard().removeAll({AppleCalendarManager::calendarIdKey, AppleCalendarManager::createdCalendarKey});
    sync(connected(), assignments({1, 2}));
    EXPECT_NE(*stored(AppleCalendarManager::calendarIdKey), dedicatedFolder);
    EXPECT_EQ(snapshot(), before);

    QCoro::waitFor(manager->disconnectAndWait());
    EXPECT_FALSE(QFileInfo::exists(calendarPath(ours)));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SystemCalendarFolderTest, TemporaryCopiesOfAnInterruptedWriteGoAtTheNextStart)
{
    sync(connected(), assignments({1}));
    const QString ours = calendarPath();
    addPersonalCalendar();
    // What a kill between the copy and the rename leaves, a minute and more ago.
    const QStringList leftovers{QStringLiteral("vemparisto-assignment-1.ics.a1B2c3"), QStringLiteral("displayname.Zz9y8X")};
    const QString studentsCopy = calendarPath(QStringLiteral("personal")) + QStringLiteral("/dentist.ics.Qw3rTy");
    for (const QString &path : {ours + QLatin1Char('/') + leftovers[0], ours + QLatin1Char('/') + leftovers[1], studentsCopy}) {
        writeFile(path, "partial");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime);
    }
    const QString fresh = ours + QStringLiteral("/vemparisto-assignment-2.ics.n0W1sh"); // being written now
    writeFile(fresh, "partial");

    launch();
    QCoro::waitFor(manager->refreshPersonalEvents(QDateTime(QDate(2030, 3, 11), QTime(12, 0), Qt::UTC)));
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(ours + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(studentsCopy)) << "another calendar's files are not the app's";
    EXPECT_EQ(files(), QStringList{QStringLiteral("vemparisto-assignment-1.ics")});
}

TEST_F(SystemCalendarFolderTest, ACalendarIsNeverSeenWithoutItsMarkWhileItIsMade)
{
    // Every write of the calendar's files looks at the calendars folder: a kill at that moment
    // would leave what it sees. No calendar may be there yet, marked or not.
    QStringList seenWhileWriting;
    int calendarFiles = 0;
    AtomicFile::setFailureInjectorForTesting([&](const QString &path) {
        if (path.startsWith(root()) && !path.endsWith(QStringLiteral(".ics"))) {
            ++calendarFiles;
            seenWhileWriting += calendarFolders();
        }
        return 0;
    });
    sync(connected(), assignments({1}));
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(calendarFiles, 3); // the mark, "displayname", "color"
    EXPECT_EQ(seenWhileWriting, QStringList());
    EXPECT_EQ(calendarFolders(), QStringList{dedicatedFolder});
    EXPECT_TRUE(QFileInfo::exists(calendarPath() + QLatin1Char('/') + VdirCalendarStore::madeByThisAppFile));
    EXPECT_EQ(int(QFileInfo(calendarPath()).permissions() & 0x0077), 0);

    // A write that fails while the calendar is made leaves nothing behind, hidden or not.
    QCoro::waitFor(manager->disconnectAndWait());
    AtomicFile::setFailureInjectorForTesting([](const QString &path) { return path.endsWith(QStringLiteral("/color")) ? ENOSPC : 0; });
    sync(connected(), assignments({1}));
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_NE(manager->errorMessage(), QString());
    // Only the mark of the calendars folder the app made (it goes with the app's data).
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{VdirCalendarStore::madeRootFile});
}

TEST_F(SystemCalendarFolderTest, CalendarsAKillLeftUnfinishedGoAtTheNextStart)
{
    addPersonalCalendar();
    const QString tempMark = VdirCalendarStore::madeByThisAppFile + QStringLiteral(".Ab12Cd");
    // An earlier version made the folder first and its mark after: killed in between, only the
    // mark's temporary copy is there, and the calendar's name is taken.
    writeFile(calendarPath() + QLatin1Char('/') + tempMark, "Made by");
    // Killed while building a calendar under its hidden name.
    const QString building = root() + QLatin1Char('/') + VdirCalendarStore::unfinishedCalendarPrefix + QStringLiteral("Q1w2E3");
    writeFile(building + QLatin1Char('/') + VdirCalendarStore::madeByThisAppFile, "Made by");
    writeFile(building + QStringLiteral("/displayname.Zz9y8X"), "Canvas");
    // Not the app's to remove: an empty folder, one holding anything else, and a build folder
    // being written right now.
    QDir().mkpath(calendarPath(QStringLiteral("empty")));
    writeFile(calendarPath(QStringLiteral("mixed")) + QLatin1Char('/') + tempMark, "Made by");
    writeFile(calendarPath(QStringLiteral("mixed")) + QStringLiteral("/notes.txt"), "mine");
    const QString fresh = root() + QLatin1Char('/') + VdirCalendarStore::unfinishedCalendarPrefix + QStringLiteral("n0W1sh");
    writeFile(fresh + QLatin1Char('/') + VdirCalendarStore::madeByThisAppFile, "Made by");
    for (const QString &path : {calendarPath(), building, calendarPath(QStringLiteral("empty")), calendarPath(QStringLiteral("mixed"))}) {
        const timespec tenMinutesAgo{std::time(nullptr) - 600, 0};
        const timespec times[2] = {tenMinutesAgo, tenMinutesAgo};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    sync(connected(), assignments({1}));
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(stored(AppleCalendarManager::calendarIdKey), dedicatedFolder);
    EXPECT_EQ(files(), QStringList{QStringLiteral("vemparisto-assignment-1.ics")});
    EXPECT_EQ(QDir(root()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QFileInfo(fresh).fileName(), dedicatedFolder, QStringLiteral("empty"), QStringLiteral("mixed"),
                           QStringLiteral("personal")}));
    EXPECT_TRUE(QFileInfo::exists(calendarPath(QStringLiteral("mixed")) + QLatin1Char('/') + tempMark));
    EXPECT_EQ(files(QStringLiteral("personal")), QStringList{QStringLiteral("dentist.ics")});
}

TEST_F(SystemCalendarFolderTest, AnEventThatRepeatsTooOftenIsShownFromTodayAndSaysSo)
{
    addPersonalCalendar();
    const QDate today = QDate::currentDate();
    // Hourly since 2000, and a ticker that goes off every second.
    writeFile(calendarPath(QStringLiteral("personal")) + QStringLiteral("/ping.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:ping\r\nSUMMARY:Ping\r\n"
              "DTSTART:20000101T000000Z\r\nRRULE:FREQ=HOURLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    connected();
    QCoro::waitFor(manager->refreshPersonalEvents(QDateTime(today, QTime(12, 0))));
    const auto pingsToday = [&] {
        int n = 0;
        for (const ExternalCalendarEvent &e : manager->importedEvents())
            n += e.title == QStringLiteral("Ping") && e.startDate.toLocalTime().date() == today;
        return n;
    };
    EXPECT_GE(pingsToday(), 23); // 23 to 25, by the day's length where the clock changes
    EXPECT_EQ(manager->cutShortCalendars(), QStringList());

    writeFile(calendarPath(QStringLiteral("personal")) + QStringLiteral("/ticker.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:ticker\r\nSUMMARY:Tick\r\n"
              "DTSTART:20000101T000000Z\r\nRRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    QCoro::waitFor(manager->refreshPersonalEvents(QDateTime(today, QTime(12, 0))));
    EXPECT_EQ(manager->cutShortCalendars(), QStringList{QStringLiteral("Personal")});
    EXPECT_GE(pingsToday(), 23);
}

TEST_F(SystemCalendarFolderTest, ACalendarThatCannotBeOpenedIsNamedWithWhy)
{
    addPersonalCalendar();
    writeFile(calendarPath(QStringLiteral("club")) + QStringLiteral("/displayname"), "Club\n");
    VdirCalendarStore store(root());
    // A folder that went away after the listing, and a calendar's place taken by a plain file.
    ASSERT_TRUE(QDir(calendarPath(QStringLiteral("club"))).removeRecursively());
    writeFile(root() + QStringLiteral("/notes"), "not a calendar\n");
    const QList<CalendarStore::Unreadable> found = store.unreadableCalendars(
        {QStringLiteral("personal"), QStringLiteral("club"), QStringLiteral("notes")});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, QStringLiteral("club"));
    EXPECT_EQ(found[0].reason, QStringLiteral("Its folder is no longer there."));
    EXPECT_EQ(found[1].id, QStringLiteral("notes"));
    EXPECT_EQ(found[1].reason, QStringLiteral("Its folder is no longer there."));
}

TEST_F(SystemCalendarFolderTest, AnotherICalendarReaderUnderstandsTheFiles)
{
    QList<CanvasAssignment> list = assignments({5});
    list[0].name = QStringLiteral("Lab report: cells, membranes; osmosis — a long title that is folded over several lines");
    list[0].submissionTypes = QList<QString>{QStringLiteral("online_upload")};
    sync(connected(), list);
    ASSERT_EQ(manager->errorMessage(), QString());

    const QString script = QStringLiteral(R"(
import glob, sys, icalendar
for path in sorted(glob.glob(sys.argv[1] + '/*.ics')):
    calendar = icalendar.Calendar.from_ical(open(path, 'rb').read())
    for event in calendar.walk('VEVENT'):
        print(event['UID'])
        print(event['SUMMARY'])
        print(event.decoded('DTSTART').isoformat())
        print(event.decoded('DTEND').isoformat())
        print(repr(str(event['DESCRIPTION'])))
        print(event['URL'])
        for alarm in event.walk('VALARM'):
            print(alarm['ACTION'], int(alarm.decoded('TRIGGER').total_seconds()))
)");
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    python.setProcessEnvironment(environment);
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, calendarPath()});
    ASSERT_TRUE(python.waitForFinished(hangTimeoutMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString()
                                    << " (python3-icalendar is listed in scripts/packages.txt)";
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString notes = AppleCalendarManager::eventNotes(list[0], QStringLiteral("Biology"));
    QString notesRepr = notes;
    notesRepr.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("vemparisto-assignment-5"), QStringLiteral("📌 ") + list[0].name,
                                  QStringLiteral("2030-03-10T16:00:00+00:00"), QStringLiteral("2030-03-10T16:30:00+00:00"),
                                  QLatin1Char('\'') + notesRepr + QLatin1Char('\''),
                                  QStringLiteral("https://school.example/courses/7/assignments/5"),
                                  QStringLiteral("DISPLAY -900"), QStringLiteral("DISPLAY -3600")}));
}

} // namespace

namespace {

const QByteArray seminarEvent = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//khal//EN\r\nBEGIN:VEVENT\r\nUID:seminar\r\n"
                           "SUMMARY:Seminar\r\nDTSTART:20300312T150000Z\r\nDTEND:20300312T160000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Everything in a folder, hidden files too.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// A file of the student's own in the app's calendar folder (put there by hand, or by a program
// that syncs the folder): the import shows its event, an export leaves it alone, and a disconnect
// removes only what the app wrote, keeps the folder with the file and says so.
TEST_F(SystemCalendarFolderTest, AStudentsOwnFileInTheAppsCalendarIsShownAndKept)
{
    sync(connected(), assignments({1, 2}));
    ASSERT_EQ(files().size(), 2);
    writeFile(calendarPath() + QStringLiteral("/seminar.ics"), seminarEvent);

    const QDateTime march(QDate(2030, 3, 11), QTime(12, 0), Qt::UTC);
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    QStringList titles;
    for (const ExternalCalendarEvent &e : manager->importedEvents())
        titles.append(e.title);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Seminar")}) << "the student's event, and none of the due dates";

    sync(*manager, assignments({1}));
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_EQ(files(), (QStringList{QStringLiteral("seminar.ics"), QStringLiteral("vemparisto-assignment-1.ics")}));

    const AppleCalendarManager::CleanUp done = QCoro::waitFor(manager->disconnectAndWait());
    EXPECT_TRUE(done.gone);
    EXPECT_EQ(done.keptFolders, QStringList{calendarPath()});
    EXPECT_EQ(folderEntries(calendarPath()), QStringList{QStringLiteral("seminar.ics")});
    EXPECT_EQ(readFile(calendarPath() + QStringLiteral("/seminar.ics")), seminarEvent);
    EXPECT_EQ(manager->errorMessage(), AppleCalendarManager::keptFoldersText({calendarPath()}));
    EXPECT_TRUE(manager->errorMessage().contains(calendarPath())) << manager->errorMessage().toStdString();
    EXPECT_FALSE(AppleCalendarManager::disconnectPending());

    // Connected again, the due dates go to a calendar of their own; the kept folder is one of the
    // student's calendars now, and its event is shown.
    connected();
    EXPECT_EQ(manager->errorMessage(), QString());
    sync(*manager, assignments({3}));
    ASSERT_EQ(manager->errorMessage(), QString());
    EXPECT_NE(stored(AppleCalendarManager::calendarIdKey), dedicatedFolder);
    EXPECT_EQ(folderEntries(calendarPath()), QStringList{QStringLiteral("seminar.ics")});
    QCoro::waitFor(manager->refreshPersonalEvents(march));
    titles.clear();
    for (const ExternalCalendarEvent &e : manager->importedEvents())
        titles.append(e.title);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Seminar")});
}

// A kill while a disconnect emptied the app's calendar of what it wrote, the student's file beside
// it: the mark goes last, so the next start still knows the folder and finishes.
TEST_F(SystemCalendarFolderTest, ADisconnectCutShortBesideTheStudentsFileIsFinishedAtTheNextStart)
{
    sync(connected(), assignments({1, 2}));
    writeFile(calendarPath() + QStringLiteral("/seminar.ics"), seminarEvent);
    // Killed after the due dates, the calendar's name and colour had gone, before the mark.
    DefaultsStore::standard().setBoolean(AppleCalendarManager::disconnectedKey, true);
    for (const QString &name : {QStringLiteral("vemparisto-assignment-1.ics"), QStringLiteral("vemparisto-assignment-2.ics"),
                                QStringLiteral("displayname"), QStringLiteral("color")})
        ASSERT_TRUE(QFile::remove(calendarPath() + QLatin1Char('/') + name)) << name.toStdString();

    launch();
    ASSERT_TRUE(AppleCalendarManager::disconnectPending());
    const AppleCalendarManager::CleanUp done = QCoro::waitFor(manager->finishInterruptedDisconnect());
    EXPECT_TRUE(done.gone);
    EXPECT_EQ(done.keptFolders, QStringList{calendarPath()});
    EXPECT_EQ(folderEntries(calendarPath()), QStringList{QStringLiteral("seminar.ics")});
    EXPECT_FALSE(AppleCalendarManager::disconnectPending());
}

// A calendar synced from elsewhere whose event names a FIFO as its zone: the import shows the event
// (at its local time: nothing explains the name) without opening the FIFO, and the calendar's one
// worker is free for what follows, a disconnect.
TEST_F(SystemCalendarFolderTest, AZoneNamedAfterAFifoNeitherBlocksTheImportNorWhatFollows)
{
    connected();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    OpenWatch watch(elsewhere.path());
    const QByteArray fifo = QFile::encodeName(watch.fifo(QStringLiteral("zone"), {}));
    writeFile(calendarPath(QStringLiteral("synced")) + QStringLiteral("/displayname"), "Synced\n");
    writeFile(calendarPath(QStringLiteral("synced")) + QStringLiteral("/lecture.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:lecture\r\nSUMMARY:Lecture\r\n"
              "DTSTART;TZID=../../../../../../../.." + fifo + ":20300312T150000\r\nDURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");

    QCoro::waitFor(manager->refreshPersonalEvents(QDateTime(QDate(2030, 3, 11), QTime(12, 0), Qt::UTC)));
    ASSERT_EQ(manager->importedEvents().size(), 1);
    EXPECT_EQ(manager->importedEvents()[0].title, QStringLiteral("Lecture"));
    EXPECT_EQ(manager->importedEvents()[0].startDate, QDateTime(QDate(2030, 3, 12), QTime(15, 0)));
    const AppleCalendarManager::CleanUp done = QCoro::waitFor(manager->disconnectAndWait());
    EXPECT_TRUE(done.gone);
    EXPECT_EQ(watch.opened(), QStringList());
}
